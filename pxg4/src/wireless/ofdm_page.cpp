/*
 * Runs the OFDM form around one stored configuration, config_. An edit reaches a slot, which
 * clamps the value, stores it in config_ and emits updated(). Presets, built-in configurations and
 * files go the other way: they replace config_, and SetOFDMConfig then shows it in the controls.
 * That second step is required, because GetOFDMConfig reads the controls back over config_ and
 * would otherwise undo the change. For a run, the control values are copied into an OFDMRun, which
 * the transmit loop owns and builds its pattern from.
 */
#include "wireless/ofdm_page.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

#include "dsp/error_queue.h"
#include "dsp/gennix_lib.h"
#include "generators/ofdm_waveform.h"
#include "widgets/entry_widgets.h"
#include "widgets/file_dialogs.h"
#include "widgets/small_widgets.h"
#include "wireless/ofdm_editors.h"

namespace {

const char* const kOFDMPresetGroup = "CustomOFDM";
const char* const kOFDMConfigFilter = "Config Files (*.ini)";

// Puts the problem in the system error queue in either case; `tellUser` decides only whether a
// message box appears as well. Callers return false themselves afterwards.
void ReportOFDMFileProblem(bool tellUser, ErrorNum code, const QString& text) {
  SysErr::AddSystemError(code, text);
  if (tellUser) ShowMessageBox(nullptr, QStringLiteral("Error Encountered"), text);
}

}  // namespace

// Gives the controls their ranges and starting values first, connects them next, and shows the
// simple configuration last. The starting values set before the connections therefore reach no
// slot of this page.
ModeViewOFDM::ModeViewOFDM(QWidget* parent) : ModeWidget(PXG_MODE_OFDM, parent, true) {
  trigger_ = new MyComboBox(this);
  trigger_->addItem(QStringLiteral("Continuous"), 0);
  trigger_->addItem(QStringLiteral("Single"), 1);
  idle_ = new TimeEdit(this);
  idle_->SetRange(0.0, 1.0);
  idle_->SetTime(0.0);
  fft_ = new MyComboBox(this);
  // Offers the powers of two from 16 (16 << 0) to 2048 (16 << 7). The size is stored as item data,
  // and the slots read that data, not the index or the text.
  for (int i = 0; i < 8; ++i) fft_->addItem(QString::number(16 << i), 16 << i);
  fft_->SetIndexByData(64);
  rate_ = new FrequencyEdit(20e6, this);
  spacing_ = new MyLabel(this);
  guardLeft_ = new IntLineEdit(this);
  guardRight_ = new IntLineEdit(this);
  symbols_ = new IntLineEdit(this);
  gi_ = new DoubleEdit(this);
  gi_->SetRange(0.0, 100.0);
  gi_->SetPrecision(2);
  gi_->SetValue(50.0);
  giLength_ = new MyLabel(this);
  nullDC_ = new MyCheckBox(this);
  windowed_ = new MyCheckBox(this);
  wl_ = new DoubleEdit(this);
  wl_->SetRange(0.0, 100.0);
  wl_->SetPrecision(2);
  wl_->SetValue(50.0);
  wlLength_ = new MyLabel(this);
  editSymbols_ = new QPushButton(QStringLiteral("Symbol Editor"), this);
  viewMapping_ = new QPushButton(QStringLiteral("View OFDM Mapping"), this);
  auto* spacer = new MyLabel(this);
  spacer->setFixedHeight(GetDefaultWidgetSizeHint().height());
  defaults_ = new MyComboBox(this);
  // The blank entry carries -1, which loadDefaultConfig ignores. It is the resting position of the
  // box, so picking either named entry is a change of index and raises the signal.
  defaults_->addItem(QString(), -1);
  defaults_->addItem(QStringLiteral("Simple"), 0);
  defaults_->addItem(QStringLiteral("802.11a (QPSK)"), 1);
  auto* save = new QPushButton(QStringLiteral("Save OFDM Configuration"), this);
  auto* load = new QPushButton(QStringLiteral("Load OFDM Configuration"), this);

  MyFormLayout* form = Form();
  form->addRow(QStringLiteral("Enabled"), EnableButton());
  form->addRow(QStringLiteral("Trigger Mode"), trigger_);
  form->addRow(QStringLiteral("Idle Interval"), idle_);
  form->addRow(new MyLabel(this));
  form->addRow(QStringLiteral("FFT Size"), fft_);
  form->addRow(QStringLiteral("Sample Rate"), rate_);
  form->addRow(QStringLiteral("Carrier Spacing"), spacing_);
  form->addRow(QStringLiteral("Guard Band Carriers (Left)"), guardLeft_);
  form->addRow(QStringLiteral("Guard Band Carriers (Right)"), guardRight_);
  form->addRow(QStringLiteral("Symbol Count"), symbols_);
  form->addRow(QStringLiteral("Guard Interval (%)"), gi_);
  form->addRow(QStringLiteral("Guard Interval Length"), giLength_);
  form->addRow(QStringLiteral("Null DC"), nullDC_);
  form->addRow(QStringLiteral("Windowed"), windowed_);
  form->addRow(QStringLiteral("Window Length (%)"), wl_);
  form->addRow(QStringLiteral("Window Length"), wlLength_);
  form->addRow(editSymbols_);
  form->addRow(viewMapping_);
  form->addRow(spacer);
  form->addRow(QStringLiteral("Load Default Config"), defaults_);
  form->addRow(save);
  form->addRow(load);

  // The signal passes an index, while setTriggerMode expects item data. The two agree because the
  // items at index 0 and 1 carry the data 0 and 1; a reordered or inserted item would break that.
  connect(trigger_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModeViewOFDM::setTriggerMode);
  connect(idle_, &TimeEdit::valueChanged, this, &ModeViewOFDM::setIdleInterval);
  connect(fft_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModeViewOFDM::fftSizeChanged);
  connect(rate_, &FrequencyEdit::valueChanged, this, &ModeViewOFDM::sampleRateChanged);
  connect(guardLeft_, &IntLineEdit::valueChanged, this, &ModeViewOFDM::guardBandCarriersChanged);
  connect(guardRight_, &IntLineEdit::valueChanged, this, &ModeViewOFDM::guardBandCarriersChanged);
  connect(symbols_, &IntLineEdit::valueChanged, this, &ModeViewOFDM::symbolCountChanged);
  connect(gi_, &DoubleEdit::editUpdated, this, &ModeViewOFDM::guardIntervalChanged);
  // QCheckBox emits clicked for user action but not for setChecked, so SetOFDMConfig can set both
  // check boxes without running their slots.
  connect(nullDC_, &QCheckBox::clicked, this, &ModeViewOFDM::nullDCChanged);
  connect(windowed_, &QCheckBox::clicked, this, &ModeViewOFDM::windowChanged);
  connect(wl_, &DoubleEdit::editUpdated, this, &ModeViewOFDM::windowLengthChanged);
  connect(editSymbols_, &QPushButton::clicked, this, &ModeViewOFDM::editSymbolTable);
  connect(viewMapping_, &QPushButton::clicked, this, &ModeViewOFDM::viewMapping);
  connect(defaults_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModeViewOFDM::loadDefaultConfig);
  connect(save, &QPushButton::clicked, this, &ModeViewOFDM::saveCustomConfig);
  connect(load, &QPushButton::clicked, this, &ModeViewOFDM::loadCustomConfig);

  config_ = GetOFDMConfig_Simple();
  SetOFDMConfig();
}

