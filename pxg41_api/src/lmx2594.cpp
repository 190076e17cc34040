/*
 * Turns a requested output frequency into LMX2594 register words and works out the frequency those
 * words give. PlanLMX2594 decides everything in one pass: output band, channel divider and VCO
 * frequency, VCO core with its presets, then the multiplier of the 160 MHz step.
 * AppendLMXPlanFrames only encodes a finished plan, so a refused request writes no words.
 * SetFrequency and GetHWFrequency share that path. The factory sweep at the end steps a connected
 * unit through its VCO range and collects measured presets, the kind a plan prefers over the
 * data-sheet ones.
 */
#include "lmx2594.h"

#include <cmath>
#include <cstring>

#include "pxk/assert.h"
#include "usb.h"

// The tie-breaks of the denominator search and the rounding of the fraction
// depend on exact IEEE rounding; this unit is built without floating
// contraction so that every compiler and target plans the same frames.

const std::uint32_t LMXConfigTable2[kLMXConfigTable2Size] = {
    LMXFrame(0, 0x2516),  LMXFrame(0, 0x2494),  LMXFrame(75, 0x08C0), LMXFrame(46, 0x07FC),
    LMXFrame(45, 0xC0C2), LMXFrame(44, 0x0F24), LMXFrame(43, 0x0000), LMXFrame(42, 0x0000),
    LMXFrame(39, 0x3800), LMXFrame(38, 0x1C9C), LMXFrame(37, 0x0504), LMXFrame(36, 0x0032),
    LMXFrame(31, 0x43EC), LMXFrame(14, 0x1E70), LMXFrame(9, 0x1604),  LMXFrame(7, 0x00B2),
    LMXFrame(1, 0x0808),  LMXFrame(0, 0x2714),  LMXFrame(0, 0x271C)};

// Differs from LMXConfigTable2 in bit 2 of the later R0 frames, in R1 and in R75, which selects
// channel-divider code 1 instead of 3.
const std::uint32_t LMXCBBSweepConfig[kLMXConfigTable2Size] = {
    LMXFrame(0, 0x2516),  LMXFrame(0, 0x2490),  LMXFrame(75, 0x0840), LMXFrame(46, 0x07FC),
    LMXFrame(45, 0xC0C2), LMXFrame(44, 0x0F24), LMXFrame(43, 0x0000), LMXFrame(42, 0x0000),
    LMXFrame(39, 0x3800), LMXFrame(38, 0x1C9C), LMXFrame(37, 0x0504), LMXFrame(36, 0x0032),
    LMXFrame(31, 0x43EC), LMXFrame(14, 0x1E70), LMXFrame(9, 0x1604),  LMXFrame(7, 0x00B2),
    LMXFrame(1, 0x080F),  LMXFrame(0, 0x2710),  LMXFrame(0, 0x2718)};

// Min and Max name the two ends of a core's frequency range, not the smaller and larger value: the
// capacitor code of core 1 falls from 164 at 7500 MHz to 12 at 8600 MHz.
const double VCO_FCoreMinTable[8] = {0, 7500, 8600, 9800, 10800, 11960, 12900, 13900};
const double VCO_FCoreMaxTable[8] = {0, 8600, 9800, 10800, 11960, 12900, 13900, 15000};
const double VCO_CCoreMinTable[8] = {0, 164, 165, 158, 140, 183, 155, 175};
const double VCO_CCoreMaxTable[8] = {0, 12, 16, 19, 0, 36, 6, 19};
const double VCO_ACoreMinTable[8] = {0, 299, 356, 324, 383, 205, 242, 323};
const double VCO_ACoreMaxTable[8] = {0, 240, 247, 224, 244, 146, 163, 244};
// Must equal the upper ends of cores 1 to 6 in VCO_FCoreMaxTable, or DataSheetPresets would
// extrapolate beyond its core.
const double VCOCoreBoundaryTable[6] = {8600, 9800, 10800, 11960, 12900, 13900};

