/*
 * Wraps one fixed Bluetooth test burst as a finished waveform for the output, and builds a
 * settings page whose transmit loop plays it. The burst comes ready-made from BtTestBurst(), so
 * BluetoothThread() only copies it and adds the sample rate.
 */
#include "wireless/mode_bluetooth.h"

#include <algorithm>

#include "widgets/entry_widgets.h"

void BluetoothThread(OutputContext& ctx) {
  const std::vector<c32> burst = BtTestBurst();
  FinishedWaveform w;
  // Sized to the burst first, because std::copy writes through a raw pointer and does not grow the
  // vector.
  w.samples = DSP::Vec<c32>(static_cast<int>(burst.size()));
  std::copy(burst.begin(), burst.end(), w.samples.ptr());
  w.sampleRate = kBtBurstSampleRate;
  w.valid = true;
  ctx.Play(w);
}

ModeViewBluetooth::ModeViewBluetooth(QWidget* parent)
    : ModeWidget(PXG_MODE_BLUETOOTH, parent, true) {
  symbolRate_ = new FrequencyEdit(1e9);
  address_ = new FixedLengthHexEditor(QStringLiteral("000000000008"), 12);
  packetType_ = new MyComboBox;
  packetType_->addItem(QStringLiteral("Basic"), 0);
  packetType_->addItem(QStringLiteral("LE"), 1);
  payload_ = new MyComboBox;
  payload_->addItem(QStringLiteral("PN9"), 0);
  payload_->addItem(QStringLiteral("Custom"), 1);
  customPayload_ = new HexEditor(QStringLiteral("AAAA"), 256);
  riseTime_ = new IntLineEdit;
  fallTime_ = new IntLineEdit;
  trigger_ = new MyComboBox;
  trigger_->addItem(QStringLiteral("Continuous"), 0);
  trigger_->addItem(QStringLiteral("Single"), 1);

  MyFormLayout* form = Form();
  int row = 0;
  form->insertRow(row++, QStringLiteral("Enabled"), EnableButton());
  form->insertRow(row++, QStringLiteral("Symbol Rate"), symbolRate_);
  form->insertRow(row++, QStringLiteral("Device Address (Hex)"), address_);
  form->insertRow(row++, QStringLiteral("Packet Type"), packetType_);
  form->insertRow(row++, QStringLiteral("Payload Data"), payload_);
  form->insertRow(row++, QStringLiteral("Custom Payload (Hex)"), customPayload_);
  form->insertRow(row++, QStringLiteral("Rise Time (symbols)"), riseTime_);
  form->insertRow(row++, QStringLiteral("Fall Time (symbols)"), fallTime_);
  form->insertRow(row++, QStringLiteral("Trigger Mode"), trigger_);
}

// The numbers given to SetIndexByData are the item data from the constructor, not positions:
// packet type 0 is "Basic", payload 1 is "Custom", trigger 0 is "Continuous".
void ModeViewBluetooth::Preset() {
  symbolRate_->SetFrequency(1e6);
  packetType_->SetIndexByData(0);
  payload_->SetIndexByData(1);
  riseTime_->SetInt(5);
  trigger_->SetIndexByData(0);
}

TransmitLoop ModeViewBluetooth::MakeTransmitLoop() const {
  // Nothing is captured, so the loop holds no pointer to the page or its widgets.
  return [](OutputContext& ctx) { BluetoothThread(ctx); };
}

double ModeViewBluetooth::GetSampleRate() const { return symbolRate_->GetFrequency(); }

// With no item selected, the invalid QVariant converts to 0, which is also the number of "Basic".
int ModeViewBluetooth::GetPacketType() const { return packetType_->currentData().toInt(); }
