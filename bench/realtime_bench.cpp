// The program's output at the unit's own pace: the controller with its real
// mode pages at their preset settings, the output engine, the device library
// and the simulated unit playing its FIFO in real time. Each run is a fresh
// process (forked before anything is set up), so the library's buffers, the
// page cache of the pattern memory and the FFT plans start cold, as they do
// when the program starts.
//
// Per mode, over kRunSeconds of output from the first sample:
//   underruns      the simulated unit's count (sample data ran dry)
//   late_ms_max    the latest of them
//   last_underrun_at_ms  when the last one came, in DAC time since the unit started
//   cpu_per_s      the process's CPU seconds (all threads, the simulated unit's
//                  own included) per second of output
//   cpu_per_s_steady  the same from kSteadyFromSeconds on (start-up and the
//                  first build left out)
//   filter_cpu_per_s_steady, tx_cpu_per_s_steady  the device library's
//                  filter and transfer threads' share of it
//   open_ms        the unit's open (pxgOpenDeviceBySerial through the device wrapper)
// With PXG_REALTIME_UNDERRUNS set, each underrun's output time, sample index
// and lateness go to stderr.
// The second argument is "Power Saving CPU Mode" (1 on, the program's default).
// The first eight cases compare the two; the others give every further mode
// that plays at its preset settings with the default on (arb and streaming
// play only a file the user loads, so they are left out).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/central_widget.h"
#include "devsim.h"
#include "digital/impairment_editor.h"
#include "dsp/pxg_mode.h"
#include "engine/signal_generator.h"
#include "pxg_api.h"
#include "offscreen_app.h"

namespace {

constexpr double kRunSeconds = 20.0;
constexpr double kSteadyFromSeconds = 5.0;
const char* const kSerial = "10000001";

struct RunFigures {
  bool ok = false;
  char error[96] = {};
  double underruns = 0.0;
  double lateMsMax = 0.0;
  double lastUnderrunMs = 0.0;  // output time of the last one (from the first sample)
  double cpuPerSecond = 0.0;
  double steadyCpuPerSecond = 0.0;
  double steadyFilterCpuPerSecond = 0.0;
  double steadyTxCpuPerSecond = 0.0;
  double openMs = 0.0;
  double playedSeconds = 0.0;
};

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// CPU seconds of the process's threads by name: the device library's
// filter and transfer threads, and all threads together.
struct ThreadCpu {
  double filter = 0.0;
  double tx = 0.0;
  double all = 0.0;
};

ThreadCpu ThreadCpuSeconds() {
  ThreadCpu t;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(tasks.filePath(tid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    const int open = line.indexOf('(');
    const int close = line.lastIndexOf(')');
    if (open < 0 || close < open) continue;
    const QByteArray name = line.mid(open + 1, close - open - 1);
    // Fields from the state on: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 13) continue;
    const double seconds = (fields[11].toDouble() + fields[12].toDouble()) / tick;
    t.all += seconds;
    if (name == "pxg-filter") t.filter += seconds;
    if (name == "pxg-tx") t.tx += seconds;
  }
  return t;
}

void Fail(RunFigures& f, const char* why) {
  std::snprintf(f.error, sizeof f.error, "%s", why);
  f.ok = false;
}

// The whole run, in the child process.
RunFigures RunMode(PXGMode mode, bool powerSaving) {
  RunFigures f;
  QTemporaryDir home;
  benchapp::UsePrivateHome(home);
  int argc = 1;
  char name[] = "realtime_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  devsim::Reset(devsim::Config{std::string("PXG41:") + kSerial, "", "realtime", ""});
  pxgEnablePowerSavingCpuMode(powerSaving ? 1 : 0);

  SignalGenerator generator;
  const auto open0 = std::chrono::steady_clock::now();
  if (!generator.Open(std::atoi(kSerial))) {
    Fail(f, "the unit does not open");
    return f;
  }
  f.openMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - open0).count();
  {
    ImpairmentWidget impairments;
    CentralWidget controller(generator, &impairments, nullptr);
    controller.Preset();
    controller.SetMode(mode);
    controller.setModEnabled(true);
    controller.setRFEnabled(true);
    controller.DeviceConnected();

    // From the first sample played, kRunSeconds of output.
    devsim::Counters c;
    const auto wait0 = std::chrono::steady_clock::now();
    while (devsim::GetCounters(kSerial, &c) && c.samples == 0) {
      if (std::chrono::steady_clock::now() - wait0 > std::chrono::seconds(60)) {
        Fail(f, "no sample played within 60 s");
        controller.Shutdown();
        return f;
      }
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    ThreadCpu steady0;
    std::chrono::steady_clock::time_point steadyFrom{};
    while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(kRunSeconds)) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (steadyFrom == std::chrono::steady_clock::time_point{} &&
          std::chrono::steady_clock::now() - t0 >= std::chrono::duration<double>(kSteadyFromSeconds)) {
        steadyFrom = std::chrono::steady_clock::now();
        steady0 = ThreadCpuSeconds();
      }
    }
    const auto end = std::chrono::steady_clock::now();
    const double wall = std::chrono::duration<double>(end - t0).count();
    f.cpuPerSecond = (ProcessCpuSeconds() - cpu0) / wall;
    const ThreadCpu steady1 = ThreadCpuSeconds();
    const double steadyWall = std::chrono::duration<double>(end - steadyFrom).count();
    f.steadyCpuPerSecond = (steady1.all - steady0.all) / steadyWall;
    f.steadyFilterCpuPerSecond = (steady1.filter - steady0.filter) / steadyWall;
    f.steadyTxCpuPerSecond = (steady1.tx - steady0.tx) / steadyWall;
    f.playedSeconds = wall;
    devsim::GetCounters(kSerial, &c);
    f.underruns = static_cast<double>(c.underruns);
    const double ticksPerMs = devsim::DacClockHz(kSerial) / 1e3;
    for (const devsim::Event& e : devsim::Events(kSerial)) {
      if (e.kind != "underrun") continue;
      f.lateMsMax = std::max(f.lateMsMax, e.Field("late_us", 0.0) / 1e3);
      if (ticksPerMs > 0.0) f.lastUnderrunMs = std::max(f.lastUnderrunMs, static_cast<double>(e.tick) / ticksPerMs);
      if (std::getenv("PXG_REALTIME_UNDERRUNS"))
        std::fprintf(stderr, "underrun at %.3f ms (sample %lld), %.3f ms late\n",
                     ticksPerMs > 0.0 ? static_cast<double>(e.tick) / ticksPerMs : 0.0,
                     static_cast<long long>(e.sample), e.Field("late_us", 0.0) / 1e3);
    }
    controller.Shutdown();
  }
  generator.Close();
  f.ok = true;
  return f;
}

