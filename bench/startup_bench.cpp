// Start-up of the program's main window on the real device library and the
// simulated instrument (one PXG41, instant pace; its open still takes about
// five seconds here), as main() builds it: the application object, the
// window (which finds the unit and opens it on a worker thread behind a
// local event loop), shown and exposed.
//
// BM_ColdStartToShownWindow: every repetition is a cold start in a process
// of its own (this program started again with a private flag), so the
// dynamic loading, fonts, plugins, style sheet and the library's buffers
// are all first-time, as when a user starts the program. The counters are
// the mean over the repetitions ("_max": the worst one).
// BM_FurtherWindowsInTheSameProcess builds further windows in this process,
// which shows what is one-time cost.
//
// Counters (milliseconds):
//   process_to_main     process start (kernel clock, 10 ms steps) to main()
//   app                 the QApplication object
//   shown               window construction start to the window exposed
//   open                the library's pxgOpenDeviceBySerial (on the worker)
//   window              shown less the open: what the window itself costs
//                       the user beyond the unit's open
//   before_discovery    construction start to the first device-list call
//   longest_block       the longest the GUI thread went without serving
//                       its event loop, from construction start to exposed
//   longest_block_cpu   the most CPU time the GUI thread spent between two
//                       turns of its event loop (the work of the longest
//                       block, without the waits a loaded machine adds)
//
// The remote-control server is off (no shared port from a benchmark) and
// the update check goes to a closed local port.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/hidden.h"
#include "devsim.h"
#include "core/mainwindow.h"
#include "dsp/gennix_lib.h"
#include "engine/device_api.h"
#include "offscreen_app.h"

