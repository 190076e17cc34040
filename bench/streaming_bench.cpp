// File streaming at 54 MS/s against the instant simulated instrument: a
// 16-bit I/Q file read in blocks of 40 ms (StreamingSource) and submitted to
// the device library. The figure is a multiple of real time including the
// reading (x_realtime_54MSps).
//
// BM_StreamingLoop16sc runs the streaming mode's own transmit loop
// (ArbStreamingThread: source, impairments, SignalGenerator, library), each
// run going round the file kPassesPerRun times. Besides the wall-clock figure it reports what each
// thread of the pipeline could sustain on its own, as a multiple of real time
// from its CPU time: the output thread (reading, conversion, scaling,
// impairments, the library's submission call), the library's filter thread
// (interpolation, tuning, image rejection) and its transmit thread (packing,
// USB, the simulated unit). On a machine shared with other work the wall
// figure drops while these stay put; the smallest of them bounds the figure.
// The simulated unit keeps no capture (no files, no sample recording), so
// its own bookkeeping does not count against the program.
//
// The other benchmarks take the loop apart: reading alone, submission alone
// and both through the raw library calls.
//
// The file lives in /tmp and is removed when the program ends.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <dirent.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "devsim.h"
#include "engine/opc.h"
#include "engine/run.h"
#include "engine/signal_generator.h"
#include "generators/streaming_source.h"
#include "lib.h"
#include "modes/arb_loops.h"
#include "pxg_api.h"

namespace {

constexpr double kRate = 54e6;
constexpr std::int64_t kFileSamples = 27000000;  // half a second at 54 MS/s
// A streaming run goes round its files; the loop benchmark's run plays the
// file this many times, so the run's start is paid once as in use.
constexpr int kPassesPerRun = 4;

struct StreamFile {
  QTemporaryDir dir{QStringLiteral("/tmp/pxg_streaming_bench-XXXXXX")};
  QString path = dir.path() + QStringLiteral("/stream.iq");
  bool ok = Write();

  bool Write() const {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    std::vector<std::int16_t> piece(1 << 21);
    for (std::size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<std::int16_t>(k * 7919);
    std::int64_t left = kFileSamples * 2;
    while (left > 0) {
      const std::int64_t values = std::min<std::int64_t>(left, static_cast<std::int64_t>(piece.size()));
      if (f.write(reinterpret_cast<const char*>(piece.data()), values * 2) != values * 2) return false;
      left -= values;
    }
    return true;
  }
};

StreamFile& TheFile() {
  static StreamFile file;
  return file;
}

// One unit for the whole program: resetting the simulated instrument under
// an open handle would pull the unit away from the library.
int OpenUnit() {
  static const bool reset = [] {
    devsim::Reset(devsim::Config{"PXG41:10000001:nocal", "", "instant", ""});
    libseam::SetVirtualSleep(true);
    return true;
  }();
  (void)reset;
  struct TempHome {
    std::string path;
    TempHome() {
      char tmpl[] = "/tmp/pxg_streaming_home_XXXXXX";
      if (const char* d = mkdtemp(tmpl)) path = d;
    }
    ~TempHome() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static const TempHome home;
  libseam::SetHomeDirectory(home.path);
  int handle = -1;
  if (pxgOpenDeviceBySerial(&handle, 10000001) < 0) handle = -1;
  if (handle >= 0) {
    pxgSetSampleRate(handle, kRate);
    pxgSetFrequency(handle, 2400.001e6);
    pxgSetLevel(handle, -10.0);
  }
  return handle;
}

StreamingSource MakeSource() {
  StreamingFileInfo info;
  info.path = TheFile().path;
  info.type = StreamingBinary16sc;
  info.samples = kFileSamples;
  return StreamingSource({info}, kRate, 100.0);
}

void Report(benchmark::State& state, std::int64_t samples, double seconds) {
  state.SetItemsProcessed(samples);
  state.counters["x_realtime_54MSps"] = static_cast<double>(samples) / seconds / kRate;
}

// Untimed: one ring's worth of silence through the unit's pipeline, so the
// library's rings are not touched for the first time inside a measurement.
void WarmUp(int h) {
  std::vector<float> silence(2 * static_cast<std::size_t>(StreamingChunkSize(kRate)), 0.0f);
  for (int k = 0; k < 6; ++k) pxgSubmitIQ(h, silence.data(), StreamingChunkSize(kRate));
  pxgFlushAndWait(h);
}

// CPU time of the library's threads, by name, from the scheduler's own
// account (/proc/self/task/<tid>/schedstat, nanoseconds on a CPU).
std::map<std::string, double> LibraryThreadSeconds() {
  std::map<std::string, double> out;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return out;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::string name;
    std::ifstream(base + "/comm") >> name;
    if (name != "pxg-filter" && name != "pxg-tx") continue;
    double ns = 0.0;
    std::ifstream(base + "/schedstat") >> ns;
    out[name] += ns * 1e-9;
  }
  closedir(dir);
  return out;
}

double ThisThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// What each stage could sustain on its own: samples per CPU second over the
// rate, for the calling thread and the library's two threads.
class StageClock {
 public:
  void Start() {
    lib0_ = LibraryThreadSeconds();
    self0_ = ThisThreadSeconds();
  }
  void Stop() {
    self_ += ThisThreadSeconds() - self0_;
    for (const auto& [name, seconds] : LibraryThreadSeconds()) lib_[name] += seconds - lib0_[name];
  }
  void Report(benchmark::State& state, std::int64_t samples, const char* selfName) const {
    const auto capacity = [&](double seconds) {
      return seconds > 0.0 ? static_cast<double>(samples) / seconds / kRate : 0.0;
    };
    state.counters[std::string("cap_") + selfName] = capacity(self_);
    for (const auto& [name, seconds] : lib_) state.counters["cap_" + name] = capacity(seconds);
  }

