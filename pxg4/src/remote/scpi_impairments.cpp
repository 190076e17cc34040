#include "remote/scpi_impairments.h"

#include <cstdint>

#include "digital/impairment_editor.h"
#include "dsp/error_queue.h"
#include "remote/scpi_controller.h"
#include "remote/scpi_handler.h"
#include "remote/scpi_keywords.h"

namespace {

// The two signed halves of the panel's offset word.
int ImpIOffset(const ImpairmentWidget& p) { return static_cast<std::int16_t>(p.GetIQOffset() & 0xFFFFu); }
int ImpQOffset(const ImpairmentWidget& p) { return static_cast<std::int16_t>(p.GetIQOffset() >> 16); }

enum class ImpKind { Bool, Int, Real, Freq };

// One panel setting: the set row's id (its query is the next id), how its
// parameter is read, and the panel's own setter and getter, so a remote
// change takes exactly the path of the form's control.
struct ImpRow {
  int id;
  ImpKind kind;
  void (ImpairmentWidget::*setBool)(bool);
  bool (ImpairmentWidget::*getBool)() const;
  void (ImpairmentWidget::*setInt)(int);
  int (*getInt)(const ImpairmentWidget&);
  void (ImpairmentWidget::*setReal)(double);
  double (ImpairmentWidget::*getReal)() const;
};

constexpr ImpRow Flag(int id, void (ImpairmentWidget::*set)(bool), bool (ImpairmentWidget::*get)() const) {
  return {id, ImpKind::Bool, set, get, nullptr, nullptr, nullptr, nullptr};
}
constexpr ImpRow Whole(int id, void (ImpairmentWidget::*set)(int), int (*get)(const ImpairmentWidget&)) {
  return {id, ImpKind::Int, nullptr, nullptr, set, get, nullptr, nullptr};
}
constexpr ImpRow Number(int id, ImpKind kind, void (ImpairmentWidget::*set)(double),
                        double (ImpairmentWidget::*get)() const) {
  return {id, kind, nullptr, nullptr, nullptr, nullptr, set, get};
}

using W = ImpairmentWidget;
const ImpRow kImpRows[] = {
    Number(34, ImpKind::Real, &W::setLevelOffset, &W::GetLevelOffset),
    Flag(36, &W::setUserFlatnessEnabled, &W::GetUserFlatnessEnabled),
    Number(38, ImpKind::Freq, &W::setFrequencyOffset, &W::GetFreqOffset),
    Flag(40, &W::setInvertSpectrum, &W::GetInvertSpectrum),
    Flag(42, &W::setLowSpurMode, &W::GetLowSpurModeEnabled),
    Whole(44, &W::setIOffset, &ImpIOffset),
    Whole(46, &W::setQOffset, &ImpQOffset),
    Number(48, ImpKind::Real, &W::setIQAmplImbalance, &W::GetIQAmplImbalance),
    Number(50, ImpKind::Real, &W::setIQPhaseImbalance, &W::GetIQPhaseImbalance),
    Number(52, ImpKind::Real, &W::setSampleRateError, &W::GetSampleRateError),
    Flag(54, &W::setAWGNEnabled, &W::GetAWGNEnabled),
    Number(56, ImpKind::Real, &W::setAWGNSNR, &W::GetAWGNSNR),
    Number(58, ImpKind::Freq, &W::setAWGNBW, &W::GetAWGNBW),
    Flag(60, &W::setChannelFilterEnabled, &W::GetChannelFilterEnabled),
    Flag(65, &W::setPhaseNoiseEnabled, &W::GetPhaseNoiseEnabled),
};

void ImpSet(Scpi& s, ImpairmentWidget& p, const ImpRow& r) {
  switch (r.kind) {
    case ImpKind::Bool: {
      bool v = false;
      if (!s.GetNextParameterBool(v)) return void(ParameterFailed(s));
      (p.*r.setBool)(v);
      return;
    }
    case ImpKind::Int: {
      int v = 0;
      if (!s.GetNextParameterInt(v)) return void(ParameterFailed(s));
      (p.*r.setInt)(v);
      return;
    }
    case ImpKind::Real:
    case ImpKind::Freq: {
      double v = 0;
      const bool ok = r.kind == ImpKind::Freq ? s.GetNextParameterFreq(v) : s.GetNextParameterDouble(v);
      if (!ok) return void(ParameterFailed(s));
      (p.*r.setReal)(v);
      return;
    }
  }
}

void ImpQuery(Scpi& s, const ImpairmentWidget& p, const ImpRow& r) {
  switch (r.kind) {
    case ImpKind::Bool: s.SubmitReply((p.*r.getBool)()); return;
    case ImpKind::Int: s.SubmitReply(r.getInt(p)); return;
    case ImpKind::Real:
    case ImpKind::Freq: s.SubmitReply((p.*r.getReal)()); return;
  }
}

// The taps arrive as I1,Q1,I2,Q2,...; all of them are read and checked
// before the panel's taps are replaced, so a bad list leaves the filter as
// it was.
void ImpChannelData(Scpi& s, ImpairmentWidget& p) {
  const int count = s.ParameterCount();
  if (count % 2 != 0) {
    SysErr::AddSystemError(ErrInvalidParameter,
                           QStringLiteral("Invalid number of parameters, expected even number of parameters"));
    return;
  }
  if (count == 0) {
    // A filter without taps has nothing to run with.
    SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Invalid number of parameters, expected at least one tap"));
    return;
  }
  DSP::Vec<c32> taps(count / 2);
  for (int k = 0; k < count / 2; ++k) {
    double i = 0, q = 0;
    if (!s.GetNextParameterDouble(i) || !s.GetNextParameterDouble(q)) {
      SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Invalid parameter, expected floating point value"));
      return;
    }
    taps.ptr()[k] = c32(static_cast<float>(i), static_cast<float>(q));
  }
  // The panel refuses what could not run: too many taps, or a part that
  // does not fit a float.
  QString why;
  if (!p.SetChannelFilter(taps, &why)) SysErr::AddSystemError(ErrInvalidParameter, why);
}

}  // namespace

bool HandleImpairmentCommand(Scpi& s, ScpiController& c, int id) {
  if (id < 32 || id > 66) return false;
  if (id == 32) {
    int mode = 0;
    if (GetNextParameterImbalanceCorrectionMode(&s, mode))
      c.SetImbalanceCorrectionMode(mode);
    else if (s.LastParameterError() == ScpiParamError::Missing)
      ParameterFailed(s);
    return true;
  }
  if (id == 33) {
    s.SubmitReply(ImbalanceCorrectionModeToText(c.ImbalanceCorrectionMode()));
    return true;
  }
  ImpairmentWidget* panel = c.Impairments();
  if (panel == nullptr) return true;
  switch (id) {
    case 62:
      s.SubmitReply(panel->GetChannelFilter().Size());
      return true;
    case 63:
      ImpChannelData(s, *panel);
      return true;
    case 64:
      s.SubmitIQ(panel->GetChannelFilter());
      return true;
    default:
      break;
  }
  for (const ImpRow& r : kImpRows) {
    if (id == r.id) {
      ImpSet(s, *panel, r);
      return true;
    }
    if (id == r.id + 1) {
      ImpQuery(s, *panel, r);
      return true;
    }
  }
  return true;
}