namespace {

using Clock = std::chrono::steady_clock;

// The flag that makes this program one cold start, its figures written to
// the file descriptor that follows.
const char* const kColdStartFlag = "--cold-start-child";

// Milliseconds since this process started, from the kernel's start time.
double MsSinceProcessStart() {
  std::ifstream statFile("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1.0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // Field 22 (starttime) is the 20th after the command name.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  const double startTicks = std::stod(field);
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double nowMs = now.tv_sec * 1e3 + now.tv_nsec / 1e6;
  return nowMs - startTicks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Taken as early as static initialisation allows.
const double gProcessToMainMs = MsSinceProcessStart();

double gAppMs = 0.0;

QApplication& App() {
  static QTemporaryDir home;
  static int argc = 1;
  static char name[] = "startup_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    benchapp::UsePrivateHome(home);
    devsim::Reset(devsim::Config{"PXG41:10000001", "", "instant", ""});
    const auto t0 = Clock::now();
    auto* created = new QApplication(argc, argv);
    gAppMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    QSettings prefs(GetPreferencesIniPath(), QSettings::IniFormat);
    prefs.setValue(QStringLiteral("Preferences/SCPIEnabled"), false);
    prefs.sync();
    return created;
  }();
  return *app;
}

// The library, with the times of the calls start-up waits for.
class TimedLibrary final : public DeviceApi {
 public:
  explicit TimedLibrary(DeviceApi& lib) : lib_(lib) {}

  Clock::time_point firstList{};
  std::atomic<long long> openNs{0};

  PxgStatus pxgGetDeviceList2(int* s, PxgDeviceType* t, int* c) override {
    if (firstList == Clock::time_point{}) firstList = Clock::now();
    return lib_.pxgGetDeviceList2(s, t, c);
  }
  PxgStatus pxgOpenDeviceBySerial(int* h, int serial) override {
    const auto t0 = Clock::now();
    const PxgStatus status = lib_.pxgOpenDeviceBySerial(h, serial);
    openNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
    return status;
  }
  PxgStatus pxgCloseDevice(int h) override { return lib_.pxgCloseDevice(h); }
  PxgStatus pxgAbort(int h) override { return lib_.pxgAbort(h); }
  PxgStatus pxgGetSerialNumber(int h, int* s) override { return lib_.pxgGetSerialNumber(h, s); }
  PxgStatus pxgGetDeviceType(int h, PxgDeviceType* t) override { return lib_.pxgGetDeviceType(h, t); }
  PxgStatus pxgGetFirmwareVersion(int h, int* v) override { return lib_.pxgGetFirmwareVersion(h, v); }
  PxgStatus pxgReadTemperature(int h, float* d) override { return lib_.pxgReadTemperature(h, d); }
  PxgStatus pxgGetUSBStatus(int h) override { return lib_.pxgGetUSBStatus(h); }
  PxgStatus pxgSetRFOutputState(int h, PxgBool on) override { return lib_.pxgSetRFOutputState(h, on); }
  PxgStatus pxgSetTimebase(int h, PxgTimebaseState s) override { return lib_.pxgSetTimebase(h, s); }
  PxgStatus pxgSetTimebaseOffset(int h, double ppm) override { return lib_.pxgSetTimebaseOffset(h, ppm); }
  PxgStatus pxgSetFrequency(int h, double hz) override { return lib_.pxgSetFrequency(h, hz); }
  PxgStatus pxgSetSampleRate(int h, double sps) override { return lib_.pxgSetSampleRate(h, sps); }
  PxgStatus pxgGetOutputRate(int h, double sps, double* r) override { return lib_.pxgGetOutputRate(h, sps, r); }
  PxgStatus pxgSetLevel(int h, double dbm) override { return lib_.pxgSetLevel(h, dbm); }
  PxgStatus pxgSetIQOffset(int h, int16_t i, int16_t q) override { return lib_.pxgSetIQOffset(h, i, q); }
  PxgStatus pxgSetDigitalTuning(int h, PxgBool on) override { return lib_.pxgSetDigitalTuning(h, on); }
  PxgStatus pxgSetImbalanceCorrectionMode(int h, PxgImbalanceCorrectionMode m) override {
    return lib_.pxgSetImbalanceCorrectionMode(h, m);
  }
  PxgStatus pxgCalSetGainAttenScale(int h, int g, int a, double s) override {
    return lib_.pxgCalSetGainAttenScale(h, g, a, s);
  }
  PxgStatus pxgSubmitIQ(int h, const float* iq, int n) override { return lib_.pxgSubmitIQ(h, iq, n); }
  PxgStatus pxgSubmitTrigger(int h) override { return lib_.pxgSubmitTrigger(h); }
  PxgStatus pxgFlushAndWait(int h) override { return lib_.pxgFlushAndWait(h); }
  PxgStatus pxgSetImpairMul(int h, const float* iq, int n) override { return lib_.pxgSetImpairMul(h, iq, n); }
  PxgStatus pxgClearImpair(int h) override { return lib_.pxgClearImpair(h); }

 private:
  DeviceApi& lib_;
};

// Plain data, so a child process can hand it over through a pipe.
struct StartUp {
  bool ok = false;
  double processToMainMs = 0.0;
  double appMs = 0.0;
  double shownMs = 0.0;
  double openMs = 0.0;
  double beforeDiscoveryMs = 0.0;
  double longestBlockMs = 0.0;
  double longestBlockCpuMs = 0.0;
};

// CPU time of the calling thread, in nanoseconds.
long long ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

StartUp StartOnce() {
  App();
  Hidden::Set(false);
  StartUp r;
  r.processToMainMs = gProcessToMainMs;
  r.appMs = gAppMs;
  // One unit, or the window would wait in its "no device" box.
  devsim::Counters unit;
  if (!devsim::GetCounters("10000001", &unit)) return r;
  TimedLibrary library(LibraryDeviceApi::Get());
  MainWindowOptions options;
  options.api = &library;
  options.versionFileUrl = QUrl(QStringLiteral("http://127.0.0.1:9/version.txt"));
  options.versionTimeoutMs = 200;

  // A 1 ms timer: the longest gap between its ticks (and from the start to
  // the first) is the longest the GUI thread was kept from its events.
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  long long lastCpu = 0;
  long long longestCpu = 0;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const long long cpu = ThreadCpuNs();
    longest = std::max(longest, now - last);
    longestCpu = std::max(longestCpu, cpu - lastCpu);
    last = now;
    lastCpu = cpu;
  });
  tick.start();

