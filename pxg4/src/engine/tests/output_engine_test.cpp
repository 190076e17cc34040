// The output engine over the recording device: the runs it implements itself
// (RF off, carrier only), the order of a run's device calls, restarts and
// settings changes, lost connections, and that the GUI thread never waits.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/error_queue.h"
#include "engine/opc.h"
#include "engine/output_engine.h"
#include "engine/testing/engine_rig.h"
#include "engine/testing/recording_device.h"
#include "engine_test_support.h"

namespace {

using enginetest::DeviceCall;
using enginetest::PumpUntil;
using enginetest::Received;
using enginetest::RecordingDevice;
using Clock = std::chrono::steady_clock;
using SnapshotPtr = OutputEngine::SnapshotPtr;

struct Rig : enginetest::EngineRig {
  Received rx;

  explicit Rig(bool open = true) : EngineRig(&enginetest::App(), open) { rx.Watch(*engine); }
  ~Rig() { engine->Shutdown(); }  // the runs end before rx goes

  long long Count(const std::string& name) const { return device.CallCount(name); }
};

std::shared_ptr<RunSnapshot> Snap(bool rfOn, bool modulationOn, int mode = 0, const QString& name = {}, TransmitLoop loop = {}) {
  auto s = std::make_shared<RunSnapshot>();
  s->rfOn = rfOn;
  s->modulationOn = modulationOn;
  s->mode = mode;
  s->modeName = name;
  s->frequency = 2e9;
  s->level = -15.0;
  s->loop = std::move(loop);
  return s;
}

using enginetest::kConfigure;
using enginetest::Names;

TEST(OutputEngine, RfOffConfiguresSendsNothingAndTurnsTheOutputOnWhenStopped) {
  Rig r;
  r.engine->StartStreaming(Snap(false, true, 1, "AM"));
  ASSERT_TRUE(PumpUntil([&] { return r.engine->Opc().WaveformActive(); }));
  enginetest::Pump(60);
  r.engine->StopStreaming();
  ASSERT_TRUE(r.engine->WaitIdle());
  const std::vector<DeviceCall> calls = r.device.CallsExcept({"pxgGetUSBStatus"});
  std::vector<std::string> want = kConfigure;
  want.insert(want.end(), {"pxgSetRFOutputState", "pxgAbort", "pxgClearImpair"});
  ASSERT_EQ(Names(calls), want);
  EXPECT_EQ(calls[2].args[0], 50e6);
  EXPECT_EQ(calls[3].args[0], 2e9);
  EXPECT_EQ(calls[4].args[0], -15.0);
  EXPECT_EQ(calls[5].args[0], 1.0);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  ASSERT_TRUE(PumpUntil([&] { return r.rx.status.size() >= 2; }));
  EXPECT_EQ(r.rx.status.front(), "Off");
  EXPECT_EQ(r.rx.status.back(), "");
}

// The unit refuses the run's rate (as the library does on a unit it has
// lost): the engine's own runs set nothing more up, send nothing, and end
// without reporting the output active, so "*OPC" is not completed by them.
TEST(OutputEngine, ARunTheDeviceRefusedEndsWithoutReportingTheOutputActive) {
  struct Case {
    const char* what;
    bool rfOn;
    bool modulationOn;
    double rate;  // the run's own rate, refused
  };
  for (const Case& c : {Case{"RF off", false, true, 50e6}, Case{"carrier", true, false, 25e6}}) {
    SCOPED_TRACE(c.what);
    Rig r;
    SysErr::ClearErrors();
    r.device.SetSampleRateRefusal(-5);
    OPC& opc = r.engine->Opc();
    r.engine->StartStreaming(Snap(c.rfOn, c.modulationOn, 1, "AM"));
    // Whichever comes first: a run that reports its output active would not
    // end by itself.
    ASSERT_TRUE(PumpUntil([&] { return r.Count("pxgClearImpair") == 1 || opc.WaveformActive(); }));
    ASSERT_FALSE(opc.WaveformActive());
    ASSERT_TRUE(PumpUntil([&] { return r.Count("pxgClearImpair") == 1; }));
    ASSERT_TRUE(r.engine->WaitIdle());
    // "*OPC" waits, and nothing is left that could end it.
    opc.SetOPCActive();
    EXPECT_FALSE(opc.ESR());
    EXPECT_EQ(opc.Answer(OpcDevice::Open), OpcAnswer::Stalled);
    std::vector<std::string> want = {"pxgSetImbalanceCorrectionMode", "pxgSetDigitalTuning", "pxgSetSampleRate",
                                     "pxgAbort", "pxgClearImpair"};
    EXPECT_EQ(Names(r.device.CallsExcept({"pxgGetUSBStatus"})), want);
    EXPECT_EQ(r.LastArg("pxgSetSampleRate"), c.rate);
    EXPECT_EQ(SysErr::GetErrorCount(), 1);
    EXPECT_TRUE(r.engine->IsStreaming());  // ended, not idle
    SysErr::ClearErrors();
  }
}

TEST(OutputEngine, CarrierOnlyPlaysFullScaleBlocksAt25MSps) {
  struct Case {
    bool modulationOn;
    int mode;
    QString name;
    QString status;  // the run's own status text ("" none)
  };
  // Modulation on without an enabled page is the carrier too, without a text.
  for (const Case& c : {Case{false, 0, "", "CW"}, Case{true, 0, "", ""}}) {
    Rig r;
    r.device.SetPaced(true);
    r.device.SetCaptureSamples(true, 2 * 416666);
    r.engine->StartStreaming(Snap(true, c.modulationOn, c.mode, c.name));
    ASSERT_TRUE(PumpUntil([&] { return r.Count("pxgSubmitIQ") >= 3; }));
    r.engine->StopStreaming();
    ASSERT_TRUE(r.engine->WaitIdle());
    const std::vector<DeviceCall> calls = r.device.CallsExcept({"pxgGetUSBStatus", "pxgSubmitIQ"});
    std::vector<std::string> want = kConfigure;
    want.insert(want.end(), {"pxgAbort", "pxgClearImpair"});
    EXPECT_EQ(Names(calls), want);
    EXPECT_EQ(calls[2].args[0], 25e6);
    for (int n : r.device.SubmitSizes()) EXPECT_EQ(n, 416666);
    const std::vector<c32> samples = r.device.Samples();
    EXPECT_EQ(samples.size(), 2u * 416666u);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](c32 v) { return v == c32(1.0f, 0.0f); }));
    enginetest::Pump(20);
    std::vector<QString> texts = r.rx.status;
    texts.erase(std::remove(texts.begin(), texts.end(), QString()), texts.end());
    EXPECT_EQ(texts, c.status.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.status});
  }
}

