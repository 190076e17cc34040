/*
 * Turns digital modulation settings into a finished sample pattern: bits become symbols, symbols
 * become constellation points, and a cyclic pulse shaper turns the points into a burst followed by
 * idle zeros. BuildDigitalModPattern runs the stages in order and ends early with a refusal text
 * or a cancelled mark. The pattern size is worked out before the symbols are made, and the two
 * counts are compared before the burst is written. Differential modulations send one extra point,
 * the starting reference, which has to be counted at each of these stages.
 */
#include "generators/digital_mod.h"

#include <cmath>

#include "dsp/error_queue.h"
#include "dsp/prbs.h"
#include "dsp/signal_utils.h"
#include "generators/pulse_shaper.h"

ModPattern RefusedModPattern(const QString& why) {
  ModPattern p;
  p.refusal = why.isEmpty() ? QStringLiteral("The pattern is empty") : why;
  return p;
}

ModPattern CancelledModPattern() {
  ModPattern p;
  p.cancelled = true;
  return p;
}

// Keeps the low `order` bits of the seed. An all-zero register would never produce a 1, so 0
// becomes 1: for order 9, seed 512 reduces to 0 and gives 1, while seed 515 gives 3.
unsigned EffectivePNSeed(int order, int seed) {
  if (order < 1 || order > 31) return 1u;
  const unsigned reduced = static_cast<unsigned>(seed) & ((1u << order) - 1u);
  return reduced == 0u ? 1u : reduced;
}

std::vector<int> BuildSymbols(const DigitalModSettings& s, int b, QString* why) {
  std::vector<int> symbols;
  auto say = [why](const QString& t) {
    if (why) *why = t;
  };
  if (b < 1 || b > 16) {
    say(QStringLiteral("The number of symbol states should be a power of two."));
    return symbols;
  }
  if (s.sequence == kBitSourceCustom) {
    const QString& text = s.customBits;
    if (text.size() > kMaxBitSequenceLength) {
      say(QStringLiteral("Bit sequence longer than %1 bits").arg(kMaxBitSequenceLength));
      return symbols;
    }
    if (!IsBitText(text)) {
      say(QStringLiteral("Bit sequence holds characters other than 0 and 1"));
      return symbols;
    }
    // Bits left over after the last whole symbol are dropped: 10 bits at 4 per symbol give 2
    // symbols.
    const int count = static_cast<int>(text.size()) / b;
    if (count < 1) {
      say(QStringLiteral("Bit sequence shorter than one symbol"));
      return symbols;
    }
    symbols.resize(static_cast<std::size_t>(count));
    const QChar* c = text.constData();
    for (int k = 0; k < count; ++k) {
      int v = 0;
      // The first bit of a group is the most significant, so 110 reads as 6.
      for (int i = 0; i < b; ++i) v = (v << 1) | (c[k * b + i] == QLatin1Char('1') ? 1 : 0);
      symbols[static_cast<std::size_t>(k)] = v;
    }
    return symbols;
  }
  const int order = s.sequence;
  if (order != 7 && order != 9 && order != 15 && order != 21) {
    say(QStringLiteral("Unknown bit source %1").arg(order));
    return symbols;
  }
  const unsigned seed = EffectivePNSeed(order, s.sequenceSeed);
  // The mask is tested again because a returned seed of 1 does not tell whether it was replaced.
  // The replacement is only reported; the build goes on.
  if ((static_cast<unsigned>(s.sequenceSeed) & ((1u << order) - 1u)) == 0u) {
    SysErr::AddSystemError(ErrSettingClamped,
                           QStringLiteral("PN%1 seed %2 gives no bits; seed 1 used").arg(order).arg(s.sequenceSeed));
  }
  const BitVector period = GetPNSequence(order, seed);
  const int n = period.Size();
  // The period written b times holds exactly n symbols of b bits.
  symbols.resize(static_cast<std::size_t>(n));
  const std::uint8_t* bits = period.data();
  int pos = 0;
  for (int k = 0; k < n; ++k) {
    int v = 0;
    for (int i = 0; i < b; ++i) {
      v = (v << 1) | bits[pos];
      // Groups run across the end of the period. For 127 bits at 4 per symbol, symbol 31 takes
      // bits 124, 125, 126 and 0; after 127 symbols the position is back at 0, so the pattern
      // repeats without a break.
      if (++pos == n) pos = 0;
    }
    symbols[static_cast<std::size_t>(k)] = v;
  }
  return symbols;
}

