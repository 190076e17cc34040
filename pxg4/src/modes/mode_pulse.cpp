/*
 * Edits one pulse record through a form and turns it into a transmit loop. A control's signal runs
 * a slot, the slot passes the value to the record's own functions, and updated() tells the
 * listeners; for the two times, Show() first writes the result back to the fields. Loading a
 * preset takes the same setters, while Preset() writes the times directly. A run works on a copy
 * of the record, so later edits don't reach it.
 */
#include "modes/mode_pulse.h"

#include "modes/page_helpers.h"
#include "widgets/entry_widgets.h"
#include "widgets/enum_combo.h"

ModeViewPulse::ModeViewPulse(QWidget* parent) : ModeWidget(PXG_MODE_PULSE, parent, true) {
  settings_.period = 1e-3;  // the page opens at 1 ms in 1 ms; Preset() gives 2 ms
  trigger_ = new MyComboBox;
  trigger_->setObjectName(QStringLiteral("TriggerMode"));
  FillEnumCombo(trigger_, kTriggerTypeWords);
  width_ = new TimeEdit;
  width_->setObjectName(QStringLiteral("Width"));
  width_->SetTime(settings_.width);
  period_ = new TimeEdit;
  period_->setObjectName(QStringLiteral("Period"));
  period_->SetTime(settings_.period);
  duty_ = new MyLabel;
  duty_->setObjectName(QStringLiteral("DutyCycle"));

  Form()->addRow(QStringLiteral("Enabled"), EnableButton());
  Form()->addRow(QStringLiteral("Trigger Mode"), trigger_);
  Form()->addRow(QStringLiteral("Width"), width_);
  Form()->addRow(QStringLiteral("Period"), period_);
  Form()->addRow(QStringLiteral("Duty Cycle"), duty_);

  // Connected after the controls are filled: adding the first item to an empty box already changes
  // its index and would run triggerIndexChanged() from inside the constructor.
  connect(trigger_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModeViewPulse::triggerIndexChanged);
  connect(width_, &TimeEdit::valueChanged, this, &ModeViewPulse::setPulseWidth);
  connect(period_, &TimeEdit::valueChanged, this, &ModeViewPulse::setPulsePeriod);
}

QString ModeViewPulse::DutyCycleText() const { return duty_->text(); }

void ModeViewPulse::Show() {
  ShowRecord([this] {
    width_->SetTime(settings_.width);
    period_->SetTime(settings_.period);
    duty_->setText(PulseDutyCycleText(settings_));
  });
}

void ModeViewPulse::triggerIndexChanged(int index) {
  SetPulseTrigger(settings_, trigger_->itemData(index).toInt());
  emit updated();
}

void ModeViewPulse::setTriggerType(int trigger) {
  // The record is written before the box moves. A changed selection then runs
  // triggerIndexChanged(), which stores the same value again and emits the first of two updates.
  if (SetPulseTrigger(settings_, trigger) == SetOutcome::Stored) trigger_->SetIndexByData(trigger);
  emit updated();
}

void ModeViewPulse::setPulseWidth(double seconds) {
  // Kept to see whether the setter moved the period as well: a width of 3 ms cannot stand beside a
  // period of 2 ms. Show() runs even after a refusal, so the field returns to the stored value.
  const double period = settings_.period;
  if (SetPulseWidth(settings_, seconds) == SetOutcome::Refused) LogRefusedSetting(QStringLiteral("Pulse width"));
  Show();
  if (settings_.period != period) emit updated();  // the period's own change
  emit updated();
}

void ModeViewPulse::setPulsePeriod(double seconds) {
  const double width = settings_.width;
  if (SetPulsePeriod(settings_, seconds) == SetOutcome::Refused) LogRefusedSetting(QStringLiteral("Pulse period"));
  Show();
  if (settings_.width != width) emit updated();  // the width's own change
  emit updated();
}

void ModeViewPulse::Preset() {
  const PulseSettings defaults;
  settings_.width = defaults.width;
  settings_.period = defaults.period;
  Show();
  // Last: a changed selection emits updated() through the box, with the
  // times already in place.
  trigger_->SetIndexByData(static_cast<int>(defaults.trigger));
}

void ModeViewPulse::SavePreset(QSettings& settings) const {
  PresetGroup group(settings, QStringLiteral("Pulse"));
  settings.setValue(QStringLiteral("Trigger"), static_cast<int>(settings_.trigger));
  settings.setValue(QStringLiteral("Width"), settings_.width);
  settings.setValue(QStringLiteral("Period"), settings_.period);
}

void ModeViewPulse::LoadPreset(QSettings& settings) {
  PresetGroup group(settings, QStringLiteral("Pulse"));
  setTriggerType(ReadPresetInt(settings, QStringLiteral("Trigger"), GetTriggerType()));
  setPulseWidth(ReadPresetDouble(settings, QStringLiteral("Width"), GetPulseWidth()));
  // The fallback is read after the width is set, so a preset without a period keeps whatever
  // period the new width left.
  setPulsePeriod(ReadPresetDouble(settings, QStringLiteral("Period"), GetPulsePeriod()));
}

TransmitLoop ModeViewPulse::MakeTransmitLoop() const {
  return [settings = settings_](OutputContext& ctx) { PulseThread(ctx, settings); };
}

void PulseThread(OutputContext& ctx, const PulseSettings& settings) {
  FinishedWaveform w = BuildPulse(settings, ctx.BuildHooks());
  ctx.Play(w);
}
