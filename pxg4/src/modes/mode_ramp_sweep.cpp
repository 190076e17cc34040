/*
 * Edits a ramp sweep's span, times and trigger, and plays one prebuilt period of it. The setters
 * for span and times hand their argument to a record function and then rewrite the field from the
 * record, so the field shows what was kept, not what was typed. The trigger goes the other way:
 * setTriggerType() moves the box, and the box's signal writes the record. Each transmit loop
 * carries its own copy of the settings.
 */
#include "modes/mode_ramp_sweep.h"

#include "widgets/entry_widgets.h"
#include "widgets/enum_combo.h"
#include "widgets/small_widgets.h"

void RampSweepThread(OutputContext& ctx, const RampSweepSettings& settings) {
  FinishedWaveform w = BuildRampSweep(settings, ctx.BuildHooks());
  ctx.Play(w);
}

ModeViewRampSweep::ModeViewRampSweep(QWidget* parent)
    : ModeWidget(PXG_MODE_RAMP_SWEEP, parent, true) {
  trigger_ = new MyComboBox;
  FillEnumCombo(trigger_, kTriggerTypeWords);
  span_ = new FrequencyEdit(settings_.span);
  sweepTime_ = new TimeEdit;
  sweepTime_->SetTime(settings_.sweepTime);
  period_ = new TimeEdit;
  period_->SetTime(settings_.period);

  Form()->addRow(QStringLiteral("Enabled"), EnableButton());
  Form()->addRow(QStringLiteral("Trigger Mode"), trigger_);
  Form()->addRow(QStringLiteral("Span"), span_);
  Form()->addRow(QStringLiteral("Sweep Time"), sweepTime_);
  Form()->addRow(QStringLiteral("Period"), period_);

  connect(trigger_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &ModeViewRampSweep::triggerIndexChanged);
  connect(span_, &FrequencyEdit::valueChanged, this, &ModeViewRampSweep::setSpan);
  connect(sweepTime_, &TimeEdit::valueChanged, this, &ModeViewRampSweep::setSweepTime);
  connect(period_, &TimeEdit::valueChanged, this, &ModeViewRampSweep::setSweepPeriod);
}

void ModeViewRampSweep::triggerIndexChanged(int index) {
  SetRampTrigger(settings_, trigger_->itemData(index).toInt());
  emit updated();
}

void ModeViewRampSweep::setTriggerType(TriggerType trigger) {
  // An unknown value leaves box and record as they are, yet updated() still goes out. A new
  // selection gives two updates, one from triggerIndexChanged() and one here; choosing the current
  // one again gives one.
  if (IsValidTriggerType(trigger)) trigger_->SetIndexByData(int(trigger));
  emit updated();
}

void ModeViewRampSweep::setSpan(double hz) {
  SetRampSpan(settings_, hz);
  span_->SetFrequency(settings_.span);
  emit updated();
}

void ModeViewRampSweep::setSweepTime(double seconds) {
  SetRampSweepTime(settings_, seconds);
  sweepTime_->SetTime(settings_.sweepTime);
  period_->SetTime(settings_.period);  // raised with a longer sweep, no second update
  emit updated();
}

void ModeViewRampSweep::setSweepPeriod(double seconds) {
  SetRampPeriod(settings_, seconds);
  period_->SetTime(settings_.period);
  emit updated();
}

void ModeViewRampSweep::Preset() {
  // The defaults go into the controls directly; only a changed trigger
  // selection reports.
  settings_.span = 20e6;
  // These bypass the setters, so the values themselves must respect sweep time <= period. Equal
  // times let the chirp fill the whole period: 1 ms at 50 MS/s is 50,000 samples, with no silence
  // after it.
  settings_.sweepTime = 1e-3;
  settings_.period = 1e-3;
  span_->SetFrequency(settings_.span);
  sweepTime_->SetTime(settings_.sweepTime);
  period_->SetTime(settings_.period);
  trigger_->SetIndexByData(int(TriggerContinuous));
}

void ModeViewRampSweep::SavePreset(QSettings& s) const {
  PresetGroup group(s, QStringLiteral("RampSweep"));
  s.setValue(QStringLiteral("TriggerMode"), int(settings_.trigger));
  s.setValue(QStringLiteral("Span"), settings_.span);
  s.setValue(QStringLiteral("SweepTime"), settings_.sweepTime);
  s.setValue(QStringLiteral("Period"), settings_.period);
}

void ModeViewRampSweep::LoadPreset(QSettings& s) {
  PresetGroup group(s, QStringLiteral("RampSweep"));
  setTriggerType(static_cast<TriggerType>(ReadPresetInt(s, QStringLiteral("TriggerMode"), int(settings_.trigger))));
  setSpan(ReadPresetDouble(s, QStringLiteral("Span"), settings_.span));
  // Sweep time goes before period so that the stored period meets the stored sweep time. Loading 5
  // us and 10 us over 1 ms and 1 ms in the other order would set a 10 us period against the old 1
  // ms sweep.
  setSweepTime(ReadPresetDouble(s, QStringLiteral("SweepTime"), settings_.sweepTime));
  setSweepPeriod(ReadPresetDouble(s, QStringLiteral("Period"), settings_.period));
}

TransmitLoop ModeViewRampSweep::MakeTransmitLoop() const {
  return [s = settings_](OutputContext& ctx) { RampSweepThread(ctx, s); };
}