// The sizes are stored before the limit is tested, so they are filled in even when an oversized
// pattern returns false. `extra` counts points beyond the data symbols: PN9 with one extra at 4
// samples per symbol gives (511 + 1) x 4 = 2048.
bool PatternSize(const DigitalModSettings& s, int b, int extra, std::int64_t* burst, std::int64_t* idle, QString* why) {
  if (b < 1) return false;
  // A PN source yields as many symbols as its period has bits, whatever b is. An order outside
  // 1..30 counts as 0 here, and BuildSymbols gives the reason for the refusal.
  const std::int64_t symbols = s.sequence == kBitSourceCustom ? static_cast<std::int64_t>(s.customBits.size()) / b
                                                              : (s.sequence >= 1 && s.sequence <= 30 ? (std::int64_t{1} << s.sequence) - 1 : 0);
  const double fs = s.symbolRate * s.oversample;
  const double idleExact = std::floor(s.idleInterval / (1.0 / fs));
  // The interval is at most 1 s, so the count is far inside 64 bits.
  *idle = idleExact > 0.0 && idleExact < 1e15 ? static_cast<std::int64_t>(idleExact) : 0;
  *burst = (symbols + extra) * s.oversample;
  if (*burst + *idle > kMaxPatternSamples) {
    if (why) {
      *why = QStringLiteral("Pattern of %1 samples exceeds the limit of %2 samples").arg(*burst + *idle).arg(kMaxPatternSamples);
    }
    return false;
  }
  return true;
}

// Each symbol must be a valid index into offsets. The result is one longer than the input, as it
// starts with the reference index 0. With N = 8 and offsets 1, 3, -1, -3, the symbols 0, 3, 2 give
// 0, 1, 6, 5.
std::vector<int> DifferentialIndices(const std::vector<int>& symbols, const std::vector<int>& offsets, int N) {
  std::vector<int> idx;
  if (N < 1) return idx;
  idx.reserve(symbols.size() + 1);
  idx.push_back(0);
  long long a = 0;
  for (int sym : symbols) {
    a = (a + offsets[static_cast<std::size_t>(sym)]) % N;
    // The remainder keeps the sign of a negative sum, so it is moved up into 0..N-1 to be usable
    // as an index.
    if (a < 0) a += N;
    idx.push_back(static_cast<int>(a));
  }
  return idx;
}

// Rotates only the real parts; the imaginary parts stay where they are. Reals a b c d with lag 1
// become d a b c, so a burst played in a loop stays seamless. A negative lag, or a multiple of n,
// changes nothing.
void DelayInPhase(c32* x, int n, int lag) {
  if (x == nullptr || n < 1) return;
  lag %= n;
  if (lag <= 0) return;
  std::vector<float> tail(static_cast<std::size_t>(lag));
  for (int i = 0; i < lag; ++i) tail[static_cast<std::size_t>(i)] = x[n - lag + i].real();
  // Runs downwards so that each real part is read before it is overwritten; the last `lag` of them
  // were saved first.
  for (int k = n - 1; k >= lag; --k) x[k].real(x[k - lag].real());
  for (int i = 0; i < lag; ++i) x[i].real(tail[static_cast<std::size_t>(i)]);
}

