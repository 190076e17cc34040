#include "core/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTimer>

#include <thread>

#include "core/about_dialog.h"
#include "core/central_widget.h"
#include "core/color_prefs.h"
#include "core/correction_data_dialog.h"
#include "modes/arb_sequence_editor.h"
#include "core/error_log.h"
#include "core/hidden.h"
#include "core/maker_links.h"
#include "core/preferences.h"
#include "core/quit_signals.h"
#include "digital/impairment_editor.h"
#include "dsp/error_queue.h"
#include "dsp/gennix_lib.h"
#include "pxk/memory.h"
#include "widgets/file_dialogs.h"
#include "widgets/widget_theme.h"

namespace {

QString Padded(const QString& text) { return QStringLiteral("   ") + text + QStringLiteral("   "); }

const char* const kNoDevice = "No Device Connected";

DeviceApi& ApiOf(const MainWindowOptions& options) {
  return options.api != nullptr ? *options.api : LibraryDeviceApi::Get();
}

QUrl VersionUrlOf(const MainWindowOptions& options) {
  return options.versionFileUrl.isEmpty() ? QUrl(QString::fromLatin1(kVersionFileUrl)) : options.versionFileUrl;
}

// A rectangle lies on a screen when it overlaps it, corners included.
bool OnSomeScreen(const QRect& r) {
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect s = screen->geometry();
    if (r.left() <= s.right() && r.right() >= s.left() && r.top() <= s.bottom() && r.bottom() >= s.top()) return true;
  }
  return false;
}

// One turn of the event loop between two steps of building the window. The
// steps together hold the GUI thread for over a hundred milliseconds on a
// cold start; this way timers, other windows and the process's signals are
// served between them, as they are through the unit's open that follows.
// Only steps before the controller (and its remote-control server) exist
// are followed by one: no command can reach a window that is half built.
void ServeEventsBetweenSteps() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// The first paint fills the whole window image (5 MB at the default size),
// and the first write to a fresh page costs the writing thread up to 14 ms
// per MB on a virtual machine. The image is made now, before the window is
// shown, and a worker writes once to each of its pages while the GUI thread
// goes on; the paint then finds them resident. The caller joins the worker
// before anything paints the window.
std::thread MakeWindowImageResident(QWidget& window) {
  if (Hidden::Get() || window.isVisible()) return {};
  window.winId();  // the native window, and with it the backing store
  QBackingStore* store = window.backingStore();
  if (store == nullptr) return {};
  store->resize(window.size());
  QPaintDevice* device = store->paintDevice();
  if (device == nullptr || device->devType() != QInternal::Image) return {};
  auto* image = static_cast<QImage*>(device);
  if (image->isNull()) return {};
  uchar* bits = image->bits();
  const auto bytes = static_cast<std::size_t>(image->sizeInBytes());
  return std::thread([bits, bytes] { pxk::Prefault(bits, bytes); });
}

}  // namespace

// ---------------------------------------------------------------------------
// StatusBar

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  mode_ = new QLabel(this);
  device_ = new QLabel(Padded(QString::fromLatin1(kNoDevice)), this);
  serial_ = new QLabel(this);
  temp_ = new QLabel(this);
  newVersion_ = new QLabel(this);
  newVersion_->setTextFormat(Qt::RichText);
  newVersion_->setOpenExternalLinks(true);
  addWidget(mode_, 1);
  addPermanentWidget(device_);
  addPermanentWidget(serial_);
  addPermanentWidget(temp_);
  addPermanentWidget(newVersion_);
}

void StatusBar::SetModeString(const QString& text) { mode_->setText(text); }
void StatusBar::SetDeviceString(const QString& text) { device_->setText(Padded(text)); }
void StatusBar::SetSerialString(const QString& text) { serial_->setText(Padded(text)); }
void StatusBar::SetTempString(const QString& text) { temp_->setText(text); }
void StatusBar::SetNewVersionString(const QString& text) { newVersion_->setText(text); }

// ---------------------------------------------------------------------------
// MainWindow

