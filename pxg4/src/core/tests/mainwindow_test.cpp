// The main window over the recording device: start-up with each device
// situation, hidden or not; menu states; window state; closing; connects
// while an open is under way. The update check goes to a closed local port.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/central_widget.h"
#include "core/error_log.h"
#include "core/hidden.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core_test_support.h"
#include "dsp/error_queue.h"
#include "dsp/gennix_lib.h"
#include "engine/opc.h"
#include "engine/testing/recording_device.h"
#include "widgets/file_dialogs.h"
#include "widgets/widget_theme.h"

namespace {

using coretest::BoxWatcher;
using enginetest::RecordingDevice;
using enginetest::Unit;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::App();
    Hidden::Set(false);
    QFile::remove(GetPreferencesIniPath());
    QFile::remove(GetPowerOnPresetFileName());
    // No server on a shared port from a test.
    QSettings s(GetPreferencesIniPath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("Preferences/SCPIEnabled"), false);
    s.sync();
    preferences.SetSCPIEnabled(false);
    SysErr::ClearErrors();
  }
  void TearDown() override {
    window_.reset();
    Hidden::Set(false);
  }

  MainWindow& Make(int scpiPort = -1) {
    MainWindowOptions o;
    o.api = dev_.get();
    o.versionFileUrl = QUrl(QStringLiteral("http://127.0.0.1:9/version.txt"));
    o.versionTimeoutMs = 200;
    o.scpiPort = scpiPort;
    window_ = std::make_unique<MainWindow>(o);
    return *window_;
  }

  QStringList Records() {
    QStringList r;
    while (SysErr::GetErrorCount() > 0) r << SysErr::GetNextErrorAsString();
    return r;
  }

  std::unique_ptr<RecordingDevice> dev_ = std::make_unique<RecordingDevice>();
  std::unique_ptr<MainWindow> window_;
};

struct StartCase {
  const char* name;
  std::vector<Unit> units;
  PxgStatus openStatus;
  bool hidden;
  bool expectOpen;
  QString boxTitle;  // empty: no box
  QString boxText;
};

const QString kNone = QStringLiteral(
    "No signal generator found.\nPlease connect signal generator to the PC, and use the File -> Connect menu.");
const QString kMany = QStringLiteral("Multiple devices found.\nUse the File->Connect menu to connect a device.");
const QString kFail = QStringLiteral("Unable to open device.");

TEST_F(MainWindowTest, StartUpTable) {
  const StartCase cases[] = {
      {"one", {{10000001, PXG41}}, 0, false, true, {}, {}},
      {"one hidden", {{10000001, PXG41}}, 0, true, true, {}, {}},
      {"failing", {{10000001, PXG41}}, -5, false, false, QStringLiteral("Connection Issue"), kFail},
      {"failing hidden", {{10000001, PXG41}}, -5, true, false, {}, kFail},
      {"none", {}, 0, false, false, QStringLiteral("Notification"), kNone},
      {"none hidden", {}, 0, true, false, {}, kNone},
      {"two", {{10000001, PXG41}, {20000002, PXG52}}, 0, false, false, QStringLiteral("Notification"), kMany},
      {"two hidden", {{10000001, PXG41}, {20000002, PXG52}}, 0, true, false, {}, kMany},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    window_.reset();
    dev_->SetUnits(c.units);
    dev_->SetOpenResult(c.openStatus);
    Hidden::Set(c.hidden);
    SysErr::ClearErrors();
    BoxWatcher boxes({BoxWatcher::Click(QMessageBox::Ok), BoxWatcher::Click(QMessageBox::Ok)});
    MainWindow& w = Make();
    EXPECT_EQ(w.Generator().IsOpen(), c.expectOpen);
    if (c.boxTitle.isEmpty()) {
      EXPECT_TRUE(boxes.Seen().empty());
    } else {
      ASSERT_EQ(boxes.Seen().size(), 1u);
      EXPECT_EQ(boxes.Seen()[0].title, c.boxTitle);
      EXPECT_EQ(boxes.Seen()[0].text, c.boxText);
    }
    const QStringList records = Records();
    if (c.hidden && !c.boxText.isEmpty()) {
      // Nobody could close a box: the notice is in the error log.
      EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const QString& r) { return r.endsWith(c.boxText); }));
    }
    if (c.expectOpen) {
      EXPECT_EQ(w.Status()->DeviceLabel()->text(), QStringLiteral("   PXG41   "));
      EXPECT_EQ(w.Status()->SerialLabel()->text(), QStringLiteral("   S/N - 10000001   F/W - 42   "));
      EXPECT_TRUE(w.Central()->Engine().WaitIdle());
      EXPECT_GE(w.Central()->Engine().RunsStarted(), 1);
    } else {
      EXPECT_EQ(w.Status()->DeviceLabel()->text(), QStringLiteral("   No Device Connected   "));
      EXPECT_TRUE(w.Status()->SerialLabel()->text().trimmed().isEmpty());
    }
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(dev_->CallCount("pxgOpenDeviceBySerial"), c.units.size() == 1 ? 1 : 0);
    window_.reset();
    dev_ = std::make_unique<RecordingDevice>();
  }
}

