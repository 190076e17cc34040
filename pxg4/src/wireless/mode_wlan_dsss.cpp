/*
 * Keeps the settings of an 802.11b packet in one record, which the page displays and the waveform
 * generator reads. A slot checks or clamps its argument, stores it in the record, has the controls
 * redrawn from the record and emits updated(). The custom bits have no control showing them, so
 * their two slots skip the redraw. The transmit loop sends nothing; a packet is built when
 * CreateWaveform hands the record to the generator.
 */
#include "wireless/mode_wlan_dsss.h"

#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "digital/digital_mod_editors.h"
#include "widgets/entry_widgets.h"

void WLANDSSSThread(OutputContext&) {}

ModeViewWLANDSSS::ModeViewWLANDSSS(QWidget* parent)
    : ModeWidget(PXG_MODE_WLAN_DSSS, parent, true) {
  trigger_ = new MyComboBox;
  trigger_->addItem(QStringLiteral("Continuous"), 0);
  trigger_->addItem(QStringLiteral("Single"), 1);
  idle_ = new TimeEdit;
  rate_ = new MyComboBox;
  rate_->addItem(QStringLiteral("1 Mbps"), WLAN_DSSS_1M);
  rate_->addItem(QStringLiteral("2 Mbps"), WLAN_DSSS_2M);
  rate_->addItem(QStringLiteral("5.5 Mbps"), WLAN_DSSS_5_5M);
  rate_->addItem(QStringLiteral("11 Mbps"), WLAN_DSSS_11M);
  preamble_ = new MyComboBox;
  preamble_->addItem(QStringLiteral("Long"), 0);
  preamble_->addItem(QStringLiteral("Short"), 1);
  lockedClocks_ = new MyCheckBox;
  sampleRate_ = new FrequencyEdit(22e6);
  // The factor is fixed at 2: the edit is disabled and ShowSettings does not write it.
  oversample_ = new IntLineEdit;
  oversample_->SetInt(2);
  oversample_->setEnabled(false);
  source_ = new MyComboBox;
  // The item data are the values kept in the record, and setData accepts a source only if it finds
  // it among them. A new source therefore needs an entry here.
  source_->addItem(QStringLiteral("PN7"), 7);
  source_->addItem(QStringLiteral("PN9"), 9);
  source_->addItem(QStringLiteral("PN15"), 15);
  source_->addItem(QStringLiteral("PN21"), 21);
  source_->addItem(QStringLiteral("Custom"), kDSSSDataCustom);
  seed_ = new IntLineEdit;
  length_ = new IntLineEdit;
  length_->SetRange(kDSSSMinLength, kDSSSMaxLength);
  customData_ = new QPushButton(QStringLiteral("Custom Data"));

  MyFormLayout* form = Form();
  form->addRow(QStringLiteral("Enabled"), EnableButton());
  form->addRow(QStringLiteral("Trigger Mode"), trigger_);
  form->addRow(QStringLiteral("Idle Interval"), idle_);
  form->addRow(QString(), new MyLabel);
  form->addRow(QStringLiteral("Rate Select"), rate_);
  form->addRow(QStringLiteral("Preamble"), preamble_);
  form->addRow(QStringLiteral("Locked Clocks"), lockedClocks_);
  form->addRow(QStringLiteral("Sample Rate"), sampleRate_);
  form->addRow(QStringLiteral("Oversample"), oversample_);
  form->addRow(QStringLiteral("Data Source"), source_);
  form->addRow(QStringLiteral("Data Seed"), seed_);
  form->addRow(QStringLiteral("PSDU Length (Bytes)"), length_);
  form->addRow(QString(), customData_);
  // Comes last because it writes to the controls, which must all exist by then.
  Preset();
}

void ModeViewWLANDSSS::ShowSettings() {
  ShowRecord([this] {
    trigger_->SetIndexByData(s_.triggerMode);
    idle_->SetTime(s_.idleInterval);
    rate_->SetIndexByData(s_.rate);
    // Set by position, so Long must stay the first entry and Short the second; GetPreambleIndex
    // relies on the same order.
    preamble_->setCurrentIndex(s_.longPreamble ? 0 : 1);
    sampleRate_->SetFrequency(s_.sampleRate);
    source_->SetIndexByData(s_.dataSource);
    seed_->SetInt(s_.dataSeed);
    length_->SetInt(s_.dataLength);
  });
}

