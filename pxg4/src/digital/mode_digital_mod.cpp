/*
 * Runs the settings page on one record, `s_`, of which the widgets are only a view. A user edit, a
 * preset value or a call from outside enters through a setter slot, which hands it to a function
 * working on `s_`, rewrites the widgets from the result and emits updated(). The three custom
 * objects (constellation, taps, bit string) have no widget here, so they are edited on copies in
 * dialogs and enter the record only through a function that can refuse them with a reason. Order
 * matters in one place: the oversample factor has to be set before the symbol rate.
 */
#include "digital/mode_digital_mod.h"

#include <QPushButton>

#include <cmath>
#include <limits>

#include "digital/digital_mod_editors.h"
#include "digital/digital_mod_loop.h"
#include "dsp/error_queue.h"
#include "widgets/entry_widgets.h"
#include "widgets/enum_combo.h"
#include "widgets/file_dialogs.h"

namespace {

// SavePreset() and LoadPreset() both work inside this group, so a changed name would leave the
// values of existing presets unfound.
const char kGroup[] = "RadioCustom";

// The record as the page stands before its first Preset(): the first item
// of every list, seed 0, no custom taps and no custom bits.
DigitalModSettings ConstructionRecord() {
  DigitalModSettings s;
  s.modulation = DigitalModBPSK;
  s.filterType = FilterTypeRectangular;
  s.sequenceSeed = 0;
  s.customTaps.clear();
  s.customBits.clear();
  return s;
}

// Each item carries its number as item data beside the text. The page works with that number and
// not with the row, so items can be reordered without changing a setting.
void Fill(MyComboBox* box, std::initializer_list<std::pair<const char*, int>> items) {
  for (const auto& item : items) box->addItem(QString::fromLatin1(item.first), item.second);
}

// Goes to the error queue instead of a message box, so a refused part does not hold up the rest of
// the load. The two-argument arg() fills both places in one pass, so a percent sign inside `what`
// or `why` is not taken for a place marker.
void PresetRefused(const QString& what, const QString& why) {
  SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Digital Mod preset: %1 not loaded: %2").arg(what, why));
}

}  // namespace

