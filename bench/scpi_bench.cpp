// Remote control: "FREQ?" round trips over loopback with one query
// outstanding (a client's blocking socket against the server on its own
// event-loop thread), and one 20 MB line of 1 M I/Q samples as text fed in
// 64 KiB reads: assembly, split and parameter reading, with the peak
// resident memory it takes. And bad input that fills the error log while its
// dialog exists (hidden or shown): from sending the line to the answer of the
// next query.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/error_log.h"
#include "engine/opc.h"
#include "modes/mode_arb.h"
#include "remote/scpi.h"
#include "remote/scpi_controller.h"
#include "remote/scpi_handler.h"
#include "remote/scpi_server.h"

namespace {

// Widgets (the arb page) need the GUI application; no screen is needed.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "scpi_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QCoreApplication* app = new QApplication(argc, argv);
  return *app;
}

// The controls as plain values: the benchmark measures the remote path.
class Controls : public ScpiController {
 public:
  void ShowRemoteDialog() override {}
  void ReturnToLocal() override {}
  bool DeviceOpen() override { return false; }
  bool DeviceOpening() override { return false; }
  QString DeviceName() override { return {}; }
  QString DeviceSerialNumber() override { return {}; }
  QString DeviceFirmware() override { return {}; }
  QList<int> DeviceSerialNumbers() override { return {}; }
  void ConnectDevice(int) override {}
  void DisconnectDevice() override {}
  void Preset() override {}
  void SavePreset(int) override {}
  void LoadPreset(int) override {}
  void SavePreset(const QString&) override {}
  void LoadPreset(const QString&) override {}
  void Trigger() override {}
  void SetMainWindowHidden(bool) override {}
  bool MainWindowHidden() override { return false; }
  void CloseMainWindow() override {}
  OPC& OperationComplete() override { return opc_; }
  bool RFEnabled() override { return false; }
  void SetRFEnabled(bool) override {}
  bool ModEnabled() override { return false; }
  void SetModEnabled(bool) override {}
  int Reference() override { return 0; }
  void SetReference(int) override {}
  double CenterFrequency() override { return freq_; }
  void SetCenterFrequency(double hz) override { freq_ = hz; }
  void IncreaseCenterFrequency() override {}
  void DecreaseCenterFrequency() override {}
  double MinFrequency() override { return 30e6; }
  double MaxFrequency() override { return 6e9; }
  double StepFrequency() override { return 1e6; }
  void SetStepFrequency(double) override {}
  double Level() override { return -20; }
  void SetLevel(double) override {}
  void IncreaseLevel() override {}
  void DecreaseLevel() override {}
  double LevelStep() override { return 10; }
  void SetLevelStep(double) override {}
  ImpairmentWidget* Impairments() override { return nullptr; }
  int ImbalanceCorrectionMode() override { return 0; }
  void SetImbalanceCorrectionMode(int) override {}
  ModeWidget* Page(PXGMode) override { return nullptr; }
  PXGMode CurrentMode() override { return PXG_MODE_CW; }
  void SetMode(PXGMode) override {}
  RemoteFileRules RemoteFiles() override { return {}; }

 private:
  OPC opc_;
  double freq_ = 2.4e9;
};

// Listens on the first free port from `first` on.
void ListenFrom(ScpiServer& server, int first) {
  ScpiServer::Settings settings;
  for (int port = first; port < first + 1000 && !server.IsListening(); ++port) {
    settings.port = port;
    server.Startup(settings);
  }
}

// A blocking loopback client without delay on small sends; -1 when the
// server is not there.
int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The parser, the server and the controls on a thread of their own, as the
// GUI thread holds them in the program.
class ServerThread : public QThread {
 public:
  ~ServerThread() override {
    quit();
    wait();
  }
  int Port() const { return port_.load(); }

 protected:
  void run() override {
    Controls controls;
    Scpi scpi;
    scpi.SetCallbackFunction([&controls](Scpi* s) { HandleScpiCommand(*s, controls); });
    ScpiServer server(scpi);
    ListenFrom(server, 46000);
    port_.store(server.IsListening() ? server.ServerPort() : -1);
    exec();
  }

 private:
  std::atomic<int> port_{0};
};

