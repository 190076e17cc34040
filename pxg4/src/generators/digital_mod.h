#pragma once
// The finished patterns of the digital-modulation mode: PSK, QAM, ASK, APSK
// and custom constellations (plain or differential, with or without offset
// Q) pulse-shaped with the page's filter, and continuous-phase FSK. Each
// builder takes the page's settings record and the run's flag, and returns
// the pattern with what the transmit loop needs to configure and play it.
//
// Builders never touch a widget, the device or the error log for a refusal:
// a refused build returns an empty pattern and the reason, and the loop
// reports it. Clamps a builder applies on its own (an FSK deviation at or
// above half the sample rate, a PN seed that gives no bits) go to the error
// log as "Setting clamped", since nothing else would show them.

#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/dsp_vec.h"
#include "generators/digital_mod_settings.h"

// Longest pattern (burst plus idle samples) a run builds: about 1.6 GB of
// samples, and within the int sample counts of the DSP layer.
constexpr std::int64_t kMaxPatternSamples = 200000000;

struct ModPattern {
  DSP::Vec32fc samples;  // the burst, then idleSamples zeros
  int burstSamples = 0;
  int idleSamples = 0;
  int symbols = 0;          // symbol periods in the burst
  int bitsPerSymbol = 0;
  double sampleRate = 0.0;  // samples per second (symbol rate x oversample)
  // Average power of the burst in the AveragePowerDBM scale (10 log10 of the
  // mean of I^2 + Q^2). The device level is the page level minus this, and
  // the AWGN reference is this. Always finite in a built pattern.
  double powerDb = 0.0;
  // How the loop plays it: packet playback (one trigger marker at the start
  // of every repetition, at sample 0), triggered in Single mode.
  bool triggered = false;
  bool packet = true;
  std::vector<int> markers;  // marker positions within one repetition: {0}
  QString error;             // why nothing was built; empty on success

  bool Ok() const { return error.isEmpty() && samples.Size() > 0; }
};

// The pattern of a constellation type (anything but 17..20). An FSK type is
// refused: the loop sends those with BuildFskPattern.
ModPattern BuildDigitalModPattern(const DigitalModSettings& s, const std::atomic<bool>* running = nullptr);

// The symbol values of one pattern: for a PN source one period of the
// register repeated b times (2^order - 1 symbols), for the custom source the
// bit string taken once (leftover bits dropped). Each symbol is b bits, the
// first most significant. Empty, with the reason, when there is no symbol.
std::vector<int> BuildSymbols(const DigitalModSettings& s, int bitsPerSymbol, QString* why);

// The pattern's size before anything is built: burst = (symbols + extra) x
// os with symbols = bits / b (custom) or 2^order - 1 (PN), idle = whole
// sample periods of the idle interval. False, with the reason, when the two
// together exceed kMaxPatternSamples.
bool PatternSize(const DigitalModSettings& s, int bitsPerSymbol, int extraSymbols, std::int64_t* burst,
                 std::int64_t* idle, QString* why);

// The PN seed the register starts from: the seed's low `order` bits, or 1
// when those are all zero (a register of zeros gives only zero bits).
unsigned EffectivePNSeed(int order, int seed);

// Differential mapping: point 0 first, then a = (a + offset[s]) mod N for
// every symbol s (a in 0 .. N - 1). Returns the point indices, one more than
// there are symbols. N >= 1, every symbol below offsets.size().
std::vector<int> DifferentialIndices(const std::vector<int>& symbols, const std::vector<int>& offsets, int N);

// The in-phase part of n samples moved `lag` samples later, circularly
// (quadrature in place).
void DelayInPhase(c32* samples, int n, int lag);
