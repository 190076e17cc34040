#pragma once
// FM page: modulation rate, deviation and shape. Rate and deviation stay
// within a factor of 1000 of each other: setting one brings the other along.
// The settings record is the truth; the controls show it.

#include "generators/analog.h"
#include "modes/mode_base.h"

class FrequencyEdit;

class ModeViewFM : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewFM(QWidget* parent = nullptr);

  void Preset() override;
  void SavePreset(QSettings& settings) const override;
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  const FMSettings& Settings() const { return settings_; }
  double GetRate() const { return settings_.rate; }
  double GetDeviation() const { return settings_.deviation; }
  int GetShape() const { return settings_.shape; }

 public slots:
  // Each emits updated() once for its own value and once more when it had
  // to move the other one.
  void setRate(double hz);
  void setDeviation(double hz);
  void setShape(int shape);

 private slots:
  void setShapePrivate(int index);

 private:
  void Show();

  FMSettings settings_;
  FrequencyEdit* rate_ = nullptr;
  FrequencyEdit* deviation_ = nullptr;
  MyComboBox* shape_ = nullptr;
};

// The FM transmit loop: builds the phasor period (repeated to at least 1024
// samples), configures the device at its rate, plays it until the run ends.
void FMThread(OutputContext& ctx, const FMSettings& settings);
