// The engine's main paths through the real device library and the simulated
// instrument (linked in place of libusb): what the unit would play, decoded
// from its sample words and events.
//
// The units carry no calibration in flash, so the library works from its
// defaults and keeps no cache file.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devsim.h"
#include "dsp/error_queue.h"
#include "engine/output_engine.h"
#include "engine/testing/unit_capture.h"
#include "engine/testing/unit_retunes.h"
#include "engine_test_support.h"

namespace {

using enginetest::Played;
using enginetest::PumpUntil;
using enginetest::Word;

const char kSerial[] = "10000001";

class EndToEnd : public ::testing::Test {
 protected:
  // Opening a unit takes seconds of settle time: one unit serves the suite.
  static void SetUpTestSuite() {
    enginetest::App();
    ASSERT_TRUE(devsim::Reset(devsim::Config{"PXG41:10000001:nocal", "", "instant", ""}));
    generator_ = new SignalGenerator();
    ASSERT_TRUE(generator_->Open(10000001));
  }
  static void TearDownTestSuite() {
    if (generator_) generator_->Close();
    delete generator_;
    generator_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(generator_, nullptr);
    ASSERT_TRUE(generator_->IsOpen());
    engine_ = std::make_unique<OutputEngine>(*generator_);
    playedBefore_ = enginetest::StartCapture(kSerial);
  }
  void TearDown() override {
    engine_->Shutdown();
    devsim::RecordSamples(kSerial, false);
    engine_.reset();
  }

  // Runs the snapshot until the unit has played `samples`, then stops.
  void Play(std::shared_ptr<RunSnapshot> snapshot, std::uint64_t samples) {
    snapshot->impairments.lowSpurMode = false;  // the synthesiser hits the frequency itself
    engine_->StartStreaming(snapshot);
    ASSERT_TRUE(PumpUntil([&] { return Played(kSerial) >= playedBefore_ + samples; }, 60000));
    engine_->StopStreaming();
    ASSERT_TRUE(engine_->WaitIdle(std::chrono::seconds(30)));
  }

  // Index, in this test's capture, of the first sample played after the last
  // retune to `hz` (the unit counts from its start).
  std::uint64_t RetunedAt(double hz) {
    const std::optional<std::uint64_t> at = enginetest::RetunedAt(kSerial, hz, playedBefore_);
    EXPECT_TRUE(at) << "no retune to " << hz << " since the test began";
    return at.value_or(UINT64_MAX);
  }

