/*
 * Lays out the generator's controls and the modulation pages, and turns what they show into output
 * runs. Controls feed setters, which check the value, write it back and call settingsChanged; that
 * hands the engine a fresh snapshot together with the device settings, provided the device is open
 * and streaming. RestartSuspension holds such requests back and merges them into one. Pages are
 * built one per event loop turn, while accessors that need the full set build the rest at once.
 * The engine's reports come back as signals, which are passed on or shown here.
 */
#include "core/central_widget.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/hidden.h"
#include "core/preferences.h"
#include "digital/impairment_editor.h"
#include "dsp/error_queue.h"
#include "dsp/gennix_lib.h"
#include "modes/mode_base.h"
#include "core/mode_registry.h"
#include "modes/mode_step_sweep.h"
#include "modes/mode_streaming.h"
#include "widgets/entry_widgets.h"
#include "widgets/small_widgets.h"

namespace {

// These values serve twice, as the controls' first contents and as what Preset() returns to, so
// changing one changes both. The level is in dBm and its step in dB.
constexpr double kInitialCenterFrequency = 1e9;
constexpr double kInitialFrequencyStep = 1e6;
constexpr double kInitialLevel = -20.0;
constexpr double kInitialLevelStep = 10.0;
}  // namespace

// Height follows width. Setting it causes a further resize event, which asks for the same height
// as long as the width has not changed, and so the chain ends.
void QSquareButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  setFixedHeight(event->size().width());
}

// ---------------------------------------------------------------------------
// Restart suspension

CentralWidget::RestartSuspension::RestartSuspension(CentralWidget& owner, bool startIfIdle)
    : owner_(owner), startIfIdle_(startIfIdle) {
  // A count rather than a flag, because holds nest: Preset() takes one and then calls
  // setRFEnabled(), which takes another.
  ++owner_.suspended_;
}

CentralWidget::RestartSuspension::~RestartSuspension() {
  // Only the last hold to go resumes the output, and its own startIfIdle decides. With two holds
  // the inner one takes the count from 2 to 1 and does nothing more, whatever it was given.
  if (--owner_.suspended_ == 0) owner_.ResumeRestarts(startIfIdle_);
}

// Carries out what was held back. A running stream gets the new settings if anything changed or
// startIfIdle is set; an idle one is started for startIfIdle alone, since a later start reads the
// controls afresh anyway. The change flag is cleared before the device test, so a change made
// without a device does not linger until the next hold.
void CentralWidget::ResumeRestarts(bool startIfIdle) {
  const bool changed = changedWhileSuspended_;
  changedWhileSuspended_ = false;
  if (!device_.IsOpen()) return;
  if (engine_->IsStreaming()) {
    if (changed || startIfIdle) engine_->ApplySettings(BuildSnapshot(), DeviceSettingsPush());
  } else if (startIfIdle) {
    StartStreaming();
  }
}

// ---------------------------------------------------------------------------
// Construction

CentralWidget::CentralWidget(SignalGenerator& device, ImpairmentWidget* impairments, QWidget* mainWindow)
    : QWidget(mainWindow), device_(device), impairments_(impairments), mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("CentralWidget"));
  // The engine has to exist before ConnectControls(), which connects its signals.
  engine_ = std::make_unique<OutputEngine>(device_);

  BuildControls();
  BuildLayout();
  ConnectControls();
  modeList_->updateColors();

  SetUpRemoteControl();
  // The main window connects deviceConnectionLost to its own handler: one
  // connection, so one box per lost device.

  // Built all at once, the pages (and their first polish) would hold the
  // GUI thread for a long time: one per turn instead. Started again after
  // each page, so whatever came due meanwhile runs first (a repeating zero
  // timer built two pages back to back).
  pageBuilder_.setSingleShot(true);
  // A zero interval fires as soon as the event loop is reached, so pages start to appear after
  // construction, not during it.
  pageBuilder_.setInterval(0);
  // BuildNextPage() may be called from FinishPages() as well as from here. It stops the timer once
  // the last listed page is built, so no further tick follows.
  connect(&pageBuilder_, &QTimer::timeout, this, [this] {
    BuildNextPage();
    if (!PagesFinished()) pageBuilder_.start();
  });
  pageBuilder_.start();
}

CentralWidget::~CentralWidget() {
  // Both calls belong in the destructor's body: the child widgets are deleted later, by QWidget's
  // own destructor, so the controls still exist while remote control and the engine shut down.
  SCPIShutdown();
  Shutdown();
}

