/*
 * Holds a loaded waveform or sequence in state_ and the play settings in settings_, and keeps the
 * controls in step with both. Setters change the record, refresh the controls where needed and
 * then emit updated(). Several getters read the controls, not the record, so the refresh has to
 * come before the signal for listeners to see new values. File and memory loads meet in Finish(),
 * which shows the result or the error. A transmit loop gets its own copy of state_ and settings_.
 */
#include "modes/mode_arb.h"

#include <QPushButton>
#include <QSignalBlocker>

#include <cmath>

#include "dsp/time_type.h"
#include "generators/user_file.h"
#include "modes/arb_loops.h"
#include "widgets/enum_combo.h"
#include "widgets/file_dialogs.h"

namespace {

// Dialog texts for one kind of file. The type matches the item data of the "Load" box, and
// loadWaveformPressed() searches by it, so a new box item also needs a row here or picking it does
// nothing.
struct LoadChoice {
  int type;
  const char* caption;
  const char* filter;
};

const LoadChoice kLoadChoices[] = {
    {ModeViewArb::LoadCsv, "CSV I/Q File", "CSV I/Q File (*.csv *.txt)"},
    {ModeViewArb::Load16sc, "Binary 16-bit complex int I/Q File", "Binary (*.bin *.dat *.iq *.raw)"},
    {ModeViewArb::Load32fc, "Binary 32-bit complex float I/Q File", "Binary (*.bin *.dat *.iq *.raw)"},
    {ModeViewArb::LoadBlue, "Blue Files", "Blue Files (*.tmp *.prm)"},
    {ModeViewArb::LoadWavFile, "WAV File", "WAV Files (*.wav)"},
    {ModeViewArb::LoadSeq, "Custom Sequence File", "Arb Sequence (*.seq)"},
};

}  // namespace

