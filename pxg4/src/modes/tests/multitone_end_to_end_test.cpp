// The multitone mode through the real device library and the simulated
// instrument (linked in place of libusb): the page's loop on the output
// engine, and the tone lines in what the unit would play.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "devsim.h"
#include "engine/output_engine.h"
#include "engine/testing/unit_capture.h"
#include "modes/mode_multitone.h"
#include "widgets/tests/widget_test_app.h"
#include "dsp/math_constants.h"
#include "modes/tests/sim_unit.h"

namespace {

using enginetest::Played;
using modetest::kSerial;
using pxgmath::kPi;

// Hann-windowed amplitude at `hz` of n words from `from`, at output rate `rate`.
double LineAt(const std::vector<std::uint32_t>& words, std::size_t from, int n, double hz, double rate) {
  std::complex<double> acc = 0.0;
  for (int k = 0; k < n; ++k) {
    const std::uint32_t w = words[from + k];
    const std::complex<double> x(static_cast<std::int16_t>(w & 0xFFFF), static_cast<std::int16_t>(w >> 16));
    const double win = 0.5 - 0.5 * std::cos(2 * kPi * k / n);
    acc += win * x * std::polar(1.0, -2 * kPi * hz / rate * k);
  }
  return std::abs(acc) / n;
}

TEST(MultitoneEndToEnd, ToneLinesAtTheirOffsetsInWhatTheUnitPlays) {
  TestApp();
  ASSERT_TRUE(devsim::Reset(devsim::Config{"PXG41:10000001:nocal", "", "instant", ""}));
  SignalGenerator generator;
  ASSERT_TRUE(generator.Open(10000001));
  {
    OutputEngine engine(generator);
    devsim::RecordSamples(kSerial, true);
    devsim::TakeSamples(kSerial);
    const std::uint64_t before = Played(kSerial);

    ModeViewMultitone page;
    page.Preset();
    page.setToneCount(4);  // +-0.5 and +-1.5 MHz at 4 MS/s, nothing at the carrier
    auto snapshot = std::make_shared<RunSnapshot>();
    snapshot->modulationOn = true;
    snapshot->mode = page.Mode();
    snapshot->modeName = page.Name();
    snapshot->frequency = 2.4e9;
    snapshot->level = -20.0;
    snapshot->impairments.lowSpurMode = false;  // the synthesiser makes the carrier itself
    snapshot->loop = page.MakeTransmitLoop();
    engine.StartStreaming(snapshot);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Played(kSerial) < before + 2000000 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine.StopStreaming();
    ASSERT_TRUE(engine.WaitIdle(std::chrono::seconds(30)));
    engine.Shutdown();
  }
  double rate = 0.0;
  ASSERT_EQ(generator.Api().pxgGetOutputRate(generator.Handle(), 4e6, &rate), 0);
  ASSERT_GT(rate, 20e6);
  const std::vector<std::uint32_t> words = devsim::TakeSamples(kSerial);
  devsim::RecordSamples(kSerial, false);
  generator.Close();
  constexpr int kN = 1 << 15;
  ASSERT_GT(words.size(), static_cast<std::size_t>(400000 + kN));
  const std::size_t from = 400000;  // past the start-up of the filters

  std::vector<double> lines;
  for (double hz : {-1.5e6, -0.5e6, 0.5e6, 1.5e6}) lines.push_back(LineAt(words, from, kN, hz, rate));
  const double strongest = *std::max_element(lines.begin(), lines.end());
  ASSERT_GT(strongest, 100.0);
  for (double line : lines) EXPECT_GT(line, strongest * 0.8);  // equal within the path's flatness
  for (double hz : {-2.5e6, -1e6, 1e6, 2.5e6, 5e6}) {
    const double off = LineAt(words, from, kN, hz, rate);
    EXPECT_LT(20 * std::log10(off / strongest), -40.0) << hz;
  }
}

}  // namespace