TEST(OutputEngine, ALoopThatReturnsLeavesTheRunEndedUntilAStop) {
  Rig r;
  int loops = 0;
  auto quick = Snap(true, true, 15, "Nothing", [&](OutputContext&) { ++loops; });
  r.engine->StartStreaming(quick);
  ASSERT_TRUE(r.engine->WaitIdle());
  ASSERT_TRUE(PumpUntil([&] { return r.Count("pxgClearImpair") == 1; }));
  EXPECT_EQ(Names(r.device.Calls()), (std::vector<std::string>{"pxgAbort", "pxgClearImpair"}));
  EXPECT_TRUE(r.engine->IsStreaming());  // ended, not idle
  r.engine->StartStreaming(quick);       // does nothing while ended
  ASSERT_TRUE(r.engine->WaitIdle());
  EXPECT_EQ(r.engine->RunsStarted(), 1);
  r.engine->RestartStream(quick);
  ASSERT_TRUE(r.engine->WaitIdle());
  ASSERT_TRUE(PumpUntil([&] { return r.Count("pxgClearImpair") == 2; }));
  EXPECT_EQ(r.engine->RunsStarted(), 2);
  EXPECT_EQ(loops, 2);
  // A mode with no loop ends at once as well.
  r.engine->RestartStream(Snap(true, true, 99, "Unknown"));
  ASSERT_TRUE(r.engine->WaitIdle());
  ASSERT_TRUE(PumpUntil([&] { return r.Count("pxgClearImpair") == 3; }));
}