MainWindow::MainWindow(const MainWindowOptions& options, QWidget* parent)
    : QMainWindow(parent),
      generator_(ApiOf(options)),
      versionChecker_(VersionUrlOf(options), options.versionTimeoutMs, VersionChecker::Start::OnRequest) {
  setWindowTitle(QStringLiteral("Dorvane Vector Signal Generator Software"));
  resize(kDefaultWidth, kDefaultHeight);

  // The widgets below follow the program style and the plot colours.
  SetProgramStyleProvider([] { return preferences.GetProgramStyle(); });
  SetPlotColorProvider([] {
    const ColorPrefs& c = ColorPrefs::Get();
    return PlotColors{c.background, c.text, c.graticule, c.trace};
  });
  SetMessageBoxHiddenProvider([] { return Hidden::NoOneToAnswer(); });

  // The program style before any widget: a style sheet set on the
  // application once widgets exist repolishes every one of them (a long
  // pause of the GUI thread at start-up); set first, each widget takes it
  // once as it is built.
  preferences.LoadPreset();
  if (options.scpiPort >= 0 && !preferences.SetSCPIPort(options.scpiPort)) {
    SysErr::AddSystemError(static_cast<ErrorNum>(-7), QStringLiteral("Invalid SCPI port number"));
  }

  systemErrorLog = new ErrorLog(this);
  ServeEventsBetweenSteps();

  impairments_ = new ImpairmentWidget;
  dock_ = new QDockWidget(QStringLiteral("Signal Impairments"), this);
  dock_->setObjectName(QStringLiteral("ImpairmentDock"));
  connect(dock_, &QDockWidget::dockLocationChanged, impairments_, &ImpairmentWidget::dockLocationChanged);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setWidget(impairments_);
  dock_->setWidget(scroll);
  dock_->setAllowedAreas(Qt::RightDockWidgetArea | Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
  addDockWidget(Qt::BottomDockWidgetArea, dock_);
  // Left to itself the dock takes over half the window and the mode page
  // scrolls; a saved layout replaces this.
  resizeDocks({dock_}, {kDefaultHeight / 3}, Qt::Vertical);
  ServeEventsBetweenSteps();

  BuildMenus();
  ServeEventsBetweenSteps();

  central_ = new CentralWidget(generator_, impairments_, this);
  setCentralWidget(central_);

  statusBar_ = new StatusBar(this);
  setStatusBar(statusBar_);
  connect(central_, &CentralWidget::updateStatusBarModeSignal, this, &MainWindow::updateStatusBarModeSlot);
  connect(central_, &CentralWidget::updateTemp, this, &MainWindow::updateTemp);
  connect(central_, &CentralWidget::deviceConnectionLost, this, &MainWindow::deviceConnectionLost);
  connect(&versionChecker_, &VersionChecker::broadcastNewVersionAvailable, this, &MainWindow::showNewVersionMessage);

  // The imbalance correction mode reaches the device with each configuration.
  generator_.SetImbalanceCorrectionMode(static_cast<PxgImbalanceCorrectionMode>(preferences.DeviceImbalanceCorrectionMode()));
  connect(&preferences, &Preferences::imbalanceCorrectionModeChanged, this, [this](int) {
    generator_.SetImbalanceCorrectionMode(static_cast<PxgImbalanceCorrectionMode>(preferences.DeviceImbalanceCorrectionMode()));
  });

  RestoreState();
  std::thread imageWarmer = MakeWindowImageResident(*this);
  DiscoverDevices();
  if (imageWarmer.joinable()) imageWarmer.join();
  // The update check's first network set-up would hold the GUI thread for
  // tens of milliseconds: it waits until the window has been painted, or,
  // without a window, until the event loop runs.
  if (Hidden::Get()) QTimer::singleShot(0, &versionChecker_, &VersionChecker::StartCheck);
}

MainWindow::~MainWindow() {
  if (central_ != nullptr) central_->Shutdown();
  if (generator_.IsOpen()) {
    generator_.StopStreaming();
    generator_.Close();
  }
  // The controller holds the device wrapper, a member that goes before the
  // Qt children do.
  delete central_;
  central_ = nullptr;
  // The plot colours are asked for by widgets only while they live.
  SetProgramStyleProvider({});
  SetPlotColorProvider({});
  SetMessageBoxHiddenProvider({});
}

void MainWindow::BuildMenus() {
  auto* bar = new QMenuBar(this);

  fileMenu_ = bar->addMenu(QStringLiteral("File"));
  QAction* print = fileMenu_->addAction(QStringLiteral("Print"), this, &MainWindow::printClicked);
  print->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
  fileMenu_->addAction(QStringLiteral("Save as Image"), this, &MainWindow::saveAsImageClicked);
  fileMenu_->addSeparator();
  fileMenu_->addAction(QStringLiteral("Manage Correction Data"), this, &MainWindow::manageCorrectionData);
  fileMenu_->addSeparator();
  connectMenu_ = fileMenu_->addMenu(QStringLiteral("Connect"));
  disconnectAction_ = fileMenu_->addAction(QStringLiteral("Disconnect Device"), this, &MainWindow::disconnectDevice);
  fileMenu_->addSeparator();
  QAction* exit = fileMenu_->addAction(QStringLiteral("Exit"), this, &QWidget::close);
  exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+q")));
  connect(fileMenu_, &QMenu::aboutToShow, this, &MainWindow::aboutToShowFileMenu);
  connect(connectMenu_, &QMenu::aboutToShow, this, &MainWindow::populateConnectMenu);
  connect(connectMenu_, &QMenu::triggered, this, qOverload<QAction*>(&MainWindow::connectDevice));

  QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
  QMenu* theme = edit->addMenu(tr("Theme"));
  theme->addAction(tr("Light"))->setData(1);
  theme->addAction(tr("Dark"))->setData(2);
  connect(theme, &QMenu::triggered, this, &MainWindow::loadTheme);
  edit->addSeparator();
  edit->addAction(QStringLiteral("Preferences"), this, &MainWindow::editPreferences);

  presetMenu_ = bar->addMenu(QStringLiteral("Presets"));
  QAction* load = presetMenu_->addAction(QStringLiteral("Load User Preset"), this, &MainWindow::selectPresetLoad);
  load->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
  QAction* save = presetMenu_->addAction(QStringLiteral("Save User Preset"), this, &MainWindow::selectPresetSave);
  save->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
  presetMenu_->addSeparator();
  QMenu* quickLoad = presetMenu_->addMenu(QStringLiteral("Quick Load"));
  QMenu* quickSave = presetMenu_->addMenu(QStringLiteral("Quick Save"));
  for (int n = 1; n <= 9; ++n) {
    QAction* l = quickLoad->addAction(QStringLiteral("Preset %1").arg(n));
    l->setData(n);
    l->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(n)));
    quickSave->addAction(QStringLiteral("Preset %1").arg(n))->setData(n);
  }
  connect(quickLoad, &QMenu::triggered, this, &MainWindow::loadPreset);
  connect(quickSave, &QMenu::triggered, this, &MainWindow::savePreset);
  presetMenu_->addSeparator();
  presetMenu_->addAction(tr("Save Power On Preset"), this, &MainWindow::savePowerOnPreset);
  deletePowerOnPresetAction_ = presetMenu_->addAction(tr("Delete Power On Preset"), this, &MainWindow::deletePowerOnPreset);
  connect(presetMenu_, &QMenu::aboutToShow, this, &MainWindow::aboutToShowPresetMenu);

  QMenu* utilities = bar->addMenu(QStringLiteral("Utilites"));
  utilities->addAction(QStringLiteral("Show Error Log"), this, &MainWindow::showErrorList);
  utilities->addAction(QStringLiteral("Clear Error Log"), this, &MainWindow::clearErrorList);
  utilities->addSeparator();
  utilities->addAction(dock_->toggleViewAction());
  utilities->addSeparator();
  utilities->addAction(QStringLiteral("Arb Sequence Editor"), this, &MainWindow::showArbSequenceEditor);

  QMenu* help = bar->addMenu(QStringLiteral("Help"));
  help->addAction(QStringLiteral("Software User Manual"), this, &MainWindow::openSoftwareManual);
  help->addAction(QStringLiteral("Product Manual"), this, &MainWindow::openProductManual);
  help->addSeparator();
  help->addAction(QStringLiteral("Dorvane Website"), this, &MainWindow::openWebsite);
  help->addAction(QStringLiteral("Support Forums"), this, &MainWindow::openSupportForums);
  help->addSeparator();
  help->addAction(QStringLiteral("About"), this, &MainWindow::showAboutDialog);

  setMenuBar(bar);
}