// The record is initialised before the body runs, so the widgets can be built, laid out, filled
// from it and only then connected.
ModeViewDigitalMod::ModeViewDigitalMod(QWidget* parent)
    : ModeWidget(PXG_MODE_DIGITAL_MOD, parent, true), s_(ConstructionRecord()) {
  trigger_ = new MyComboBox;
  FillEnumCombo(trigger_, kTriggerTypeWords);
  idle_ = new TimeEdit;
  idle_->SetRange(0.0, 1.0);
  symbolRate_ = new FrequencyEdit(1e6);
  modulation_ = new MyComboBox;
  FillEnumCombo(modulation_, kDigitalModWords);
  defineMod_ = new QPushButton(QStringLiteral("Define Modulation"));
  filter_ = new MyComboBox;
  FillEnumCombo(filter_, kFilterTypeWords);
  alpha_ = new DoubleEdit;
  alpha_->SetRange(0.0, 1.0);
  alpha_->SetPrecision(4);
  length_ = new IntLineEdit;
  length_->SetIncrement(true, 1);
  defineFilter_ = new QPushButton(QStringLiteral("Define Filter"));
  sequence_ = new MyComboBox;
  FillEnumCombo(sequence_, kPNSequenceWords);
  seed_ = new IntLineEdit;
  defineSequence_ = new QPushButton(QStringLiteral("Define Sequence"));
  deviation_ = new FrequencyEdit(100e3);
  iqScaling_ = new DoubleEdit;
  iqScaling_->SetRange(0.0, 1.0);
  iqScaling_->SetPrecision(3);
  // Display only: a disabled field takes no typing, while setIQScaling() still changes the value
  // for callers.
  iqScaling_->setEnabled(false);
  oversample_ = new MyComboBox;
  Fill(oversample_, {{"2", 2}, {"4", 4}, {"8", 8}, {"16", 16}, {"32", 32}, {"64", 64}});

  MyFormLayout* form = Form();
  form->addRow(QStringLiteral("Enabled"), EnableButton());
  form->addRow(QStringLiteral("Trigger Mode"), trigger_);
  form->addRow(QStringLiteral("Idle Interval"), idle_);
  form->addRow(QString(), new MyLabel);
  form->addRow(QStringLiteral("Symbol Rate"), symbolRate_);
  form->addRow(QStringLiteral("Modulation Type"), modulation_);
  form->addRow(QString(), defineMod_);
  form->addRow(QStringLiteral("Filter Type"), filter_);
  form->addRow(QStringLiteral("Filter Alpha"), alpha_);
  form->addRow(QStringLiteral("Filter Length (symbols)"), length_);
  form->addRow(QString(), defineFilter_);
  form->addRow(QStringLiteral("Sequence"), sequence_);
  form->addRow(QStringLiteral("Sequence Seed"), seed_);
  form->addRow(QString(), defineSequence_);
  form->addRow(QStringLiteral("FSK Deviation"), deviation_);
  form->addRow(QStringLiteral("I/Q Scaling"), iqScaling_);
  form->addRow(QStringLiteral("Oversample"), oversample_);

  // Comes before the connections below, so this first fill cannot reach a setter or emit
  // updated().
  ShowSettings();

  // The signal delivers a row number, so the lambda ignores it and reads the item's data. The
  // other lists do the same; the second row of the oversample list, for example, stands for 4 and
  // not for 1.
  connect(trigger_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { setTriggerMode(trigger_->currentData().toInt()); });
  connect(idle_, &TimeEdit::valueChanged, this, &ModeViewDigitalMod::setIdleInterval);
  connect(symbolRate_, &FrequencyEdit::valueChanged, this, &ModeViewDigitalMod::setSymbolRate);
  connect(modulation_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { setModulationType(modulation_->currentData().toInt()); });
  connect(defineMod_, &QPushButton::clicked, this, &ModeViewDigitalMod::defineCustomModulation);
  connect(alpha_, &DoubleEdit::editUpdated, this, &ModeViewDigitalMod::setFilterAlpha);
  connect(filter_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { setFilterType(filter_->currentData().toInt()); });
  connect(length_, &IntLineEdit::valueChanged, this, &ModeViewDigitalMod::setFilterLength);
  connect(defineFilter_, &QPushButton::clicked, this, &ModeViewDigitalMod::defineCustomFilter);
  connect(sequence_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { setData(sequence_->currentData().toInt()); });
  connect(seed_, &IntLineEdit::valueChanged, this, &ModeViewDigitalMod::setSequenceSeed);
  connect(defineSequence_, &QPushButton::clicked, this, &ModeViewDigitalMod::defineCustomSequence);
  connect(deviation_, &FrequencyEdit::valueChanged, this, &ModeViewDigitalMod::setFskDeviation);
  connect(iqScaling_, &DoubleEdit::editUpdated, this, &ModeViewDigitalMod::setIQScaling);
  // Unlike currentIndexChanged, activated fires only for a choice by the user, and also when the
  // item already shown is picked again.
  connect(oversample_, QOverload<int>::of(&QComboBox::activated), this, [this](int) { oversampleChanged(); });
}

// Rewrites every field and not just the edited one, because limits tie settings together, as the
// oversample factor does with the symbol rate. The writes must stay inside ShowRecord(): a widget
// that signalled here would call its setter, which would call this method again.
void ModeViewDigitalMod::ShowSettings() {
  ShowRecord([this] {
    trigger_->SetIndexByData(s_.triggerMode);
    idle_->SetTime(s_.idleInterval);
    symbolRate_->SetFrequency(s_.symbolRate);
    alpha_->SetValue(s_.filterAlpha);
    length_->SetInt(s_.filterLength);
    seed_->SetInt(s_.sequenceSeed);
    deviation_->SetFrequency(s_.fskDeviation);
    iqScaling_->SetValue(s_.iqScaling);
    modulation_->SetIndexByData(s_.modulation);
    filter_->SetIndexByData(s_.filterType);
    sequence_->SetIndexByData(s_.sequence);
    oversample_->SetIndexByData(s_.oversample);
  });
}

// The leading :: reaches the free function of the same name, which the member would otherwise
// hide. Its taps are copied one by one into the DSP vector type, and an empty result gives a
// vector of length 0.
DSP::Vec32f ModeViewDigitalMod::GetFilter() const {
  const std::vector<float> taps = ::GetFilter(s_);
  DSP::Vec32f out(static_cast<int>(taps.size()));
  for (std::size_t k = 0; k < taps.size(); ++k) out.ptr()[k] = taps[k];
  return out;
}