TEST_F(MainWindowTest, ConstructionBuildsTitleDockAndStatusBar) {
  dev_->SetUnits({});
  Hidden::Set(true);
  MainWindow& w = Make();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Dorvane Vector Signal Generator Software"));
  EXPECT_EQ(w.size(), QSize(1280, 960));
  ASSERT_NE(w.ImpairmentDock(), nullptr);
  EXPECT_EQ(w.ImpairmentDock()->windowTitle(), QStringLiteral("Signal Impairments"));
  EXPECT_EQ(w.ImpairmentDock()->objectName(), QStringLiteral("ImpairmentDock"));
  EXPECT_EQ(w.dockWidgetArea(w.ImpairmentDock()), Qt::BottomDockWidgetArea);
  EXPECT_EQ(w.centralWidget(), w.Central());
  EXPECT_FALSE(w.Status()->isSizeGripEnabled());
  QStringList menus;
  for (QAction* a : w.menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"File", "Edit", "Presets", "Utilites", "Help"}));
  QStringList file;
  for (QAction* a : w.FileMenu()->actions()) file << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(file, (QStringList{"Print", "Save as Image", "-", "Manage Correction Data", "-", "Connect",
                               "Disconnect Device", "-", "Exit"}));
  // Status-bar setters pad the device and serial texts only.
  w.Status()->SetModeString(QStringLiteral("AM"));
  w.Status()->SetTempString(QStringLiteral("31.0 C"));
  EXPECT_EQ(w.Status()->ModeLabel()->text(), QStringLiteral("AM"));
  EXPECT_EQ(w.Status()->TempLabel()->text(), QStringLiteral("31.0 C"));
  w.showNewVersionMessage();
  EXPECT_TRUE(w.Status()->NewVersionLabel()->text().contains(QStringLiteral("New Software Version Available  ")));
  EXPECT_TRUE(w.Status()->NewVersionLabel()->text().contains(QStringLiteral("color: white;")));
}

// The update check's network set-up waits for the window's first paint
// (hidden: for the event loop); then the one request leaves and a newer
// version on the server shows the status-bar link.
TEST_F(MainWindowTest, UpdateCheckRunsOnceAfterTheWindowIsPainted) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  int requests = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      ++requests;
      socket->setParent(&server);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        if (!socket->readAll().contains("\r\n\r\n")) return;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 7\r\n"
                      "Connection: close\r\n\r\n9.99.99");
        socket->disconnectFromHost();
      });
    }
  });
  dev_->SetUnits({{10000001, PXG41}});
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    window_.reset();
    requests = 0;
    Hidden::Set(hidden);
    MainWindowOptions o;
    o.api = dev_.get();
    o.versionFileUrl =
        QUrl(QStringLiteral("http://127.0.0.1:%1/Versions/pxg41_version.txt").arg(server.serverPort()));
    o.versionTimeoutMs = 60000;
    window_ = std::make_unique<MainWindow>(o);
    MainWindow& w = *window_;
    // The constructor served events while the unit opened: still no request.
    EXPECT_TRUE(w.Generator().IsOpen());
    EXPECT_FALSE(w.Checker().CheckStarted());
    EXPECT_EQ(requests, 0);
    if (!hidden) w.show();
    ASSERT_TRUE(coretest::WaitFor([&] { return w.Checker().CheckDone(); }));
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(w.Checker().NewerVersionAvailable());
    EXPECT_TRUE(w.Status()->NewVersionLabel()->text().contains(QStringLiteral("New Software Version Available")));
  }
}