namespace {

constexpr double kPfdMHz = 160.0;
constexpr double kVcoMinMHz = 7500.0;
constexpr double kVcoMaxMHz = 15000.0;
// One count is 160 MHz / 480000000, a third of a hertz at the VCO.
constexpr std::uint32_t kFixedDenominator = 480000000u;
constexpr int kHighestChannelCode = 17;

// Output stage frequency and band of a request (0 = no synthesiser).
void ChooseBand(double f, bool isPxg52, int& band, double& h) {
  // On the PXG41 band 0 is an ordinary band with frames; the same two ranges are bands 1 and 2 on
  // the PXG52, where 0 is left to the low-frequency path.
  const bool straightBand = f > 2200.0 || (f > 700.0 && f <= 940.0);
  if (!isPxg52) {
    band = straightBand ? 1 : 0;
    h = straightBand ? f : 2.0 * f;
  } else if (f <= 6000.0) {
    band = straightBand ? 2 : 1;
    h = straightBand ? f : 2.0 * f;
  } else {
    band = 3;
    // The unit doubles the output above 14 GHz.
    h = f <= 14000.0 ? f : f / 2.0;
  }
}

// Picks the division that brings the VCO into its range: h = 2000 gives 8000 MHz with code 1,
// division 4. An h out of reach leaves values that PlanLMX2594 then refuses.
void ChooseDivider(double h, bool band3, LMXPlan& p) {
  if (band3) {
    p.divider = 2;
    if (h >= 7500.0) {
      p.vcoMHz = h;
      p.chanDivCode = 1;
      p.vcoDirect = true;
    } else {
      p.vcoMHz = 2.0 * h;
      p.chanDivCode = 0;
    }
    return;
  }
  if (h >= 3750.0) {
    p.vcoMHz = 2.0 * h, p.chanDivCode = 0, p.divider = 2;
  } else if (h >= 1875.0) {
    p.vcoMHz = 4.0 * h, p.chanDivCode = 1, p.divider = 4;
  } else if (h > 1400.0) {
    p.vcoMHz = 6.0 * h, p.chanDivCode = 2, p.divider = 6;
  } else {
    // Doubling moves two codes on, the factor 1.5 one code. h = 100 runs through 800, 1600, 3200
    // and 6400 (code 9), then becomes 9600 MHz at division 96, code 10, which the skip below turns
    // into 11.
    double v = 8.0 * h;
    int d = 8, c = 3;
    // The bound on c keeps absurdly low requests from overflowing d; they
    // are refused below anyway.
    while (v < 5000.0 && c <= kHighestChannelCode) {
      v *= 2.0;
      d *= 2;
      c += 2;
    }
    if (v < 7500.0) {
      v *= 1.5;
      d = d * 3 / 2;
      c += 1;
    }
    // Code 10 (division 72) is skipped: every code from it on is one higher.
    if (c > 9) c += 1;
    p.vcoMHz = v, p.chanDivCode = c, p.divider = d;
  }
}

int CoreOf(double v) {
  // The comparison is strict, so a frequency on a boundary belongs to the upper core: 8600 gives
  // core 2.
  for (int i = 0; i < 6; ++i)
    if (VCOCoreBoundaryTable[i] > v) return i + 1;
  return 7;
}

void DataSheetPresets(double v, LMXPlan& p) {
  const int i = p.core;
  // Interpolates linearly within the core. At 8000 MHz r = 500/1100, which gives capCtrl 95 and
  // dacISet 272 after rounding.
  const double r = (v - VCO_FCoreMinTable[i]) / (VCO_FCoreMaxTable[i] - VCO_FCoreMinTable[i]);
  p.capCtrl = static_cast<int>(
      std::floor(VCO_CCoreMinTable[i] + 0.5 - (VCO_CCoreMinTable[i] - VCO_CCoreMaxTable[i]) * r));
  p.dacISet = static_cast<int>(
      std::floor((VCO_ACoreMaxTable[i] - VCO_ACoreMinTable[i]) * r + VCO_ACoreMinTable[i] + 0.5));
  p.vcoSel = i;
  p.fromCBB = false;
}

// Takes the measured presets when the entry fits the register fields (VCO_SEL
// is a core 1..7); an entry that does not would write other bits or another
// register, so the data-sheet presets are used for it instead.
bool CBBPresets(double v, const PxgCBBData& cbb, LMXPlan& p) {
  const int k = CBBEntryIndex(v);
  const int sel = cbb.vcoSel[k];
  // Refuses before anything is written to p, so the fallback starts from a clean choice.
  if (sel < 1 || sel > 7) return false;
  p.vcoSel = sel;
  p.capCtrl = cbb.capCtrl[k];
  p.dacISet = cbb.dacISet[k];
  p.fromCBB = true;
  return true;
}

}  // namespace

