#pragma once
// CentralWidget: the central widget of the main window and the controller of
// the instrument. It shows the instrument controls, the mode list and the
// page of the selected mode, turns every change into one restart of the
// output, owns the output engine, the instrument presets and the remote-
// control server.
//
// Threads: everything here runs on the GUI thread. A run never reads the
// controls: BuildSnapshot() copies them, the impairment settings and the
// enabled page's transmit loop when a run starts; the engine's control
// thread stops, pushes the device-side settings and starts runs in order.
//
// Pages: the constructor builds the controls and the empty mode list; the
// pages follow one per event-loop turn (each made, listed and preset in the
// order of the mode table), so the GUI thread never stands still for all of
// them at once while the unit opens. Whatever reads or changes the pages
// first (the accessors below, presets, the mode switch, a remote command,
// the device's first run) builds the rest at once, in the same order.
//
// Restarts: settingsChanged is the one path by which a change reaches the
// device. While a preset loads (and during Preset() and the two-step
// switches) restarts are suspended; the change becomes one restart when the
// suspension ends.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <memory>

#include "core/central_widget_remote.h"
#include "core/hidden.h"
#include "dsp/pxg_mode.h"
#include "engine/output_engine.h"
#include "remote/scpi.h"
#include "remote/scpi_server.h"

class DoubleEdit;
class FrequencyEdit;
class ImpairmentWidget;
class ModeWidget;
class MyButtonGroup;
class MyListWidget;
class MyStackedWidget;
class QButtonGroup;
class QDialog;
class QGridLayout;
class QHBoxLayout;
class QListWidgetItem;
class QMessageBox;
class QProgressBar;
class QScrollArea;
class QSettings;
class SCPIRemoteDialog;
class QVBoxLayout;

// A push button kept square: its height follows its width.
class QSquareButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

class CentralWidget : public QWidget {
  Q_OBJECT

 public:
  // Limits of the instrument controls.
  static constexpr double kMaxStepFrequency = 6e9;
  static constexpr double kMinLevel = -120.0;
  static constexpr double kMaxLevel = 10.0;
  static constexpr double kMaxLevelStep = 100.0;

  // `impairments` and `mainWindow` are not owned; the controller is a child
  // of `mainWindow`.
  CentralWidget(SignalGenerator& device, ImpairmentWidget* impairments, QWidget* mainWindow);
  ~CentralWidget() override;

  // ---- Instrument state ----
  PXGMode CurrentMode() const;
  PxgTimebaseState GetTimebase() const;
  double CenterFrequency() const;
  double StepFrequency() const;
  double Level() const;
  double LevelStep() const;
  bool RFEnabled() const;
  bool ModEnabled() const;
  void SetMode(PXGMode mode);
  // Appends a page after the ones the mode table gives.
  void AddMode(ModeWidget* page);
  // Builds the pages start-up has not built yet.
  void FinishPages();
  // Every page of the mode table is built.
  bool PagesFinished() const;
  // The factory preset of the controls, the impairments and every page:
  // one restart at most.
  void Preset();
  // The external waveform library's modes are not available here: an
  // information box (an error-log record while hidden, for a remote request
  // or from a preset file), then the LTE and 802.11ax pages are disabled.
  void LoadMatlabDLL(PXGMode mode);

  // ---- Presets (files are touched only by the path forms) ----
  void SavePreset(const QString& path);
  void SavePreset(int n);
  void LoadPreset(const QString& path);
  void LoadPreset(int n);
  void SavePowerOnPreset();
  void LoadPowerOnPreset();
  void DeletePowerOnPreset();

  // ---- Output ----
  void StartStreaming();
  void StopStreaming();
  void RestartStream();
  // First run after the main window has opened a device; the I/Q offset,
  // reference and timebase offset go to the device before it.
  void DeviceConnected();
  // Ends the run before the device is closed; `thenOnDevice` (the close)
  // runs once the run has been joined.
  void DeviceDisconnected(OutputEngine::DeviceAction thenOnDevice = {});
  void Shutdown();
  // The run snapshot of the current controls and the enabled page.
  OutputEngine::SnapshotPtr BuildSnapshot() const;
  // A run's "nothing sent, because ..." (OutputEngine::runRefused): the
  // "Error Encountered" box, or an error-log record while hidden or when a
  // remote request started the run.
  void ReportRefusal(const QString& text, bool remote);

