#pragma once
// The generic OFDM page (mode 9, "OFDM"): the numerology of its
// OFDMConfiguration in a form, the two built-in configurations, saving and
// loading configuration files, the resource editor and the mapping view,
// the waveform export, and the preset group "CustomOFDM". The transmit loop
// is bound to a copy of the configuration taken on the GUI thread.

#include <QSettings>
#include <QString>

#include "generators/ofdm_config.h"
#include "generators/ofdm_waveform.h"
#include "modes/mode_base.h"

class DoubleEdit;
class FrequencyEdit;
class IntLineEdit;
class MyCheckBox;
class MyComboBox;
class MyLabel;
class QPushButton;
class TimeEdit;

class ModeViewOFDM : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewOFDM(QWidget* parent = nullptr);

  void Preset() override;
  void SavePreset(QSettings& settings) const override;
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  int GetTriggerType() const;
  bool IsTriggered() const { return GetTriggerType() == 1; }
  double GetIdleInterval() const;
  // Refreshes the page's configuration from the controls and returns a copy.
  OFDMConfiguration GetOFDMConfig();
  // Shows the page's configuration in the controls.
  void SetOFDMConfig();
  // The configuration as the controls show it, without touching the page.
  OFDMConfiguration ReadControls() const;
  // The page's configuration as it stands (the editors work on it in place).
  OFDMConfiguration& Configuration() { return config_; }

  // What the save, load and export buttons do once a file is chosen. A
  // refused load leaves the configuration and records the reason in the
  // error log; a failed write records -100 "Unable to save file". True on
  // success. Both show their failure in a warning box when `tellUser`.
  bool SaveConfigFile(const QString& path, bool tellUser);
  bool LoadConfigFile(const QString& path, bool tellUser);
  bool ExportWaveform(const QString& path, bool tellUser);

  MyComboBox* TriggerBox() const { return trigger_; }
  TimeEdit* IdleEdit() const { return idle_; }
  MyComboBox* FFTBox() const { return fft_; }
  FrequencyEdit* SampleRateEdit() const { return rate_; }
  MyLabel* SpacingLabel() const { return spacing_; }
  IntLineEdit* GuardLeftEdit() const { return guardLeft_; }
  IntLineEdit* GuardRightEdit() const { return guardRight_; }
  IntLineEdit* SymbolCountEdit() const { return symbols_; }
  DoubleEdit* GuardIntervalEdit() const { return gi_; }
  MyLabel* GuardIntervalLabel() const { return giLength_; }
  MyCheckBox* NullDCBox() const { return nullDC_; }
  MyCheckBox* WindowedBox() const { return windowed_; }
  DoubleEdit* WindowLengthEdit() const { return wl_; }
  MyLabel* WindowLengthLabel() const { return wlLength_; }
  MyComboBox* DefaultConfigBox() const { return defaults_; }
  QPushButton* SymbolEditorButton() const { return editSymbols_; }
  QPushButton* MappingButton() const { return viewMapping_; }

 public slots:
  void setTriggerMode(int mode);
  void setIdleInterval(double seconds);
  void fftSizeChanged();
  void sampleRateChanged(double rate);
  void symbolCountChanged(int count);
  void guardBandCarriersChanged(int);
  void guardIntervalChanged(double percent);
  void nullDCChanged();
  void windowChanged();
  void windowLengthChanged(double percent);
  void loadDefaultConfig();
  void saveCustomConfig();
  void loadCustomConfig();
  void editSymbolTable();
  void viewMapping();
  void saveWaveformPressed();

 private:
  void UpdateLabels();
  // Guard counts held below half the FFT size (the generator's limit).
  void ClampGuards();
  // A percentage entry's slot: held to 0..100 (NaN keeps the value), shown,
  // stored as a fraction; labels follow, the run restarts.
  void SetFraction(DoubleEdit* edit, double percent, double& fraction);

  OFDMConfiguration config_;
  MyComboBox* trigger_ = nullptr;
  TimeEdit* idle_ = nullptr;
  MyComboBox* fft_ = nullptr;
  FrequencyEdit* rate_ = nullptr;
  MyLabel* spacing_ = nullptr;
  IntLineEdit* guardLeft_ = nullptr;
  IntLineEdit* guardRight_ = nullptr;
  IntLineEdit* symbols_ = nullptr;
  DoubleEdit* gi_ = nullptr;
  MyLabel* giLength_ = nullptr;
  MyCheckBox* nullDC_ = nullptr;
  MyCheckBox* windowed_ = nullptr;
  DoubleEdit* wl_ = nullptr;
  MyLabel* wlLength_ = nullptr;
  QPushButton* editSymbols_ = nullptr;
  QPushButton* viewMapping_ = nullptr;
  MyComboBox* defaults_ = nullptr;
};

// The transmit loop of mode 9 bound to copies made on the GUI thread.
TransmitLoop MakeOFDMLoop(const OFDMRun& run);
// Builds the pattern and plays it: level + 6 dB, channel filter, noise
// referenced to -6 dB, packets. A refused configuration sends nothing and
// is reported through the run's events.
void OFDMThread(OutputContext& ctx, const OFDMRun& run);
