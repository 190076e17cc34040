#pragma once
// The LTE page: E-UTRA test models and downlink reference measurement
// channels from the external waveform library, over an LTESettings record
// (generators/lte_mode.h). Two panels, one shown at a time by the waveform
// type. The record is the truth; the controls show it.
//
// On this platform the library makes nothing: the controller disables the
// page when the mode is chosen, and a run that still starts sends nothing
// and says why.

#include <QSettings>
#include <QString>

#include <memory>
#include <vector>

#include "generators/lte_mode.h"
#include "modes/mode_base.h"

class IntLineEdit;
class MyComboBox;
class MyLabel;
class QPushButton;
class QWidget;
class TimeEdit;

void LTEThread(OutputContext& ctx, const LTESettings& settings, const WaveformLibrary& library);

class ModeViewLTE : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewLTE(QWidget* parent = nullptr);

  void Preset() override;
  void SavePreset(QSettings& settings) const override;
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  // The generators the page's runs use (the binding unless a test puts
  // another in).
  void SetWaveformLibrary(std::shared_ptr<const WaveformLibrary> library) { library_ = std::move(library); }

  LTESettings Settings() const { return s_; }
  int GetTriggerType() const { return s_.triggerMode; }
  bool IsTriggered() const { return s_.triggerMode == TriggerSingle; }
  double GetIdleInterval() const { return s_.idleInterval; }
  bool IsRMC() const { return s_.waveformType == LTEDownlinkRMC; }
  bool IsTM() const { return !IsRMC(); }
  // Test model: the bandwidth's rate. Reference channel: the channel's
  // nominal rate (a run plays at the rate the generator reports).
  double GetDeviceSampleRate() const;
  QString GetTMNameString() const;
  QString GetTMBWString() const;
  int GetTMCellID() const { return s_.tmCellId; }
  int GetTMSubframes() const { return s_.tmSubframes; }
  int GetTMWindowing() const { return s_.tmWindow; }
  QString GetTMDuplexModeString() const { return QString::fromLatin1(LTEDuplexName(s_.tmDuplex)); }
  QString GetRMCNameString() const;
  int GetRMCCellID() const { return s_.rmcCellId; }
  int GetRMCSubframes() const { return s_.rmcSubframes; }
  int GetRMCWindowLength() const { return s_.rmcWindow; }
  QString GetRMCDuplexModeString() const { return QString::fromLatin1(LTEDuplexName(s_.rmcDuplex)); }
  int GetRMCDataSource() const { return s_.rmcDataSource; }
  std::vector<std::uint8_t> GetRMCData() const { return LTERMCData(s_); }
  QString GetCustomBitString() const { return s_.customBits; }
  // The finished samples the page's settings make now; `averagePower`
  // receives their average power (left as it was when there are none).
  std::vector<c32> GetWaveform(double& averagePower) const;

  // The texts of the panels' labels.
  QString TMSampleRateText() const;
  QString RMCDescriptionText() const;
  QString RMCSampleRateText() const;
  bool TMPanelShown() const;
  bool RMCPanelShown() const;

 public slots:
  void setTriggerMode(int mode);
  void setIdleInterval(double seconds);
  void setWaveformType(int type);
  void setTestModel(int index);
  void setTMBW(int index);
  void setTMCellID(int id);
  void setTMDuplexMode(int index);
  void setTMSubframeCount(int n);
  void setTMWindowingLength(int n);
  void setRMCRC(int index);
  void setRMCCellID(int id);
  void setRMCDuplexMode(int index);
  void setRMCSubframes(int n);
  void setRMCWindowLength(int n);
  void setRMCDataSource(int source);
  void setCustomBitString(const QString& bits);
  void defineRMCCustomSequence();

 private:
  void ShowSettings();
  // One setter's rule on the record, the record shown, updated().
  template <typename Setter, typename Value>
  void Apply(Setter setter, const Value& value) {
    setter(s_, value);
    ShowSettings();
    emit updated();
  }

  LTESettings s_;
  std::shared_ptr<const WaveformLibrary> library_;

  MyComboBox* trigger_ = nullptr;
  TimeEdit* idle_ = nullptr;
  MyComboBox* type_ = nullptr;
  QWidget* tmPanel_ = nullptr;
  MyComboBox* tmModel_ = nullptr;
  MyComboBox* tmBandwidth_ = nullptr;
  IntLineEdit* tmCell_ = nullptr;
  MyComboBox* tmDuplex_ = nullptr;
  IntLineEdit* tmSubframes_ = nullptr;
  IntLineEdit* tmWindow_ = nullptr;
  MyLabel* tmRate_ = nullptr;
  QWidget* rmcPanel_ = nullptr;
  MyComboBox* rmcChannel_ = nullptr;
  IntLineEdit* rmcCell_ = nullptr;
  MyComboBox* rmcDuplex_ = nullptr;
  IntLineEdit* rmcSubframes_ = nullptr;
  IntLineEdit* rmcWindow_ = nullptr;
  MyComboBox* rmcSource_ = nullptr;
  QPushButton* custom_ = nullptr;
  MyLabel* rmcDescription_ = nullptr;
  MyLabel* rmcRate_ = nullptr;
};