TEST_F(MainWindowTest, MenuStates) {
  dev_->SetUnits({});
  Hidden::Set(true);
  MainWindow& w = Make();
  // No device: "Connect" lists one disabled entry, "Disconnect" is off.
  w.aboutToShowFileMenu();
  EXPECT_TRUE(w.ConnectMenu()->isEnabled());
  EXPECT_FALSE(w.DisconnectAction()->isEnabled());
  w.populateConnectMenu();
  ASSERT_EQ(w.ConnectMenu()->actions().size(), 1);
  EXPECT_EQ(w.ConnectMenu()->actions()[0]->text(), QStringLiteral("No Devices Found"));
  EXPECT_FALSE(w.ConnectMenu()->actions()[0]->isEnabled());
  // Presets without a device: all off, "Delete Power On Preset" only with its file.
  w.aboutToShowPresetMenu();
  for (QAction* a : w.PresetsMenu()->actions()) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  {
    QFile f(GetPowerOnPresetFileName());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  w.aboutToShowPresetMenu();
  EXPECT_TRUE(w.DeletePowerOnPresetAction()->isEnabled());
  QFile::remove(GetPowerOnPresetFileName());

  // Two units listed in order with their serials as data.
  dev_->SetUnits({{10000001, PXG41}, {20000002, PXG52}});
  w.populateConnectMenu();
  ASSERT_EQ(w.ConnectMenu()->actions().size(), 2);
  EXPECT_EQ(w.ConnectMenu()->actions()[0]->text(), QStringLiteral("PXG41: 10000001"));
  EXPECT_EQ(w.ConnectMenu()->actions()[1]->text(), QStringLiteral("PXG52: 20000002"));
  EXPECT_EQ(w.ConnectMenu()->actions()[1]->data().toInt(), 20000002);

  // Connected through the menu: "Connect" off, "Disconnect" and presets on.
  w.connectDevice(w.ConnectMenu()->actions()[1]);
  ASSERT_TRUE(w.Generator().IsOpen());
  EXPECT_EQ(w.Status()->DeviceLabel()->text(), QStringLiteral("   PXG52   "));
  w.aboutToShowFileMenu();
  EXPECT_FALSE(w.ConnectMenu()->isEnabled());
  EXPECT_TRUE(w.DisconnectAction()->isEnabled());
  w.aboutToShowPresetMenu();
  for (QAction* a : w.PresetsMenu()->actions()) {
    if (a != w.DeletePowerOnPresetAction()) {
      EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    }
  }
  EXPECT_FALSE(w.DeletePowerOnPresetAction()->isEnabled());

  // Disconnect: the run ends, the unit is closed, the texts say so.
  w.disconnectDevice();
  EXPECT_FALSE(w.Generator().IsOpen());
  EXPECT_EQ(dev_->CallCount("pxgCloseDevice"), 1);
  EXPECT_EQ(w.Status()->DeviceLabel()->text(), QStringLiteral("   No Device Connected   "));
}

TEST_F(MainWindowTest, MenuConnectFailureWarnsUnlessHidden) {
  dev_->SetUnits({});
  Hidden::Set(true);
  MainWindow& w = Make();
  Hidden::Set(false);
  dev_->SetUnits({{10000001, PXG41}});
  dev_->SetOpenResult(-5);
  w.populateConnectMenu();
  BoxWatcher boxes({BoxWatcher::Click(QMessageBox::Ok)});
  w.connectDevice(w.ConnectMenu()->actions()[0]);
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].title, QStringLiteral("Connection Issue"));
  EXPECT_EQ(w.Status()->DeviceLabel()->text(), QStringLiteral("   No Device Connected   "));
}