// Creates the controls with their starting values. No signal is connected yet, so setting these
// values starts nothing in this widget.
void CentralWidget::BuildControls() {
  centerFreqEdit_ = new FrequencyEdit(kInitialCenterFrequency, this);
  centerFreqEdit_->SetPrecision(9);
  centerFreqEdit_->SetStepEnabled(true);
  // The step used inside the frequency field must equal the value in the step field beside it,
  // which the arrow buttons use. Both start from the same constant, and setStepFrequency() keeps
  // them equal afterwards; the level pair works the same way.
  centerFreqEdit_->SetStepFreq(kInitialFrequencyStep);
  freqStepEdit_ = new FrequencyEdit(kInitialFrequencyStep, this);
  freqStepEdit_->SetPrecision(9);

  freqUpButton_ = new QSquareButton(this);
  freqUpButton_->setObjectName(QStringLiteral("ArrowUp"));
  freqDownButton_ = new QSquareButton(this);
  freqDownButton_->setObjectName(QStringLiteral("ArrowDown"));

  rfGroup_ = new MyButtonGroup(QStringLiteral("RF On"), QStringLiteral("RF Off"), this);
  modGroup_ = new MyButtonGroup(QStringLiteral("Mod On"), QStringLiteral("Mod Off"), this);

  triggerButton_ = new QPushButton(QStringLiteral("Trigger"), this);
  extRefButton_ = new QPushButton(QStringLiteral("Ext Ref"), this);
  extRefButton_->setCheckable(true);
  extRefButton_->setChecked(false);

  levelEdit_ = new DoubleEdit(this);
  levelEdit_->SetRange(kMinLevel, kMaxLevel);
  levelEdit_->SetPrecision(2);
  levelEdit_->SetStep(true, kInitialLevelStep);
  levelEdit_->SetValue(kInitialLevel);
  levelStepEdit_ = new DoubleEdit(this);
  levelStepEdit_->SetRange(0.0, kMaxLevelStep);
  levelStepEdit_->SetPrecision(2);
  levelStepEdit_->SetStep(true, 1.0);
  levelStepEdit_->SetValue(kInitialLevelStep);

  levelUpButton_ = new QSquareButton(this);
  levelUpButton_->setObjectName(QStringLiteral("ArrowUp"));
  levelDownButton_ = new QSquareButton(this);
  levelDownButton_->setObjectName(QStringLiteral("ArrowDown"));
  // As wide (and so as tall) as a row of the grid.
  for (QSquareButton* arrow : {freqUpButton_, freqDownButton_, levelUpButton_, levelDownButton_})
    arrow->setMaximumWidth(GetDefaultWidgetSizeHint().height());

  presetButton_ = new QPushButton(QStringLiteral("Preset"), this);
  presetButton_->setObjectName(QStringLiteral("DVPresetButton"));
  recalButton_ = new QPushButton(QStringLiteral("Recal"), this);
}