int ModeViewWLANDSSS::GetRateIndex() const { return rate_->findData(s_.rate); }

// A refused mode still causes a redraw and a signal, so the control falls back to the stored
// value.
void ModeViewWLANDSSS::setTriggerMode(int mode) {
  if (mode == 0 || mode == 1) s_.triggerMode = mode;
  ShowSettings();
  emit updated();
}

void ModeViewWLANDSSS::setIdleInterval(double seconds) {
  // NaN has to be kept out before the clamp, whose comparisons are false for it and would let it
  // through. A finite -1 becomes 0.
  if (std::isfinite(seconds)) s_.idleInterval = std::clamp(seconds, 0.0, kDSSSMaxIdle);
  ShowSettings();
  emit updated();
}

void ModeViewWLANDSSS::setSampleRate(double rate) {
  if (std::isfinite(rate)) s_.sampleRate = std::clamp(rate, kDSSSMinSampleRate, kDSSSMaxSampleRate);
  ShowSettings();
  emit updated();
}

void ModeViewWLANDSSS::setData(int source) {
  if (source_->findData(source) >= 0) s_.dataSource = source;
  ShowSettings();
  emit updated();
}

void ModeViewWLANDSSS::setDataSeed(int seed) {
  // The magnitude of the smallest int does not fit in an int, so it maps to the largest one
  // instead of going through abs; -5 simply becomes 5.
  s_.dataSeed = seed == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(seed);
  ShowSettings();
  emit updated();
}

// For example, 70000 becomes 65535 and then 4095, while 0 passes the first limit and becomes 1.
void ModeViewWLANDSSS::setDataLength(int bytes) {
  // The setter's own limit, then the edit's range.
  s_.dataLength = std::clamp(std::clamp(bytes, 0, 65535), kDSSSMinLength, kDSSSMaxLength);
  ShowSettings();
  emit updated();
}

void ModeViewWLANDSSS::setCustomBitString(const QString& bits) {
  // An empty string passes this test, so it clears the stored bits. updated() is emitted even when
  // the text is refused.
  const bool binary = std::all_of(bits.begin(), bits.end(), [](QChar c) { return c == '0' || c == '1'; });
  if (binary) s_.customBits = bits;
  emit updated();
}

void ModeViewWLANDSSS::defineCustomSequence() {
  // The editor works on a copy, so cancelling leaves the record as it was. Accepted bits are
  // stored for any source, but signalled only while Custom is selected.
  QString bits = s_.customBits;
  if (!EditBitSequence(this, bits)) return;
  s_.customBits = bits;
  if (s_.dataSource == kDSSSDataCustom) emit updated();
}

void ModeViewWLANDSSS::setRate(int rate) {
  if (rate_->findData(rate) >= 0) s_.rate = rate;
  ShowSettings();
  emit updated();
}

void ModeViewWLANDSSS::setLongPreamble(bool on) {
  s_.longPreamble = on;
  ShowSettings();
  emit updated();
}

void ModeViewWLANDSSS::Preset() {
  // Only the idle-interval and sample-rate setters signal during a preset.
  WLANDSSSSettings factory;
  // These two fields keep their old values through the reset and are then replaced by their
  // setters below. The first updated() thus goes out with the previous sample rate still in the
  // record.
  factory.idleInterval = s_.idleInterval;
  factory.sampleRate = s_.sampleRate;
  s_ = factory;
  ShowSettings();
  setIdleInterval(0.001);
  setSampleRate(22e6);
}

TransmitLoop ModeViewWLANDSSS::MakeTransmitLoop() const {
  return [](OutputContext& ctx) { WLANDSSSThread(ctx); };
}

std::vector<c32> ModeViewWLANDSSS::CreateWaveform() const { return BuildWLANDSSSWaveform(s_); }
