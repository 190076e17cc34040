// Calls that meet another thread's call on the same handle, on simulated units
// that play at their DAC clock (the realtime pace). Settle sleeps run on the
// library's virtual clock, so a preset's 3 s restart takes no time. Each
// benchmark runs once; its figures are user counters, durations in seconds.
//
// BM_SettersBesideFullRings/<seconds>: a PXG41 and a PXG52 at 25 MS/s, each
// with a producer thread that submits 100 ms blocks as fast as pxgSubmitIQ
// takes them (it waits for ring space while it holds the handle's lock), a
// setter thread that cycles through eight setters, and a getter thread that
// reads four getters and pauses 1 ms, round after round, as a display would.
//   setter_calls_41, setter_calls_52  calls the unit's setter thread made
//   max_s_<setter>                    slowest call of that setter, either unit
//   getter_calls, max_s_getter        getter calls on both units; slowest one
//   max_s_<getter>                    slowest call of that getter, either unit
//   submissions_41, submissions_52    the unit's producer submissions
//   underruns_41, underruns_52        times the unit ran dry mid-stream (a
//                                     stream a flush or an abort ended is
//                                     not one)
//   failed_calls                      calls of any thread that failed
//
// BM_AbortingCallDuringLongSubmission/<kind>: a PXG41 at 25 MS/s; a thread
// submits 2 s of samples in one call, and once the unit has played 0.2 s of
// them the main thread makes the call of the kind (0 pxgAbort,
// 1 pxgSetRFOutputState off, 2 pxgRecal, 3 pxgCloseDevice, 4 pxgPreset).
//   call_s, status                    the call's duration and status
//
// BM_CallBehindClose/<kind>: a PXG41 at 25 MS/s with 4 M samples submitted
// (transfers in flight, which the close waits to play); a thread starts
// pxgCloseDevice, and 0.3 ms later the call of the kind (0 pxgSetFrequency,
// 1 pxgSubmitIQ of 30 M samples, more than the rings hold) is made on a
// thread of its own and waited for at most 10 s. Five runs.
//   returned                          runs whose call returned within 10 s
//   ok, invalid_device, other         statuses of those (0, -2, the rest)
//   max_s                             slowest call; 10 for one that never
//                                     returned
//   closes_ok                         closes that returned 0
// A call that never returns keeps the lock of the slot the close emptied: the
// runs after it open a spare unit into that slot first, and the program ends
// with _Exit once the results are out, its threads still waiting.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../pxg41_api/tests/api_test_support.h"
#include "devsim.h"
#include "lib.h"
#include "pxg_api.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kSerial41[] = "10000001";
constexpr char kSerial52[] = "20000002";
constexpr double kRate = 25e6;

