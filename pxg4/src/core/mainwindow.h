#pragma once
// MainWindow: the program's top-level window. It owns the device wrapper and
// the update checker, builds the error log, the impairments dock, the menus,
// the controller and the status bar, restores the window layout, finds and
// opens the device at start-up and handles connecting, disconnecting and
// losing it. Between the first steps of building the window (up to the
// controller, whose remote-control server could otherwise reach a window half
// built) the event loop runs once, so start-up never holds the GUI thread for
// all of them at once. The update check starts once the window has first been painted
// (hidden: once the event loop runs), so its network set-up never delays the
// window.
//
// Opening a unit takes seconds. The open runs on a worker thread while the
// GUI thread runs a local event loop (the window and the remote interface
// stay served). Only one open runs at a time: a connect request during an
// open is refused; a close request during an open waits for it to end and
// then closes the unit.

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QString>
#include <QUrl>

#include "core/version_checker.h"
#include "engine/signal_generator.h"

class CentralWidget;
class ImpairmentWidget;
class QAction;
class QDockWidget;
class QMenu;

class StatusBar : public QStatusBar {
  Q_OBJECT

 public:
  explicit StatusBar(QWidget* parent = nullptr);

  void SetModeString(const QString& text);
  void SetDeviceString(const QString& text);
  void SetSerialString(const QString& text);
  void SetTempString(const QString& text);
  void SetNewVersionString(const QString& text);

  QLabel* ModeLabel() const { return mode_; }
  QLabel* DeviceLabel() const { return device_; }
  QLabel* SerialLabel() const { return serial_; }
  QLabel* TempLabel() const { return temp_; }
  QLabel* NewVersionLabel() const { return newVersion_; }

 private:
  QLabel* mode_ = nullptr;
  QLabel* device_ = nullptr;
  QLabel* serial_ = nullptr;
  QLabel* temp_ = nullptr;
  QLabel* newVersion_ = nullptr;
};

// What differs between the program and its tests.
struct MainWindowOptions {
  DeviceApi* api = nullptr;      // the device library when null
  QUrl versionFileUrl;           // the maker's update server when empty
  int versionTimeoutMs = VersionChecker::kDefaultTimeoutMs;
  // The SCPI port from the command line (negative: none). Applied before the
  // server first listens, so the stored port is never tried for it.
  int scpiPort = -1;
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kDefaultWidth = 1280;
  static constexpr int kDefaultHeight = 960;

  explicit MainWindow(const MainWindowOptions& options = MainWindowOptions(), QWidget* parent = nullptr);
  ~MainWindow() override;

  // The port given on the command line (1..65535; anything else is logged
  // and ignored).
  void CmdLineSetScpiPort(int port);

  void RestoreState();
  void SaveState();
  // Grabs the window into an image file (format from the suffix); a failed
  // save is logged. True when written.
  bool SaveImage(const QString& path);

  SignalGenerator& Generator() { return generator_; }
  CentralWidget* Central() const { return central_; }
  StatusBar* Status() const { return statusBar_; }
  ImpairmentWidget* Impairments() const { return impairments_; }
  QDockWidget* ImpairmentDock() const { return dock_; }
  VersionChecker& Checker() { return versionChecker_; }
  QMenu* FileMenu() const { return fileMenu_; }
  QMenu* ConnectMenu() const { return connectMenu_; }
  QMenu* PresetsMenu() const { return presetMenu_; }
  QAction* DisconnectAction() const { return disconnectAction_; }
  QAction* DeletePowerOnPresetAction() const { return deletePowerOnPresetAction_; }
  bool Opening() const { return generator_.Opening(); }
  // Where a manual of the Help menu is looked for.
  static QString ManualPath(const char* file);

 signals:
  // The window accepted a close: the device is closed and the window state
  // saved. The program ends on it (also while hidden).
  void windowClosed();

 public slots:
  void printClicked();
  void printApplication(bool withDialog);
  void saveAsImageClicked();
  void manageCorrectionData();
  void aboutToShowFileMenu();
  void populateConnectMenu();
  void aboutToShowPresetMenu();
  void connectDevice(QAction* action);
  void connectDevice(int serialNumber);
  void disconnectDevice();
  void deviceConnectionLost();
  void editPreferences();
  void loadTheme(QAction* action);
  void updateStatusBarModeSlot(QString text);
  void updateTemp(QString text);
  void loadPreset(QAction* action);
  void savePreset(QAction* action);
  void selectPresetLoad();
  void selectPresetSave();
  void savePowerOnPreset();
  void deletePowerOnPreset();
  void showErrorList();
  void clearErrorList();
  void showArbSequenceEditor();
  void openSoftwareManual();
  void openProductManual();
  void openWebsite();
  void openSupportForums();
  void showAboutDialog();
  void showNewVersionMessage();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildMenus();
  void DiscoverDevices();
  void DeviceConnectedResult();
  // The box of a main-window notice, or while hidden its error-log record.
  void Notify(const QString& title, const QString& text);
  void OpenManual(const char* file);

  SignalGenerator generator_;
  CentralWidget* central_ = nullptr;
  QDockWidget* dock_ = nullptr;
  ImpairmentWidget* impairments_ = nullptr;
  VersionChecker versionChecker_;
  QMenu* fileMenu_ = nullptr;
  QMenu* connectMenu_ = nullptr;
  QMenu* presetMenu_ = nullptr;
  StatusBar* statusBar_ = nullptr;
  QAction* deletePowerOnPresetAction_ = nullptr;
  QAction* disconnectAction_ = nullptr;

  bool closePending_ = false;
  bool closed_ = false;
};