 private:
  std::map<std::string, double> lib0_, lib_;
  double self0_ = 0.0, self_ = 0.0;
};

// Ends the run once the loop has reported the blocks of one pass.
class PassEvents final : public RunEvents {
 public:
  PassEvents(std::atomic<bool>& streaming, int blocks) : streaming_(streaming), blocks_(blocks) {}
  void StatusText(const QString&) override {}
  void ConnectionLost(int) override { lost = true; }
  void ShowProgress() override {}
  void SetProgress(int) override {}
  void HideProgress() override {}
  void StreamingPosition(double) override {
    if (++seen_ >= blocks_) streaming_.store(false);
  }
  void StreamingStopped() override {}
  void AWGNBandwidth(double) override {}
  void Refused(const QString&, bool) override {}
  bool lost = false;

 private:
  std::atomic<bool>& streaming_;
  int blocks_;
  int seen_ = 0;
};

// The streaming mode's loop, as the output thread runs it, over the real
// library (not the raw calls): one run per iteration.
void BM_StreamingLoop16sc(benchmark::State& state) {
  if (!TheFile().ok) return state.SkipWithError("cannot write the file in /tmp");
  const int h = OpenUnit();
  if (h < 0) return state.SkipWithError("no unit");
  pxgCloseDevice(h);
  SignalGenerator generator;
  if (!generator.Open(10000001)) return state.SkipWithError("the generator does not open the unit");
  StreamingFileInfo info;
  info.path = TheFile().path;
  info.type = StreamingBinary16sc;
  info.samples = kFileSamples;
  StreamingSettings settings;
  settings.sampleRate = kRate;
  settings.iqScale = 100.0;
  const int chunk = StreamingChunkSize(kRate);
  const int blocks = kPassesPerRun * static_cast<int>((kFileSamples + chunk - 1) / chunk);
  std::vector<c32> submitBuffer;
  ImpairmentProcessor processor;
  // One run of the loop as the output thread has it; false when the
  // connection was lost.
  const auto run = [&] {
    RunSnapshot snapshot;
    snapshot.frequency = 2400.001e6;
    snapshot.level = -10.0;
    std::atomic<bool> streaming{true};
    std::atomic<int> trigger{0};
    OPC opc;
    PassEvents events(streaming, blocks);
    OutputContext::Parts p;
    p.device = &generator;
    p.snapshot = &snapshot;
    p.processor = &processor;
    p.streaming = &streaming;
    p.softwareTrigger = &trigger;
    p.opc = &opc;
    p.events = &events;
    p.submitBuffer = &submitBuffer;
    p.generation = generator.ConnectionGeneration();
    OutputContext ctx(p);
    ArbStreamingThread(ctx, {info}, settings);
    generator.FlushAndWait();
    return !events.lost;
  };
  WarmUp(generator.Handle());
  bool ok = true;
  StageClock clock;
  std::int64_t samples = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    clock.Start();
    const auto t0 = std::chrono::steady_clock::now();
    ok = run() && ok;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    clock.Stop();
    samples += kPassesPerRun * kFileSamples;
  }
  generator.Close();
  if (!ok) return state.SkipWithError("connection lost");
  Report(state, samples, seconds);
  clock.Report(state, samples, "output");
}
BENCHMARK(BM_StreamingLoop16sc)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Read, then submit, block after block: the streaming loop's work.
void BM_Streaming16sc_ReadAndSubmit(benchmark::State& state) {
  if (!TheFile().ok) return state.SkipWithError("cannot write the file in /tmp");
  const int h = OpenUnit();
  if (h < 0) return state.SkipWithError("no unit");
  StreamingSource src = MakeSource();
  if (!src.Start()) {
    pxgCloseDevice(h);
    return state.SkipWithError("no samples");
  }
  WarmUp(h);
  StageClock clock;
  std::int64_t samples = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    clock.Start();
    const auto t0 = std::chrono::steady_clock::now();
    std::int64_t pass = 0;
    while (pass < kFileSamples) {
      const StreamingBlock b = src.Next();
      if (b.count == 0) break;
      pxgSubmitIQ(h, reinterpret_cast<const float*>(b.samples), b.count);
      pass += b.count;
    }
    pxgFlushAndWait(h);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    clock.Stop();
    samples += pass;
  }
  pxgCloseDevice(h);
  Report(state, samples, seconds);
  clock.Report(state, samples, "caller");
}
BENCHMARK(BM_Streaming16sc_ReadAndSubmit)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// Reading alone (file, conversion, scale).
void BM_Streaming16sc_ReadOnly(benchmark::State& state) {
  if (!TheFile().ok) return state.SkipWithError("cannot write the file in /tmp");
  StreamingSource src = MakeSource();
  if (!src.Start()) return state.SkipWithError("no samples");
  std::int64_t samples = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::int64_t pass = 0;
    while (pass < kFileSamples) {
      const StreamingBlock b = src.Next();
      if (b.count == 0) break;
      benchmark::DoNotOptimize(b.samples);
      pass += b.count;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    samples += pass;
  }
  Report(state, samples, seconds);
}
BENCHMARK(BM_Streaming16sc_ReadOnly)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// Submission alone, of blocks already in memory.
void BM_Streaming16sc_SubmitOnly(benchmark::State& state) {
  const int h = OpenUnit();
  if (h < 0) return state.SkipWithError("no unit");
  const int block = StreamingChunkSize(kRate);
  std::vector<float> iq(2 * static_cast<std::size_t>(block));
  for (std::size_t k = 0; k < iq.size(); ++k) iq[k] = static_cast<float>(static_cast<std::int16_t>(k * 7919)) / 32768.0f;
  WarmUp(h);
  StageClock clock;
  std::int64_t samples = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    clock.Start();
    const auto t0 = std::chrono::steady_clock::now();
    std::int64_t pass = 0;
    while (pass < kFileSamples) {
      pxgSubmitIQ(h, iq.data(), block);
      pass += block;
    }
    pxgFlushAndWait(h);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    clock.Stop();
    samples += pass;
  }
  pxgCloseDevice(h);
  Report(state, samples, seconds);
  clock.Report(state, samples, "caller");
}
BENCHMARK(BM_Streaming16sc_SubmitOnly)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace
