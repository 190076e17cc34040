/*
 * Builds the four wireless LAN pages from one settings record, and turns that record into
 * transmitted samples. A widget signal or a program call enters a setter, which changes the record
 * through a SetWLAN… rule, after which ShowSettings() redraws the page from the record and
 * updated() is emitted. Presets pass through the same rules, walking a per-format key list whose
 * order matters because some values limit or reset later ones. A run starts from
 * MakeTransmitLoop(), which copies the record into a closure, so later edits do not reach a run in
 * progress.
 */
#include "wireless/wlan_pages.h"

#include <QPushButton>

#include <algorithm>
#include <utility>
#include <vector>

#include "digital/digital_mod_editors.h"
#include "dsp/error_queue.h"
#include "dsp/time_type.h"
#include "widgets/entry_widgets.h"
#include "widgets/enum_combo.h"
#include "widgets/file_dialogs.h"

// ---- transmit loop ---------------------------------------------------------------------

void WLANThread(OutputContext& ctx, const WLANPageSettings& settings) {
  // Builds the whole pattern before anything is sent. The pattern is a local, so Play() has to be
  // finished with it by the time it returns.
  WLANPattern w = BuildWLANPattern(settings, ctx.BuildHooks());
  ctx.Play(w);
}

// The library is taken by reference and must outlive the call; the closure from
// ModeViewWLANHE::MakeTransmitLoop() ensures that by holding a shared pointer to it.
void WLANHEThread(OutputContext& ctx, const WLANPageSettings& settings, const WaveformLibrary& library) {
  WLANPattern w = BuildWLANHEPattern(settings, library, ctx.BuildHooks());
  // There is no Ready() test here as there is in CreateWaveform(), so a pattern for which the
  // library made nothing is still handed to Play().
  ctx.Play(w);
}

// ---- page ------------------------------------------------------------------------------