RunFigures RunInChild(PXGMode mode, bool powerSaving) {
  RunFigures f;
  int fds[2];
  if (pipe(fds) != 0) {
    Fail(f, "pipe");
    return f;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const RunFigures child = RunMode(mode, powerSaving);
    const ssize_t wrote = write(fds[1], &child, sizeof child);
    close(fds[1]);
    _exit(wrote == static_cast<ssize_t>(sizeof child) ? 0 : 1);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    Fail(f, "fork");
    return f;
  }
  ssize_t got = 0;
  while (got < static_cast<ssize_t>(sizeof f)) {
    const ssize_t r = read(fds[0], reinterpret_cast<char*>(&f) + got, sizeof f - static_cast<std::size_t>(got));
    if (r <= 0) break;
    got += r;
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != static_cast<ssize_t>(sizeof f)) Fail(f, "the run's process ended without figures");
  return f;
}

void BM_RealtimeOutput(benchmark::State& state) {
  const auto mode = static_cast<PXGMode>(state.range(0));
  const bool powerSaving = state.range(1) != 0;
  RunFigures sum;
  int runs = 0;
  double worstLate = 0.0;
  double lastUnderrun = 0.0;
  double underrunsMax = 0.0;
  for (auto _ : state) {
    const RunFigures f = RunInChild(mode, powerSaving);
    if (!f.ok) return state.SkipWithError(f.error);
    sum.cpuPerSecond += f.cpuPerSecond;
    sum.steadyCpuPerSecond += f.steadyCpuPerSecond;
    sum.steadyFilterCpuPerSecond += f.steadyFilterCpuPerSecond;
    sum.steadyTxCpuPerSecond += f.steadyTxCpuPerSecond;
    sum.openMs += f.openMs;
    sum.underruns += f.underruns;
    underrunsMax = std::max(underrunsMax, f.underruns);
    worstLate = std::max(worstLate, f.lateMsMax);
    lastUnderrun = std::max(lastUnderrun, f.lastUnderrunMs);
    ++runs;
  }
  state.counters["underruns_max"] = underrunsMax;
  state.counters["underruns_mean"] = sum.underruns / runs;
  state.counters["late_ms_max"] = worstLate;
  state.counters["last_underrun_at_ms"] = lastUnderrun;
  state.counters["cpu_per_s"] = sum.cpuPerSecond / runs;
  state.counters["cpu_per_s_steady"] = sum.steadyCpuPerSecond / runs;
  state.counters["filter_cpu_per_s_steady"] = sum.steadyFilterCpuPerSecond / runs;
  state.counters["tx_cpu_per_s_steady"] = sum.steadyTxCpuPerSecond / runs;
  state.SetLabel(PXGModeName(mode));
  state.counters["open_ms"] = sum.openMs / runs;
}
BENCHMARK(BM_RealtimeOutput)
    ->ArgNames({"mode", "power_saving"})
    ->Args({PXG_MODE_AM, 1})
    ->Args({PXG_MODE_MULTITONE, 1})
    ->Args({PXG_MODE_DIGITAL_MOD, 1})
    ->Args({PXG_MODE_AWGN, 1})
    ->Args({PXG_MODE_AM, 0})
    ->Args({PXG_MODE_MULTITONE, 0})
    ->Args({PXG_MODE_DIGITAL_MOD, 0})
    ->Args({PXG_MODE_AWGN, 0})
    ->Args({PXG_MODE_FM, 1})
    ->Args({PXG_MODE_PULSE, 1})
    ->Args({PXG_MODE_STEP_SWEEP, 1})
    ->Args({PXG_MODE_RAMP_SWEEP, 1})
    ->Args({PXG_MODE_OFDM, 1})
    ->Args({PXG_MODE_BLE, 1})
    ->Args({PXG_MODE_WLAN_NON_HT, 1})
    ->Args({PXG_MODE_WLAN_HT, 1})
    ->Args({PXG_MODE_WLAN_VHT, 1})
    ->Args({PXG_MODE_DEBUG, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
