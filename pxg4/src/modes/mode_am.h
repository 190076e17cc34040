#pragma once
// AM page: modulation rate, depth and shape. Its settings record is the
// truth; the controls show it. The transmit loop plays one modulation period
// built from a copy of the record taken when the run starts.

#include "generators/analog.h"
#include "modes/mode_base.h"

class DoubleEdit;
class FrequencyEdit;

class ModeViewAM : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewAM(QWidget* parent = nullptr);

  void Preset() override;
  void SavePreset(QSettings& settings) const override;
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  const AMSettings& Settings() const { return settings_; }
  double GetRate() const { return settings_.rate; }
  double GetDepth() const { return settings_.depth; }
  int GetShape() const { return settings_.shape; }

 public slots:
  void setRate(double hz);
  void setDepth(double percent);
  // Selects the shape whose item data is `shape`; an unknown value keeps the
  // selection. Emits updated() either way.
  void setShape(int shape);

 private slots:
  // The user picked a shape in the box: the selection is made already.
  void setShapePrivate(int index);

 private:
  void Show();

  AMSettings settings_;
  FrequencyEdit* rate_ = nullptr;
  DoubleEdit* depth_ = nullptr;
  MyComboBox* shape_ = nullptr;
};

// The AM transmit loop: builds the period, configures the device at its rate
// with the run's frequency and level, plays it until the run ends.
void AMThread(OutputContext& ctx, const AMSettings& settings);