void MainWindow::Notify(const QString& title, const QString& text) {
  ShowWarningBox(this, title, text, ErrInvalidOperation);
}

void MainWindow::DiscoverDevices() {
  const std::vector<DeviceListEntry> devices = generator_.GetDeviceList();
  if (devices.empty()) {
    Notify(QStringLiteral("Notification"),
           QStringLiteral("No signal generator found.\nPlease connect signal generator to the PC, and use the File -> Connect menu."));
  } else if (devices.size() == 1) {
    connectDevice(devices.front().serialNumber);
    if (!generator_.IsOpen()) Notify(QStringLiteral("Connection Issue"), QStringLiteral("Unable to open device."));
  } else {
    Notify(QStringLiteral("Notification"),
           QStringLiteral("Multiple devices found.\nUse the File->Connect menu to connect a device."));
  }
}

void MainWindow::CmdLineSetScpiPort(int port) {
  if (!preferences.SetSCPIPort(port)) {
    SysErr::AddSystemError(static_cast<ErrorNum>(-7), QStringLiteral("Invalid SCPI port number"));
    return;
  }
  central_->SCPIUpdatePort();
}

// ---------------------------------------------------------------------------
// Device

void MainWindow::connectDevice(int serialNumber) {
  if (generator_.IsOpen()) return;
  if (generator_.Opening()) {
    // Two opens never run at once; the one under way decides.
    SysErr::AddSystemError(ErrInvalidOperation, QStringLiteral("Device connection already in progress"));
    return;
  }
  generator_.SetOpening(true);

  QProgressDialog* progress = nullptr;
  if (!Hidden::Get()) {
    const QString pad(20, QLatin1Char(' '));
    progress = new QProgressDialog(
        pad + QStringLiteral("Attempting to connect signal generator., This may take several seconds.") + pad, QString(),
        0, 0, this);
    progress->setWindowTitle(QStringLiteral("Connecting"));
  }

  QEventLoop loop;
  std::thread worker([this, serialNumber, &loop] {
    generator_.Open(serialNumber);
    // Delivered by the loop itself once it runs, so it can never come too early.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  delete progress;
  generator_.SetOpening(false);

  if (QuitSignalHandler::Requested()) {
    // The process is asked to end: no output, no power-on preset; main
    // closes the window (and so the unit) once it stands.
    closePending_ = false;
    return;
  }
  if (closePending_) {
    // The window was closed during the open: no output; the close now closes
    // the unit.
    closePending_ = false;
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    return;
  }
  DeviceConnectedResult();
}

void MainWindow::DeviceConnectedResult() {
  if (generator_.IsOpen()) {
    central_->DeviceConnected();
    statusBar_->SetDeviceString(generator_.GetDeviceName());
    statusBar_->SetSerialString(QStringLiteral("S/N - ") + generator_.GetSerialNumberString() + QStringLiteral("   ") +
                                QStringLiteral("F/W - ") + generator_.GetFirmwareString());
    central_->LoadPowerOnPreset();
  } else {
    statusBar_->SetDeviceString(QString::fromLatin1(kNoDevice));
    statusBar_->SetSerialString(QString());
    statusBar_->SetTempString(QString());
  }
}

void MainWindow::connectDevice(QAction* action) {
  if (action == nullptr || generator_.Opening()) return;
  bool ok = false;
  const int serial = action->data().toInt(&ok);
  if (!ok) return;
  connectDevice(serial);
  if (!generator_.IsOpen() && !closed_) Notify(QStringLiteral("Connection Issue"), QStringLiteral("Unable to open device."));
}

void MainWindow::disconnectDevice() {
  central_->DeviceDisconnected([](SignalGenerator& g) {
    if (g.IsOpen()) g.Close();
  });
  // The close runs once the run is joined; the status below must tell the truth.
  central_->Engine().WaitIdle();
  if (generator_.IsOpen()) generator_.Close();
  statusBar_->SetDeviceString(QString::fromLatin1(kNoDevice));
  statusBar_->SetSerialString(QString());
}

void MainWindow::deviceConnectionLost() {
  disconnectDevice();
  Notify(QStringLiteral("Error"), QStringLiteral("Device Connection Lost"));
}

void MainWindow::populateConnectMenu() {
  connectMenu_->clear();
  const std::vector<DeviceListEntry> devices = generator_.GetDeviceList();
  if (devices.empty()) {
    connectMenu_->addAction(QStringLiteral("No Devices Found"))->setEnabled(false);
    return;
  }
  for (const DeviceListEntry& d : devices) {
    QAction* a = connectMenu_->addAction(DeviceTypeToString(d.type) + QStringLiteral(": ") + QString::number(d.serialNumber));
    a->setData(d.serialNumber);
  }
}

void MainWindow::aboutToShowFileMenu() {
  const bool open = generator_.IsOpen();
  disconnectAction_->setEnabled(open);
  connectMenu_->setEnabled(!open && !generator_.Opening());
}

void MainWindow::aboutToShowPresetMenu() {
  const bool open = generator_.IsOpen();
  for (QAction* a : presetMenu_->actions()) a->setEnabled(open);
  deletePowerOnPresetAction_->setEnabled(QFile::exists(GetPowerOnPresetFileName()));
}

// ---------------------------------------------------------------------------
// Window state

void MainWindow::RestoreState() {
  if (!SettingsFileUsable(GetPreferencesIniPath())) return;
  QSettings settings(GetPreferencesIniPath(), QSettings::IniFormat);
  if (settings.contains(QStringLiteral("MainWindow/State")))
    restoreState(settings.value(QStringLiteral("MainWindow/State")).toByteArray());
  if (settings.contains(QStringLiteral("MainWindow/Geometry"))) {
    const QRect r = settings.value(QStringLiteral("MainWindow/Geometry")).toRect();
    if (r.isValid() && OnSomeScreen(r)) setGeometry(r);
  }
  if (settings.value(QStringLiteral("MainWindow/Maximized"), false).toBool()) showMaximized();
}

void MainWindow::SaveState() {
  if (!SettingsFileUsable(GetPreferencesIniPath())) return;
  QSettings settings(GetPreferencesIniPath(), QSettings::IniFormat);
  settings.setValue(QStringLiteral("MainWindow/State"), saveState(0));
  settings.setValue(QStringLiteral("MainWindow/Geometry"), geometry());
  settings.setValue(QStringLiteral("MainWindow/Maximized"), isMaximized());
  settings.sync();
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  if (!versionChecker_.CheckStarted()) QTimer::singleShot(0, &versionChecker_, &VersionChecker::StartCheck);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (generator_.Opening()) {
    // The unit is closed once its open has ended.
    closePending_ = true;
    event->ignore();
    return;
  }
  disconnectDevice();
  SaveState();
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) {
    closed_ = true;
    emit windowClosed();
  }
}

// ---------------------------------------------------------------------------
// Menus

void MainWindow::printClicked() { printApplication(true); }

void MainWindow::printApplication(bool withDialog) {
  QPrinter printer(QPrinter::ScreenResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  if (withDialog) {
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
  }
  QPainter painter;
  if (!painter.begin(&printer)) return;
  const QImage image = grab().toImage();
  const QRect viewport = painter.viewport();
  QSize size = image.size();
  size.scale(viewport.size(), Qt::KeepAspectRatio);
  painter.setViewport(viewport.x(), viewport.y(), size.width() - 5, size.height() - 5);
  painter.setWindow(image.rect());
  painter.drawImage(2, 2, image);
  painter.end();
}

bool MainWindow::SaveImage(const QString& path) {
  const QImage image = grab().toImage();
  if (image.save(path)) return true;
  SysErr::AddSystemError(ErrUnableToSaveFile, path);
  return false;
}

void MainWindow::saveAsImageClicked() {
  const QString name = GetFileToSave(QStringLiteral("Image Save Name"), QStringLiteral("Images (*.png *.jpg *.bmp)"), nullptr);
  if (!name.isEmpty()) SaveImage(name);
}

void MainWindow::manageCorrectionData() {
  CorrectionDataDialog dialog(this);
  dialog.exec();
}

void MainWindow::editPreferences() {
  PreferencesEditor editor(preferences);
  editor.exec();
  central_->SCPIUpdatePort();
  central_->RestartStream();
}

void MainWindow::loadTheme(QAction* action) {
  if (action == nullptr) return;
  const int style = action->data().toInt();
  if (style == 1)
    ColorPrefs::Get().LoadDefaultsLight();
  else
    ColorPrefs::Get().LoadDefaultsDark();
  preferences.SetProgramStyle(style, false);
}

void MainWindow::updateStatusBarModeSlot(QString text) { statusBar_->SetModeString(text); }
void MainWindow::updateTemp(QString text) { statusBar_->SetTempString(text); }

void MainWindow::loadPreset(QAction* action) {
  if (action != nullptr) central_->LoadPreset(action->data().toInt());
}

void MainWindow::savePreset(QAction* action) {
  if (action != nullptr) central_->SavePreset(action->data().toInt());
}

void MainWindow::selectPresetLoad() {
  const QString path = GetFileToOpen(QStringLiteral("Load User Preset"), QStringLiteral("Preset File (*.ini)"), this);
  if (!path.isEmpty()) central_->LoadPreset(path);
}

void MainWindow::selectPresetSave() {
  const QString path = GetFileToSave(QStringLiteral("Save User Preset"), QStringLiteral("Preset File (*.ini)"), this);
  if (!path.isEmpty()) central_->SavePreset(path);
}

void MainWindow::savePowerOnPreset() { central_->SavePowerOnPreset(); }
void MainWindow::deletePowerOnPreset() { central_->DeletePowerOnPreset(); }

void MainWindow::showErrorList() {
  if (systemErrorLog != nullptr) systemErrorLog->show();
}

void MainWindow::clearErrorList() { SysErr::ClearErrors(); }

void MainWindow::showArbSequenceEditor() {
  // Without a parent, as its own window: the sequence files it writes are
  // loaded by the arb page like any other file.
  ArbSequenceEditor editor;
  editor.exec();
}

QString MainWindow::ManualPath(const char* file) {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../manuals/") + QLatin1String(file));
}

void MainWindow::OpenManual(const char* file) {
  const QString path = ManualPath(file);
  // Without the file the desktop would only print a line on stderr: the user
  // is told instead, with where it was looked for.
  if (!QFileInfo(path).isFile()) {
    Notify(QStringLiteral("Manual Not Found"), QStringLiteral("The manual is not installed:\n") + path);
    return;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    Notify(QStringLiteral("Manual Not Opened"), QStringLiteral("No program could open the manual:\n") + path);
}

void MainWindow::openSoftwareManual() { OpenManual("PXG41-Software-Manual.pdf"); }
void MainWindow::openProductManual() { OpenManual("PXG41A-Product-Manual.pdf"); }
void MainWindow::openWebsite() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kMakerWebsiteUrl))); }
void MainWindow::openSupportForums() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kSupportForumUrl))); }

void MainWindow::showAboutDialog() {
  AboutDialog dialog(versionChecker_, this);
  dialog.exec();
}

void MainWindow::showNewVersionMessage() {
  statusBar_->SetNewVersionString(QStringLiteral("<a href=\"%1\" style=\"color: white;\">New Software Version Available  </a>")
                                      .arg(QString::fromLatin1(kSoftwareDownloadUrl)));
}
