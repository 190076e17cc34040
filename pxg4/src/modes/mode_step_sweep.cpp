/*
 * Steps the device through a list of frequencies and levels, sending the same constant samples at
 * each point, and holds the page that edits the sweep. StepSweepThread() plans the points once,
 * sets the rate once, and then calls SweepOnce() for each pass, either back to back or one per
 * trigger. Unlike a mode that plays a finished waveform, it drives the device directly, so it must
 * test for a stop and a lost link itself. On the page, setters write the record first and then
 * show what it kept, except for the two boxes, whose own signals write the record.
 */
#include "modes/mode_step_sweep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "dsp/error_queue.h"
#include "widgets/entry_widgets.h"
#include "widgets/enum_combo.h"
#include "widgets/small_widgets.h"

namespace {

// The pause between two looks at the trigger; it keeps the waiting loop from spinning, and a stop
// is still noticed after about 1 ms.
void SleepOneMs() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// One pass over the points; false when the run is to end (stopped, or the
// link failed).
bool SweepOnce(OutputContext& ctx, const StepSweepPlan& plan, const c32* carrier) {
  SignalGenerator& device = ctx.Device();
  for (const StepSweepPoint& p : plan.points) {
    if (!ctx.Streaming()) return false;
    // Frequency and level are set before the point's first sample is submitted. The level call is
    // given the frequency too, so both must come from the same point.
    ctx.SetFrequency(p.frequency);
    ctx.SetLevel(p.level, p.frequency);
    ctx.StartStreaming();
    // Asked again because the run may have been stopped during the retuning; no samples are
    // submitted for the point then.
    if (!ctx.Streaming()) return false;
    // The dwell is counted in samples, not timed. Full chunks go out until less than one is left,
    // so a point of two and a half chunks is sent as chunk, chunk, half chunk. The count is 64
    // bits wide and is cut to the chunk size before it is narrowed to int.
    for (std::int64_t left = p.samples; left > 0;) {
      const int n = static_cast<int>(std::min<std::int64_t>(left, kStepSweepChunk));
      // Each chunk starts again at the head of the buffer. This works because the carrier is
      // constant, and it needs the buffer to hold at least kStepSweepChunk samples.
      device.SubmitIQ(carrier, n);
      if (!ctx.CheckConnection()) return false;
      if (!ctx.Streaming()) return false;
      left -= n;
    }
  }
  return ctx.Streaming();
}

}  // namespace

void StepSweepThread(OutputContext& ctx, const StepSweepSettings& settings) {
  // The run's level is read once here, so the plan stays the same for every pass of this run. A
  // plan that is not valid ends the run before the device is touched.
  const StepSweepPlan plan = PlanStepSweep(settings, ctx.Snapshot().level);
  if (!plan.valid) {
    SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Step sweep levels are not numbers"));
    return;
  }
  // Owned here for the whole run; SweepOnce() borrows just the pointer, so this must outlive the
  // loop below.
  const DSP::Vec<c32> carrier = MakeStepSweepCarrier();
  // The rate alone, without Configure's corrections: each point's count of
  // samples is its dwell at exactly this rate.
  if (!ctx.Device().SetSampleRate(plan.sampleRate)) return;
  ctx.SetWaveformActive();
  while (ctx.Streaming()) {
    // A trigger is consumed at the start of a pass, never in the middle of one. With none waiting,
    // the loop goes back to the Streaming() test, so a stop also ends the wait.
    if (plan.triggered && !ctx.ConsumeTrigger()) {
      SleepOneMs();
      continue;
    }
    // Returning at once skips the flush below when the run was stopped or the link failed in
    // mid-sweep.
    if (!SweepOnce(ctx, plan, carrier.ptr())) return;
    if (plan.triggered) {
      // The whole sweep leaves the device before the next trigger is served.
      ctx.Device().FlushAndWait();
      SleepOneMs();
    }
  }
}

