#pragma once
// Test helpers of the remote layer: a controller that keeps its state in
// plain members and logs what it was asked to do, a small command table
// that exposes every parameter reader and keyword reader, and the error log
// as text.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <ostream>

#include "digital/impairment_editor.h"
#include "dsp/error_queue.h"
#include "engine/opc.h"
#include "modes/mode_base.h"
#include "remote/scpi.h"
#include "remote/scpi_controller.h"

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace remotetest {

class FakeController : public ScpiController {
 public:
  // What the controller was asked to do, one line per action.
  QStringList actions;
  bool dialogVisible = false;
  bool open = false;
  bool opening = false;
  QString name = QStringLiteral("PXG41");
  QString serial = QStringLiteral("1234");
  QString firmware = QStringLiteral("5678");
  QList<int> serials;
  bool hidden = false;
  OPC opc;
  bool rf = false, mod = false;
  int reference = 0;
  double freq = 1e9, step = 1e6, level = -20, levelStep = 10;
  double minFreq = 30e6, maxFreq = 6e9;
  // Runs inside ConnectDevice, as the main window's local event loop would.
  std::function<void()> duringConnect;
  // Runs when RF is switched, as the output's restart would.
  std::function<void()> onChange;

  void ShowRemoteDialog() override {
    if (dialogVisible) return;
    dialogVisible = true;
    actions << QStringLiteral("dialog");
  }
  void ReturnToLocal() override {
    dialogVisible = false;
    actions << QStringLiteral("local");
  }
  bool DeviceOpen() override { return open; }
  bool DeviceOpening() override { return opening; }
  QString DeviceName() override { return name; }
  QString DeviceSerialNumber() override { return serial; }
  QString DeviceFirmware() override { return firmware; }
  QList<int> DeviceSerialNumbers() override { return serials; }
  void ConnectDevice(int s) override {
    actions << QStringLiteral("connect %1").arg(s);
    if (duringConnect) duringConnect();
    if (serials.contains(s)) {
      open = true;
      serial = QString::number(s);
    }
  }
  void DisconnectDevice() override {
    actions << QStringLiteral("disconnect");
    open = false;
  }
  void Preset() override {
    actions << QStringLiteral("preset");
    freq = 1e9;
    level = -20;
  }
  void SavePreset(int n) override { actions << QStringLiteral("save %1").arg(n); }
  void LoadPreset(int n) override { actions << QStringLiteral("load %1").arg(n); }
  void SavePreset(const QString& p) override { actions << QStringLiteral("save %1").arg(p); }
  void LoadPreset(const QString& p) override { actions << QStringLiteral("load %1").arg(p); }
  void Trigger() override { actions << QStringLiteral("trigger"); }
  void SetMainWindowHidden(bool h) override {
    hidden = h;
    actions << QStringLiteral("hide %1").arg(int(h));
  }
  bool MainWindowHidden() override { return hidden; }
  void CloseMainWindow() override { actions << QStringLiteral("close"); }
  OPC& OperationComplete() override { return opc; }
  bool RFEnabled() override { return rf; }
  void SetRFEnabled(bool on) override {
    rf = on;
    if (onChange) onChange();
  }
  bool ModEnabled() override { return mod; }
  void SetModEnabled(bool on) override { mod = on; }
  int Reference() override { return reference; }
  void SetReference(int r) override { reference = r; }
  double CenterFrequency() override { return freq; }
  void SetCenterFrequency(double hz) override { freq = hz; }
  void IncreaseCenterFrequency() override { freq += step; }
  void DecreaseCenterFrequency() override { freq -= step; }
  double MinFrequency() override { return minFreq; }
  double MaxFrequency() override { return maxFreq; }
  double StepFrequency() override { return step; }
  void SetStepFrequency(double hz) override { step = hz; }
  double Level() override { return level; }
  void SetLevel(double dbm) override { level = dbm; }
  void IncreaseLevel() override { level += levelStep; }
  void DecreaseLevel() override { level -= levelStep; }
  double LevelStep() override { return levelStep; }
  void SetLevelStep(double db) override { levelStep = db; }

  // A real impairments panel (its form is never shown), so remote changes
  // run through its own clamps.
  std::unique_ptr<ImpairmentWidget> panel = std::make_unique<ImpairmentWidget>();
  int imbalanceMode = 0;
  ImpairmentWidget* Impairments() override { return panel.get(); }
  int ImbalanceCorrectionMode() override { return imbalanceMode; }
  void SetImbalanceCorrectionMode(int mode) override {
    imbalanceMode = mode;
    actions << QStringLiteral("imbalance %1").arg(mode);
  }

  // The program's own pages of the modes the commands reach (none for the
  // others), made and preset when first asked for; their forms are never
  // shown.
  ModeWidget* Page(PXGMode mode) override;
  std::map<PXGMode, std::unique_ptr<ModeWidget>> pages;

  // The mode whose page is enabled; selecting one with a page makes it so.
  PXGMode mode = PXG_MODE_CW;
  PXGMode CurrentMode() override { return mode; }
  void SetMode(PXGMode m) override {
    actions << QStringLiteral("mode %1").arg(int(m));
    if (Page(m) != nullptr) mode = m;
  }

  // A data folder of its own, and a folder outside it.
  QTemporaryDir dataDir;
  QTemporaryDir outsideDir;
  qint64 maxFileBytes = kDefaultRemoteMaxFileBytes;
  RemoteFileRules RemoteFiles() override { return {dataDir.path(), maxFileBytes}; }
};

// Every record of the error log as "code,title;description", oldest first;
// the log is empty afterwards.
inline QStringList TakeErrors() {
  QStringList out;
  while (SysErr::GetErrorCount() > 0) out << SysErr::GetNextErrorAsString();
  return out;
}

// A table whose commands read one parameter type each and reply what they
// read, so that transcripts can show every reader.
extern const ScpiCommand kReaderCommands[];
int ReaderCommandCount();
// The handler of that table; keeps the values it read between commands.
class ReaderHandler {
 public:
  void operator()(Scpi* scpi);

 private:
  int values_[16] = {};
  QString bits_;
  QString text_;
  double number_ = 0;
};

// Runs the event loop until `done` or the deadline (generous: the machine
// may be slow under the sanitizers).
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace remotetest
