#pragma once
// OutputEngine: the output side of the application. It owns the one output
// thread (a run at a time, StreamThread), the control thread that starts,
// stops and joins runs, the operation-complete state, the impairment
// processor and the submission work buffer. The controller owns one engine
// and forwards its start/stop/restart requests to it.
//
// Threads:
//  - GUI thread: the public members below except where noted. None of them
//    waits for the device or a run: a stop clears the streaming flag (the run
//    sees it at once) and leaves the join to the control thread; a start is
//    queued behind it. Shutdown() alone blocks, for the owner's destruction.
//  - Control thread: executes the requests in order: stop and join the run,
//    device-side settings, start the next run. A start that a newer change
//    has made pointless is dropped (latest wins), also when it was already
//    taken from the queue, so a burst of edits is one restart and "*OPC"
//    waits for the run of the last edit. A start that a stop drops (a
//    disconnect, a lost unit, the shutdown) ends its operation: no run will.
//  - Output thread: one run from its immutable snapshot.
// Everything the control and output threads report reaches the GUI through
// the signals below; connect them with the automatic (queued) connection.
// No path of these threads waits for the GUI thread.
//
// How the controller drives it (all on the GUI thread):
//   settingsChanged:  if (device.IsOpen() && engine.IsStreaming())
//                       engine.ApplySettings(BuildSnapshot(), [iq, ref, ppm](SignalGenerator& g) {
//                         g.SetIQOffset(iq); g.SetTimebase(ref); g.SetTimebaseOffset(ppm); });
//   after an open:    engine.DeviceConnected(BuildSnapshot());
//   before a close:   engine.DeviceDisconnected([](SignalGenerator& g) { g.Close(); });
//   connection lost:  ignore deviceConnectionLost(g) unless g == device.ConnectionGeneration().
// BuildSnapshot copies the controls, the impairment settings and the enabled
// page's settings record into a RunSnapshot (see engine/run.h).

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/opc.h"
#include "engine/run.h"
#include "engine/signal_generator.h"
#include "generators/impairments.h"

class OutputEngine : public QObject, private RunEvents {
  Q_OBJECT

 public:
  using DeviceAction = std::function<void(SignalGenerator&)>;
  using SnapshotPtr = std::shared_ptr<const RunSnapshot>;

  explicit OutputEngine(SignalGenerator& device, QObject* parent = nullptr);
  ~OutputEngine() override;

  // Starts a run from the snapshot unless one is active or no device is open.
  void StartStreaming(SnapshotPtr snapshot);
  // Ends the current run (the status text is cleared at once).
  void StopStreaming();
  // StopStreaming, then StartStreaming.
  void RestartStream(SnapshotPtr snapshot);
  // A settings change while a run is active (nothing otherwise): the
  // operation is pending until the new run starts; between the stop and the
  // start the waveform is marked inactive, the noise flag cleared,
  // `pushDeviceSettings` runs on the device (I/Q offset, reference, timebase
  // offset) and the temperature text is refreshed (updateTemp).
  void ApplySettings(SnapshotPtr snapshot, DeviceAction pushDeviceSettings);
  // First run after the device was opened.
  void DeviceConnected(SnapshotPtr snapshot);
  // Ends the run before the device goes; `thenOnDevice` (for example the
  // close) runs on the control thread once the run has been joined.
  void DeviceDisconnected(DeviceAction thenOnDevice = {});
  // Runs `action` on the control thread between runs, in request order.
  void PostDeviceAction(DeviceAction action);
  // Ends the run and the control thread and joins both. Blocks.
  void Shutdown();

  // The "Trigger" button and the remote trigger command.
  void TriggerPressed() { softwareTrigger_.store(1); }

  // The GUI's view of the output: true from a start until the next stop,
  // also after a run ended by itself.
  bool IsStreaming() const { return guiStreaming_; }

  // Waits until every request so far has been carried out (run started or
  // joined); false on time-out. For callers that must not race the control
  // thread, and for tests.
  bool WaitIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

  OPC& Opc() { return opc_; }
  ImpairmentProcessor& Processor() { return processor_; }
  SignalGenerator& Device() { return device_; }
  // Runs started so far (control thread counts them).
  int RunsStarted() const { return runsStarted_.load(); }

  // Tests: runs on the control thread with each start taken from the queue,
  // before it is carried out. Set while no request is queued.
  void SetStartHook(std::function<void()> hook) { startHook_ = std::move(hook); }

 signals:
  void updateStatusBarModeSignal(QString text);
  // A failed USB transfer, tagged with the connection generation of the run
  // (SignalGenerator::ConnectionGeneration) so a stale report can be ignored.
  void deviceConnectionLost(int generation);
  void showProgressDialogSignal();
  void setProgressPercentSignal(int progress);
  void hideProgressDialogSignal();
  void streamingSetPos(double position);
  void streamingStopped();
  void updateTemp(QString text);
  void forceAWGNBandwidthSignal(double hz);
  // A run sent nothing because of `text`; `remote`: a remote request started
  // it (so no modal box may answer it).
  void runRefused(QString text, bool remote);

 private:
  struct Request {
    enum Kind { kStop, kStart, kAction } kind = kStop;
    SnapshotPtr snapshot;
    DeviceAction action;
    bool settingsPush = false;  // replaced by a newer settings push
    bool quit = false;
    std::uint64_t change = 0;   // kStart: the operation it completes
  };

  void Post(Request request);
  // GUI thread: an operation is pending from here until the run of this
  // change (the number returned) starts.
  std::uint64_t MarkPending();
  // Control thread: ends the pending operation when `change` is the newest;
  // false when a newer change has been made since.
  bool ClearPendingIfNewest(std::uint64_t change);
  // Queue lock held: a start that will never run (a stop dropped it from the
  // queue, or it came after the shutdown) ends its operation.
  void EndDroppedStartLocked(const Request& request);
  void ControlLoop();
  void Execute(Request& request);
  void JoinRun();
  void StreamThread(SnapshotPtr snapshot, int generation);
  void OffThread(OutputContext& ctx);
  void CWThread(OutputContext& ctx);

  // RunEvents: emitted from the output thread, queued to the GUI.
  void StatusText(const QString& text) override { emit updateStatusBarModeSignal(text); }
  void ConnectionLost(int generation) override { emit deviceConnectionLost(generation); }
  void ShowProgress() override { emit showProgressDialogSignal(); }
  void SetProgress(int percent) override { emit setProgressPercentSignal(percent); }
  void HideProgress() override { emit hideProgressDialogSignal(); }
  void StreamingPosition(double position) override { emit streamingSetPos(position); }
  void StreamingStopped() override { emit streamingStopped(); }
  void AWGNBandwidth(double hz) override { emit forceAWGNBandwidthSignal(hz); }
  void Refused(const QString& text, bool remote) override { emit runRefused(text, remote); }

  SignalGenerator& device_;
  OPC opc_;
  ImpairmentProcessor processor_;
  std::vector<c32> submitBuffer_;  // output thread only

  std::atomic<bool> streaming_{false};
  std::atomic<int> softwareTrigger_{0};
  std::atomic<int> runsStarted_{0};
  bool guiStreaming_ = false;  // GUI thread only

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Request> queue_;
  bool busy_ = false;
  bool shutDown_ = false;
  std::uint64_t changes_ = 0;  // operations marked pending so far
  std::function<void()> startHook_;

  std::thread outputThread_;   // control thread only
  std::thread controlThread_;
};