void BM_FreqQueryRoundTrip(benchmark::State& state) {
  App();
  ServerThread server;
  server.start();
  while (server.Port() == 0) QThread::msleep(1);
  if (server.Port() < 0) {
    state.SkipWithError("no free port");
    return;
  }
  const int fd = ConnectLoopback(server.Port());
  if (fd < 0) {
    state.SkipWithError("connect failed");
    return;
  }
  char reply[64];
  for (auto _ : state) {
    if (::send(fd, "FREQ?\n", 6, 0) != 6) {
      state.SkipWithError("send failed");
      break;
    }
    std::size_t got = 0;
    while (got == 0 || reply[got - 1] != '\n') {
      const ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (std::string(reply, got) != "2.4e+09\n") {
      state.SkipWithError("wrong reply");
      break;
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreqQueryRoundTrip)->UseRealTime()->MinTime(2.0);

long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, n, key) == 0) return std::stol(line.substr(n + 1));
  return 0;
}

// One line of `samples` I/Q pairs as a client sends them.
std::string IqLine(int samples) {
  std::string line = ":SOUR:RAD:ARB:WAV:LOAD:IQ:ASCII ";
  line.reserve(static_cast<std::size_t>(samples) * 21 + 64);
  char pair[48];
  for (int i = 0; i < samples; ++i) {
    const int n = std::snprintf(pair, sizeof pair, "%s%.6f,%.6f", i ? "," : "", 0.7 * std::sin(i * 0.01), -0.7 * std::cos(i * 0.01));
    line.append(pair, static_cast<std::size_t>(n));
  }
  line += '\n';
  return line;
}

void BM_LongIqLine(benchmark::State& state) {
  App();
  const int samples = static_cast<int>(state.range(0));
  const std::string line = IqLine(samples);
  constexpr std::size_t kRead = 64 * 1024;
  std::size_t read = 0;
  long peakKb = 0;
  for (auto _ : state) {
    Scpi scpi;
    std::vector<float> iq;
    scpi.SetCallbackFunction([&iq](Scpi* s) {
      iq.reserve(static_cast<std::size_t>(s->ParameterCount()));
      double v = 0;
      while (s->GetNextParameterDouble(v)) iq.push_back(static_cast<float>(v));
    });
    // The peak of this pass alone.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = StatusKb("VmRSS:");
    for (std::size_t pos = 0; pos < line.size(); pos += kRead)
      scpi.SubmitInput(QByteArray::fromRawData(line.data() + pos, static_cast<int>(std::min(kRead, line.size() - pos))));
    peakKb = std::max(peakKb, StatusKb("VmHWM:") - before);
    if (iq.size() != static_cast<std::size_t>(2 * samples)) state.SkipWithError("samples lost");
    read += line.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(read));
  state.counters["text_MB"] = static_cast<double>(line.size()) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peakKb) * 1024 / 1e6;
  state.counters["peak_per_text"] = static_cast<double>(peakKb) * 1024 / static_cast<double>(line.size());
}
BENCHMARK(BM_LongIqLine)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The controls with a real arb page.
class ArbControls : public Controls {
 public:
  ModeWidget* Page(PXGMode mode) override { return mode == PXG_MODE_ARB ? &arb : nullptr; }
  ModeViewArb arb;
};

// The whole upload: the line fed in 64 KiB reads, parsed, every pair read
// and checked, and the arb page loading the samples as its waveform.
void BM_IqUploadToArbPage(benchmark::State& state) {
  App();
  const int samples = static_cast<int>(state.range(0));
  const std::string line = IqLine(samples);
  constexpr std::size_t kRead = 64 * 1024;
  std::size_t read = 0;
  long peakKb = 0;
  ArbControls controls;
  for (auto _ : state) {
    Scpi scpi;
    scpi.SetCallbackFunction([&controls](Scpi* s) { HandleScpiCommand(*s, controls); });
    controls.arb.UnloadWaveform();
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = StatusKb("VmRSS:");
    for (std::size_t pos = 0; pos < line.size(); pos += kRead)
      scpi.SubmitInput(QByteArray::fromRawData(line.data() + pos, static_cast<int>(std::min(kRead, line.size() - pos))));
    peakKb = std::max(peakKb, StatusKb("VmHWM:") - before);
    if (controls.arb.GetState().length != samples) state.SkipWithError("samples lost");
    read += line.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(read));
  state.counters["text_MB"] = static_cast<double>(line.size()) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peakKb) * 1024 / 1e6;
  state.counters["peak_per_text"] = static_cast<double>(peakKb) * 1024 / static_cast<double>(line.size());
}
BENCHMARK(BM_IqUploadToArbPage)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

