/*
 * Edits one LTESettings record through a form with two alternative panels and turns that record
 * into a waveform for the output. A changed control calls a slot, which runs a rule function on
 * the record, writes the record back to the controls with ShowSettings() and emits updated(). A
 * run works on its own copy: MakeTransmitLoop() captures the record and the library, and
 * LTEThread() builds the pattern from them and plays it. Presets change the record directly and
 * show it once at the end.
 */
#include "wireless/mode_lte.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "digital/digital_mod_editors.h"
#include "dsp/time_type.h"
#include "modes/page_helpers.h"
#include "widgets/entry_widgets.h"
#include "widgets/enum_combo.h"
#include "widgets/small_widgets.h"

// The pattern is built completely before Play() is called, using the hooks of this run's context,
// and the settings are not read again afterwards.
void LTEThread(OutputContext& ctx, const LTESettings& settings, const WaveformLibrary& library) {
  LTEPattern w = BuildLTEPattern(settings, library, ctx.BuildHooks());
  ctx.Play(w);
}

namespace {

// Items are added in table order, so an item's position is also its index in the table. The page
// relies on this: it passes the position to the setters and selects items with setCurrentIndex().
MyComboBox* LTETextCombo(const char* const* texts, int n) {
  auto* box = new MyComboBox;
  for (int i = 0; i < n; ++i) box->addItem(QString::fromLatin1(texts[i]), QString::fromLatin1(texts[i]));
  return box;
}

// The position of an item is used directly as the duplex setting, so this order has to match the
// values of LTEFDD and LTETDD.
MyComboBox* DuplexCombo() {
  const char* const names[] = {"FDD", "TDD"};
  return LTETextCombo(names, 2);
}

IntLineEdit* RangeEdit(int lo, int hi) {
  auto* edit = new IntLineEdit;
  edit->SetRange(lo, hi);
  edit->SetIncrement(true, 1);
  return edit;
}

// A panel: a form without margins.
QWidget* Panel(MyFormLayout*& form) {
  // The form belongs to the panel as its layout and is handed back through the reference so that
  // the caller can add rows. The panel itself has no parent yet; it gets one when the constructor
  // puts the finished column into the page's layout.
  auto* panel = new QWidget;
  form = new MyFormLayout(panel);
  form->setContentsMargins(0, 0, 0, 0);
  return panel;
}

// The match is exact and case-sensitive. The result -1 tells LoadPreset() that the text names no
// item, and the current setting then stays.
int IndexOfText(const char* const* texts, int n, const QString& text) {
  for (int i = 0; i < n; ++i)
    if (text == QLatin1String(texts[i])) return i;
  return -1;
}

// Reads back the mode names that a preset stores. Other text, including a different case such as
// "fdd", gives -1, and LoadPreset() then leaves the mode alone.
int DuplexOf(const QString& text) {
  if (text == QLatin1String("FDD")) return LTEFDD;
  if (text == QLatin1String("TDD")) return LTETDD;
  return -1;
}

QString LTEText(const char* text) { return QString::fromLatin1(text); }

}  // namespace