namespace {

// The preset keys of each page, in the order they are written and read.
enum class WLANKey {
  TriggerMode,
  IdleInterval,
  Bandwidth,
  Coding,
  Rate,
  MCS,
  GI,
  SampleRate,
  Interleaved,
  Scrambled,
  ScramblerInit,
  GroupID,
  PartialAID,
  WindowLength,
  Data,
  DataSeed,
  DataLength,
  CustomData,
};

// SavePreset() and LoadPreset() both walk these lists, so a key added here is written and read
// without another list to keep in step, but it needs a case in both switches and a name in
// WLANKeyName(). Order matters on loading: Rate or MCS, and GI where present, stand before
// DataLength because they limit the byte count. The lists are function statics, so the returned
// reference stays valid between calls.
const std::vector<WLANKey>& WLANPresetKeys(WLANFormat format) {
  // DataSeed is absent from this list, so the non-HT page neither saves nor restores the seed;
  // loading a preset leaves the current one in place.
  static const std::vector<WLANKey> nonHT = {WLANKey::TriggerMode,   WLANKey::IdleInterval, WLANKey::Rate,       WLANKey::SampleRate,
                                         WLANKey::Interleaved,   WLANKey::Scrambled,    WLANKey::ScramblerInit,
                                         WLANKey::WindowLength,  WLANKey::Data,         WLANKey::DataLength, WLANKey::CustomData};
  static const std::vector<WLANKey> ht = {WLANKey::TriggerMode,  WLANKey::IdleInterval,  WLANKey::Bandwidth,    WLANKey::Rate,
                                      WLANKey::GI,           WLANKey::SampleRate,    WLANKey::Interleaved,  WLANKey::Scrambled,
                                      WLANKey::ScramblerInit, WLANKey::WindowLength, WLANKey::Data,         WLANKey::DataSeed,
                                      WLANKey::DataLength,   WLANKey::CustomData};
  // The idle interval comes last on this page.
  static const std::vector<WLANKey> vht = {WLANKey::TriggerMode,  WLANKey::Bandwidth,  WLANKey::Rate,         WLANKey::GI,
                                       WLANKey::SampleRate,   WLANKey::Interleaved, WLANKey::Scrambled,   WLANKey::ScramblerInit,
                                       WLANKey::GroupID,      WLANKey::PartialAID, WLANKey::WindowLength, WLANKey::Data,
                                       WLANKey::DataSeed,     WLANKey::DataLength, WLANKey::CustomData,   WLANKey::IdleInterval};
  // Bandwidth has to precede SampleRate here: changing the HE bandwidth sets the sample rate, and
  // a rate read earlier would be overwritten. This page stores its index under MCS, not Rate, and
  // has no Interleaved or Scrambled key because it has no such rows.
  static const std::vector<WLANKey> he = {WLANKey::TriggerMode,   WLANKey::IdleInterval, WLANKey::Bandwidth,
                                          WLANKey::Coding,        WLANKey::MCS,          WLANKey::GI,
                                          WLANKey::SampleRate,    WLANKey::ScramblerInit, WLANKey::WindowLength,
                                          WLANKey::Data,          WLANKey::DataSeed,     WLANKey::DataLength,
                                          WLANKey::CustomData};
  switch (format) {
    case WLANFormat::NonHT:
      return nonHT;
    case WLANFormat::HT:
      return ht;
    case WLANFormat::VHT:
      return vht;
    // HE leaves the switch and shares the final return, so the function returns a list on every
    // path while the switch can stay without a default label.
    case WLANFormat::HE:
      break;
  }
  return he;
}

// These strings are the names stored in preset files. Renaming one makes existing files lose that
// value on loading, since a missing key falls back to the setting the page already has.
QString WLANKeyName(WLANKey key) {
  switch (key) {
    case WLANKey::TriggerMode:
      return QStringLiteral("TriggerMode");
    case WLANKey::IdleInterval:
      return QStringLiteral("IdleInterval");
    case WLANKey::Bandwidth:
      return QStringLiteral("Bandwidth");
    case WLANKey::Coding:
      return QStringLiteral("Coding");
    case WLANKey::Rate:
      return QStringLiteral("Rate");
    case WLANKey::MCS:
      return QStringLiteral("MCS");
    case WLANKey::GI:
      return QStringLiteral("GI");
    case WLANKey::SampleRate:
      return QStringLiteral("SampleRate");
    case WLANKey::Interleaved:
      return QStringLiteral("Interleaved");
    case WLANKey::Scrambled:
      return QStringLiteral("Scrambled");
    case WLANKey::ScramblerInit:
      return QStringLiteral("ScramblerInit");
    case WLANKey::GroupID:
      return QStringLiteral("GroupID");
    case WLANKey::PartialAID:
      return QStringLiteral("PartialAID");
    case WLANKey::WindowLength:
      return QStringLiteral("WindowLength");
    case WLANKey::Data:
      return QStringLiteral("Data");
    case WLANKey::DataSeed:
      return QStringLiteral("DataSeed");
    case WLANKey::DataLength:
      return QStringLiteral("DataLength");
    case WLANKey::CustomData:
      break;
  }
  return QStringLiteral("CustomData");
}

// A combo box of an enumeration the remote keywords also read.
MyComboBox* WLANCombo(const EnumTable& table) {
  auto* box = new MyComboBox;
  FillEnumCombo(box, table);
  return box;
}

// The rows a format lacks have no control.
void SelectWLANItem(MyComboBox* box, int data) {
  // Formats without the row leave its pointer null, which lets ShowSettings() run the same
  // statements for every format. Selection goes by item data, not row number.
  if (box != nullptr) box->SetIndexByData(data);
}

void ShowWLANInt(IntLineEdit* edit, int value) {
  if (edit != nullptr) edit->SetInt(value);
}

// The non-HT combo index of a RATE code; -1 when no rate has it.
int RateIndexOf(int rateCode) {
  // The position in this table is also the non-HT MCS index and the row in the rate combo, so the
  // result can go straight to SetWLANMCS(). The bound of 8 must match the table's size.
  for (int i = 0; i < 8; ++i)
    if (kWLANNonHTRates[i].rateCode == rateCode) return i;
  return -1;
}

}  // namespace

