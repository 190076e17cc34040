// A remote user's session at the unit's own pace: the controller with its
// real mode pages, the output engine, the device library and the simulated
// unit playing its FIFO in real time (configured as a program started on it
// is: no event list kept in memory). Every signal mode in turn with RF and
// modulation on; about once a second a mode, frequency or level change,
// each as "<set command>;*OPC" followed by "*ESR?" polled every millisecond
// until it replies 1.
//
// PXG_SOAK_CHANGES sets the number of changes (default 600, about ten
// minutes). PXG_SOAK_VERBOSE=1 prints each change with an underrun after it:
// how late the data came and where, counted in samples from the first sample
// of the change's last run (the unit then keeps its events, cleared after
// each change; the memory figures are for the default, which keeps none).
//
// Counters:
//   underruns            the simulated unit's count over the whole session
//   changes_with_underrun  changes after which the unit ran dry at least once
//   first_sample_ms_median / _max  from the change's line to the new
//                        run's first samples taken by the unit, over all
//                        changes that restarted the output
//   opc_ms_max           the longest line-to-"*ESR? 1"
//   rss_MB_after_warmup  resident size once the first quarter of the changes
//                        (at least two minutes) has passed
//   rss_growth_MB        resident size at the end less that
// Per mode, the same first-sample and underrun figures go to stderr.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/central_widget.h"
#include "devsim.h"
#include "digital/impairment_editor.h"
#include "dsp/pxg_mode.h"
#include "engine/signal_generator.h"
#include "offscreen_app.h"
#include "remote_client.h"

namespace {

const char* const kSerial = "10000001";
using Clock = std::chrono::steady_clock;
using benchremote::Client;
using benchremote::ReportErrorRecords;

QApplication& App() { return benchapp::OffscreenAppWithoutServer("change_soak_bench"); }

struct SoakMode {
  const char* name;
  PXGMode mode;        // PXG_MODE_CW: modulation off
  const char* select;  // the line that selects it ("" for the pages no command reaches)
};

// Every mode that plays at its preset settings (arb and streaming play only
// a file the user loads).
const SoakMode kSoakModes[] = {
    {"CW", PXG_MODE_CW, ":OUTP:MOD OFF"},
    {"AM", PXG_MODE_AM, ":AM:STAT ON"},
    {"FM", PXG_MODE_FM, ":FM:STAT ON"},
    {"pulse", PXG_MODE_PULSE, ":PULM:STAT ON"},
    {"multitone", PXG_MODE_MULTITONE, ":MTON:STAT ON"},
    {"step sweep", PXG_MODE_STEP_SWEEP, ":STEP:STAT ON"},
    {"ramp sweep", PXG_MODE_RAMP_SWEEP, ":RAMP:STAT ON"},
    {"AWGN", PXG_MODE_AWGN, ":RAD:AWGN:STAT ON"},
    {"digital", PXG_MODE_DIGITAL_MOD, ":RAD:CUST:STAT ON"},
    {"OFDM", PXG_MODE_OFDM, ""},
    {"BLE", PXG_MODE_BLE, ""},
    {"802.11a", PXG_MODE_WLAN_NON_HT, ":RAD:WLAN:NONHT:STAT ON"},
    {"802.11n", PXG_MODE_WLAN_HT, ":RAD:WLAN:HT:STAT ON"},
    {"802.11ac", PXG_MODE_WLAN_VHT, ":RAD:WLAN:VHT:STAT ON"},
};

// After the mode's selection, these settings in turn, one per change.
const char* const kSettings[] = {":FREQ 2.46GHz", ":POW -12", ":FREQ 2.45GHz", ":POW -10"};
constexpr int kChangesPerMode = 1 + static_cast<int>(std::size(kSettings));

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const int v = std::atoi(text);
  return v > 0 ? v : fallback;
}

double ResidentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::uint64_t UnitCounter(std::uint64_t devsim::Counters::*field) {
  devsim::Counters c;
  devsim::GetCounters(kSerial, &c);
  return c.*field;
}

// The time each run's first samples reach the unit: armed at the run's
// start (the old run is stopped and the library idle by then), it watches
// the unit's sample count from its own thread. The unit counts a transfer's
// samples when it takes the transfer, as the one before starts playing.
class FirstSampleWatch {
 public:
  FirstSampleWatch() : thread_([this] { Loop(); }) {}
  ~FirstSampleWatch() {
    quit_.store(true);
    thread_.join();
  }
  // On the engine's control thread, as a run starts.
  void Arm() {
    firstSample_.store(UnitCounter(&devsim::Counters::samples));
    seenNs_.store(0);
    armed_.store(true);
  }
  // The time the last armed run's first samples were taken (0: none yet).
  long long SeenNs() const { return seenNs_.load(); }
  bool Waiting() const { return armed_.load(); }
  // The unit's sample count when the last armed run started.
  std::uint64_t FirstSample() const { return firstSample_.load(); }

