// The sample pipeline end to end: what the simulated instrument plays
// compared with an independent computation of interpolation, shift,
// correction and packing, and where setting changes and trigger markers land.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "cal.h"
#include "filter.h"
#include "lmx2594.h"
#include "pxg41_cal_format.h"

namespace {

using apitest::Bounded;
using apitest::CloseAll;
using apitest::OpenSerial;
using apitest::UnitCounters;
using apitest::UseUnits;
using apitest::WordI;
using apitest::WordQ;

const char kSerial41[] = "10000001";

class PipelineCapture : public ::testing::Test {
 protected:
  void TearDown() override {
    devsim::RecordSamples(kSerial41, false);
    CloseAll();
  }

  // Open, then rate, imbalance mode, frequency and a fixed digital scale of
  // 0.5 (attenuator setting); everything drained and the capture emptied.
  int Setup(double rate, int mode, double freq) {
    const int h = OpenSerial(10000001);
    EXPECT_GE(h, 0);
    EXPECT_EQ(pxgSetImbalanceCorrectionMode(h, static_cast<PxgImbalanceCorrectionMode>(mode)), 0);
    EXPECT_EQ(pxgSetSampleRate(h, rate), 0);
    EXPECT_EQ(pxgSetFrequency(h, freq), 0);
    EXPECT_EQ(pxgSetAtten(h, 0), 0);
    double scale = 0;
    pxgGetIQScale(h, &scale);
    EXPECT_EQ(scale, 0.5);
    EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
    devsim::RecordSamples(kSerial41, true);
    devsim::TakeSamples(kSerial41);
    return h;
  }
};

// Samples on a grid of quarter steps of the 16-bit output at scale 0.5, so
// that packing never meets a rounding tie: x * 0.5 * 32768 = m + 0.25.
struct GridStream {
  std::mt19937 rng;
  explicit GridStream(uint32_t seed) : rng(seed) {}
  void Next(int n, std::vector<float>* iq, std::vector<int>* m) {
    std::uniform_int_distribution<int> d(-16383, 16383);
    iq->resize(2 * static_cast<size_t>(n));
    m->resize(2 * static_cast<size_t>(n));
    for (size_t k = 0; k < iq->size(); ++k) {
      (*m)[k] = d(rng);
      (*iq)[k] = static_cast<float>(((*m)[k] + 0.25) / 16384.0);
    }
  }
};

// At a rate with interpolation ratio 1, single-point correction and flat
// calibration, every played sample is round(x * scale * 32768) with bit 0 of
// I cleared; over two wraps of both rings nothing is lost, doubled or moved.
TEST_F(PipelineCapture, RatioOneIsExactAcrossRingWraps) {
  UseUnits("PXG41:10000001:nocal");
  const int h = Setup(50e6, 1, 1e9);
  const int blocks[] = {999983, 4096, 1, 1048576, 3000017};
  constexpr long kTotal = 22000000;
  GridStream gen(2024);
  std::vector<float> iq;
  std::vector<int> m;
  long sent = 0;
  for (int b = 0; sent < kTotal; ++b) {
    const int n = static_cast<int>(std::min<long>(blocks[b % 5], kTotal - sent));
    gen.Next(n, &iq, &m);
    ASSERT_EQ(pxgSubmitIQ(h, iq.data(), n), 0);
    sent += n;
  }
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  const std::vector<uint32_t> words = devsim::TakeSamples(kSerial41);
  ASSERT_EQ(static_cast<long>(words.size()), kTotal);

  GridStream again(2024);
  long mismatches = 0, first = -1;
  long at = 0;
  for (int b = 0; at < kTotal; ++b) {
    const int n = static_cast<int>(std::min<long>(blocks[b % 5], kTotal - at));
    again.Next(n, &iq, &m);
    for (int k = 0; k < n; ++k, ++at) {
      const int16_t wantI = static_cast<int16_t>(m[2 * k] & ~1);
      const int16_t wantQ = static_cast<int16_t>(m[2 * k + 1]);
      const uint32_t w = words[static_cast<size_t>(at)];
      if (WordI(w) != wantI || WordQ(w) != wantQ) {
        if (first < 0) first = at;
        ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "first at " << first;
}

// Interpolation by 4, the residual shift of a frequency the synthesiser
// cannot make exactly, and the image-reject pair: the capture against a
// double-precision computation from the plan's filter designs.
TEST_F(PipelineCapture, InterpolatedShiftedAndCorrectedStreamMatchesIndependentComputation) {
  UseUnits("PXG41:10000001:nocal");
  constexpr double kRate = 10e6;
  constexpr double kFreq = 2400.001e6;
  const int h = Setup(kRate, 0, kFreq);

  const ResampleState plan = GetResampleState(kRate, false);
  ASSERT_EQ(plan.ResampleRatio(), 4);
  const int L = plan.ResampleRatio();
  const int delay = plan.delay + 7;

  constexpr int kN = 150000;
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> u(-0.9f, 0.9f);
  std::vector<float> iq(2 * kN);
  for (float& v : iq) v = u(rng);
  ASSERT_EQ(pxgSubmitIQ(h, iq.data(), kN), 0);
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  const std::vector<uint32_t> words = devsim::TakeSamples(kSerial41);
  ASSERT_EQ(static_cast<int>(words.size()), L * kN);

  // Interpolation: zero-stuffing with gain L x scale, then the low-pass.
  std::vector<c32> taps(static_cast<size_t>(plan.t1));
  GetLowpassFIRTaps_32fc(taps.data(), plan.t1, 0.5 / L, pxk::Window::Blackman, true);
  const int flushIn = (delay + L - 1) / L;
  const int nIn = kN + flushIn;
  const int nOut = L * nIn;
  std::vector<std::complex<double>> y(static_cast<size_t>(nOut));
  const double gain = 0.5 * L;
  for (int n = 0; n < nOut; ++n) {
    std::complex<double> acc = 0;
    for (int k = n % L; k < plan.t1 && k <= n; k += L) {
      const int src = (n - k) / L;
      if (src >= kN) continue;
      const std::complex<double> x(iq[2 * src], iq[2 * src + 1]);
      acc += static_cast<double>(taps[static_cast<size_t>(k)].real()) * x * gain;
    }
    y[static_cast<size_t>(n)] = acc;
  }
  // Residual shift of the synthesiser's frequency step.
  PxgCBBData cbb;
  const double produced = LMX2594::GetHWFrequency(kFreq, true, false, cbb);
  ASSERT_NE(produced, kFreq);
  const double f = (kFreq - produced) / plan.outputRate;
  for (int n = 0; n < nOut; ++n) y[static_cast<size_t>(n)] *= std::polar(1.0, 2 * M_PI * f * n);
  // Image-reject pair of flat calibration at this frequency and output rate.
  Calibration cal;
  cal.SetDeviceType(PXG41);
  cal.SetFrequency(kFreq);
  c32 a[16], b[16];
  double amp = 0, ph = 0;
  cal.GetImageRejectFilters(a, b, plan.outputRate, amp, ph);
  std::vector<std::complex<double>> want(static_cast<size_t>(L * kN));
  for (int j = 0; j < L * kN; ++j) {
    const int n = j + delay;
    std::complex<double> accA = 0, accB = 0;
    for (int k = 0; k < 16 && k <= n; ++k) {
      accA += std::complex<double>(a[k]) * y[static_cast<size_t>(n - k)];
      accB += std::complex<double>(b[k]) * y[static_cast<size_t>(n - k)];
    }
    want[static_cast<size_t>(j)] = std::complex<double>(accA.real(), accB.imag()) * 32768.0;
  }
  // The tuner's starting phase is its own; one rotation aligns it.
  std::complex<double> corr = 0;
  for (int j = 0; j < L * kN; ++j) {
    const uint32_t w = words[static_cast<size_t>(j)];
    corr += std::complex<double>(WordI(w), WordQ(w)) * std::conj(want[static_cast<size_t>(j)]);
  }
  const std::complex<double> rot = corr / std::abs(corr);
  double worst = 0, sumSq = 0;
  int worstAt = -1;
  for (int j = 0; j < L * kN; ++j) {
    const std::complex<double> e = want[static_cast<size_t>(j)] * rot;
    const uint32_t w = words[static_cast<size_t>(j)];
    const double dI = WordI(w) - std::round(e.real());
    const double dQ = WordQ(w) - std::round(e.imag());
    const double d = std::max(std::abs(dI), std::abs(dQ));
    sumSq += dI * dI + dQ * dQ;
    if (d > worst) worst = d, worstAt = j;
  }
  EXPECT_LE(worst, 3.0) << "at " << worstAt;
  EXPECT_LT(std::sqrt(sumSq / (2.0 * L * kN)), 1.0);
}

// A change queued between two submissions reaches the unit exactly after
// the samples submitted before it: the filter tail pushed out ahead of it
// makes up for the filter delay dropped at the start.
TEST_F(PipelineCapture, SettingChangesTakeEffectAtTheirSample) {
  struct Case {
    const char* what;
    double rate;
    int mode;
    std::function<int(int)> change;
    const char* eventKind;
    double rateAfter;
  };
  const std::vector<Case> cases = {
      {"frequency at ratio 4", 10e6, 0, [](int h) { return pxgSetFrequency(h, 1.2e9); }, "lmx", 10e6},
      {"frequency at ratio 1", 50e6, 1, [](int h) { return pxgSetFrequency(h, 1.2e9); }, "lmx", 50e6},
      {"level at ratio 32", 1e6, 0, [](int h) { return pxgSetLevel(h, -20.0); }, "control", 1e6},
      {"sample rate 10e6 to 50e6", 10e6, 0, [](int h) { return pxgSetSampleRate(h, 50e6); }, "control", 50e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseUnits("PXG41:10000001:nocal");
    const int h = Setup(c.rate, c.mode, 1e9);
    const int ratio1 = GetResampleState(c.rate, false).ResampleRatio();
    const int ratio2 = GetResampleState(c.rateAfter, false).ResampleRatio();
    const uint64_t base = UnitCounters(kSerial41).samples;
    devsim::ClearEvents(kSerial41);
    const int n1 = 12345, n2 = 6789;
    std::vector<float> iq(2 * 20000, 0.25f);
    ASSERT_EQ(pxgSubmitIQ(h, iq.data(), n1), 0);
    ASSERT_EQ(Bounded([&] { return c.change(h); }), 0);
    ASSERT_EQ(pxgSubmitIQ(h, iq.data(), n2), 0);
    ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
    const std::vector<devsim::Event> ev = devsim::Events(kSerial41);
    const int at = apitest::FindEvent(ev, c.eventKind);
    ASSERT_GE(at, 0);
    EXPECT_EQ(ev[static_cast<size_t>(at)].sample, base + static_cast<uint64_t>(ratio1) * n1);
    EXPECT_EQ(UnitCounters(kSerial41).samples - base,
              static_cast<uint64_t>(ratio1) * n1 + static_cast<uint64_t>(ratio2) * n2);
    EXPECT_EQ(pxgCloseDevice(h), 0);
  }
}

// A trigger marks the output that lies where the trigger was submitted, for
// round(output rate x trigger length) samples, also across packets and
// blocks, and also where the filter delay is 0.
TEST_F(PipelineCapture, TriggerMarkerPositionAndLength) {
  struct Case {
    double rate;
    int mode;
    double length;
    int n1, n2;
  };
  const Case cases[] = {
      {50e6, 1, 1e-5, 70000, 30000},   // no filter delay at all
      {50e6, 0, 3e-6, 1000, 5000},     // image-reject delay only
      {10e6, 0, 1e-3, 23456, 30000},   // 40000 samples over several packets and blocks
      {1e6, 0, 2e-4, 3000, 1000},      // long interpolation delay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " mode " << c.mode << " length " << c.length);
    UseUnits("PXG41:10000001:nocal");
    const int h = Setup(c.rate, c.mode, 1e9);
    const ResampleState plan = GetResampleState(c.rate, false);
    ASSERT_EQ(pxgSetTriggerLength(h, c.length), 0);
    const uint64_t base = UnitCounters(kSerial41).samples;
    devsim::ClearEvents(kSerial41);
    std::vector<float> iq(2 * 100000, 0.25f);
    ASSERT_EQ(pxgSubmitIQ(h, iq.data(), c.n1), 0);
    ASSERT_EQ(pxgSubmitTrigger(h), 0);
    ASSERT_EQ(pxgSubmitIQ(h, iq.data(), c.n2), 0);
    ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
    const std::vector<devsim::Event> ev = devsim::Events(kSerial41);
    const int on = apitest::FindEvent(ev, "marker_on");
    ASSERT_GE(on, 0);
    const int off = apitest::FindEvent(ev, "marker_off", on);
    ASSERT_GE(off, 0);
    EXPECT_EQ(apitest::FindEvent(ev, "marker_on", on + 1), -1) << "one marker";
    EXPECT_EQ(ev[static_cast<size_t>(on)].sample, base + static_cast<uint64_t>(plan.ResampleRatio()) * c.n1);
    EXPECT_EQ(ev[static_cast<size_t>(off)].sample - ev[static_cast<size_t>(on)].sample,
              static_cast<uint64_t>(std::llround(plan.outputRate * c.length)));
    EXPECT_EQ(pxgCloseDevice(h), 0);
  }
}

}  // namespace
