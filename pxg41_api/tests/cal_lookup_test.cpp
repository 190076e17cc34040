// Calibration lookups against closed forms: the simulated instrument's
// synthetic tables are affine in frequency, temperature and configuration or
// baseband offset, so interpolation and extrapolation must reproduce them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>

#include "cal.h"
#include "cal_test_util.h"
#include "filter.h"

namespace {

using caltest::Synthetic41;
using caltest::Synthetic52;

// The type is set before the block is handed over, because SetCalData refuses a block of the other
// model. A refusal shows up as a failed expectation here, not as odd lookup values later.
std::unique_ptr<Calibration> MakeCal(PxgDeviceType type) {
  std::unique_ptr<Calibration> cal(new Calibration());
  cal->SetDeviceType(type);
  if (type == PXG52) {
    EXPECT_EQ(cal->SetCalData(*Synthetic52()), 0);
  } else {
    EXPECT_EQ(cal->SetCalData(*Synthetic41()), 0);
  }
  return cal;
}

// ---- defaults ----------------------------------------------------------------------

TEST(CalLookup, DefaultCalibrationGivesTheFactoryDefaults) {
  for (PxgDeviceType type : {PXG41, PXG52}) {
    Calibration cal;
    cal.SetDeviceType(type);
    EXPECT_EQ(cal.GetDACSetting(), 42654);
    // The log has 512 entries and the default block uses the first, which leaves 511. Unused
    // entries read 0xFFFF, as entry 511 shows below.
    EXPECT_EQ(cal.DACWritesAvailable(), 511);
    EXPECT_EQ(cal.GetDACCountsPerPPM(), 4196);
    EXPECT_EQ(cal.FetchDAC(0), 42654);
    EXPECT_EQ(cal.FetchDAC(511), 0xFFFF);
    EXPECT_DOUBLE_EQ(cal.GetAmplFlatness(3e6), 1.0);
    EXPECT_DOUBLE_EQ(cal.GetImbalanceAmp(-7e6), 1.0);
    EXPECT_DOUBLE_EQ(cal.GetImbalancePhase(20e6), 0.0);

    // Flat, balanced tables leave the image-reject pair equal to the prototype.
    c64 h[16];
    // These are the same length, cutoff and window that the image-reject filters start from, so
    // with neutral tables both outputs must match these taps.
    GetLowpassFIRTaps_64fc(h, 16, 0.47, pxk::Window::Hamming, true);
    c32 a[16], b[16];
    // Starting at -1 makes an output that is left unwritten fail the checks, since the expected
    // values are 1 and 0.
    double avgAmp = -1, avgPhase = -1;
    cal.GetImageRejectFilters(a, b, 40e6, avgAmp, avgPhase);
    EXPECT_DOUBLE_EQ(avgAmp, 1.0);
    EXPECT_DOUBLE_EQ(avgPhase, 0.0);
    for (int n = 0; n < 16; ++n) {
      EXPECT_NEAR(a[n].real(), h[n].real(), 1e-6);
      EXPECT_NEAR(a[n].imag(), 0.0, 1e-6);
      EXPECT_NEAR(b[n].real(), h[n].real(), 1e-6);
      EXPECT_NEAR(b[n].imag(), 0.0, 1e-6);
    }
  }
}

TEST(CalLookup, DacLogGivesTheLastUsedEntry) {
  auto b = Synthetic41();
  Calibration cal;
  // No SetDeviceType call is needed: a new Calibration takes PXG41 blocks.
  cal.SetCalData(*b);
  EXPECT_EQ(cal.GetDACSetting(), devsim::kSimDacLog[2]);
  // Entries 0 to 2 are used, so 512 - 3 = 509 remain.
  EXPECT_EQ(cal.DACWritesAvailable(), 509);
  EXPECT_EQ(cal.GetDACCountsPerPPM(), devsim::kSimDacCountsPerPPM);

  b->dacLog[0] = 0xFFFF;  // nothing written yet
  cal.SetCalData(*b);
  // An empty log falls back to 42000, which differs from the 42654 that the default block holds in
  // its first entry.
  EXPECT_EQ(cal.GetDACSetting(), 42000);
  // The values run from 1000 to 1511. With no 0xFFFF left to mark the end, the last entry must be
  // taken and no writes remain.
  for (int k = 0; k < 512; ++k) b->dacLog[k] = std::uint16_t(1000 + k);  // log full
  cal.SetCalData(*b);
  EXPECT_EQ(cal.GetDACSetting(), 1511);
  EXPECT_EQ(cal.DACWritesAvailable(), 0);
}

TEST(CalLookup, BlocksOfTheOtherModelAreRefused) {
  Calibration cal41;
  std::unique_ptr<Pxg52CalData> wrong = Synthetic52();
  // The refusal must leave the held data alone, which the zero date below confirms.
  EXPECT_EQ(cal41.SetCalData(*wrong), PXG_STATUS_INVALID_PARAMETER);
  std::unique_ptr<Pxg52CalData> held(new Pxg52CalData());
  cal41.GetCalData(*held);
  EXPECT_EQ(held->calDate, 0);  // still the untouched default

  Calibration cal52;
  cal52.SetDeviceType(PXG52);
  EXPECT_EQ(cal52.SetCalData(*Synthetic41()), PXG_STATUS_INVALID_PARAMETER);
  // The same block is accepted once the type fits, so the earlier refusal was about the model and
  // not about the contents.
  EXPECT_EQ(cal52.SetCalData(*wrong), 0);
  cal52.GetCalData(*held);
  EXPECT_EQ(std::memcmp(held.get(), wrong.get(), sizeof(Pxg52CalData)), 0);
}

// ---- indices -----------------------------------------------------------------------

TEST(CalLookup, TemperatureIndex) {
  // The sets lie 5 degrees apart from 20 up. The index names the lower set and the fraction the
  // way to the next: 26 gives (26 - 25) / 5 = 0.2 above set 1. Below 20 the result stays at the
  // first set. From 40 on, the fraction jumps to 1, so the sixth set is used alone with no blend
  // between the fifth and sixth.
  struct Case {
    float temp;
    int index;
    float fraction;
  } const cases[] = {
      {22.5f, 0, 0.5f}, {42.0f, 4, 1.0f}, {10.0f, 0, 0.0f}, {20.0f, 0, 0.0f}, {37.5f, 3, 0.5f},
      {40.0f, 4, 1.0f}, {45.0f, 4, 1.0f}, {99.0f, 4, 1.0f}, {26.0f, 1, 0.2f},
  };
  auto cal = MakeCal(PXG41);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temp);
    cal->SetTemp(c.temp);
    EXPECT_EQ(cal->TempIndex(), c.index);
    EXPECT_NEAR(cal->TempFraction(), c.fraction, 1e-6);
  }
}

