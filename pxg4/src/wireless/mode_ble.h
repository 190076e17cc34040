#pragma once
// Bluetooth LE page: PHY, channel, GFSK shape, access address, CRC and
// whitening, the PDU source, and the idle gap between packets. The settings
// record is the truth; the controls show it. The page saves the group "BLE".

#include <functional>

#include "generators/ble_mode.h"
#include "modes/mode_base.h"

class DoubleEdit;
class HexEditor;
class IntLineEdit;
class QPushButton;
class TimeEdit;

// Where a run shows the packet's duration (seconds) and clears it again
// (a negative value). Called on the output thread.
using BLEDurationSink = std::function<void(double seconds)>;

// The transmit loop: the packet of the settings as GFSK, the level lowered by
// its average power (also the noise reference), played with packet markers
// or once per trigger until the run ends.
void BLEThread(OutputContext& ctx, const BLESettings& settings, const BLEDurationSink& duration = {});

class ModeViewBLE : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewBLE(QWidget* parent = nullptr);

  // Factory values of everything but the samples per symbol; emits nothing.
  void Preset() override;
  void SavePreset(QSettings& settings) const override;
  // Every key with the current value as default; emits nothing (the
  // controller restarts the output after a preset load). A custom bit
  // string or hexadecimal text that does not parse is refused and recorded
  // in the error log; the setting keeps its value.
  void LoadPreset(QSettings& settings) override;
  TransmitLoop MakeTransmitLoop() const override;

  const BLESettings& Settings() const { return s_; }
  bool IsTriggered() const { return s_.triggerMode == TriggerSingle; }
  BLETxConfig GetConfig() const { return BLEConfigOf(s_); }
  int GetOversampleAmount() const { return s_.samplesPerSymbol; }
  int GetFilterLength() const { return s_.filterLength; }
  double GetIdleInterval() const { return s_.idleInterval; }
  BitVector GetPDU() const { return BLEPduBits(s_); }
  QString SignalDurationText() const;

  // The page's setters: each applies the record's rule, shows the result
  // and emits updated().
 public slots:
  void setTriggerMode(int mode);
  void setIdleInterval(double seconds);
  void setPhy(int phy);
  void setChannelIndex(int channel);
  void setSamplesPerSymbol(int sps);
  void setModulationIndex(double h);
  void setGaussianBT(double bt);
  void setFilterLength(int symbols);
  void setAccessAddress(const QString& hex);
  void setCRCEnabled(bool on);
  void setCRCInit(const QString& hex);
  void setWhitening(bool on);
  void setPduSource(int source);
  void setPduSeed(int seed);
  void setPduBytes(int bytes);
  // A refused string (not only "0"/"1", or longer than the longest PDU) is
  // recorded in the error log; updated() follows only when "Custom" is the
  // PDU source.
  void setCustomBitString(const QString& bits);
  // The bit-sequence editor on the custom bits; accepted, as
  // setCustomBitString.
  void defineCustomSequence();

  void SetSignalDuration(double seconds);
  void ClearSignalDuration();

 private:
  void ShowSettings();
  bool StoreCustomBits(const QString& bits);

  BLESettings s_;
  MyComboBox* trigger_ = nullptr;
  TimeEdit* idle_ = nullptr;
  MyComboBox* phy_ = nullptr;
  IntLineEdit* channel_ = nullptr;
  IntLineEdit* sps_ = nullptr;
  DoubleEdit* h_ = nullptr;
  DoubleEdit* bt_ = nullptr;
  IntLineEdit* filterLength_ = nullptr;
  HexEditor* accessAddress_ = nullptr;
  MyCheckBox* crc_ = nullptr;
  HexEditor* crcInit_ = nullptr;
  MyCheckBox* whitening_ = nullptr;
  MyComboBox* pduSource_ = nullptr;
  IntLineEdit* seed_ = nullptr;
  IntLineEdit* bytes_ = nullptr;
  QPushButton* customData_ = nullptr;
  MyLabel* duration_ = nullptr;
};