// Arranges two rows of controls above the mode list and the page area. Layouts and widgets created
// here without a parent get one when they are added to mainLayout_, the scroll area or the list,
// which then owns them.
void CentralWidget::BuildLayout() {
  gridLayout_ = new QGridLayout;
  gridLayout_->setContentsMargins(4, 4, 4, 4);
  gridLayout_->setSpacing(2);
  gridLayout_->addWidget(new QLabel(QStringLiteral("  Freq  "), this), 0, 0);
  gridLayout_->addWidget(new QLabel(QStringLiteral("  Step  "), this), 1, 0);
  gridLayout_->addWidget(centerFreqEdit_, 0, 1);
  gridLayout_->addWidget(freqStepEdit_, 1, 1);
  gridLayout_->addWidget(freqUpButton_, 0, 2);
  gridLayout_->addWidget(freqDownButton_, 1, 2);
  gridLayout_->addWidget(rfGroup_->OnButton(), 0, 3);
  gridLayout_->addWidget(rfGroup_->OffButton(), 1, 3);
  gridLayout_->addWidget(modGroup_->OnButton(), 0, 4);
  gridLayout_->addWidget(modGroup_->OffButton(), 1, 4);
  gridLayout_->addWidget(triggerButton_, 0, 5);
  gridLayout_->addWidget(extRefButton_, 1, 5);
  gridLayout_->addWidget(new QLabel(QStringLiteral("  Level (dBm)  "), this), 0, 6);
  gridLayout_->addWidget(new QLabel(QStringLiteral("  Step (dB)  "), this), 1, 6);
  gridLayout_->addWidget(levelEdit_, 0, 7);
  gridLayout_->addWidget(levelStepEdit_, 1, 7);
  gridLayout_->addWidget(levelUpButton_, 0, 8);
  gridLayout_->addWidget(levelDownButton_, 1, 8);
  // Column 9 is empty and takes the spare width, which pushes Preset and Recal to the right edge.
  gridLayout_->setColumnStretch(9, 80);
  gridLayout_->addWidget(presetButton_, 0, 10);
  gridLayout_->addWidget(recalButton_, 1, 10);
  // The groups' buttons live in the grid; the switch widgets themselves
  // take no room.
  rfGroup_->hide();
  modGroup_->hide();

  modeList_ = new MyListWidget(this);
  // The caption is a list row of its own. It carries -1 instead of a mode, which
  // modeSelectChanged() rejects, and has no item flags, so it cannot be selected. It also shifts
  // the pages down: the first one sits in row 1.
  auto* header = new QListWidgetItem(QString(), modeList_);
  header->setData(Qt::UserRole, -1);
  header->setFlags(Qt::NoItemFlags);
  auto* headerLabel = new QLabel(QStringLiteral("Modulation"));
  headerLabel->setObjectName(QStringLiteral("ListWidgetLabel"));
  modeList_->setItemWidget(header, headerLabel);

  modeGroup_ = new QButtonGroup(this);
  // At most one mode's button is checked at a time; CurrentMode() relies on this when it reads the
  // group's checked id.
  modeGroup_->setExclusive(true);

  scrollArea_ = new QScrollArea(this);
  scrollArea_->setWidgetResizable(true);
  modeStack_ = new MyStackedWidget;
  scrollArea_->setWidget(modeStack_);

  modeLayout_ = new QHBoxLayout;
  modeLayout_->setContentsMargins(0, 0, 0, 0);
  modeLayout_->setSpacing(0);
  modeLayout_->addWidget(modeList_, 20);
  modeLayout_->addWidget(scrollArea_, 80);

  mainLayout_ = new QVBoxLayout(this);
  mainLayout_->setContentsMargins(0, 0, 0, 0);
  mainLayout_->setSpacing(0);
  mainLayout_->addLayout(gridLayout_, 0);
  mainLayout_->addLayout(modeLayout_, 100);
}

void CentralWidget::ConnectControls() {
  connect(centerFreqEdit_, &FrequencyEdit::valueChanged, this, &CentralWidget::setCenterFrequency);
  connect(freqStepEdit_, &FrequencyEdit::valueChanged, this, &CentralWidget::setStepFrequency);
  connect(freqUpButton_, &QPushButton::clicked, this, &CentralWidget::increaseCenterFrequency);
  connect(freqDownButton_, &QPushButton::clicked, this, &CentralWidget::decreaseCenterFrequency);
  connect(rfGroup_, &MyButtonGroup::stateChanged, this, &CentralWidget::settingsChanged);
  connect(rfGroup_, &MyButtonGroup::stateChanged, this, &CentralWidget::rfEnabledPressed);
  connect(modGroup_, &MyButtonGroup::stateChanged, this, &CentralWidget::settingsChanged);
  // A trigger goes straight to the engine and does not pass through settingsChanged(), so it does
  // not re-apply the settings.
  connect(triggerButton_, &QPushButton::clicked, this, &CentralWidget::triggerPressed);
  // One click, one re-application of the settings.
  connect(extRefButton_, &QPushButton::clicked, this, &CentralWidget::referenceKeyPressed);
  connect(levelEdit_, &DoubleEdit::editUpdated, this, &CentralWidget::setLevel);
  connect(levelStepEdit_, &DoubleEdit::editUpdated, this, &CentralWidget::setLevelStep);
  connect(levelUpButton_, &QPushButton::clicked, this, &CentralWidget::increaseLevel);
  connect(levelDownButton_, &QPushButton::clicked, this, &CentralWidget::decreaseLevel);
  connect(presetButton_, &QPushButton::clicked, this, &CentralWidget::presetButtonPressed);
  // A recalibration is a plain re-application of the settings.
  connect(recalButton_, &QPushButton::clicked, this, &CentralWidget::settingsChanged);

  // The impairment widget is optional, and each use of it in this class tests for null. The link
  // runs both ways: its changes re-apply the settings, and the engine can send it a bandwidth to
  // force.
  if (impairments_ != nullptr) {
    connect(impairments_, &ImpairmentWidget::impairmentsChanged, this, &CentralWidget::settingsChanged);
    connect(engine_.get(), &OutputEngine::forceAWGNBandwidthSignal, impairments_,
            &ImpairmentWidget::forceAWGNBandwidthSlot);
  }
  connect(modeList_, &QListWidget::itemPressed, this, &CentralWidget::modeSelectChanged);
  // A highlight moved by a key or a drag shows its row's page as a press
  // does: the page being edited is always the highlighted one.
  connect(modeList_, &MyListWidget::currentItemMovedByUser, this, &CentralWidget::modeSelectChanged);
  // idClicked comes from a user's click or from click(), not from setChecked(). Code that switches
  // modes must therefore click the button, as SetMode() does, or currentPage_ and the row colours
  // stay behind.
  connect(modeGroup_, &QButtonGroup::idClicked, this, &CentralWidget::modeChanged);
  connect(modeGroup_, &QButtonGroup::idClicked, modeList_, &MyListWidget::setActiveModeColored);
  // The rows' colours are item data, which a new style sheet leaves alone.
  connect(&preferences, &Preferences::themeChanged, modeList_, &MyListWidget::updateColors);

  // The output side's reports, queued to this thread.
  connect(engine_.get(), &OutputEngine::updateStatusBarModeSignal, this, &CentralWidget::updateStatusBarModeSignal);
  // A loss is the open connection's news once: after its close (the first
  // report's, or the user's) a later run's report of the same loss is stale.
  connect(engine_.get(), &OutputEngine::deviceConnectionLost, this, [this](int generation) {
    if (generation == device_.ConnectionGeneration() && device_.IsOpen()) emit deviceConnectionLost();
  });
  connect(engine_.get(), &OutputEngine::showProgressDialogSignal, this, &CentralWidget::showProgressDialogSignal);
  connect(engine_.get(), &OutputEngine::setProgressPercentSignal, this, &CentralWidget::setProgressPercentSignal);
  connect(engine_.get(), &OutputEngine::hideProgressDialogSignal, this, &CentralWidget::hideProgressDialogSignal);
  connect(engine_.get(), &OutputEngine::streamingSetPos, this, &CentralWidget::streamingSetPos);
  connect(engine_.get(), &OutputEngine::streamingStopped, this, &CentralWidget::streamingStopped);
  connect(engine_.get(), &OutputEngine::runRefused, this, &CentralWidget::ReportRefusal);
  connect(engine_.get(), &OutputEngine::updateTemp, this, [this](const QString& text) {
    temperatureText_ = text;
    emit updateTemp(text);
  });
  // The progress slots listen to this widget's own signals, so an outside listener and the dialog
  // here get the same reports.
  connect(this, &CentralWidget::showProgressDialogSignal, this, &CentralWidget::showProgressDialogSlot);
  connect(this, &CentralWidget::setProgressPercentSignal, this, &CentralWidget::setProgressPercentSlot);
  connect(this, &CentralWidget::hideProgressDialogSignal, this, &CentralWidget::hideProgressDialogSlot);

}