  clock.start();
  lastCpu = ThreadCpuNs();
  const Clock::time_point t0 = Clock::now();
  {
    MainWindow window(options);
    window.show();
    QElapsedTimer bound;
    bound.start();
    while ((window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) && bound.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const qint64 shown = clock.nsecsElapsed();
    longest = std::max(longest, shown - last);
    longestCpu = std::max(longestCpu, ThreadCpuNs() - lastCpu);
    tick.stop();
    r.ok = window.Generator().IsOpen() && window.windowHandle() != nullptr && window.windowHandle()->isExposed();
    r.shownMs = shown / 1e6;
    r.openMs = library.openNs.load() / 1e6;
    r.beforeDiscoveryMs = std::chrono::duration<double, std::milli>(library.firstList - t0).count();
    r.longestBlockMs = longest / 1e6;
    r.longestBlockCpuMs = longestCpu / 1e6;
    window.close();
  }
  return r;
}

// This program once more, as a cold start; its figures come back through a pipe.
StartUp ColdStartInOwnProcess() {
  StartUp r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    char* args[] = {const_cast<char*>("startup_bench"), const_cast<char*>(kColdStartFlag), const_cast<char*>(fd.c_str()),
                    nullptr};
    execv("/proc/self/exe", args);
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return r;
  }
  std::size_t got = 0;
  while (got < sizeof r) {
    const ssize_t n = read(fds[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != sizeof r || !WIFEXITED(status) || WEXITSTATUS(status) != 0) r.ok = false;
  return r;
}

int ColdStartChild(int fd) {
  const StartUp r = StartOnce();
  const bool written = write(fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  close(fd);
  return written ? 0 : 1;
}

void BM_ColdStartToShownWindow(benchmark::State& state) {
  StartUp sum;
  StartUp worst;
  int runs = 0;
  for (auto _ : state) {
    const StartUp r = ColdStartInOwnProcess();
    if (!r.ok) {
      state.SkipWithError("the simulated unit did not connect or the window was not exposed");
      return;
    }
    state.SetIterationTime(r.shownMs / 1e3);
    sum.processToMainMs += r.processToMainMs;
    sum.appMs += r.appMs;
    sum.shownMs += r.shownMs;
    sum.openMs += r.openMs;
    sum.beforeDiscoveryMs += r.beforeDiscoveryMs;
    sum.longestBlockMs += r.longestBlockMs;
    sum.longestBlockCpuMs += r.longestBlockCpuMs;
    worst.longestBlockMs = std::max(worst.longestBlockMs, r.longestBlockMs);
    worst.longestBlockCpuMs = std::max(worst.longestBlockCpuMs, r.longestBlockCpuMs);
    worst.shownMs = std::max(worst.shownMs, r.shownMs - r.openMs);
    ++runs;
  }
  state.counters["process_to_main"] = sum.processToMainMs / runs;
  state.counters["app"] = sum.appMs / runs;
  state.counters["shown"] = sum.shownMs / runs;
  state.counters["open"] = sum.openMs / runs;
  state.counters["window"] = (sum.shownMs - sum.openMs) / runs;
  state.counters["window_max"] = worst.shownMs;
  state.counters["before_discovery"] = sum.beforeDiscoveryMs / runs;
  state.counters["longest_block"] = sum.longestBlockMs / runs;
  state.counters["longest_block_max"] = worst.longestBlockMs;
  state.counters["longest_block_cpu"] = sum.longestBlockCpuMs / runs;
  state.counters["longest_block_cpu_max"] = worst.longestBlockCpuMs;
}
BENCHMARK(BM_ColdStartToShownWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FurtherWindowsInTheSameProcess(benchmark::State& state) {
  StartUp worst;
  for (auto _ : state) {
    const StartUp r = StartOnce();
    if (!r.ok) {
      state.SkipWithError("the simulated unit did not connect or the window was not exposed");
      return;
    }
    if (r.longestBlockMs > worst.longestBlockMs) worst = r;
    state.SetIterationTime(r.shownMs / 1e3);
  }
  // The run with the longest block.
  state.counters["shown"] = worst.shownMs;
  state.counters["open"] = worst.openMs;
  state.counters["window"] = worst.shownMs - worst.openMs;
  state.counters["before_discovery"] = worst.beforeDiscoveryMs;
  state.counters["longest_block"] = worst.longestBlockMs;
  state.counters["longest_block_cpu"] = worst.longestBlockCpuMs;
}
BENCHMARK(BM_FurtherWindowsInTheSameProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kColdStartFlag) == 0) return ColdStartChild(std::atoi(argv[2]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
