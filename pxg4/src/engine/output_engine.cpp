#include "engine/output_engine.h"

#include <algorithm>
#include <vector>

namespace {

constexpr double kOffSampleRate = 50e6;
constexpr double kCarrierSampleRate = 25e6;
constexpr int kCarrierPatternLength = 1000000;

}  // namespace

OutputEngine::OutputEngine(SignalGenerator& device, QObject* parent) : QObject(parent), device_(device) {
  controlThread_ = std::thread([this] { ControlLoop(); });
}

OutputEngine::~OutputEngine() { Shutdown(); }

void OutputEngine::Post(Request request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutDown_) {
      EndDroppedStartLocked(request);
      return;
    }
    if (request.kind == Request::kStop) {
      // A start still waiting would only be stopped again.
      const auto dropped =
          std::stable_partition(queue_.begin(), queue_.end(), [](const Request& r) { return r.kind != Request::kStart; });
      for (auto r = dropped; r != queue_.end(); ++r) EndDroppedStartLocked(*r);
      queue_.erase(dropped, queue_.end());
    }
    if (request.settingsPush) {
      // Each push carries the whole device-side state: the newest suffices.
      queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [](const Request& r) { return r.settingsPush; }),
                   queue_.end());
    }
    queue_.push_back(std::move(request));
  }
  wake_.notify_one();
}

void OutputEngine::StartStreaming(SnapshotPtr snapshot) {
  if (guiStreaming_ || !snapshot) return;
  if (!device_.IsOpen()) return;
  guiStreaming_ = true;
  Request r;
  r.kind = Request::kStart;
  r.snapshot = std::move(snapshot);
  // Until the new run reports, "*OPC" waits: also for a stop-and-start
  // that no settings change announced (a preset recall, a restart).
  r.change = MarkPending();
  Post(std::move(r));
}

std::uint64_t OutputEngine::MarkPending() {
  std::lock_guard<std::mutex> lock(mutex_);
  opc_.SetOperationsPending(true);
  return ++changes_;
}

void OutputEngine::EndDroppedStartLocked(const Request& request) {
  // Only this start's run could have ended its operation: left pending,
  // "*OPC" would wait for good. An older change's start was replaced by a
  // newer one, which stays pending.
  if (request.kind == Request::kStart && request.change == changes_) opc_.SetOperationsPending(false);
}

bool OutputEngine::ClearPendingIfNewest(std::uint64_t change) {
  // Under the queue lock, so a change cannot be marked between the test and
  // the clear and then be lost.
  std::lock_guard<std::mutex> lock(mutex_);
  if (change != changes_) return false;
  opc_.SetOperationsPending(false);
  return true;
}

void OutputEngine::StopStreaming() {
  emit updateStatusBarModeSignal(QString());
  guiStreaming_ = false;
  streaming_.store(false, std::memory_order_release);
  Post(Request{});
}

void OutputEngine::RestartStream(SnapshotPtr snapshot) {
  StopStreaming();
  StartStreaming(std::move(snapshot));
}

void OutputEngine::ApplySettings(SnapshotPtr snapshot, DeviceAction pushDeviceSettings) {
  if (!device_.IsOpen() || !guiStreaming_) return;
  const std::uint64_t change = MarkPending();
  StopStreaming();
  Request push;
  push.kind = Request::kAction;
  push.settingsPush = true;
  push.action = [this, change, pushDeviceSettings = std::move(pushDeviceSettings)](SignalGenerator& device) {
    opc_.SetWaveformActive(false);
    processor_.ClearAWGN();
    if (pushDeviceSettings) pushDeviceSettings(device);
    if (device.IsOpen()) emit updateTemp(device.GetTempString());
    // The start behind it normally marks a newer change; without one (the
    // device went) the operation ends here.
    ClearPendingIfNewest(change);
  };
  Post(std::move(push));
  StartStreaming(std::move(snapshot));
}

void OutputEngine::DeviceConnected(SnapshotPtr snapshot) { StartStreaming(std::move(snapshot)); }

void OutputEngine::DeviceDisconnected(DeviceAction thenOnDevice) {
  guiStreaming_ = false;
  streaming_.store(false, std::memory_order_release);
  Post(Request{});
  if (thenOnDevice) PostDeviceAction(std::move(thenOnDevice));
}

void OutputEngine::PostDeviceAction(DeviceAction action) {
  Request r;
  r.kind = Request::kAction;
  r.action = std::move(action);
  Post(std::move(r));
}

