#pragma once
// A controller over the recording device, the way the main window builds it:
// device wrapper, impairments panel, controller. The remote-control server is
// off unless a test turns it on in "Preferences.ini".

#include <QSettings>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "core/central_widget.h"
#include "core/hidden.h"
#include "core/preferences.h"
#include "core_test_support.h"
#include "digital/impairment_editor.h"
#include "dsp/error_queue.h"
#include "dsp/gennix_lib.h"
#include "engine/testing/recording_device.h"

namespace coretest {

// The server follows the preferences in memory.
inline void SetScpiPreferences(bool enabled, int port) {
  preferences.SetSCPIEnabled(enabled);
  EXPECT_TRUE(preferences.SetSCPIPort(port));
}

struct ControllerRig {
  enginetest::RecordingDevice device;
  SignalGenerator generator{device};
  std::unique_ptr<ImpairmentWidget> impairments;
  std::unique_ptr<CentralWidget> controller;

  // `type` < 0: no device attached.
  explicit ControllerRig(int type = PXG41, bool scpi = false) {
    App();
    SetScpiPreferences(scpi, 5024);
    SysErr::ClearErrors();
    if (type >= 0) {
      device.SetUnits({{10000001, static_cast<PxgDeviceType>(type)}});
      EXPECT_TRUE(generator.Open(10000001));
    }
    impairments = std::make_unique<ImpairmentWidget>();
    controller = std::make_unique<CentralWidget>(generator, impairments.get(), nullptr);
    device.ClearJournal();
  }
  ~ControllerRig() {
    controller.reset();
    impairments.reset();
    Hidden::Set(false);
  }

  CentralWidget& C() { return *controller; }
  bool Idle() { return controller->Engine().WaitIdle(); }
  int Runs() const { return controller->Engine().RunsStarted(); }

  // Requests carried out and the current run configured (it has marked its
  // output active).
  bool Settle() { return Idle() && WaitFor([this] { return controller->Opc().WaveformActive(); }); }

  // Connects as the main window does and waits for the first run.
  void Connect() {
    controller->DeviceConnected();
    EXPECT_TRUE(Idle());
  }

  std::vector<std::string> Names() const { return device.CallNames(); }
};

// The error-log records as "code:text", oldest first (the log is emptied).
inline std::vector<std::string> TakeErrors() {
  std::vector<std::string> records;
  while (SysErr::GetErrorCount() > 0) {
    const SystemError e = ErrorQueue::Get().TakeFirst();
    records.push_back(std::to_string(e.code) + ":" + e.description.toStdString());
  }
  return records;
}

}  // namespace coretest
