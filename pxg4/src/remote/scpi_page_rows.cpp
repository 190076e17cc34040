#include "remote/scpi_page_rows.h"

#include "dsp/error_queue.h"
#include "remote/scpi_handler.h"
#include "remote/scpi_keywords.h"

namespace {

// Reads the row's parameter; false (with the reason recorded) when there
// is none to use.
bool ReadPageParam(Scpi& s, const PageRow& r, PageValue& v) {
  bool ok = false;
  switch (r.param) {
    case PageParam::Bool:
      ok = s.GetNextParameterBool(v.flag);
      break;
    case PageParam::Int:
      ok = s.GetNextParameterInt(v.whole);
      break;
    case PageParam::Real:
      ok = s.GetNextParameterDouble(v.real);
      break;
    case PageParam::Freq:
      ok = s.GetNextParameterFreq(v.real);
      break;
    case PageParam::Time:
      ok = s.GetNextParameterTime(v.real);
      break;
    case PageParam::Word:
      // The reader records a word its table does not know; only a missing
      // one is left to us.
      if (GetNextParameterWord(&s, *r.words, v.whole)) return true;
      if (s.LastParameterError() == ScpiParamError::Missing) ParameterFailed(s);
      return false;
  }
  if (!ok) ParameterFailed(s);
  return ok;
}

void SubmitPageValue(Scpi& s, const PageRow& r, const PageValue& v) {
  switch (r.reply) {
    case PageReply::Bool: s.SubmitReply(v.flag); return;
    case PageReply::Int: s.SubmitReply(v.whole); return;
    case PageReply::Real: s.SubmitReply(v.real); return;
    case PageReply::Word: s.SubmitReply(r.words->WordOf(v.whole)); return;
  }
}

}  // namespace

void PageNotAvailable(const Scpi& scpi) {
  SysErr::AddSystemError(ErrUnsupported, QStringLiteral("Not available: %1").arg(scpi.CurrentHeader()));
}

bool RunPageRow(Scpi& s, ScpiController& c, const PageRow* rows, std::size_t count, int id) {
  for (std::size_t k = 0; k < count; ++k) {
    const PageRow& r = rows[k];
    if (id != r.id && id != r.id + 1) continue;
    ModeWidget* page = c.Page(r.mode);
    if (id == r.id) {
      // The parameter is read first, so a bad one is reported the same
      // whether or not the page exists.
      PageValue v;
      if (!ReadPageParam(s, r, v)) return true;
      if (page == nullptr || !r.set(*page, v)) PageNotAvailable(s);
      return true;
    }
    PageValue v;
    if (page == nullptr || !r.get(*page, v)) {
      PageNotAvailable(s);
      return true;
    }
    SubmitPageValue(s, r, v);
    return true;
  }
  return false;
}
