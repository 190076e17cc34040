// The controller's side of remote control: the server follows the
// preferences in memory, the handler reaches the controls through
// CentralWidgetRemote.

#include <QAbstractButton>

#include "core/central_widget.h"
#include "core/hidden.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "dsp/gennix_lib.h"
#include "remote/remote_dialog.h"
#include "remote/scpi_handler.h"
#include "widgets/entry_widgets.h"
#include "widgets/small_widgets.h"

namespace {

// Both fields are read afresh on each call, so a start and a later port update work from the
// preferences as they stand at that moment.
ScpiServer::Settings ServerSettings() {
  ScpiServer::Settings s;
  s.enabled = preferences.GetSCPIEnabled();
  s.port = preferences.GetSCPIPort();
  return s;
}

}  // namespace

// The order matters: the parser gets its callback and the dialog exists before SCPIStartup() lets
// the server take commands, so the first command already finds both.
void CentralWidget::SetUpRemoteControl() {
  scpi_.SetCallbackFunction([this](Scpi* scpi) {
    // What a command starts counts as a remote request: a run's refusal
    // then goes to the error log, never to a box nobody at the client sees.
    RemoteRequestScope remote(*this);
    // The scope is opened in this callback, not in SCPIHandleCommand(), so code calling that
    // method directly must open its own if its runs are to count as remote requests.
    SCPIHandleCommand(scpi);
  });
  remoteDialog_ = new SCPIRemoteDialog(this);
  SCPIStartup();
}

void CentralWidget::SCPIStartup() { scpiServer_.Startup(ServerSettings()); }

void CentralWidget::SCPIShutdown() { scpiServer_.Shutdown(); }

void CentralWidget::SCPIUpdatePort() { scpiServer_.UpdatePort(ServerSettings()); }

void CentralWidget::SCPIHandleCommand(Scpi* scpi) {
  // A command that comes while start-up still builds pages finds them all.
  FinishPages();
  // A null parser still gets the pages built but runs no command.
  if (scpi != nullptr) HandleScpiCommand(*scpi, remoteControls_);
}

// ---------------------------------------------------------------------------
// CentralWidgetRemote

void CentralWidgetRemote::ShowRemoteDialog() {
  // A dialog already on screen is left alone, so a repeated call does not pull it back to the
  // centre after the user has moved it.
  SCPIRemoteDialog* dialog = w_.remoteDialog_;
  // Nobody could close it while the program runs without its window.
  if (dialog == nullptr || Hidden::Get() || !preferences.GetSCPILockoutDialogEnabled() || dialog->isVisible()) return;
  // Shown before it is moved, because the dialog's final size is settled by showing it and the
  // centring uses that size. With this widget 1000 x 600 and the dialog 400 x 200, the centres are
  // (499, 299) and (199, 99), so the dialog's corner goes to (300, 200) in this widget, mapped to
  // screen coordinates.
  dialog->show();
  dialog->move(w_.mapToGlobal(w_.rect().center() - dialog->rect().center()));
}

// The lockout preference is not consulted here, so a dialog shown earlier still closes after that
// preference has been switched off.
void CentralWidgetRemote::ReturnToLocal() {
  if (w_.remoteDialog_ != nullptr) w_.remoteDialog_->done(0);
}

bool CentralWidgetRemote::DeviceOpen() { return w_.device_.IsOpen(); }

bool CentralWidgetRemote::DeviceOpening() { return w_.device_.Opening(); }
QString CentralWidgetRemote::DeviceName() { return w_.device_.GetDeviceName(); }
QString CentralWidgetRemote::DeviceSerialNumber() { return w_.device_.GetSerialNumberString(); }
QString CentralWidgetRemote::DeviceFirmware() { return w_.device_.GetFirmwareString(); }

// Keeps the order of the device list; with no device found the result is an empty list.
QList<int> CentralWidgetRemote::DeviceSerialNumbers() {
  QList<int> serials;
  for (const DeviceListEntry& e : w_.device_.GetDeviceList()) serials.append(e.serialNumber);
  return serials;
}

// The cast gives null when there is no main window or the parent is some other widget; the request
// is then dropped without an error record.
void CentralWidgetRemote::ConnectDevice(int serialNumber) {
  if (auto* window = qobject_cast<MainWindow*>(w_.mainWindow_)) window->connectDevice(serialNumber);
}

void CentralWidgetRemote::DisconnectDevice() {
  if (auto* window = qobject_cast<MainWindow*>(w_.mainWindow_)) window->disconnectDevice();
}

