/*
 * Keeps the digital-modulation record within its limits and derives from it what a builder needs.
 * A setter returns false before it touches the record, so a refused request leaves the old value
 * in force; otherwise it stores the value, adjusted where the setting has a range. Tables of
 * points, offsets and taps first pass a validator that stops at the first fault and gives its
 * reason only if the caller passed a string. Symbol rate and oversample are coupled through the
 * limits on their product, so changing either runs the same rate clamp.
 */
#include "generators/digital_mod_settings.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

bool Finite(double v) { return std::isfinite(v); }

// NaN passes through both comparisons unchanged, so the callers test Finite first.
double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

void Say(QString* why, const QString& text) {
  if (why) *why = text;
}

bool OfferedModulation(int mod) {
  // The range test relies on the enum order; the types inside it that the page does not offer are
  // taken out by name.
  return (mod >= DigitalModBPSK && mod <= DigitalMod16FSK && mod != DigitalMod16APSK && mod != DigitalMod32APSK &&
          mod != DigitalModQAM4096) ||
         mod == DigitalModCustom;
}

}  // namespace

std::vector<float> DigitalModSettings::DefaultCustomTaps() {
  std::vector<float> taps(33);
  // 33 is 8 x 4 + 1, the length GetFilter gives for the default 8 symbols at oversample 4.
  DSP::GetRRCFilter_32f(taps.data(), 33, 0.35, 4);
  return taps;
}

DigitalModSettings DigitalModPreset(const CustomIQMod& keepCustomMod) {
  DigitalModSettings s;
  s.customMod = keepCustomMod;
  return s;
}

bool SetTriggerMode(DigitalModSettings& s, int mode) {
  if (mode != DigitalModTriggerContinuous && mode != DigitalModTriggerSingle) return false;
  s.triggerMode = mode;
  return true;
}

bool SetIdleInterval(DigitalModSettings& s, double seconds) {
  if (!Finite(seconds)) return false;
  s.idleInterval = Clamp(seconds, 0.0, 1.0);
  return true;
}

namespace {
// The limits are sample rates, so dividing by os turns them into symbol rates: at os 4 the range
// is 3125 to 13.5e6 symbols per second. os must be positive.
double ClampRate(double rate, int os) {
  const double lo = kMinDigitalSampleRate / os;
  const double hi = kMaxDigitalSampleRate / os;
  if (rate < lo) return lo;
  return std::min(rate, hi);
}
}  // namespace

bool SetSymbolRate(DigitalModSettings& s, double rate) {
  if (!Finite(rate)) return false;
  s.symbolRate = ClampRate(rate, s.oversample);
  return true;
}

bool SetModulationType(DigitalModSettings& s, int mod) {
  if (!OfferedModulation(mod)) return false;
  s.modulation = static_cast<DigitalMod>(mod);
  return true;
}

bool SetFilterType(DigitalModSettings& s, int type) {
  if (type < FilterTypeRectangular || type > FilterTypeHalfSine) return false;
  s.filterType = static_cast<FilterType>(type);
  return true;
}

bool SetBitSource(DigitalModSettings& s, int source) {
  if (source != 7 && source != 9 && source != 15 && source != 21 && source != kBitSourceCustom) return false;
  s.sequence = source;
  return true;
}

bool SetSequenceSeed(DigitalModSettings& s, int seed) {
  // The most negative int has no positive counterpart, and std::abs of it is undefined, so it is
  // caught first.
  s.sequenceSeed = seed == INT_MIN ? INT_MAX : std::abs(seed);
  return true;
}

bool SetFilterAlpha(DigitalModSettings& s, double alpha) {
  if (!Finite(alpha)) return false;
  s.filterAlpha = Clamp(alpha, 0.01, 0.99);
  return true;
}

bool SetFilterLength(DigitalModSettings& s, int symbols) {
  s.filterLength = std::min(std::max(symbols, 4), 32);
  return true;
}

bool SetFskDeviation(DigitalModSettings& s, double hz) {
  if (!Finite(hz)) return false;
  s.fskDeviation = Clamp(hz, 1.0, 10e6);
  return true;
}