  // ---- Remote control ----
  // While one lives, the runs the controller starts count as remote
  // requests (their refusals go to the error log) and no box is shown
  // (Hidden::NoOneToAnswer). For the command handler.
  class RemoteRequestScope {
   public:
    explicit RemoteRequestScope(CentralWidget& owner) : owner_(owner) { ++owner_.remoteRequests_; }
    ~RemoteRequestScope() { --owner_.remoteRequests_; }
    RemoteRequestScope(const RemoteRequestScope&) = delete;
    RemoteRequestScope& operator=(const RemoteRequestScope&) = delete;

   private:
    CentralWidget& owner_;
    Hidden::RemoteRequest noBoxes_;
  };
  // The server follows the preferences in memory: enabled switch and port.
  void SCPIStartup();
  void SCPIShutdown();
  // Applies changed preferences: at once, or for a new port when the
  // served client leaves.
  void SCPIUpdatePort();
  // The command handler the parser calls for each matched command.
  void SCPIHandleCommand(Scpi* scpi);
  bool SCPIListening() const { return scpiServer_.IsListening(); }
  ScpiServer& RemoteServer() { return scpiServer_; }
  Scpi& RemoteParser() { return scpi_; }

  // ---- Components, for the main window, the remote handler and tests ----
  OutputEngine& Engine() { return *engine_; }
  OPC& Opc() { return engine_->Opc(); }
  SignalGenerator& Device() { return device_; }
  // These finish the pages first.
  const QList<ModeWidget*>& Pages();
  ModeWidget* Page(PXGMode mode);
  MyListWidget* ModeList();
  MyStackedWidget* ModeStack();
  QButtonGroup* ModeGroup();
  ModeWidget* CurrentPage() const { return currentPage_; }
  QScrollArea* ModeScrollArea() const { return scrollArea_; }
  FrequencyEdit* CenterFreqEdit() const { return centerFreqEdit_; }
  FrequencyEdit* FreqStepEdit() const { return freqStepEdit_; }
  DoubleEdit* LevelEdit() const { return levelEdit_; }
  DoubleEdit* LevelStepEdit() const { return levelStepEdit_; }
  MyButtonGroup* RFGroup() const { return rfGroup_; }
  MyButtonGroup* ModGroup() const { return modGroup_; }
  QPushButton* TriggerButton() const { return triggerButton_; }
  QPushButton* ExtRefButton() const { return extRefButton_; }
  QPushButton* PresetButton() const { return presetButton_; }
  QPushButton* RecalButton() const { return recalButton_; }
  QDialog* ProgressDialog() const { return progressDialog_; }
  QProgressBar* ProgressBar() const { return progressBar_; }
  SCPIRemoteDialog* RemoteDialog() const { return remoteDialog_; }
  // The last temperature text the output side reported.
  QString TemperatureText() const { return temperatureText_; }

 signals:
  void updateStatusBarModeSignal(QString text);
  // A failed USB transfer of the device that is open now (reports about an
  // earlier connection are dropped).
  void deviceConnectionLost();
  void showProgressDialogSignal();
  void setProgressPercentSignal(int progress);
  void hideProgressDialogSignal();
  void streamingSetPos(double position);
  void streamingStopped();
  void updateTemp(QString text);

