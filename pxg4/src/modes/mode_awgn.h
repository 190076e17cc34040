#pragma once
// AWGN page: bandwidth, record length and seed. The settings record is the
// truth; the controls show it.

#include "generators/awgn_mode.h"
#include "modes/mode_base.h"

class FrequencyEdit;
class IntLineEdit;
class TimeEdit;

// The transmit loop: one seeded, circularly filtered noise record at 1.25 x
// the bandwidth, the level lowered by its average power, played
// continuously.
void AWGNThread(OutputContext& ctx, const AWGNSettings& settings);

class ModeViewAWGN : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewAWGN(QWidget* parent = nullptr);

  void Preset() override;
  void SavePreset(QSettings& settings) const override;
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  const AWGNSettings& Settings() const { return settings_; }
  double GetBandwidth() const { return settings_.bandwidth; }
  double GetLength() const { return settings_.length; }
  int GetSeed() const { return settings_.seed; }

 public slots:
  void setBandwidth(double hz);
  void setLength(double seconds);
  void setSeed(int seed);

 private:
  AWGNSettings settings_;
  FrequencyEdit* bandwidth_ = nullptr;
  TimeEdit* length_ = nullptr;
  IntLineEdit* seed_ = nullptr;
};
