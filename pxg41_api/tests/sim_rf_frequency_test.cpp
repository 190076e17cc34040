// The RF frequency a PXG52 really produces after a retune through the
// library, as the simulated instrument decodes it from the synthesiser
// registers and the path chosen by the command words, compared with the
// requested frequency and with the library's own idea of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "lmx2594.h"

namespace {

using apitest::Bounded;
using apitest::CloseAll;
using apitest::OpenSerial;
using apitest::UseUnits;

const char kSerial52[] = "20000002";

// The filter thread shifts the residual digitally, by at most half the
// lowest output rate.
constexpr double kShiftLimitHz = 0.5 * 22e6;

// Frequencies across the PXG52 bands: the low-frequency path, the half band
// (below 700, 940..2200 MHz), the direct band, the path from 6 GHz and the
// doubled path above 14 GHz, with their edges and uneven values whose
// fraction the synthesiser cannot hit exactly.
const std::vector<double> kFrequencies = {
    10e6,     17.5e6,      17.6e6,  100e6,   123.456789e6, 700e6,  800e6,     940e6,
    2e9,      2.2e9,       2.3e9,   5e9,     5.987654321e9, 6e9,   6.001e9,   8e9,
    13.999e9, 14e9,        14.001e9, 15e9,   17.777777e9,  19.9e9, 20e9};

struct RetuneCapture {
  std::vector<double> rfHz;  // of each calibration
  bool lowFrequencyPath = false;
};

// Sets the frequency, lets the transmit thread send the retune and reads back
// what the unit logged. A change of band can also change the sample plan,
// which retunes once more, so there may be more than one calibration.
RetuneCapture SetAndCapture(int h, double hz) {
  devsim::ClearEvents(kSerial52);
  EXPECT_EQ(pxgSetFrequency(h, hz), 0);
  EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  RetuneCapture r;
  for (const devsim::Event& e : devsim::Events(kSerial52)) {
    if (e.kind == "synth_cal") r.rfHz.push_back(e.Field("rf_hz"));
    if (e.kind == "control" && e.Field("rf_on") == 1)
      r.lowFrequencyPath = (static_cast<int>(e.Field("band_bits")) & 3) == 0;
  }
  return r;
}

class SimRfFrequency : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUnits("PXG52:20000002:nocal");
    cbb_ = std::make_unique<PxgCBBData>();
  }
  void TearDown() override { CloseAll(); }
  std::unique_ptr<PxgCBBData> cbb_;
};

TEST_F(SimRfFrequency, DigitalTuningLandsWithinTheShiftOfTheRequest) {
  const int h = OpenSerial(20000002);
  ASSERT_GE(h, 0);
  ASSERT_EQ(pxgSetRFOutputState(h, PxgTrue), 0);
  ASSERT_EQ(pxgSetDigitalTuning(h, PxgTrue), 0);
  for (double f : kFrequencies) {
    SCOPED_TRACE(testing::Message() << f << " Hz");
    const RetuneCapture r = SetAndCapture(h, f);
    if (f <= 17.5e6) {
      // The low-frequency path does not use the synthesiser at all.
      EXPECT_TRUE(r.rfHz.empty());
      EXPECT_TRUE(r.lowFrequencyPath);
      continue;
    }
    ASSERT_FALSE(r.rfHz.empty());
    EXPECT_FALSE(r.lowFrequencyPath);
    const double hw = LMX2594::GetHWFrequency(f, true, true, *cbb_);
    for (double rf : r.rfHz) {
      EXPECT_LT(std::fabs(rf - f), kShiftLimitHz);
      EXPECT_NEAR(rf, hw, std::max(1e-4, hw * 1e-13));
    }
  }
}

TEST_F(SimRfFrequency, WithoutDigitalTuningTheRequestIsHit) {
  const int h = OpenSerial(20000002);
  ASSERT_GE(h, 0);
  ASSERT_EQ(pxgSetRFOutputState(h, PxgTrue), 0);
  ASSERT_EQ(pxgSetDigitalTuning(h, PxgFalse), 0);
  // The setting retunes the open frequency; that retune is not one of the table.
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  for (double f : kFrequencies) {
    if (f <= 17.5e6) continue;
    SCOPED_TRACE(testing::Message() << f << " Hz");
    const RetuneCapture r = SetAndCapture(h, f);
    ASSERT_FALSE(r.rfHz.empty());
    for (double rf : r.rfHz) EXPECT_LT(std::fabs(rf - f), 1.0);
    EXPECT_EQ(LMX2594::GetHWFrequency(f, false, true, *cbb_), f);
  }
}

// The retune turns the RF off, which hides the band; with the output kept
// off the path stays unknown until the output is turned on again.
TEST_F(SimRfFrequency, CalibrationWithTheOutputOffReportsOnceItIsOn) {
  const int h = OpenSerial(20000002);
  ASSERT_GE(h, 0);
  ASSERT_EQ(pxgSetDigitalTuning(h, PxgTrue), 0);
  ASSERT_EQ(pxgSetRFOutputState(h, PxgFalse), 0);
  for (double f : {1.5e9, 5e9, 15e9}) {
    SCOPED_TRACE(testing::Message() << f << " Hz");
    const RetuneCapture off = SetAndCapture(h, f);
    EXPECT_TRUE(off.rfHz.empty());
    devsim::ClearEvents(kSerial52);
    ASSERT_EQ(pxgSetRFOutputState(h, PxgTrue), 0);
    ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
    std::vector<double> rf;
    for (const devsim::Event& e : devsim::Events(kSerial52))
      if (e.kind == "synth_cal") rf.push_back(e.Field("rf_hz"));
    ASSERT_EQ(rf.size(), 1u);
    EXPECT_NEAR(rf[0], LMX2594::GetHWFrequency(f, true, true, *cbb_), std::max(1e-4, f * 1e-13));
    ASSERT_EQ(pxgSetRFOutputState(h, PxgFalse), 0);
  }
}

}  // namespace
