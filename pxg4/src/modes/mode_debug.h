#pragma once
// Debug page: the device at a chosen sample rate with forced gain,
// attenuator and I/Q scale, sending the bare carrier or one tone whose
// offset (a fraction of the rate) follows the "CW Ratio" slider while the
// output runs. The page stores no preset.
//
// Every control but the slider restarts the output. The slider only moves
// a value shared with the running loop, which reads it for every block.

#include <QScrollBar>

#include <atomic>
#include <memory>

#include "generators/debug_tone.h"
#include "modes/mode_base.h"

class DoubleEdit;
class FrequencyEdit;

class ModeViewDebug : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewDebug(QWidget* parent = nullptr);

  // The sample rate becomes 50 MHz without a restart; the rest is kept.
  void Preset() override;
  void SavePreset(QSettings&) const override {}
  void LoadPreset(QSettings&) override {}
  // Also brings the shown sample rate into the range the run uses.
  TransmitLoop MakeTransmitLoop() const override;

  const DebugSettings& Settings() const { return settings_; }
  // The run's rate: the typed rate within 12.5 kHz..54 MHz.
  double SampleRate() const { return ClampDebugSampleRate(settings_.sampleRate); }
  double Ratio() const { return ratio_->load(); }

 public slots:
  // Slider position -> ratio (position / 100); no restart.
  void freqEntryMoved(int position);

 private:
  DebugSettings settings_;
  // Shared with the running loop; written here, read there for every block.
  std::shared_ptr<std::atomic<double>> ratio_ = std::make_shared<std::atomic<double>>(0.0);
  FrequencyEdit* rate_ = nullptr;
  QScrollBar* slider_ = nullptr;
  MyLabel* ratioLabel_ = nullptr;
  MyComboBox* gain_ = nullptr;
  MyComboBox* atten_ = nullptr;
  DoubleEdit* iqScale_ = nullptr;
  DoubleEdit* phaseImbalance_ = nullptr;
  DoubleEdit* amplImbalance_ = nullptr;
};

// The debug transmit loop: configures the device with the forced gain,
// attenuator and scale, then submits 10 ms blocks, each the carrier (ratio
// 0) or a tone at the ratio read for that block with its phase carried over,
// until the run ends or the USB link fails.
void DebugThread(OutputContext& ctx, const DebugSettings& settings, const std::atomic<double>& ratio);