BitGenerator ModeViewDigitalMod::GetSequenceGenerator(int bitsPerSymbol) const {
  // An empty custom string is replaced by a single "0", so the generator still has a bit to work
  // on. In the other branch the source number itself is the register order: 15 selects the order
  // 15 sequence.
  if (s_.sequence == kBitSourceCustom) {
    return BitGenerator(s_.customBits.isEmpty() ? QStringLiteral("0") : s_.customBits, bitsPerSymbol);
  }
  return BitGenerator(s_.sequence, bitsPerSymbol, 2);
}

TransmitLoop ModeViewDigitalMod::MakeTransmitLoop() const { return MakeDigitalModLoop(s_); }

// ---- setters ------------------------------------------------------------------------

void ModeViewDigitalMod::setTriggerMode(int mode) {
  // The pattern of the setters below: the capitalised function works on the record and may store
  // something other than its argument.
  SetTriggerMode(s_, mode);
  // Shows what was stored, so an entry that was clamped is replaced in its field by the value in
  // force.
  ShowSettings();
  // Comes last, so a listener that reads the page finds record and widgets in agreement.
  Emit();
}

void ModeViewDigitalMod::setIdleInterval(double seconds) {
  SetIdleInterval(s_, seconds);
  ShowSettings();
  Emit();
}

void ModeViewDigitalMod::setSymbolRate(double rate) {
  // The limits depend on the oversample factor in the record at this moment, so the same argument
  // can be stored differently before and after setOversample().
  SetSymbolRate(s_, rate);
  ShowSettings();
  Emit();
}

void ModeViewDigitalMod::setModulationType(int mod) {
  SetModulationType(s_, mod);
  ShowSettings();
  Emit();
}

void ModeViewDigitalMod::setFilterType(int type) {
  SetFilterType(s_, type);
  ShowSettings();
  Emit();
}

void ModeViewDigitalMod::setData(int source) {
  SetBitSource(s_, source);
  ShowSettings();
  Emit();
}

void ModeViewDigitalMod::setSequenceSeed(int seed) {
  SetSequenceSeed(s_, seed);
  ShowSettings();
  Emit();
}

void ModeViewDigitalMod::setFilterAlpha(double alpha) {
  SetFilterAlpha(s_, alpha);
  ShowSettings();
  Emit();
}

void ModeViewDigitalMod::setFilterLength(int symbols) {
  SetFilterLength(s_, symbols);
  ShowSettings();
  Emit();
}

void ModeViewDigitalMod::setFskDeviation(double hz) {
  SetFskDeviation(s_, hz);
  ShowSettings();
  Emit();
}

void ModeViewDigitalMod::setIQScaling(double scale) {
  SetIQScaling(s_, scale);
  ShowSettings();
  Emit();
}

void ModeViewDigitalMod::setOversample(int os) {
  SetOversample(s_, os);
  ShowSettings();
  Emit();
}

// Takes the factor from the list and not from an argument, so a direct call applies whatever the
// list shows.
void ModeViewDigitalMod::oversampleChanged() { setOversample(oversample_->currentData().toInt()); }

void ModeViewDigitalMod::ClampSymbolRateWithOversample() {
  ::ClampSymbolRateWithOversample(s_);
  // The corrected rate is shown but not announced: unlike the setters, this method emits nothing,
  // so a caller that needs listeners to follow must see to that itself.
  ShowSettings();
}

bool ModeViewDigitalMod::setDataSequence(const QString& bits, QString* why) { return SetDataSequence(s_, bits, why); }

bool ModeViewDigitalMod::applyDataSequence(const QString& bits, QString* why) {
  // A refusal returns before the signal, with the old string still in place. No widget shows the
  // bits, so none has to be refreshed.
  if (!SetDataSequence(s_, bits, why)) return false;
  // With a PN source selected the string is only kept for later: storing "0110" while the source
  // is 15 emits nothing, and choosing the custom source afterwards announces itself through
  // setData().
  if (s_.sequence == kBitSourceCustom) Emit();
  return true;
}

bool ModeViewDigitalMod::setCustomMod(const CustomIQMod& mod, QString* why) {
  // Needs no widget refresh either. Unlike applyDataSequence(), an accepted constellation is
  // announced whichever modulation is selected.
  if (!SetCustomMod(s_, mod, why)) return false;
  Emit();
  return true;
}