namespace {

// The parser's share of one round trip: match, dispatch, reply.
void BM_FreqQueryParse(benchmark::State& state) {
  App();
  Controls controls;
  Scpi scpi;
  scpi.SetCallbackFunction([&controls](Scpi* s) { HandleScpiCommand(*s, controls); });
  std::size_t bytes = 0;
  scpi.SetOutput([&bytes](const QByteArray& line) { bytes += static_cast<std::size_t>(line.size()); });
  const QByteArray query(state.range(0) ? ":SOUR:RAD:WLAN:HE:DATA:SEQ?\n" : "FREQ?\n");
  for (auto _ : state) scpi.SubmitInput(query);
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreqQueryParse)->Arg(0)->Arg(1);

}  // namespace

namespace {

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string ReadReplyLine(int fd) {
  std::string line;
  char c = 0;
  while (::recv(fd, &c, 1, 0) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return "<closed>";
}

// One line of `count` junk headers, each recorded as undefined, then a query.
std::string BadHeadersLine(int count) {
  static const char* const kJunk[] = {"x", "?", "*", ":", "x?", "*x", "::", "?x"};
  std::string line;
  for (int i = 0; i < count; ++i) {
    line += kJunk[i % 8];
    line += ';';
  }
  return line + "FREQ?\n";
}

// A 1 MB header recorded first, then 1 MB of binary bytes whose line feeds
// and NULs make about 3,900 short lines, each a record; then a query.
std::string BinaryJunk() {
  std::string text(1 << 20, 'a');
  text += '\n';
  std::uint32_t x = 12345;
  for (int i = 0; i < (1 << 20); ++i) {
    x = x * 1664525u + 1013904223u;
    char c = static_cast<char>(x >> 24);
    if (c == '?') c = 'q';  // no query among the junk: one reply line in all
    if (i % 512 == 0) c = '\0';
    if (i % 512 == 256) c = '\n';
    text += c;
  }
  return text + "\nFREQ?\n";
}

// Args: the dialog shown (1) or hidden (0); the input: 10,000 bad headers on
// one line (0), or the binary junk (1). The time runs from the first byte
// sent to the reply of a "FREQ?" sent after the reply to the input: the
// program is answering again.
void BM_BadInputFillsTheErrorLog(benchmark::State& state) {
  App();
  const bool shown = state.range(0) != 0;
  const std::string input = state.range(1) == 0 ? BadHeadersLine(10000) : BinaryJunk();
  ErrorLog log;
  systemErrorLog = &log;
  if (shown) log.show();
  Controls controls;
  Scpi scpi;
  scpi.SetCallbackFunction([&controls](Scpi* s) { HandleScpiCommand(*s, controls); });
  ScpiServer server(scpi);
  ListenFrom(server, 47000);
  const int fd = server.IsListening() ? ConnectLoopback(server.ServerPort()) : -1;
  if (fd < 0) {
    state.SkipWithError("no server");
    systemErrorLog = nullptr;
    return;
  }
  for (auto _ : state) {
    SysErr::ClearErrors();
    QCoreApplication::processEvents();
    std::atomic<bool> done{false};
    std::atomic<long long> ns{0};
    std::string first, second;
    std::thread client([&] {
      const auto t0 = std::chrono::steady_clock::now();
      if (SendAll(fd, input)) first = ReadReplyLine(fd);
      if (SendAll(fd, "FREQ?\n")) second = ReadReplyLine(fd);
      ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
      done = true;
    });
    QElapsedTimer bound;
    bound.start();
    while (!done.load() && bound.elapsed() < 600000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    client.join();
    state.SetIterationTime(static_cast<double>(ns.load()) * 1e-9);
    // Unmatched queries among the junk keep their (empty) reply slots.
    const std::string want = "2.4e+09";
    if (first.size() < want.size() || first.compare(first.size() - want.size(), want.size(), want) != 0 || second != want) {
      state.SkipWithError("wrong reply");
      break;
    }
    if (SysErr::GetErrorCount() != ErrorLog::kMaxErrors) {
      state.SkipWithError("the log did not fill");
      break;
    }
  }
  // The refresh the last input asked for.
  QCoreApplication::processEvents();
  ::close(fd);
  systemErrorLog = nullptr;
  state.counters["input_kB"] = static_cast<double>(input.size()) / 1e3;
}
BENCHMARK(BM_BadInputFillsTheErrorLog)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