TEST_F(MainWindowTest, OffScreenGeometryIsIgnoredOnScreenGeometryApplied) {
  const struct {
    QRect saved;
    bool applied;
  } cases[] = {{QRect(20000, 20000, 800, 600), false}, {QRect(-5000, -5000, 800, 600), false}, {QRect(10, 20, 800, 600), true}};
  dev_->SetUnits({});
  Hidden::Set(true);
  for (const auto& c : cases) {
    window_.reset();
    {
      QSettings s(GetPreferencesIniPath(), QSettings::IniFormat);
      s.setValue(QStringLiteral("MainWindow/Geometry"), c.saved);
      s.sync();
    }
    MainWindow& w = Make();
    if (c.applied)
      EXPECT_EQ(w.geometry(), c.saved);
    else
      EXPECT_EQ(w.size(), QSize(1280, 960));
  }
}

TEST_F(MainWindowTest, ClosingWithADeviceStopsOutputClosesDeviceAndSavesState) {
  dev_->SetUnits({{10000001, PXG41}});
  Hidden::Set(true);
  MainWindow& w = Make();
  ASSERT_TRUE(w.Generator().IsOpen());
  ASSERT_TRUE(w.Central()->Engine().WaitIdle());
  QSignalSpy closed(&w, &MainWindow::windowClosed);
  EXPECT_TRUE(w.close());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(w.Generator().IsOpen());
  EXPECT_FALSE(w.Central()->Engine().IsStreaming());
  const std::vector<std::string> names = dev_->CallNames();
  const auto abort = std::find(names.begin(), names.end(), "pxgAbort");
  const auto close = std::find(names.begin(), names.end(), "pxgCloseDevice");
  ASSERT_NE(close, names.end());
  EXPECT_LT(abort - names.begin(), close - names.begin());  // output stopped before the close
  QSettings s(GetPreferencesIniPath(), QSettings::IniFormat);
  EXPECT_TRUE(s.contains(QStringLiteral("MainWindow/State")));
  EXPECT_TRUE(s.contains(QStringLiteral("MainWindow/Geometry")));
  EXPECT_TRUE(s.contains(QStringLiteral("MainWindow/Maximized")));
}

TEST_F(MainWindowTest, SecondConnectDuringAnOpenIsRefused) {
  dev_->SetUnits({});
  Hidden::Set(true);
  MainWindow& w = Make();
  // The start-up notice (no unit) is not what this test looks at.
  SysErr::ClearErrors();
  dev_->SetUnits({{10000001, PXG41}});
  // The request comes at the open's first event-loop turn; the open ends
  // only after it, whatever the machine's speed.
  dev_->HoldOpen();
  bool sawOpening = false;
  QTimer::singleShot(0, &w, [&] {
    sawOpening = w.Opening();
    w.connectDevice(10000001);
    dev_->ReleaseOpen();
  });
  w.connectDevice(10000001);
  EXPECT_TRUE(sawOpening);
  EXPECT_TRUE(w.Generator().IsOpen());
  EXPECT_EQ(dev_->CallCount("pxgOpenDeviceBySerial"), 1);
  const QStringList records = Records();
  ASSERT_EQ(records.size(), 1) << records.join('|').toStdString();
  EXPECT_EQ(records[0], QStringLiteral("-6,Invalid operation;Device connection already in progress"));
}

