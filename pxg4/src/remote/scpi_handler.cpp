#include "remote/scpi_handler.h"

#include "dsp/error_queue.h"
#include "engine/opc.h"
#include "remote/scpi_analog.h"
#include "remote/scpi_arb.h"
#include "remote/scpi_controller.h"
#include "remote/scpi_digital.h"
#include "remote/scpi_files.h"
#include "remote/scpi_impairments.h"
#include "remote/scpi_keywords.h"
#include "remote/scpi_modes.h"
#include "remote/scpi_wlan.h"
#include "digital/impairment_editor.h"

namespace {

constexpr const char* kVersion = "1.0.19";

// The open first: the unit is open a moment before its open has ended and
// the run after it has been asked for.
OpcDevice OpcDeviceOf(ScpiController& c) {
  if (c.DeviceOpening()) return OpcDevice::Opening;
  return c.DeviceOpen() ? OpcDevice::Open : OpcDevice::None;
}

void CommonCommand(Scpi& s, ScpiController& c, int id) {
  switch (id) {
    case 1: {  // *IDN?
      QString text = QStringLiteral("Dorvane,");
      if (c.DeviceOpen())
        text += c.DeviceName() + QLatin1Char(',') + c.DeviceSerialNumber() + QLatin1Char(',') + c.DeviceFirmware();
      else
        text += QStringLiteral(",,");
      s.SubmitReply(text);
      return;
    }
    case 2:    // *SAV
    case 3: {  // *RCL
      int n = 0;
      if (!s.GetNextParameterInt(n)) {
        ParameterFailed(s);
        return;
      }
      if (n < 1 || n > 9) return;
      if (id == 2)
        c.SavePreset(n);
      else
        c.LoadPreset(n);
      return;
    }
    case 4:  // *ESR?
      s.SubmitReply(c.OperationComplete().ESR() ? 1 : 0);
      return;
    case 5:  // *OPC
      c.OperationComplete().SetOPCActive();
      return;
    case 6: {  // *OPC?: 1 once complete; the GUI goes on meanwhile
      // Without a device, or with a run that ended without output, nothing
      // will ever complete the request: the client would wait behind it for
      // good, and so would every later line of its connection. It is
      // answered at once and the log says why. During an open it waits: the
      // open's run follows.
      OPC& opc = c.OperationComplete();
      opc.SetOPCActive();
      s.DeferReply([&opc, &c] { return opc.Answer(OpcDeviceOf(c)) != OpcAnswer::Wait; },
                   [&opc, &c](Scpi* scpi) {
                     const OpcDevice device = OpcDeviceOf(c);
                     if (opc.Answer(device) == OpcAnswer::Stalled) {
                       SysErr::AddSystemError(
                           ErrInvalidOperation,
                           device == OpcDevice::Open
                               ? QStringLiteral("*OPC? answered with no output running: nothing can complete the operation")
                               : QStringLiteral("*OPC? answered without a device: no output will run"));
                     }
                     scpi->SubmitReply(1);
                   });
      return;
    }
    case 7:   // *RST
    case 16:  // :SYSTem:PRESet
      c.Preset();
      return;
    case 8:  // *TRG
      c.Trigger();
      return;
    case 9: {  // :DISPlay:HIDE
      bool hide = false;
      if (!s.GetNextParameterBool(hide)) {
        ParameterFailed(s);
        return;
      }
      c.SetMainWindowHidden(hide);
      return;
    }
    case 10:
      s.SubmitReply(c.MainWindowHidden());
      return;
    case 11:
      s.SubmitReply(SysErr::GetErrorCount());
      return;
    case 12:
      s.SubmitReply(SysErr::GetNextErrorAsString());
      return;
    case 13:
      SysErr::ClearErrors();
      return;
    case 14:
      c.ReturnToLocal();
      return;
    case 15:
      c.CloseMainWindow();
      return;
    case 17:
      c.Preset();
      s.SubmitReply(1);
      return;
    case 18:
    case 19: {
      // Only an ".ini" file of the data folder: a client may not write
      // or read anything else through a preset.
      QString name, path, why;
      if (!s.GetNextParameterFileName(name)) {
        ParameterFailed(s);
        return;
      }
      if (!ResolveRemoteFile(name, id == 18 ? RemoteFileUse::SavePreset : RemoteFileUse::LoadPreset, c.RemoteFiles(),
                             path, why)) {
        SysErr::AddSystemError(ErrInvalidParameter, why);
        return;
      }
      if (id == 18)
        c.SavePreset(path);
      else
        c.LoadPreset(path);
      return;
    }
    case 20:
      s.SubmitReply(QString::fromLatin1(kVersion));
      return;
    case 21:
      s.SubmitReply(c.DeviceOpen());
      return;
    case 22:
      s.SubmitReply(c.DeviceOpen() ? 0 : static_cast<int>(c.DeviceSerialNumbers().size()));
      return;
    case 23:  // one field: the serial numbers, or empty while a unit is open
      if (!c.DeviceOpen())
        for (int serial : c.DeviceSerialNumbers()) s.SubmitReply(serial);
      return;
    case 24: {
      int serial = 0;
      if (!s.GetNextParameterInt(serial)) {
        ParameterFailed(s);
        return;
      }
      if (!c.DeviceOpen()) c.ConnectDevice(serial);
      s.SubmitReply(c.DeviceOpen());
      return;
    }
    case 25:
      c.DisconnectDevice();
      s.SubmitReply(1);
      return;
    case 26:
      s.SubmitReply(0);
      return;
    case 27:
      return;
    default:
      return;
  }
}

// UP, DOWN, or a value read by `read`.
template <typename Read>
void StepOrSet(Scpi& s, Read read, void (ScpiController::*up)(), void (ScpiController::*down)(),
               void (ScpiController::*set)(double), ScpiController& c) {
  if (s.IsNextParameterUp()) {
    (c.*up)();
    return;
  }
  if (s.IsNextParameterDown()) {
    (c.*down)();
    return;
  }
  double v = 0;
  if (!read(v)) {
    ParameterFailed(s);
    return;
  }
  (c.*set)(v);
}

void MinMaxOr(Scpi& s, double min, double max, double value) {
  if (s.IsNextParameterMin())
    s.SubmitReply(min);
  else if (s.IsNextParameterMax())
    s.SubmitReply(max);
  else
    s.SubmitReply(value);
}

void SourceCommand(Scpi& s, ScpiController& c, int id) {
  switch (id) {
    case 28:
    case 30: {
      bool on = false;
      if (!s.GetNextParameterBool(on)) {
        ParameterFailed(s);
        return;
      }
      if (id == 28)
        c.SetRFEnabled(on);
      else
        c.SetModEnabled(on);
      return;
    }
    case 29:
      s.SubmitReply(c.RFEnabled());
      return;
    case 31:
      s.SubmitReply(c.ModEnabled());
      return;
    case 67: {
      int reference = 0;
      if (GetNextParameterSenseRoscillatorSource(&s, reference)) c.SetReference(reference);
      else if (s.LastParameterError() == ScpiParamError::Missing) ParameterFailed(s);
      return;
    }
    case 68:
      s.SubmitReply(RoscillatorSourceToString(c.Reference()));
      return;
    case 69: {  // the timebase adjustment lives on the impairments panel
      double ppm = 0;
      if (!s.GetNextParameterDouble(ppm)) {
        ParameterFailed(s);
        return;
      }
      if (ImpairmentWidget* panel = c.Impairments()) panel->setTimebaseAdjust(ppm);
      return;
    }
    case 70:
      if (ImpairmentWidget* panel = c.Impairments()) s.SubmitReply(panel->GetTimebaseOffset());
      return;
    case 71:
      StepOrSet(
          s, [&s](double& v) { return s.GetNextParameterFreq(v); }, &ScpiController::IncreaseCenterFrequency,
          &ScpiController::DecreaseCenterFrequency, &ScpiController::SetCenterFrequency, c);
      return;
    case 72:
      MinMaxOr(s, c.MinFrequency(), c.MaxFrequency(), c.CenterFrequency());
      return;
    case 73: {
      double v = 0;
      if (!s.GetNextParameterFreq(v)) {
        ParameterFailed(s);
        return;
      }
      c.SetStepFrequency(v);
      return;
    }
    case 74:
      MinMaxOr(s, 0.0, kScpiMaxStepFrequency, c.StepFrequency());
      return;
    case 75:
      StepOrSet(
          s, [&s](double& v) { return s.GetNextParameterDouble(v); }, &ScpiController::IncreaseLevel,
          &ScpiController::DecreaseLevel, &ScpiController::SetLevel, c);
      return;
    case 76:
      MinMaxOr(s, kScpiMinLevel, kScpiMaxLevel, c.Level());
      return;
    case 77: {
      double v = 0;
      if (!s.GetNextParameterDouble(v)) {
        ParameterFailed(s);
        return;
      }
      c.SetLevelStep(v);
      return;
    }
    case 78:
      MinMaxOr(s, 0.0, kScpiMaxLevelStep, c.LevelStep());
      return;
    default:
      // The command families of the impairments and the mode pages are
      // recognised but not served yet.
      SysErr::AddSystemError(ErrUnsupported, QStringLiteral("Not available: %1").arg(s.CurrentHeader()));
      return;
  }
}

}  // namespace

