#pragma once
// Step sweep page: trigger mode, sweep type, start and stop frequency,
// points, start and stop level and dwell time. The settings record is the
// truth (with the connected model's frequency range); the controls show it.

#include "generators/sweeps.h"
#include "modes/mode_base.h"

class DoubleEdit;
class FrequencyEdit;
class IntLineEdit;
class MyComboBox;
class TimeEdit;

// The transmit loop: the rate once (50 MS/s), then per point a frequency, a
// level and exactly the dwell's count of constant samples, straight to the
// device, continuously or one sweep per trigger (then flushed). The level of
// "Freq" sweeps is the run's level.
void StepSweepThread(OutputContext& ctx, const StepSweepSettings& settings);

class ModeViewStepSweep : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewStepSweep(QWidget* parent = nullptr);

  void Preset() override;
  void SavePreset(QSettings& settings) const override;
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  // The connected model's range; start and stop are brought into it
  // without an update.
  void UpdateFrequencyRange(double lowest, double highest);

  const StepSweepSettings& Settings() const { return settings_; }
  TriggerType GetTriggerType() const { return settings_.trigger; }
  StepSweepType GetSweepType() const { return settings_.sweepType; }
  double GetStartFreq() const { return settings_.startFrequency; }
  double GetStopFreq() const { return settings_.stopFrequency; }
  int GetPoints() const { return settings_.points; }
  double GetStartAmpl() const { return settings_.startLevel; }
  double GetStopAmpl() const { return settings_.stopLevel; }
  double GetDwellTime() const { return settings_.dwellTime; }

 public slots:
  void setTriggerType(TriggerType trigger);
  void setSweepType(StepSweepType type);
  void setStartFreq(double hz);
  void setStopFreq(double hz);
  void setPoints(int points);
  void setStartAmpl(double dBm);
  void setStopAmpl(double dBm);
  void setDwellTime(double seconds);

 private slots:
  void triggerIndexChanged(int index);
  void sweepTypeChanged(int index);

 private:
  void Show();

  StepSweepSettings settings_;
  MyComboBox* trigger_ = nullptr;
  MyComboBox* type_ = nullptr;
  FrequencyEdit* start_ = nullptr;
  FrequencyEdit* stop_ = nullptr;
  IntLineEdit* points_ = nullptr;
  DoubleEdit* startLevel_ = nullptr;
  DoubleEdit* stopLevel_ = nullptr;
  TimeEdit* dwell_ = nullptr;
};
