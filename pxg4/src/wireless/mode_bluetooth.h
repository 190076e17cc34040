#pragma once
// Bluetooth basic rate: the fixed test-burst loop and a page the controller
// does not list (its controls drive nothing). The loop reads no setting but
// the run's frequency and level.

#include "generators/bluetooth_br.h"
#include "modes/mode_base.h"

class FixedLengthHexEditor;
class FrequencyEdit;
class HexEditor;
class IntLineEdit;

// Plays the 2500-sample test block at 4 MS/s, the level unchanged, with no
// channel filter or noise, continuously until the run ends.
void BluetoothThread(OutputContext& ctx);

class ModeViewBluetooth : public ModeWidget {
  Q_OBJECT

 public:
  explicit ModeViewBluetooth(QWidget* parent = nullptr);

  void Preset() override;
  void SavePreset(QSettings&) const override {}
  void LoadPreset(QSettings&) override {}
  TransmitLoop MakeTransmitLoop() const override;

  double GetSampleRate() const;
  int GetPacketType() const;

 private:
  FrequencyEdit* symbolRate_ = nullptr;
  FixedLengthHexEditor* address_ = nullptr;
  MyComboBox* packetType_ = nullptr;
  MyComboBox* payload_ = nullptr;
  HexEditor* customPayload_ = nullptr;
  IntLineEdit* riseTime_ = nullptr;
  IntLineEdit* fallTime_ = nullptr;
  MyComboBox* trigger_ = nullptr;
};
