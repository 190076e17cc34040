/*
 * Shows the Bluetooth LE settings on a page and plays the signal they describe. Widget edits and
 * calls from the program meet in the same setters, which change the record s_, write it back to
 * the widgets through ShowSettings and then emit updated(). For output, MakeTransmitLoop hands a
 * copy of the record to BLEThread, which builds the waveform and plays it. The signal duration
 * travels the other way, queued from the output thread to a label on the GUI thread. Presets work
 * on the same record but do not emit updated().
 */
#include "wireless/mode_ble.h"

#include <QMetaObject>
#include <QPushButton>

#include <cmath>

#include "digital/digital_mod_editors.h"
#include "dsp/error_queue.h"
#include "dsp/time_type.h"
#include "widgets/entry_widgets.h"
#include "widgets/file_dialogs.h"

// Builds the pattern once, reports its duration before playing and takes it back with -1.0 after
// Play returns. Readiness is read once, before Play, so the two reports come as a pair or not at
// all. A waveform that is not ready still goes to Play, but no duration is reported for it. The
// sink may be empty.
void BLEThread(OutputContext& ctx, const BLESettings& settings, const BLEDurationSink& duration) {
  BLEPattern p = BuildBLEPattern(settings, ctx.BuildHooks());
  const bool sending = p.waveform.Ready();
  if (sending && duration) duration(p.duration);
  ctx.Play(p.waveform);
  if (sending && duration) duration(-1.0);
}

namespace {

// Converts without translating; the text has to be Latin-1, since UTF-8 bytes beyond ASCII would
// turn into wrong characters.
QString Tr(const char* text) { return QString::fromLatin1(text); }

}  // namespace

ModeViewBLE::ModeViewBLE(QWidget* parent) : ModeWidget(PXG_MODE_BLE, parent, true) {
  trigger_ = new MyComboBox;
  // The second argument is the item's data. ShowSettings selects by it and the handlers below read
  // it back, so items can be reordered freely, but the data must stay the value that the record
  // stores.
  trigger_->addItem(Tr("Continuous"), TriggerContinuous);
  trigger_->addItem(Tr("Single"), TriggerSingle);
  idle_ = new TimeEdit;
  idle_->SetRange(TimeEdit::kDefaultMinimum, kBLEMaxIdleInterval);
  phy_ = new MyComboBox;
  phy_->addItem(Tr("LE 1M"), BLEPhy1M);
  phy_->addItem(Tr("LE 2M"), BLEPhy2M);
  channel_ = new IntLineEdit;
  channel_->SetRange(kBLEMinChannel, kBLEMaxChannel);
  channel_->SetIncrement(true, 1);
  sps_ = new IntLineEdit;
  sps_->SetRange(kBLEMinSamplesPerSymbol, kBLEMaxSamplesPerSymbol);
  sps_->SetIncrement(true, 1);
  h_ = new DoubleEdit;
  h_->SetRange(kBLEMinIndex, kBLEMaxIndex);
  h_->SetPrecision(3);
  h_->SetStep(true, 0.01);
  bt_ = new DoubleEdit;
  bt_->SetRange(kBLEMinIndex, kBLEMaxIndex);
  bt_->SetPrecision(3);
  bt_->SetStep(true, 0.01);
  filterLength_ = new IntLineEdit;
  filterLength_->SetRange(kBLEMinFilterSymbols, kBLEMaxFilterSymbols);
  filterLength_->SetIncrement(true, 1);
  accessAddress_ = new HexEditor(QString::fromLatin1(defaultAccessAddress), 8);
  crc_ = new MyCheckBox;
  crcInit_ = new HexEditor(QString::fromLatin1(defaultCRCInit), 6);
  whitening_ = new MyCheckBox;
  pduSource_ = new MyComboBox;
  pduSource_->addItem(Tr("PN7"), 7);
  pduSource_->addItem(Tr("PN9"), 9);
  pduSource_->addItem(Tr("PN15"), 15);
  pduSource_->addItem(Tr("Custom"), kBLEPduCustom);
  seed_ = new IntLineEdit;
  seed_->SetIncrement(true, 1);
  bytes_ = new IntLineEdit;
  bytes_->SetRange(0, kBLEMaxPduBytes);
  bytes_->SetIncrement(true, 1);
  customData_ = new QPushButton(Tr("Custom Data"));
  duration_ = new MyLabel;

  // The editors were created without a parent. The layout passes them to the widget it is
  // installed on, which then deletes them.
  MyFormLayout* form = Form();
  form->addRow(Tr("Enabled"), EnableButton());
  form->addRow(Tr("Trigger Mode"), trigger_);
  form->addRow(Tr("Idle Interval"), idle_);
  form->addRow(QString(), new MyLabel);
  form->addRow(Tr("Mode"), phy_);
  form->addRow(Tr("Channel Index"), channel_);
  form->addRow(Tr("Samples Per Symbol"), sps_);
  form->addRow(Tr("FSK Modulation Index"), h_);
  form->addRow(Tr("Gaussian BT"), bt_);
  form->addRow(Tr("Filter Length (symbols)"), filterLength_);
  form->addRow(Tr("Access Address"), accessAddress_);
  form->addRow(Tr("CRC Attached"), crc_);
  form->addRow(Tr("CRC Initialization"), crcInit_);
  form->addRow(Tr("Data Whitening"), whitening_);
  form->addRow(Tr("PDU Data"), pduSource_);
  form->addRow(Tr("PDU Data Seed"), seed_);
  form->addRow(Tr("Bytes"), bytes_);
  form->addRow(QString(), customData_);
  form->addRow(QString(), new MyLabel);
  form->addRow(Tr("Signal Duration"), duration_);

  // Fills the editors before the connections exist, so this first fill cannot run a setter or emit
  // updated().
  ShowSettings();

  connect(trigger_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { setTriggerMode(trigger_->currentData().toInt()); });
  connect(idle_, &TimeEdit::valueChanged, this, &ModeViewBLE::setIdleInterval);
  connect(phy_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { setPhy(phy_->currentData().toInt()); });
  connect(channel_, &IntLineEdit::valueChanged, this, &ModeViewBLE::setChannelIndex);
  connect(sps_, &IntLineEdit::valueChanged, this, &ModeViewBLE::setSamplesPerSymbol);
  connect(h_, &DoubleEdit::editUpdated, this, &ModeViewBLE::setModulationIndex);
  connect(bt_, &DoubleEdit::editUpdated, this, &ModeViewBLE::setGaussianBT);
  connect(filterLength_, &IntLineEdit::valueChanged, this, &ModeViewBLE::setFilterLength);
  // editingFinished also fires when the field merely loses focus, and again after Return.
  // Comparing with the record first keeps an unchanged address from emitting updated().
  connect(accessAddress_, &QLineEdit::editingFinished, this, [this] {
    if (accessAddress_->text() != s_.accessAddress) setAccessAddress(accessAddress_->text());
  });
  connect(crc_, &QCheckBox::toggled, this, &ModeViewBLE::setCRCEnabled);
  connect(crcInit_, &QLineEdit::editingFinished, this, [this] {
    if (crcInit_->text() != s_.crcInit) setCRCInit(crcInit_->text());
  });
  connect(whitening_, &QCheckBox::toggled, this, &ModeViewBLE::setWhitening);
  connect(pduSource_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { setPduSource(pduSource_->currentData().toInt()); });
  connect(seed_, &IntLineEdit::valueChanged, this, &ModeViewBLE::setPduSeed);
  connect(bytes_, &IntLineEdit::valueChanged, this, &ModeViewBLE::setPduBytes);
  connect(customData_, &QPushButton::clicked, this, &ModeViewBLE::defineCustomSequence);
}