void OutputEngine::Shutdown() {
  if (!controlThread_.joinable()) return;
  guiStreaming_ = false;
  streaming_.store(false, std::memory_order_release);
  Post(Request{});
  Request quit;
  quit.quit = true;
  Post(std::move(quit));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shutDown_ = true;
  }
  controlThread_.join();
}

bool OutputEngine::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
}

void OutputEngine::ControlLoop() {
  for (;;) {
    Request request;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty(); });
      request = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    const bool quit = request.quit;
    if (quit) {
      streaming_.store(false, std::memory_order_release);
      JoinRun();
    } else {
      Execute(request);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
    if (quit) return;
  }
}

void OutputEngine::JoinRun() {
  if (outputThread_.joinable()) outputThread_.join();
}

void OutputEngine::Execute(Request& request) {
  switch (request.kind) {
    case Request::kStop:
      streaming_.store(false, std::memory_order_release);
      JoinRun();
      // Nothing outputs now.
      opc_.SetWaveformActive(false);
      break;
    case Request::kAction:
      if (request.action) request.action(device_);
      break;
    case Request::kStart: {
      if (startHook_) startHook_();
      // Only one run at a time: whatever ran before (a run that ended by
      // itself) is joined first. Only the new run's report completes an
      // operation from here on (the flags are set after the join, never
      // with the lock held across it).
      JoinRun();
      opc_.SetWaveformActive(false);
      // Under way before the pending operation ends, so that "*OPC?" never
      // sees a moment with neither and gives up on a run about to start.
      opc_.SetRunning(true);
      // A change made after this start was posted (but before it was taken
      // from the queue, so it could not drop it) has its own start queued
      // behind: this run would be built from replaced settings and could
      // complete that change's "*OPC" before its run outputs.
      if (!ClearPendingIfNewest(request.change) || !device_.IsOpen()) {
        opc_.SetRunning(false);
        break;
      }
      streaming_.store(true, std::memory_order_release);
      runsStarted_.fetch_add(1);
      outputThread_ = std::thread(&OutputEngine::StreamThread, this, std::move(request.snapshot),
                                  device_.ConnectionGeneration());
      break;
    }
  }
}

void OutputEngine::StreamThread(SnapshotPtr snapshot, int generation) {
  // Noise computed for an earlier waveform must not follow into this run.
  processor_.ClearAWGN();
  OutputContext::Parts parts;
  parts.device = &device_;
  parts.snapshot = snapshot.get();
  parts.processor = &processor_;
  parts.streaming = &streaming_;
  parts.softwareTrigger = &softwareTrigger_;
  parts.opc = &opc_;
  parts.events = this;
  parts.submitBuffer = &submitBuffer_;
  parts.generation = generation;
  OutputContext ctx(parts);
  const RunSnapshot& s = *snapshot;
  if (!s.rfOn) {
    StatusText(QStringLiteral("Off"));
    OffThread(ctx);
  } else if (s.modulationOn) {
    if (!s.modeName.isEmpty()) StatusText(s.modeName);
    if (s.mode == 0)
      CWThread(ctx);
    else if (s.loop)
      s.loop(ctx);
  } else {
    StatusText(QStringLiteral("CW"));
    CWThread(ctx);
  }
  device_.StopStreaming();
  // A loop that returned without reporting (nothing loaded, a refusal) will
  // not report any more.
  opc_.SetRunning(false);
}

void OutputEngine::OffThread(OutputContext& ctx) {
  GeneratorSettings gs;
  gs.frequency = ctx.Snapshot().frequency;
  gs.level = ctx.Snapshot().level;
  gs.sampleRate = kOffSampleRate;
  // Refused (recorded): nothing is set up, so the run ends without reporting
  // the output active, as every other loop does.
  if (!ctx.Configure(gs)) return;
  ctx.SetWaveformActive();
  while (ctx.WaitWhileStreaming(16)) {
  }
  // Leaves the output on for the next run (the library discards queued
  // output first).
  device_.SetOutputState(true);
}

void OutputEngine::CWThread(OutputContext& ctx) {
  GeneratorSettings gs;
  gs.frequency = ctx.Snapshot().frequency;
  gs.level = ctx.Snapshot().level;
  gs.sampleRate = kCarrierSampleRate;
  if (!ctx.Configure(gs)) return;
  ctx.StartStreaming();
  const std::vector<c32> pattern(kCarrierPatternLength, c32(1.0f, 0.0f));
  ctx.PlayPattern(pattern.data(), kCarrierPatternLength, false, false);
}
