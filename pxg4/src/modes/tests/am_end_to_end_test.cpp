// The AM page's loop through the real device library and the simulated
// instrument: what the unit plays, decoded from its sample words, carries
// the carrier and the two sidebands at the modulation rate from it, at the
// depth's level, and nothing else.
//
// The unit carries no calibration in flash, so the library works from its
// defaults.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "devsim.h"
#include "engine/output_engine.h"
#include "engine/testing/unit_capture.h"
#include "engine/testing/unit_run.h"
#include "engine/tests/engine_test_support.h"
#include "modes/mode_am.h"
#include "widgets/tests/widget_test_app.h"
#include "dsp/math_constants.h"
#include "modes/tests/sim_unit.h"

namespace {

using enginetest::Word;

using modetest::kSerial;
using pxgmath::kPi;

// The line at `cycles` per `n` words.
std::complex<double> Line(const std::vector<std::uint32_t>& words, std::size_t from, int n, double cycles) {
  std::complex<double> sum = 0.0;
  for (int i = 0; i < n; ++i) sum += Word(words[from + i]) * std::polar(1.0, -2.0 * kPi * cycles * i / n);
  return sum / static_cast<double>(n);
}

TEST(AMEndToEnd, SidebandsAtTheRateFromTheCarrierAtTheDepthsLevel) {
  TestApp();
  ASSERT_TRUE(devsim::Reset(devsim::Config{"PXG41:10000001:nocal", "", "instant", ""}));
  SignalGenerator generator;
  ASSERT_TRUE(generator.Open(10000001));
  {
    OutputEngine engine(generator);
    ModeViewAM page;
    page.Preset();
    page.setRate(100e3);  // 256 samples a period at 25.6 MS/s
    page.setDepth(60);
    enginetest::RunCapture played;
    ASSERT_TRUE(enginetest::PlayAndCapture(engine, enginetest::UnitRun(page, 2.4e9, -10.0), kSerial, 1500000, &played));
    const double wordRate = played.wordRate;
    ASSERT_GT(wordRate, 0.0);
    const std::vector<std::uint32_t>& words = played.words;
    const std::uint64_t from = played.retuned + 100000;  // past the filters' start-up

    // 200 modulation periods at the unit's word rate.
    const double wordsPerPeriod = wordRate / 100e3;
    const int n = static_cast<int>(std::lround(200 * wordsPerPeriod));
    ASSERT_GT(words.size(), from + static_cast<std::size_t>(n));
    double total = 0.0;
    for (int i = 0; i < n; ++i) total += std::norm(Word(words[from + i]));
    total /= n;
    const double carrier = std::norm(Line(words, from, n, 0.0));
    const double upper = std::norm(Line(words, from, n, 200.0));
    const double lower = std::norm(Line(words, from, n, -200.0));
    ASSERT_GT(carrier, 1e4);
    const double want = 20.0 * std::log10(60.0 / 200.0);
    EXPECT_NEAR(10.0 * std::log10(upper / carrier), want, 0.2);
    EXPECT_NEAR(10.0 * std::log10(lower / carrier), want, 0.2);
    // The three lines hold all the power: nothing at other offsets.
    EXPECT_GT((carrier + upper + lower) / total, 0.999);
  }
  generator.Close();
}

}  // namespace