void ModeViewBLE::ShowSettings() {
  ShowRecord([this] {
    trigger_->SetIndexByData(s_.triggerMode);
    idle_->SetTime(s_.idleInterval);
    phy_->SetIndexByData(s_.phy);
    channel_->SetInt(s_.channelIndex);
    sps_->SetInt(s_.samplesPerSymbol);
    h_->SetValue(s_.modulationIndex);
    bt_->SetValue(s_.gaussianBT);
    filterLength_->SetInt(s_.filterLength);
    // setText moves the cursor to the end and clears the selection and undo history, so it is
    // skipped when the text is already right.
    if (accessAddress_->text() != s_.accessAddress) accessAddress_->setText(s_.accessAddress);
    crc_->setChecked(s_.crcEnabled);
    if (crcInit_->text() != s_.crcInit) crcInit_->setText(s_.crcInit);
    whitening_->setChecked(s_.whitening);
    pduSource_->SetIndexByData(s_.pduSource);
    seed_->SetInt(s_.pduSeed);
    bytes_->SetInt(s_.pduBytes);
  });
}

// ---- setters ----------------------------------------------------------------------

void ModeViewBLE::setTriggerMode(int mode) {
  // The order matters here and in the setters below. ShowSettings runs after the record has
  // changed, so the editor shows what was stored, which may differ from what was asked for.
  // updated() comes last, when record and widgets agree, and is emitted even if the value stayed
  // the same.
  SetBLETriggerMode(s_, mode);
  ShowSettings();
  emit updated();
}

void ModeViewBLE::setIdleInterval(double seconds) {
  SetBLEIdleInterval(s_, seconds);
  ShowSettings();
  emit updated();
}