// Builds the next listed page of the registry and returns true, or returns false when none is
// left. Entries that are not listed are skipped without a page.
bool CentralWidget::BuildNextPage() {
  const std::vector<ModeEntry>& table = ModeRegistry();
  while (nextPage_ < table.size() && !table[nextPage_].listed) ++nextPage_;
  if (nextPage_ >= table.size()) {
    pageBuilder_.stop();
    return false;
  }
  ModeWidget* page = CreateModePage(table[nextPage_], this);
  // Moved on before the page is added and preset: should either step lead back to FinishPages(),
  // building goes on with the next entry instead of repeating this one.
  ++nextPage_;
  AppendPage(page);
  // This preset cannot restart the output through the page's updated signal, which modeChanged()
  // connects only when the page's mode is enabled.
  page->Preset();
  // The streaming page follows the file position.
  if (auto* streamingPage = qobject_cast<ModeViewStreaming*>(page)) {
    connect(this, &CentralWidget::streamingStopped, streamingPage, &ModeViewStreaming::stoppedStreaming);
    connect(this, &CentralWidget::streamingSetPos, streamingPage, &ModeViewStreaming::setStreamingPos);
  }
  if (PagesFinished()) {
    pageBuilder_.stop();
    modeList_->updateColors();
  }
  return true;
}

// Looks for listed entries from nextPage_ on, not merely for the end of the table. With entries
// listed, listed, unlisted and nextPage_ at 2, the pages are finished although one entry remains.
// The min keeps the starting iterator within the table.
bool CentralWidget::PagesFinished() const {
  const std::vector<ModeEntry>& table = ModeRegistry();
  return std::none_of(table.begin() + static_cast<std::ptrdiff_t>(std::min(nextPage_, table.size())), table.end(),
                      [](const ModeEntry& e) { return e.listed; });
}

// Builds whatever the timer has not reached yet, in the same order. Once all pages exist, a call
// costs just one failed BuildNextPage(), so accessors can call it freely.
void CentralWidget::FinishPages() {
  while (BuildNextPage()) {
  }
}

