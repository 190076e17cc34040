/*
 * Edits the rate, depth and shape of an AM signal and hands them to the transmit loop. The setters
 * write to the settings record first, then redraw the controls from it and emit updated(), so the
 * page shows what the record holds and not what was asked for. Preset() and LoadPreset() go
 * through these same setters.
 */
#include "modes/mode_am.h"

#include "modes/page_helpers.h"
#include "widgets/entry_widgets.h"

ModeViewAM::ModeViewAM(QWidget* parent) : ModeWidget(PXG_MODE_AM, parent, true) {
  settings_.depth = 10.0;  // the page opens at 10 %; Preset() gives 50 %
  rate_ = new FrequencyEdit(settings_.rate);
  rate_->setObjectName(QStringLiteral("Rate"));
  depth_ = new DoubleEdit;
  depth_->setObjectName(QStringLiteral("Depth"));
  depth_->SetRange(0.0, 100.0);
  depth_->SetPrecision(2);
  depth_->SetValue(settings_.depth);
  shape_ = new MyComboBox;
  shape_->setObjectName(QStringLiteral("Shape"));
  AddModShapeItems(shape_);

  Form()->addRow(QStringLiteral("Enabled"), EnableButton());
  Form()->addRow(QStringLiteral("Rate"), rate_);
  Form()->addRow(QStringLiteral("Depth(%)"), depth_);
  Form()->addRow(QStringLiteral("Shape"), shape_);

  // Connected after the controls have their first values, so filling them calls no slot. QComboBox
  // emits activated only for a user's pick, so Show() moving the shape box does not reach
  // setShapePrivate().
  connect(rate_, &FrequencyEdit::valueChanged, this, &ModeViewAM::setRate);
  connect(depth_, &DoubleEdit::editUpdated, this, &ModeViewAM::setDepth);
  connect(shape_, QOverload<int>::of(&QComboBox::activated), this, &ModeViewAM::setShapePrivate);
}

void ModeViewAM::Show() {
  ShowRecord([this] {
    rate_->SetFrequency(settings_.rate);
    depth_->SetValue(settings_.depth);
    shape_->SetIndexByData(static_cast<int>(settings_.shape));
  });
}

// A refused rate is logged, and Show() then replaces the typed value with the record's. updated()
// is emitted in either case.
void ModeViewAM::setRate(double hz) {
  if (SetAMRate(settings_, hz) == SetOutcome::Refused) LogRefusedSetting(QStringLiteral("AM rate"));
  Show();
  emit updated();
}

void ModeViewAM::setDepth(double percent) {
  if (SetAMDepth(settings_, percent) == SetOutcome::Refused) LogRefusedSetting(QStringLiteral("AM depth"));
  Show();
  emit updated();
}

void ModeViewAM::setShape(int shape) {
  SetAMShape(settings_, shape);
  Show();
  emit updated();
}

void ModeViewAM::setShapePrivate(int index) {
  SetAMShape(settings_, shape_->itemData(index).toInt());
  emit updated();
}

void ModeViewAM::Preset() {
  setRate(1000.0);
  setDepth(50.0);
  setShape(ModShapeSine);
}

void ModeViewAM::SavePreset(QSettings& settings) const {
  PresetGroup group(settings, QStringLiteral("AM"));
  settings.setValue(QStringLiteral("Rate"), settings_.rate);
  settings.setValue(QStringLiteral("Depth"), settings_.depth);
  settings.setValue(QStringLiteral("Shape"), static_cast<int>(settings_.shape));
}

// The current values are handed over as defaults, and the results pass through the setters, so
// they meet the same checks as typed input.
void ModeViewAM::LoadPreset(QSettings& settings) {
  PresetGroup group(settings, QStringLiteral("AM"));
  setRate(ReadPresetDouble(settings, QStringLiteral("Rate"), GetRate()));
  setDepth(ReadPresetDouble(settings, QStringLiteral("Depth"), GetDepth()));
  setShape(ReadPresetInt(settings, QStringLiteral("Shape"), GetShape()));
}

// Captures the record by value and not the page, so later edits do not reach a loop already made.
TransmitLoop ModeViewAM::MakeTransmitLoop() const {
  return [settings = settings_](OutputContext& ctx) { AMThread(ctx, settings); };
}

void AMThread(OutputContext& ctx, const AMSettings& settings) {
  FinishedWaveform w = BuildAM(settings, ctx.BuildHooks());
  ctx.Play(w);
}