TEST(CalLookup, RFIndexIncludingPathSwitchesAndGridEnds) {
  // The fraction is measured from the indexed point in grid steps and turns negative just past a
  // path switch. On the PXG41, 945 MHz lies beyond the 940 MHz switch, so it is described from 960
  // MHz: (945 - 960) / 20 = -0.75. Frequencies outside the grid are clamped to its ends. On the
  // PXG52, the step from the first point to the second is a jump at 17.5 MHz, not a blend.
  struct Case {
    PxgDeviceType type;
    double hz;
    int index;
    float fraction;
  } const cases[] = {
      {PXG41, 1000e6, 58, 0.0f},  {PXG41, 945e6, 56, -0.75f}, {PXG41, 5990e6, 307, 1.0f},
      {PXG41, 30e6, 0, 0.0f},     {PXG41, 50e6, 0, 0.0f},     {PXG41, 255e6, 20, 0.5f},
      {PXG41, 80e6, 3, 0.0f},     {PXG41, 85e6, 4, -0.5f},    {PXG41, 6000e6, 307, 1.0f},
      {PXG41, 5970e6, 306, 0.5f}, {PXG41, 9e9, 307, 1.0f},    {PXG41, 1010e6, 58, 0.5f},
      {PXG52, 15e6, 0, 0.0f},     {PXG52, 17.5e6, 1, 0.0f},   {PXG52, 19e6, 1, 0.0f},
      {PXG52, 20e6, 1, 0.0f},     {PXG52, 85e6, 8, -0.5f},    {PXG52, 20000e6, 1008, 1.0f},
      {PXG52, 14010e6, 710, -0.5f}, {PXG52, 945e6, 57, -0.75f}, {PXG52, 500e6, 34, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    Calibration cal;
    cal.SetDeviceType(c.type);
    cal.SetFrequency(c.hz);
    EXPECT_EQ(cal.RFIndex(), c.index);
    EXPECT_NEAR(cal.RFFraction(), c.fraction, 1e-6);
  }
  // Every path switch: just above the switch point the far side's own two
  // points are used.
  for (PxgDeviceType type : {PXG41, PXG52}) {
    const std::vector<double> grid = type == PXG52 ? GetRFFreqMap52() : GetRFFreqMap41();
    const std::vector<int> switches =
        type == PXG52 ? GetPathSwitchIndices52() : GetPathSwitchIndices41();
    Calibration cal;
    cal.SetDeviceType(type);
    for (int s : switches) {
      // The midpoint between the switch point and its neighbour must extrapolate half a step down
      // from the neighbour. Interpolating would give a fraction of 0.5 at index s and mix two
      // signal paths.
      cal.SetFrequency(grid[s] + 0.5 * (grid[s + 1] - grid[s]));
      EXPECT_EQ(cal.RFIndex(), s + 1);
      EXPECT_NEAR(cal.RFFraction(), -0.5f, 1e-6);
    }
  }
  // Inputs that are not numbers land on the first point, not out of range.
  Calibration cal;
  cal.SetFrequency(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(cal.RFIndex(), 0);
  EXPECT_EQ(cal.RFFraction(), 0.0f);
}

TEST(CalLookup, GridsAndPathSwitchesMatchTheSimulatedUnits) {
  const std::vector<double> g41 = GetRFFreqMap41();
  const std::vector<double> g52 = GetRFFreqMap52();
  const std::vector<double> s41 = devsim::SimRFGridMHz(devsim::kModelPxg41);
  const std::vector<double> s52 = devsim::SimRFGridMHz(devsim::kModelPxg52);
  // The sizes are asserted first because the loops below index the simulator's grids and the
  // frequency lists by these lengths.
  ASSERT_EQ(g41.size(), 309u);
  ASSERT_EQ(g52.size(), 1010u);
  // Exact equality is intended: a grid point that is off by rounding could put a frequency on the
  // wrong side of a switch.
  for (std::size_t k = 0; k < g41.size(); ++k) EXPECT_EQ(g41[k], s41[k] * 1e6);
  for (std::size_t k = 0; k < g52.size(); ++k) EXPECT_EQ(g52[k], s52[k] * 1e6);
  const double mhz41[] = {80, 110, 180, 340, 700, 940, 1700, 2200, 2900, 3500, 4380, 5000};
  const double mhz52[] = {80,   110,  180,  340,  700,  940,  1700, 2200,
                          2900, 3500, 4380, 5000, 6000, 8000, 14000};
  const std::vector<int> i41 = GetPathSwitchIndices41();
  const std::vector<int> i52 = GetPathSwitchIndices52();
  ASSERT_EQ(i41.size(), 12u);
  ASSERT_EQ(i52.size(), 15u);
  // The switch lists hold grid indices, not frequencies, so they are checked through the grid. An
  // entry is the last point of the lower path; the PXG52 has the twelve PXG41 switches plus 6000,
  // 8000 and 14000 MHz.
  for (std::size_t k = 0; k < i41.size(); ++k) EXPECT_EQ(g41[i41[k]], mhz41[k] * 1e6);
  for (std::size_t k = 0; k < i52.size(); ++k) EXPECT_EQ(g52[i52[k]], mhz52[k] * 1e6);
}

TEST(CalLookup, AdjustModePinsTheTemperatureSet) {
  // Indices outside 0 to 5 return status 2 but still pin the nearest valid set. Set 5 is expressed
  // as index 4 with fraction 1, since the index names the lower set of a pair. Set 4 alone is
  // index 4 with fraction 0, which differs from what a reading of 40 degrees gives.
  struct Case {
    int index;
    int status;
    int tempIndex;
    float fraction;
  } const cases[] = {{-1, 2, 0, 0.0f}, {0, 0, 0, 0.0f}, {3, 0, 3, 0.0f}, {4, 0, 4, 0.0f},
                     {5, 0, 4, 1.0f},  {7, 2, 4, 1.0f}};
  auto cal = MakeCal(PXG41);
  cal->SetTemp(22.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(cal->SetAdjustMode(true, c.index), c.status);
    EXPECT_EQ(cal->TempIndex(), c.tempIndex);
    EXPECT_EQ(cal->TempFraction(), c.fraction);
    cal->SetTemp(44.0f);  // stored, but the pinned set stays
    EXPECT_EQ(cal->TempIndex(), c.tempIndex);
    // The stored temperature is put back so that leaving adjust mode, after the loop, has 22.5 to
    // return to.
    cal->SetTemp(22.5f);
  }
  // Leaving adjust mode recomputes the index from the stored temperature: 22.5 gives set 0 and
  // fraction 0.5.
  EXPECT_EQ(cal->SetAdjustMode(false, 0), 0);
  EXPECT_EQ(cal->TempIndex(), 0);
  EXPECT_NEAR(cal->TempFraction(), 0.5f, 1e-6);
}

// ---- RF configuration ------------------------------------------------------------------

TEST(CalLookup, ConfigurationTablesHoldTheirEntries) {
  struct Entry {
    int i, gain, atten;
    double scale;
  };
  // The rows sit where the pattern changes. Entries 0 to 2 lower only the digital scale, then the
  // attenuator index climbs, and at 14 and 25 the gain index drops while the attenuator starts
  // again at 1.
  const Entry main[] = {{0, 2, 0, 0.9},  {1, 2, 0, 0.7},  {2, 2, 0, 0.5},  {3, 2, 1, 0.5},
                        {13, 2, 11, 0.5}, {14, 1, 1, 0.5}, {24, 1, 11, 0.5}, {25, 0, 1, 0.5},
                        {39, 0, 15, 0.5}};
  const Entry band3[] = {{0, 3, 0, 0.9},  {2, 3, 0, 0.5},  {3, 3, 1, 0.5},  {11, 3, 9, 0.5},
                         {12, 2, 0, 0.5}, {21, 2, 9, 0.5}, {22, 1, 1, 0.5}, {30, 1, 9, 0.5},
                         {31, 0, 1, 0.5}, {39, 0, 9, 0.5}};
  // From entry 28 on, the attenuator stays at 15 and the digital scale takes over in 1 dB steps:
  // entry 33 is six steps below 0.5, or 0.5 * 10^(-6/20) = 0.251.
  const Entry band0[] = {{0, 1, 2, 0.9},   {1, 1, 2, 0.7},    {3, 1, 3, 0.5},   {15, 1, 15, 0.5},
                         {16, 0, 4, 0.5},  {27, 0, 15, 0.5},  {28, 0, 15, 0.446}, {33, 0, 15, 0.251},
                         {39, 0, 15, 0.126}};
  // The lambda returns nothing, as ASSERT_EQ requires, and the size check guards the indexing that
  // follows.
  auto check = [](const std::vector<RFConfig>& t, const Entry* e, std::size_t n) {
    ASSERT_EQ(t.size(), 40u);
    for (std::size_t k = 0; k < n; ++k) {
      SCOPED_TRACE(e[k].i);
      EXPECT_EQ(t[e[k].i].gainIndex, e[k].gain);
      EXPECT_EQ(t[e[k].i].attenIndex, e[k].atten);
      EXPECT_EQ(t[e[k].i].digitalScale, e[k].scale);
    }
  };
  check(GetRFLevelConfigs(), main, std::size(main));
  check(GetRFLevelConfigsBand3(), band3, std::size(band3));
  check(GetRFLevelConfigsBand0(), band0, std::size(band0));
}

TEST(CalLookup, RFConfigChoosesTheLeastPowerfulReachingPathAndScalesToTheLevel) {
  // The entry column is the expected row of the configuration table. It gives the amplitude
  // formula its attenuation step, while gain and atten are what the caller sees of that row.
  struct Case {
    const char* what;
    PxgDeviceType type;
    double hz;
    float temp;
    double level;
    double amplMHz;   // where the closed-form amplitude is taken
    double amplTemp;  // and at which temperature
    int entry, gain, atten;
    double entryScale;
  } const cases[] = {
      // Selection at the lower grid point and temperature set (1000 MHz, 20 C):
      // 11 - 3.5 c >= -50 up to c = 17.
      {"between points", PXG41, 1010e6, 22.5f, -50, 1010, 22.5, 17, 1, 4, 0.5},
      {"level above every path", PXG41, 1010e6, 22.5f, 20, 1010, 22.5, 0, 2, 0, 0.9},
      {"3 dB above entry 0", PXG41, 1000e6, 20.0f, 14, 1000, 20, 0, 2, 0, 0.9},
      {"below every path", PXG41, 1000e6, 20.0f, -200, 1000, 20, 39, 0, 15, 0.5},
      // Past the 940 MHz switch the 960 MHz point selects: 10.54 - 3.5 c >= -30.
      {"past a path switch", PXG41, 945e6, 30.0f, -30, 945, 30, 11, 2, 9, 0.5},
      // Above the fifth table temperature the sixth set gives the amplitude.
      {"above the fifth temperature", PXG41, 2000e6, 44.0f, -10, 2000, 45, 5, 2, 3, 0.5},
      // PXG52 band 0: the 10 MHz point stands for everything below 17.5 MHz.
      {"PXG52 band 0", PXG52, 12e6, 25.0f, -60, 10, 25, 20, 0, 8, 0.5},
      {"PXG52 band 0 scaled entries", PXG52, 12e6, 25.0f, -120, 10, 25, 37, 0, 15, 0.158},
      {"PXG52 band 1", PXG52, 500e6, 20.0f, -40, 500, 20, 14, 1, 1, 0.5},
      {"PXG52 band 2", PXG52, 3000e6, 20.0f, 0, 3000, 20, 2, 2, 0, 0.5},
      // 8010 MHz lies past the 8000 MHz switch: 8020 MHz selects, 3.98 - 3.5 c >= -20.
      {"PXG52 band 3", PXG52, 8010e6, 20.0f, -20, 8010, 20, 6, 3, 4, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cal = MakeCal(c.type);
    cal->SetTemp(c.temp);
    cal->SetFrequency(c.hz);
    const RFConfig r = cal->GetRFConfig(c.level);
    EXPECT_EQ(r.gainIndex, c.gain);
    EXPECT_EQ(r.attenIndex, c.atten);
    // The path is selected at a table point, but the amplitude used for scaling is the one at the
    // actual frequency and temperature, so the remaining difference goes into the digital scale.
    const double ampl = devsim::SimRFAmpl(c.amplMHz, c.amplTemp, c.entry);
    // The level difference becomes a voltage ratio on top of the entry's own scale, cut off at
    // full scale. For the case 3 dB above entry 0, 0.9 * 10^(3/20) is about 1.27, so 1.0 is
    // expected.
    const double want = std::min(1.0, std::pow(10.0, (c.level - ampl) / 20.0) * c.entryScale);
    // The tolerance is relative because the expected scale gets very small for levels far below
    // the last entry.
    EXPECT_NEAR(r.digitalScale, want, want * 2e-5 + 1e-12);
  }
}

TEST(CalLookup, RFConfigUsesThePinnedTemperatureSetInAdjustMode) {
  auto cal = MakeCal(PXG41);
  cal->SetTemp(21.0f);
  cal->SetFrequency(3000e6);  // grid point 158
  for (int set : {0, 2, 5}) {
    SCOPED_TRACE(set);
    // From here on the 21 degrees stored above must not matter; both the choice of path and the
    // amplitude come from the pinned set.
    cal->SetAdjustMode(true, set);
    const double setTemp = devsim::SimCalTemp(set);
    // 9 - 3.5 c - 0.05 (T - 20) >= -20 selects c = 8 at every set here.
    const RFConfig r = cal->GetRFConfig(-20);
    EXPECT_EQ(r.gainIndex, 2);
    EXPECT_EQ(r.attenIndex, 6);
    // At set 0 the amplitude of entry 8 is 9 - 28 = -19, so reaching -20 takes 10^(-1/20) * 0.5,
    // about 0.446.
    const double want = std::pow(10.0, (-20 - devsim::SimRFAmpl(3000, setTemp, 8)) / 20.0) * 0.5;
    EXPECT_NEAR(r.digitalScale, want, want * 2e-5);
  }
}

TEST(CalLookup, RFConfigNeverReturnsANaNScale) {
  auto cal = MakeCal(PXG41);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double level : {nan, std::numeric_limits<double>::infinity(), -1e300}) {
    const RFConfig r = cal->GetRFConfig(level);
    // Both comparisons are false for a NaN, so the range check also rejects one. A scale of
    // exactly 0 is allowed, which is where a level like -1e300 ends up.
    EXPECT_TRUE(r.digitalScale >= 0.0 && r.digitalScale <= 1.0);
  }
}

// ---- I/Q offset ---------------------------------------------------------------------------

TEST(CalLookup, IQOffsetTakesTheNearestSetAndPointAndTruncates) {
  // Offsets are not interpolated, and a tie goes to the upper neighbour: 22.5 degrees takes set 1
  // and 22.4 set 0. The path switch still counts: 945 MHz is closer to 940 MHz, yet it takes point
  // 56 at 960 MHz on its own side.
  struct Case {
    PxgDeviceType type;
    double hz;
    float temp;
    int t, r;  // nearest set and grid point
  } const cases[] = {
      {PXG41, 1010e6, 22.5f, 1, 59}, {PXG41, 1009e6, 22.4f, 0, 58}, {PXG41, 945e6, 44.0f, 5, 56},
      {PXG41, 5990e6, 30.0f, 2, 308}, {PXG52, 945e6, 27.5f, 2, 57}, {PXG52, 12e6, 20.0f, 0, 0},
      {PXG52, 19e6, 20.0f, 0, 1},     {PXG52, 20000e6, 45.0f, 5, 1009},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    auto cal = MakeCal(c.type);
    cal->SetTemp(c.temp);
    cal->SetFrequency(c.hz);
    // Only the PXG52 adds a second offset that depends on the attenuator, so its 16 settings are
    // walked; a PXG41 is asked for setting 0 alone.
    const int attens = c.type == PXG52 ? 16 : 1;
    for (int a = 0; a < attens; ++a) {
      double i = devsim::SimIQOffsetI(c.t, c.r);
      double q = devsim::SimIQOffsetQ(c.t, c.r);
      if (c.type == PXG52) {
        i += devsim::SimIQOffsetAttenI(c.r, a);
        q += devsim::SimIQOffsetAttenQ(c.r, a);
      }
      const c32 v = cal->GetIQOffset32fc(a);
      EXPECT_EQ(v.real(), float(i));
      EXPECT_EQ(v.imag(), float(q));
      const IQ16 s = cal->GetIQOffset16sc(a);
      // The integer form drops the fraction toward zero for both signs, where rounding or flooring
      // would differ by one on some values.
      EXPECT_EQ(s.i, int(std::trunc(i)));
      EXPECT_EQ(s.q, int(std::trunc(q)));
      // This guards the test itself: with whole-number inputs, truncation and rounding could not
      // be told apart.
      EXPECT_NE(double(s.i), i);  // the synthetic values all carry fractions
    }
  }
}

TEST(CalLookup, IQOffsetSaturatesInsteadOfWrapping) {
  auto b = Synthetic52();
  // Point 34 is 500 MHz on the PXG52 grid and set 0 is 20 degrees, matching the lookup below. The
  // two parts add up to 64000.5 and -64000.5, well outside 16 bits, while either part alone would
  // fit.
  b->iqOffset[0][34] = {32000.5f, -32000.5f};
  b->iqOffsetAtten[34][3] = {32000.0f, -32000.0f};
  Calibration cal;
  cal.SetDeviceType(PXG52);
  cal.SetCalData(*b);
  cal.SetTemp(20.0f);
  cal.SetFrequency(500e6);
  const IQ16 s = cal.GetIQOffset16sc(3);
  EXPECT_EQ(s.i, 32767);
  EXPECT_EQ(s.q, -32768);
}

// ---- baseband tables ---------------------------------------------------------------------

TEST(CalLookup, BasebandLookupsFollowTheClosedForms) {
  // Past the end of a table the end value holds; nothing is extrapolated. The two limits differ,
  // so -20 MHz reads flatness at -16 but imbalance at -20.
  struct Case {
    double offsetHz;
    double flatMHz;  // where flatness is taken (clamped to +-16 MHz)
    double bbMHz;    // where imbalance is taken (the grid ends at +-25 MHz)
  } const cases[] = {
      {0, 0, 0},           {3.3e6, 3.3, 3.3},    {-7.77e6, -7.77, -7.77}, {16e6, 16, 16},
      {-20e6, -16, -20},   {24.9e6, 16, 24.9},   {-25.5e6, -16, -25},     {30e6, 16, 25},
      {-1e9, -16, -25},
  };
  for (PxgDeviceType type : {PXG41, PXG52}) {
    auto cal = MakeCal(type);
    // The points cover interpolation at 1010 MHz, extrapolation back from 960 MHz at 945 MHz, and
    // the sixth set, which answers for 44 degrees as if it were 45.
    const struct {
      double hz, mhz;
      float temp;
      double tempC;
    } points[] = {{1010e6, 1010, 22.5f, 22.5}, {945e6, 945, 31.0f, 31.0}, {2000e6, 2000, 44.0f, 45.0}};
    for (const auto& p : points) {
      cal->SetTemp(p.temp);
      cal->SetFrequency(p.hz);
      for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetHz);
        EXPECT_NEAR(cal->GetAmplFlatness(c.offsetHz), devsim::SimFlatness(p.mhz, p.tempC, c.flatMHz),
                    2e-6);
        EXPECT_NEAR(cal->GetImbalanceAmp(c.offsetHz),
                    devsim::SimImbalanceAmp(p.mhz, p.tempC, c.bbMHz), 2e-6);
        EXPECT_NEAR(cal->GetImbalancePhase(c.offsetHz),
                    devsim::SimImbalancePhase(p.mhz, p.tempC, c.bbMHz), 2e-7);
      }
    }
  }
}

