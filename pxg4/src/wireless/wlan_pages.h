#pragma once
// The 802.11a/g (non-HT), 802.11n (HT), 802.11ac (VHT) and 802.11ax (HE)
// pages: one page over a WLANPageSettings record whose format picks the
// rows, the MCS list, the limits and the preset keys. The record is the truth; the widgets show
// it. Setters apply the record's rule, record what it notes in the error
// log, rewrite the widgets without their signals and emit updated() once.
//
// The transmit loop builds from a copy of the record taken on the GUI thread
// when the run starts: one packet at -6 dB RMS plus the idle zeros, sent at
// the run's level + 6 dB with the noise computed for a -6 dB signal. The
// 802.11ax packet comes from the external waveform library instead, which
// this platform lacks: the controller disables that page when its mode is
// chosen, and a run that still starts sends nothing and says why.

#include <QSettings>
#include <QString>

#include <memory>

#include "generators/wlan_modes.h"
#include "modes/mode_base.h"

class FrequencyEdit;
class IntLineEdit;
class QPushButton;
class TimeEdit;

// The loop of the 802.11a/g, n and ac pages.
void WLANThread(OutputContext& ctx, const WLANPageSettings& settings);
// The loop of the 802.11ax page.
void WLANHEThread(OutputContext& ctx, const WLANPageSettings& settings, const WaveformLibrary& library);

class WLANModePage : public ModeWidget {
  Q_OBJECT

 public:
  void Preset() override;
  void SavePreset(QSettings& settings) const override;
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  // A copy of the whole record (what a run is built from).
  WLANPageSettings Settings() const { return s_; }
  WLANFormat Format() const { return s_.format; }

  int GetTriggerType() const { return s_.triggerMode; }
  bool IsTriggered() const { return s_.triggerMode == TriggerSingle; }
  double GetIdleInterval() const { return s_.idleInterval; }
  int GetMCSIndex() const { return s_.mcs; }
  int GetRateBits() const { return WLANRateCode(s_); }
  int GetBW() const { return s_.bandwidth; }
  bool IsShortGI() const { return s_.guardInterval == GUARD_INTERVAL_SHORT; }
  int GetGI() const { return s_.guardInterval; }
  double GetSampleRate() const { return s_.sampleRate; }
  double GetDeviceSampleRate() const { return WLANDeviceSampleRate(s_); }
  double GetSubcarrierSpacing() const { return s_.sampleRate / WLANFFTSize(s_); }
  int GetFFTSize() const { return WLANFFTSize(s_); }
  // 802.11ax.
  QString GetBWString() const { return QString::fromLatin1(WLANHEBandwidthText(s_)); }
  int GetCoding() const { return s_.coding; }
  QString GetCodingString() const { return QString::fromLatin1(WLANHECodingText(s_)); }
  int GetGIIndex() const { return s_.guardInterval; }
  bool GetIsInterleaved() const { return s_.interleave; }
  bool GetIsScrambled() const { return s_.scramble; }
  int GetScramblerInit() const { return s_.scramblerInit; }
  int GetGroupID() const { return s_.groupId; }
  int GetPartialAid() const { return s_.partialAid; }
  int GetWindowLength() const { return s_.windowLength; }
  int GetSequence() const { return s_.dataSource; }
  int GetDataSeed() const { return s_.dataSeed; }
  int GetDataLength() const { return s_.bytes; }
  QString GetCustomBitString() const { return s_.customBits; }

  // The texts of the "Modulation Type", "Encoding", "Signal Duration" and
  // (802.11ax) "MCS Info" rows.
  QString ModulationText() const;
  QString EncodingText() const;
  QString DurationText() const;
  QString MCSInfoText() const;

 public slots:
  void setTriggerMode(int mode);
  void setIdleInterval(double seconds);
  void setMCS(int index);
  void setGIIndex(int index);
  void setGI(GuardInterval gi);
  // HT and VHT refuse anything but 20 MHz (recorded); 802.11ax clamps the
  // index to 0 .. 1 and sets the sample rate to 20 or 40 MHz.
  void setBandwidth(int index);
  // 802.11ax: updated() only when the coding changes.
  void setCoding(int coding);
  void setSampleRate(double rate);
  void setSubcarrierSpacing(double hz);
  void setInterleaved(bool on);
  void setScrambled(bool on);
  void setScramblerInit(int init);
  void setGroupID(int id);
  void setPartialAid(int aid);
  void setWindowLength(int n);
  void setData(int source);
  void setDataSeed(int seed);
  void setDataLength(int bytes);
  // Only "0"/"1" text is taken; other text is refused with a record and the
  // string kept. Emits updated() either way; false when refused.
  bool setCustomBitString(const QString& bits);
  void updateStrings();
  void defineCustomSequence();

 protected:
  WLANModePage(WLANFormat format, QWidget* parent);

 private:
  void ShowSettings();
  // Records a setter's note: a clamp as such, anything else as a refused or
  // doubtful value.
  void Record(SetOutcome outcome, const QString& note);

  WLANPageSettings s_;

  MyComboBox* trigger_ = nullptr;
  TimeEdit* idle_ = nullptr;
  MyComboBox* ppdu_ = nullptr;       // HE
  MyComboBox* bandwidth_ = nullptr;  // HT, VHT and HE
  MyComboBox* coding_ = nullptr;     // HE
  MyLabel* mcsInfo_ = nullptr;       // HE
  MyComboBox* rate_ = nullptr;
  MyLabel* modulation_ = nullptr;  // not HE
  MyLabel* encoding_ = nullptr;    // not HE
  MyComboBox* gi_ = nullptr;       // HT, VHT and HE
  FrequencyEdit* sampleRate_ = nullptr;
  FrequencyEdit* spacing_ = nullptr;
  MyCheckBox* interleave_ = nullptr;  // not HE
  MyCheckBox* scramble_ = nullptr;    // not HE
  IntLineEdit* scramblerInit_ = nullptr;
  IntLineEdit* groupId_ = nullptr;     // VHT
  IntLineEdit* partialAid_ = nullptr;  // VHT
  IntLineEdit* window_ = nullptr;
  MyComboBox* source_ = nullptr;
  IntLineEdit* seed_ = nullptr;
  IntLineEdit* bytes_ = nullptr;
  QPushButton* custom_ = nullptr;
  MyLabel* duration_ = nullptr;  // not HE
};

class ModeViewWLANNonHT : public WLANModePage {
  Q_OBJECT

 public:
  explicit ModeViewWLANNonHT(QWidget* parent = nullptr) : WLANModePage(WLANFormat::NonHT, parent) {}
};

class ModeViewWLANHT : public WLANModePage {
  Q_OBJECT

 public:
  explicit ModeViewWLANHT(QWidget* parent = nullptr) : WLANModePage(WLANFormat::HT, parent) {}
};

class ModeViewWLANVHT : public WLANModePage {
  Q_OBJECT

 public:
  explicit ModeViewWLANVHT(QWidget* parent = nullptr) : WLANModePage(WLANFormat::VHT, parent) {}
};

class ModeViewWLANHE : public WLANModePage {
  Q_OBJECT

 public:
  explicit ModeViewWLANHE(QWidget* parent = nullptr);
  TransmitLoop MakeTransmitLoop() const override;
  // The generator the page's runs use (the binding unless a test puts
  // another in).
  void SetWaveformLibrary(std::shared_ptr<const WaveformLibrary> library) { library_ = std::move(library); }
  // The finished samples the page's settings make now (empty when the
  // library makes nothing).
  std::vector<c32> CreateWaveform() const;

 private:
  std::shared_ptr<const WaveformLibrary> library_;
};
