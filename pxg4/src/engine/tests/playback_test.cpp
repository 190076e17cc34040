// Playback of a finished pattern (continuous, triggered, packets) and the
// submission through the impairments, over the recording device, without the
// engine's threads: the test thread or one helper thread plays.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "dsp/error_queue.h"
#include "engine/opc.h"
#include "engine/run.h"
#include "engine/signal_generator.h"
#include "generators/fsk.h"
#include "engine/testing/recording_device.h"
#include "engine/testing/run_testing.h"

namespace {

using enginetest::DeviceCall;
using enginetest::RecordingDevice;
using Clock = std::chrono::steady_clock;

class LostCounter final : public RunEvents {
 public:
  void StatusText(const QString&) override {}
  void ConnectionLost(int generation) override {
    ++lost;
    lastGeneration = generation;
  }
  void ShowProgress() override {}
  void SetProgress(int) override {}
  void HideProgress() override {}
  void StreamingPosition(double) override {}
  void StreamingStopped() override {}
  void AWGNBandwidth(double) override { ++noise; }
  void Refused(const QString& text, bool) override {
    ++refusals;
    lastRefusal = text.toStdString();
  }
  std::atomic<int> lost{0};
  std::atomic<int> noise{0};
  std::atomic<int> refusals{0};
  std::string lastRefusal;  // read after the player has been joined
  std::atomic<int> lastGeneration{-1};
};

// A device, a run and a context as the output thread would have them.
struct Bench : enginetest::RunState {
  RecordingDevice device;
  SignalGenerator generator{device};
  RunSnapshot snapshot;
  LostCounter events;
  std::unique_ptr<OutputContext> ctx;