 private:
  void Loop() {
    while (!quit_.load()) {
      if (armed_.load() && UnitCounter(&devsim::Counters::samples) > firstSample_.load()) {
        seenNs_.store(Clock::now().time_since_epoch().count());
        armed_.store(false);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  std::atomic<bool> quit_{false};
  std::atomic<bool> armed_{false};
  std::atomic<std::uint64_t> firstSample_{0};
  std::atomic<long long> seenNs_{0};
  std::thread thread_;
};

struct ModeFigures {
  std::vector<double> firstSampleMs;
  int changes = 0;
  std::uint64_t underruns = 0;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_ChangeSoak(benchmark::State& state) {
  App();
  const int totalChanges = EnvInt("PXG_SOAK_CHANGES", 600);
  const bool verbose = EnvInt("PXG_SOAK_VERBOSE", 0) != 0;
  devsim::Config config{std::string("PXG41:") + kSerial, "", "realtime", ""};
  config.keepEvents = verbose;
  devsim::Reset(config);
  SignalGenerator generator;
  if (!generator.Open(std::atoi(kSerial))) {
    state.SkipWithError("the unit does not open");
    return;
  }
  ImpairmentWidget impairments;
  CentralWidget controller(generator, &impairments, nullptr);
  FirstSampleWatch watch;
  controller.Engine().SetStartHook([&watch] { watch.Arm(); });
  controller.Preset();
  controller.setRFEnabled(true);
  controller.setModEnabled(true);
  Client client(controller);
  controller.SetMode(PXG_MODE_AM);
  controller.DeviceConnected();
  client.Send("*OPC");
  if (!client.WaitComplete()) {
    state.SkipWithError("the first run does not start");
    controller.Shutdown();
    return;
  }

  std::map<std::string, ModeFigures> perMode;
  std::vector<double> allFirst;
  double opcMax = 0.0;
  int changesWithUnderrun = 0;
  const auto session0 = Clock::now();
  const int warmupChanges = std::max(1, std::min(totalChanges / 2, std::max(120, totalChanges / 4)));
  double rssWarm = 0.0;
  const std::uint64_t underruns0 = UnitCounter(&devsim::Counters::underruns);
  bool failed = false;
  for (auto _ : state) {
    bool carrier = false;
    for (int change = 0; change < totalChanges && !failed; ++change) {
      const SoakMode& m = kSoakModes[(change / kChangesPerMode) % std::size(kSoakModes)];
      const int step = change % kChangesPerMode;
      QByteArray line;
      if (step == 0) {
        if (carrier && m.mode != PXG_MODE_CW) line = ":OUTP:MOD ON;";
        if (*m.select == '\0' && m.mode != PXG_MODE_CW) controller.SetMode(m.mode);
        line += m.select;
        carrier = m.mode == PXG_MODE_CW;
      } else {
        line = kSettings[step - 1];
      }
      const std::uint64_t underrunsBefore = UnitCounter(&devsim::Counters::underruns);
      const int runsBefore = controller.Engine().RunsStarted();
      const auto t0 = Clock::now();
      client.Send(line + (line.isEmpty() ? "*OPC" : ";*OPC"));
      if (!client.WaitComplete()) {
        state.SkipWithError("*ESR? never 1");
        failed = true;
        break;
      }
      opcMax = std::max(opcMax, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      // The rest of the second, as a client that looks at what it set.
      while (Clock::now() - t0 < std::chrono::seconds(1)) Client::Pump(std::chrono::milliseconds(5));
      const bool restarted = controller.Engine().RunsStarted() != runsBefore;
      while (watch.Waiting()) Client::Pump(std::chrono::milliseconds(1));
      ModeFigures& f = perMode[m.name];
      ++f.changes;
      if (restarted && watch.SeenNs() != 0) {
        const double ms = static_cast<double>(watch.SeenNs() - t0.time_since_epoch().count()) * 1e-6;
        f.firstSampleMs.push_back(ms);
        allFirst.push_back(ms);
      }
      const std::uint64_t ran = UnitCounter(&devsim::Counters::underruns) - underrunsBefore;
      f.underruns += ran;
      if (ran > 0) {
        ++changesWithUnderrun;
        if (verbose) {
          std::fprintf(stderr, "change %d (%s: %s): %llu underrun(s)", change, m.name, line.constData(),
                       static_cast<unsigned long long>(ran));
          for (const devsim::Event& e : devsim::Events(kSerial))
            if (e.kind == "underrun")
              std::fprintf(stderr, "; %.2f ms late at sample %+lld of the run", e.Field("late_us", 0.0) / 1e3,
                           static_cast<long long>(e.sample) - static_cast<long long>(watch.FirstSample()));
          std::fprintf(stderr, "\n");
        }
      }
      if (verbose) devsim::ClearEvents(kSerial);
      if (change + 1 == warmupChanges) rssWarm = ResidentMB();
    }
  }
  ReportErrorRecords(client, state);
  const double rssEnd = ResidentMB();
  const std::uint64_t underruns = UnitCounter(&devsim::Counters::underruns) - underruns0;
  controller.Engine().SetStartHook({});
  controller.Shutdown();
  generator.Close();

  std::fprintf(stderr, "%-12s %8s %10s %14s %11s\n", "mode", "changes", "underruns", "first_ms_med", "first_ms_max");
  for (const SoakMode& m : kSoakModes) {
    const auto it = perMode.find(m.name);
    if (it == perMode.end()) continue;
    const ModeFigures& f = it->second;
    const double worst = f.firstSampleMs.empty() ? 0.0 : *std::max_element(f.firstSampleMs.begin(), f.firstSampleMs.end());
    std::fprintf(stderr, "%-12s %8d %10llu %14.1f %11.1f\n", m.name, f.changes,
                 static_cast<unsigned long long>(f.underruns), Median(f.firstSampleMs), worst);
  }
  state.counters["changes"] = totalChanges;
  state.counters["seconds"] = std::chrono::duration<double>(Clock::now() - session0).count();
  state.counters["underruns"] = static_cast<double>(underruns);
  state.counters["changes_with_underrun"] = changesWithUnderrun;
  state.counters["first_sample_ms_median"] = Median(allFirst);
  state.counters["first_sample_ms_max"] = allFirst.empty() ? 0.0 : *std::max_element(allFirst.begin(), allFirst.end());
  state.counters["opc_ms_max"] = opcMax;
  state.counters["rss_MB_after_warmup"] = rssWarm;
  state.counters["rss_growth_MB"] = rssWarm > 0.0 ? rssEnd - rssWarm : 0.0;
}
BENCHMARK(BM_ChangeSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