void ModeViewBLE::setPhy(int phy) {
  SetBLEPhy(s_, phy);
  ShowSettings();
  emit updated();
}

void ModeViewBLE::setChannelIndex(int channel) {
  SetBLEChannelIndex(s_, channel);
  ShowSettings();
  emit updated();
}

void ModeViewBLE::setSamplesPerSymbol(int sps) {
  SetBLESamplesPerSymbol(s_, sps);
  ShowSettings();
  emit updated();
}

void ModeViewBLE::setModulationIndex(double h) {
  SetBLEModulationIndex(s_, h);
  ShowSettings();
  emit updated();
}

void ModeViewBLE::setGaussianBT(double bt) {
  SetBLEGaussianBT(s_, bt);
  ShowSettings();
  emit updated();
}

void ModeViewBLE::setFilterLength(int symbols) {
  SetBLEFilterLength(s_, symbols);
  ShowSettings();
  emit updated();
}

void ModeViewBLE::setAccessAddress(const QString& hex) {
  // The outcome is not looked at here: after a refusal the field simply shows the record's address
  // again. LoadPreset, in contrast, reports it.
  SetBLEAccessAddress(s_, hex);
  ShowSettings();
  emit updated();
}

void ModeViewBLE::setCRCEnabled(bool on) {
  // Either value is valid, so the record is written directly, without a checking function.
  s_.crcEnabled = on;
  ShowSettings();
  emit updated();
}

void ModeViewBLE::setCRCInit(const QString& hex) {
  SetBLECRCInit(s_, hex);
  ShowSettings();
  emit updated();
}

void ModeViewBLE::setWhitening(bool on) {
  s_.whitening = on;
  ShowSettings();
  emit updated();
}

void ModeViewBLE::setPduSource(int source) {
  SetBLEPduSource(s_, source);
  ShowSettings();
  emit updated();
}

void ModeViewBLE::setPduSeed(int seed) {
  s_.pduSeed = seed;
  ShowSettings();
  emit updated();
}

void ModeViewBLE::setPduBytes(int bytes) {
  SetBLEPduBytes(s_, bytes);
  ShowSettings();
  emit updated();
}

// Used by setCustomBitString and LoadPreset, where a refusal goes to the error queue instead of a
// message box. The limit is given in bits, eight for each PDU byte.
bool ModeViewBLE::StoreCustomBits(const QString& bits) {
  if (SetBLECustomBits(s_, bits) == SetOutcome::Stored) return true;
  SysErr::AddSystemError(ErrInvalidParameter,
                         QStringLiteral("Bluetooth LE custom PDU refused: only \"0\" and \"1\", at most %1 bits")
                             .arg(kBLEMaxPduBytes * 8));
  return false;
}

void ModeViewBLE::setCustomBitString(const QString& bits) {
  // StoreCustomBits has to stand first: the bits are stored whatever the source is. With PN9
  // selected they have no effect on the signal yet, so updated() is held back; choosing Custom
  // later emits it through setPduSource.
  if (StoreCustomBits(bits) && s_.pduSource == kBLEPduCustom) emit updated();
}

void ModeViewBLE::defineCustomSequence() {
  // The dialog edits a copy, so cancelling leaves the record untouched.
  QString bits = s_.customBits;
  if (!EditBitSequence(this, bits)) return;
  // Calls the checking function directly rather than StoreCustomBits, because the user is present
  // and gets a message box instead of an entry in the error queue.
  if (SetBLECustomBits(s_, bits) != SetOutcome::Stored) {
    ShowMessageBox(this, QStringLiteral("Error Encountered"),
                   QStringLiteral("A Bluetooth LE PDU holds at most %1 bits.").arg(kBLEMaxPduBytes * 8));
    return;
  }
  if (s_.pduSource == kBLEPduCustom) emit updated();
}

// ---- duration label ---------------------------------------------------------------

void ModeViewBLE::SetSignalDuration(double seconds) { duration_->setText(getTimeString(seconds)); }

void ModeViewBLE::ClearSignalDuration() { duration_->clear(); }

QString ModeViewBLE::SignalDurationText() const { return duration_->text(); }

// ---- presets ------------------------------------------------------------------------

void ModeViewBLE::Preset() {
  // Everything returns to the defaults of BLESettings, custom bits included, except the samples
  // per symbol, which are carried over. updated() is not emitted, so a caller that needs the
  // signal rebuilt has to see to that.
  BLESettings factory;
  factory.samplesPerSymbol = s_.samplesPerSymbol;
  s_ = factory;
  ShowSettings();
}