  explicit Bench(double rate) {
    device.SetUnits({{10000001, PXG41}});
    EXPECT_TRUE(generator.Open(10000001));
    GeneratorSettings gs;
    gs.frequency = 1e9;
    gs.level = -20;
    gs.sampleRate = rate;
    generator.Configure(gs, snapshot.impairments);
    device.ClearJournal();
    device.SetCaptureSamples(true);
    const OutputContext::Parts p = PartsFor(generator, snapshot, events);
    ctx = std::make_unique<OutputContext>(p);
  }
};

// Distinct samples, so a misplaced one shows.
std::vector<c32> Ramp(int n) {
  std::vector<c32> v(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) v[k] = c32(static_cast<float>(k + 1), -static_cast<float>(k));
  return v;
}

bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct PlayCase {
  const char* name;
  double rate;
  int count;  // pattern length; 0 plays a null pattern
  bool triggered;
  bool packet;
  int pressesBefore;        // trigger presses before the run
  int pressesInFirstBurst;  // presses made while the first burst is submitted
  int stopAfterSubmits;     // the hook stops the run at this submission (0: see stopAfterFlushes)
  int stopAfterFlushes;     // the test stops the run after this many flushes, then a quiet spell
  long long failAfter;      // USB failure after this many samples (-1: none)
  std::vector<int> sizes;   // expected sizes of the submissions
  std::vector<long long> markers;
  std::vector<long long> flushes;
  int activeAtSubmit;  // 1-based submission at which the waveform is already active (0: never)
};

// Blocks at 25 MS/s: 416666 samples; activity threshold 2500000 samples.
const std::vector<PlayCase> kPlayCases = {
    {"continuous 1000 @ 25 MS/s", 25e6, 1000, false, false, 0, 0, 8, 0, -1,
     std::vector<int>(8, 416666), {}, {}, 8},
    {"triggered half block", 25e6, 208333, true, false, 1, 0, 0, 1, -1, {208333}, {0}, {208333}, 1},
    {"triggered one and a half blocks", 25e6, 624999, true, false, 1, 0, 0, 1, -1, {416666, 208333}, {0}, {624999}, 1},
    {"two presses in one burst give one more", 25e6, 624999, true, false, 1, 2, 0, 2, -1,
     {416666, 208333, 416666, 208333}, {0, 624999}, {624999, 1249998}, 1},
    {"no press, no burst", 25e6, 1000, true, false, 0, 0, 0, 0, -1, {}, {}, {}, 0},
    // 10 us packets repeat 50 times into 0.5 ms blocks, one marker each.
    {"short packets 10 @ 1 MS/s", 1e6, 10, false, true, 0, 0, 3, 0, -1, {500, 500, 500}, {0, 500, 1000}, {}, 0},
    // 4 us steps accumulate to 0.5 ms only after 126 of them in doubles.
    {"short packets 100 @ 25 MS/s", 25e6, 100, false, true, 0, 0, 2, 0, -1, {12600, 12600}, {0, 12600}, {}, 0},
    {"long packets 30000 @ 1 MS/s", 1e6, 30000, false, true, 0, 0, 4, 0, -1,
     {20000, 10000, 20000, 10000}, {0, 30000}, {}, 0},
    // Blocks of at least one sample; the threshold of 3 samples passes at the fourth.
    {"continuous below 60 S/s", 30, 10, false, false, 0, 0, 5, 0, -1, {1, 1, 1, 1, 1}, {}, {}, 5},
    {"triggered below 60 S/s", 30, 2, true, false, 1, 0, 0, 1, -1, {1, 1}, {0}, {2}, 1},
    {"null pattern", 25e6, 0, false, false, 0, 0, 0, 0, -1, {}, {}, {}, 0},
    {"USB failure ends the run", 25e6, 1000, false, false, 0, 0, 0, 0, 416666 * 3, std::vector<int>(4, 416666), {},
     {}, 0},
};

TEST(PlayPattern, EdgeCasesOverTheRecordingDevice) {
  for (const PlayCase& c : kPlayCases) {
    SCOPED_TRACE(c.name);
    Bench b(c.rate);
    const std::vector<c32> pattern = Ramp(std::max(c.count, 1));
    b.device.FailAfterSamples(c.failAfter);
    b.trigger.store(c.pressesBefore > 0 ? 1 : 0);
    std::vector<bool> activeAtSubmit;
    std::atomic<int> submits{0};
    b.device.SetHook([&](const DeviceCall& call) {
      if (call.name != "pxgSubmitIQ") return;
      activeAtSubmit.push_back(b.opc.WaveformActive());
      const int k = ++submits;
      if (k == 1)
        for (int p = 0; p < c.pressesInFirstBurst; ++p) b.trigger.store(1);
      if (c.stopAfterSubmits > 0 && k >= c.stopAfterSubmits) b.streaming.store(false);
    });

    const c32* data = c.count > 0 ? pattern.data() : nullptr;
    std::thread player([&] { b.ctx->PlayPattern(data, c.count, c.triggered, c.packet); });
    if (c.stopAfterSubmits == 0 && c.failAfter < 0) {
      // Runs that wait for presses: let them show they stay quiet, then stop.
      EXPECT_TRUE(WaitFor([&] { return static_cast<int>(b.device.Flushes().size()) >= c.stopAfterFlushes; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      b.streaming.store(false);
    }
    player.join();

    EXPECT_EQ(b.device.SubmitSizes(), c.sizes);
    EXPECT_EQ(b.device.Markers(), c.markers);
    EXPECT_EQ(b.device.Flushes(), c.flushes);
    EXPECT_EQ(b.events.lost.load(), c.failAfter >= 0 ? 1 : 0);
    if (c.failAfter >= 0) {
      EXPECT_EQ(b.events.lastGeneration.load(), b.generator.ConnectionGeneration());
    }
    for (std::size_t k = 0; k < activeAtSubmit.size(); ++k)
      EXPECT_EQ(activeAtSubmit[k], c.activeAtSubmit > 0 && static_cast<int>(k) + 1 >= c.activeAtSubmit) << k;

    // Every submitted sample is the pattern's, in cyclic order, restarting at
    // each trigger marker of a packet or burst.
    const std::vector<c32> got = b.device.Samples();
    if (c.count > 0) {
      std::vector<long long> starts = b.device.Markers();
      if (starts.empty()) starts.push_back(0);
      for (std::size_t m = 0; m < starts.size(); ++m) {
        const long long from = starts[m];
        const long long to = m + 1 < starts.size() ? starts[m + 1] : static_cast<long long>(got.size());
        for (long long i = from; i < to; ++i)
          if (got[static_cast<std::size_t>(i)] != pattern[static_cast<std::size_t>((i - from) % c.count)]) {
            ADD_FAILURE() << "sample " << i;
            break;
          }
      }
    }
  }
}

TEST(PlayPattern, ContinuousBlocksAreSizedAndPacedByTheLastConfigure) {
  Bench b(54e6);
  // The error-corrected rate reaches the device; the playback uses the set one.
  b.snapshot.impairments.sampleRateErrorPpm = 100.0;
  b.ctx->Configure(GeneratorSettings{1e9, -20, 12.5e6, 0, 0, 0.0f});
  int submits = 0;
  b.device.SetHook([&](const DeviceCall& call) {
    if (call.name == "pxgSubmitIQ" && ++submits == 2) b.streaming.store(false);
  });
  const std::vector<c32> pattern = Ramp(3);
  b.ctx->PlayPattern(pattern.data(), 3, false, false);
  EXPECT_EQ(b.device.SubmitSizes(), (std::vector<int>{208333, 208333}));
  EXPECT_DOUBLE_EQ(b.device.SampleRate(), 12.5e6 * (1 + 100e-6));
}

TEST(SubmitIQ, InversionSendsTheConjugateAndLeavesTheCallersSamples) {
  Bench b(1e6);
  b.snapshot.impairments.invertSpectrum = true;
  const std::vector<c32> in = Ramp(1000);
  const std::vector<c32> copy = in;
  b.ctx->SubmitIQ(in.data(), 1000);
  EXPECT_EQ(in, copy);
  const std::vector<c32> got = b.device.Samples();
  ASSERT_EQ(got.size(), 1000u);
  for (int k = 0; k < 1000; ++k) EXPECT_EQ(got[k], std::conj(in[k])) << k;

  b.snapshot.impairments.invertSpectrum = false;
  b.device.ClearJournal();
  b.ctx->SubmitIQ(in.data(), 10);
  EXPECT_EQ(b.device.Samples(), std::vector<c32>(in.begin(), in.begin() + 10));
  // The work buffer grew once, to the largest count, and stays.
  EXPECT_EQ(b.submitBuffer.size(), 1000u);
}

TEST(SubmitIQ, PlainSamplesGoToTheDeviceWithoutTheWorkBuffer) {
  Bench b(1e6);
  const std::vector<c32> in = Ramp(1000);
  b.ctx->SubmitIQ(in.data(), 1000);
  EXPECT_EQ(b.device.Samples(), in);
  EXPECT_TRUE(b.submitBuffer.empty());
}

TEST(SubmitIQ, NothingIsSentForNoSamples) {
  Bench b(1e6);
  const std::vector<c32> in = Ramp(4);
  b.ctx->SubmitIQ(nullptr, 4);
  b.ctx->SubmitIQ(in.data(), 0);
  b.ctx->SubmitIQ(in.data(), -3);
  EXPECT_TRUE(b.device.Calls().empty());
}

TEST(PlayPattern, WithoutAValidRateNothingIsSent) {
  Bench b(1e6);
  b.ctx->Configure(GeneratorSettings{1e9, -20, std::nan(""), 0, 0, 0.0f});
  b.ctx->Configure(GeneratorSettings{1e9, -20, 0.0, 0, 0, 0.0f});
  b.device.ClearJournal();
  const std::vector<c32> pattern = Ramp(10);
  for (bool triggered : {false, true})
    for (bool packet : {false, true}) b.ctx->PlayPattern(pattern.data(), 10, triggered, packet);
  EXPECT_TRUE(b.device.Calls().empty());
}

// The device refused the run's rate and still runs at an earlier run's: the
// run plays nothing, whichever way it plays, and the log says why.
TEST(PlayWaveform, NothingIsPlayedAtARateTheDeviceRefused) {
  using Playback = FinishedWaveform::Playback;
  const std::vector<c32> pattern = Ramp(1000);
  for (Playback playback : {Playback::Continuous, Playback::Packets, Playback::Triggered}) {
    for (bool prepared : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(playback)) + (prepared ? " through Play" : " configured first"));
      Bench b(10e6);
      SysErr::ClearErrors();
      b.device.SetSampleRateRefusal(-5);
      b.trigger = 1;
      // Should anything be played, one submission ends the run.
      b.device.SetHook([&](const DeviceCall& call) {
        if (call.name == "pxgSubmitIQ" || call.name == "pxgFlushAndWait") b.streaming = false;
      });
      FinishedWaveform w;
      w.samples = DSP::Vec<c32>(1000);
      for (int k = 0; k < 1000; ++k) w.samples[k] = pattern[static_cast<std::size_t>(k)];
      w.sampleRate = 1e6;
      w.playback = playback;
      w.valid = true;
      std::thread player([&] {
        if (prepared) {
          b.ctx->Play(w);
        } else {
          // As the carrier run does: its own set-up, then the pattern.
          b.ctx->Configure(GeneratorSettings{1e9, -20, 1e6, 0, 0, 0.0f});
          b.ctx->PlayPattern(w);
        }
      });
      player.join();
      EXPECT_EQ(b.device.CallCount("pxgSubmitIQ"), 0);
      EXPECT_EQ(b.device.CallCount("pxgSubmitTrigger"), 0);
      EXPECT_DOUBLE_EQ(b.device.SampleRate(), 10e6);
      EXPECT_EQ(SysErr::GetErrorCount(), 1);
      EXPECT_EQ(SysErr::GetNextErrorAsString().toStdString(),
                "-6,Invalid operation;Sample rate of 1000000 S/s refused by the device (status -5): nothing is played");
    }
  }
}

TEST(ImpairRotate, MultipliesByTheRoundedUnitPhasor) {
  const std::vector<c32> in = Ramp(64);
  std::vector<c32> out(64);
  for (double angle : {0.0, 0.3, -2.5, M_PI}) {
    impairRotate_32fc(in.data(), out.data(), angle, 64);
    const c32 ph(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    for (int k = 0; k < 64; ++k) {
      const c32 want = in[k] * ph;
      EXPECT_NEAR(out[k].real(), want.real(), 1e-4f * std::abs(in[k]));
      EXPECT_NEAR(out[k].imag(), want.imag(), 1e-4f * std::abs(in[k]));
    }
  }
}

}  // namespace

// The one playback call: a ready record configures the run's frequency, the
// run's level plus the record's offset and the record's rate, applies the
// channel filter and the noise only when the record asks, then plays as the
// record says. A record that is not ready configures nothing; only a refusal
// of a running run is reported.
TEST(PlayWaveform, ConfiguresAppliesWhatTheRecordAsksAndPlaysIt) {
  using Playback = FinishedWaveform::Playback;
  struct Case {
    const char* name;
    Playback playback;
    bool channelFilter;
    bool noise;
    double offset;
    double runLevel;
    QString refusal;
    bool cancelled;
    bool stoppedBefore;  // the run ended while building
    bool sends;
    int refusals;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"continuous", Playback::Continuous, false, false, 0.0, -20.0, {}, false, false, true, 0},
      {"packets, filter and noise", Playback::Packets, true, true, -3.5, -20.0, {}, false, false, true, 0},
      {"filter set on the panel but not asked", Playback::Packets, false, true, -3.5, -20.0, {}, false, false, true, 0},
      {"triggered", Playback::Triggered, true, false, 2.0, -10.0, {}, false, false, true, 0},
      {"refused", Playback::Packets, true, true, 0.0, -20.0, QStringLiteral("why"), false, false, false, 1},
      {"refused after the stop", Playback::Packets, true, true, 0.0, -20.0, QStringLiteral("why"), false, true, false, 0},
      {"cancelled", Playback::Continuous, false, false, 0.0, -20.0, {}, true, false, false, 0},
      {"level not a number", Playback::Continuous, false, false, 0.0, nan, {}, false, false, false, 0},
  };
  const int n = 1000;
  const std::vector<c32> pattern = Ramp(n);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(0.0);
    b.snapshot.frequency = 2.5e9;
    b.snapshot.level = c.runLevel;
    // A three-tap filter whose centre tap is 2: with its group delay removed
    // it doubles every sample. Noise at 100 dB SNR changes no sample visibly
    // but reports its bandwidth.
    b.snapshot.impairments.channelFilterEnabled = true;
    b.snapshot.impairments.channelFilter = {c32(0, 0), c32(2, 0), c32(0, 0)};
    b.snapshot.impairments.awgnEnabled = true;
    FinishedWaveform w;
    w.samples = DSP::Vec<c32>(n);
    for (int k = 0; k < n; ++k) w.samples[k] = pattern[static_cast<std::size_t>(k)];
    w.sampleRate = 1e6;
    w.levelOffsetDb = c.offset;
    w.playback = c.playback;
    w.channelFilter = c.channelFilter;
    w.noise = c.noise;
    w.valid = true;
    w.cancelled = c.cancelled;
    w.refusal = c.refusal;
    if (c.stoppedBefore) b.streaming = false;
    if (c.playback == Playback::Triggered) b.trigger = 1;
    int submits = 0;
    b.device.SetHook([&](const DeviceCall& call) {
      if (call.name == "pxgSubmitIQ" && ++submits >= 3) b.streaming = false;
      if (call.name == "pxgFlushAndWait") b.streaming = false;
    });
    std::thread player([&] { b.ctx->Play(w); });
    player.join();
    b.device.SetHook({});
    EXPECT_EQ(b.events.refusals.load(), c.refusals);
    if (c.refusals > 0) {
      EXPECT_EQ(b.events.lastRefusal, "why");
    }
    if (!c.sends) {
      EXPECT_EQ(b.device.CallCount("pxgSetLevel"), 0);
      EXPECT_EQ(b.device.CallCount("pxgSetSampleRate"), 0);
      EXPECT_EQ(b.device.AcceptedSamples(), 0);
      continue;
    }
    double level = nan, rate = nan, frequency = nan;
    for (const DeviceCall& call : b.device.Calls()) {
      if (call.name == "pxgSetLevel") level = call.args[0];
      if (call.name == "pxgSetSampleRate") rate = call.args[0];
      if (call.name == "pxgSetFrequency") frequency = call.args[0];
    }
    EXPECT_EQ(level, c.runLevel + c.offset);
    EXPECT_EQ(rate, 1e6);
    EXPECT_EQ(frequency, 2.5e9);
    EXPECT_EQ(b.events.noise.load(), c.noise ? 1 : 0);
    const std::vector<c32> got = b.device.Samples();
    ASSERT_GE(got.size(), static_cast<std::size_t>(n));
    const float gain = c.channelFilter ? 2.0f : 1.0f;
    for (int k = 0; k < n; ++k) {
      const c32 want = gain * pattern[static_cast<std::size_t>(k)];
      ASSERT_NEAR(got[static_cast<std::size_t>(k)].real(), want.real(), 1e-3f * (1 + std::abs(want.real()))) << k;
      ASSERT_NEAR(got[static_cast<std::size_t>(k)].imag(), want.imag(), 1e-3f * (1 + std::abs(want.imag()))) << k;
    }
    const std::vector<long long> markers = b.device.Markers();
    if (c.playback == Playback::Continuous) {
      EXPECT_TRUE(markers.empty());
    } else {
      ASSERT_FALSE(markers.empty());
      EXPECT_EQ(markers[0], 0);
      for (std::size_t i = 1; i < markers.size(); ++i) EXPECT_EQ(markers[i] % n, 0) << i;
    }
  }
}