// ---- presets -------------------------------------------------------------------------------

void ModeViewOFDM::Preset() {
  setTriggerMode(0);
  setIdleInterval(0.001);
  config_ = GetOFDMConfig_Simple();
  SetOFDMConfig();
}

// Writes the trigger and idle values from their controls, since OFDMConfiguration is not where
// this page keeps them, and the rest from config_.
void ModeViewOFDM::SavePreset(QSettings& settings) const {
  PresetGroup group(settings, QString::fromLatin1(kOFDMPresetGroup));
  settings.setValue(QStringLiteral("TriggerMode"), GetTriggerType());
  settings.setValue(QStringLiteral("IdleInterval"), GetIdleInterval());
  config_.Save(settings);
}

// Passes the current trigger mode and idle interval as the fallbacks for their keys. The inner
// block closes the preset group before the controls are refreshed and updated() is emitted.
void ModeViewOFDM::LoadPreset(QSettings& settings) {
  {
    PresetGroup group(settings, QString::fromLatin1(kOFDMPresetGroup));
    setTriggerMode(ReadPresetInt(settings, QStringLiteral("TriggerMode"), GetTriggerType()));
    setIdleInterval(ReadPresetDouble(settings, QStringLiteral("IdleInterval"), GetIdleInterval()));
    QString error;
    // Load can return false without an error text; that case is passed over in silence, and only a
    // stated reason is recorded.
    if (!config_.Load(settings, &error) && !error.isEmpty())
      SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Preset not applied: ") + error);
  }
  SetOFDMConfig();
  emit updated();
}