  static SignalGenerator* generator_;
  std::unique_ptr<OutputEngine> engine_;
  std::uint64_t playedBefore_ = 0;
};

SignalGenerator* EndToEnd::generator_ = nullptr;

TEST_F(EndToEnd, CarrierOnlyPlaysASteadyCarrierAtTheSetFrequency) {
  auto s = std::make_shared<RunSnapshot>();
  s->modulationOn = false;
  s->frequency = 1.5e9;
  s->level = -10.0;
  s->impairments.frequencyOffset = 2000.0;
  Play(s, 1500000);

  const std::uint64_t from = RetunedAt(1.5e9 + 2000.0);
  double dac = 0.0;
  for (const devsim::Event& e : devsim::Events(kSerial))
    if (e.kind == "dac_clock") dac = e.Field("hz");
  // 25 MS/s needs no interpolation; the DAC runs at two or three times it.
  EXPECT_TRUE(dac == 50e6 || dac == 75e6) << dac;

  const std::vector<std::uint32_t> words = devsim::TakeSamples(kSerial);
  ASSERT_GT(words.size(), from + 1000000);
  // Past the filters' start-up every word is the same full carrier.
  const std::complex<double> ref = Word(words[from + 100000]);
  EXPECT_GT(std::abs(ref), 1000.0);
  std::size_t off = 0;
  for (std::size_t k = from + 100000; k < words.size(); ++k)
    if (std::abs(Word(words[k]) - ref) > 2.0) ++off;
  EXPECT_EQ(off, 0u);
}

// An arb run at 2.4 GHz, -20 dBm, modulation on, playing `pattern`
// continuously at `rate`.
std::shared_ptr<RunSnapshot> ArbPatternRun(std::vector<c32> pattern, double rate) {
  auto s = std::make_shared<RunSnapshot>();
  s->modulationOn = true;
  s->mode = 13;
  s->modeName = "Arb";
  s->frequency = 2.4e9;
  s->level = -20.0;
  s->loop = [pattern = std::move(pattern), rate](OutputContext& ctx) {
    if (!ctx.Configure(GeneratorSettings{ctx.Snapshot().frequency, ctx.Snapshot().level, rate, 0, 0, 0.0f})) return;
    ctx.StartStreaming();
    ctx.PlayPattern(pattern.data(), static_cast<int>(pattern.size()), false, false);
  };
  return s;
}

TEST_F(EndToEnd, ContinuousPatternRepeatsWithoutAGapAtItsPeriod) {
  constexpr int kLen = 1000;
  std::vector<c32> pattern(kLen);
  for (int n = 0; n < kLen; ++n) {
    const double ph = 2.0 * M_PI * 37.0 * n / kLen;
    pattern[n] = c32(static_cast<float>(0.7 * std::cos(ph)), static_cast<float>(0.7 * std::sin(ph)));
  }
  Play(ArbPatternRun(pattern, 25e6), 1500000);

  const std::uint64_t from = RetunedAt(2.4e9) + 100000;
  const std::vector<std::uint32_t> words = devsim::TakeSamples(kSerial);
  ASSERT_GT(words.size(), from + 1000000);
  // Each period correlates with the pattern (gain, phase and offset of the
  // correction path aside) and equals the period before it.
  double worst = 1.0, worstRepeat = 0.0;
  for (std::uint64_t start = from; start + 2 * kLen <= words.size(); start += 97 * kLen) {
    std::complex<double> dot = 0.0;
    double ex = 0.0, ep = 0.0;
    std::complex<double> mean = 0.0;
    for (int n = 0; n < kLen; ++n) mean += Word(words[start + n]);
    mean /= kLen;
    for (int n = 0; n < kLen; ++n) {
      const std::complex<double> x = Word(words[start + n]) - mean;
      const std::complex<double> p(pattern[n].real(), pattern[n].imag());
      dot += x * std::conj(p);
      ex += std::norm(x);
      ep += std::norm(p);
      worstRepeat = std::max(worstRepeat, std::abs(Word(words[start + n + kLen]) - Word(words[start + n])));
    }
    // Phase within a period is free: compare against every rotation.
    double best = 0.0;
    for (int shift = 0; shift < kLen; ++shift) {
      std::complex<double> d = 0.0;
      if (shift > 0) {
        for (int n = 0; n < kLen; ++n) {
          const std::complex<double> p(pattern[(n + shift) % kLen].real(), pattern[(n + shift) % kLen].imag());
          d += (Word(words[start + n]) - mean) * std::conj(p);
        }
      } else {
        d = dot;
      }
      best = std::max(best, std::abs(d) / std::sqrt(ex * ep));
      if (best > 0.999) break;
    }
    worst = std::min(worst, best);
  }
  EXPECT_GT(worst, 0.999);
  EXPECT_LE(worstRepeat, 2.0);
}

// A sample-rate error that carries a pattern's rate past the library's range
// (which the library refuses, keeping the last run's rate) is held at the
// range's end: after a run at 50.005 MS/s, the unit plays 54 MS/s patterns
// at 54 MS/s and 12.5 kS/s ones at a whole multiple of 12.5 kS/s, and the
// log says the rate was clamped.
TEST_F(EndToEnd, ASampleRateErrorPastTheRangeIsClampedNotLeftAtTheLastRunsRate) {
  const std::vector<c32> pattern(1000, c32(0.5f, 0.0f));
  auto play = [&](double rate, double ppm) {
    const std::shared_ptr<RunSnapshot> s = ArbPatternRun(pattern, rate);
    s->impairments.sampleRateErrorPpm = ppm;
    playedBefore_ = Played(kSerial);
    Play(s, 400000);
    return enginetest::WordRate(kSerial);
  };
  const std::string clamped = "-1,Setting clamped;Impaired sample rate clamped";
  const struct {
    const char* what;
    double rate;
    double ppm;
  } cases[] = {{"top rate, +100 ppm", 54e6, 100.0}, {"bottom rate, -100 ppm", 12500.0, -100.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(play(50e6, 100.0), 50.005e6);
    SysErr::ClearErrors();
    // The rate of the unit's words from its last clock change on.
    const double words = play(c.rate, c.ppm);
    if (c.rate == 54e6) {
      EXPECT_DOUBLE_EQ(words, 54e6);
    } else {
      // The library interpolates a low rate up: whole words per sample.
      const double perSample = words / 12500.0;
      EXPECT_GT(perSample, 1.0);
      EXPECT_NEAR(perSample, std::round(perSample), 1e-6) << words;
    }
    std::vector<std::string> records;
    while (SysErr::GetErrorCount() > 0) records.push_back(SysErr::GetNextErrorAsString().toStdString());
    EXPECT_EQ(records, std::vector<std::string>{clamped});
  }
}

}  // namespace