 public slots:
  void setCenterFrequency(double newFreq);
  void setStepFrequency(double newStep);
  void increaseCenterFrequency();
  void decreaseCenterFrequency();
  void setLevel(double newLevel);
  void setLevelStep(double newStep);
  void increaseLevel();
  void decreaseLevel();
  void setRFEnabled(bool enabled);
  void setModEnabled(bool enabled);
  void setReference(PxgTimebaseState newState);
  void rfEnabledPressed();
  void triggerPressed();
  void referenceKeyPressed();
  void presetButtonPressed();
  void modeSelectChanged(QListWidgetItem* item);
  void modeChanged(int id);
  void settingsChanged();
  void showProgressDialogSlot();
  void setProgressPercentSlot(int progress);
  void hideProgressDialogSlot();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Restarts are held while a guard lives; when the last guard ends, a
  // change made meanwhile becomes one restart (and, when `startIfIdle`, an
  // idle output with a device open starts).
  class RestartSuspension {
   public:
    RestartSuspension(CentralWidget& owner, bool startIfIdle);
    ~RestartSuspension();
    RestartSuspension(const RestartSuspension&) = delete;
    RestartSuspension& operator=(const RestartSuspension&) = delete;

   private:
    CentralWidget& owner_;
    bool startIfIdle_;
  };

  void BuildControls();
  void BuildLayout();
  void ConnectControls();
  // Builds the next page of the mode table; false when none is left.
  bool BuildNextPage();
  void AppendPage(ModeWidget* page);
  ModeWidget* PageOf(PXGMode mode) const;
  // Shows a mode's page and highlights its row; a page newly shown is
  // scrolled to its top.
  void ShowModePage(int mode);
  void HighlightRowOf(int mode);
  // The device-side settings that follow the controls: I/Q offset,
  // reference and timebase offset, captured now.
  OutputEngine::DeviceAction DeviceSettingsPush() const;
  void ResumeRestarts(bool startIfIdle);
  double MinFrequency();
  double MaxFrequency();
  void ApplyPresetFile(QSettings& settings);
  void WritePresetFile(QSettings& settings) const;

  // Remote control (the parser before the server that feeds it).
  friend class CentralWidgetRemote;
  void SetUpRemoteControl();
  Scpi scpi_;
  ScpiServer scpiServer_{scpi_};
  CentralWidgetRemote remoteControls_{*this};
  SCPIRemoteDialog* remoteDialog_ = nullptr;

  SignalGenerator& device_;
  ImpairmentWidget* impairments_ = nullptr;
  QWidget* mainWindow_ = nullptr;
  std::unique_ptr<OutputEngine> engine_;

  QList<ModeWidget*> pages_;
  // The next entry of the mode table to build, and the turns that build it.
  std::size_t nextPage_ = 0;
  QTimer pageBuilder_;

  FrequencyEdit* centerFreqEdit_ = nullptr;
  FrequencyEdit* freqStepEdit_ = nullptr;
  QSquareButton* freqUpButton_ = nullptr;
  QSquareButton* freqDownButton_ = nullptr;
  MyButtonGroup* rfGroup_ = nullptr;
  MyButtonGroup* modGroup_ = nullptr;
  QPushButton* triggerButton_ = nullptr;
  QPushButton* extRefButton_ = nullptr;
  DoubleEdit* levelEdit_ = nullptr;
  DoubleEdit* levelStepEdit_ = nullptr;
  QSquareButton* levelUpButton_ = nullptr;
  QSquareButton* levelDownButton_ = nullptr;
  QPushButton* presetButton_ = nullptr;
  QPushButton* recalButton_ = nullptr;

  MyListWidget* modeList_ = nullptr;
  MyStackedWidget* modeStack_ = nullptr;
  QScrollArea* scrollArea_ = nullptr;
  ModeWidget* currentPage_ = nullptr;
  QButtonGroup* modeGroup_ = nullptr;

  QGridLayout* gridLayout_ = nullptr;
  QHBoxLayout* modeLayout_ = nullptr;
  QVBoxLayout* mainLayout_ = nullptr;

  QDialog* progressDialog_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QString temperatureText_;

  int remoteRequests_ = 0;
  int presetLoads_ = 0;  // preset files being applied
  int suspended_ = 0;
  bool changedWhileSuspended_ = false;
};