// The keys must match those in LoadPreset, and renaming one makes existing presets lose that
// setting. The idle interval and the samples per symbol are not written, so loading a preset
// leaves both as they are.
void ModeViewBLE::SavePreset(QSettings& s) const {
  PresetGroup group(s, QStringLiteral("BLE"));
  s.setValue(QStringLiteral("TriggerMode"), s_.triggerMode);
  s.setValue(QStringLiteral("PHY"), s_.phy);
  s.setValue(QStringLiteral("ChannelIndex"), s_.channelIndex);
  s.setValue(QStringLiteral("ModulationIndex"), s_.modulationIndex);
  s.setValue(QStringLiteral("GaussianBT"), s_.gaussianBT);
  s.setValue(QStringLiteral("FilterLength"), s_.filterLength);
  s.setValue(QStringLiteral("AccessAddress"), s_.accessAddress);
  s.setValue(QStringLiteral("CRCEnabled"), s_.crcEnabled);
  s.setValue(QStringLiteral("CRCInit"), s_.crcInit);
  s.setValue(QStringLiteral("WhiteningEnabled"), s_.whitening);
  s.setValue(QStringLiteral("PDUDataSource"), s_.pduSource);
  s.setValue(QStringLiteral("PDUDataSeed"), s_.pduSeed);
  s.setValue(QStringLiteral("PDUByteCount"), s_.pduBytes);
  s.setValue(QStringLiteral("CustomBitString"), s_.customBits);
}

void ModeViewBLE::LoadPreset(QSettings& s) {
  PresetGroup group(s, QStringLiteral("BLE"));
  // Each read falls back to the current value, so a key missing from the preset keeps that
  // setting. Values pass through the same checking functions as edits do, because a preset can
  // hold anything.
  SetBLETriggerMode(s_, ReadPresetInt(s, QStringLiteral("TriggerMode"), s_.triggerMode));
  SetBLEPhy(s_, ReadPresetInt(s, QStringLiteral("PHY"), s_.phy));
  SetBLEChannelIndex(s_, ReadPresetInt(s, QStringLiteral("ChannelIndex"), s_.channelIndex));
  SetBLEModulationIndex(s_, ReadPresetDouble(s, QStringLiteral("ModulationIndex"), s_.modulationIndex));
  SetBLEGaussianBT(s_, ReadPresetDouble(s, QStringLiteral("GaussianBT"), s_.gaussianBT));
  SetBLEFilterLength(s_, ReadPresetInt(s, QStringLiteral("FilterLength"), s_.filterLength));
  const QString aa = s.value(QStringLiteral("AccessAddress"), s_.accessAddress).toString();
  if (SetBLEAccessAddress(s_, aa) == SetOutcome::Refused)
    SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Bluetooth LE access address refused: ") + aa);
  s_.crcEnabled = ReadPresetBool(s, QStringLiteral("CRCEnabled"), s_.crcEnabled);
  const QString init = s.value(QStringLiteral("CRCInit"), s_.crcInit).toString();
  if (SetBLECRCInit(s_, init) == SetOutcome::Refused)
    SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Bluetooth LE CRC initialization refused: ") + init);
  s_.whitening = ReadPresetBool(s, QStringLiteral("WhiteningEnabled"), s_.whitening);
  SetBLEPduSource(s_, ReadPresetInt(s, QStringLiteral("PDUDataSource"), s_.pduSource));
  s_.pduSeed = ReadPresetInt(s, QStringLiteral("PDUDataSeed"), s_.pduSeed);
  SetBLEPduBytes(s_, ReadPresetInt(s, QStringLiteral("PDUByteCount"), s_.pduBytes));
  StoreCustomBits(s.value(QStringLiteral("CustomBitString"), s_.customBits).toString());
  // One refresh after all the reads is enough, as none of the calls above goes through a setter of
  // the page.
  ShowSettings();
}

TransmitLoop ModeViewBLE::MakeTransmitLoop() const {
  // The label is written on the GUI thread only. The output thread is joined
  // before the pages are destroyed, and events still queued for a destroyed
  // page are dropped with it.
  auto* self = const_cast<ModeViewBLE*>(this);
  BLEDurationSink sink = [self](double seconds) {
    // BLEThread calls the sink on the output thread, where widgets must not be touched. The queued
    // call posts the inner function to the page's own thread and returns at once.
    QMetaObject::invokeMethod(
        self,
        [self, seconds] {
          // Zero still counts as a duration and is shown; the -1.0 sent after playing clears the
          // label.
          if (seconds >= 0.0)
            self->SetSignalDuration(seconds);
          else
            self->ClearSignalDuration();
        },
        Qt::QueuedConnection);
  };
  // The settings are copied into the loop because the GUI thread may change s_ while the output
  // thread reads them. Edits made later therefore need a new loop to be heard.
  return [s = s_, sink](OutputContext& ctx) { BLEThread(ctx, s, sink); };
}