// The order matters: create the controls, fill them from the default record, and only then connect
// their signals.
ModeViewLTE::ModeViewLTE(QWidget* parent)
    : ModeWidget(PXG_MODE_LTE, parent, false), library_(BoundWaveformLibrary()) {
  trigger_ = new MyComboBox;
  FillEnumCombo(trigger_, kTriggerTypeWords);
  idle_ = new TimeEdit;
  idle_->SetRange(0.0, kLTEMaxIdle);
  // Although the items carry data, the page reads and sets this box by position, so the item order
  // has to match the values of LTETestModel and LTEDownlinkRMC.
  type_ = new MyComboBox;
  type_->addItem(LTEText("Test Model"), LTETestModel);
  type_->addItem(LTEText("Downlink RMC"), LTEDownlinkRMC);

  MyFormLayout* tm = nullptr;
  tmPanel_ = Panel(tm);
  tmModel_ = LTETextCombo(lteTestModelNames, kLTEModelCount);
  tmBandwidth_ = LTETextCombo(lteTestModelBWNames, kLTEBandwidthCount);
  tmCell_ = RangeEdit(0, kLTEMaxCellId);
  tmDuplex_ = DuplexCombo();
  tmSubframes_ = RangeEdit(1, kLTEMaxSubframes);
  tmWindow_ = RangeEdit(0, kLTEMaxWindow);
  tmRate_ = new MyLabel;
  tm->addRow(LTEText("Test Model"), tmModel_);
  tm->addRow(LTEText("Bandwidth"), tmBandwidth_);
  tm->addRow(LTEText("Cell ID [0-503]"), tmCell_);
  tm->addRow(LTEText("Duplex Mode"), tmDuplex_);
  tm->addRow(LTEText("Subframes"), tmSubframes_);
  tm->addRow(LTEText("Window Len (samples)"), tmWindow_);
  tm->addRow(QString(), new MyLabel);
  tm->addRow(LTEText("Sample Rate"), tmRate_);

  MyFormLayout* rmc = nullptr;
  rmcPanel_ = Panel(rmc);
  rmcChannel_ = LTETextCombo(lteDLRMCNames, kLTEChannelCount);
  rmcCell_ = RangeEdit(0, kLTEMaxCellId);
  rmcDuplex_ = DuplexCombo();
  rmcSubframes_ = RangeEdit(1, kLTEMaxSubframes);
  rmcWindow_ = RangeEdit(0, kLTEMaxWindow);
  rmcSource_ = new MyComboBox;
  // Here the item data is the setting, not the position: choosing "PN15", the third item, has to
  // store 15 and not 2. The connection below and ShowSettings() therefore both go through the
  // data.
  for (int order : {7, 9, 15}) rmcSource_->addItem(QStringLiteral("PN%1").arg(order), order);
  rmcSource_->addItem(LTEText("Custom"), kLTECustomData);
  custom_ = new QPushButton(LTEText("Custom Data"));
  rmcDescription_ = new MyLabel;
  rmcRate_ = new MyLabel;
  rmc->addRow(LTEText("Reference Channel"), rmcChannel_);
  rmc->addRow(LTEText("Cell ID [0-503]"), rmcCell_);
  rmc->addRow(LTEText("Duplex Mode"), rmcDuplex_);
  rmc->addRow(LTEText("Subframes"), rmcSubframes_);
  rmc->addRow(LTEText("Window Len (samples)"), rmcWindow_);
  rmc->addRow(LTEText("Data Source"), rmcSource_);
  rmc->addRow(QString(), custom_);
  rmc->addRow(QString(), new MyLabel);
  rmc->addRow(LTEText("Description"), rmcDescription_);
  rmc->addRow(LTEText("Sample Rate"), rmcRate_);

  MyFormLayout* form = Form();
  form->addRow(LTEText("Enabled"), EnableButton());
  form->addRow(LTEText("Trigger Mode"), trigger_);
  form->addRow(LTEText("Idle Interval"), idle_);
  form->addRow(QString(), new MyLabel);
  form->addRow(LTEText("Waveform Type"), type_);
  form->addRow(QString(), new MyLabel);
  // The three forms are separate layouts that would each size their own label column. They are
  // aligned together once all their rows exist.
  AlignLabelColumns({form, tm, rmc});
  auto* column = new QVBoxLayout;
  column->addLayout(form);
  // Both panels stay in the column permanently, and ShowSettings() hides one of them. The stretch
  // below takes the height left over, so the visible panel stays directly under the common rows.
  column->addWidget(tmPanel_);
  column->addWidget(rmcPanel_);
  column->addStretch(1);
  auto* box = new QHBoxLayout(this);
  box->addLayout(column);
  // The expanding spacer absorbs the extra width and keeps the column at the left.
  box->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

  // Done before the connections below, so that filling the controls for the first time reaches no
  // setter and emits no updated().
  ShowSettings();

  // The trigger setter expects the item's data, so a lambda replaces the position that the signal
  // delivers. QOverload picks the int version where Qt also offers a QString one.
  connect(trigger_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { setTriggerMode(trigger_->currentData().toInt()); });
  connect(idle_, &TimeEdit::valueChanged, this, &ModeViewLTE::setIdleInterval);
  connect(type_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModeViewLTE::setWaveformType);
  connect(tmModel_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModeViewLTE::setTestModel);
  connect(tmBandwidth_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModeViewLTE::setTMBW);
  connect(tmCell_, &IntLineEdit::valueChanged, this, &ModeViewLTE::setTMCellID);
  connect(tmDuplex_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModeViewLTE::setTMDuplexMode);
  connect(tmSubframes_, &IntLineEdit::valueChanged, this, &ModeViewLTE::setTMSubframeCount);
  connect(tmWindow_, &IntLineEdit::valueChanged, this, &ModeViewLTE::setTMWindowingLength);
  connect(rmcChannel_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModeViewLTE::setRMCRC);
  connect(rmcCell_, &IntLineEdit::valueChanged, this, &ModeViewLTE::setRMCCellID);
  connect(rmcDuplex_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModeViewLTE::setRMCDuplexMode);
  connect(rmcSubframes_, &IntLineEdit::valueChanged, this, &ModeViewLTE::setRMCSubframes);
  connect(rmcWindow_, &IntLineEdit::valueChanged, this, &ModeViewLTE::setRMCWindowLength);
  connect(rmcSource_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { setRMCDataSource(rmcSource_->currentData().toInt()); });
  connect(custom_, &QPushButton::clicked, this, &ModeViewLTE::defineRMCCustomSequence);
}

