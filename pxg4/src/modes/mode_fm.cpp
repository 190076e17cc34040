/*
 * Turns a modulation rate, a deviation and a shape into a frequency-modulated waveform and plays
 * it. The setters change the settings record, where one frequency may move the other, then refresh
 * the controls silently and emit updated(). Loading a preset uses these setters in a fixed order
 * that matters when the two frequencies conflict. A run builds its waveform from a copy of the
 * record.
 */
#include "modes/mode_fm.h"

#include "modes/page_helpers.h"
#include "widgets/entry_widgets.h"

ModeViewFM::ModeViewFM(QWidget* parent) : ModeWidget(PXG_MODE_FM, parent, true) {
  rate_ = new FrequencyEdit(settings_.rate);
  rate_->setObjectName(QStringLiteral("Rate"));
  deviation_ = new FrequencyEdit(settings_.deviation);
  deviation_->setObjectName(QStringLiteral("Deviation"));
  shape_ = new MyComboBox;
  shape_->setObjectName(QStringLiteral("Shape"));
  AddModShapeItems(shape_);

  Form()->addRow(QStringLiteral("Enabled"), EnableButton());
  Form()->addRow(QStringLiteral("Rate"), rate_);
  Form()->addRow(QStringLiteral("Deviation"), deviation_);
  Form()->addRow(QStringLiteral("Shape"), shape_);

  connect(rate_, &FrequencyEdit::valueChanged, this, &ModeViewFM::setRate);
  connect(deviation_, &FrequencyEdit::valueChanged, this, &ModeViewFM::setDeviation);
  // activated reports only a choice made by the user, so selecting an item in code does not come
  // back through this slot.
  connect(shape_, QOverload<int>::of(&QComboBox::activated), this, &ModeViewFM::setShapePrivate);
}

void ModeViewFM::Show() {
  // Rewrites every control, because setting one frequency can also have moved the other.
  ShowRecord([this] {
    rate_->SetFrequency(settings_.rate);
    deviation_->SetFrequency(settings_.deviation);
    shape_->SetIndexByData(static_cast<int>(settings_.shape));
  });
}

void ModeViewFM::setRate(double hz) {
  // Remembered to notice whether the new rate moves the deviation. With both at 1 kHz, a rate
  // stored as 5 MHz would be 5000 times the deviation, so the deviation moves too and updated()
  // goes out twice.
  const double deviation = settings_.deviation;
  // A refusal is only logged; Show() then replaces the typed value with the record's rate.
  if (SetFMRate(settings_, hz) == SetOutcome::Refused) LogRefusedSetting(QStringLiteral("FM rate"));
  Show();
  if (settings_.deviation != deviation) emit updated();  // the deviation's own change
  emit updated();
}

void ModeViewFM::setDeviation(double hz) {
  const double rate = settings_.rate;
  if (SetFMDeviation(settings_, hz) == SetOutcome::Refused) LogRefusedSetting(QStringLiteral("FM deviation"));
  Show();
  if (settings_.rate != rate) emit updated();  // the rate's own change
  emit updated();
}

void ModeViewFM::setShape(int shape) {
  SetFMShape(settings_, shape);
  Show();
  emit updated();
}

void ModeViewFM::setShapePrivate(int index) {
  // The box already shows the user's choice, so no Show() is needed.
  SetFMShape(settings_, shape_->itemData(index).toInt());
  emit updated();
}

void ModeViewFM::Preset() {
  setRate(1000.0);
  setDeviation(1000.0);
  setShape(ModShapeSine);
}

void ModeViewFM::SavePreset(QSettings& settings) const {
  PresetGroup group(settings, QStringLiteral("FM"));
  settings.setValue(QStringLiteral("Rate"), settings_.rate);
  settings.setValue(QStringLiteral("Deviation"), settings_.deviation);
  settings.setValue(QStringLiteral("Shape"), static_cast<int>(settings_.shape));
}

void ModeViewFM::LoadPreset(QSettings& settings) {
  PresetGroup group(settings, QStringLiteral("FM"));
  // The rate goes first, so if the stored pair is more than a factor of 1000 apart, the deviation
  // set next prevails and the rate is moved.
  setRate(ReadPresetDouble(settings, QStringLiteral("Rate"), GetRate()));
  // The fallback is read after setRate, so a missing key keeps the deviation as setRate left it,
  // not as it was before loading.
  setDeviation(ReadPresetDouble(settings, QStringLiteral("Deviation"), GetDeviation()));
  setShape(ReadPresetInt(settings, QStringLiteral("Shape"), GetShape()));
}

TransmitLoop ModeViewFM::MakeTransmitLoop() const {
  return [settings = settings_](OutputContext& ctx) { FMThread(ctx, settings); };
}

void FMThread(OutputContext& ctx, const FMSettings& settings) {
  FinishedWaveform w = BuildFM(settings, ctx.BuildHooks());
  ctx.Play(w);
}
