#pragma once
// Multitone page: phase law, random-phase seed, tone count, spacing and
// notch width. The settings record is the truth; the controls show it.

#include "generators/multitone.h"
#include "modes/mode_base.h"

class FrequencyEdit;
class IntLineEdit;
class MyComboBox;

// The transmit loop: builds the tone sum (progress shown above 200 tones),
// configures the device at the pattern's rate with the level lowered by its
// average power and plays it continuously. Nothing is sent when the notch
// leaves no tone (logged by the builder).
void MultitoneThread(OutputContext& ctx, const MultitoneSettings& settings);

class ModeViewMultitone : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewMultitone(QWidget* parent = nullptr);

  void Preset() override;
  void SavePreset(QSettings& settings) const override;
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  const MultitoneSettings& Settings() const { return settings_; }
  MultiTonePhase GetPhase() const { return settings_.phase; }
  int GetPhaseSeed() const { return settings_.seed; }
  int GetToneCount() const { return settings_.toneCount; }
  double GetFreqSpacing() const { return settings_.spacing; }
  double GetNotchWidth() const { return settings_.notchWidth; }

 public slots:
  void setPhase(MultiTonePhase phase);
  void setPhaseSeed(int seed);
  void setToneCount(int count);
  void setFreqSpacing(double hz);
  void setNotchWidth(double hz);

 private slots:
  void setPhasePrivate(int index);

 private:
  void Show();

  MultitoneSettings settings_;
  MyComboBox* phase_ = nullptr;
  IntLineEdit* seed_ = nullptr;
  IntLineEdit* count_ = nullptr;
  FrequencyEdit* spacing_ = nullptr;
  FrequencyEdit* notch_ = nullptr;
};