TEST(OutputEngine, WithoutADeviceNothingStarts) {
  Rig r(false);
  r.engine->StartStreaming(Snap(true, false));
  r.engine->ApplySettings(Snap(true, false), [](SignalGenerator& g) { g.SetTimebaseOffset(1.0); });
  ASSERT_TRUE(r.engine->WaitIdle());
  EXPECT_FALSE(r.engine->IsStreaming());
  EXPECT_EQ(r.engine->RunsStarted(), 0);
  EXPECT_TRUE(r.device.Calls().empty());
  EXPECT_FALSE(r.engine->Opc().OperationsPending());
}

TEST(OutputEngine, ALostConnectionIsReportedOnceWithItsGenerationAndTheRunEnds) {
  Rig r;
  r.device.FailAfterSamples(1000000);
  r.engine->StartStreaming(Snap(true, false));
  // The GUI thread delivers nothing meanwhile: the run must end without it.
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (r.Count("pxgClearImpair") == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(r.Count("pxgClearImpair"), 1);
  EXPECT_TRUE(r.rx.lost.empty());
  ASSERT_TRUE(PumpUntil([&] { return !r.rx.lost.empty(); }));
  enginetest::Pump(30);
  EXPECT_EQ(r.rx.lost, std::vector<int>{r.generator.ConnectionGeneration()});
  EXPECT_FALSE(r.rx.offGuiThread);
  EXPECT_EQ(r.Count("pxgSubmitIQ"), 3);  // the third block passes the failure point
  EXPECT_TRUE(r.engine->IsStreaming());

  // The main window closes the unit after the run; a newer connection gets a
  // newer generation, so this report cannot be mistaken for it.
  const int stale = r.rx.lost.front();
  r.engine->DeviceDisconnected([](SignalGenerator& g) { g.Close(); });
  ASSERT_TRUE(r.engine->WaitIdle());
  EXPECT_FALSE(r.generator.IsOpen());
  r.device.FailAfterSamples(-1);
  ASSERT_TRUE(r.generator.Open(10000001));
  EXPECT_GT(r.generator.ConnectionGeneration(), stale);
}

TEST(OutputEngine, SettingsChangePushesDeviceSettingsBetweenRunsAndCompletesTheOperation) {
  Rig r;
  r.device.SetPaced(true);
  r.engine->StartStreaming(Snap(true, false));
  ASSERT_TRUE(PumpUntil([&] { return r.engine->Opc().WaveformActive(); }));
  ASSERT_TRUE(r.engine->Opc().ESR());
  r.device.ClearJournal();

  // The push waits until the test has sent "*OPC", so the request surely
  // falls into the change.
  std::promise<void> opcSent;
  std::shared_future<void> opcSentFuture = opcSent.get_future().share();
  r.device.SetHook([opcSentFuture](const DeviceCall& call) {
    if (call.name == "pxgSetIQOffset") opcSentFuture.wait_for(std::chrono::seconds(10));
  });
  ImpairmentSettings imp;
  imp.iOffset = -5;
  imp.qOffset = 7;
  auto next = Snap(true, false);
  r.engine->ApplySettings(next, [imp](SignalGenerator& g) {
    g.SetIQOffset(GetIQOffset(imp));
    g.SetTimebase(PxgTimebaseInternal);
    g.SetTimebaseOffset(imp.timebaseOffsetPpm);
  });
  EXPECT_TRUE(r.engine->Opc().OperationsPending());
  r.engine->Opc().SetOPCActive();  // "*OPC" during the change
  EXPECT_FALSE(r.engine->Opc().ESR());
  opcSent.set_value();
  ASSERT_TRUE(PumpUntil([&] { return r.engine->Opc().ESR(); }));
  EXPECT_FALSE(r.engine->Opc().OperationsPending());
  EXPECT_TRUE(r.engine->IsStreaming());

  const std::vector<DeviceCall> calls = r.device.CallsExcept({"pxgGetUSBStatus", "pxgSubmitIQ"});
  std::vector<std::string> want = {"pxgAbort", "pxgClearImpair", "pxgSetIQOffset", "pxgSetTimebase",
                                   "pxgSetTimebaseOffset", "pxgReadTemperature"};
  want.insert(want.end(), kConfigure.begin(), kConfigure.end());
  ASSERT_EQ(Names(calls), want);
  EXPECT_EQ(calls[2].args, (std::vector<double>{-5, 7}));
  ASSERT_TRUE(PumpUntil([&] { return !r.rx.temps.empty(); }));
  EXPECT_EQ(r.rx.temps.back(), "25.00 C");
  r.engine->StopStreaming();
}

TEST(OutputEngine, AStopAndStartHoldsTheOperationUntilTheNewRunReports) {
  Rig r;
  r.device.SetPaced(true);
  r.engine->StartStreaming(Snap(true, false));
  ASSERT_TRUE(PumpUntil([&] { return r.engine->Opc().WaveformActive(); }));
  ASSERT_TRUE(r.engine->Opc().ESR());
  // The new run configures only after the test has sent "*OPC".
  std::promise<void> opcSent;
  std::shared_future<void> opcSentFuture = opcSent.get_future().share();
  r.device.SetHook([opcSentFuture](const DeviceCall& call) {
    if (call.name == kConfigure.front()) opcSentFuture.wait_for(std::chrono::seconds(10));
  });
  // A preset recall restarts the output without a settings change.
  r.engine->RestartStream(Snap(true, false));
  r.engine->Opc().SetOPCActive();
  EXPECT_FALSE(r.engine->Opc().ESR());
  opcSent.set_value();
  ASSERT_TRUE(PumpUntil([&] { return r.engine->Opc().ESR(); }));
  r.device.SetHook(nullptr);

  // Stopped: nothing outputs, so a request waits until a run reports.
  r.engine->StopStreaming();
  ASSERT_TRUE(r.engine->WaitIdle());
  r.engine->Opc().SetOPCActive();
  EXPECT_FALSE(r.engine->Opc().ESR());
  r.engine->StartStreaming(Snap(true, false));
  ASSERT_TRUE(PumpUntil([&] { return r.engine->Opc().ESR(); }));
  r.engine->StopStreaming();
}

// The control thread has taken the start of one change from the queue when
// the next change comes: that start is dropped (its run would be built from
// replaced settings), and "*OPC" completes only when the run of the last
// change outputs.
TEST(OutputEngine, AStartOvertakenByANewerChangeNeitherRunsNorCompletesTheOperation) {
  Rig r;
  r.device.SetPaced(true);
  std::atomic<int> runsOf[4] = {};
  auto snap = [&runsOf](int id) {
    return SnapshotPtr(Snap(true, true, 1, "AM", [id, &runsOf](OutputContext& ctx) {
      runsOf[id].fetch_add(1);
      ctx.SetWaveformActive();
      while (ctx.WaitWhileStreaming(16)) {
      }
    }));
  };
  r.engine->StartStreaming(snap(1));
  ASSERT_TRUE(PumpUntil([&] { return r.engine->Opc().WaveformActive(); }));
  ASSERT_TRUE(r.engine->WaitIdle());

  // The next start waits, once taken from the queue, until the test has made
  // the newer change and sent "*OPC".
  std::promise<void> taken, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> starts{0};
  r.engine->SetStartHook([&] {
    if (starts.fetch_add(1) != 0) return;
    taken.set_value();
    released.wait_for(std::chrono::seconds(10));
  });
  r.engine->ApplySettings(snap(2), {});
  ASSERT_EQ(taken.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  r.engine->ApplySettings(snap(3), {});
  r.engine->Opc().SetOPCActive();
  EXPECT_FALSE(r.engine->Opc().ESR());
  release.set_value();
  ASSERT_TRUE(PumpUntil([&] { return r.engine->Opc().ESR(); }));
  EXPECT_EQ(runsOf[3].load(), 1);
  EXPECT_EQ(runsOf[2].load(), 0);
  ASSERT_TRUE(r.engine->WaitIdle());
  EXPECT_EQ(runsOf[2].load(), 0);
  EXPECT_FALSE(r.engine->Opc().OperationsPending());
  r.engine->StopStreaming();
  ASSERT_TRUE(r.engine->WaitIdle());
  r.engine->SetStartHook({});
}

// A stop that drops a queued start (a disconnect, the close after a lost
// unit, the program's close) ends that start's operation: nothing else would
// end it, and "*OPC" would wait for good. A connect after it waits for its
// own run again.
TEST(OutputEngine, AStopThatDropsAQueuedStartEndsItsOperation) {
  enum class Stop { kDisconnect, kLostUnit, kClose };
  const struct {
    const char* name;
    Stop stop;
  } cases[] = {{"disconnect", Stop::kDisconnect}, {"lost unit", Stop::kLostUnit}, {"close", Stop::kClose}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    OPC& opc = r.engine->Opc();
    r.engine->StartStreaming(Snap(true, false));
    ASSERT_TRUE(PumpUntil([&] { return opc.WaveformActive() && !opc.OperationsPending(); }));
    if (c.stop == Stop::kLostUnit) {
      // The run reports the failure and ends by itself; the main window
      // closes the unit when the report reaches it.
      r.device.FailAfterSamples(r.device.AcceptedSamples());
      ASSERT_TRUE(PumpUntil([&] { return !r.rx.lost.empty(); }));
    }
    // The control thread is held, so the restart's start is still queued
    // when the stop comes.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    r.engine->PostDeviceAction([&held, released](SignalGenerator&) {
      held = true;
      released.wait_for(std::chrono::seconds(60));
    });
    ASSERT_TRUE(PumpUntil([&] { return held.load(); }));
    const int runs = r.engine->RunsStarted();
    r.engine->ApplySettings(Snap(true, false), {});
    ASSERT_TRUE(opc.OperationsPending());
    opc.SetOPCActive();
    if (c.stop == Stop::kClose) {
      // The close blocks until the control thread has ended: the hold is
      // let go from another thread once the close's stop has been posted
      // (or, should the operation never end, after a bound).
      std::thread letGo([&] {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (opc.OperationsPending() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        release.set_value();
      });
      r.engine->Shutdown();
      letGo.join();
    } else {
      r.engine->DeviceDisconnected([](SignalGenerator& g) { g.Close(); });
      release.set_value();
      ASSERT_TRUE(r.engine->WaitIdle());
      EXPECT_FALSE(r.generator.IsOpen());
    }
    EXPECT_FALSE(opc.OperationsPending());
    EXPECT_EQ(r.engine->RunsStarted(), runs);  // the dropped start never ran
    if (c.stop == Stop::kClose) continue;

    // Connected again: "*OPC" waits for the new run, and its report ends it.
    // The new run configures only after the test has sent "*OPC".
    r.device.FailAfterSamples(-1);
    ASSERT_TRUE(r.generator.Open(10000001));
    std::promise<void> opcSent;
    std::shared_future<void> opcSentFuture = opcSent.get_future().share();
    r.device.SetHook([opcSentFuture](const DeviceCall& call) {
      if (call.name == kConfigure.front()) opcSentFuture.wait_for(std::chrono::seconds(60));
    });
    r.engine->DeviceConnected(Snap(true, false));
    opc.SetOPCActive();
    EXPECT_FALSE(opc.ESR());
    opcSent.set_value();
    ASSERT_TRUE(PumpUntil([&] { return opc.ESR(); }));
    r.device.SetHook(nullptr);
    EXPECT_TRUE(opc.WaveformActive());
    EXPECT_FALSE(opc.OperationsPending());
    EXPECT_EQ(r.engine->RunsStarted(), runs + 1);
  }
}

TEST(OutputEngine, EveryRunStartsWithoutNoiseOfAnEarlierWaveform) {
  Rig r;
  std::atomic<int> computedAtStart{-1};
  auto withNoise = Snap(true, true, 7, "AWGN", [](OutputContext& ctx) {
    GeneratorSettings gs{1e9, -20, 1e6, 0, 0, 0.0f};
    ctx.Configure(gs);
    ctx.CalculateAWGN(-3.0, 1e6);
  });
  withNoise->impairments.awgnEnabled = true;
  r.engine->StartStreaming(withNoise);
  // The noise takes seconds of processor time under the thread sanitizer,
  // minutes when it has a small share of a crowded machine.
  ASSERT_TRUE(PumpUntil([&] { return r.Count("pxgClearImpair") == 1; }, 600000));
  ImpairmentProcessor& processor = r.engine->Processor();
  auto other = Snap(true, true, 1, "AM", [&](OutputContext&) { computedAtStart = processor.NoiseComputed() ? 1 : 0; });
  other->impairments.awgnEnabled = true;
  r.engine->RestartStream(other);
  ASSERT_TRUE(PumpUntil([&] { return computedAtStart.load() >= 0; }));
  EXPECT_EQ(computedAtStart.load(), 0);
  ASSERT_TRUE(PumpUntil([&] { return r.rx.awgn.size() == 1; }));
  EXPECT_FALSE(r.rx.offGuiThread);
}

TEST(OutputEngine, DisconnectClosesTheUnitOnlyAfterTheRunHasEnded) {
  Rig r;
  r.device.SetPaced(true);
  r.engine->StartStreaming(Snap(true, false));
  ASSERT_TRUE(PumpUntil([&] { return r.Count("pxgSubmitIQ") >= 2; }));
  r.engine->DeviceDisconnected([](SignalGenerator& g) { g.Close(); });
  EXPECT_FALSE(r.engine->IsStreaming());
  ASSERT_TRUE(r.engine->WaitIdle());
  const std::vector<std::string> names = Names(r.device.CallsExcept({"pxgGetUSBStatus", "pxgSubmitIQ"}));
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{"pxgAbort", "pxgClearImpair", "pxgCloseDevice"}));
  // Status text keeps its last value on a disconnect.
  enginetest::Pump(20);
  ASSERT_FALSE(r.rx.status.empty());
  EXPECT_EQ(r.rx.status.back(), "CW");
}