// ---- editors --------------------------------------------------------------------------

void ModeViewDigitalMod::defineCustomModulation() {
  // The editor works on a copy, so cancelling leaves the record alone.
  CustomIQMod mod = s_.customMod;
  if (!EditCustomModulation(this, mod)) return;
  QString why;
  if (!setCustomMod(mod, &why)) ShowMessageBox(this, QStringLiteral("Error Encountered"), why);
}

void ModeViewDigitalMod::defineCustomSequence() {
  QString bits = s_.customBits;
  if (!EditBitSequence(this, bits)) return;
  QString why;
  // The editor's acceptance is not the last word: the string is checked again on its way into the
  // record, and `why` holds the reason if it fails.
  if (!applyDataSequence(bits, &why)) ShowMessageBox(this, QStringLiteral("Error Encountered"), why);
}

void ModeViewDigitalMod::defineCustomFilter() {
  std::vector<float> taps = s_.customTaps;
  // Only a result of 1 stores the edited copy; after another result the record's taps stay as they
  // were.
  if (EditPulseShapingFilter(this, taps, s_.oversample) == 1) {
    QString why;
    if (!SetCustomTaps(s_, taps, &why)) ShowMessageBox(this, QStringLiteral("Error Encountered"), why);
  }
  // With another filter type selected, new taps are kept without an announcement until the custom
  // type is chosen.
  if (s_.filterType == FilterTypeCustom) Emit();
}

// ---- presets --------------------------------------------------------------------------

void ModeViewDigitalMod::Preset() {
  // Each setter emits on its own, so listeners are called repeatedly and see records that are part
  // old, part new until the sequence ends.
  setTriggerMode(DigitalModTriggerContinuous);
  setIdleInterval(0.0);
  // The factor before the rate, as when a preset is loaded: 1 MHz must not
  // be clamped against the factor the page had before.
  setOversample(4);
  setSymbolRate(1e6);
  setModulationType(DigitalModQPSK);
  setFilterType(FilterTypeRootRaisedCosine);
  setFilterAlpha(0.35);
  setFilterLength(8);
  setData(15);
  setSequenceSeed(23);
  setFskDeviation(100e3);
  // The bits and taps are written straight into the record, since no widget shows them.
  SetDataSequence(s_, QStringLiteral("0000"));
  SetCustomTaps(s_, DigitalModSettings::DefaultCustomTaps());
}

void ModeViewDigitalMod::SavePreset(QSettings& settings) const {
  PresetGroup group(settings, QString::fromLatin1(kGroup));
  settings.setValue(QStringLiteral("TriggerMode"), s_.triggerMode);
  settings.setValue(QStringLiteral("OffTime"), s_.idleInterval);
  settings.setValue(QStringLiteral("SymbolRate"), s_.symbolRate);
  // The enumerators are stored as plain numbers, which makes their values part of the preset
  // format: renumbering them would change what existing presets mean.
  settings.setValue(QStringLiteral("ModulationType"), static_cast<int>(s_.modulation));
  settings.setValue(QStringLiteral("FilterType"), static_cast<int>(s_.filterType));
  settings.setValue(QStringLiteral("FilterAlpha"), s_.filterAlpha);
  settings.setValue(QStringLiteral("FilterLength"), s_.filterLength);
  settings.setValue(QStringLiteral("Sequence"), s_.sequence);
  settings.setValue(QStringLiteral("SequenceSeed"), s_.sequenceSeed);
  settings.setValue(QStringLiteral("FskDeviation"), s_.fskDeviation);
  settings.setValue(QStringLiteral("Oversample"), s_.oversample);
  SaveCustomMod(s_.customMod, settings);
  // Giving the size up front records the length even for an empty list, and when a shorter list
  // overwrites a longer one it tells the reader where to stop.
  settings.beginWriteArray(QStringLiteral("CustomFilter"), static_cast<int>(s_.customTaps.size()));
  for (std::size_t k = 0; k < s_.customTaps.size(); ++k) {
    settings.setArrayIndex(static_cast<int>(k));
    // Widening a float to double is exact; LoadPreset() narrows it again.
    settings.setValue(QStringLiteral("Tap"), static_cast<double>(s_.customTaps[k]));
  }
  settings.endArray();
  // Must follow endArray(), or the key would be written inside the last array entry.
  settings.setValue(QStringLiteral("CustomBitString"), s_.customBits);
}