// The result is in Hz. The clamp keeps the table lookup inside the table: a channel of -1 would
// read entry 0, and one of kLTEChannelCount would read the last entry.
double ModeViewLTE::GetDeviceSampleRate() const {
  return IsRMC() ? lteDLRMCSampleRates[std::clamp(s_.rmcChannel, 0, kLTEChannelCount - 1)] : LTETestModelRate(s_);
}

// These lookups use the stored index as it is, so the record must hold indexes within the tables.
// A new way of writing the record should go through the rule functions, as the slots and
// LoadPreset() do.
QString ModeViewLTE::GetTMNameString() const { return LTEText(lteTestModelNames[s_.tmModel]); }
QString ModeViewLTE::GetTMBWString() const { return LTEText(lteTestModelBWNames[s_.tmBandwidth]); }
QString ModeViewLTE::GetRMCNameString() const { return LTEText(lteDLRMCNames[s_.rmcChannel]); }

// Builds the pattern anew on each call, in the caller's thread and without a run's hooks. The
// samples are copied out because the pattern is a local object that ends with the call.
std::vector<c32> ModeViewLTE::GetWaveform(double& averagePower) const {
  const LTEPattern p = BuildLTEPattern(s_, *library_);
  if (!p.Ready()) return {};
  averagePower = p.powerDb;
  return std::vector<c32>(p.samples.ptr(), p.samples.ptr() + p.samples.Size());
}

QString ModeViewLTE::TMSampleRateText() const { return LTEText(lteSampleRateStrings[s_.tmBandwidth]); }
QString ModeViewLTE::RMCDescriptionText() const { return LTEText(lteDLRMCDesc[s_.rmcChannel]); }
QString ModeViewLTE::RMCSampleRateText() const {
  // The table holds Hz: an entry of 1.92e6 would show as "1.92 MHz".
  return QString::asprintf("%.2f MHz", lteDLRMCSampleRates[s_.rmcChannel] / 1e6);
}
// isHidden() reports the panel's own hidden flag. isVisible() would be false for both panels
// whenever the page itself is not on screen.
bool ModeViewLTE::TMPanelShown() const { return !tmPanel_->isHidden(); }
bool ModeViewLTE::RMCPanelShown() const { return !rmcPanel_->isHidden(); }

// Control writes belong inside the ShowRecord() call, because the controls' change signals lead to
// slots that call this method again.
void ModeViewLTE::ShowSettings() {
  ShowRecord([this] {
    // The trigger and the data source are selected by item data, the other combo boxes by
    // position. A new combo box has to use the same kind of value here as in its connection.
    trigger_->SetIndexByData(s_.triggerMode);
    idle_->SetTime(s_.idleInterval);
    type_->setCurrentIndex(s_.waveformType);
    tmModel_->setCurrentIndex(s_.tmModel);
    tmBandwidth_->setCurrentIndex(s_.tmBandwidth);
    tmCell_->SetInt(s_.tmCellId);
    tmDuplex_->setCurrentIndex(s_.tmDuplex);
    tmSubframes_->SetInt(s_.tmSubframes);
    tmWindow_->SetInt(s_.tmWindow);
    // The rate and description labels are derived from the bandwidth and the channel, so they are
    // refreshed with the record and need no signal of their own.
    tmRate_->setText(TMSampleRateText());
    rmcChannel_->setCurrentIndex(s_.rmcChannel);
    rmcCell_->SetInt(s_.rmcCellId);
    rmcDuplex_->setCurrentIndex(s_.rmcDuplex);
    rmcSubframes_->SetInt(s_.rmcSubframes);
    rmcWindow_->SetInt(s_.rmcWindow);
    rmcSource_->SetIndexByData(s_.rmcDataSource);
    rmcDescription_->setText(RMCDescriptionText());
    rmcRate_->setText(RMCSampleRateText());
  });
  // Both calls test the same condition with opposite sense, so exactly one panel is shown.
  tmPanel_->setHidden(IsRMC());
  rmcPanel_->setHidden(!IsRMC());
}