TEST_F(MainWindowTest, CloseDuringAnOpenWaitsThenClosesTheUnit) {
  dev_->SetUnits({});
  Hidden::Set(true);
  MainWindow& w = Make();
  dev_->SetUnits({{10000001, PXG41}});
  dev_->HoldOpen();
  QSignalSpy closed(&w, &MainWindow::windowClosed);
  bool sawOpening = false;
  QTimer::singleShot(0, &w, [&] {
    sawOpening = w.Opening();
    w.close();
    dev_->ReleaseOpen();
  });
  w.connectDevice(10000001);
  EXPECT_TRUE(sawOpening);
  EXPECT_EQ(closed.count(), 0);  // not while the open runs
  ASSERT_TRUE(coretest::WaitFor([&] { return closed.count() == 1; }));
  EXPECT_FALSE(w.Generator().IsOpen());
  EXPECT_EQ(dev_->CallCount("pxgCloseDevice"), 1);
  EXPECT_EQ(w.Central()->Engine().RunsStarted(), 0);
}

TEST_F(MainWindowTest, ConnectionLostDisconnectsAndWarnsUnlessHidden) {
  for (bool hidden : {false, true}) {
    window_.reset();
    dev_ = std::make_unique<RecordingDevice>();
    dev_->SetUnits({{10000001, PXG41}});
    Hidden::Set(hidden);
    MainWindow& w = Make();
    ASSERT_TRUE(w.Generator().IsOpen());
    BoxWatcher boxes({BoxWatcher::Click(QMessageBox::Ok)});
    w.deviceConnectionLost();
    EXPECT_FALSE(w.Generator().IsOpen());
    EXPECT_EQ(boxes.Seen().size(), hidden ? 0u : 1u);
    if (!hidden) {
      EXPECT_EQ(boxes.Seen()[0].title, QStringLiteral("Error"));
      EXPECT_EQ(boxes.Seen()[0].text, QStringLiteral("Device Connection Lost"));
    }
  }
}

// A USB failure during a CW run reaches the window through the controller's
// real signal once: one disconnect, one box (a second connection of the
// signal would show a second box as soon as the first is answered).
TEST_F(MainWindowTest, UsbFailureDuringARunShowsOneConnectionLostBox) {
  dev_->SetUnits({{10000001, PXG41}});
  MainWindow& w = Make();
  ASSERT_TRUE(w.Generator().IsOpen());
  BoxWatcher boxes({BoxWatcher::Click(QMessageBox::Ok), BoxWatcher::Click(QMessageBox::Ok)});
  dev_->FailAfterSamples(dev_->AcceptedSamples() + 1000000);
  w.Central()->setRFEnabled(true);  // modulation off: the carrier run
  ASSERT_TRUE(coretest::WaitFor([&] { return !boxes.Seen().empty(); }, 30000));
  ASSERT_TRUE(coretest::WaitFor([&] { return !w.Generator().IsOpen(); }, 30000));
  ASSERT_TRUE(w.Central()->Engine().WaitIdle());
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].title, QStringLiteral("Error"));
  EXPECT_EQ(boxes.Seen()[0].text, QStringLiteral("Device Connection Lost"));
  EXPECT_EQ(dev_->CallCount("pxgCloseDevice"), 1);
}

TEST_F(MainWindowTest, CommandLinePortTable) {
  dev_->SetUnits({});
  Hidden::Set(true);
  MainWindow& w = Make();
  const struct {
    int port;
    int expected;
    bool logged;
  } cases[] = {{5025, 5025, false}, {0, 5025, true}, {70000, 5025, true}, {65535, 65535, false}};
  for (const auto& c : cases) {
    SysErr::ClearErrors();
    w.CmdLineSetScpiPort(c.port);
    EXPECT_EQ(preferences.GetSCPIPort(), c.expected) << c.port;
    const QStringList records = Records();
    EXPECT_EQ(records, c.logged ? QStringList{QStringLiteral("-7,Unknown error;Invalid SCPI port number")} : QStringList{})
        << c.port;
  }
  ASSERT_TRUE(preferences.SetSCPIPort(5024));
}

