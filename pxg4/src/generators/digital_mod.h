#pragma once
// The finished patterns of the digital-modulation mode: PSK, QAM, ASK, APSK
// and custom constellations (plain or differential, with or without offset
// Q) pulse-shaped with the page's filter, and continuous-phase FSK. Each
// builder takes the page's settings record and the run's build hooks, and
// returns the finished waveform with what the page shows about it.
//
// Builders never touch a widget, the device or the error log for a refusal:
// a refused build returns an empty pattern and the reason (the record's
// refusal), and the playback call reports it. Clamps a builder applies on its own (an FSK deviation at or
// above half the sample rate, a PN seed that gives no bits) go to the error
// log as "Setting clamped", since nothing else would show them.

#include <QString>

#include <cstdint>
#include <vector>

#include "dsp/dsp_vec.h"
#include "generators/digital_mod_settings.h"
#include "generators/finished_waveform.h"

// Longest pattern (burst plus idle samples) a run builds: about 1.6 GB of
// samples, and within the int sample counts of the DSP layer.
constexpr std::int64_t kMaxPatternSamples = 200000000;

// The finished waveform: samples are the burst, then idleSamples zeros, at
// the symbol rate x oversample; packet playback (a trigger marker at the
// first sample of every repetition), triggered in Single mode; the channel
// filter and noise apply. The level offset is minus the burst's average
// power in the AveragePowerDBM scale (10 log10 of the mean of I^2 + Q^2), so
// the page level is the burst's average power; always finite in a built
// pattern.
struct ModPattern : FinishedWaveform {
  int burstSamples = 0;
  int idleSamples = 0;
  int symbols = 0;  // symbol periods in the burst
  int bitsPerSymbol = 0;

  double PowerDb() const { return -levelOffsetDb; }
};

// What the pattern builders return when they send nothing: refused for `why`
// ("The pattern is empty" when no reason is given), or cancelled by the end
// of the run.
ModPattern RefusedModPattern(const QString& why);
ModPattern CancelledModPattern();

// The pattern of a constellation type (anything but 17..20). An FSK type is
// refused: the loop sends those with BuildFskPattern.
ModPattern BuildDigitalModPattern(const DigitalModSettings& s, const BuildControl& control = {});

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