ModeViewStepSweep::ModeViewStepSweep(QWidget* parent)
    : ModeWidget(PXG_MODE_STEP_SWEEP, parent, true) {
  // What the page shows before its first preset.
  settings_.points = 2;
  // Both levels and the point count differ from what Preset() writes, which is -20 dBm and 201
  // points.
  settings_.startLevel = 0.0;
  settings_.stopLevel = 0.0;

  trigger_ = new MyComboBox;
  FillEnumCombo(trigger_, kTriggerTypeWords);
  type_ = new MyComboBox;
  FillEnumCombo(type_, kStepSweepTypeWords);
  start_ = new FrequencyEdit(settings_.startFrequency);
  stop_ = new FrequencyEdit(settings_.stopFrequency);
  points_ = new IntLineEdit;
  points_->SetRange(kStepSweepMinPoints, kStepSweepMaxPoints);
  points_->SetIncrement(true, 1);
  startLevel_ = new DoubleEdit;
  startLevel_->SetPrecision(3);
  stopLevel_ = new DoubleEdit;
  stopLevel_->SetPrecision(3);
  dwell_ = new TimeEdit;

  Form()->addRow(QStringLiteral("Enabled"), EnableButton());
  Form()->addRow(QStringLiteral("Trigger Mode"), trigger_);
  Form()->addRow(QStringLiteral("Sweep Type"), type_);
  Form()->addRow(QStringLiteral("Start Freq"), start_);
  Form()->addRow(QStringLiteral("Stop Freq"), stop_);
  Form()->addRow(QStringLiteral("Points"), points_);
  Form()->addRow(QStringLiteral("Start Level (dBm)"), startLevel_);
  Form()->addRow(QStringLiteral("Stop Level (dBm)"), stopLevel_);
  Form()->addRow(QStringLiteral("Dwell Time"), dwell_);
  // Fills the controls while none of them is connected yet, so opening the page emits no
  // updated().
  Show();

  connect(trigger_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &ModeViewStepSweep::triggerIndexChanged);
  connect(type_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModeViewStepSweep::sweepTypeChanged);
  connect(start_, &FrequencyEdit::valueChanged, this, &ModeViewStepSweep::setStartFreq);
  connect(stop_, &FrequencyEdit::valueChanged, this, &ModeViewStepSweep::setStopFreq);
  connect(points_, &IntLineEdit::valueChanged, this, &ModeViewStepSweep::setPoints);
  connect(startLevel_, &DoubleEdit::editUpdated, this, &ModeViewStepSweep::setStartAmpl);
  connect(stopLevel_, &DoubleEdit::editUpdated, this, &ModeViewStepSweep::setStopAmpl);
  connect(dwell_, &TimeEdit::valueChanged, this, &ModeViewStepSweep::setDwellTime);
}

void ModeViewStepSweep::Show() {
  ShowRecord([this] {
    trigger_->SetIndexByData(int(settings_.trigger));
    type_->SetIndexByData(int(settings_.sweepType));
    start_->SetFrequency(settings_.startFrequency);
    stop_->SetFrequency(settings_.stopFrequency);
    points_->SetInt(settings_.points);
    startLevel_->SetValue(settings_.startLevel);
    stopLevel_->SetValue(settings_.stopLevel);
    dwell_->SetTime(settings_.dwellTime);
  });
}

void ModeViewStepSweep::triggerIndexChanged(int index) {
  // The item's data holds the trigger value; the row index is not assumed to match it.
  SetStepSweepTrigger(settings_, trigger_->itemData(index).toInt());
  emit updated();
}

void ModeViewStepSweep::sweepTypeChanged(int index) {
  SetStepSweepType(settings_, type_->itemData(index).toInt());
  emit updated();
}

void ModeViewStepSweep::setTriggerType(TriggerType trigger) {
  // The record is not written here but in triggerIndexChanged(), when the selection really
  // changes. An invalid value changes nothing and still emits updated() once.
  if (IsValidTriggerType(trigger)) trigger_->SetIndexByData(int(trigger));
  emit updated();
}

void ModeViewStepSweep::setSweepType(StepSweepType type) {
  if (IsValidStepSweepType(type)) type_->SetIndexByData(int(type));
  emit updated();
}

void ModeViewStepSweep::setStartFreq(double hz) {
  // A preset or a remote value beyond the connected unit's range would
  // otherwise sweep elsewhere without a word.
  if (SetStepSweepStartFrequency(settings_, hz) == SetOutcome::Clamped)
    SysErr::AddSystemError(ErrSettingClamped, QStringLiteral("Step sweep start frequency clamped"));
  // The field is rewritten from the record, so after clamping it shows the limit and not the
  // requested value.
  start_->SetFrequency(settings_.startFrequency);
  emit updated();
}

void ModeViewStepSweep::setStopFreq(double hz) {
  if (SetStepSweepStopFrequency(settings_, hz) == SetOutcome::Clamped)
    SysErr::AddSystemError(ErrSettingClamped, QStringLiteral("Step sweep stop frequency clamped"));
  stop_->SetFrequency(settings_.stopFrequency);
  emit updated();
}

void ModeViewStepSweep::setPoints(int points) {
  SetStepSweepPoints(settings_, points);
  points_->SetInt(settings_.points);
  emit updated();
}

void ModeViewStepSweep::setStartAmpl(double dBm) {
  SetStepSweepStartLevel(settings_, dBm);
  startLevel_->SetValue(settings_.startLevel);
  emit updated();
}

void ModeViewStepSweep::setStopAmpl(double dBm) {
  SetStepSweepStopLevel(settings_, dBm);
  stopLevel_->SetValue(settings_.stopLevel);
  emit updated();
}

