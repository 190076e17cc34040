/*
 * Runs the remote commands of the ARB and streaming pages. HandleArbCommand first drops ids
 * outside the family, then tries the table of plain settings, and last passes what remains to the
 * switch of the page concerned, which loads, unloads and reports waveforms. File loads go through
 * ArbFileParameter, so a page gets a path only after the name was read and resolved. Refusals are
 * recorded in the system error queue, and the command still counts as handled.
 */
#include "remote/scpi_arb.h"

#include <cmath>
#include <vector>

#include "dsp/error_queue.h"
#include "modes/mode_arb.h"
#include "modes/mode_streaming.h"
#include "remote/scpi_files.h"
#include "remote/scpi_handler.h"
#include "remote/scpi_page_rows.h"

namespace {

using P = PageParam;
using R = PageReply;
using Arb = ModeViewArb;
using Stream = ModeViewStreaming;

// Set ids; each query is the next id. The pages record their clamps.
const PageRow kArbRows[] = {
    {299, PXG_MODE_ARB, P::Freq, R::Real, nullptr, PageSet<&Arb::setSampleRate>, PageGet<&Arb::GetSampleRate>},
    {301, PXG_MODE_ARB, P::Bool, R::Bool, nullptr, PageSet<&Arb::setAutoScaling>, PageGet<&Arb::GetAutoScale>},
    {303, PXG_MODE_ARB, P::Real, R::Real, nullptr, PageSet<&Arb::setReferenceScale>, PageGet<&Arb::GetReferenceScale>},
    {305, PXG_MODE_ARB, P::Bool, R::Bool, nullptr, PageSet<&Arb::setOutputSignalAverage>,
     PageGet<&Arb::GetOutputSignalAverage>},
    {307, PXG_MODE_ARB, P::Int, R::Int, nullptr, PageSet<&Arb::setPeriod>, PageGet<&Arb::GetPeriod>},
    {309, PXG_MODE_ARB, P::Int, R::Int, nullptr, PageSet<&Arb::setSampleOffset>, PageGet<&Arb::GetSampleOffset>},
    {311, PXG_MODE_ARB, P::Int, R::Int, nullptr, PageSet<&Arb::setSamplesToUse>, PageGet<&Arb::GetSampleCount>},
    {327, PXG_MODE_STREAMING, P::Freq, R::Real, nullptr, PageSet<&Stream::setSampleRate>, PageGet<&Stream::GetSampleRate>},
    {329, PXG_MODE_STREAMING, P::Real, R::Real, nullptr, PageSet<&Stream::setIQScale>, PageGet<&Stream::GetIQScale>},
};

void ArbRefuse(const QString& why) { SysErr::AddSystemError(ErrInvalidParameter, why); }

// The quoted name of a load command resolved for `use`; false (recorded)
// when there is none to use.
bool ArbFileParameter(Scpi& s, ScpiController& c, RemoteFileUse use, QString& path) {
  QString name;
  if (!s.GetNextParameterFileName(name)) return ParameterFailed(s);
  QString why;
  // The name is already consumed here, so a refused file cannot be read again as the next
  // parameter.
  if (!ResolveRemoteFile(name, use, c.RemoteFiles(), path, why)) {
    ArbRefuse(why);
    return false;
  }
  return true;
}

// Samples as text, I1,Q1,I2,Q2,...: every pair is read before the page is
// asked, so a bad list leaves the loaded waveform as it was. A number that
// does not fit a float is refused like a word.
void ArbLoadText(Scpi& s, Arb& page) {
  // Taken once before the loop, because each successful getter lowers ParameterCount. With four
  // values the loop must run twice; a live count would have dropped to two after the first pair
  // and ended it early.
  const int count = s.ParameterCount();
  if (count % 2 != 0) {
    ArbRefuse(QStringLiteral("Invalid number of parameters, expected even number of parameters"));
    return;
  }
  std::vector<c32> samples;
  samples.reserve(static_cast<std::size_t>(count / 2));
  for (int k = 0; k < count / 2; ++k) {
    double i = 0, q = 0;
    // Both start at zero because a failed first read skips the second, and the conversion below
    // still uses them.
    const bool ok = s.GetNextParameterDouble(i) && s.GetNextParameterDouble(q);
    const c32 sample(static_cast<float>(i), static_cast<float>(q));
    // The getter accepts any finite double, so 1e39 passes it and becomes infinite only as a
    // float; this test catches that.
    if (!ok || !std::isfinite(sample.real()) || !std::isfinite(sample.imag())) {
      ArbRefuse(QStringLiteral("Invalid parameter, expected floating point value"));
      return;
    }
    samples.push_back(sample);
  }
  page.LoadIQ(samples);
}

// True means the id is known here, even if the command was refused; false makes the caller report
// the page as not available.
bool ArbPageCommand(Scpi& s, ScpiController& c, Arb& page, int id) {
  QString path;
  switch (id) {
    case 313:
      // With nothing loaded the reply is a pair of quotes, not an empty slot.
      s.SubmitReply(QLatin1Char('"') + (page.IsWaveformLoaded() ? page.GetState().name : QString()) + QLatin1Char('"'));
      return true;
    case 314:
      s.SubmitReply(page.IsWaveformLoaded() ? static_cast<int>(page.GetState().length) : 0);
      return true;
    case 315:
    case 316:
    case 317:
    case 318:
    case 319:
    case 320: {
      // Still true on failure: the refusal is already recorded, and false would add a second
      // error.
      if (!ArbFileParameter(s, c, RemoteFileUse::Load, path)) return true;
      // Indexed by id minus 315, so the order must follow the ids: 315 picks LoadCsv, 318 LoadBlue
      // and 320 LoadSeq.
      static constexpr int kTypes[] = {Arb::LoadCsv, Arb::Load16sc, Arb::Load32fc, Arb::LoadBlue, Arb::LoadWavFile,
                                       Arb::LoadSeq};
      page.LoadFile(kTypes[id - 315], path);
      return true;
    }
    case 321:
      ArbLoadText(s, page);
      return true;
    case 322: {
      // The block is read (its declared length checked against the bytes
      // that came) and not used: no sample format is settled for it.
      std::vector<unsigned char> block;
      if (!s.GetNextParameterBinary(block)) ParameterFailed(s);
      return true;
    }
    case 323:
      s.SubmitReply(page.IsWaveformLoaded());
      return true;
    case 324:
      page.UnloadWaveform();
      return true;
    default:
      return false;
  }
}

bool StreamPageCommand(Scpi& s, ScpiController& c, Stream& page, int id) {
  QString path;
  switch (id) {
    case 331:
    case 332:
    case 333:
      if (!ArbFileParameter(s, c, RemoteFileUse::Stream, path)) return true;
      // The page takes a list of files; a remote command always passes a list of one.
      if (id == 331)
        page.Load16sc({path});
      else if (id == 332)
        page.Load32fc({path});
      else
        page.LoadWav({path});
      return true;
    case 334:
      s.SubmitReply(page.FilesLoaded());
      return true;
    case 335:
      page.UnloadFiles();
      return true;
    default:
      return false;
  }
}

}  // namespace

bool HandleArbCommand(Scpi& s, ScpiController& c, int id) {
  // 325 and 326 lie inside the range but are not of this family. Without the exception they would
  // reach the streaming switch and be claimed as handled.
  if (id < 299 || id > 335 || id == 325 || id == 326) return false;
  // Goes first because the switches know nothing of the table's ids: 299 to 312 and 327 to 330 end
  // here.
  if (RunPageRow(s, c, kArbRows, id)) return true;
  if (id <= 324) {
    Arb* page = PageOf<Arb>(c, PXG_MODE_ARB);
    // The null test must come first, as the switch takes the page by reference.
    if (page == nullptr || !ArbPageCommand(s, c, *page, id)) PageNotAvailable(s);
    return true;
  }
  Stream* page = PageOf<Stream>(c, PXG_MODE_STREAMING);
  if (page == nullptr || !StreamPageCommand(s, c, *page, id)) PageNotAvailable(s);
  return true;
}