bool CBBTablePresent(const PxgCBBData& cbb) {
  // Entry 0 serves only as this marker; lookups start at entry 1.
  return !(cbb.vcoSel[0] == 0xFF && cbb.capCtrl[0] == 0xFF && cbb.dacISet[0] == 0xFF);
}

int CBBEntryIndex(double vcoMHz) {
  // Entries are 20 MHz apart: 7500 MHz gives 1 and 15000 MHz gives 376. Entry k matches sweep row
  // k, measured at 7480 + 20k MHz.
  const double k = std::trunc((vcoMHz - 7500.0) / 20.0);
  if (!(k >= 0.0)) return 1;  // also NaN
  return k > 394.0 ? 395 : static_cast<int>(k) + 1;
}

int LMXChannelDivision(int code) {
  static const int kDivision[18] = {2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 72, 96, 128, 192, 256, 384, 512, 768};
  return code >= 0 && code < 18 ? kDivision[code] : 0;
}

int GetBestDenominator(double fraction, int divider, double freqMHz) {
  int limit = divider < 4 ? 25 : 40;
  if (freqMHz > 6000.0) limit = 80;
  if (freqMHz > 14000.0) limit = 160;
  int best = 13;
  double bestError = 1.0;
  for (int n = 13; n <= limit; ++n) {
    // The error is that of the fraction itself, hence the division by n. Only a smaller error
    // replaces the best, so the smallest n wins a tie: a fraction of 0.5 gives 14, and 0 gives 13.
    const double x = n * fraction;
    const double error = std::fabs(x - std::floor(x + 0.5)) / n;
    if (error < bestError) {
      best = n;
      bestError = error;
    }
  }
  return best;
}

LMXPlan PlanLMX2594(double f, bool digitalTuning, bool isPxg52, const PxgCBBData* cbb) {
  LMXPlan p;
  if (!std::isfinite(f) || f <= 0.0) return p;
  if (isPxg52 && f <= 17.5) {
    // The low-frequency path does not use the synthesiser.
    p.valid = true;
    p.producedMHz = f;
    return p;
  }
  ChooseBand(f, isPxg52, p.band, p.outMHz);
  ChooseDivider(p.outMHz, p.band == 3 && isPxg52, p);
  const double v = p.vcoMHz;
  // Codes run out when h is below about 9.77 MHz (7500 / 768). The returned plan may be partly
  // filled, so callers must test valid first.
  if (p.chanDivCode > kHighestChannelCode || !(v >= kVcoMinMHz && v <= kVcoMaxMHz)) return p;

  p.core = CoreOf(v);
  if (!(cbb && CBBTablePresent(*cbb) && CBBPresets(v, *cbb, p))) DataSheetPresets(v, p);

  // Splits v into whole 160 MHz steps and a remainder. With digital tuning, 1010 MHz on the PXG41
  // has v = 8080, so n = 50, rem = 80, den = 14 and num = 7.
  const double nWhole = std::floor(v / kPfdMHz);
  const double rem = v - kPfdMHz * nWhole;
  std::uint32_t n = static_cast<std::uint32_t>(nWhole);
  std::uint32_t den, num;
  if (digitalTuning) {
    den = static_cast<std::uint32_t>(GetBestDenominator(v / kPfdMHz - nWhole, p.divider, f));
    num = static_cast<std::uint32_t>(std::floor(rem * den / kPfdMHz + 0.5));
  } else {
    den = kFixedDenominator;
    num = static_cast<std::uint32_t>(std::floor(rem * static_cast<double>(kFixedDenominator) / kPfdMHz + 0.5));
  }
  // Rounding can lift the fraction to a full step; it is carried into n so that num stays below
  // den.
  if (num == den) {
    n += 1;
    num = 0;
  }
  p.n = n, p.num = num, p.den = den;

  // q is the whole ratio of VCO to output, 8 for 8080 and 1010 MHz. For a direct VCO above 14 GHz
  // the ratio is 0.5, which rounds to 1, and the doubling follows separately.
  const double q = std::floor(v / f + 0.5);
  double produced = (n + static_cast<double>(num) / den) * kPfdMHz / q;
  if (isPxg52 && f > 14000.0 && p.vcoDirect) produced *= 2.0;
  p.producedMHz = produced;
  p.frames = true;
  p.valid = true;
  return p;
}