// Takes the values from the controls through ReadControls, which leaves config_ alone and so fits
// this const method. Later edits do not reach the OFDMRun built here; they take effect through a
// new loop.
TransmitLoop ModeViewOFDM::MakeTransmitLoop() const {
  OFDMRun run;
  run.config = ReadControls();
  run.idleSeconds = GetIdleInterval();
  run.triggered = IsTriggered();
  return MakeOFDMLoop(run);
}

// ---- getters -------------------------------------------------------------------------------

int ModeViewOFDM::GetTriggerType() const { return trigger_->currentData().toInt(); }

double ModeViewOFDM::GetIdleInterval() const { return idle_->GetTime(); }

// Starts from config_ so that whatever has no control here, such as the resources, is carried
// over, then overwrites the fields that do. The two percentages become fractions: 25 in the guard
// interval entry gives 0.25.
OFDMConfiguration ModeViewOFDM::ReadControls() const {
  OFDMConfiguration c = config_;
  c.FFTSize = fft_->currentData().toInt();
  c.SampleRate = rate_->GetFrequency();
  c.GuardCarriersLeft = guardLeft_->GetInt();
  c.GuardCarriersRight = guardRight_->GetInt();
  c.SymbolCount = symbols_->GetInt();
  c.GuardInterval = gi_->GetValue() / 100.0;
  c.WindowLength = wl_->GetValue() / 100.0;
  c.NullDC = nullDC_->isChecked();
  c.Windowed = windowed_->isChecked();
  return c;
}

// Not a plain getter: it overwrites config_ with what the controls show. Call SetOFDMConfig first
// after changing a field of config_ that has a control, or the change is lost here.
OFDMConfiguration ModeViewOFDM::GetOFDMConfig() {
  config_ = ReadControls();
  return config_;
}

void ModeViewOFDM::SetOFDMConfig() {
  // Every caller restarts the run once afterwards; a control reporting the
  // shown value (a changed FFT item among them) would restart it again.
  ShowRecord([this] {
    // The FFT size comes first because ClampGuards, further down, derives its limit from
    // config_.FFTSize, which has to be a size the combo really offers by then.
    fft_->SetIndexByData(config_.FFTSize);
    // A size no item has leaves the combo on its item, and that is the size.
    config_.FFTSize = fft_->currentData().toInt();
    rate_->SetFrequency(config_.SampleRate);
    guardLeft_->SetInt(config_.GuardCarriersLeft);
    guardRight_->SetInt(config_.GuardCarriersRight);
    ClampGuards();
    symbols_->SetInt(config_.SymbolCount);
    gi_->SetValue(100.0 * config_.GuardInterval);
    wl_->SetValue(100.0 * config_.WindowLength);
    nullDC_->setChecked(config_.NullDC);
    windowed_->setChecked(config_.Windowed);
  });
  // The labels are computed from config_, so they are refreshed after the block above has settled
  // the FFT size.
  UpdateLabels();
}

void ModeViewOFDM::UpdateLabels() {
  // Keeps the division below defined if the size were zero or negative.
  const int n = std::max(config_.FFTSize, 1);
  spacing_->setText(toFreqString(config_.SampleRate / n, 6));
  // The cast drops any fraction, and the window length is then taken from this whole number of
  // samples, not from the exact product.
  const int p = static_cast<int>(config_.FFTSize * config_.GuardInterval);
  giLength_->setText(QString::asprintf("%d samples", p));
  wlLength_->setText(QString::asprintf("%d samples", static_cast<int>(p * config_.WindowLength)));
}

// The limit for each side is half the FFT size less one: 31 for 64 points, 7 for 16. std::clamp
// needs an upper bound no lower than 0, so FFTSize must be at least 2 here; the smallest combo
// item is 16. Both the stored counts and the entries are corrected.
void ModeViewOFDM::ClampGuards() {
  const int most = config_.FFTSize / 2 - 1;
  config_.GuardCarriersLeft = std::clamp(config_.GuardCarriersLeft, 0, most);
  config_.GuardCarriersRight = std::clamp(config_.GuardCarriersRight, 0, most);
  guardLeft_->SetInt(config_.GuardCarriersLeft);
  guardRight_->SetInt(config_.GuardCarriersRight);
}

// ---- slots ---------------------------------------------------------------------------------

void ModeViewOFDM::setTriggerMode(int mode) {
  // Blocks the combo's own signal, which is connected to this slot; without it, a call from Preset
  // or LoadPreset that changes the item would enter the slot a second time and emit updated()
  // twice.
  const QSignalBlocker block(trigger_);
  trigger_->SetIndexByData(mode);
  emit updated();
}