void ModeViewStepSweep::setDwellTime(double seconds) {
  SetStepSweepDwellTime(settings_, seconds);
  dwell_->SetTime(settings_.dwellTime);
  emit updated();
}

void ModeViewStepSweep::UpdateFrequencyRange(double lowest, double highest) {
  // A refused range leaves the old limits, the frequencies and the fields as they were.
  if (SetStepSweepFrequencyRange(settings_, lowest, highest) == SetOutcome::Refused) return;
  start_->SetFrequency(settings_.startFrequency);
  stop_->SetFrequency(settings_.stopFrequency);
}

void ModeViewStepSweep::Preset() {
  // The defaults go into the controls directly; only a box whose selection
  // changes reports.
  settings_.startFrequency = std::clamp(1e9, settings_.minFrequency, settings_.maxFrequency);
  // Held to the connected unit's range: with a maximum of 1.5 GHz the start stays at 1 GHz and the
  // stop becomes 1.5 GHz. std::clamp needs minFrequency <= maxFrequency. The fields are set one by
  // one, which leaves that range in the record; assigning a fresh record would lose it.
  settings_.stopFrequency = std::clamp(2e9, settings_.minFrequency, settings_.maxFrequency);
  settings_.points = 201;
  settings_.startLevel = -20.0;
  settings_.stopLevel = -20.0;
  // With 201 points of 1 ms, one default sweep dwells 201 ms in all, which at 50 MS/s is
  // 10,050,000 samples.
  settings_.dwellTime = 1e-3;
  start_->SetFrequency(settings_.startFrequency);
  stop_->SetFrequency(settings_.stopFrequency);
  points_->SetInt(settings_.points);
  startLevel_->SetValue(settings_.startLevel);
  stopLevel_->SetValue(settings_.stopLevel);
  dwell_->SetTime(settings_.dwellTime);
  trigger_->SetIndexByData(int(TriggerContinuous));
  type_->SetIndexByData(int(StepSweepFreq));
}

void ModeViewStepSweep::SavePreset(QSettings& s) const {
  // The frequency range is not saved, since it describes the connected unit and not the user's
  // choice.
  PresetGroup group(s, QStringLiteral("StepSweep"));
  s.setValue(QStringLiteral("TriggerMode"), int(settings_.trigger));
  s.setValue(QStringLiteral("SweepType"), int(settings_.sweepType));
  s.setValue(QStringLiteral("StartFreq"), settings_.startFrequency);
  s.setValue(QStringLiteral("StopFreq"), settings_.stopFrequency);
  s.setValue(QStringLiteral("Points"), static_cast<double>(settings_.points));
  s.setValue(QStringLiteral("StartAmpl"), settings_.startLevel);
  s.setValue(QStringLiteral("StopAmpl"), settings_.stopLevel);
  s.setValue(QStringLiteral("DwellTime"), settings_.dwellTime);
}

void ModeViewStepSweep::LoadPreset(QSettings& s) {
  PresetGroup group(s, QStringLiteral("StepSweep"));
  // A missing key falls back to the current value. An unknown number survives the cast but is
  // stopped by the validity test in the setter.
  setTriggerType(static_cast<TriggerType>(ReadPresetInt(s, QStringLiteral("TriggerMode"), int(settings_.trigger))));
  setSweepType(static_cast<StepSweepType>(ReadPresetInt(s, QStringLiteral("SweepType"), int(settings_.sweepType))));
  setStartFreq(ReadPresetDouble(s, QStringLiteral("StartFreq"), settings_.startFrequency));
  setStopFreq(ReadPresetDouble(s, QStringLiteral("StopFreq"), settings_.stopFrequency));
  // Written as a double; any number is taken, held to the range before it
  // becomes an int.
  const double points = ReadPresetDouble(s, QStringLiteral("Points"), settings_.points);
  // The clamp has to come before the cast, because converting a double that does not fit an int is
  // undefined. A stored 200.7 becomes 200, and 1e12 becomes the largest allowed count.
  setPoints(static_cast<int>(std::clamp(std::trunc(points), double(kStepSweepMinPoints), double(kStepSweepMaxPoints))));
  setStartAmpl(ReadPresetDouble(s, QStringLiteral("StartAmpl"), settings_.startLevel));
  setStopAmpl(ReadPresetDouble(s, QStringLiteral("StopAmpl"), settings_.stopLevel));
  setDwellTime(ReadPresetDouble(s, QStringLiteral("DwellTime"), settings_.dwellTime));
}

TransmitLoop ModeViewStepSweep::MakeTransmitLoop() const {
  // The copy is taken when the loop is made, so edits on the page do not change a running sweep.
  return [s = settings_](OutputContext& ctx) { StepSweepThread(ctx, s); };
}