// The registry's pages are completed first, so the added page comes after them in the list and the
// stack.
void CentralWidget::AddMode(ModeWidget* page) {
  FinishPages();
  AppendPage(page);
}

// Enters a page in the list, the stack and the button group under the same mode number. That
// number is what links a row, a page and an enable button; row positions are not used for it. A
// null page is ignored.
void CentralWidget::AppendPage(ModeWidget* page) {
  if (page == nullptr) return;
  auto* item = new QListWidgetItem(page->Name(), modeList_);
  item->setData(Qt::UserRole, static_cast<int>(page->Mode()));
  pages_.append(page);
  modeStack_->AddPage(page->Mode(), page);
  modeGroup_->addButton(page->EnableButton(), page->Mode());
  // The stack shows its first page by itself; its row is highlighted from
  // the start, as for any page shown later.
  if (modeStack_->currentWidget() == page) HighlightRowOf(page->Mode());
}

// Completes the pages before handing out the list. Page(), ModeList(), ModeStack() and ModeGroup()
// do the same, so a caller sees the full set even right after startup.
const QList<ModeWidget*>& CentralWidget::Pages() {
  FinishPages();
  return pages_;
}

ModeWidget* CentralWidget::Page(PXGMode mode) {
  FinishPages();
  return PageOf(mode);
}

// Looks a page up without building any, so a page still waiting for its turn is not found. That is
// enough for modeChanged(): AppendPage() puts a page in the stack before its button joins the
// group.
ModeWidget* CentralWidget::PageOf(PXGMode mode) const {
  return qobject_cast<ModeWidget*>(modeStack_->Page(static_cast<int>(mode)));
}

MyListWidget* CentralWidget::ModeList() {
  FinishPages();
  return modeList_;
}

MyStackedWidget* CentralWidget::ModeStack() {
  FinishPages();
  return modeStack_;
}

QButtonGroup* CentralWidget::ModeGroup() {
  FinishPages();
  return modeGroup_;
}

// ---------------------------------------------------------------------------
// State

PXGMode CentralWidget::CurrentMode() const {
  // The group reports -1 while no button is checked, and that counts as PXG_MODE_CW.
  const int id = modeGroup_->checkedId();
  return id < 0 ? PXG_MODE_CW : static_cast<PXGMode>(id);
}

PxgTimebaseState CentralWidget::GetTimebase() const {
  return extRefButton_->isChecked() ? PxgTimebaseExternal : PxgTimebaseInternal;
}

double CentralWidget::CenterFrequency() const { return centerFreqEdit_->GetFrequency(); }
double CentralWidget::StepFrequency() const { return freqStepEdit_->GetFrequency(); }
double CentralWidget::Level() const { return levelEdit_->GetValue(); }
double CentralWidget::LevelStep() const { return levelStepEdit_->GetValue(); }
bool CentralWidget::RFEnabled() const { return rfGroup_->IsOn(); }
bool CentralWidget::ModEnabled() const { return modGroup_->IsOn(); }

double CentralWidget::MinFrequency() { return device_.GetMinFreq(); }
double CentralWidget::MaxFrequency() { return device_.GetMaxFreq(); }

// Copies the controls into a new object for each run, so an edit made later does not alter a run
// already under way; it takes a new snapshot to carry it. While no page is enabled, the mode name
// and the loop keep their defaults.
OutputEngine::SnapshotPtr CentralWidget::BuildSnapshot() const {
  auto snapshot = std::make_shared<RunSnapshot>();
  snapshot->rfOn = rfGroup_->IsOn();
  snapshot->modulationOn = modGroup_->IsOn();
  snapshot->mode = CurrentMode();
  snapshot->frequency = centerFreqEdit_->GetFrequency();
  snapshot->level = levelEdit_->GetValue();
  if (impairments_ != nullptr) snapshot->impairments = impairments_->Settings();
  snapshot->remote = remoteRequests_ > 0;
  if (currentPage_ != nullptr) {
    snapshot->modeName = currentPage_->Name();
    snapshot->loop = currentPage_->MakeTransmitLoop();
  }
  return snapshot;
}

void CentralWidget::ReportRefusal(const QString& text, bool remote) {
  // A remote client cannot answer a box, nor anybody while hidden.
  if (remote) {
    SysErr::AddSystemError(ErrInvalidOperation, text);
    return;
  }
  ShowWarningBox(this, QStringLiteral("Error Encountered"), text, ErrInvalidOperation);
}