ModeViewArb::ModeViewArb(QWidget* parent) : ModeWidget(PXG_MODE_ARB, parent, true) {
  triggerBox_ = new MyComboBox;
  FillEnumCombo(triggerBox_, kTriggerTypeWords);
  // The 1e9 is only a starting value: UpdateLabels() at the end of the constructor overwrites it
  // with the rate in state_.
  rateEdit_ = new FrequencyEdit(1e9);
  autoScaleBox_ = new MyCheckBox;
  scaleEdit_ = new DoubleEdit;
  averageBox_ = new MyCheckBox;
  periodEdit_ = new IntLineEdit;
  offsetEdit_ = new IntLineEdit;
  useEdit_ = new IntLineEdit;
  loadBox_ = new MyComboBox;
  // The empty first item is the resting position; loadWaveformPressed() returns to index 0 after
  // each pick.
  loadBox_->addItem(QString(), LoadNone);
  loadBox_->addItem(QStringLiteral("I/Q CSV"), LoadCsv);
  loadBox_->addItem(QStringLiteral("I/Q binary (16-bit int complex)"), Load16sc);
  loadBox_->addItem(QStringLiteral("I/Q binary (32-bit float complex)"), Load32fc);
  loadBox_->addItem(QStringLiteral("Midas Blue"), LoadBlue);
  loadBox_->addItem(QStringLiteral("WAV"), LoadWavFile);
  loadBox_->addItem(QStringLiteral("Custom Sequence"), LoadSeq);
  unloadButton_ = new QPushButton(QStringLiteral("Unload File"));
  fileNameLabel_ = new MyLabel;
  samplesLabel_ = new MyLabel;
  signalLenLabel_ = new MyLabel;
  periodLenLabel_ = new MyLabel;

  MyFormLayout* form = Form();
  form->addRow(QStringLiteral("Enabled"), EnableButton());
  form->addRow(QStringLiteral("Trigger Mode"), triggerBox_);
  form->addRow(new MyLabel);
  form->addRow(QStringLiteral("Sample Rate"), rateEdit_);
  form->addRow(QStringLiteral("Auto Scale"), autoScaleBox_);
  form->addRow(QStringLiteral("I/Q Scale (%)"), scaleEdit_);
  form->addRow(QStringLiteral("Output Signal Average"), averageBox_);
  form->addRow(QStringLiteral("Period"), periodEdit_);
  form->addRow(QStringLiteral("Sample Offset"), offsetEdit_);
  form->addRow(QStringLiteral("Samples To Use"), useEdit_);
  form->addRow(new MyLabel);
  form->addRow(QStringLiteral("Load"), loadBox_);
  form->addRow(QString(), unloadButton_);
  form->addRow(new MyLabel);
  form->addRow(QStringLiteral("File Name"), fileNameLabel_);
  form->addRow(QStringLiteral("Samples In File"), samplesLabel_);
  form->addRow(QStringLiteral("Signal Len"), signalLenLabel_);
  form->addRow(QStringLiteral("Period Len"), periodLenLabel_);

  // This signal also fires when code moves the box, unlike the clicked and activated signals used
  // for the check boxes and the "Load" box. That is why setTriggerType() has to block it.
  connect(triggerBox_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &ModeViewArb::triggerModeIndexChanged);
  connect(rateEdit_, &FrequencyEdit::valueChanged, this, &ModeViewArb::setSampleRate);
  connect(autoScaleBox_, &QCheckBox::clicked, this, &ModeViewArb::setAutoScaling);
  connect(scaleEdit_, &DoubleEdit::editUpdated, this, &ModeViewArb::setReferenceScale);
  connect(averageBox_, &QCheckBox::clicked, this, &ModeViewArb::setOutputSignalAverage);
  connect(periodEdit_, &IntLineEdit::valueChanged, this, &ModeViewArb::setPeriod);
  connect(offsetEdit_, &IntLineEdit::valueChanged, this, &ModeViewArb::setSampleOffset);
  connect(useEdit_, &IntLineEdit::valueChanged, this, &ModeViewArb::setSamplesToUse);
  connect(loadBox_, QOverload<int>::of(&QComboBox::activated), this, &ModeViewArb::loadWaveformPressed);
  connect(unloadButton_, &QPushButton::clicked, this, &ModeViewArb::unloadFileButtonPressed);

  autoScaleBox_->setChecked(settings_.autoScale);
  scaleEdit_->SetValue(settings_.referenceScale);
  averageBox_->setChecked(settings_.outputSignalAverage);
  // The order matters: UpdateLabels() fills the edits and sets which are enabled, then
  // ClearLabels() replaces the file texts with the empty-page look. Swapped, the page would show a
  // name and lengths with no file loaded.
  UpdateLabels();
  ClearLabels();
}

// Copies both records into the loop and leaves the page out of the capture, so edits or an unload
// during a run do not change what that run plays.
TransmitLoop ModeViewArb::MakeTransmitLoop() const {
  return [state = state_, settings = settings_](OutputContext& ctx) { ArbThread(ctx, state, settings); };
}

// ---- setters

void ModeViewArb::setTriggerType(int type) {
  {
    // Without the blocker, moving the box would run triggerModeIndexChanged() and emit updated() a
    // second time.
    const QSignalBlocker block(triggerBox_);
    triggerBox_->SetIndexByData(type);
  }
  // Read back from the box instead of taken from the argument, so the setting agrees with the item
  // shown.
  settings_.triggerType = triggerBox_->currentData().toInt();
  emit updated();
}

void ModeViewArb::triggerModeIndexChanged(int index) {
  settings_.triggerType = triggerBox_->itemData(index).toInt();
  emit updated();
}

// The rate also determines the displayed durations, so all labels are recomputed. For example,
// 50000 samples last 1 ms at 50e6 and 2 ms at 25e6.
void ModeViewArb::setSampleRate(double rate) {
  ArbSetSampleRate(state_, rate);
  UpdateLabels();
  emit updated();
}

