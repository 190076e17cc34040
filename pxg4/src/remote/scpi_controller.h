#pragma once
// What the remote-command handler asks of the instrument's controller. The
// controller implements it with the same setters its own controls use, so
// a remote change clamps, records and restarts the output exactly as a user
// edit does. GUI thread only.

#include <QList>
#include <QString>

#include "dsp/pxg_mode.h"
#include "remote/scpi_files.h"

class ImpairmentWidget;
class ModeWidget;
class OPC;

class ScpiController {
 public:
  virtual ~ScpiController() = default;

  // Shown before every command while the lockout preference is on.
  virtual void ShowRemoteDialog() = 0;
  // ":SYSTem:COMMunicate:GTLocal": closes the remote-mode dialog.
  virtual void ReturnToLocal() = 0;

  // ---- Device ----
  virtual bool DeviceOpen() = 0;
  // An open is under way (the unit is not open yet).
  virtual bool DeviceOpening() = 0;
  virtual QString DeviceName() = 0;
  virtual QString DeviceSerialNumber() = 0;
  virtual QString DeviceFirmware() = 0;
  // Serial numbers of the units that could be opened.
  virtual QList<int> DeviceSerialNumbers() = 0;
  // Opens the unit (may run a local event loop until the attempt ends).
  virtual void ConnectDevice(int serialNumber) = 0;
  virtual void DisconnectDevice() = 0;

  // ---- Program ----
  virtual void Preset() = 0;
  virtual void SavePreset(int n) = 0;
  virtual void LoadPreset(int n) = 0;
  virtual void SavePreset(const QString& path) = 0;
  virtual void LoadPreset(const QString& path) = 0;
  virtual void Trigger() = 0;
  virtual void SetMainWindowHidden(bool hidden) = 0;
  virtual bool MainWindowHidden() = 0;
  virtual void CloseMainWindow() = 0;
  virtual OPC& OperationComplete() = 0;

  // ---- Instrument controls ----
  virtual bool RFEnabled() = 0;
  virtual void SetRFEnabled(bool on) = 0;
  virtual bool ModEnabled() = 0;
  virtual void SetModEnabled(bool on) = 0;
  // 0 internal, 1 external.
  virtual int Reference() = 0;
  virtual void SetReference(int reference) = 0;
  virtual double CenterFrequency() = 0;
  virtual void SetCenterFrequency(double hz) = 0;
  virtual void IncreaseCenterFrequency() = 0;
  virtual void DecreaseCenterFrequency() = 0;
  // The connected model's limits (the PXG41's without a device).
  virtual double MinFrequency() = 0;
  virtual double MaxFrequency() = 0;
  virtual double StepFrequency() = 0;
  virtual void SetStepFrequency(double hz) = 0;
  virtual double Level() = 0;
  virtual void SetLevel(double dbm) = 0;
  virtual void IncreaseLevel() = 0;
  virtual void DecreaseLevel() = 0;
  virtual double LevelStep() = 0;
  virtual void SetLevelStep(double db) = 0;

  // ---- Impairments ----
  // The impairments panel, whose setters are the ones its form's controls
  // call; null while the controller has none.
  virtual ImpairmentWidget* Impairments() = 0;
  // The preference (0 image-reject filter pair, 1 single-point correction);
  // setting it only stores the value.
  virtual int ImbalanceCorrectionMode() = 0;
  virtual void SetImbalanceCorrectionMode(int mode) = 0;

  // ---- Mode pages ----
  // The page of `mode` (the one its controls live on), or null when the
  // controller has none.
  virtual ModeWidget* Page(PXGMode mode) = 0;
  // The mode whose page is enabled (0 while none is).
  virtual PXGMode CurrentMode() = 0;
  // Selects the mode as the mode list does, its availability check
  // included.
  virtual void SetMode(PXGMode mode) = 0;

  // ---- Files ----
  // Where the names a client sends resolve, and the largest file a remote
  // load reads whole.
  virtual RemoteFileRules RemoteFiles() = 0;
};