void ModeViewOFDM::setIdleInterval(double seconds) {
  // NaN and infinity leave the shown interval as it was; finite values are held to 0 to 1 second.
  if (std::isfinite(seconds)) idle_->SetTime(std::clamp(seconds, 0.0, 1.0));
  emit updated();
}

void ModeViewOFDM::fftSizeChanged() {
  config_.FFTSize = fft_->currentData().toInt();
  // A smaller size can make the present guard counts too large: 100 carriers fit 2048 points, but
  // going to 64 cuts them to 31.
  ClampGuards();
  UpdateLabels();
  emit updated();
}

void ModeViewOFDM::sampleRateChanged(double rate) {
  // The last argument is the present rate, kept when the new one is not a number. The result is
  // written back to the entry so that it shows what was stored, not what was typed.
  config_.SampleRate = ClampSetting(rate, kOFDMMinSampleRate, kOFDMMaxSampleRate, config_.SampleRate);
  rate_->SetFrequency(config_.SampleRate);
  UpdateLabels();
  emit updated();
}

void ModeViewOFDM::symbolCountChanged(int count) {
  config_.SymbolCount = ClampSetting(count, kOFDMMinSymbols, kOFDMMaxSymbols);
  symbols_->SetInt(config_.SymbolCount);
  emit updated();
}

// Serves both guard entries, so it ignores the argument, which does not say which side changed,
// and reads both. No label depends on the guard counts.
void ModeViewOFDM::guardBandCarriersChanged(int) {
  config_.GuardCarriersLeft = guardLeft_->GetInt();
  config_.GuardCarriersRight = guardRight_->GetInt();
  ClampGuards();
  emit updated();
}

// `fraction` refers to a field of config_, and it has to be assigned before UpdateLabels, which
// reads that field. The fallback is converted back to percent because the clamping is done in
// percent: a stored 0.25 is passed as 25.
void ModeViewOFDM::SetFraction(DoubleEdit* edit, double percent, double& fraction) {
  const double p = ClampSetting(percent, 0.0, 100.0, 100.0 * fraction);
  edit->SetValue(p);
  fraction = p / 100.0;
  UpdateLabels();
  emit updated();
}

void ModeViewOFDM::guardIntervalChanged(double percent) { SetFraction(gi_, percent, config_.GuardInterval); }

void ModeViewOFDM::nullDCChanged() {
  config_.NullDC = nullDC_->isChecked();
  emit updated();
}

void ModeViewOFDM::windowChanged() {
  config_.Windowed = windowed_->isChecked();
  UpdateLabels();
  emit updated();
}

void ModeViewOFDM::windowLengthChanged(double percent) { SetFraction(wl_, percent, config_.WindowLength); }

// Replaces the whole configuration, resources included, with a built-in one.
void ModeViewOFDM::loadDefaultConfig() {
  const int which = defaults_->currentData().toInt();
  if (which == 0) {
    config_ = GetOFDMConfig_Simple();
  } else if (which == 1) {
    config_ = GetOFDMConfig_80211A();
  } else {
    return;
  }
  SetOFDMConfig();
  // Returning to the blank entry lets the same configuration be chosen again. It also re-enters
  // this slot, but with -1, so the nested call returns before it changes or emits anything.
  defaults_->setCurrentIndex(0);
  emit updated();
}

void ModeViewOFDM::saveCustomConfig() {
  const QString path = GetFileToSave(QStringLiteral("Save OFDM Configuration Settings"), QString::fromLatin1(kOFDMConfigFilter), this);
  if (path.isEmpty()) return;
  SaveConfigFile(path, true);
}

void ModeViewOFDM::loadCustomConfig() {
  const QString path = GetFileToOpen(QStringLiteral("Load OFDM Configuration Settings"), QString::fromLatin1(kOFDMConfigFilter), this);
  if (path.isEmpty()) return;
  // The result is not needed: after a refusal config_ is as before, and the two lines below simply
  // show it again and emit updated().
  LoadConfigFile(path, true);
  SetOFDMConfig();
  emit updated();
}

// Pulls the controls into config_ first, so the file holds what the page shows.
bool ModeViewOFDM::SaveConfigFile(const QString& path, bool tellUser) {
  const OFDMConfiguration copy = GetOFDMConfig();
  {
    QSettings settings(path, QSettings::IniFormat);
    // A file of our own: keys of an older configuration must not survive
    // beside the new ones.
    settings.clear();
    copy.Save(settings);
    // QSettings delays its writing, so a failure to write shows in status() only after sync().
    settings.sync();
    if (settings.status() == QSettings::NoError) return true;
  }
  ReportOFDMFileProblem(tellUser, ErrUnableToSaveFile, QStringLiteral("Unable to save file"));
  return false;
}

