// The controller's restart latency: a control change on the GUI thread (the
// level) at the default preset with the output on and a mode page that
// plays at 54 MS/s, against a device paced like the library's input ring.
// Measured from the setter call to the first block of the new run reaching
// the device: the snapshot of the controls, the stop and join of the old
// run, the device-side settings, the new run's configuration and its first
// block.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/central_widget.h"
#include "digital/impairment_editor.h"
#include "engine/testing/recording_device.h"
#include "modes/mode_base.h"

namespace {

QApplication& App() {
  static QTemporaryDir home;
  static int argc = 1;
  static char name[] = "controller_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/runtime").toLocal8Bit());
    QDir().mkpath(home.path() + "/runtime");
    QFile::setPermissions(home.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// A page whose loop plays a carrier pattern at 54 MS/s and reports its runs.
class RatePage : public ModeWidget {
 public:
  RatePage(std::atomic<int>* runs, QWidget* parent)
      : ModeWidget(QStringLiteral("Rate"), static_cast<PXGMode>(15), parent, true), runs_(runs) {
    Form()->addRow(QStringLiteral("Enabled"), EnableButton());
  }
  void Preset() override {}
  void SavePreset(QSettings&) const override {}
  void LoadPreset(QSettings&) override {}
  TransmitLoop MakeTransmitLoop() const override {
    std::atomic<int>* runs = runs_;
    return [runs](OutputContext& ctx) {
      runs->fetch_add(1);
      ctx.Configure(GeneratorSettings{ctx.Snapshot().frequency, ctx.Snapshot().level, 54e6, 0, 0, 0.0f});
      ctx.StartStreaming();
      const std::vector<c32> pattern(100000, c32(0.5f, 0.0f));
      ctx.PlayPattern(pattern.data(), 100000, false, false);
    };
  }

 private:
  std::atomic<int>* runs_;
};

void BM_ControlChangeToFirstBlock(benchmark::State& state) {
  App();
  enginetest::RecordingDevice device;
  device.SetUnits({{10000001, PXG41}});
  device.SetPaced(true);
  device.SetJournalLimit(0);
  SignalGenerator generator(device);
  generator.Open(10000001);
  ImpairmentWidget impairments;
  CentralWidget controller(generator, &impairments, nullptr);
  std::atomic<int> runs{0};
  controller.AddMode(new RatePage(&runs, &controller));
  controller.Preset();
  controller.setRFEnabled(true);
  controller.setModEnabled(true);
  controller.SetMode(static_cast<PXGMode>(15));
  controller.DeviceConnected();

  std::atomic<int> target{1 << 30};
  std::atomic<long long> firstBlockNs{0};
  device.SetHook([&](const enginetest::DeviceCall& call) {
    if (call.name == "pxgSubmitIQ" && runs.load() >= target.load() && firstBlockNs.load() == 0)
      firstBlockNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(call.time.time_since_epoch()).count());
  });
  double worstMs = 0.0;
  double level = -20.0;
  for (auto _ : state) {
    // The old run in its paced steady state (ring nearly full).
    while (device.Queued() < enginetest::RecordingDevice::kRingSamples - 1000000) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    firstBlockNs.store(0);
    target.store(runs.load() + 1);
    level = level == -20.0 ? -21.0 : -20.0;
    const auto t0 = std::chrono::steady_clock::now();
    controller.setLevel(level);
    while (firstBlockNs.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const double seconds =
        (firstBlockNs.load() - std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count()) * 1e-9;
    worstMs = std::max(worstMs, seconds * 1e3);
    state.SetIterationTime(seconds);
  }
  state.counters["worst_ms"] = worstMs;
  device.SetHook({});
  controller.Shutdown();
}
BENCHMARK(BM_ControlChangeToFirstBlock)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
