/*
 * Keeps the impairment settings in one record, s_, and shows them in a form. A user's change
 * reaches a setter, which stores it in s_, within limits where it has them, lets ShowSettings()
 * write the record back to the widgets with their signals blocked, and emits impairmentsChanged().
 * The flatness table, channel taps and phase-noise curve are edited on copies in modal dialogs and
 * stored on acceptance. LoadPreset() sends the single values through the same setters, so file
 * input meets the same limits as typed input.
 */
#include "digital/impairment_editor.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "digital/filter_editors.h"
#include "digital/flatness_editor.h"
#include "digital/phase_noise_editor.h"
#include "dsp/error_queue.h"
#include "generators/digital_mod_settings.h"
#include "generators/flatness_file.h"
#include "widgets/entry_widgets.h"
#include "widgets/small_widgets.h"

namespace {

constexpr double kLevelOffsetLimit = 100.0;
constexpr double kTimebaseLimitPpm = 2.0;
constexpr int kIQOffsetLimit = 1024;
constexpr double kPhaseImbalanceLimitDeg = 180.0;
constexpr double kAmplImbalanceLimitDb = 50.0;
constexpr double kSampleRateErrorLimitPpm = 2000.0;
constexpr double kMinSnrDb = 0.0;
constexpr double kMaxSnrDb = 100.0;
constexpr double kMinAWGNBandwidth = 1e3;
constexpr double kMaxAWGNBandwidth = 40e6;

// A stored preset value, or `current` when the key is missing or does not
// hold a finite number: a damaged file never moves a setting to 0 or NaN.
double ReadDouble(const QSettings& st, const char* key, double current) {
  const QVariant v = st.value(QLatin1String(key));
  if (!v.isValid()) return current;
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok && std::isfinite(d) ? d : current;
}

int ReadInt(const QSettings& st, const char* key, int current) {
  const QVariant v = st.value(QLatin1String(key));
  if (!v.isValid()) return current;
  bool ok = false;
  const int i = v.toInt(&ok);
  // A text that is not a whole number, or is beyond the int range, fails to convert and keeps the
  // current value.
  return ok ? i : current;
}

// Reads a preset array entry by entry. A count beyond what the table's
// editor makes, or an entry that is not there at all (none of its keys), is
// not a table this program wrote: the array is refused whole with a record
// and the caller keeps its table. Nothing is made for an entry before it is
// found, so a count of 2^31 in a damaged file costs nothing.
template <class ReadEntry>
bool ReadPresetArray(QSettings& st, const char* name, int maxCount, std::initializer_list<const char*> keys,
                     ReadEntry readEntry) {
  // An empty why means that nothing has gone wrong so far; it ends the loop and decides the
  // result. With maxCount 256, a count of 300 sets it at once and no entry is looked at. A count
  // of 0 succeeds without a call of readEntry.
  const int count = st.beginReadArray(QLatin1String(name));
  QString why;
  if (count < 0 || count > maxCount) why = QStringLiteral("%1 entries, at most %2").arg(count).arg(maxCount);
  for (int k = 0; why.isEmpty() && k < count; ++k) {
    // Selects the entry for contains() here and for the reads inside readEntry, which therefore
    // uses plain key names. One present key is enough; readEntry decides what stands in for the
    // others.
    st.setArrayIndex(k);
    const bool present = std::any_of(keys.begin(), keys.end(), [&st](const char* key) { return st.contains(QLatin1String(key)); });
    if (!present) {
      why = QStringLiteral("entry %1 of %2 is missing").arg(k + 1).arg(count);
      break;
    }
    readEntry();
  }
  // Reached on refusal as well, because the break leaves just the loop. An array left open would
  // put the caller's later keys under the wrong prefix. Entries that readEntry took before a
  // refusal remain in the caller's local list, so the caller must look at the result before using
  // it.
  st.endArray();
  if (why.isEmpty()) return true;
  SysErr::AddSystemError(ErrInvalidParameter,
                         QStringLiteral("Impairments preset: %1 not loaded: %2").arg(QLatin1String(name), why));
  return false;
}

bool ReadBool(const QSettings& st, const char* key, bool current) {
  const QVariant v = st.value(QLatin1String(key));
  if (!v.isValid()) return current;
  // QSettings hands INI values back as text; only the texts a bool is
  // written as count, anything else keeps the setting.
  const QString text = v.toString().trimmed().toLower();
  // Case and surrounding blanks do not matter: " TRUE " reads as true. A text such as "yes"
  // matches neither line and gives back the current value.
  if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
  if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
  return current;
}

DoubleEdit* MakeDoubleEdit(const char* name, int decimals, double step, QWidget* parent) {
  auto* e = new DoubleEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->SetPrecision(decimals);
  // A step of 0 means that SetStep() is not called and the edit keeps its own stepping behaviour.
  if (step > 0) e->SetStep(true, step);
  return e;
}

MyCheckBox* MakeCheckBox(const char* name, QWidget* parent) {
  auto* b = new MyCheckBox(parent);
  b->setObjectName(QLatin1String(name));
  return b;
}

QPushButton* MakeButton(const char* name, const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  // In a dialog, an auto-default button could be pressed by a Return that was meant for an edit
  // field.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// The order matters: Preset() ends in ShowSettings(), which writes to the widgets that BuildForm()
// creates.
ImpairmentWidget::ImpairmentWidget(QWidget* parent) : QWidget(parent) {
  BuildForm();
  Preset();
}

ImpairmentWidget::~ImpairmentWidget() = default;

// Creates the widgets, lays them out and connects them. The values placed here are provisional, as
// the constructor calls Preset() right after. The object names of the number edits are the same
// texts that SavePreset() uses as keys.
void ImpairmentWidget::BuildForm() {
  auto* outer = new QHBoxLayout(this);
  auto* form = new MyFormLayout;
  form->setVerticalSpacing(QFontMetrics(font()).descent());
  outer->addLayout(form);
  // Takes the spare width, so the form stays at the left instead of being stretched.
  outer->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

  levelOffset_ = MakeDoubleEdit("LevelOffset", 2, 1.0, this);
  userFlatness_ = MakeCheckBox("UserFlatnessEnabled", this);
  defineFlatness_ = MakeButton("DefineUserFlatness", tr("Define User Flatness"), this);
  timebase_ = MakeDoubleEdit("TimebaseAdjust", 3, 0.01, this);
  frequencyOffset_ = new FrequencyEdit(0.0, this);
  frequencyOffset_->setObjectName(QStringLiteral("FreqOffset"));
  invertSpectrum_ = MakeCheckBox("InvertSpectrum", this);
  lowSpur_ = MakeCheckBox("LowSpurMode", this);
  iOffset_ = new IntLineEdit(this);
  iOffset_->setObjectName(QStringLiteral("IOffset"));
  iOffset_->SetIncrement(true, 1);
  qOffset_ = new IntLineEdit(this);
  qOffset_->setObjectName(QStringLiteral("QOffset"));
  qOffset_->SetIncrement(true, 1);
  phaseImbalance_ = MakeDoubleEdit("IQImbalancePhase", 3, 0.0, this);
  amplImbalance_ = MakeDoubleEdit("IQImbalanceAmpl", 3, 0.0, this);
  sampleRateError_ = MakeDoubleEdit("SampleRateError", 3, 0.0, this);
  awgn_ = MakeCheckBox("AWGNEnabled", this);
  snr_ = MakeDoubleEdit("AWGNSNR", 3, 0.0, this);
  awgnBandwidth_ = new FrequencyEdit(s_.awgnBandwidth, this);
  awgnBandwidth_->setObjectName(QStringLiteral("AWGNBW"));
  channelFilter_ = MakeCheckBox("ChannelFilterEnabled", this);
  defineChannelFilter_ = MakeButton("DefineChannelFilter", tr("Define Channel Filter"), this);
  phaseNoise_ = MakeCheckBox("PhaseNoiseEnabled", this);
  definePhaseNoise_ = MakeButton("DefinePhaseNoise", tr("Define Phase Noise Impairments"), this);

  form->addRow(tr("Level Offset (dB)"), levelOffset_);
  form->addRow(tr("User Flatness"), userFlatness_);
  form->addRow(QString(), defineFlatness_);
  form->addRow(tr("Timebase Offset (ppm)"), timebase_);
  form->addRow(tr("Frequency Offset"), frequencyOffset_);
  form->addRow(tr("Invert Spectrum"), invertSpectrum_);
  form->addRow(tr("Low Spur Mode"), lowSpur_);
  form->addRow(tr("I Offset"), iOffset_);
  form->addRow(tr("Q Offset"), qOffset_);
  form->addRow(tr("I/Q Phase Imbalance (deg)"), phaseImbalance_);
  form->addRow(tr("I/Q Ampl Imbalance (dB)"), amplImbalance_);
  form->addRow(tr("Sample Rate Error (ppm)"), sampleRateError_);
  form->addRow(tr("AWGN Enabled"), awgn_);
  form->addRow(tr("AWGN SNR (dB)"), snr_);
  form->addRow(tr("AWGN Bandwidth"), awgnBandwidth_);
  form->addRow(tr("Channel Filter Enabled"), channelFilter_);
  form->addRow(QString(), defineChannelFilter_);
  form->addRow(tr("Phase Noise Enabled"), phaseNoise_);
  form->addRow(QString(), definePhaseNoise_);

  // The edits report through editUpdated or valueChanged, which a write from code may also set
  // off; ShowSettings() therefore blocks them while it fills the form.
  connect(levelOffset_, &DoubleEdit::editUpdated, this, &ImpairmentWidget::setLevelOffset);
  connect(timebase_, &DoubleEdit::editUpdated, this, &ImpairmentWidget::setTimebaseAdjust);
  connect(frequencyOffset_, &FrequencyEdit::valueChanged, this, &ImpairmentWidget::setFrequencyOffset);
  connect(iOffset_, &IntLineEdit::valueChanged, this, &ImpairmentWidget::setIOffset);
  connect(qOffset_, &IntLineEdit::valueChanged, this, &ImpairmentWidget::setQOffset);
  connect(phaseImbalance_, &DoubleEdit::editUpdated, this, &ImpairmentWidget::setIQPhaseImbalance);
  connect(amplImbalance_, &DoubleEdit::editUpdated, this, &ImpairmentWidget::setIQAmplImbalance);
  connect(sampleRateError_, &DoubleEdit::editUpdated, this, &ImpairmentWidget::setSampleRateError);
  connect(snr_, &DoubleEdit::editUpdated, this, &ImpairmentWidget::setAWGNSNR);
  connect(awgnBandwidth_, &FrequencyEdit::valueChanged, this, &ImpairmentWidget::setAWGNBW);
  // The boxes go through their setters too (the record is the truth), each
  // click still giving exactly one impairmentsChanged().
  connect(userFlatness_, &QAbstractButton::clicked, this, &ImpairmentWidget::setUserFlatnessEnabled);
  connect(invertSpectrum_, &QAbstractButton::clicked, this, &ImpairmentWidget::setInvertSpectrum);
  connect(lowSpur_, &QAbstractButton::clicked, this, &ImpairmentWidget::setLowSpurMode);
  connect(awgn_, &QAbstractButton::clicked, this, &ImpairmentWidget::setAWGNEnabled);
  connect(channelFilter_, &QAbstractButton::clicked, this, &ImpairmentWidget::setChannelFilterEnabled);
  connect(phaseNoise_, &QAbstractButton::clicked, this, &ImpairmentWidget::setPhaseNoiseEnabled);
  connect(defineFlatness_, &QAbstractButton::clicked, this, &ImpairmentWidget::defineUserFlatness);
  connect(defineChannelFilter_, &QAbstractButton::clicked, this, &ImpairmentWidget::defineChannelFilter);
  connect(definePhaseNoise_, &QAbstractButton::clicked, this, &ImpairmentWidget::definePhaseNoise);
  // Emitted on the output thread: queued to the GUI thread, which alone
  // writes the field.
  connect(this, &ImpairmentWidget::forceAWGNBandwidthSignal, this, &ImpairmentWidget::forceAWGNBandwidthSlot);
}

// Writes the whole record to the form, so an edit shows the stored value even where the typed one
// was clamped or refused. The blockers live until the function returns. Without them, a signal
// caused by one of these writes would enter a setter, which calls this function again and emits
// impairmentsChanged() for a change nobody made. The three Define buttons show no setting and need
// no blocker.
void ImpairmentWidget::ShowSettings() {
  const QSignalBlocker b1(levelOffset_), b2(userFlatness_), b3(timebase_), b4(frequencyOffset_),
      b5(invertSpectrum_), b6(lowSpur_), b7(iOffset_), b8(qOffset_), b9(phaseImbalance_), b10(amplImbalance_),
      b11(sampleRateError_), b12(awgn_), b13(snr_), b14(awgnBandwidth_), b15(channelFilter_), b16(phaseNoise_);
  levelOffset_->SetValue(s_.levelOffset);
  userFlatness_->setChecked(s_.userFlatnessEnabled);
  timebase_->SetValue(s_.timebaseOffsetPpm);
  frequencyOffset_->SetFrequency(s_.frequencyOffset);
  invertSpectrum_->setChecked(s_.invertSpectrum);
  lowSpur_->setChecked(s_.lowSpurMode);
  iOffset_->SetInt(s_.iOffset);
  qOffset_->SetInt(s_.qOffset);
  phaseImbalance_->SetValue(s_.phaseImbalanceDeg);
  amplImbalance_->SetValue(s_.amplImbalanceDb);
  sampleRateError_->SetValue(s_.sampleRateErrorPpm);
  awgn_->setChecked(s_.awgnEnabled);
  snr_->SetValue(s_.awgnSnrDb);
  awgnBandwidth_->SetFrequency(s_.awgnBandwidth);
  channelFilter_->setChecked(s_.channelFilterEnabled);
  phaseNoise_->setChecked(s_.phaseNoiseEnabled);
}

// Replaces the complete record, tables and curve included, with the defaults of
// ImpairmentSettings. Unlike the setters it does not emit impairmentsChanged(), so a caller that
// wants the output to follow has to see to that itself.
void ImpairmentWidget::Preset() {
  s_ = ImpairmentSettings();
  ShowSettings();
}

// Fills a new vector, so changes to the returned taps do not reach s_.
DSP::Vec<c32> ImpairmentWidget::GetChannelFilter() const {
  DSP::Vec<c32> taps(static_cast<int>(s_.channelFilter.size()));
  std::copy(s_.channelFilter.begin(), s_.channelFilter.end(), taps.ptr());
  return taps;
}

bool ImpairmentWidget::SetChannelFilter(const DSP::Vec<c32>& taps, QString* why) {
  // A remote client reaches this as well as the editor. The editor lets out
  // 4 to 256 taps; a remote list may be shorter (a single tap is a plain
  // complex gain) but never empty, longer or non-finite.
  if (!ValidateChannelTaps(taps.ptr(), taps.Size(), why, 1)) return false;
  // Reached with valid taps only, so a refused list leaves the stored filter complete. No signal
  // is given here; defineChannelFilter() emits it after its call.
  s_.channelFilter.assign(taps.ptr(), taps.ptr() + taps.Size());
  return true;
}

// Keeps the given order and drops points with a non-finite half: of (1e9, 0.5) and (2e9, NaN) just
// the first is stored. The argument must not be s_.userFlatness itself, because that is cleared
// before the loop reads the argument. The caller emits impairmentsChanged().
void ImpairmentWidget::SetUserFlatness(const std::vector<FlatnessEntry>& table) {
  s_.userFlatness.clear();
  for (const FlatnessEntry& e : table) {
    if (std::isfinite(e.frequency) && std::isfinite(e.correction)) s_.userFlatness.push_back(e);
  }
}

// Works like SetUserFlatness(): the old curve is cleared first, points with a non-finite offset or
// level are left out, and the signal is the caller's task.
void ImpairmentWidget::SetPhaseNoiseCurve(const QVector<PhaseNoiseImpairmentPoint>& curve) {
  s_.phaseNoiseCurve.clear();
  for (const PhaseNoiseImpairmentPoint& p : curve) {
    if (std::isfinite(p.offset) && std::isfinite(p.level)) s_.phaseNoiseCurve.push_back(p);
  }
}

// The common part of the double setters; field is a member of s_. True means that a value was
// stored, possibly a clamped one, and that the caller should emit impairmentsChanged(). A level
// offset of 150 is stored as 100 and shown as 100, while NaN changes nothing and returns false.
// The finite test has to come first, as std::clamp() would hand a NaN through.
bool ImpairmentWidget::StoreDouble(double value, double lo, double hi, double& field) {
  if (!std::isfinite(value)) {
    // The widget may show the rejected text; put the stored value back.
    ShowSettings();
    return false;
  }
  // The store comes before ShowSettings(), which would otherwise put the old value back into the
  // edit.
  field = std::clamp(value, lo, hi);
  ShowSettings();
  return true;
}

void ImpairmentWidget::setLevelOffset(double db) {
  if (StoreDouble(db, -kLevelOffsetLimit, kLevelOffsetLimit, s_.levelOffset)) emit impairmentsChanged();
}

// A bool needs no check, so this setter and the other on/off setters store, show and emit without
// a condition. Setting the value it already has emits as well.
void ImpairmentWidget::setUserFlatnessEnabled(bool on) {
  s_.userFlatnessEnabled = on;
  ShowSettings();
  emit impairmentsChanged();
}

void ImpairmentWidget::setTimebaseAdjust(double ppm) {
  if (StoreDouble(ppm, -kTimebaseLimitPpm, kTimebaseLimitPpm, s_.timebaseOffsetPpm)) emit impairmentsChanged();
}

void ImpairmentWidget::setFrequencyOffset(double hz) {
  // No limit of its own: the device wrapper holds the corrected frequency
  // to the instrument's range.
  const double inf = std::numeric_limits<double>::infinity();
  // Infinite bounds make the clamp do nothing, while StoreDouble() still refuses an infinite or
  // NaN offset.
  if (StoreDouble(hz, -inf, inf, s_.frequencyOffset)) emit impairmentsChanged();
}

void ImpairmentWidget::setInvertSpectrum(bool on) {
  s_.invertSpectrum = on;
  ShowSettings();
  emit impairmentsChanged();
}

void ImpairmentWidget::setLowSpurMode(bool on) {
  s_.lowSpurMode = on;
  ShowSettings();
  emit impairmentsChanged();
}

void ImpairmentWidget::setIOffset(int v) {
  // An int is always finite, so out-of-range input is clamped and never refused: 2000 becomes 1024
  // and -2000 becomes -1024.
  s_.iOffset = std::clamp(v, -kIQOffsetLimit, kIQOffsetLimit);
  ShowSettings();
  emit impairmentsChanged();
}

void ImpairmentWidget::setQOffset(int v) {
  s_.qOffset = std::clamp(v, -kIQOffsetLimit, kIQOffsetLimit);
  ShowSettings();
  emit impairmentsChanged();
}

void ImpairmentWidget::setIQPhaseImbalance(double deg) {
  if (StoreDouble(deg, -kPhaseImbalanceLimitDeg, kPhaseImbalanceLimitDeg, s_.phaseImbalanceDeg)) {
    emit impairmentsChanged();
  }
}

void ImpairmentWidget::setIQAmplImbalance(double db) {
  if (StoreDouble(db, -kAmplImbalanceLimitDb, kAmplImbalanceLimitDb, s_.amplImbalanceDb)) emit impairmentsChanged();
}

void ImpairmentWidget::setSampleRateError(double ppm) {
  if (StoreDouble(ppm, -kSampleRateErrorLimitPpm, kSampleRateErrorLimitPpm, s_.sampleRateErrorPpm)) {
    emit impairmentsChanged();
  }
}

void ImpairmentWidget::setAWGNEnabled(bool on) {
  s_.awgnEnabled = on;
  ShowSettings();
  emit impairmentsChanged();
}

void ImpairmentWidget::setAWGNSNR(double db) {
  if (StoreDouble(db, kMinSnrDb, kMaxSnrDb, s_.awgnSnrDb)) emit impairmentsChanged();
}

void ImpairmentWidget::setAWGNBW(double hz) {
  // The bounds are 1 kHz and 40 MHz, so a typed 100 MHz is stored as 40 MHz.
  // forceAWGNBandwidthSlot() does not go through here and is not held to them.
  if (StoreDouble(hz, kMinAWGNBandwidth, kMaxAWGNBandwidth, s_.awgnBandwidth)) emit impairmentsChanged();
}

void ImpairmentWidget::setChannelFilterEnabled(bool on) {
  s_.channelFilterEnabled = on;
  ShowSettings();
  emit impairmentsChanged();
}

void ImpairmentWidget::setPhaseNoiseEnabled(bool on) {
  s_.phaseNoiseEnabled = on;
  ShowSettings();
  emit impairmentsChanged();
}

// The editor gets the table in Hz and gives it back in Hz. A cancelled dialog returns before
// anything is stored or emitted.
void ImpairmentWidget::defineUserFlatness() {
  FlatnessEditor editor(s_.userFlatness, this);
  if (editor.exec() != QDialog::Accepted) return;
  SetUserFlatness(editor.GetData());
  // The new table reaches the output only with a restart.
  emit impairmentsChanged();
}

// Runs the dialog on a copy of the taps and writes to the argument only on acceptance, so after
// false the caller's list is unchanged. It neither touches s_ nor emits, which leaves both to the
// caller. The copying back and forth is needed because the record holds a std::vector and the
// dialog takes a DSP::Vec.
bool ImpairmentWidget::EditChannelFilter(std::vector<c32>& taps) {
  DSP::Vec<c32> copy(static_cast<int>(taps.size()));
  std::copy(taps.begin(), taps.end(), copy.ptr());
  ChannelFilterEditorDialog editor(copy, this);
  if (editor.exec() != QDialog::Accepted) return false;
  const DSP::Vec<c32> edited = editor.GetTaps();
  taps.assign(edited.ptr(), edited.ptr() + edited.Size());
  return true;
}

void ImpairmentWidget::defineChannelFilter() {
  // A local list, so the stored filter changes only through SetChannelFilter() and its check.
  std::vector<c32> taps = s_.channelFilter;
  if (EditChannelFilter(taps)) {
    DSP::Vec<c32> copy(static_cast<int>(taps.size()));
    std::copy(taps.begin(), taps.end(), copy.ptr());
    SetChannelFilter(copy);
  }
  // Accepted or not: the output restarts once.
  emit impairmentsChanged();
}

void ImpairmentWidget::definePhaseNoise() {
  PhaseNoiseEditor editor(s_.phaseNoiseCurve, this);
  if (editor.exec() != QDialog::Accepted) return;
  // Goes through the setter, so that non-finite points are dropped here too.
  SetPhaseNoiseCurve(editor.GetPoints());
  emit impairmentsChanged();
}

// Stores the bandwidth as given, without the clamp of setAWGNBW(): a forced 80 MHz stays 80 MHz.
// It also emits no impairmentsChanged(), which makes it a correction of the record and the form
// and not a request for a new start. A non-finite value is ignored.
void ImpairmentWidget::forceAWGNBandwidthSlot(double bandwidth) {
  if (!std::isfinite(bandwidth)) return;
  s_.awgnBandwidth = bandwidth;
  ShowSettings();
}

// Keys are relative to the group, so beginGroup() and endGroup() have to stay paired, and each
// array has to be closed before the next key outside it is written.
void ImpairmentWidget::SavePreset(QSettings& st) const {
  st.beginGroup(QStringLiteral("Impairments"));
  st.setValue(QStringLiteral("LevelOffset"), s_.levelOffset);
  st.setValue(QStringLiteral("UserFlatnessEnabled"), s_.userFlatnessEnabled);
  st.setValue(QStringLiteral("TimebaseAdjust"), s_.timebaseOffsetPpm);
  st.setValue(QStringLiteral("FreqOffset"), s_.frequencyOffset);
  st.setValue(QStringLiteral("InvertSpectrum"), s_.invertSpectrum);
  st.setValue(QStringLiteral("LowSpurMode"), s_.lowSpurMode);
  // From the two signed halves of the device word, as the device gets them.
  const std::uint32_t iq = GetIQOffset();
  st.setValue(QStringLiteral("IOffset"), static_cast<int>(static_cast<std::int16_t>(iq & 0xFFFFu)));
  st.setValue(QStringLiteral("QOffset"), static_cast<int>(static_cast<std::int16_t>(iq >> 16)));
  st.setValue(QStringLiteral("IQImbalancePhase"), s_.phaseImbalanceDeg);
  st.setValue(QStringLiteral("IQImbalanceAmpl"), s_.amplImbalanceDb);
  st.setValue(QStringLiteral("SampleRateError"), s_.sampleRateErrorPpm);
  st.setValue(QStringLiteral("AWGNEnabled"), s_.awgnEnabled);
  st.setValue(QStringLiteral("AWGNSNR"), s_.awgnSnrDb);
  st.setValue(QStringLiteral("AWGNBW"), s_.awgnBandwidth);
  st.setValue(QStringLiteral("ChannelFilterEnabled"), s_.channelFilterEnabled);
  // The size is written explicitly, so an empty table is recorded as 0 entries and
  // ReadPresetArray() knows how many to expect.
  st.beginWriteArray(QStringLiteral("UserFlatness"), static_cast<int>(s_.userFlatness.size()));
  for (std::size_t i = 0; i < s_.userFlatness.size(); ++i) {
    st.setArrayIndex(static_cast<int>(i));
    st.setValue(QStringLiteral("Frequency"), s_.userFlatness[i].frequency);
    st.setValue(QStringLiteral("Correction"), s_.userFlatness[i].correction);
  }
  st.endArray();
  st.beginWriteArray(QStringLiteral("ChannelFilter"), static_cast<int>(s_.channelFilter.size()));
  for (std::size_t i = 0; i < s_.channelFilter.size(); ++i) {
    st.setArrayIndex(static_cast<int>(i));
    // Widened to double, which holds a float exactly, so the narrowing in LoadPreset() starts from
    // the same number.
    st.setValue(QStringLiteral("Real"), static_cast<double>(s_.channelFilter[i].real()));
    st.setValue(QStringLiteral("Imag"), static_cast<double>(s_.channelFilter[i].imag()));
  }
  st.endArray();
  st.endGroup();
}

void ImpairmentWidget::LoadPreset(QSettings& st) {
  st.beginGroup(QStringLiteral("Impairments"));
  // The current value is the fallback, so a missing or damaged key passes the old setting through
  // its setter again and changes nothing. Each of these setters clamps, refreshes the form and
  // emits by itself.
  setLevelOffset(ReadDouble(st, "LevelOffset", s_.levelOffset));
  setUserFlatnessEnabled(ReadBool(st, "UserFlatnessEnabled", s_.userFlatnessEnabled));
  setTimebaseAdjust(ReadDouble(st, "TimebaseAdjust", s_.timebaseOffsetPpm));
  setFrequencyOffset(ReadDouble(st, "FreqOffset", s_.frequencyOffset));
  setInvertSpectrum(ReadBool(st, "InvertSpectrum", s_.invertSpectrum));
  setLowSpurMode(ReadBool(st, "LowSpurMode", s_.lowSpurMode));
  setIOffset(ReadInt(st, "IOffset", s_.iOffset));
  setQOffset(ReadInt(st, "QOffset", s_.qOffset));
  setIQPhaseImbalance(ReadDouble(st, "IQImbalancePhase", s_.phaseImbalanceDeg));
  setIQAmplImbalance(ReadDouble(st, "IQImbalanceAmpl", s_.amplImbalanceDb));
  setSampleRateError(ReadDouble(st, "SampleRateError", s_.sampleRateErrorPpm));
  setAWGNEnabled(ReadBool(st, "AWGNEnabled", s_.awgnEnabled));
  setAWGNSNR(ReadDouble(st, "AWGNSNR", s_.awgnSnrDb));
  setAWGNBW(ReadDouble(st, "AWGNBW", s_.awgnBandwidth));
  setChannelFilterEnabled(ReadBool(st, "ChannelFilterEnabled", s_.channelFilterEnabled));

  // The tables follow the file's order. A point whose stored value is not a
  // finite number would poison the lookup and is dropped.
  std::vector<FlatnessEntry> table;
  const bool flatnessRead = ReadPresetArray(st, "UserFlatness", kMaxFlatnessPoints, {"Frequency", "Correction"}, [&] {
    // NaN marks a key that is present but unreadable, which drops the point. A key that is absent
    // gets a default instead: an entry with just a Correction of -1.5 becomes 1e9 Hz with -1.5 dB,
    // while a Frequency of "abc" loses the entry.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double f = st.contains(QStringLiteral("Frequency")) ? ReadDouble(st, "Frequency", nan) : 1e9;
    const double c = st.contains(QStringLiteral("Correction")) ? ReadDouble(st, "Correction", nan) : 0.0;
    if (std::isfinite(f) && std::isfinite(c)) table.push_back({f, c});
  });
  // The points were gathered in a local list, so a refused array leaves the earlier table whole
  // instead of half replaced.
  if (flatnessRead) s_.userFlatness = table;

  std::vector<c32> taps;
  const bool tapsRead = ReadPresetArray(st, "ChannelFilter", kMaxPulseTaps, {"Real", "Imag"}, [&] {
    // An absent or unreadable part counts as 0 and the tap stays in the list. Dropping it, as is
    // done with a flatness point, would move the later taps forward by one place and so change the
    // filter's delays.
    const auto re = static_cast<float>(ReadDouble(st, "Real", 0.0));
    const auto im = static_cast<float>(ReadDouble(st, "Imag", 0.0));
    // A double beyond the float range would become an infinite tap.
    taps.emplace_back(std::isfinite(re) ? re : 0.0f, std::isfinite(im) ? im : 0.0f);
  });
  if (tapsRead) s_.channelFilter = taps;
  st.endGroup();
  ShowSettings();
}
