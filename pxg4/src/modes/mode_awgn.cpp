/*
 * Builds seeded noise from three user settings and hands it to the output for playing. A changed
 * control calls its setter, which stores the value through a settings helper, writes the stored
 * result back into the control and emits updated(). Presets take the same path, so a loaded value
 * is treated like a typed one. A run gets its own copy of the settings, builds the whole waveform
 * and then plays it.
 */
#include "modes/mode_awgn.h"

#include "widgets/entry_widgets.h"

void AWGNThread(OutputContext& ctx, const AWGNSettings& settings) {
  FinishedWaveform w = BuildAWGN(settings, ctx.BuildHooks());
  ctx.Play(w);
}

ModeViewAWGN::ModeViewAWGN(QWidget* parent) : ModeWidget(PXG_MODE_AWGN, parent, true) {
  // What the page shows before its first preset (the bandwidth is brought
  // into range by the first setter or preset; the builder refuses the rate
  // it would give).
  settings_.bandwidth = 1e9;
  settings_.length = 1e-3;
  settings_.seed = 0;

  bandwidth_ = new FrequencyEdit(settings_.bandwidth);
  length_ = new TimeEdit;
  length_->SetTime(settings_.length);
  seed_ = new IntLineEdit;
  seed_->SetIncrement(true, 1);
  seed_->SetInt(settings_.seed);

  Form()->addRow(QStringLiteral("Enabled"), EnableButton());
  Form()->addRow(QStringLiteral("Bandwidth"), bandwidth_);
  Form()->addRow(QStringLiteral("Length"), length_);
  Form()->addRow(QStringLiteral("Seed"), seed_);

  // Connected only after the controls have their first values, so filling them in cannot call a
  // setter.
  connect(bandwidth_, &FrequencyEdit::valueChanged, this, &ModeViewAWGN::setBandwidth);
  connect(length_, &TimeEdit::valueChanged, this, &ModeViewAWGN::setLength);
  connect(seed_, &IntLineEdit::valueChanged, this, &ModeViewAWGN::setSeed);
}

void ModeViewAWGN::setBandwidth(double hz) {
  SetAWGNBandwidth(settings_, hz);
  // Shows the record's value rather than hz, because the helper may have brought hz into range.
  bandwidth_->SetFrequency(settings_.bandwidth);
  emit updated();
}

void ModeViewAWGN::setLength(double seconds) {
  SetAWGNLength(settings_, seconds);
  length_->SetTime(settings_.length);
  emit updated();
}

void ModeViewAWGN::setSeed(int seed) {
  SetAWGNSeed(settings_, seed);
  seed_->SetInt(settings_.seed);
  emit updated();
}

void ModeViewAWGN::Preset() {
  setBandwidth(40e6);
  setLength(0.01);
  setSeed(23);
}

void ModeViewAWGN::SavePreset(QSettings& s) const {
  PresetGroup group(s, QStringLiteral("AWGN"));
  s.setValue(QStringLiteral("Bandwidth"), settings_.bandwidth);
  s.setValue(QStringLiteral("Length"), settings_.length);
  s.setValue(QStringLiteral("Seed"), settings_.seed);
}

void ModeViewAWGN::LoadPreset(QSettings& s) {
  // Group and key names must match SavePreset: a key that is not found leaves the current setting
  // in place without any message.
  PresetGroup group(s, QStringLiteral("AWGN"));
  setBandwidth(ReadPresetDouble(s, QStringLiteral("Bandwidth"), settings_.bandwidth));
  setLength(ReadPresetDouble(s, QStringLiteral("Length"), settings_.length));
  setSeed(ReadPresetInt(s, QStringLiteral("Seed"), settings_.seed));
}

TransmitLoop ModeViewAWGN::MakeTransmitLoop() const {
  // Captures the settings by value; capturing the page would let the output thread read it while
  // the GUI thread changes it.
  return [s = settings_](OutputContext& ctx) { AWGNThread(ctx, s); };
}
