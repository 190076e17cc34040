/*
 * Adapts CentralWidget to the ScpiController interface, so the command handler can work the
 * instrument through that interface alone. CentralWidget::SCPIHandleCommand() finishes the pages
 * and then passes this object to the handler with the parsed command. The overrides forward to the
 * controls, the device, the main window or the preferences. Nothing is cached here, so a query
 * returns the state at the time of the call.
 */
#pragma once
// The controller as the remote-command handler sees it: every call goes to
// the same CentralWidget (and main-window) operations the user's controls
// reach. A member of CentralWidget.

#include "remote/scpi_controller.h"

class CentralWidget;

class CentralWidgetRemote final : public ScpiController {
 public:
  // Must do no more than bind the reference: CentralWidget constructs this member before its
  // device reference, engine and control pointers are initialised.
  explicit CentralWidgetRemote(CentralWidget& owner) : w_(owner) {}

  void ShowRemoteDialog() override;
  void ReturnToLocal() override;
  bool DeviceOpen() override;
  bool DeviceOpening() override;
  QString DeviceName() override;
  QString DeviceSerialNumber() override;
  QString DeviceFirmware() override;
  QList<int> DeviceSerialNumbers() override;
  void ConnectDevice(int serialNumber) override;
  void DisconnectDevice() override;
  void Preset() override;
  void SavePreset(int n) override;
  void LoadPreset(int n) override;
  void SavePreset(const QString& path) override;
  void LoadPreset(const QString& path) override;
  void Trigger() override;
  void SetMainWindowHidden(bool hidden) override;
  bool MainWindowHidden() override;
  void CloseMainWindow() override;
  OPC& OperationComplete() override;
  bool RFEnabled() override;
  void SetRFEnabled(bool on) override;
  bool ModEnabled() override;
  void SetModEnabled(bool on) override;
  int Reference() override;
  void SetReference(int reference) override;
  double CenterFrequency() override;
  void SetCenterFrequency(double hz) override;
  void IncreaseCenterFrequency() override;
  void DecreaseCenterFrequency() override;
  double MinFrequency() override;
  double MaxFrequency() override;
  double StepFrequency() override;
  void SetStepFrequency(double hz) override;
  double Level() override;
  void SetLevel(double dbm) override;
  void IncreaseLevel() override;
  void DecreaseLevel() override;
  double LevelStep() override;
  void SetLevelStep(double db) override;
  ImpairmentWidget* Impairments() override;
  int ImbalanceCorrectionMode() override;
  void SetImbalanceCorrectionMode(int mode) override;
  ModeWidget* Page(PXGMode mode) override;
  PXGMode CurrentMode() override;
  void SetMode(PXGMode mode) override;
  RemoteFileRules RemoteFiles() override;

 private:
  // Not owned; the owner contains this object and so outlives it.
  CentralWidget& w_;
};