// The record gets its preset values in the initializer list because the body already needs them,
// for instance to construct the frequency editors. The body then works in a fixed order: create
// the widgets, lay out the rows, show the record, connect the signals.
WLANModePage::WLANModePage(WLANFormat format, QWidget* parent)
    : ModeWidget(WLANTraits(format).mode, parent, true),
      s_(WLANPagePreset(format)) {
  const WLANFormatTraits& traits = WLANTraits(format);
  const bool he = format == WLANFormat::HE;
  // True for HE as well, so the "else if (ht)" branch below, reached after the HE test, covers HT
  // and VHT alone.
  const bool ht = format != WLANFormat::NonHT;  // HT, VHT and HE rows
  const bool vht = format == WLANFormat::VHT;

  trigger_ = WLANCombo(kTriggerTypeWords);
  idle_ = new TimeEdit;
  idle_->SetRange(0.0, kWLANMaxIdle);
  // The PPDU combo holds a single entry and is disabled: it informs the user and has neither a
  // setter nor a field in the record.
  if (he) {
    ppdu_ = new MyComboBox;
    ppdu_->addItem(QStringLiteral("HE SU"));
    ppdu_->setEnabled(false);
    bandwidth_ = new MyComboBox;
    bandwidth_->addItem(QStringLiteral("20 MHz"), WLAN_BW_20MHZ);
    bandwidth_->addItem(QStringLiteral("40 MHz (LDPC only)"), WLAN_BW_40MHZ);
    coding_ = new MyComboBox;
    coding_->addItem(QStringLiteral("LDPC"), WLAN_FEC_LDPC);
    coding_->addItem(QStringLiteral("BCC"), WLAN_FEC_BCC);
    mcsInfo_ = new MyLabel;
    // The item data is the count before the item is added, so the four texts get 0, 1, 2 and 3.
    // Data and row number therefore agree, which is needed because the signal delivers a row while
    // ShowSettings() selects by data.
    gi_ = new MyComboBox;
    for (const char* text : {"0.8us - 1X LTF", "0.8us - 2X LTF", "1.6us - 2X LTF", "3.2us - 4X LTF"})
      gi_->addItem(QString::fromLatin1(text), gi_->count());
  } else if (ht) {
    bandwidth_ = WLANCombo(kWLANBandwidthWords);
    // Disabled because these formats accept 20 MHz alone. Its signal is not connected either, so
    // setBandwidth() is reached on these pages by program calls, not through the combo.
    bandwidth_->setEnabled(false);
    gi_ = WLANCombo(kGuardIntervalWords);
  }
  rate_ = new MyComboBox;
  // Row i stands for MCS index i in every format, and both setMCS() and ShowSettings() depend on
  // that. On the non-HT page the text and the item data come from the rate table; elsewhere row 9
  // reads "9" and row 10 reads "10 (LDPC only)".
  for (int i = 0; i < traits.mcsCount; ++i) {
    if (!ht)
      rate_->addItem(QString::fromLatin1(kWLANNonHTRates[i].text), kWLANNonHTRates[i].rateCode);
    else
      rate_->addItem(i >= 10 ? QStringLiteral("%1 (LDPC only)").arg(i) : QString::number(i), i);
  }
  if (!he) {
    modulation_ = new MyLabel;
    encoding_ = new MyLabel;
    interleave_ = new MyCheckBox;
    scramble_ = new MyCheckBox;
    duration_ = new MyLabel;
  }
  sampleRate_ = new FrequencyEdit(s_.sampleRate);
  // Spacing is derived, not stored: the sample rate divided by the FFT size. For example, 20 MHz
  // over 64 points gives 312.5 kHz.
  spacing_ = new FrequencyEdit(s_.sampleRate / WLANFFTSize(s_));
  scramblerInit_ = new IntLineEdit;
  if (vht) {
    groupId_ = new IntLineEdit;
    groupId_->SetRange(0, kWLANMaxGroupId);
    groupId_->SetIncrement(true, 1);
    partialAid_ = new IntLineEdit;
    partialAid_->SetRange(0, kWLANMaxPartialAid);
    partialAid_->SetIncrement(true, 1);
  }
  window_ = new IntLineEdit;
  if (he) {
    window_->SetRange(0, traits.maxWindow);
    window_->SetIncrement(true, 1);
  }
  source_ = WLANCombo(kPNSequenceWords);
  seed_ = new IntLineEdit;
  bytes_ = new IntLineEdit;
  custom_ = new QPushButton(QStringLiteral("Custom Data"));

  // The conditions on the rows repeat those under which the widgets were created, so a null member
  // is not added to the form. A new optional row needs its condition in both places.
  MyFormLayout* form = Form();
  form->addRow(QStringLiteral("Enabled"), EnableButton());
  form->addRow(QStringLiteral("Trigger Mode"), trigger_);
  form->addRow(QStringLiteral("Idle Interval"), idle_);
  form->addRow(QString(), new MyLabel);
  if (he) form->addRow(QStringLiteral("PPDU Type"), ppdu_);
  if (ht) form->addRow(QStringLiteral("Bandwidth Select"), bandwidth_);
  if (he) form->addRow(QStringLiteral("Coding"), coding_);
  form->addRow(ht ? QStringLiteral("MCS Select") : QStringLiteral("Rate Select"), rate_);
  if (he) {
    form->addRow(QStringLiteral("MCS Info"), mcsInfo_);
  } else {
    form->addRow(QStringLiteral("Modulation Type"), modulation_);
    form->addRow(QStringLiteral("Encoding"), encoding_);
  }
  if (ht) form->addRow(QStringLiteral("Guard Interval"), gi_);
  form->addRow(QStringLiteral("Sample Rate"), sampleRate_);
  form->addRow(QStringLiteral("Subcarrier Spacing"), spacing_);
  if (!he) {
    form->addRow(QStringLiteral("Interleave Bits"), interleave_);
    form->addRow(QStringLiteral("Scramble Bits"), scramble_);
  }
  form->addRow(QStringLiteral("Scrambler Initialization"), scramblerInit_);
  if (vht) {
    form->addRow(QStringLiteral("Group ID"), groupId_);
    form->addRow(QStringLiteral("Partial AID"), partialAid_);
  }
  form->addRow(QStringLiteral("Window Length (samples)"), window_);
  form->addRow(QStringLiteral("Data Source"), source_);
  form->addRow(QStringLiteral("Data Seed"), seed_);
  form->addRow(QStringLiteral("Bytes"), bytes_);
  form->addRow(QString(), custom_);
  if (!he) form->addRow(QStringLiteral("Signal Duration"), duration_);

  // Runs before the connections below, as does the filling of the combos. Adding a first item
  // changes a combo's current index, which would otherwise call a setter while the page is still
  // being built.
  ShowSettings();

  // Trigger mode, coding and data source pass the item's data, so the lambda ignores the row
  // number from the signal. Bandwidth, rate and guard interval pass the row itself.
  connect(trigger_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { setTriggerMode(trigger_->currentData().toInt()); });
  connect(idle_, &TimeEdit::valueChanged, this, &WLANModePage::setIdleInterval);
  if (he) {
    connect(bandwidth_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WLANModePage::setBandwidth);
    connect(coding_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { setCoding(coding_->currentData().toInt()); });
  }
  // The row number is the right argument here. On the non-HT page the item data is a RATE code,
  // which setMCS() would misread as an index.
  connect(rate_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WLANModePage::setMCS);
  // Tested for null because the non-HT page has no guard interval row; the other optional widgets
  // below are tested for the same reason.
  if (gi_) connect(gi_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WLANModePage::setGIIndex);
  connect(sampleRate_, &FrequencyEdit::valueChanged, this, &WLANModePage::setSampleRate);
  connect(spacing_, &FrequencyEdit::valueChanged, this, &WLANModePage::setSubcarrierSpacing);
  if (interleave_) connect(interleave_, &QCheckBox::toggled, this, &WLANModePage::setInterleaved);
  if (scramble_) connect(scramble_, &QCheckBox::toggled, this, &WLANModePage::setScrambled);
  connect(scramblerInit_, &IntLineEdit::valueChanged, this, &WLANModePage::setScramblerInit);
  if (groupId_) connect(groupId_, &IntLineEdit::valueChanged, this, &WLANModePage::setGroupID);
  if (partialAid_) connect(partialAid_, &IntLineEdit::valueChanged, this, &WLANModePage::setPartialAid);
  connect(window_, &IntLineEdit::valueChanged, this, &WLANModePage::setWindowLength);
  connect(source_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { setData(source_->currentData().toInt()); });
  connect(seed_, &IntLineEdit::valueChanged, this, &WLANModePage::setDataSeed);
  connect(bytes_, &IntLineEdit::valueChanged, this, &WLANModePage::setDataLength);
  connect(custom_, &QPushButton::clicked, this, &WLANModePage::defineCustomSequence);
}