bool ParameterFailed(const Scpi& scpi) {
  switch (scpi.LastParameterError()) {
    case ScpiParamError::Missing:
      SysErr::AddSystemError(ErrTooFewParameters, QStringLiteral("Missing parameter: %1").arg(scpi.CurrentHeader()));
      break;
    case ScpiParamError::UnknownUnit:
      SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Unknown unit: %1").arg(scpi.CurrentHeader()));
      break;
    case ScpiParamError::Invalid:
    case ScpiParamError::None:
      SysErr::AddSystemError(ErrTooFewParameters, QStringLiteral("Unreadable parameter: %1").arg(scpi.CurrentHeader()));
      break;
  }
  return false;
}

void HandleScpiCommand(Scpi& scpi, ScpiController& controller) {
  controller.ShowRemoteDialog();
  const int id = scpi.CurrentCommandId();
  if (id >= 1 && id <= 27)
    CommonCommand(scpi, controller, id);
  else if (id >= 28 && id <= 335 && !HandleImpairmentCommand(scpi, controller, id) &&
           !HandleModeCommand(scpi, controller, id) && !HandleAnalogCommand(scpi, controller, id) &&
           !HandleDigitalCommand(scpi, controller, id) && !HandleWlanCommand(scpi, controller, id) &&
           !HandleArbCommand(scpi, controller, id))
    SourceCommand(scpi, controller, id);
}