// Encodes the plan as one word per register, 13 or 14 in all; words needs that much room from
// index on.
void AppendLMXPlanFrames(const LMXPlan& p, bool isPxg52, int& index, std::uint32_t* words) {
  PXG_ASSERT(p.valid && p.frames);
  auto add = [&](int reg, int data) { LMX2594::AddLMXCommand(index, words, LMXFrame(reg, data)); };
  add(78, 0x0001 | (p.capCtrl & 0xFF) << 1);
  // Bits 15:14 of R20 are 01 for every core (the data sheet's value); only
  // VCO_SEL (bits 13:11) changes.
  add(20, 0x4448 | (p.vcoSel & 0x7) << 11);
  add(17, p.dacISet & 0x1FF);
  add(75, 0x0800 | (p.chanDivCode & 0x1F) << 6);
  // 32-bit values are split over two registers: the fixed denominator 0x1C9C3800 puts 0x3800 in
  // R39 and 0x1C9C in R38.
  add(39, static_cast<int>(p.den & 0xFFFF));
  add(38, static_cast<int>(p.den >> 16));
  if (isPxg52) {
    add(45, p.vcoDirect ? 0xC8F2 : 0xC0F2);
    add(44, p.band == 3 ? 0x32A4 : 0x0064);
  } else {
    int r44 = p.band == 1 ? 0x32A4 : 0x3264;
    // Only the high byte is replaced (0x32A4 becomes 0x0FA4); the low byte still tells the bands
    // apart.
    if (p.outMHz > 3400.0 && p.outMHz <= 4380.0) r44 = (r44 & 0x00FF) | 0x0F00;
    add(44, r44);
  }
  add(43, static_cast<int>(p.num & 0xFFFF));
  add(42, static_cast<int>(p.num >> 16));
  add(37, p.vcoMHz >= 10000.0 ? 0x0604 : 0x0504);
  add(36, static_cast<int>(p.n & 0xFFFF));
  add(31, p.chanDivCode == 0 ? 0x03EC : 0x43EC);
  // R0 must stay last: writing it with bit 3 (FCAL_EN) set starts the VCO calibration, which needs
  // the new settings in place.
  add(0, 0x271C);
}

void LMX2594::AddLMXCommand(int& index, std::uint32_t* words, std::uint32_t frame) {
  // The frame moves up to bits 8..31 to free the low byte: R0 with 0x271C becomes 0x00271C0D.
  words[index++] = (frame & 0xFFFFFFu) << 8 | 0x0Du;
}

void LMX2594::AddInitialize(int& index, std::uint32_t* words) {
  words[index++] = 0x00B7002Fu;
  words[index++] = 0x0802001Fu;  // wait 2050 ticks
  for (std::uint32_t frame : LMXConfigTable2) AddLMXCommand(index, words, frame);
}

namespace {
bool ApplyPlan(const LMXPlan& p, int& index, std::uint32_t* words, double& freqMHz, bool digitalTuning,
               bool isPxg52) {
  if (!p.valid) return false;
  // The low-frequency path succeeds without words and leaves freqMHz as requested.
  if (!p.frames) return true;
  AppendLMXPlanFrames(p, isPxg52, index, words);
  if (digitalTuning) freqMHz = p.producedMHz;
  return true;
}
}  // namespace

bool LMX2594::_SetFrequencyCBB(int& index, std::uint32_t* words, double& freqMHz, bool digitalTuning,
                               bool isPxg52, const PxgCBBData& cbb) {
  return ApplyPlan(PlanLMX2594(freqMHz, digitalTuning, isPxg52, &cbb), index, words, freqMHz, digitalTuning,
                   isPxg52);
}