// A port held by another program: the error log, where the user looks when
// remote control does not answer, says which port and why.
TEST_F(MainWindowTest, PortInUseIsShownInTheErrorLog) {
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
  {
    QSettings s(GetPreferencesIniPath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("Preferences/SCPIEnabled"), true);
    s.sync();
  }
  dev_->SetUnits({});
  Hidden::Set(true);
  Make(holder.serverPort());
  ASSERT_NE(systemErrorLog, nullptr);
  const QString line = QStringLiteral("-6,  Invalid operation,  SCPI server cannot listen on port %1: "
                                      "The bound address is already in use")
                           .arg(holder.serverPort());
  // The user opens the log; its view is brought up to date when shown.
  systemErrorLog->show();
  auto* view = systemErrorLog->findChild<QPlainTextEdit*>();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(coretest::WaitFor([&] { return view->toPlainText().contains(line); }, 10000))
      << view->toPlainText().toStdString();
  systemErrorLog->hide();
  preferences.SetSCPIEnabled(false);
  ASSERT_TRUE(preferences.SetSCPIPort(5024));
}

TEST_F(MainWindowTest, FailedImageSaveIsLogged) {
  dev_->SetUnits({});
  Hidden::Set(true);
  MainWindow& w = Make();
  SysErr::ClearErrors();  // the start-up notice (no unit)
  const QString good = coretest::Home() + QStringLiteral("/window.png");
  EXPECT_TRUE(w.SaveImage(good));
  EXPECT_TRUE(QFile::exists(good));
  EXPECT_EQ(Records(), QStringList{});
  const QString bad = coretest::Home() + QStringLiteral("/no/such/folder/window.png");
  EXPECT_FALSE(w.SaveImage(bad));
  EXPECT_EQ(Records(), QStringList{QStringLiteral("-100,Unable to save file;") + bad});
}

// The manuals are not shipped: each Help entry says so with the path it
// looked for, in a box, or in the error log while hidden.
TEST_F(MainWindowTest, MissingManualIsReportedWithItsPath) {
  dev_->SetUnits({});
  Hidden::Set(true);
  MainWindow& w = Make();
  const QString software = MainWindow::ManualPath("PXG41-Software-Manual.pdf");
  const QString product = MainWindow::ManualPath("PXG41A-Product-Manual.pdf");
  ASSERT_FALSE(QFileInfo::exists(software));
  ASSERT_FALSE(QFileInfo::exists(product));
  SysErr::ClearErrors();
  w.openSoftwareManual();
  w.openProductManual();
  const QStringList records = Records();
  ASSERT_EQ(records.size(), 2) << records.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(records[0].contains(software)) << records[0].toStdString();
  EXPECT_TRUE(records[1].contains(product)) << records[1].toStdString();

  Hidden::Set(false);
  BoxWatcher boxes({BoxWatcher::Click(QMessageBox::Ok)});
  w.openSoftwareManual();
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_TRUE(boxes.Seen()[0].text.contains(software)) << boxes.Seen()[0].text.toStdString();
  EXPECT_EQ(Records().join('|').toStdString(), "");
}

TEST_F(MainWindowTest, ThemeMenuSetsStyleAndPlotColours) {
  dev_->SetUnits({});
  Hidden::Set(true);
  MainWindow& w = Make();
  QAction dark;
  dark.setData(2);
  w.loadTheme(&dark);
  EXPECT_EQ(preferences.GetProgramStyle(), 2);
  EXPECT_EQ(CurrentProgramStyle(), 2);
  QAction light;
  light.setData(1);
  w.loadTheme(&light);
  EXPECT_EQ(preferences.GetProgramStyle(), 1);
  EXPECT_EQ(CurrentPlotColors().background, QColor(255, 255, 255));
}

}  // namespace