bool SetIQScaling(DigitalModSettings& s, double scale) {
  if (!Finite(scale)) return false;
  s.iqScaling = Clamp(scale, 0.1, 1.0);
  return true;
}

bool SetOversample(DigitalModSettings& s, int os) {
  const bool offered = os == 2 || os == 4 || os == 8 || os == 16 || os == 32 || os == 64;
  s.oversample = offered ? os : 4;
  // Must follow the store, since the clamp reads the new factor. Going from 4 to 64 lowers the
  // ceiling to 843750, so a rate of 1e6 drops to that; going back to 4 does not restore it.
  ClampSymbolRateWithOversample(s);
  return true;
}

void ClampSymbolRateWithOversample(DigitalModSettings& s) {
  // A rate that is not finite stays as it is; clamping would turn an infinite one into an ordinary
  // limit.
  if (Finite(s.symbolRate)) s.symbolRate = ClampRate(s.symbolRate, s.oversample);
}

bool IsBitText(const QString& text) {
  for (const QChar c : text) {
    if (c != QLatin1Char('0') && c != QLatin1Char('1')) return false;
  }
  return true;
}

bool SetDataSequence(DigitalModSettings& s, const QString& bits, QString* why) {
  // The length comes first, so an oversized text is refused without scanning it.
  if (bits.size() > kMaxBitSequenceLength) {
    Say(why, QStringLiteral("Bit sequence longer than %1 bits").arg(kMaxBitSequenceLength));
    return false;
  }
  if (!IsBitText(bits)) {
    Say(why, QStringLiteral("Bit sequence holds characters other than 0 and 1"));
    return false;
  }
  s.customBits = bits;
  return true;
}

bool ValidateCustomMod(const CustomIQMod& mod, QString* why) {
  const auto n = mod.points.size();
  // The size range is tested before the cast, so BitsPerSymbolOf gets at most 4096 and the
  // conversion to int cannot overflow.
  if (n < static_cast<std::size_t>(kMinConstellationPoints) || n > static_cast<std::size_t>(kMaxConstellationPoints) ||
      BitsPerSymbolOf(static_cast<int>(n)) == 0) {
    Say(why, QStringLiteral("The number of symbol states should be a power of two."));
    return false;
  }
  for (const c32& p : mod.points) {
    if (!std::isfinite(p.real()) || !std::isfinite(p.imag())) {
      Say(why, QStringLiteral("Constellation point is not a finite number"));
      return false;
    }
  }
  // The offset count need not equal the point count: a symbol picks an offset, and the offset
  // steps around the points. Without the differential flag the offsets are not checked at all.
  if (mod.differential) {
    const auto m = mod.offsets.size();
    if (m < static_cast<std::size_t>(kMinConstellationPoints) || m > static_cast<std::size_t>(kMaxConstellationPoints) ||
        BitsPerSymbolOf(static_cast<int>(m)) == 0) {
      Say(why, QStringLiteral("The number of symbol states should be a power of two."));
      return false;
    }
    for (int o : mod.offsets) {
      if (o < -kMaxDiffOffset || o > kMaxDiffOffset) {
        Say(why, QStringLiteral("Differential offset outside -4096 .. 4096"));
        return false;
      }
    }
  }
  return true;
}

bool SetCustomMod(DigitalModSettings& s, const CustomIQMod& mod, QString* why) {
  if (!ValidateCustomMod(mod, why)) return false;
  s.customMod = mod;
  return true;
}