// Set once a call was left waiting on a thread nobody joins.
std::atomic<bool> gCallsLeftBehind{false};

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The units at the realtime pace; no events kept (a long run would grow by
// hundreds of MB), the counters are enough.
bool UseRealtimeUnits(const std::string& units) {
  if (!devsim::Reset(devsim::Config{units, "", "realtime", "", false})) return false;
  libseam::SetVirtualSleep(true);
  libseam::SetHomeDirectory(apitest::CacheHome());
  return true;
}

// Open at a plain setting: single-point correction, the rate, 1 GHz, 0 dB.
// -1 when any step fails.
int OpenPlain(int serial, double rate) {
  int h = -1;
  if (pxgOpenDeviceBySerial(&h, serial) < 0) return -1;
  if (pxgSetImbalanceCorrectionMode(h, PxgImbalanceCorrectionSingle) != 0 || pxgSetSampleRate(h, rate) != 0 ||
      pxgSetFrequency(h, 1e9) != 0 || pxgSetAtten(h, 0) != 0 || pxgFlushAndWait(h) != 0) {
    pxgCloseDevice(h);
    return -1;
  }
  return h;
}

devsim::Counters UnitCounters(const char* serial) {
  devsim::Counters c;
  devsim::GetCounters(serial, &c);
  return c;
}

void KeepMax(double* slowest, double s) { *slowest = std::max(*slowest, s); }

// ---- setters beside full rings ------------------------------------------------

struct Setter {
  const char* what;
  std::function<int(int h, int k)> call;
};

const std::vector<Setter>& Setters() {
  static const std::vector<Setter> setters = {
      {"pxgSetFrequency", [](int h, int k) { return pxgSetFrequency(h, 1e9 + 1e6 * (k % 10)); }},
      {"pxgSetLevel", [](int h, int k) { return pxgSetLevel(h, -20.0 - k % 10); }},
      {"pxgSetSampleRate", [](int h, int k) { return pxgSetSampleRate(h, k % 2 == 0 ? 50e6 : 25e6); }},
      {"pxgSetIQOffset", [](int h, int k) { return pxgSetIQOffset(h, static_cast<int16_t>(k % 2 * 10), 0); }},
      {"pxgSetDigitalTuning", [](int h, int k) { return pxgSetDigitalTuning(h, k % 2 == 0 ? PxgFalse : PxgTrue); }},
      {"pxgSetTimebaseOffset", [](int h, int k) { return pxgSetTimebaseOffset(h, 0.1 * (k % 2)); }},
      {"pxgFlushAndWait", [](int h, int) { return pxgFlushAndWait(h); }},
      {"pxgAbort", [](int h, int) { return pxgAbort(h); }},
  };
  return setters;
}

struct Getter {
  const char* what;
  std::function<int(int h)> call;
};

const std::vector<Getter>& Getters() {
  static const std::vector<Getter> getters = {
      {"pxgGetFrequency",
       [](int h) {
         double hz = 0;
         return pxgGetFrequency(h, &hz);
       }},
      {"pxgGetLevel",
       [](int h) {
         double dBm = 0;
         return pxgGetLevel(h, &dBm);
       }},
      {"pxgReadTemperature",
       [](int h) {
         float c = 0;
         return pxgReadTemperature(h, &c);
       }},
      {"pxgGetRFOutputState",
       [](int h) {
         PxgBool on = PxgFalse;
         return pxgGetRFOutputState(h, &on);
       }},
  };
  return getters;
}

// What one unit's threads saw; each field is written by one thread only.
struct UnitLoad {
  int handle = -1;
  long submissions = 0;
  long setterCalls = 0;
  std::vector<double> slowestSetter = std::vector<double>(Setters().size(), 0.0);
  long getterCalls = 0;
  std::vector<double> slowestGetter = std::vector<double>(Getters().size(), 0.0);
  std::atomic<int> failed{0};
};

void Produce(UnitLoad* u, const std::vector<float>& block, const std::atomic<bool>& stop) {
  const int n = static_cast<int>(block.size() / 2);
  while (!stop.load()) {
    if (pxgSubmitIQ(u->handle, block.data(), n) != 0) ++u->failed;
    ++u->submissions;
  }
}

void CycleSetters(UnitLoad* u, const std::atomic<bool>& stop) {
  const std::vector<Setter>& setters = Setters();
  for (int k = 0; !stop.load(); ++k) {
    const std::size_t kind = static_cast<std::size_t>(k) % setters.size();
    const auto t0 = Clock::now();
    if (setters[kind].call(u->handle, k / static_cast<int>(setters.size())) < 0) ++u->failed;
    KeepMax(&u->slowestSetter[kind], Since(t0));
    ++u->setterCalls;
  }
}

void PollGetters(UnitLoad* u, const std::atomic<bool>& stop) {
  const std::vector<Getter>& getters = Getters();
  while (!stop.load()) {
    for (std::size_t kind = 0; kind < getters.size(); ++kind) {
      const auto t0 = Clock::now();
      if (getters[kind].call(u->handle) < 0) ++u->failed;
      KeepMax(&u->slowestGetter[kind], Since(t0));
      ++u->getterCalls;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
}

// Arg: seconds the threads run.
void BM_SettersBesideFullRings(benchmark::State& state) {
  constexpr int kBlock = 2500000;  // 100 ms at 25 MS/s
  const std::vector<float> block = apitest::ConstantIQ(kBlock, 700, -700);
  for (auto _ : state) {
    if (!UseRealtimeUnits("PXG41:10000001:nocal,PXG52:20000002:nocal")) {
      state.SkipWithError("the simulated instrument refused its units");
      return;
    }
    std::array<UnitLoad, 2> units;
    units[0].handle = OpenPlain(10000001, kRate);
    units[1].handle = OpenPlain(20000002, kRate);
    if (units[0].handle < 0 || units[1].handle < 0) {
      state.SkipWithError("a unit did not open");
      apitest::CloseAll();
      return;
    }
    const devsim::Counters before[2] = {UnitCounters(kSerial41), UnitCounters(kSerial52)};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (UnitLoad& u : units) {
      threads.emplace_back(Produce, &u, std::cref(block), std::cref(stop));
      threads.emplace_back(CycleSetters, &u, std::cref(stop));
      threads.emplace_back(PollGetters, &u, std::cref(stop));
    }
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    stop = true;
    // Cuts a producer's submission that waits for ring space short.
    for (const UnitLoad& u : units) pxgAbort(u.handle);
    for (std::thread& t : threads) t.join();
    const devsim::Counters after[2] = {UnitCounters(kSerial41), UnitCounters(kSerial52)};
    for (const UnitLoad& u : units) pxgCloseDevice(u.handle);

    const char* suffix[2] = {"_41", "_52"};
    int failed = 0;
    long getterCalls = 0;
    for (int k = 0; k < 2; ++k) {
      const UnitLoad& u = units[static_cast<std::size_t>(k)];
      state.counters[std::string("setter_calls") + suffix[k]] = static_cast<double>(u.setterCalls);
      state.counters[std::string("submissions") + suffix[k]] = static_cast<double>(u.submissions);
      state.counters[std::string("underruns") + suffix[k]] = static_cast<double>(after[k].underruns - before[k].underruns);
      failed += u.failed.load();
      getterCalls += u.getterCalls;
    }
    for (std::size_t s = 0; s < Setters().size(); ++s)
      state.counters[std::string("max_s_") + Setters()[s].what] =
          std::max(units[0].slowestSetter[s], units[1].slowestSetter[s]);
    double slowestGetter = 0;
    for (std::size_t g = 0; g < Getters().size(); ++g) {
      const double slowest = std::max(units[0].slowestGetter[g], units[1].slowestGetter[g]);
      state.counters[std::string("max_s_") + Getters()[g].what] = slowest;
      KeepMax(&slowestGetter, slowest);
    }
    state.counters["getter_calls"] = static_cast<double>(getterCalls);
    state.counters["max_s_getter"] = slowestGetter;
    state.counters["failed_calls"] = failed;
  }
}
BENCHMARK(BM_SettersBesideFullRings)->Arg(30)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- an aborting call during a long submission --------------------------------

struct AbortingCall {
  const char* what;
  std::function<int(int h)> call;
  bool closes;
};

const std::vector<AbortingCall>& AbortingCalls() {
  static const std::vector<AbortingCall> calls = {
      {"pxgAbort", [](int h) { return pxgAbort(h); }, false},
      {"pxgSetRFOutputState off", [](int h) { return pxgSetRFOutputState(h, PxgFalse); }, false},
      {"pxgRecal", [](int h) { return pxgRecal(h); }, false},
      {"pxgCloseDevice", [](int h) { return pxgCloseDevice(h); }, true},
      {"pxgPreset", [](int h) { return pxgPreset(h); }, true},
  };
  return calls;
}

// Arg: the call's index in AbortingCalls().
void BM_AbortingCallDuringLongSubmission(benchmark::State& state) {
  constexpr int kLong = 50000000;  // 2 s at 25 MS/s
  constexpr std::uint64_t kPlayedFirst = 5000000;
  const AbortingCall& c = AbortingCalls()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(c.what);
  const std::vector<float> block = apitest::ConstantIQ(kLong, 300, 300);
  for (auto _ : state) {
    const int h = UseRealtimeUnits("PXG41:10000001:nocal") ? OpenPlain(10000001, kRate) : -1;
    if (h < 0) {
      state.SkipWithError("the unit did not open");
      return;
    }
    const std::uint64_t start = UnitCounters(kSerial41).samples;
    std::thread producer([&] { pxgSubmitIQ(h, block.data(), kLong); });
    const auto t0 = Clock::now();
    while (UnitCounters(kSerial41).samples < start + kPlayedFirst && Clock::now() - t0 < milliseconds(20000))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto t1 = Clock::now();
    const int status = c.call(h);
    state.counters["call_s"] = Since(t1);
    state.counters["status"] = status;
    if (!c.closes) pxgAbort(h);
    producer.join();
    pxgCloseDevice(h);
  }
}
BENCHMARK(BM_AbortingCallDuringLongSubmission)
    ->DenseRange(0, 4)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---- a call behind a close ------------------------------------------------------

struct Timed {
  int status = 0;
  double seconds = 0;
};

// Runs f on a thread nobody joins: a call that never returns cannot hold up
// the program, which then ends without waiting for it.
std::future<Timed> Detached(std::function<int()> f) {
  auto task = std::make_shared<std::packaged_task<Timed()>>([f] {
    const auto t0 = Clock::now();
    Timed r;
    r.status = f();
    r.seconds = Since(t0);
    return r;
  });
  std::future<Timed> result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  return result;
}

constexpr int kPastTheRings = 30000000;

// Read by calls that may never return: never freed.
const std::vector<float>& PastTheRings() {
  static const auto* block = new std::vector<float>(apitest::ConstantIQ(kPastTheRings, 200, 200));
  return *block;
}

const std::vector<std::function<int(int h)>>& CallsBehindAClose() {
  static const std::vector<std::function<int(int h)>> calls = {
      [](int h) { return pxgSetFrequency(h, 2e9); },
      [](int h) { return pxgSubmitIQ(h, PastTheRings().data(), kPastTheRings); },
  };
  return calls;
}

// Slots whose lock a call left behind still holds, not yet taken by a spare.
int gSlotsToFill = 0;
// Spares opened so far: each keeps its serial while it stays open.
int gSpares = 0;

int SpareSerial(int k) { return 10000090 + k; }

// The run's unit and a spare for each slot to fill.
std::string UnitsWithSpares() {
  std::string units = "PXG41:10000001:nocal";
  for (int k = 1; k <= gSlotsToFill; ++k) units += ",PXG41:" + std::to_string(SpareSerial(gSpares + k)) + ":nocal";
  return units;
}

// Opens the spares into the slots that calls left behind, so the run's unit
// gets a slot nobody holds; the spares stay open for good.
bool FillAbandonedSlots() {
  for (; gSlotsToFill > 0; --gSlotsToFill) {
    int h = -1;
    if (pxgOpenDeviceBySerial(&h, SpareSerial(++gSpares)) < 0) return false;
  }
  return true;
}

// Arg: 0 pxgSetFrequency, 1 pxgSubmitIQ past the rings.
void BM_CallBehindClose(benchmark::State& state) {
  constexpr int kRuns = 5;
  constexpr int kInFlight = 4000000;
  constexpr milliseconds kLimit{10000};
  const std::function<int(int h)> call = CallsBehindAClose()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(state.range(0) == 0 ? "pxgSetFrequency" : "pxgSubmitIQ 30 M");
  const std::vector<float> inFlight = apitest::ConstantIQ(kInFlight, 200, 200);
  if (state.range(0) == 1) PastTheRings();  // built before the runs, not inside the call
  for (auto _ : state) {
    int returned = 0, ok = 0, invalidDevice = 0, other = 0, closesOk = 0;
    double slowest = 0;
    for (int run = 0; run < kRuns; ++run) {
      if (!UseRealtimeUnits(UnitsWithSpares()) || !FillAbandonedSlots()) {
        state.SkipWithError("a spare unit did not open");
        return;
      }
      const int h = OpenPlain(10000001, kRate);
      if (h < 0 || pxgSubmitIQ(h, inFlight.data(), kInFlight) != 0) {
        state.SkipWithError("the unit did not open or take its samples");
        return;
      }
      std::future<Timed> closed = Detached([h] { return pxgCloseDevice(h); });
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      std::future<Timed> result = Detached([h, call] { return call(h); });
      if (result.wait_for(kLimit) == std::future_status::ready) {
        const Timed r = result.get();
        ++returned;
        if (r.status == 0) ++ok;
        else if (r.status == PXG_STATUS_INVALID_DEVICE) ++invalidDevice;
        else ++other;
        KeepMax(&slowest, r.seconds);
      } else {
        gCallsLeftBehind = true;
        ++gSlotsToFill;
        KeepMax(&slowest, std::chrono::duration<double>(kLimit).count());
      }
      if (closed.wait_for(kLimit) == std::future_status::ready) {
        if (closed.get().status == 0) ++closesOk;
      } else {
        gCallsLeftBehind = true;
      }
    }
    state.counters["returned"] = returned;
    state.counters["ok"] = ok;
    state.counters["invalid_device"] = invalidDevice;
    state.counters["other"] = other;
    state.counters["max_s"] = slowest;
    state.counters["closes_ok"] = closesOk;
  }
}
BENCHMARK(BM_CallBehindClose)->DenseRange(0, 1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gCallsLeftBehind) {
    // Threads still wait inside the library: the process ends without
    // tearing down what they use.
    std::error_code ec;
    std::filesystem::remove_all(apitest::CacheHome(), ec);
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