namespace {

TEST_F(MainWindowTest, SecondProgramOnABusyUnitRunsWithoutADevice) {
  dev_->SetUnits({{10000001, PXG41}});
  Hidden::Set(true);
  MainWindow& first = Make();
  ASSERT_TRUE(first.Generator().IsOpen());
  // The second program has a library of its own: the unit held by the first
  // is still on its bus, but claiming it fails.
  RecordingDevice otherProcess;
  otherProcess.SetUnits({{10000001, PXG41}});
  otherProcess.SetOpenResult(-1);
  MainWindowOptions o;
  o.api = &otherProcess;
  o.versionFileUrl = QUrl(QStringLiteral("http://127.0.0.1:9/version.txt"));
  o.versionTimeoutMs = 200;
  SysErr::ClearErrors();
  {
    MainWindow second(o);
    EXPECT_EQ(otherProcess.CallCount("pxgOpenDeviceBySerial"), 1);
    EXPECT_FALSE(second.Generator().IsOpen());
    EXPECT_EQ(second.Status()->DeviceLabel()->text(), QStringLiteral("   No Device Connected   "));
    EXPECT_TRUE(second.Status()->SerialLabel()->text().trimmed().isEmpty());
    const QStringList records = Records();
    EXPECT_EQ(records, QStringList{QStringLiteral("-6,Invalid operation;Unable to open device.")});
    EXPECT_TRUE(second.close());
    EXPECT_EQ(otherProcess.CallCount("pxgCloseDevice"), 0);
  }
  // The first keeps its unit and its output.
  EXPECT_TRUE(first.Generator().IsOpen());
  EXPECT_EQ(dev_->CallCount("pxgCloseDevice"), 0);
  EXPECT_TRUE(first.Central()->Engine().WaitIdle());
}

// The window serving remote control on a free local port, and a client of
// it: the remote side of the open, the disconnect and the connect.
class MainWindowRemoteTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    QSettings s(GetPreferencesIniPath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("Preferences/SCPIEnabled"), true);
    s.sync();
    // Nobody here would close the remote-mode dialog.
    preferences.SetSCPILockoutDialogEnabled(false);
    Hidden::Set(true);
  }
  void TearDown() override {
    client_.abort();
    MainWindowTest::TearDown();
    preferences.SetSCPIEnabled(false);
    preferences.SetSCPILockoutDialogEnabled(true);
    EXPECT_TRUE(preferences.SetSCPIPort(5024));
  }

  MainWindow& MakeServing() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    MainWindow& w = Make(port);
    client_.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(client_.waitForConnected(10000));
    return w;
  }
  void Send(const char* text) {
    client_.write(text);
    client_.flush();
  }
  QByteArray ReadLine() {
    if (!coretest::WaitFor([&] { return client_.canReadLine(); })) return QByteArray("<no reply>");
    return client_.readLine().trimmed();
  }

  QTcpSocket client_;
};