// Reads the controls now and returns an action that holds plain copies. When the engine runs it
// later, it touches no widget, just the device it is given. Without an impairment widget both
// offsets are zero.
OutputEngine::DeviceAction CentralWidget::DeviceSettingsPush() const {
  const ci16 iq = impairments_ != nullptr ? impairments_->GetIQOffset() : 0u;
  const double ppm = impairments_ != nullptr ? impairments_->GetTimebaseOffset() : 0.0;
  const PxgTimebaseState reference = GetTimebase();
  return [iq, ppm, reference](SignalGenerator& device) {
    device.SetIQOffset(iq);
    device.SetTimebase(reference);
    device.SetTimebaseOffset(ppm);
  };
}

// ---------------------------------------------------------------------------
// Setters

void CentralWidget::setCenterFrequency(double newFreq) {
  // Tested before the clamp because NaN fails every comparison, so std::clamp would hand it
  // through. The field is then rewritten with its stored value and the output is left alone.
  if (!std::isfinite(newFreq)) {
    SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Invalid center frequency"));
    centerFreqEdit_->SetFrequency(centerFreqEdit_->GetFrequency());
    return;
  }
  const double lo = MinFrequency();
  const double hi = MaxFrequency();
  // With a device maximum of 6e9, a request for 7e9 sets 6e9 and logs ErrSettingClamped. A request
  // within the range is set as it is, with no record.
  const double f = std::clamp(newFreq, lo, hi);
  if (f != newFreq) SysErr::AddSystemError(ErrSettingClamped, QStringLiteral("Center frequency clamped"));
  centerFreqEdit_->SetFrequency(f);
  settingsChanged();
}

// The step is not part of a snapshot, so no restart is requested. The new value goes to the centre
// field too, so its own stepping matches the arrow buttons.
void CentralWidget::setStepFrequency(double newStep) {
  if (!std::isfinite(newStep)) {
    SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Invalid step frequency"));
    freqStepEdit_->SetFrequency(freqStepEdit_->GetFrequency());
    return;
  }
  const double step = std::clamp(newStep, 0.0, kMaxStepFrequency);
  if (step != newStep) SysErr::AddSystemError(ErrSettingClamped, QStringLiteral("Step frequency clamped"));
  freqStepEdit_->SetFrequency(step);
  centerFreqEdit_->SetStepFreq(step);
}

// Both arrows go through the setter and stop at the device's limits: from 1e9 with a step of 1e6,
// up gives 1.001e9.
void CentralWidget::increaseCenterFrequency() { setCenterFrequency(CenterFrequency() + StepFrequency()); }
void CentralWidget::decreaseCenterFrequency() { setCenterFrequency(CenterFrequency() - StepFrequency()); }

void CentralWidget::setLevel(double newLevel) {
  if (!std::isfinite(newLevel)) {
    SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Invalid level"));
    levelEdit_->SetValue(levelEdit_->GetValue());
    return;
  }
  // Limits the level to the fixed range kMinLevel to kMaxLevel, not to one read from the device,
  // and logs nothing when it does.
  levelEdit_->SetValue(std::clamp(newLevel, kMinLevel, kMaxLevel));
  settingsChanged();
}

void CentralWidget::setLevelStep(double newStep) {
  if (!std::isfinite(newStep)) {
    SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Invalid level step"));
    levelStepEdit_->SetValue(levelStepEdit_->GetValue());
    return;
  }
  const double step = std::clamp(newStep, 0.0, kMaxLevelStep);
  levelStepEdit_->SetValue(step);
  levelEdit_->SetStep(true, step);
}

// Steps through setLevel(), so the range holds here as well: from -20 with a step of 10, up gives
// -10.
void CentralWidget::increaseLevel() { setLevel(Level() + LevelStep()); }
void CentralWidget::decreaseLevel() { setLevel(Level() - LevelStep()); }

void CentralWidget::setRFEnabled(bool enabled) {
  // The switch reports its change and the setter applies once more: held
  // together, that is one restart.
  RestartSuspension hold(*this, false);
  rfGroup_->SetOn(enabled);
  settingsChanged();
}

void CentralWidget::setModEnabled(bool enabled) {
  RestartSuspension hold(*this, false);
  modGroup_->SetOn(enabled);
  settingsChanged();
}

// Needs no hold, unlike the RF and modulation setters: the button is connected by clicked, which
// setChecked() does not emit, so the call below is the single request.
void CentralWidget::setReference(PxgTimebaseState newState) {
  extRefButton_->setChecked(newState == PxgTimebaseExternal);
  settingsChanged();
}

// Warns without undoing anything: RF stays switched on in the controls, and a later
// StartStreaming() picks it up.
void CentralWidget::rfEnabledPressed() {
  if (rfGroup_->IsOn() && !device_.IsOpen()) {
    ShowWarningBox(this, tr("No Device"),
                   QStringLiteral("There is no device connected. Interface may be configured for future use and saved "
                                  "in a preset."),
                   ErrInvalidOperation);
  }
}

