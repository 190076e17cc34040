#pragma once
// The NR page: a placeholder that shows the settings of a 5G NR test-model
// or reference-channel waveform and makes nothing. The controller does not
// list it (NR waveforms need the external library, which this platform
// lacks); selecting mode 22 only reports that. Its preset group is opened
// and closed with no keys, its loop returns at once.

#include <QSettings>

#include <vector>

#include "modes/mode_base.h"
#include "pxk/types.h"

class IntLineEdit;
class MyComboBox;

struct NRWaveformName {
  const char* display;
  const char* actual;
};
extern const NRWaveformName nrWaveformNames[19];
extern const char* const nrBandwithStrings[7];
extern const char* const nrSubcarrierSpacingStrings[4];

// The loop of mode 22: nothing to send, nothing touched.
void NRThread(OutputContext& ctx);

class ModeViewNR : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewNR(QWidget* parent = nullptr);

  void Preset() override {}
  void SavePreset(QSettings& settings) const override;
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  // Empty; `averagePower` is left as it was.
  std::vector<c32> GetWaveform(double& averagePower) const;
  double GetDeviceSampleRate() const { return 10e6; }

 private:
  MyComboBox* waveform_ = nullptr;
  MyComboBox* bandwidth_ = nullptr;
  MyComboBox* spacing_ = nullptr;
  IntLineEdit* cellId_ = nullptr;
  MyComboBox* duplex_ = nullptr;
  IntLineEdit* window_ = nullptr;
};
