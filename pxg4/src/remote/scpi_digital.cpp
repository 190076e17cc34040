#include "remote/scpi_digital.h"

#include <algorithm>
#include <cmath>

#include "digital/mode_digital_mod.h"
#include "dsp/error_queue.h"
#include "remote/scpi_handler.h"
#include "remote/scpi_keywords.h"
#include "remote/scpi_page_rows.h"

namespace {

using P = PageParam;
using R = PageReply;
using D = ModeViewDigitalMod;
constexpr PXGMode kDigital = PXG_MODE_DIGITAL_MOD;

// Set ids; each query is the next id.
const PageRow kDigitalRows[] = {
    {155, kDigital, P::Time, R::Real, nullptr, PageSet<&D::setIdleInterval>, PageGet<&D::GetIdleInterval>},
    {157, kDigital, P::Freq, R::Real, nullptr, PageSet<&D::setSymbolRate>, PageGet<&D::GetSymbolRate>},
    {159, kDigital, P::Word, R::Word, &kDigitalModWords, PageSet<&D::setModulationType>, PageGet<&D::GetModulationType>},
    {165, kDigital, P::Word, R::Word, &kFilterTypeWords, PageSet<&D::setFilterType>, PageGet<&D::GetFilterType>},
    {167, kDigital, P::Real, R::Real, nullptr, PageSet<&D::setFilterAlpha>, PageGet<&D::GetFilterAlpha>},
    {169, kDigital, P::Int, R::Int, nullptr, PageSet<&D::setFilterLength>, PageGet<&D::GetFilterLength>},
    {171, kDigital, P::Word, R::Word, &kPNSequenceWords, PageSet<&D::setData>, PageGet<&D::GetSequence>},
    {173, kDigital, P::Int, R::Int, nullptr, PageSet<&D::setSequenceSeed>, PageGet<&D::GetSequenceSeed>},
    {177, kDigital, P::Freq, R::Real, nullptr, PageSet<&D::setFskDeviation>, PageGet<&D::GetFskDeviation>},
    {179, kDigital, P::Int, R::Int, nullptr, PageSet<&D::setOversample>, PageGet<&D::GetOversample>},
};

// The constellation arrives as I0,Q0,I1,Q1,...; an odd last value is
// dropped. Every point is read before the page is asked, and the page
// refuses a count that is not a power of two, so a bad list keeps the old
// constellation.
void DigitalSetConstellation(Scpi& s, D& page) {
  const int points = s.ParameterCount() / 2;
  CustomIQMod mod;
  mod.points.reserve(static_cast<std::size_t>(std::min(points, kMaxConstellationPoints + 1)));
  for (int k = 0; k < points; ++k) {
    double i = 0, q = 0;
    const bool ok = s.GetNextParameterDouble(i) && s.GetNextParameterDouble(q);
    const c32 point(static_cast<float>(i), static_cast<float>(q));
    if (!ok || !std::isfinite(point.real()) || !std::isfinite(point.imag())) {
      SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Invalid I/Q value specified, expected float type"));
      return;
    }
    mod.points.push_back(point);
  }
  QString why;
  if (!page.setCustomMod(mod, &why)) SysErr::AddSystemError(ErrInvalidParameter, why);
}

void DigitalConstellationQuery(Scpi& s, const D& page) {
  const CustomIQMod mod = page.GetCustomMod();
  if (mod.points.empty()) return;
  QString text;
  text.reserve(static_cast<int>(mod.points.size()) * 20);
  for (const c32& p : mod.points) {
    if (!text.isEmpty()) text += QLatin1Char(',');
    text += QString::asprintf("%.6f,%.6f", static_cast<double>(p.real()), static_cast<double>(p.imag()));
  }
  s.SubmitReply(text);
}

bool DigitalConstellationValid(const D& page) {
  const auto n = page.GetCustomMod().points.size();
  return n >= 2 && (n & (n - 1)) == 0;
}

void DigitalSetBits(Scpi& s, D& page) {
  QString bits;
  if (!GetNextBitSequence(&s, bits)) {
    // A text of other characters is recorded by the reader.
    if (s.LastParameterError() == ScpiParamError::Missing) ParameterFailed(s);
    return;
  }
  QString why;
  if (!page.applyDataSequence(bits, &why)) SysErr::AddSystemError(ErrInvalidParameter, why);
}

}  // namespace

bool HandleDigitalCommand(Scpi& s, ScpiController& c, int id) {
  if (id < 155 || id > 180) return false;
  if (RunPageRow(s, c, kDigitalRows, id)) return true;
  D* page = PageOf<D>(c, kDigital);
  if (page == nullptr) {
    PageNotAvailable(s);
    return true;
  }
  switch (id) {
    case 161: DigitalSetConstellation(s, *page); return true;
    case 162: DigitalConstellationQuery(s, *page); return true;
    case 163: s.SubmitReply(static_cast<int>(page->GetCustomMod().points.size())); return true;
    case 164: s.SubmitReply(DigitalConstellationValid(*page)); return true;
    case 175: DigitalSetBits(s, *page); return true;
    case 176: s.SubmitReply(page->GetDataSequence()); return true;
    default: return true;
  }
}
