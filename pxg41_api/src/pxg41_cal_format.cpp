/*
 * Gives calibration blocks their neutral contents, replaces implausible values in loaded blocks
 * and sums the PXG52 words. The templates rely on the field names both block types share, and the
 * one table only the PXG52 has is handled beside them. The repair falls back to the values
 * construction writes, so a repaired entry looks like one that was never calibrated.
 */
#include "pxg41_cal_format.h"

#include <cmath>
#include <cstring>

namespace {

void FillFloats(float* dst, std::size_t n, float value) noexcept {
  for (std::size_t k = 0; k < n; ++k) dst[k] = value;
}

template <typename Block>
void FillDefaults(Block& b) noexcept {
  b.calDate = 0;
  FillFloats(b.measuredTemp, PXG_CAL_TEMPS, 0.0f);
  // The first element's address and the total size let one loop cover the whole table, whatever
  // the model's RF step count: 6 * 309 * 40 = 74160 floats for a PXG41.
  FillFloats(&b.rfAmpl[0][0][0], sizeof(b.rfAmpl) / sizeof(float), 0.0f);
  std::memset(b.iqOffset, 0, sizeof(b.iqOffset));
  // Linear factors start at 1, the neutral value, because 0 would end up as a divisor.
  FillFloats(&b.iqAmpFlatness[0][0][0], sizeof(b.iqAmpFlatness) / sizeof(float), 1.0f);
  FillFloats(&b.unused[0][0][0], sizeof(b.unused) / sizeof(float), 0.0f);
  FillFloats(&b.iqImbalanceAmp[0][0][0], sizeof(b.iqImbalanceAmp) / sizeof(float), 1.0f);
  FillFloats(&b.iqImbalancePhase[0][0][0], sizeof(b.iqImbalancePhase) / sizeof(float), 0.0f);
  std::memset(b.filler, 0xFF, sizeof(b.filler));
  b.dacCountsPerPPM = PXG_DEFAULT_DAC_COUNTS_PER_PPM;
  b.dacLog[0] = PXG_DEFAULT_DAC_VALUE;
  for (int k = 1; k < PXG_DAC_LOG_ENTRIES; ++k) b.dacLog[k] = PXG_DAC_LOG_FREE;
}

bool InRange(float v, float lo, float hi) noexcept {
  // Written so that NaN fails.
  return v >= lo && v <= hi;
}

// Despite the name, a bad value becomes the fallback, not the nearest limit: an amplitude of 150
// turns into 0, not 100.
int ClampField(float* v, std::size_t n, float lo, float hi, float fallback) noexcept {
  int replaced = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (!InRange(v[k], lo, hi)) {
      v[k] = fallback;
      ++replaced;
    }
  }
  return replaced;
}

// All or nothing: 20, 30, 25 fails at the third entry, so all six become 0 and the count is 6.
// Equal neighbours pass, so the all-zero default set counts as unchanged.
int SanitizeTemps(float* t) noexcept {
  bool ok = true;
  for (int k = 0; k < PXG_CAL_TEMPS; ++k) {
    if (!InRange(t[k], kCalTempMin, kCalTempMax)) ok = false;
    if (k > 0 && ok && t[k] < t[k - 1]) ok = false;
  }
  if (ok) return 0;
  FillFloats(t, PXG_CAL_TEMPS, 0.0f);
  return PXG_CAL_TEMPS;
}

int SanitizeIQ(PxgCalIQ* v, std::size_t n) noexcept {
  int replaced = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (!InRange(v[k].i, -kCalIQOffsetLimit, kCalIQOffsetLimit)) {
      v[k].i = 0.0f;
      ++replaced;
    }
    if (!InRange(v[k].q, -kCalIQOffsetLimit, kCalIQOffsetLimit)) {
      v[k].q = 0.0f;
      ++replaced;
    }
  }
  return replaced;
}

template <typename Block>
int SanitizeCommon(Block& b) noexcept {
  int n = SanitizeTemps(b.measuredTemp);
  n += ClampField(&b.rfAmpl[0][0][0], sizeof(b.rfAmpl) / sizeof(float), kCalRFAmplMin, kCalRFAmplMax,
                  0.0f);
  n += SanitizeIQ(&b.iqOffset[0][0], sizeof(b.iqOffset) / sizeof(PxgCalIQ));
  n += ClampField(&b.iqAmpFlatness[0][0][0], sizeof(b.iqAmpFlatness) / sizeof(float),
                  kCalFlatnessMin, kCalFlatnessMax, 1.0f);
  n += ClampField(&b.iqImbalanceAmp[0][0][0], sizeof(b.iqImbalanceAmp) / sizeof(float),
                  kCalImbalanceAmpMin, kCalImbalanceAmpMax, 1.0f);
  n += ClampField(&b.iqImbalancePhase[0][0][0], sizeof(b.iqImbalancePhase) / sizeof(float),
                  -kCalImbalancePhaseLimit, kCalImbalancePhaseLimit, 0.0f);
  return n;
}

}  // namespace

Pxg41CalData::Pxg41CalData() noexcept { FillDefaults(*this); }

Pxg52CalData::Pxg52CalData() noexcept {
  checksum = 0;
  FillDefaults(*this);
  std::memset(iqOffsetAtten, 0, sizeof(iqOffsetAtten));
  // No flash page holds these two bytes; keep them deterministic so that a
  // block and its cache file compare byte for byte.
  tail[0] = tail[1] = 0xFF;
}

PxgCBBData::PxgCBBData() noexcept {
  word = 1;
  std::memset(vcoSel, 0xFF, sizeof(vcoSel));
  std::memset(capCtrl, 0xFF, sizeof(capCtrl));
  std::memset(dacISet, 0xFF, sizeof(dacISet));
  std::memset(rest, 0xFF, sizeof(rest));
}

// Starts after the checksum field itself and wraps modulo 2^32. Any repair by SanitizeCalData
// alters summed words, so a comparison with the stored checksum has to come first.
std::uint32_t ComputeChecksum52(const Pxg52CalData& block) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&block) + 4;
  std::uint32_t sum = 0;
  for (int k = 0; k < PXG52_CHECKSUM_WORDS; ++k) {
    std::uint32_t w;
    std::memcpy(&w, bytes + 4 * static_cast<std::size_t>(k), 4);
    sum += w;
  }
  return sum;
}

int SanitizeCalData(Pxg41CalData& block) noexcept { return SanitizeCommon(block); }

int SanitizeCalData(Pxg52CalData& block) noexcept {
  return SanitizeCommon(block) +
         SanitizeIQ(&block.iqOffsetAtten[0][0], sizeof(block.iqOffsetAtten) / sizeof(PxgCalIQ));
}