// "*OPC?" sent while an open is under way waits for the open and then for
// the run that follows it; an open that finds no unit answers it as with no
// device. Nothing is recorded while the open is under way, and the client's
// next line is served after the answer.
TEST_F(MainWindowRemoteTest, OperationCompleteQueryDuringAnOpenWaitsForTheOpenAndItsRun) {
  const struct {
    const char* name;
    PxgStatus openStatus;
  } cases[] = {{"the open finds the unit", 0}, {"the open finds no unit", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_.reset();
    client_.abort();
    dev_ = std::make_unique<RecordingDevice>();
    dev_->SetUnits({});
    MainWindow& w = MakeServing();
    OPC& opc = w.Central()->Opc();
    SysErr::ClearErrors();  // the start-up notice (no unit)
    dev_->SetUnits({{10000001, PXG41}});
    dev_->SetOpenResult(c.openStatus);
    dev_->HoldOpen();
    int recordsDuringOpen = -1;
    bool openingAtRequest = false;
    QTimer::singleShot(0, &w, [&] {
      openingAtRequest = w.Opening();
      Send("*OPC?\n*IDN?\n");
      // The request waits from here on.
      EXPECT_TRUE(coretest::WaitFor([&] { return !opc.ESR(); }));
      recordsDuringOpen = SysErr::GetErrorCount();
      dev_->ReleaseOpen();
    });
    w.connectDevice(10000001);
    EXPECT_TRUE(openingAtRequest);
    EXPECT_EQ(recordsDuringOpen, 0);
    const bool opened = c.openStatus == 0;
    ASSERT_EQ(w.Generator().IsOpen(), opened);
    EXPECT_EQ(ReadLine(), QByteArray("1"));
    if (opened) {
      EXPECT_TRUE(opc.WaveformActive());  // the run after the open has output
    }
    const QByteArray idn = ReadLine();
    if (opened)
      EXPECT_TRUE(idn.startsWith("Dorvane,PXG41,10000001,")) << idn.toStdString();
    else
      EXPECT_EQ(idn, QByteArray("Dorvane,,,"));
    EXPECT_EQ(Records().join('|').toStdString(),
              opened ? "" : "-6,Invalid operation;*OPC? answered without a device: no output will run");
  }
}

// A disconnect in the line of a change drops the change's queued restart:
// "*OPC?" after it is answered (nothing will run) and the link goes on. A
// connect again and a change: "*OPC?" waits for the new run.
TEST_F(MainWindowRemoteTest, OperationCompleteQueryAfterADisconnectIsAnsweredAndAConnectWaitsForItsRun) {
  dev_->SetUnits({{10000001, PXG41}});
  MainWindow& w = MakeServing();
  OPC& opc = w.Central()->Opc();
  ASSERT_TRUE(w.Generator().IsOpen());
  ASSERT_TRUE(w.Central()->Engine().WaitIdle());
  SysErr::ClearErrors();
  Send(":FREQ 2GHz;:SYST:DEV:DISC?\n");
  ASSERT_EQ(ReadLine(), QByteArray("1"));
  EXPECT_FALSE(w.Generator().IsOpen());
  Send("*OPC?\n*IDN?\n");
  ASSERT_EQ(ReadLine(), QByteArray("1"));
  EXPECT_EQ(ReadLine(), QByteArray("Dorvane,,,"));
  EXPECT_EQ(Records().join('|').toStdString(),
            "-6,Invalid operation;*OPC? answered without a device: no output will run");

  Send(":SYST:DEV:CON? 10000001\n");
  ASSERT_EQ(ReadLine(), QByteArray("1"));
  Send(":FREQ 2.1GHz\n*OPC?\n");
  EXPECT_EQ(ReadLine(), QByteArray("1"));
  EXPECT_TRUE(opc.WaveformActive());
  EXPECT_EQ(dev_->Frequency(), 2.1e9);
  EXPECT_EQ(Records().join('|').toStdString(), "");
}

}  // namespace

namespace {

TEST_F(MainWindowTest, PageWarningBoxesGoToTheErrorLogWhileHidden) {
  dev_->SetUnits({});
  Hidden::Set(true);
  Make();
  SysErr::ClearErrors();
  BoxWatcher boxes;
  ShowMessageBox(nullptr, QStringLiteral("Arb"), QStringLiteral("Unable to open file."));
  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_EQ(Records(), QStringList{QStringLiteral("-6,Invalid operation;Unable to open file.")});
}

}  // namespace

namespace {

// The guard every core test runs under: a box nobody answers fails the test
// and is closed, so the run goes on instead of waiting forever.
void ShowABoxNobodyAnswers() {
  QMessageBox::warning(nullptr, QStringLiteral("Unanswered"), QStringLiteral("Nobody answers this."), QMessageBox::Ok);
}

TEST(ModalDialogGuard, AnUnansweredBoxFailsTheTestInsteadOfHanging) {
  coretest::App();
  Hidden::Set(false);
  const int saved = coretest::ModalDialogBoundMs();
  coretest::SetModalDialogBoundMs(200);
  QElapsedTimer clock;
  clock.start();
  EXPECT_NONFATAL_FAILURE(ShowABoxNobodyAnswers(), "(Nobody answers this.) still open after 200 ms; closed");
  coretest::SetModalDialogBoundMs(saved);
  EXPECT_LT(clock.elapsed(), 5000);
}

}  // namespace