void CentralWidget::triggerPressed() { engine_->TriggerPressed(); }

void CentralWidget::referenceKeyPressed() { settingsChanged(); }

void CentralWidget::presetButtonPressed() { Preset(); }

// ---------------------------------------------------------------------------
// Modes

void CentralWidget::LoadMatlabDLL(PXGMode mode) {
  // Loads no library. For the three modes named below it reports that they are unavailable and
  // disables pages; any other mode returns at once. Nothing remembers that the report was made, so
  // choosing such a mode again repeats it.
  const char* name = nullptr;
  switch (mode) {
    case PXG_MODE_WLAN_HE:
      name = "802.11ax";
      break;
    case PXG_MODE_LTE:
      name = "LTE";
      break;
    case PXG_MODE_NR:
      name = "NR";
      break;
    default:
      return;
  }
  const QString text = QStringLiteral("%1 modulation is available on 64-bit Windows only").arg(QLatin1String(name));
  // A preset file (loaded by a command or at power-on) is read with nobody
  // watching for boxes, so its mode goes to the error log; hidden operation
  // and remote commands are the box switch's own cases.
  if (presetLoads_ > 0)
    SysErr::AddSystemError(ErrUnsupported, text);
  else
    ShowInformationBox(this, QStringLiteral("Information"), text, ErrUnsupported);
  // Both pages are disabled whichever of the three modes was asked for. Page() builds missing
  // pages first, so this also works early after startup.
  if (ModeWidget* lte = Page(PXG_MODE_LTE)) lte->setEnabled(false);
  if (ModeWidget* he = Page(PXG_MODE_WLAN_HE)) he->setEnabled(false);
}

// Shows the chosen row's page without enabling its mode: the output changes only when the page's
// button is clicked. The caption row, with its -1, is ignored here.
void CentralWidget::modeSelectChanged(QListWidgetItem* item) {
  if (item == nullptr) return;
  bool ok = false;
  const int mode = item->data(Qt::UserRole).toInt(&ok);
  if (!ok || mode < 0) return;
  LoadMatlabDLL(static_cast<PXGMode>(mode));
  ShowModePage(mode);
}

void CentralWidget::ShowModePage(int mode) {
  // Remembered to tell a real change of page from a second press on the same row, which must not
  // lose the scroll position. The row is highlighted again in both cases.
  QWidget* before = modeStack_->currentWidget();
  if (!modeStack_->ShowPage(mode)) return;
  HighlightRowOf(mode);
  if (modeStack_->currentWidget() == before) return;
  // A page newly shown starts at its top, whatever the last one scrolled to.
  scrollArea_->verticalScrollBar()->setValue(0);
  scrollArea_->horizontalScrollBar()->setValue(0);
}

void CentralWidget::modeChanged(int) {
  // Disconnecting first also covers a click on the mode already enabled: without it the same page
  // would be connected twice, and each edit would ask for two restarts.
  if (currentPage_ != nullptr) disconnect(currentPage_, &ModeWidget::updated, this, &CentralWidget::settingsChanged);
  currentPage_ = PageOf(static_cast<PXGMode>(modeGroup_->checkedId()));
  // Only the enabled page restarts the output when its settings change.
  if (currentPage_ != nullptr) connect(currentPage_, &ModeWidget::updated, this, &CentralWidget::settingsChanged);
  settingsChanged();
}

void CentralWidget::SetMode(PXGMode mode) {
  if (mode == PXG_MODE_CW) return;
  // NR has no page, yet its request is reported like the others'.
  LoadMatlabDLL(mode);
  // A mode without a page ends here, after any report above, and leaves the shown page and the
  // enabled mode as they were.
  if (Page(mode) == nullptr) return;
  ShowModePage(mode);
  // A disabled box ignores the click.
  if (QAbstractButton* box = modeGroup_->button(mode)) box->click();
}

// Searches by the mode stored in the row, as the caption makes row numbers differ from page
// positions. If no row matches, the highlight stays where it is.
void CentralWidget::HighlightRowOf(int mode) {
  for (int row = 0; row < modeList_->count(); ++row) {
    if (modeList_->item(row)->data(Qt::UserRole).toInt() == mode) {
      modeList_->setCurrentRow(row);
      return;
    }
  }
}

