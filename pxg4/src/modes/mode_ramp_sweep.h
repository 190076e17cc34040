#pragma once
// Ramp sweep page: trigger mode, span, sweep time and period (kept so that
// 1 us <= sweep time <= period <= 1 s). The settings record is the truth;
// the controls show it.

#include "generators/sweeps.h"
#include "modes/mode_base.h"

class FrequencyEdit;
class MyComboBox;
class TimeEdit;

// The transmit loop: one period at 50 MS/s (the chirp, then silence) at the
// run's level, played as repeated packets, continuously or once per trigger.
void RampSweepThread(OutputContext& ctx, const RampSweepSettings& settings);

class ModeViewRampSweep : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewRampSweep(QWidget* parent = nullptr);

  void Preset() override;
  void SavePreset(QSettings& settings) const override;
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  const RampSweepSettings& Settings() const { return settings_; }
  TriggerType GetTriggerType() const { return settings_.trigger; }
  double GetSpan() const { return settings_.span; }
  double GetSweepTime() const { return settings_.sweepTime; }
  double GetSweepPeriod() const { return settings_.period; }

 public slots:
  void setTriggerType(TriggerType trigger);
  void setSpan(double hz);
  void setSweepTime(double seconds);
  void setSweepPeriod(double seconds);

 private slots:
  void triggerIndexChanged(int index);

 private:
  RampSweepSettings settings_;
  MyComboBox* trigger_ = nullptr;
  FrequencyEdit* span_ = nullptr;
  TimeEdit* sweepTime_ = nullptr;
  TimeEdit* period_ = nullptr;
};
