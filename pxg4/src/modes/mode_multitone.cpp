/*
 * Builds a sum of evenly spaced tones from the page's settings and plays it. User edits pass
 * through setters that store the value, show the stored result and emit updated(). The phase box
 * differs from the other controls: its signal also fires when code changes the selection, so
 * setting or loading a phase can call back into the page. Loading therefore completes the record
 * first and touches the box last.
 */
#include "modes/mode_multitone.h"

#include "widgets/entry_widgets.h"
#include "widgets/enum_combo.h"
#include "widgets/small_widgets.h"

namespace {
// Above this many tones the build is long enough to show its progress.
constexpr int kProgressTones = 200;
}  // namespace

void MultitoneThread(OutputContext& ctx, const MultitoneSettings& settings) {
  // Exactly 200 tones build without the display; 201 show it.
  const bool progress = settings.toneCount > kProgressTones;
  if (progress) ctx.ShowProgress();
  FinishedWaveform w = BuildMultitone(settings, ctx.BuildHooks(progress));
  // Taken down before Play, which lasts as long as the output runs and would otherwise keep the
  // display up.
  if (progress) ctx.HideProgress();
  ctx.Play(w);
}

ModeViewMultitone::ModeViewMultitone(QWidget* parent)
    : ModeWidget(PXG_MODE_MULTITONE, parent, true) {
  // What the page shows before its first preset.
  settings_.phase = MultiTonePhaseFixed;
  settings_.seed = 23;
  settings_.toneCount = 2;
  settings_.spacing = 1000.0;
  settings_.notchWidth = 0.0;

  phase_ = new MyComboBox;
  FillEnumCombo(phase_, kMultiTonePhaseWords);
  seed_ = new IntLineEdit;
  seed_->SetRange(1, kMultitoneMaxSeed);
  count_ = new IntLineEdit;
  count_->SetRange(kMultitoneMinTones, kMultitoneMaxTones);
  spacing_ = new FrequencyEdit(settings_.spacing);
  notch_ = new FrequencyEdit(settings_.notchWidth);

  Form()->addRow(QStringLiteral("Enabled"), EnableButton());
  Form()->addRow(QStringLiteral("Tone Phase"), phase_);
  Form()->addRow(QStringLiteral("Seed"), seed_);
  Form()->addRow(QStringLiteral("Tone Count"), count_);
  Form()->addRow(QStringLiteral("Freq Spacing"), spacing_);
  Form()->addRow(QStringLiteral("Notch Width"), notch_);
  // Fills the controls before anything is connected and sets whether the seed field is enabled.
  Show();

  connect(count_, &IntLineEdit::valueChanged, this, &ModeViewMultitone::setToneCount);
  connect(spacing_, &FrequencyEdit::valueChanged, this, &ModeViewMultitone::setFreqSpacing);
  // currentIndexChanged also reports selections made in code, unlike activated. setPhase and
  // LoadPreset both write the box with its signals live, so this slot runs for them when the
  // selection changes.
  connect(phase_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModeViewMultitone::setPhasePrivate);
  connect(seed_, &IntLineEdit::valueChanged, this, &ModeViewMultitone::setPhaseSeed);
  connect(notch_, &FrequencyEdit::valueChanged, this, &ModeViewMultitone::setNotchWidth);
}

void ModeViewMultitone::Show() {
  ShowRecord([this] {
    phase_->SetIndexByData(int(settings_.phase));
    // The seed can be edited only with random phases; for other phase laws its value is kept and
    // shown.
    seed_->setEnabled(settings_.phase == MultiTonePhaseRandom);
    seed_->SetInt(settings_.seed);
    count_->SetInt(settings_.toneCount);
    spacing_->SetFrequency(settings_.spacing);
    notch_->SetFrequency(settings_.notchWidth);
  });
}

void ModeViewMultitone::setPhase(MultiTonePhase phase) {
  // Stored before the box is touched: the box's signal runs setPhasePrivate, which then just
  // stores the same phase again. A new selection therefore emits updated() twice, an unchanged one
  // once.
  SetMultitonePhase(settings_, phase);
  seed_->setEnabled(settings_.phase == MultiTonePhaseRandom);
  // A changed selection reports once more through the box.
  phase_->SetIndexByData(int(settings_.phase));
  emit updated();
}

