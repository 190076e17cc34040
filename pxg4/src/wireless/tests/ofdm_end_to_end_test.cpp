// One OFDM run from the page through the real device library and the
// simulated instrument: the unit retunes to the set frequency and the words
// it plays carry the occupied subcarriers (numpy's spectrum of the capture:
// power on subcarriers -26..26, the guard bands and DC empty).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "devsim.h"
#include "engine/output_engine.h"
#include "engine/testing/run_testing.h"
#include "engine/testing/unit_capture.h"
#include "engine/testing/unit_run.h"
#include "generators/tests/python_check.h"
#include "widgets/tests/widget_test_app.h"
#include "wireless/ofdm_page.h"

namespace ofdm_end_to_end_test {

const char kSerial[] = "10000001";

TEST(OFDMEndToEnd, TheUnitPlaysTheOccupiedSubcarriersAtTheSetFrequency) {
  PXG_REQUIRE_PYTHON();
  TestApp();
  ASSERT_TRUE(devsim::Reset(devsim::Config{"PXG41:10000001:nocal", "", "instant", ""}));
  SignalGenerator generator;
  ASSERT_TRUE(generator.Open(10000001));
  auto engine = std::make_unique<OutputEngine>(generator);

  // The unit's own rate, so its words are the waveform's samples; no idle gap.
  ModeViewOFDM page;
  page.Preset();
  page.setIdleInterval(0.0);
  page.sampleRateChanged(25e6);
  page.symbolCountChanged(200);

  enginetest::RunCapture played;
  ASSERT_TRUE(enginetest::PlayAndCapture(*engine, enginetest::UnitRun(page, 5.18e9, -20.0), kSerial, 1500000, &played));
  generator.Close();
  const std::vector<std::uint32_t>& words = played.words;
  const std::uint64_t from = played.retuned + 100000;
  ASSERT_GT(words.size(), from + 1000000);

  std::vector<c32> x(1 << 20);
  for (std::size_t n = 0; n < x.size(); ++n) {
    const std::complex<double> w = enginetest::Word(words[from + n]);
    x[n] = c32(static_cast<float>(w.real()), static_cast<float>(w.imag()));
  }
  QTemporaryDir dir;
  ASSERT_TRUE(pycheck::WriteComplex(dir.filePath("x.bin"), x.data(), static_cast<int>(x.size())));
  const auto r = pycheck::Run(QStringLiteral(R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1] + '/x.bin', dtype=np.complex64).astype(np.complex128)
x = x - x.mean()
seg = 4096
win = np.hanning(seg)
P = np.zeros(seg)
for k in range(len(x) // seg):
    P += np.abs(np.fft.fft(x[k*seg:(k+1)*seg] * win)) ** 2
f = np.fft.fftfreq(seg, 1 / 25e6)
sp = 25e6 / 64
inband = P[(np.abs(f) > 1.5 * sp) & (np.abs(f) < 25.5 * sp)].mean()
guard = P[(np.abs(f) > 28 * sp) & (np.abs(f) < 31 * sp)].mean()
print('guard_db', 10 * np.log10(guard / inband))
lo = P[(f > -25.5 * sp) & (f < -1.5 * sp)].mean()
hi = P[(f > 1.5 * sp) & (f < 25.5 * sp)].mean()
print('balance_db', abs(10 * np.log10(lo / hi)))
)"),
                              dir.path());
  ASSERT_EQ(r.count("error"), 0u);
  EXPECT_LT(r.at("guard_db"), -20.0);
  EXPECT_LT(r.at("balance_db"), 1.5);
}

}  // namespace ofdm_end_to_end_test