QString WLANModePage::ModulationText() const {
  return wlanGetModulationName(static_cast<WLANModType>(WLANMCSRow(s_).modulation));
}

QString WLANModePage::EncodingText() const {
  return wlanGetEncodingName(static_cast<WLANCodeRate>(WLANMCSRow(s_).codeRate));
}

// Packet samples divided by the sample rate gives seconds: 480 samples at 20 MHz come to 24 us.
// The idle interval is not added in.
QString WLANModePage::DurationText() const {
  return TimeToString(static_cast<double>(WLANPacketSamples(s_)) / s_.sampleRate);
}

// The code rate picks the fraction by position, so 2 gives "3/4". The clamp keeps the lookup
// inside the four entries; a code above 3 would read "5/6".
QString WLANModePage::MCSInfoText() const {
  const MCSParameter row = WLANMCSRow(s_);
  static const char* const rates[] = {"1/2", "2/3", "3/4", "5/6"};
  return QStringLiteral("%1, R = %2")
      .arg(wlanGetModulationName(static_cast<WLANModType>(row.modulation)),
           QLatin1String(rates[std::clamp(row.codeRate, 0, 3)]));
}

// Rewrites the whole page after any change, since one setting can move others: a new sample rate
// alters the spacing and duration texts, and a new MCS can shorten the byte count. It also puts
// back the stored value when a typed one was refused or clamped.
void WLANModePage::ShowSettings() {
  // The widget writes go through ShowRecord() to keep their signals quiet. Otherwise a single edit
  // would re-enter the setters from here and emit updated() repeatedly.
  ShowRecord([this] {
    SelectWLANItem(trigger_, s_.triggerMode);
    idle_->SetTime(s_.idleInterval);
    sampleRate_->SetFrequency(s_.sampleRate);
    spacing_->SetFrequency(s_.sampleRate / WLANFFTSize(s_));
    SelectWLANItem(bandwidth_, s_.bandwidth);
    SelectWLANItem(coding_, s_.coding);
    // Set by row because the record holds the MCS index. Selecting by data, as for the other
    // combos, would compare that index with RATE codes on the non-HT page.
    rate_->setCurrentIndex(s_.mcs);
    SelectWLANItem(gi_, s_.guardInterval);
    if (interleave_) interleave_->setChecked(s_.interleave);
    if (scramble_) scramble_->setChecked(s_.scramble);
    ShowWLANInt(scramblerInit_, s_.scramblerInit);
    ShowWLANInt(groupId_, s_.groupId);
    ShowWLANInt(partialAid_, s_.partialAid);
    ShowWLANInt(window_, s_.windowLength);
    SelectWLANItem(source_, s_.dataSource);
    ShowWLANInt(seed_, s_.dataSeed);
    ShowWLANInt(bytes_, s_.bytes);
    // These labels are computed from the record at this moment and have no stored text, so they
    // have to be refreshed together with the fields they depend on.
    if (mcsInfo_) mcsInfo_->setText(MCSInfoText());
    if (modulation_) modulation_->setText(ModulationText());
    if (encoding_) encoding_->setText(EncodingText());
    if (duration_) duration_->setText(DurationText());
  });
}