bool ValidatePulseTaps(const float* taps, int n, QString* why) {
  if (n < kMinPulseTaps || n > kMaxPulseTaps || taps == nullptr) {
    Say(why, QStringLiteral("Number of taps should be between 4 and 256."));
    return false;
  }
  // Signed sum against the sum of magnitudes: taps 1, -1, 1, -1 give 0 against 4 and are refused,
  // while 0.5, -0.25, 0.5, 0.25 give 1 against 1.5 and pass. All-zero taps fail too, because 0 > 0
  // is false.
  double sum = 0.0, mag = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(taps[i])) {
      Say(why, QStringLiteral("Filter tap is not a finite number"));
      return false;
    }
    sum += taps[i];
    mag += std::fabs(taps[i]);
  }
  // The taps are scaled by os / sum: a sum that vanishes against the taps'
  // own size would blow them up (or divide by zero).
  if (!(std::fabs(sum) > 1e-6 * mag) || !(std::fabs(sum) > 1e-30)) {
    Say(why, QStringLiteral("The filter taps add up to zero"));
    return false;
  }
  return true;
}

bool ValidateChannelTaps(const c32* taps, int n, QString* why, int minTaps) {
  // The pointer must not be null even when minTaps allows a count of 0.
  if (n < minTaps || n > kMaxPulseTaps || taps == nullptr) {
    Say(why, QStringLiteral("Number of taps should be between %1 and %2.").arg(minTaps).arg(kMaxPulseTaps));
    return false;
  }
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(taps[i].real()) || !std::isfinite(taps[i].imag())) {
      Say(why, QStringLiteral("Filter tap is not a finite number"));
      return false;
    }
  }
  return true;
}

bool SetCustomTaps(DigitalModSettings& s, const std::vector<float>& taps, QString* why) {
  // An empty table skips the validator, which would refuse it for having fewer than 4 taps.
  if (!taps.empty() && !ValidatePulseTaps(taps.data(), static_cast<int>(taps.size()), why)) return false;
  s.customTaps = taps;
  return true;
}

double SampleRate(const DigitalModSettings& s) { return s.symbolRate * s.oversample; }

int BitsPerSymbolOf(int count) {
  // A power of two has a single bit set, which count & (count - 1) clears: 16 & 15 is 0 and the
  // loop ends at b = 4, but 6 & 5 is 4, so 6 gives 0.
  if (count < 2 || (count & (count - 1)) != 0) return 0;
  int b = 0;
  while ((1 << b) < count) ++b;
  return b;
}

int BitsPerSymbol(const CustomIQMod& mod) {
  // In a differential constellation the symbol value indexes the offsets, so 4 offsets over 8
  // points carry 2 bits per symbol, not 3.
  return BitsPerSymbolOf(static_cast<int>(mod.differential ? mod.offsets.size() : mod.points.size()));
}

CustomIQMod SelectedMod(const DigitalModSettings& s) {
  if (s.modulation == DigitalModCustom) return s.customMod;
  return GetIQModulation(s.modulation);
}

std::vector<float> GetFilter(const DigitalModSettings& s) {
  // Custom taps are returned as stored, whatever the oversample, and may be empty; BuildFskPattern
  // refuses an empty result.
  if (s.filterType == FilterTypeCustom) return s.customTaps;
  // A record not made through the setters may carry any numbers: keep the
  // design within the page's own limits (at most 32 x 64 + 1 taps).
  const int os = std::min(std::max(s.oversample, 1), 64);
  // The extra tap makes the count odd for every even oversample, which leaves a middle tap.
  const int n = std::min(std::max(s.filterLength, 4), 32) * os + 1;
  std::vector<float> taps(static_cast<std::size_t>(n));
  switch (s.filterType) {
    case FilterTypeRectangular:
      DSP::GetRectangularFilter_32f(taps.data(), n, 1.0 / os, os);
      break;
    case FilterTypeRaisedCosine:
      DSP::GetRaisedCosineFilter_32f(taps.data(), n, s.filterAlpha, os);
      break;
    case FilterTypeRootRaisedCosine:
      DSP::GetRRCFilter_32f(taps.data(), n, s.filterAlpha, os);
      break;
    case FilterTypeGaussian:
      DSP::GetGaussianFilter_32f(taps.data(), n, s.filterAlpha, os);
      break;
    case FilterTypeHalfSine:
      DSP::GetHalfSineFilter_32f(taps.data(), n, os);
      break;
    default:
      // An unknown type ends as an empty list, which callers must treat as no filter.
      taps.clear();
      break;
  }
  return taps;
}