// Reference transform pair in long double.
void NaiveDft(const std::complex<long double>* x, std::complex<long double>* y, int sign,
              long double scale) {
  // The sum for one output reads all sixteen inputs, so x and y must be different arrays.
  for (int k = 0; k < 16; ++k) {
    std::complex<long double> s = 0;
    for (int n = 0; n < 16; ++n)
      s += x[n] * std::polar(1.0L, sign * 2.0L * 3.14159265358979323846264338L * k * n / 16.0L);
    // The callers scale by 1/16 in the forward direction only, so a forward and an inverse
    // transform together return the input.
    y[k] = s * scale;
  }
}

// taps = IDFT(DFT(h)/16 * W) with W_i the correction at bin offset i.
void ReferenceTaps(const std::function<std::complex<long double>(int)>& weightOfShiftedBin,
                   std::complex<long double>* taps) {
  c64 h[16];
  GetLowpassFIRTaps_64fc(h, 16, 0.47, pxk::Window::Hamming, true);
  std::complex<long double> x[16], H[16], Y[16];
  for (int n = 0; n < 16; ++n) x[n] = {h[n].real(), h[n].imag()};
  NaiveDft(x, H, -1, 1.0L / 16);
  // The transform starts at zero offset, while the weights are numbered from the most negative
  // one. Adding 8 modulo 16 converts: bin 0 takes weight 8 at zero offset, and bin 8 takes weight
  // 0 at minus half the rate.
  for (int bin = 0; bin < 16; ++bin) Y[bin] = H[bin] * weightOfShiftedBin((bin + 8) % 16);
  NaiveDft(Y, taps, +1, 1.0L);
}

