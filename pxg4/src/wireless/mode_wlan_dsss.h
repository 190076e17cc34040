#pragma once
// 802.11b page: rate, preamble, sample rate and payload source. The
// controller does not list it and its loop sends nothing; the page and the
// generator are complete all the same. No control is connected: the slots
// act only when called.

#include <vector>

#include "generators/wlan_dsss.h"
#include "modes/mode_base.h"

class FrequencyEdit;
class IntLineEdit;
class QPushButton;
class TimeEdit;

// Returns at once: the mode sends nothing.
void WLANDSSSThread(OutputContext& ctx);

class ModeViewWLANDSSS : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewWLANDSSS(QWidget* parent = nullptr);

  void Preset() override;
  void SavePreset(QSettings&) const override {}
  void LoadPreset(QSettings&) override {}
  TransmitLoop MakeTransmitLoop() const override;

  const WLANDSSSSettings& Settings() const { return s_; }
  int GetTriggerType() const { return s_.triggerMode; }
  bool IsTriggered() const { return s_.triggerMode == 1; }
  double GetIdleInterval() const { return s_.idleInterval; }
  int GetRateIndex() const;
  int GetRate() const { return s_.rate; }
  int GetPreambleIndex() const { return s_.longPreamble ? 0 : 1; }
  bool IsLongPreamble() const { return s_.longPreamble; }
  double GetDeviceSampleRate() const { return s_.sampleRate; }
  int GetSequence() const { return s_.dataSource; }
  int GetDataSeed() const { return s_.dataSeed; }
  int GetDataLength() const { return s_.dataLength; }

  // The packet at -6 dB RMS followed by the idle gap.
  std::vector<c32> CreateWaveform() const;

 public slots:
  void setTriggerMode(int mode);
  void setIdleInterval(double seconds);  // 0 .. 0.1 s
  void setSampleRate(double rate);       // 5 .. 25 MHz
  void setData(int source);
  void setDataSeed(int seed);
  void setDataLength(int bytes);  // 0 .. 65535, then the edit's 1 .. 4095
  // Only "0"/"1" texts; anything else is refused (nothing changes).
  void setCustomBitString(const QString& bits);
  void defineCustomSequence();
  // Rate and preamble have no slot in the list above; these set them for
  // callers that build packets from code.
  void setRate(int rate);
  void setLongPreamble(bool on);

 private:
  void ShowSettings();

  WLANDSSSSettings s_;
  MyComboBox* trigger_ = nullptr;
  TimeEdit* idle_ = nullptr;
  MyComboBox* rate_ = nullptr;
  MyComboBox* preamble_ = nullptr;
  MyCheckBox* lockedClocks_ = nullptr;
  FrequencyEdit* sampleRate_ = nullptr;
  IntLineEdit* oversample_ = nullptr;
  MyComboBox* source_ = nullptr;
  IntLineEdit* seed_ = nullptr;
  IntLineEdit* length_ = nullptr;
  QPushButton* customData_ = nullptr;
};