void CentralWidgetRemote::Preset() { w_.Preset(); }
void CentralWidgetRemote::SavePreset(int n) { w_.SavePreset(n); }
// Numbers 1 to 9 name a quick preset; 0 or 10, for example, adds an "Invalid preset number" error
// and loads nothing.
void CentralWidgetRemote::LoadPreset(int n) { w_.LoadPreset(n); }
void CentralWidgetRemote::SavePreset(const QString& path) { w_.SavePreset(path); }
void CentralWidgetRemote::LoadPreset(const QString& path) { w_.LoadPreset(path); }
void CentralWidgetRemote::Trigger() { w_.triggerPressed(); }

void CentralWidgetRemote::SetMainWindowHidden(bool hidden) {
  if (w_.mainWindow_ != nullptr) w_.mainWindow_->setVisible(!hidden);
}

// Without a main window the answer is true. A minimised window does not count as hidden.
bool CentralWidgetRemote::MainWindowHidden() { return w_.mainWindow_ == nullptr || w_.mainWindow_->isHidden(); }

// close() sends a close event, which the window can refuse; that result is not passed back.
void CentralWidgetRemote::CloseMainWindow() {
  if (w_.mainWindow_ != nullptr) w_.mainWindow_->close();
}

OPC& CentralWidgetRemote::OperationComplete() { return w_.Opc(); }

bool CentralWidgetRemote::RFEnabled() { return w_.RFEnabled(); }
void CentralWidgetRemote::SetRFEnabled(bool on) { w_.setRFEnabled(on); }
bool CentralWidgetRemote::ModEnabled() { return w_.ModEnabled(); }
void CentralWidgetRemote::SetModEnabled(bool on) { w_.setModEnabled(on); }
int CentralWidgetRemote::Reference() { return static_cast<int>(w_.GetTimebase()); }

// Only 1 selects the external reference; 0, 2 or -1 all select the internal one, the same rule
// ApplyPresetFile() uses for a stored timebase.
void CentralWidgetRemote::SetReference(int reference) {
  w_.setReference(reference == 1 ? PxgTimebaseExternal : PxgTimebaseInternal);
}

double CentralWidgetRemote::CenterFrequency() { return w_.CenterFrequency(); }
void CentralWidgetRemote::SetCenterFrequency(double hz) { w_.setCenterFrequency(hz); }
void CentralWidgetRemote::IncreaseCenterFrequency() { w_.increaseCenterFrequency(); }
void CentralWidgetRemote::DecreaseCenterFrequency() { w_.decreaseCenterFrequency(); }
// The two frequency limits are private in CentralWidget and reachable here through its friend
// declaration.
double CentralWidgetRemote::MinFrequency() { return w_.MinFrequency(); }
double CentralWidgetRemote::MaxFrequency() { return w_.MaxFrequency(); }
double CentralWidgetRemote::StepFrequency() { return w_.StepFrequency(); }
void CentralWidgetRemote::SetStepFrequency(double hz) { w_.setStepFrequency(hz); }
double CentralWidgetRemote::Level() { return w_.Level(); }
void CentralWidgetRemote::SetLevel(double dbm) { w_.setLevel(dbm); }
void CentralWidgetRemote::IncreaseLevel() { w_.increaseLevel(); }
void CentralWidgetRemote::DecreaseLevel() { w_.decreaseLevel(); }
double CentralWidgetRemote::LevelStep() { return w_.LevelStep(); }
void CentralWidgetRemote::SetLevelStep(double db) { w_.setLevelStep(db); }
// Can be null, as the preset code also allows for, so test the pointer before using it.
ImpairmentWidget* CentralWidgetRemote::Impairments() { return w_.impairments_; }
int CentralWidgetRemote::ImbalanceCorrectionMode() { return preferences.GetImbalanceCorrectionMode(); }
void CentralWidgetRemote::SetImbalanceCorrectionMode(int mode) { preferences.SetImbalanceCorrectionMode(mode); }
ModeWidget* CentralWidgetRemote::Page(PXGMode mode) { return w_.Page(mode); }
PXGMode CentralWidgetRemote::CurrentMode() { return w_.CurrentMode(); }
void CentralWidgetRemote::SetMode(PXGMode mode) { w_.SetMode(mode); }
// The order of the values follows the members of RemoteFileRules: folder first, then the size
// limit in bytes. Built on each call, so a changed limit applies from the next request.
RemoteFileRules CentralWidgetRemote::RemoteFiles() {
  return {GetMyDocumentsPath(), preferences.GetSCPIMaxFileBytes()};
}