// The record is captured by value, so later edits on the page do not change a loop already made.
// The copied shared_ptr keeps its library alive even if SetWaveformLibrary() replaces the page's
// one meanwhile.
TransmitLoop ModeViewLTE::MakeTransmitLoop() const {
  return [s = s_, library = library_](OutputContext& ctx) { LTEThread(ctx, s, *library); };
}

// ---- setters ---------------------------------------------------------------------------

void ModeViewLTE::setTriggerMode(int value) { Apply(SetLTETriggerMode, value); }
// With the slots built on Apply(), the controls afterwards show what the record holds, not the
// argument, so a value that the rule adjusts or rejects is corrected on screen at once. updated()
// follows even when the record did not change.
void ModeViewLTE::setWaveformType(int value) { Apply(SetLTEWaveformType, value); }
void ModeViewLTE::setTestModel(int value) { Apply(SetLTETestModel, value); }
void ModeViewLTE::setTMBW(int value) { Apply(SetLTETMBandwidth, value); }
void ModeViewLTE::setTMCellID(int value) { Apply(SetLTETMCellID, value); }
void ModeViewLTE::setTMDuplexMode(int value) { Apply(SetLTETMDuplex, value); }
void ModeViewLTE::setTMSubframeCount(int value) { Apply(SetLTETMSubframes, value); }
void ModeViewLTE::setTMWindowingLength(int value) { Apply(SetLTETMWindow, value); }
void ModeViewLTE::setRMCRC(int value) { Apply(SetLTERMCChannel, value); }
void ModeViewLTE::setRMCCellID(int value) { Apply(SetLTERMCCellID, value); }
void ModeViewLTE::setRMCDuplexMode(int value) { Apply(SetLTERMCDuplex, value); }
void ModeViewLTE::setRMCSubframes(int value) { Apply(SetLTERMCSubframes, value); }
void ModeViewLTE::setRMCWindowLength(int value) { Apply(SetLTERMCWindow, value); }
void ModeViewLTE::setRMCDataSource(int value) { Apply(SetLTERMCDataSource, value); }
void ModeViewLTE::setCustomBitString(const QString& value) { Apply(SetLTECustomBits, value); }

// Written out instead of using Apply(), because the rule's outcome is needed to log a refused
// value. After a refusal the control still has to be set back from the record, so ShowSettings()
// runs in both cases.
void ModeViewLTE::setIdleInterval(double seconds) {
  if (SetLTEIdleInterval(s_, seconds) == SetOutcome::Refused) LogRefusedSetting(QStringLiteral("LTE idle interval"));
  ShowSettings();
  emit updated();
}

// The editor works on a copy, so a false return leaves the record untouched. ShowSettings() is not
// needed, since no control displays the bits.
void ModeViewLTE::defineRMCCustomSequence() {
  QString bits = s_.customBits;
  if (!EditBitSequence(this, bits)) return;
  SetLTECustomBits(s_, bits);
  // The bits are stored whichever source is selected, but updated() is sent only while "Custom" is
  // the source. setCustomBitString() differs: it emits updated() regardless of the source.
  if (s_.rmcDataSource == kLTECustomData) emit updated();
}

// ---- presets ---------------------------------------------------------------------------

void ModeViewLTE::Preset() {
  // The assignment below replaces the entire record, including the custom bits and the fields of
  // the hidden panel, so the model has to be saved first. The library is not part of the record
  // and stays.
  const int model = s_.tmModel;
  s_ = LTESettings();
  s_.tmModel = model;  // the preset leaves the test model as it is
  ShowSettings();
  emit updated();
}

// Keys such as "CellID" and "Subframes" occur for both waveform types and are kept apart by the
// subgroups. The braces end "TM" before "RMC-DL" begins; without them the second group would be
// nested in the first.
void ModeViewLTE::SavePreset(QSettings& settings) const {
  PresetGroup group(settings, QStringLiteral("LTE"));
  settings.setValue(QStringLiteral("Ver"), 1);
  settings.setValue(QStringLiteral("TriggerMode"), s_.triggerMode);
  settings.setValue(QStringLiteral("IdleInterval"), s_.idleInterval);
  settings.setValue(QStringLiteral("WaveformType"), s_.waveformType);
  {
    PresetGroup tm(settings, QStringLiteral("TM"));
    // The model and the duplex modes are stored by name, while the bandwidth and the reference
    // channel are stored by index. Reordering the bandwidth or channel table would therefore
    // change the meaning of saved presets, and renaming a model would make its saved name unknown.
    settings.setValue(QStringLiteral("ModelName"), GetTMNameString());
    settings.setValue(QStringLiteral("Bandwidth"), s_.tmBandwidth);
    settings.setValue(QStringLiteral("CellID"), s_.tmCellId);
    settings.setValue(QStringLiteral("DuplexMode"), GetTMDuplexModeString());
    settings.setValue(QStringLiteral("Subframes"), s_.tmSubframes);
    settings.setValue(QStringLiteral("WindowLen"), s_.tmWindow);
  }
  PresetGroup rmc(settings, QStringLiteral("RMC-DL"));
  settings.setValue(QStringLiteral("ReferenceChannel"), s_.rmcChannel);
  settings.setValue(QStringLiteral("CellID"), s_.rmcCellId);
  settings.setValue(QStringLiteral("DuplexMode"), GetRMCDuplexModeString());
  settings.setValue(QStringLiteral("Subframes"), s_.rmcSubframes);
  settings.setValue(QStringLiteral("WindowLen"), s_.rmcWindow);
  // Stores the item data, for example 9 for "PN9", and not the position in the list.
  settings.setValue(QStringLiteral("Data"), s_.rmcDataSource);
  settings.setValue(QStringLiteral("CustomData"), s_.customBits);
}