ModPattern BuildDigitalModPattern(const DigitalModSettings& s, const BuildControl& control) {
  if (IsFSKModulation(s.modulation)) return RefusedModPattern(QStringLiteral("FSK is built by the FSK builder"));
  const int os = s.oversample;
  if (os != 2 && os != 4 && os != 8 && os != 16 && os != 32 && os != 64) {
    return RefusedModPattern(QStringLiteral("Oversample %1 is not offered").arg(os));
  }
  const double fs = s.symbolRate * os;
  if (!std::isfinite(fs) || !(fs > 0.0)) return RefusedModPattern(QStringLiteral("Invalid symbol rate"));
  if (!std::isfinite(s.iqScaling) || !(s.iqScaling > 0.0))
    return RefusedModPattern(QStringLiteral("Invalid I/Q scaling"));
  if (!std::isfinite(s.idleInterval) || s.idleInterval < 0.0)
    return RefusedModPattern(QStringLiteral("Invalid idle interval"));

  CustomIQMod mod = SelectedMod(s);
  const int N = static_cast<int>(mod.points.size());
  if (N < 1 || N > kMaxConstellationPoints) {
    return RefusedModPattern(QStringLiteral("The number of symbol states should be a power of two."));
  }
  for (const c32& p : mod.points) {
    if (!std::isfinite(p.real()) || !std::isfinite(p.imag())) {
      return RefusedModPattern(QStringLiteral("Constellation point is not a finite number"));
    }
  }
  const int b = BitsPerSymbol(mod);
  // With differential modulation the symbol selects an offset, so the offsets are counted instead
  // of the points.
  if (b == 0 || (mod.differential ? mod.offsets.size() : mod.points.size()) > kMaxConstellationPoints) {
    return RefusedModPattern(QStringLiteral("The number of symbol states should be a power of two."));
  }

  // Taps scaled to sum to os, so a symbol's point reaches full size at its
  // sampling instant whatever the design's own scale.
  std::vector<float> taps = GetFilter(s);
  if (taps.empty()) return RefusedModPattern(QStringLiteral("The custom filter has no taps"));
  if (s.filterType == FilterTypeCustom) {
    QString why;
    if (!ValidatePulseTaps(taps.data(), static_cast<int>(taps.size()), &why)) return RefusedModPattern(why);
  }
  double sum = 0.0;
  for (float t : taps) sum += t;
  const float tapSum = DSP::Sum(taps.data(), static_cast<int>(taps.size()));
  // Taps that add up to 0 make this infinite, which the next test refuses. At os = 4, taps adding
  // up to 0.5 are scaled by 8.
  const double factor = static_cast<double>(os) / static_cast<double>(tapSum);
  if (!std::isfinite(factor) || !std::isfinite(sum))
    return RefusedModPattern(QStringLiteral("The filter taps add up to zero"));
  DSP::MulC(taps.data(), static_cast<float>(factor), taps.data(), static_cast<int>(taps.size()));

  QString why;
  std::int64_t burst = 0, idle = 0;
  if (!PatternSize(s, b, mod.differential ? 1 : 0, &burst, &idle, &why)) return RefusedModPattern(why);
  const std::vector<int> symbols = BuildSymbols(s, b, &why);
  if (symbols.empty()) return RefusedModPattern(why);
  const std::int64_t points = static_cast<std::int64_t>(symbols.size()) + (mod.differential ? 1 : 0);
  // The output buffer is sized from burst while the shaper works from the points, so the two must
  // agree before anything is written.
  if (points * os != burst) return RefusedModPattern(QStringLiteral("Pattern size mismatch"));
  if (control.Cancelled()) return CancelledModPattern();

  normalizeConstellation(s.iqScaling, mod);
  DSP::Vec32fc mapped(static_cast<int>(points));
  if (mod.differential) {
    const std::vector<int> idx = DifferentialIndices(symbols, mod.offsets, N);
    // idx includes the leading reference, which is sent as a point of its own.
    for (std::size_t k = 0; k < idx.size(); ++k) mapped.ptr()[k] = mod.points[static_cast<std::size_t>(idx[k])];
  } else {
    for (std::size_t k = 0; k < symbols.size(); ++k) {
      mapped.ptr()[k] = mod.points[static_cast<std::size_t>(symbols[k])];
    }
  }

  ModPattern out;
  out.samples = DSP::Vec32fc(static_cast<int>(burst + idle));
  c32* x = out.samples.ptr();
  if (!ShapeSymbolsCyclic(mapped.ptr(), mapped.Size(), taps.data(), static_cast<int>(taps.size()), os, x, control)) {
    return CancelledModPattern();
  }
  // Has to follow the shaping, because half a symbol is a whole number of samples only at the
  // oversampled rate.
  if (mod.offsetQ) DelayInPhase(x, static_cast<int>(burst), os / 2);

  // Measured over the burst alone; including the idle gap would lower the average and raise the
  // level correction.
  const double p = AveragePowerDBM(x, static_cast<int>(burst));
  if (!std::isfinite(p)) return RefusedModPattern(QStringLiteral("The pattern has no power"));
  if (idle > 0) DSP::Zero(x + burst, static_cast<int>(idle));

  out.burstSamples = static_cast<int>(burst);
  out.idleSamples = static_cast<int>(idle);
  out.symbols = static_cast<int>(points);
  out.bitsPerSymbol = b;
  out.sampleRate = fs;
  // A burst averaging -3 dB gets an offset of +3 dB.
  out.levelOffsetDb = -p;
  out.playback = PacketPlayback(s.triggerMode == DigitalModTriggerSingle);
  out.channelFilter = true;
  out.noise = true;
  // Set only once every stage has succeeded; the refused and cancelled returns never reach it.
  out.valid = true;
  return out;
}