bool LMX2594::_SetFrequencyNoCBB(int& index, std::uint32_t* words, double& freqMHz, bool digitalTuning,
                                 bool isPxg52) {
  return ApplyPlan(PlanLMX2594(freqMHz, digitalTuning, isPxg52, nullptr), index, words, freqMHz, digitalTuning,
                   isPxg52);
}

bool LMX2594::SetFrequency(int& index, std::uint32_t* words, double& freqMHz, bool digitalTuning, bool isPxg52,
                           const PxgCBBData& cbb) {
  if (CBBTablePresent(cbb)) return _SetFrequencyCBB(index, words, freqMHz, digitalTuning, isPxg52, cbb);
  return _SetFrequencyNoCBB(index, words, freqMHz, digitalTuning, isPxg52);
}

double LMX2594::GetHWFrequency(double freqHz, bool digitalTuning, bool isPxg52, const PxgCBBData& cbb) {
  // Runs a real retune into a buffer that is thrown away; it must hold the longest frame list.
  // With digital tuning off the request comes back unchanged but for the unit conversion.
  std::uint32_t scratch[kMaxRetuneWords];
  int index = 0;
  double mhz = freqHz / 1e6;
  if (!SetFrequency(index, scratch, mhz, digitalTuning, isPxg52, cbb)) return freqHz;
  return mhz * 1e6;
}

CBBSweepSetting CBBSweepFraction(std::uint32_t m) {
  const double x = 4.0 * m / 160.0;
  const std::uint32_t n = static_cast<std::uint32_t>(x);
  const double e = x - n;
  // A whole multiple is returned here because the bisection yields only odd numerators and could
  // not reach 0.
  if (e < std::ldexp(1.0, -16)) return {n, 0u, 0xFFFFFFFFu};
  std::uint32_t num = 1, den = 2;
  // Halving steps: at most 8 before the error falls below 2^-8.
  while (std::fabs(static_cast<double>(num) / den - e) >= std::ldexp(1.0, -8)) {
    // Steps to the neighbouring odd numerator at twice the denominator. m = 1875 gives x = 46.875
    // and goes 1/2, 3/4, 7/8, so the result is {46, 7, 8}.
    num = static_cast<double>(num) / den <= e ? 2 * num + 1 : 2 * num - 1;
    den *= 2;
  }
  return {n, num, den};
}

int pxgGetCBBTable(std::vector<std::vector<std::uint32_t>>& rows) {
  USBDevice dev;
  // When the connection fails, rows keeps its old contents; after this point an error leaves it
  // empty.
  if (!dev.Connect(kCBBSweepSerial)) return -1;
  rows.clear();
  rows.reserve(kCBBSweepRows);
  dev.ConfigLMXSPI(LMXCBBSweepConfig, kLMXConfigTable2Size);
  for (int row = 0; row < kCBBSweepRows; ++row) {
    const std::uint32_t m = CBBSweepRowMHz(row);
    // Applies from row 378 on; these rows keep the table at its full 396 entries.
    if (m > kCBBSweepLastMeasured) {
      rows.push_back({m, 0u, 0u, 0u});
      continue;
    }
    const CBBSweepSetting s = CBBSweepFraction(m);
    dev.ReconfigLMXFreq(s.n, s.num, s.den);
    // A table with unmeasured rows would be written to the unit as if it
    // were good: the first point that does not lock (or a failed transfer)
    // ends the sweep with an error and no rows.
    std::uint32_t vcoSel = 0, capCtrl = 0, dacISet = 0;
    if (!dev.GetCBBVals(vcoSel, capCtrl, dacISet)) {
      const bool usbFailed = dev.HasFailed();
      dev.Disconnect();
      rows.clear();
      return usbFailed ? PXG_STATUS_USB_ERROR : PXG_STATUS_INVALID_OPERATION;
    }
    rows.push_back({m, vcoSel, capCtrl, dacISet});
  }
  // The configuration and retune calls return nothing that is checked above, so the failure state
  // is asked once more before the table counts as good.
  const bool usbFailed = dev.HasFailed();
  dev.Disconnect();
  if (usbFailed) {
    rows.clear();
    return PXG_STATUS_USB_ERROR;
  }
  return PXG_STATUS_SUCCESS;
}