TEST(CalLookup, ImageRejectFiltersForConstantTables) {
  struct Case {
    float flat, amp, phase;
  } const cases[] = {{2.0f, 1.21f, 0.2f}, {0.5f, 0.81f, -0.3f}, {1.0f, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    auto b = Synthetic41();
    // The flatness value has no place in the expected taps, because the filters use flatness
    // relative to its value at zero offset and a constant cancels out.
    for (auto& t : b->iqAmpFlatness)
      for (auto& r : t)
        for (float& v : r) v = c.flat;
    for (auto& t : b->iqImbalanceAmp)
      for (auto& r : t)
        for (float& v : r) v = c.amp;
    for (auto& t : b->iqImbalancePhase)
      for (auto& r : t)
        for (float& v : r) v = c.phase;
    Calibration cal;
    cal.SetCalData(*b);
    // With constant tables, neither the temperature nor the frequency may influence the result, so
    // both are set away from table points.
    cal.SetTemp(33.0f);
    cal.SetFrequency(1234.5e6);
    c32 a[16], bb[16];
    double avgAmp, avgPhase;
    cal.GetImageRejectFilters(a, bb, 51.8e6, avgAmp, avgPhase);
    EXPECT_NEAR(avgAmp, c.amp, 1e-6);
    EXPECT_NEAR(avgPhase, c.phase, 1e-6);
    c64 h[16];
    GetLowpassFIRTaps_64fc(h, 16, 0.47, pxk::Window::Hamming, true);
    // The correction is split evenly between the two filters. An amplitude of 1.21 gives a root of
    // 1.1, which divides the first and multiplies the second; a phase of 0.2 turns them by +0.1
    // and -0.1.
    const double root = std::sqrt(double(c.amp));
    const std::complex<double> rot = std::polar(1.0, double(c.phase) / 2);
    for (int n = 0; n < 16; ++n) {
      const std::complex<double> wantA = h[n].real() / root * rot;
      const std::complex<double> wantB = h[n].real() * root * std::conj(rot);
      EXPECT_NEAR(a[n].real(), wantA.real(), 2e-6);
      EXPECT_NEAR(a[n].imag(), wantA.imag(), 2e-6);
      EXPECT_NEAR(bb[n].real(), wantB.real(), 2e-6);
      EXPECT_NEAR(bb[n].imag(), wantB.imag(), 2e-6);
    }
  }
}

TEST(CalLookup, ImageRejectFiltersForVaryingTablesMatchAReferenceTransform) {
  const double fMHz = 1010, tempC = 22.5, rate = 20e6;
  auto cal = MakeCal(PXG41);
  cal->SetTemp(float(tempC));
  cal->SetFrequency(fMHz * 1e6);
  c32 a[16], b[16];
  double avgAmp, avgPhase;
  cal->GetImageRejectFilters(a, b, rate, avgAmp, avgPhase);

  // Sixteen bins over 20 MHz are 1.25 MHz apart: index 0 is at -10 MHz, index 8 at zero and index
  // 15 at +8.75 MHz.
  auto offsetMHz = [&](int i) { return (-rate / 2 + i * rate / 16) / 1e6; };
  const double flat0 = devsim::SimFlatness(fMHz, tempC, 0.0);
  // Dividing the first weight by the second leaves the full phase rotation over the full amplitude
  // ratio, while the flatness term, common to both, cancels.
  auto weight = [&](int i, bool first) {
    const double off = offsetMHz(i);
    const long double g = devsim::SimFlatness(fMHz, tempC, off) / flat0;
    const long double am = devsim::SimImbalanceAmp(fMHz, tempC, off);
    const long double ph = devsim::SimImbalancePhase(fMHz, tempC, off);
    const std::complex<long double> rot = std::polar(1.0L, (first ? ph : -ph) / 2);
    return first ? g / std::sqrt(am) * rot : g * std::sqrt(am) * rot;
  };
  std::complex<long double> wantA[16], wantB[16];
  ReferenceTaps([&](int i) { return weight(i, true); }, wantA);
  ReferenceTaps([&](int i) { return weight(i, false); }, wantB);
  for (int n = 0; n < 16; ++n) {
    EXPECT_NEAR(a[n].real(), double(wantA[n].real()), 3e-6) << n;
    EXPECT_NEAR(a[n].imag(), double(wantA[n].imag()), 3e-6) << n;
    EXPECT_NEAR(b[n].real(), double(wantB[n].real()), 3e-6) << n;
    EXPECT_NEAR(b[n].imag(), double(wantB[n].imag()), 3e-6) << n;
  }
  // The inner eight bins lie at -5 .. +3.75 MHz; their mean offset is -0.625 MHz.
  EXPECT_NEAR(avgAmp, devsim::SimImbalanceAmp(fMHz, tempC, -0.625), 2e-6);
  // The closed form is linear in the offset, so the mean over the eight bins equals the value at
  // their mean offset.
  EXPECT_NEAR(avgPhase, devsim::SimImbalancePhase(fMHz, tempC, -0.625), 2e-7);
}

TEST(CalLookup, BadTablesNeverProduceNonFiniteFilters) {
  // Extrapolation past the 940 MHz switch from a ratio of 0.02 to one of 2
  // would go negative; erased words are NaN and are replaced at load.
  auto b = Synthetic41();
  // At 945 MHz the fraction is -0.75 from point 56, so the ratio would come out as 0.02 - 0.75 *
  // 1.98 = -1.465, and its square root would be NaN. The flatness rows go negative in the same
  // way.
  for (int t = 0; t < 6; ++t) {
    for (int k = 0; k < 33; ++k) {
      b->iqImbalanceAmp[t][56][k] = 0.02f;
      b->iqImbalanceAmp[t][57][k] = 2.0f;
      b->iqAmpFlatness[t][56][k] = 0.001f;
      b->iqAmpFlatness[t][57][k] = 900.0f;
    }
  }
  // Only the 30 degree set is erased. The reading of 31 degrees below blends it with the next set,
  // while 20 degrees does not touch it.
  std::memset(b->iqImbalancePhase[2], 0xFF, sizeof b->iqImbalancePhase[2]);
  Calibration cal;
  cal.SetCalData(*b);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // At 55 MHz the outer bins lie beyond the 25 MHz end of the imbalance grid, and a NaN rate
  // leaves no bin with a usable offset.
  for (double rate : {40e6, 22e6, 55e6, nan}) {
    for (float temp : {20.0f, 31.0f}) {
      cal.SetTemp(temp);
      cal.SetFrequency(945e6);
      c32 x[16], y[16];
      double avgAmp, avgPhase;
      cal.GetImageRejectFilters(x, y, rate, avgAmp, avgPhase);
      // The average ratio must also stay above zero, since a negative or zero amplitude ratio has
      // no meaning as a correction.
      EXPECT_TRUE(std::isfinite(avgAmp) && avgAmp > 0.0);
      EXPECT_TRUE(std::isfinite(avgPhase));
      for (int n = 0; n < 16; ++n) {
        // Asserting here stops at the first bad tap instead of reporting the same failure for the
        // rest.
        ASSERT_TRUE(std::isfinite(x[n].real()) && std::isfinite(x[n].imag()));
        ASSERT_TRUE(std::isfinite(y[n].real()) && std::isfinite(y[n].imag()));
      }
    }
  }
}

}  // namespace