void ModeViewMultitone::setPhasePrivate(int index) {
  // The item's data holds the phase number, so the order of the list does not matter.
  SetMultitonePhase(settings_, phase_->itemData(index).toInt());
  seed_->setEnabled(settings_.phase == MultiTonePhaseRandom);
  emit updated();
}

void ModeViewMultitone::setPhaseSeed(int seed) {
  SetMultitoneSeed(settings_, seed);
  seed_->SetInt(settings_.seed);
  emit updated();
}

void ModeViewMultitone::setToneCount(int count) {
  SetMultitoneToneCount(settings_, count);
  count_->SetInt(settings_.toneCount);
  emit updated();
}

void ModeViewMultitone::setFreqSpacing(double hz) {
  SetMultitoneSpacing(settings_, hz);
  spacing_->SetFrequency(settings_.spacing);
  emit updated();
}

void ModeViewMultitone::setNotchWidth(double hz) {
  SetMultitoneNotchWidth(settings_, hz);
  notch_->SetFrequency(settings_.notchWidth);
  emit updated();
}

void ModeViewMultitone::Preset() {
  setToneCount(3);
  setFreqSpacing(1e6);
  setPhase(MultiTonePhaseParabolic);
  // Set although the parabolic phase disables the field, so the seed is in place when random
  // phases are chosen later.
  setPhaseSeed(23);
  setNotchWidth(0.0);
  // Comes on top of the setters' own signals: five from the setters, one through the box if the
  // selection changed, and this one, seven in all.
  emit updated();
}

void ModeViewMultitone::SavePreset(QSettings& s) const {
  PresetGroup group(s, QStringLiteral("Mtone"));
  // Stored as the enum's number, so renumbering the enum would change the meaning of saved
  // presets.
  s.setValue(QStringLiteral("Phase"), int(settings_.phase));
  s.setValue(QStringLiteral("Ntones"), settings_.toneCount);
  s.setValue(QStringLiteral("Fspacing"), settings_.spacing);
  s.setValue(QStringLiteral("RandomPhaseSeed"), settings_.seed);
  s.setValue(QStringLiteral("NotchWidth"), settings_.notchWidth);
}

void ModeViewMultitone::LoadPreset(QSettings& s) {
  PresetGroup group(s, QStringLiteral("Mtone"));
  // Values are collected in a copy and checked together below, so the page's record never holds a
  // half-loaded mixture. Keys that are missing keep the current settings.
  MultitoneSettings loaded = settings_;
  const int phase = ReadPresetInt(s, QStringLiteral("Phase"), int(settings_.phase));
  // Tested before the cast, so an unknown number leaves the current phase in the copy.
  if (IsValidMultiTonePhase(phase)) loaded.phase = static_cast<MultiTonePhase>(phase);
  loaded.toneCount = ReadPresetInt(s, QStringLiteral("Ntones"), settings_.toneCount);
  loaded.spacing = ReadPresetDouble(s, QStringLiteral("Fspacing"), settings_.spacing);
  loaded.seed = ReadPresetInt(s, QStringLiteral("RandomPhaseSeed"), settings_.seed);
  loaded.notchWidth = ReadPresetDouble(s, QStringLiteral("NotchWidth"), settings_.notchWidth);
  // Written into the controls directly: no update of its own, but a changed
  // phase selection reports through the box.
  settings_ = SanitizeMultitone(loaded, settings_);
  seed_->setEnabled(settings_.phase == MultiTonePhaseRandom);
  seed_->SetInt(settings_.seed);
  count_->SetInt(settings_.toneCount);
  spacing_->SetFrequency(settings_.spacing);
  notch_->SetFrequency(settings_.notchWidth);
  // Comes last because a changed selection emits updated() at once; by then the record and the
  // other controls already hold the loaded values. An unchanged phase emits nothing.
  phase_->SetIndexByData(int(settings_.phase));
}

TransmitLoop ModeViewMultitone::MakeTransmitLoop() const {
  // The run keeps this copy, so later edits on the page reach only a loop made after them.
  return [s = settings_](OutputContext& ctx) { MultitoneThread(ctx, s); };
}
