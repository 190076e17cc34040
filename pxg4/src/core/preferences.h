#pragma once
// The program's own settings that are not part of an instrument preset:
// program style, remote-control server, power-saving CPU mode of the device
// library and the I/Q imbalance correction mode. One process-wide object,
// `preferences`, loads itself from group "Preferences" of "Preferences.ini"
// when it is made and saves itself there at exit.
//
// GUI thread only, except ImbalanceCorrectionMode(), which the output side
// may read (an atomic).

#include <QDialog>
#include <QObject>
#include <QString>

#include <atomic>

#include "core/style_manager.h"
#include "remote/scpi_files.h"

class ColorButton;
class IntLineEdit;
class MyCheckBox;
class MyComboBox;
class QPushButton;

enum DVStyleSheet : int {
  DVStyleLight = 1,
  DVStyleDark = 2,
};

class Preferences : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDefaultSCPIPort = 5024;

  // Sets the defaults, then loads unless told not to. An empty path stands
  // for the data folder's "Preferences.ini", looked up at every load and
  // save. A file that is not a regular file counts as missing (never opened).
  explicit Preferences(const QString& iniPath = QString(), bool load = true);
  // Saves, once loaded.
  ~Preferences() override;

  void LoadPreset();
  void SavePreset() const;
  // Saves once more, then no longer (the process-wide object's last save,
  // while the application object goes).
  void SaveAndForget();

  int GetProgramStyle() const { return programStyle_; }
  bool IsLightStyle() const { return programStyle_ != DVStyleDark; }
  bool GetSCPIEnabled() const { return scpiEnabled_; }
  int GetSCPIPort() const { return scpiPort_; }
  bool GetSCPILockoutDialogEnabled() const { return scpiLockoutDialogEnabled_; }
  bool GetPowerSavingCpuModeEnabled() const { return powerSavingCpuMode_; }
  // The largest file a remote command loads whole (key "SCPIMaxFileBytes",
  // not in the dialog); a value that is no positive number keeps it.
  qint64 GetSCPIMaxFileBytes() const { return scpiMaxFileBytes_; }
  void SetSCPIMaxFileBytes(qint64 bytes) {
    if (bytes > 0) scpiMaxFileBytes_ = bytes;
  }
  // As stored; a value no mode carries reads as the full correction where it
  // reaches the device (DeviceImbalanceCorrectionMode).
  int GetImbalanceCorrectionMode() const { return imbalanceMode_.load(); }
  int DeviceImbalanceCorrectionMode() const { return imbalanceMode_.load() == 1 ? 1 : 0; }

  // Applies the style sheet (unless quiet, behind the busy box) and emits
  // themeChanged. Without an application object only the value is kept.
  void SetProgramStyle(int style, bool quiet);
  void SetSCPIEnabled(bool enabled) { scpiEnabled_ = enabled; }
  // A TCP port is 1..65535; anything else is refused (false) and the port
  // stays as it was.
  bool SetSCPIPort(int port);
  static bool IsValidSCPIPort(int port) { return port >= 1 && port <= 65535; }
  void SetSCPILockoutDialogEnabled(bool enabled) { scpiLockoutDialogEnabled_ = enabled; }
  // Stores the flag and tells the device library.
  void SetPowerSavingCpuModeEnabled(bool enabled);
  void SetImbalanceCorrectionMode(int mode);

  StyleManager& Styles() { return styles_; }
  QString IniPath() const;

 signals:
  void themeChanged();
  void imbalanceCorrectionModeChanged(int mode);

 private:
  QString iniPath_;
  int programStyle_ = DVStyleLight;
  StyleManager styles_;
  bool scpiEnabled_ = true;
  int scpiPort_ = kDefaultSCPIPort;
  bool scpiLockoutDialogEnabled_ = true;
  qint64 scpiMaxFileBytes_ = kDefaultRemoteMaxFileBytes;
  bool powerSavingCpuMode_ = true;
  std::atomic<int> imbalanceMode_{0};
  bool loaded_ = false;
};

// The process's preferences, made during static initialisation with the
// defaults and nothing read: main's main window loads them (file, library
// CPU mode, style) before it builds a widget.
extern Preferences preferences;

// "Edit Preferences": edits `preferences` and the accent colour of the plot
// colours. Only "Accept" applies anything.
class PreferencesEditor : public QDialog {
  Q_OBJECT

 public:
  explicit PreferencesEditor(Preferences& prefs = preferences, QWidget* parent = nullptr);

  MyCheckBox* SCPIEnabledBox() const { return scpiEnabled_; }
  IntLineEdit* SCPIPortEdit() const { return scpiPort_; }
  MyCheckBox* LockoutBox() const { return lockout_; }
  MyCheckBox* PowerSavingBox() const { return powerSaving_; }
  MyComboBox* ImbalanceCombo() const { return imbalance_; }
  ColorButton* AccentButton() const { return accent_; }
  QPushButton* AcceptButton() const { return accept_; }

 public slots:
  void userAccepted();

 private:
  Preferences& prefs_;
  MyCheckBox* scpiEnabled_ = nullptr;
  IntLineEdit* scpiPort_ = nullptr;
  MyCheckBox* lockout_ = nullptr;
  MyCheckBox* powerSaving_ = nullptr;
  MyComboBox* imbalance_ = nullptr;
  ColorButton* accent_ = nullptr;
  QPushButton* accept_ = nullptr;
};