// The note decides whether anything is logged, and the outcome only picks the error number. A
// refusal with an empty note thus leaves no entry, while a stored value with a note is logged as
// an invalid parameter.
void WLANModePage::Record(SetOutcome outcome, const QString& note) {
  if (note.isEmpty()) return;
  SysErr::AddSystemError(outcome == SetOutcome::Clamped ? ErrSettingClamped : ErrInvalidParameter, note);
}

TransmitLoop WLANModePage::MakeTransmitLoop() const {
  // Captures a copy of the record instead of the page pointer, so the loop does not touch the page
  // or its widgets while it runs.
  return [s = s_](OutputContext& ctx) { WLANThread(ctx, s); };
}

// ---- setters ---------------------------------------------------------------------------

void WLANModePage::setTriggerMode(int mode) {
  SetWLANTriggerMode(s_, mode);
  ShowSettings();
  emit updated();
}

void WLANModePage::setIdleInterval(double seconds) {
  SetWLANIdleInterval(s_, seconds);
  ShowSettings();
  emit updated();
}

void WLANModePage::setMCS(int index) {
  QString note;
  // The argument that fills the note sits inside the call producing the outcome, and Record()
  // takes the note by reference. It therefore sees the finished text whichever argument is
  // evaluated first.
  Record(SetWLANMCS(s_, index, &note), note);
  updateStrings();
}

void WLANModePage::setGIIndex(int index) {
  QString note;
  Record(SetWLANGuardInterval(s_, index, &note), note);
  ShowSettings();
  emit updated();
}

// The enumerator's numeric value serves as the index, so the guard interval goes through the same
// rule, logging and redraw as a choice in the combo.
void WLANModePage::setGI(GuardInterval gi) { setGIIndex(static_cast<int>(gi)); }

void WLANModePage::setBandwidth(int index) {
  QString note;
  Record(SetWLANBandwidth(s_, index, &note), note);
  ShowSettings();
  emit updated();
}