void ModeViewArb::setAutoScaling(bool on) {
  settings_.autoScale = on;
  // setChecked() does not emit clicked, so this cannot call the slot again; it matters when the
  // call comes from code and not from the user.
  autoScaleBox_->setChecked(on);
  UpdateLabels();
  emit updated();
}

void ModeViewArb::setReferenceScale(double percent) {
  ArbSetReferenceScale(settings_, percent);
  // Shows the stored scale, which may differ from the requested percentage.
  scaleEdit_->SetValue(settings_.referenceScale);
  UpdateLabels();
  emit updated();
}

void ModeViewArb::setOutputSignalAverage(bool on) {
  settings_.outputSignalAverage = on;
  averageBox_->setChecked(on);
  emit updated();
}

// UpdateLabels() writes the period held in state_ back to the edit, so the field shows the outcome
// of the request. The offset and sample count setters work the same way.
void ModeViewArb::setPeriod(int period) {
  ArbSetPeriod(state_, period);
  UpdateLabels();
  emit updated();
}

void ModeViewArb::setSampleOffset(int offset) {
  ArbSetSampleOffset(state_, offset);
  UpdateLabels();
  emit updated();
}

void ModeViewArb::setSamplesToUse(int count) {
  ArbSetSamplesToUse(state_, count);
  UpdateLabels();
  emit updated();
}

// ---- presets

void ModeViewArb::Preset() {
  setTriggerType(0);
  setSampleRate(50e6);
  setAutoScaling(true);
  setReferenceScale(100.0);
  setOutputSignalAverage(true);
  setPeriod(0);
  setSampleOffset(0);
  setSamplesToUse(0);
  // Unloading comes last because the setters above call UpdateLabels(), which would refill the
  // labels that the unload blanks.
  UnloadWaveform();
}

// The values come from getters that mostly read the controls, so the controls must be current
// here. The waveform itself is not stored, nor are the offset and the samples to use.
void ModeViewArb::SavePreset(QSettings& settings) const {
  PresetGroup group(settings, QStringLiteral("ARB"));
  settings.setValue(QStringLiteral("TriggerType"), GetTriggerType());
  settings.setValue(QStringLiteral("SampleRate"), GetSampleRate());
  settings.setValue(QStringLiteral("AutoScale"), GetAutoScale());
  settings.setValue(QStringLiteral("Scale"), GetReferenceScale());
  settings.setValue(QStringLiteral("OutputSignalAverage"), GetOutputSignalAverage());
  settings.setValue(QStringLiteral("Period"), GetPeriod());
}

// Uses the public setters, so the controls follow and updated() is emitted for each value. The
// current value serves as the default.
void ModeViewArb::LoadPreset(QSettings& settings) {
  PresetGroup group(settings, QStringLiteral("ARB"));
  setTriggerType(ReadPresetInt(settings, QStringLiteral("TriggerType"), GetTriggerType()));
  setSampleRate(ReadPresetDouble(settings, QStringLiteral("SampleRate"), GetSampleRate()));
  setPeriod(ReadPresetInt(settings, QStringLiteral("Period"), GetPeriod()));
}

// ---- loading

void ModeViewArb::loadWaveformPressed(int index) {
  // The type must be read before the box goes back to its empty item.
  const int type = loadBox_->itemData(index).toInt();
  loadBox_->setCurrentIndex(0);
  if (type == LoadNone) return;
  // Only this menu path insists on unloading first. LoadFile() and LoadIQ() do not check, so calls
  // from code can load over an existing waveform.
  if (state_.loaded) {
    ShowMessageBox(this, QStringLiteral("Error"), QStringLiteral("File already loaded into software."));
    return;
  }
  for (const LoadChoice& c : kLoadChoices) {
    if (c.type != type) continue;
    const QString path = GetFileToOpen(QString::fromLatin1(c.caption), QString::fromLatin1(c.filter), this);
    if (!path.isEmpty()) LoadFile(type, path);
    return;
  }
}