// Calls the rule functions directly instead of the slots, so that loading many keys gives one
// ShowSettings() and one updated() at the end, not a signal for each half-loaded state.
void ModeViewLTE::LoadPreset(QSettings& settings) {
  // Each key with the current value as its default, through the setter's
  // rule; a value no item carries keeps the setting.
  PresetGroup group(settings, QStringLiteral("LTE"));
  SetLTETriggerMode(s_, ReadPresetInt(settings, QStringLiteral("TriggerMode"), s_.triggerMode));
  SetLTEIdleInterval(s_, ReadPresetDouble(settings, QStringLiteral("IdleInterval"), s_.idleInterval));
  SetLTEWaveformType(s_, ReadPresetInt(settings, QStringLiteral("WaveformType"), s_.waveformType));
  {
    PresetGroup tm(settings, QStringLiteral("TM"));
    // A missing key falls back to the current model's name, which the lookup turns back into the
    // current index.
    const int model = IndexOfText(lteTestModelNames, kLTEModelCount,
                                  settings.value(QStringLiteral("ModelName"), GetTMNameString()).toString());
    if (model >= 0) SetLTETestModel(s_, model);
    SetLTETMBandwidth(s_, ReadPresetInt(settings, QStringLiteral("Bandwidth"), s_.tmBandwidth));
    SetLTETMCellID(s_, ReadPresetInt(settings, QStringLiteral("CellID"), s_.tmCellId));
    // A changed duplex mode resets the subframes, which are read after it.
    const int duplex = DuplexOf(settings.value(QStringLiteral("DuplexMode"), GetTMDuplexModeString()).toString());
    // An unchanged mode skips the rule, so the present subframe count survives as the default for
    // the next read.
    if (duplex >= 0 && duplex != s_.tmDuplex) SetLTETMDuplex(s_, duplex);
    // The default is taken from the record at this point, so when the key is missing, the count
    // left by the duplex step above is used.
    SetLTETMSubframes(s_, ReadPresetInt(settings, QStringLiteral("Subframes"), s_.tmSubframes));
    SetLTETMWindow(s_, ReadPresetInt(settings, QStringLiteral("WindowLen"), s_.tmWindow));
  }
  {
    PresetGroup rmc(settings, QStringLiteral("RMC-DL"));
    SetLTERMCChannel(s_, ReadPresetInt(settings, QStringLiteral("ReferenceChannel"), s_.rmcChannel));
    SetLTERMCCellID(s_, ReadPresetInt(settings, QStringLiteral("CellID"), s_.rmcCellId));
    const int duplex = DuplexOf(settings.value(QStringLiteral("DuplexMode"), GetRMCDuplexModeString()).toString());
    if (duplex >= 0) SetLTERMCDuplex(s_, duplex);
    SetLTERMCSubframes(s_, ReadPresetInt(settings, QStringLiteral("Subframes"), s_.rmcSubframes));
    SetLTERMCWindow(s_, ReadPresetInt(settings, QStringLiteral("WindowLen"), s_.rmcWindow));
    // The number goes through the rule like a choice in the combo box, and a missing key passes
    // the current source back in.
    SetLTERMCDataSource(s_, ReadPresetInt(settings, QStringLiteral("Data"), s_.rmcDataSource));
    SetLTECustomBits(s_, settings.value(QStringLiteral("CustomData"), s_.customBits).toString());
  }
  // The controls still show the old record up to here. They are refreshed before updated(), so
  // that a listener finds the page and the record in agreement.
  ShowSettings();
  emit updated();
}