void WLANModePage::setCoding(int coding) {
  // Remembered so that listeners are not notified when the rule leaves the coding as it was. The
  // page is redrawn in either case, which returns the combo to the stored coding.
  const int before = s_.coding;
  SetWLANCoding(s_, coding);
  ShowSettings();
  if (s_.coding != before) emit updated();
}

void WLANModePage::setSampleRate(double rate) {
  SetWLANSampleRate(s_, rate);
  ShowSettings();
  emit updated();
}

// The page shows no separately stored spacing. After the rule has run, ShowSettings() derives this
// row again from the sample rate, so both rows stay consistent and the number shown can differ
// from the one typed.
void WLANModePage::setSubcarrierSpacing(double hz) {
  SetWLANSubcarrierSpacing(s_, hz);
  ShowSettings();
  emit updated();
}

void WLANModePage::setInterleaved(bool on) {
  SetWLANInterleaved(s_, on);
  ShowSettings();
  emit updated();
}

void WLANModePage::setScrambled(bool on) {
  QString note;
  Record(SetWLANScrambled(s_, on, &note), note);
  ShowSettings();
  emit updated();
}

void WLANModePage::setScramblerInit(int init) {
  QString note;
  Record(SetWLANScramblerInit(s_, init, &note), note);
  ShowSettings();
  emit updated();
}

void WLANModePage::setGroupID(int id) {
  SetWLANGroupID(s_, id);
  ShowSettings();
  emit updated();
}

void WLANModePage::setPartialAid(int aid) {
  SetWLANPartialAid(s_, aid);
  ShowSettings();
  emit updated();
}

void WLANModePage::setWindowLength(int n) {
  SetWLANWindowLength(s_, n);
  ShowSettings();
  emit updated();
}

void WLANModePage::setData(int source) {
  QString note;
  Record(SetWLANDataSource(s_, source, &note), note);
  ShowSettings();
  emit updated();
}

void WLANModePage::setDataSeed(int seed) {
  QString note;
  Record(SetWLANDataSeed(s_, seed, &note), note);
  ShowSettings();
  emit updated();
}

// The allowed length depends on the MCS and guard interval in force, so the same number may be
// kept under one rate and clamped under another. The redraw shows the length actually stored and
// the matching duration.
void WLANModePage::setDataLength(int bytes) {
  QString note;
  Record(SetWLANDataLength(s_, bytes, &note), note);
  ShowSettings();
  emit updated();
}

bool WLANModePage::setCustomBitString(const QString& bits) {
  QString note;
  // The outcome is kept because it is needed twice: for the log entry and for the return value,
  // where a clamped string would still count as success.
  const SetOutcome out = SetWLANCustomBits(s_, bits, &note);
  Record(out, note);
  ShowSettings();
  emit updated();
  return out != SetOutcome::Refused;
}

// Changes nothing in the record; it redraws and notifies. setMCS() ends with it, so it must not
// call a setter in turn.
void WLANModePage::updateStrings() {
  ShowSettings();
  emit updated();
}

void WLANModePage::defineCustomSequence() {
  // The dialog edits a copy, so leaving it without accepting keeps the record's string untouched.
  QString bits = s_.customBits;
  if (!EditBitSequence(this, bits)) return;
  QString note;
  // Someone is at the screen here, so a refusal is shown in a message box instead of going to the
  // error log as in setCustomBitString().
  if (SetWLANCustomBits(s_, bits, &note) == SetOutcome::Refused) {
    ShowMessageBox(this, QStringLiteral("Error Encountered"), note);
    return;
  }
  ShowSettings();
  // New bits affect the signal only while the custom data source is selected. With another source
  // they are stored for later and no listener is notified.
  if (s_.dataSource == kWLANCustomData) emit updated();
}

// ---- presets ---------------------------------------------------------------------------

void WLANModePage::Preset() {
  // The format is read from the old record before the assignment replaces it, so the page returns
  // to the defaults of its own format.
  s_ = WLANPagePreset(s_.format);
  ShowSettings();
  emit updated();
}