// Returns the controls, the impairments and all pages to their starting values as one change. Five
// of the setters below request a restart, yet a running stream gets one, when the hold ends after
// the last page. An idle output stays idle.
void CentralWidget::Preset() {
  FinishPages();
  RestartSuspension hold(*this, false);
  setRFEnabled(false);
  setModEnabled(false);
  setReference(PxgTimebaseInternal);
  setCenterFrequency(kInitialCenterFrequency);
  setStepFrequency(kInitialFrequencyStep);
  setLevel(kInitialLevel);
  setLevelStep(kInitialLevelStep);
  if (impairments_ != nullptr) {
    impairments_->Preset();
    changedWhileSuspended_ = true;
  }
  for (ModeWidget* page : pages_) page->Preset();
}

// ---------------------------------------------------------------------------
// Output

void CentralWidget::settingsChanged() {
  if (suspended_ > 0) {
    changedWhileSuspended_ = true;
    return;
  }
  // With no run to update, nothing needs remembering: StartStreaming() takes a new snapshot of the
  // controls.
  if (!device_.IsOpen() || !engine_->IsStreaming()) return;
  engine_->ApplySettings(BuildSnapshot(), DeviceSettingsPush());
}

// Does nothing if a run is active or the device is closed, so callers need not test first. It does
// not refresh a running stream; settingsChanged() does that.
void CentralWidget::StartStreaming() {
  if (engine_->IsStreaming() || !device_.IsOpen()) return;
  // Every run starts with the device-side settings the controls show, also
  // after a connect or a preset load.
  engine_->PostDeviceAction(DeviceSettingsPush());
  engine_->StartStreaming(BuildSnapshot());
}

void CentralWidget::StopStreaming() { engine_->StopStreaming(); }

// Unlike settingsChanged(), this also starts an idle output. It relies on IsStreaming() being
// false once StopStreaming() returns, or the start is skipped.
void CentralWidget::RestartStream() {
  StopStreaming();
  StartStreaming();
}

// Expects the device to be open already, since the frequency range is read from it and
// StartStreaming() refuses a closed one. If a run is active, the range and the centre frequency
// are left untouched.
void CentralWidget::DeviceConnected() {
  // The first run and the power-on preset after it find every page.
  FinishPages();
  if (engine_->IsStreaming()) return;
  const double lo = MinFrequency();
  const double hi = MaxFrequency();
  if (auto* sweep = qobject_cast<ModeViewStepSweep*>(Page(PXG_MODE_STEP_SWEEP))) sweep->UpdateFrequencyRange(lo, hi);
  // Into the unit's range without a record and without a restart.
  centerFreqEdit_->SetFrequency(std::clamp(centerFreqEdit_->GetFrequency(), lo, hi));
  StartStreaming();
}

void CentralWidget::DeviceDisconnected(OutputEngine::DeviceAction thenOnDevice) {
  engine_->DeviceDisconnected(std::move(thenOnDevice));
}

// The destructor calls this too, so after an earlier call by the owner the engine is shut down a
// second time and has to tolerate that.
void CentralWidget::Shutdown() {
  if (engine_) engine_->Shutdown();
}

// ---------------------------------------------------------------------------
// Progress dialog

void CentralWidget::showProgressDialogSlot() {
  // The dialog is built on first use and then kept, hidden between runs. The bar is created with
  // it, so one null test covers both.
  if (progressDialog_ == nullptr) {
    // These flags leave a title bar without a close button; the dialog is taken down by
    // hideProgressDialogSlot().
    progressDialog_ = new QDialog(this, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    progressDialog_->setWindowTitle(QStringLiteral("In Progress"));
    progressDialog_->setModal(true);
    progressDialog_->setMinimumWidth(250);
    auto* layout = new QVBoxLayout(progressDialog_);
    layout->addWidget(new QLabel(QStringLiteral("Building waveform..."), progressDialog_));
    progressBar_ = new QProgressBar(progressDialog_);
    progressBar_->setRange(0, 100);
    progressBar_->setTextVisible(false);
    progressBar_->setProperty("isBusy", false);
    layout->addWidget(progressBar_);
    layout->addItem(new QSpacerItem(300, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
  }
  // The bar still holds the last run's value when the dialog is used again.
  progressBar_->setValue(0);
  // Nobody could see or close it while the program runs hidden.
  if (!Hidden::Get()) progressDialog_->show();
}

// Reports that arrive before the dialog was first built are dropped. Others are held to the bar's
// range, so 130 shows as 100; QProgressBar ignores values outside it.
void CentralWidget::setProgressPercentSlot(int progress) {
  if (progressBar_ != nullptr) progressBar_->setValue(std::clamp(progress, 0, 100));
}

void CentralWidget::hideProgressDialogSlot() {
  if (progressDialog_ != nullptr) progressDialog_->hide();
}

// A QWidget subclass does not draw a style sheet's background or border by itself; handing
// PE_Widget to the style makes rules for this widget take effect.
void CentralWidget::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
