#pragma once
// Pulse page: trigger mode, pulse width and period (100 ns <= width <=
// period <= 1 s) and the duty cycle they give. The settings record is the
// truth; the controls show it.

#include "generators/pulse.h"
#include "modes/mode_base.h"

class TimeEdit;

class ModeViewPulse : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewPulse(QWidget* parent = nullptr);

  // Writes the defaults into the controls without the setters; updated() is
  // emitted only when the trigger selection changes.
  void Preset() override;
  void SavePreset(QSettings& settings) const override;
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  const PulseSettings& Settings() const { return settings_; }
  int GetTriggerType() const { return settings_.trigger; }
  double GetPulseWidth() const { return settings_.width; }
  double GetPulsePeriod() const { return settings_.period; }
  QString DutyCycleText() const;

 public slots:
  // Selects the trigger whose item data is `trigger` (unknown: unchanged) and
  // emits updated(); a changed selection emits it once more.
  void setTriggerType(int trigger);
  // Each emits updated() once, and once more when it moved the other value.
  void setPulseWidth(double seconds);
  void setPulsePeriod(double seconds);

 private slots:
  void triggerIndexChanged(int index);

 private:
  void Show();

  PulseSettings settings_;
  MyComboBox* trigger_ = nullptr;
  TimeEdit* width_ = nullptr;
  TimeEdit* period_ = nullptr;
  MyLabel* duty_ = nullptr;
};

// The pulse transmit loop: one period at a rate near 40 MS/s, played as
// packets with a trigger marker each, or one burst per trigger in Single
// mode, until the run ends.
void PulseThread(OutputContext& ctx, const PulseSettings& settings);