void WLANModePage::SavePreset(QSettings& settings) const {
  PresetGroup group(settings, QString::fromLatin1(WLANTraits(s_.format).presetGroup));
  // Walking the shared list keeps the file to the keys this format has, in the order LoadPreset()
  // reads them.
  for (WLANKey key : WLANPresetKeys(s_.format)) {
    const QString name = WLANKeyName(key);
    switch (key) {
      case WLANKey::TriggerMode:
        settings.setValue(name, s_.triggerMode);
        break;
      case WLANKey::IdleInterval:
        settings.setValue(name, s_.idleInterval);
        break;
      case WLANKey::Bandwidth:
        settings.setValue(name, s_.bandwidth);
        break;
      case WLANKey::Coding:
        settings.setValue(name, s_.coding);
        break;
      case WLANKey::MCS:
        settings.setValue(name, s_.mcs);
        break;
      // The choice of number must mirror the Rate case in LoadPreset(), which turns a RATE code
      // back into an index through RateIndexOf() on the non-HT page and takes the index directly
      // on the HT and VHT pages.
      case WLANKey::Rate:
        // A RATE code on the non-HT page, the MCS index on the others.
        settings.setValue(name, s_.format == WLANFormat::NonHT ? WLANRateCode(s_) : s_.mcs);
        break;
      case WLANKey::GI:
        settings.setValue(name, s_.guardInterval);
        break;
      case WLANKey::SampleRate:
        settings.setValue(name, s_.sampleRate);
        break;
      case WLANKey::Interleaved:
        settings.setValue(name, s_.interleave);
        break;
      case WLANKey::Scrambled:
        settings.setValue(name, s_.scramble);
        break;
      case WLANKey::ScramblerInit:
        settings.setValue(name, s_.scramblerInit);
        break;
      case WLANKey::GroupID:
        settings.setValue(name, s_.groupId);
        break;
      case WLANKey::PartialAID:
        settings.setValue(name, s_.partialAid);
        break;
      case WLANKey::WindowLength:
        settings.setValue(name, s_.windowLength);
        break;
      case WLANKey::Data:
        settings.setValue(name, s_.dataSource);
        break;
      case WLANKey::DataSeed:
        settings.setValue(name, s_.dataSeed);
        break;
      case WLANKey::DataLength:
        settings.setValue(name, s_.bytes);
        break;
      case WLANKey::CustomData:
        settings.setValue(name, s_.customBits);
        break;
    }
  }
}