// The output thread runs the loops; the GUI thread only posts requests. The
// longest time a GUI-thread call took is what a user could feel.
TEST(OutputEngine, StopsRestartsAndRateChangesNeverHoldTheGuiThread) {
  Rig r;
  r.device.SetPaced(true);
  double longestMs = 0.0;
  auto timed = [&](const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  };
  auto atRate = [](double rate) {
    return Snap(true, true, 13, "Arb", [rate](OutputContext& ctx) {
      ctx.Configure(GeneratorSettings{1e9, -20, rate, 0, 0, 0.0f});
      const std::vector<c32> pattern(4096, c32(0.5f, 0.5f));
      ctx.PlayPattern(pattern.data(), 4096, false, false);
    });
  };
  // Continuous output at 54 MS/s paced by the ring, with rate changes.
  timed([&] { r.engine->StartStreaming(atRate(54e6)); });
  for (int k = 0; k < 10; ++k) {
    ASSERT_TRUE(PumpUntil([&] { return r.Count("pxgSubmitIQ") >= 30 + 20 * k; }));
    timed([&] { r.engine->RestartStream(atRate(k % 2 ? 54e6 : 25e6)); });
  }
  // A long triggered burst (2 s at 1 MS/s): stop while the run waits for it
  // to leave the host.
  const int burst = 2000000;
  auto triggered = Snap(true, true, 8, "Digital Mod", [burst](OutputContext& ctx) {
    ctx.Configure(GeneratorSettings{1e9, -20, 1e6, 0, 0, 0.0f});
    const std::vector<c32> pattern(burst, c32(0.25f, 0.0f));
    ctx.PlayPattern(pattern.data(), burst, true, false);
  });
  timed([&] { r.engine->RestartStream(triggered); });
  r.engine->TriggerPressed();
  ASSERT_TRUE(PumpUntil([&] { return !r.device.Flushes().empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto stopAt = Clock::now();
  timed([&] { r.engine->StopStreaming(); });
  timed([&] { r.engine->StartStreaming(atRate(54e6)); });
  ASSERT_TRUE(r.engine->WaitIdle(std::chrono::seconds(20)));
  const double joinMs = std::chrono::duration<double, std::milli>(Clock::now() - stopAt).count();
  std::printf("longest GUI-thread call: %.3f ms; the stop's join on the control thread took %.0f ms\n", longestMs,
              joinMs);
  RecordProperty("longest_gui_call_us", static_cast<int>(longestMs * 1000));
  EXPECT_LT(longestMs, 100.0);
  r.engine->StopStreaming();
}

// Many settings changes from the GUI thread while runs restart: the snapshot
// is all a run reads, so the last one decides what the device ends up with.
TEST(OutputEngine, AThousandSettingsChangesWhileRunsRestart) {
  Rig r;
  r.device.SetJournalLimit(20000);
  struct PageSettings {
    double frequency = 1e9;
    double rate = 1e6;
    int length = 100;
  } page;  // the GUI's live settings, edited below
  std::atomic<int> loopsRun{0};
  auto build = [&]() {
    auto s = Snap(true, true, 4, "Multitone");
    s->frequency = page.frequency;
    s->impairments.levelOffset = -1.0;
    s->loop = [p = page, &loopsRun](OutputContext& ctx) {
      ++loopsRun;
      ctx.Configure(GeneratorSettings{ctx.Snapshot().frequency, ctx.Snapshot().level, p.rate, 0, 0, 0.0f});
      std::vector<c32> pattern(static_cast<std::size_t>(p.length), c32(0.1f, 0.2f));
      ctx.PlayPattern(pattern.data(), p.length, false, false);
    };
    return SnapshotPtr(s);
  };
  r.engine->StartStreaming(build());
  // Each round is a burst of two edits (the first start is dropped for the
  // second) and then waits for the run it caused: a thousand real restarts.
  for (int k = 0; k < 1000; ++k) {
    const int started = r.engine->RunsStarted();
    for (int edit = 0; edit < 2; ++edit) {
      page.frequency = 1e9 + 1000.0 * k;
      page.rate = (k + edit) % 3 ? 1e6 : 2e6;
      page.length = 50 + (k + edit) % 200;
      r.engine->ApplySettings(build(), [k](SignalGenerator& g) { g.SetTimebaseOffset(k * 1e-3); });
      r.engine->TriggerPressed();
    }
    ASSERT_TRUE(r.engine->WaitIdle());
    EXPECT_GT(r.engine->RunsStarted(), started);
    if (k % 10 == 0) QCoreApplication::processEvents();
  }
  ASSERT_TRUE(r.engine->WaitIdle());
  ASSERT_TRUE(PumpUntil([&] { return r.engine->Opc().WaveformActive() && r.device.Frequency() == 1e9 + 999000.0; }));
  r.engine->StopStreaming();
  ASSERT_TRUE(r.engine->WaitIdle());
  EXPECT_EQ(r.device.Frequency(), 1e9 + 999000.0);
  EXPECT_EQ(r.device.Level(), -16.0);
  EXPECT_GE(r.engine->RunsStarted(), 1000);
  EXPECT_EQ(r.engine->RunsStarted(), loopsRun.load());
  // Every run ended with abort, then clear.
  EXPECT_EQ(r.Count("pxgAbort"), r.engine->RunsStarted());
  EXPECT_EQ(r.Count("pxgClearImpair"), r.engine->RunsStarted());
  EXPECT_FALSE(r.engine->Opc().OperationsPending());
}

TEST(OutputEngine, EachRunEndsWithAbortThenClearOnItsOwnThread) {
  Rig r;
  r.device.SetPaced(true);
  for (int k = 0; k < 5; ++k) {
    r.engine->RestartStream(Snap(k % 2 == 0, false));
    ASSERT_TRUE(PumpUntil([&] { return r.engine->RunsStarted() == k + 1; }));
    enginetest::Pump(20);
  }
  r.engine->StopStreaming();
  ASSERT_TRUE(r.engine->WaitIdle());
  // The journal splits into five runs, each on one thread of its own (not
  // the GUI thread) and each ending with abort, then clear.
  std::vector<std::vector<DeviceCall>> runs(1);
  for (const DeviceCall& c : r.device.CallsExcept({"pxgGetUSBStatus", "pxgSubmitIQ"})) {
    runs.back().push_back(c);
    if (c.name == "pxgClearImpair") runs.emplace_back();
  }
  EXPECT_TRUE(runs.back().empty());
  runs.pop_back();
  ASSERT_EQ(runs.size(), 5u);
  for (const std::vector<DeviceCall>& run : runs) {
    ASSERT_GE(run.size(), 2u);
    EXPECT_EQ(run[run.size() - 2].name, "pxgAbort");
    for (const DeviceCall& c : run) {
      EXPECT_EQ(c.thread, run.front().thread);
      EXPECT_NE(c.thread, std::this_thread::get_id());
    }
  }
}

}  // namespace

namespace {

TEST(OutputEngine, DeviceActionsRunInRequestOrderBetweenRuns) {
  Rig r;
  r.device.SetPaced(true);
  r.engine->StartStreaming(Snap(true, false));
  ASSERT_TRUE(r.engine->WaitIdle());
  r.engine->StopStreaming();
  r.engine->PostDeviceAction([](SignalGenerator& g) { g.SetTimebaseOffset(1.0); });
  r.engine->PostDeviceAction([](SignalGenerator& g) { g.SetTimebaseOffset(2.0); });
  r.engine->StartStreaming(Snap(true, false));
  ASSERT_TRUE(r.engine->WaitIdle());
  r.engine->StopStreaming();
  ASSERT_TRUE(r.engine->WaitIdle());
  std::vector<double> offsets;
  std::vector<std::string> names = Names(r.device.CallsExcept({"pxgGetUSBStatus", "pxgSubmitIQ"}));
  for (const DeviceCall& c : r.device.Calls())
    if (c.name == "pxgSetTimebaseOffset") offsets.push_back(c.args[0]);
  EXPECT_EQ(offsets, (std::vector<double>{1.0, 2.0}));
  // The actions ran after the first run had ended and before the second
  // configured the device.
  EXPECT_EQ(r.engine->RunsStarted(), 2);
  std::vector<std::string> want = kConfigure;
  want.insert(want.end(), {"pxgAbort", "pxgClearImpair", "pxgSetTimebaseOffset", "pxgSetTimebaseOffset"});
  want.insert(want.end(), kConfigure.begin(), kConfigure.end());
  want.insert(want.end(), {"pxgAbort", "pxgClearImpair"});
  EXPECT_EQ(names, want);
}

}  // namespace