bool ModeViewArb::LoadFile(int type, const QString& path) {
  // Taken before the load, which may change state_.loaded; Finish() needs the earlier value to
  // notice that a failed load dropped the old waveform.
  const bool wasLoaded = state_.loaded;
  return Finish(LoadArbFile(state_, type, path), wasLoaded);
}

bool ModeViewArb::LoadCSV(const QString& path) { return LoadFile(LoadCsv, path); }
bool ModeViewArb::LoadBinary16sc(const QString& path) { return LoadFile(Load16sc, path); }
bool ModeViewArb::LoadBinary32fc(const QString& path) { return LoadFile(Load32fc, path); }
bool ModeViewArb::LoadMidasBlue(const QString& path) { return LoadFile(LoadBlue, path); }
bool ModeViewArb::LoadWav(const QString& path) { return LoadFile(LoadWavFile, path); }
bool ModeViewArb::LoadSequence(const QString& path) { return LoadFile(LoadSeq, path); }

bool ModeViewArb::LoadIQ(const std::vector<c32>& samples) {
  const bool wasLoaded = state_.loaded;
  return Finish(LoadArbIQ(state_, samples), wasLoaded);
}

// On failure, updated() is emitted only if the load cleared a waveform that was there before,
// through UnloadWaveform(). With wasLoaded true and loaded now false the page is reset; with both
// true the old waveform stays and the labels are left alone.
bool ModeViewArb::Finish(const ArbLoadResult& r, bool wasLoaded) {
  if (!r.ok) {
    if (!r.error.text.isEmpty()) ShowMessageBox(this, r.error.title, r.error.text);
    // A refused sequence file leaves the page unloaded: show that.
    if (wasLoaded && !state_.loaded) UnloadWaveform();
    return false;
  }
  UpdateLabels();
  emit updated();
  return true;
}

void ModeViewArb::unloadFileButtonPressed() { UnloadWaveform(); }

// Resets the page's state only; a transmit loop made earlier still holds its own copy.
void ModeViewArb::UnloadWaveform() {
  state_.Reset();
  UpdateLabels();
  ClearLabels();
  emit updated();
}

// ---- labels

void ModeViewArb::UpdateLabels() {
  fileNameLabel_->setText(state_.name);
  rateEdit_->SetFrequency(state_.sampleRate);
  // %L1 formats with the locale's digit grouping, so 1500000 reads as 1,500,000 in an English
  // locale.
  samplesLabel_->setText(QStringLiteral("%L1").arg(state_.length));
  periodEdit_->SetInt(state_.period);
  offsetEdit_->SetInt(state_.offset);
  useEdit_->SetInt(state_.samplesToUse);
  const bool sequence = state_.HoldsSequence();
  // Period, offset and sample count are locked while a sequence is held; its length comes from its
  // entries instead, and both time labels show that one duration.
  periodEdit_->setEnabled(!sequence);
  offsetEdit_->setEnabled(!sequence);
  useEdit_->setEnabled(!sequence);
  if (sequence) {
    const QString t = TimeToString(state_.Sequence().GetSequenceDuration(state_.sampleRate));
    signalLenLabel_->setText(t);
    periodLenLabel_->setText(t);
  } else {
    // Samples divided by samples per second gives seconds: 25000 samples at 50e6 is 0.0005 s.
    signalLenLabel_->setText(TimeToString(state_.samplesToUse / state_.sampleRate));
    periodLenLabel_->setText(TimeToString(state_.period / state_.sampleRate));
  }
  // A manual scale can be typed only while auto scaling is off, so setAutoScaling() has to call
  // this method.
  scaleEdit_->setEnabled(!settings_.autoScale);
}

// Touches the labels only; the edits keep the numbers UpdateLabels() gave them. Call it after
// UpdateLabels(), never before.
void ModeViewArb::ClearLabels() {
  fileNameLabel_->setText(QStringLiteral("N/A"));
  samplesLabel_->clear();
  signalLenLabel_->clear();
  periodLenLabel_->clear();
}