// Calls the record's rules directly instead of the page's setters. A load therefore causes one
// redraw and one updated() at the end, and listeners do not see a half-loaded record.
void WLANModePage::LoadPreset(QSettings& settings) {
  PresetGroup group(settings, QString::fromLatin1(WLANTraits(s_.format).presetGroup));
  // Every key is read with the current value as its default and passed
  // through the setter's rule; a refused or clamped value is recorded.
  QString note;
  for (WLANKey key : WLANPresetKeys(s_.format)) {
    const QString name = WLANKeyName(key);
    // The string is shared by all passes of the loop. Without clearing it, a note from one key
    // would be logged again for later keys that produce none.
    note.clear();
    // Stands for the branches that skip the rule, such as an unknown RATE code. With the note
    // empty, Record() then logs nothing.
    SetOutcome out = SetOutcome::Stored;
    switch (key) {
      case WLANKey::TriggerMode:
        out = SetWLANTriggerMode(s_, ReadPresetInt(settings, name, s_.triggerMode));
        break;
      case WLANKey::IdleInterval:
        out = SetWLANIdleInterval(s_, ReadPresetDouble(settings, name, s_.idleInterval));
        break;
      case WLANKey::Bandwidth:
        if (s_.format == WLANFormat::HE) {
          // An item's value: a change resets the sample rate, which is read
          // after it.
          const int bandwidth = ReadPresetInt(settings, name, s_.bandwidth);
          // An unchanged bandwidth skips the rule so that the sample rate is not reset. With 20
          // MHz already selected, a custom sample rate and a file without SampleRate, the custom
          // rate survives the load.
          if ((bandwidth == WLAN_BW_20MHZ || bandwidth == WLAN_BW_40MHZ) && bandwidth != s_.bandwidth)
            out = SetWLANBandwidth(s_, bandwidth, &note);
        } else {
          // HT and VHT hand the value over untested, so a bandwidth other than 20 MHz in the file
          // is refused by the rule and leaves a record.
          out = SetWLANBandwidth(s_, ReadPresetInt(settings, name, s_.bandwidth), &note);
        }
        break;
      case WLANKey::Coding:
        out = SetWLANCoding(s_, ReadPresetInt(settings, name, s_.coding));
        break;
      case WLANKey::MCS:
        out = SetWLANMCS(s_, ReadPresetInt(settings, name, s_.mcs), &note);
        break;
      case WLANKey::Rate:
        if (s_.format == WLANFormat::NonHT) {
          // The default is the code of the current rate, so a missing key maps back to the present
          // index. A code that is not in the table gives -1 and the rate stays as it is.
          const int index = RateIndexOf(ReadPresetInt(settings, name, WLANRateCode(s_)));
          if (index >= 0) out = SetWLANMCS(s_, index, &note);
        } else {
          out = SetWLANMCS(s_, ReadPresetInt(settings, name, s_.mcs), &note);
        }
        break;
      case WLANKey::GI: {
        // The HE combo has the rows 0 to 3, so a 4 in the file is skipped without a log entry. The
        // other formats pass their value on and let the rule judge it.
        const int gi = ReadPresetInt(settings, name, s_.guardInterval);
        // 802.11ax: an item's value, or the selection stays.
        if (s_.format != WLANFormat::HE || (gi >= 0 && gi <= 3)) out = SetWLANGuardInterval(s_, gi, &note);
        break;
      }
      case WLANKey::SampleRate:
        out = SetWLANSampleRate(s_, ReadPresetDouble(settings, name, s_.sampleRate));
        break;
      case WLANKey::Interleaved:
        out = SetWLANInterleaved(s_, ReadPresetBool(settings, name, s_.interleave));
        break;
      case WLANKey::Scrambled:
        out = SetWLANScrambled(s_, ReadPresetBool(settings, name, s_.scramble));
        break;
      case WLANKey::ScramblerInit:
        out = SetWLANScramblerInit(s_, ReadPresetInt(settings, name, s_.scramblerInit), &note);
        break;
      case WLANKey::GroupID:
        out = SetWLANGroupID(s_, ReadPresetInt(settings, name, s_.groupId));
        break;
      case WLANKey::PartialAID:
        out = SetWLANPartialAid(s_, ReadPresetInt(settings, name, s_.partialAid));
        break;
      case WLANKey::WindowLength:
        out = SetWLANWindowLength(s_, ReadPresetInt(settings, name, s_.windowLength));
        break;
      case WLANKey::Data:
        out = SetWLANDataSource(s_, ReadPresetInt(settings, name, s_.dataSource), &note);
        break;
      case WLANKey::DataSeed:
        out = SetWLANDataSeed(s_, ReadPresetInt(settings, name, s_.dataSeed), &note);
        break;
      case WLANKey::DataLength:
        out = SetWLANDataLength(s_, ReadPresetInt(settings, name, s_.bytes), &note);
        break;
      case WLANKey::CustomData:
        // Taken as plain text and checked by the same rule as typed bits, so a string with
        // characters other than 0 and 1 is refused and the current one kept.
        out = SetWLANCustomBits(s_, settings.value(name, s_.customBits).toString(), &note);
        break;
    }
    // The bytes are re-clamped as the MCS or guard interval is read; when the
    // file brings its own length, only that length's clamp is worth a record.
    if ((key == WLANKey::Rate || key == WLANKey::GI) && settings.contains(QStringLiteral("DataLength"))) note.clear();
    Record(out, note);
  }
  ShowSettings();
  emit updated();
}

// ---- 802.11ax --------------------------------------------------------------------------

ModeViewWLANHE::ModeViewWLANHE(QWidget* parent)
    : WLANModePage(WLANFormat::HE, parent), library_(BoundWaveformLibrary()) {}

// Overridden because HE packets come from the library. The shared pointer is copied along with the
// settings, so the generator stays alive for the run and a later SetWaveformLibrary() affects the
// next run, not this one. The pointer must not be null, as the loop dereferences it.
TransmitLoop ModeViewWLANHE::MakeTransmitLoop() const {
  return [s = Settings(), library = library_](OutputContext& ctx) { WLANHEThread(ctx, s, *library); };
}

// Builds the same pattern as a run but without a context's hooks, and plays nothing. The work is
// done in the caller's thread, so the call lasts as long as the library needs.
std::vector<c32> ModeViewWLANHE::CreateWaveform() const {
  const WLANPattern p = BuildWLANHEPattern(Settings(), *library_);
  if (!p.Ready()) return {};
  // The pattern is a local and its buffer goes with it, so the samples are copied into a vector
  // that belongs to the caller.
  return std::vector<c32>(p.samples.ptr(), p.samples.ptr() + p.samples.Size());
}