// Changes config_ only. The caller has to follow with SetOFDMConfig, as loadCustomConfig does,
// before anything calls GetOFDMConfig.
bool ModeViewOFDM::LoadConfigFile(const QString& path, bool tellUser) {
  QSettings settings(path, QSettings::IniFormat);
  // Catches files that cannot be accessed or parsed. QSettings reports no error for a file that
  // does not exist; that case goes on to Load, which then finds no keys.
  if (settings.status() != QSettings::NoError) {
    ReportOFDMFileProblem(tellUser, ErrInvalidParameter, QStringLiteral("Unable to read OFDM configuration file"));
    return false;
  }
  QString error;
  if (config_.Load(settings, &error)) return true;
  // A file without a version-1 configuration changes nothing silently; one
  // that holds values the generator cannot build is refused with its reason.
  if (!error.isEmpty()) ReportOFDMFileProblem(tellUser, ErrInvalidParameter, QStringLiteral("OFDM configuration not loaded: ") + error);
  return false;
}

void ModeViewOFDM::editSymbolTable() {
  OFDMSymbolEditorDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("OFDM Symbol Editor"));
  auto* layout = new QHBoxLayout(&dialog);
  // The editor is given the page's own resources, not those of a copy. The result of exec() is not
  // consulted, so updated() follows however the dialog is closed.
  auto* editor = new OFDMSymbolEditor(config_.resources, &dialog);
  layout->addWidget(editor);
  connect(editor, &OFDMSymbolEditor::acceptPressed, &dialog, &QDialog::accept);
  dialog.exec();
  emit updated();
}

void ModeViewOFDM::viewMapping() {
  // Declared before the dialog because the view is given its address: locals are destroyed in
  // reverse order, so the configuration outlives the view.
  const OFDMConfiguration shown = GetOFDMConfig();
  OFDMMappingViewDialog dialog;
  dialog.setWindowTitle(QStringLiteral("OFDM Subcarrier Mapping"));
  auto* layout = new QHBoxLayout(&dialog);
  auto* view = new OFDMMappingView(&dialog);
  view->Update(&shown);
  layout->addWidget(view);
  dialog.resize(800, 600);
  dialog.exec();
  emit updated();
}

void ModeViewOFDM::saveWaveformPressed() {
  const QString start = QDir(GetProgramDataPath()).filePath(QStringLiteral("ofdm_waveform.csv"));
  // The dialog asks before it replaces an existing file.
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Export OFDM Waveform"), start, QStringLiteral("CSV Files (*.csv)"));
  if (path.isEmpty()) return;
  ExportWaveform(path, true);
}

// Writes one line per sample, real part then imaginary part, with six significant digits, for the
// configuration the controls show.
bool ModeViewOFDM::ExportWaveform(const QString& path, bool tellUser) {
  const DSP::Vec<c32> w = GetOFDMWaveform(GetOFDMConfig());
  // Written beside the target and renamed over it at the end: a failed or
  // interrupted export never leaves a truncated file behind.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    ReportOFDMFileProblem(tellUser, ErrUnableToSaveFile, QStringLiteral("Unable to open file"));
    return false;
  }
  QByteArray line;
  for (int i = 0; i < w.Size(); ++i) {
    line = QByteArray::number(static_cast<double>(w[i].real()), 'g', 6);
    line += ", ";
    line += QByteArray::number(static_cast<double>(w[i].imag()), 'g', 6);
    line += '\n';
    // The result of each write needs no check here: QSaveFile remembers a failed write, and
    // commit() then returns false and leaves the target file untouched.
    file.write(line);
  }
  if (!file.commit()) {
    ReportOFDMFileProblem(tellUser, ErrUnableToSaveFile, QStringLiteral("Unable to save file"));
    return false;
  }
  return true;
}

// ---- transmit loop -------------------------------------------------------------------------

TransmitLoop MakeOFDMLoop(const OFDMRun& run) {
  // Captures the run by value, since the loop is called after MakeTransmitLoop's local `run` is
  // gone.
  return [r = run](OutputContext& ctx) { OFDMThread(ctx, r); };
}

// The pattern is built inside the loop, not on the page, from the copied run alone; no widget is
// touched here.
void OFDMThread(OutputContext& ctx, const OFDMRun& run) {
  OFDMPattern p = BuildOFDMPattern(run, ctx.BuildHooks());
  ctx.Play(p);
}