void ModeViewDigitalMod::LoadPreset(QSettings& settings) {
  // The current value is the fallback for each key below, and the values pass through the ordinary
  // setters, so numbers edited by hand meet the same limits as typed ones.
  PresetGroup group(settings, QString::fromLatin1(kGroup));
  setTriggerMode(ReadPresetInt(settings, QStringLiteral("TriggerMode"), s_.triggerMode));
  setIdleInterval(ReadPresetDouble(settings, QStringLiteral("OffTime"), s_.idleInterval));
  // The oversample factor first: the symbol rate's limits depend on it, so a
  // preset's own rate survives whatever factor the page had before.
  setOversample(ReadPresetInt(settings, QStringLiteral("Oversample"), s_.oversample));
  setSymbolRate(ReadPresetDouble(settings, QStringLiteral("SymbolRate"), s_.symbolRate));
  setModulationType(ReadPresetInt(settings, QStringLiteral("ModulationType"), s_.modulation));
  setFilterType(ReadPresetInt(settings, QStringLiteral("FilterType"), s_.filterType));
  setFilterAlpha(ReadPresetDouble(settings, QStringLiteral("FilterAlpha"), s_.filterAlpha));
  setFilterLength(ReadPresetInt(settings, QStringLiteral("FilterLength"), s_.filterLength));
  setData(ReadPresetInt(settings, QStringLiteral("Sequence"), s_.sequence));
  setSequenceSeed(ReadPresetInt(settings, QStringLiteral("SequenceSeed"), s_.sequenceSeed));
  setFskDeviation(ReadPresetDouble(settings, QStringLiteral("FskDeviation"), s_.fskDeviation));

  QString why;
  // A preset without the constellation (one written by hand, or holding only
  // some of the instrument's settings) keeps the current one.
  if (settings.childGroups().contains(QStringLiteral("CustomMod"))) {
    // Loaded over a copy, so a constellation that fails its check leaves the record's own in use.
    CustomIQMod mod = s_.customMod;
    LoadCustomMod(mod, settings);
    if (!SetCustomMod(s_, mod, &why)) PresetRefused(QStringLiteral("custom modulation"), why);
  }

  // A size beyond what the filter takes is refused before anything is
  // allocated for it.
  const int size = settings.beginReadArray(QStringLiteral("CustomFilter"));
  std::vector<float> taps;
  bool tapsRead = true;
  if (size > kMaxPulseTaps) {
    tapsRead = false;
    why = QStringLiteral("%1 taps, at most %2").arg(size).arg(kMaxPulseTaps);
  } else if (size > 0) {
    // Starting from the current taps gives each entry a fallback. With 3 current taps and a stored
    // size of 5, unreadable entries 0 to 2 keep their old values and entries 3 and 4 become 0.
    taps = s_.customTaps;
    taps.resize(static_cast<std::size_t>(size), 0.0f);
    for (int k = 0; k < size; ++k) {
      settings.setArrayIndex(k);
      const double old = taps[static_cast<std::size_t>(k)];
      const double v = ReadPresetDouble(settings, QStringLiteral("Tap"), old);
      // Tested before the cast, because converting a double beyond float's range is undefined.
      // 1e39 exceeds the limit of about 3.4e38 and keeps the old tap; a NaN fails the comparison
      // too and does the same.
      const bool fitsFloat = std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max());
      taps[static_cast<std::size_t>(k)] = static_cast<float>(fitsFloat ? v : old);
    }
  }
  // Closes the array on the refused path as well; otherwise the bit string below would be looked
  // up inside it.
  settings.endArray();
  // When the size was refused, SetCustomTaps() is not called, so `why` still holds the message
  // about the count. A missing or empty array arrives here as an empty list and is left to that
  // function's check.
  if (!tapsRead || !SetCustomTaps(s_, taps, &why)) PresetRefused(QStringLiteral("custom filter"), why);

  const QString bits = settings.value(QStringLiteral("CustomBitString"), s_.customBits).toString();
  if (!SetDataSequence(s_, bits, &why)) PresetRefused(QStringLiteral("custom bit string"), why);
}
