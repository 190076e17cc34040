// One digital-modulation pattern from the page through the real device
// library and the simulated instrument (linked in place of libusb): the
// unit plays the page's pattern, period after period.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "devsim.h"
#include "digital/mode_digital_mod.h"
#include "digital_test_support.h"
#include "engine/output_engine.h"
#include "engine/testing/unit_capture.h"
#include "engine/testing/unit_run.h"
#include "generators/digital_mod.h"

namespace {

using enginetest::Word;

const char kSerial[] = "10000001";

TEST(DigitalEndToEnd, TheUnitPlaysThePagesPatternPeriodAfterPeriod) {
  TestApp();
  ASSERT_TRUE(devsim::Reset(devsim::Config{"PXG41:10000001:nocal", "", "instant", ""}));
  SignalGenerator generator;
  ASSERT_TRUE(generator.Open(10000001));
  auto engine = std::make_unique<OutputEngine>(generator);

  // 25 MS/s: the unit's own rate, so its words are the pattern's samples.
  ModeViewDigitalMod page;
  page.Preset();
  page.setModulationType(DigitalModQPSK);
  page.setFilterType(FilterTypeRaisedCosine);
  page.setData(7);
  page.setOversample(16);
  page.setSymbolRate(25e6 / 16);
  const ModPattern reference = BuildDigitalModPattern(page.Settings());
  ASSERT_TRUE(reference.Ready());
  const int period = reference.samples.Size();
  ASSERT_EQ(period, 127 * 16);

  enginetest::RunCapture played;
  ASSERT_TRUE(enginetest::PlayAndCapture(*engine, enginetest::UnitRun(page, 2.4e9, -20.0), kSerial, 1500000, &played));
  generator.Close();
  const std::vector<std::uint32_t>& words = played.words;
  const std::uint64_t from = played.retuned + 100000;
  ASSERT_GT(words.size(), from + 1000000);

  // Each period correlates with the pattern at some rotation (gain, phase
  // and offset of the correction path aside; its band edge and full scale
  // shave the raised-cosine peaks a little) and equals the one before.
  const c32* p = reference.samples.ptr();
  double worst = 1.0, worstRepeat = 0.0;
  for (std::uint64_t start = from; start + 2 * period <= words.size(); start += 97 * period) {
    std::complex<double> mean = 0.0;
    for (int n = 0; n < period; ++n) mean += Word(words[start + n]);
    mean /= period;
    double ex = 0.0, ep = 0.0;
    for (int n = 0; n < period; ++n) {
      ex += std::norm(Word(words[start + n]) - mean);
      ep += std::norm(std::complex<double>(p[n].real(), p[n].imag()));
      worstRepeat = std::max(worstRepeat, std::abs(Word(words[start + n + period]) - Word(words[start + n])));
    }
    double best = 0.0;
    for (int shift = 0; shift < period; ++shift) {
      std::complex<double> d = 0.0;
      for (int n = 0; n < period; ++n) {
        const c32 v = p[(n + shift) % period];
        d += (Word(words[start + n]) - mean) * std::conj(std::complex<double>(v.real(), v.imag()));
      }
      best = std::max(best, std::abs(d) / std::sqrt(ex * ep));
      if (best > 0.995) break;
    }
    worst = std::min(worst, best);
  }
  EXPECT_GT(worst, 0.995);
  EXPECT_LE(worstRepeat, 2.0);
}

}  // namespace
