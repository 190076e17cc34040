// The digital-modulation settings record, the pulse shaper and the
// constellation builder: clamps, pattern lengths, mapping, offset Q, idle
// gap, level and the refusals that keep NaN and runaway sizes out of a run.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

#include "dsp/dsp_filters.h"
#include "dsp/dsp_vec.h"
#include "dsp/error_queue.h"
#include "dsp/signal_utils.h"
#include "generators/digital_mod.h"
#include "generators/pulse_shaper.h"

namespace {

// Starts from the factory record, so the pulse stays root raised cosine over 8 symbols and the
// symbol rate stays 1 MHz unless a test changes them.
DigitalModSettings Qpsk(int order, int os) {
  DigitalModSettings s;
  SetModulationType(s, DigitalModQPSK);
  SetBitSource(s, order);
  SetOversample(s, os);
  return s;
}

// The reference: zero-stuff, then the DSP layer's cyclic filter.
std::vector<c32> ZeroStuffAndFilter(const std::vector<c32>& sym, const std::vector<float>& taps, int os) {
  // Symbol k lands on sample k x os with zeros between, and the filter wraps around the n samples.
  // This is the plain definition of cyclic pulse shaping, so it can judge the shaper, which takes
  // the symbols without the zeros.
  const int n = static_cast<int>(sym.size()) * os;
  std::vector<c32> up(static_cast<std::size_t>(n), c32(0, 0)), out(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < sym.size(); ++k) up[k * static_cast<std::size_t>(os)] = sym[k];
  DSP::FIR_32fc fir;
  fir.SetTaps(taps.data(), static_cast<int>(taps.size()));
  CyclicFilter(fir, up.data(), out.data(), n);
  return out;
}

}  // namespace

// ---- settings --------------------------------------------------------------------

TEST(GenDigitalSettings, FactoryRecordIsThePreset) {
  const DigitalModSettings s;
  EXPECT_EQ(s.triggerMode, 0);
  EXPECT_EQ(s.idleInterval, 0.0);
  EXPECT_EQ(s.symbolRate, 1e6);
  EXPECT_EQ(s.modulation, DigitalModQPSK);
  EXPECT_EQ(s.filterType, FilterTypeRootRaisedCosine);
  EXPECT_EQ(s.filterAlpha, 0.35);
  EXPECT_EQ(s.filterLength, 8);
  EXPECT_EQ(s.sequence, 15);
  EXPECT_EQ(s.sequenceSeed, 23);
  EXPECT_EQ(s.fskDeviation, 100e3);
  EXPECT_EQ(s.oversample, 4);
  EXPECT_EQ(s.iqScaling, 1.0);
  EXPECT_EQ(s.customBits, QStringLiteral("0000"));
  // 33 taps are 8 symbols x 4 samples + 1, the same size that the factory filter has.
  EXPECT_EQ(s.customTaps.size(), 33u);
  EXPECT_EQ(GetFilter(s).size(), 33u);
  EXPECT_EQ(s.customMod.points.size(), 4u);
  // Building a preset from a given constellation carries that constellation over: the two BPSK
  // points replace the four of the factory record.
  CustomIQMod keep = getBPSKIQMod();
  EXPECT_EQ(DigitalModPreset(keep).customMod.points.size(), 2u);
}

TEST(GenDigitalSettings, SymbolRateClampsWithOversample) {
  struct Row {
    int os;
    double request;
    double stored;
  };
  // The limits apply to the sample rate, so those of the symbol rate depend on the oversample:
  // 54e6 / 4 = 13.5e6 and 54e6 / 64 = 843750 at the top, 12500 / 2 = 6250 at the bottom.
  const Row rows[] = {{4, 1e9, 13.5e6}, {64, 1e9, 843750.0}, {2, 1.0, 6250.0}, {4, 1e6, 1e6}};
  for (const Row& r : rows) {
    DigitalModSettings s;
    SetOversample(s, r.os);
    // A clamped request still returns true; false is kept for input that is not a number to clamp.
    EXPECT_TRUE(SetSymbolRate(s, r.request));
    EXPECT_DOUBLE_EQ(s.symbolRate, r.stored) << r.os << " " << r.request;
  }
  DigitalModSettings s;
  SetSymbolRate(s, 10e6);
  // Raising the oversample must pull the symbol rate down with it: 10e6 x 64 would be 640 MS/s, so
  // the rate drops to 843750.
  SetOversample(s, 64);
  EXPECT_DOUBLE_EQ(s.symbolRate, 843750.0);
  // An oversample that is not offered becomes 4 instead of leaving 64 in place. The symbol rate is
  // not raised again afterwards, as the checks below show.
  SetOversample(s, 3);
  EXPECT_EQ(s.oversample, 4);
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    EXPECT_FALSE(SetSymbolRate(s, bad));
    EXPECT_DOUBLE_EQ(s.symbolRate, 843750.0);
  }
}

TEST(GenDigitalSettings, ClampsAndRefusals) {
  DigitalModSettings s;
  SetFilterLength(s, 2);
  EXPECT_EQ(s.filterLength, 4);
  SetFilterLength(s, 100);
  EXPECT_EQ(s.filterLength, 32);
  // The ends 0 and 1 are themselves outside the range, so both are moved inwards.
  SetFilterAlpha(s, 0.0);
  EXPECT_EQ(s.filterAlpha, 0.01);
  SetFilterAlpha(s, 1.0);
  EXPECT_EQ(s.filterAlpha, 0.99);
  SetFskDeviation(s, 0.5);
  EXPECT_EQ(s.fskDeviation, 1.0);
  SetFskDeviation(s, 20e6);
  EXPECT_EQ(s.fskDeviation, 10e6);
  SetIQScaling(s, 0.0);
  EXPECT_EQ(s.iqScaling, 0.1);
  SetIdleInterval(s, 5.0);
  EXPECT_EQ(s.idleInterval, 1.0);
  // A negative seed loses its sign. INT_MIN has no positive counterpart in an int, so negating it
  // would overflow; it becomes INT_MAX instead.
  SetSequenceSeed(s, -23);
  EXPECT_EQ(s.sequenceSeed, 23);
  SetSequenceSeed(s, INT_MIN);
  EXPECT_EQ(s.sequenceSeed, INT_MAX);
  // Items the page does not offer leave the selection alone.
  EXPECT_FALSE(SetModulationType(s, DigitalMod32APSK));
  EXPECT_FALSE(SetModulationType(s, DigitalModQAM4096));
  EXPECT_FALSE(SetModulationType(s, 22));
  EXPECT_EQ(s.modulation, DigitalModQPSK);
  EXPECT_TRUE(SetModulationType(s, DigitalModCustom));
  EXPECT_FALSE(SetBitSource(s, 23));
  EXPECT_FALSE(SetFilterType(s, 6));
  EXPECT_FALSE(SetTriggerMode(s, 2));
  // Not-finite numbers are invalid input, never clamped into a value.
  for (double bad : {NAN, INFINITY}) {
    EXPECT_FALSE(SetFilterAlpha(s, bad));
    EXPECT_FALSE(SetFskDeviation(s, bad));
    EXPECT_FALSE(SetIQScaling(s, bad));
    EXPECT_FALSE(SetIdleInterval(s, bad));
  }
  EXPECT_EQ(s.filterAlpha, 0.99);
}

TEST(GenDigitalSettings, TablesReachableFromRemoteAreChecked) {
  DigitalModSettings s;
  QString why;
  // The text may hold no characters but 0 and 1, and its length is capped. The reason pointer is
  // optional, as the accepted call below leaves it out.
  EXPECT_FALSE(SetDataSequence(s, QStringLiteral("0102"), &why));
  EXPECT_FALSE(SetDataSequence(s, QString(kMaxBitSequenceLength + 1, QLatin1Char('1')), &why));
  EXPECT_TRUE(SetDataSequence(s, QStringLiteral("10110")));
  EXPECT_EQ(s.customBits, QStringLiteral("10110"));

  // Three points are not a power of two, so no whole number of bits selects a point.
  CustomIQMod three;
  three.points = {c32(1, 0), c32(-1, 0), c32(0, 1)};
  EXPECT_FALSE(SetCustomMod(s, three, &why));
  CustomIQMod nan = getQPSKMod();
  nan.points[1] = c32(NAN, 0);
  EXPECT_FALSE(SetCustomMod(s, nan));
  CustomIQMod diff = getQPSKMod();
  diff.differential = true;
  EXPECT_FALSE(SetCustomMod(s, diff));  // no offsets
  // An offset is a step around the constellation and may be negative, but 5000 is far beyond four
  // points and is refused.
  diff.offsets = {0, 1, -1, 5000};
  EXPECT_FALSE(SetCustomMod(s, diff));
  diff.offsets = {0, 1, -1, 2};
  EXPECT_TRUE(SetCustomMod(s, diff));
  CustomIQMod huge;
  // 8192 is a power of two and the points are finite, so it is the size alone that gets this table
  // refused.
  huge.points.assign(8192, c32(1, 0));
  EXPECT_FALSE(SetCustomMod(s, huge));

  struct TapRow {
    std::vector<float> taps;
    bool ok;
  };
  // Four taps are accepted and 257 are not. Taps that sum to zero are refused because normalising
  // divides by the sum, which would fill the filter with infinities or NaN.
  const TapRow taps[] = {
      {{1, 1, 1}, false},                     // too few
      {std::vector<float>(257, 1.0f), false},  // too many
      {{1, -1, 1, -1}, false},                 // sums to zero
      {{0, 0, 0, 0}, false},                   // "Add Row" zeros
      {{1, NAN, 1, 1}, false},
      {{1, INFINITY, 1, 1}, false},
      {{0.25f, 0.25f, 0.25f, 0.25f}, true},
      {{}, true},  // a preset may carry none
  };
  for (const TapRow& r : taps) EXPECT_EQ(SetCustomTaps(s, r.taps), r.ok) << r.taps.size();

  std::vector<c32> ch(15, c32(0, 0));
  EXPECT_TRUE(ValidateChannelTaps(ch.data(), 15));  // the sum divides nothing there
  // The real part is still finite here, so the check has to look at the imaginary part as well.
  ch[3] = c32(0, NAN);
  EXPECT_FALSE(ValidateChannelTaps(ch.data(), 15));
  EXPECT_FALSE(ValidateChannelTaps(ch.data(), 3));
}

TEST(GenDigitalSettings, GetFilterSizes) {
  DigitalModSettings s;
  struct Row {
    FilterType type;
    int os, len;
    std::size_t taps;
  };
  // A designed filter has oversample x length + 1 taps, for example 64 x 32 + 1 = 2049. The custom
  // type ignores both settings and returns the 33 stored taps.
  const Row rows[] = {{FilterTypeRootRaisedCosine, 4, 8, 33},   {FilterTypeRaisedCosine, 64, 32, 2049},
                      {FilterTypeGaussian, 2, 4, 9},            {FilterTypeRectangular, 16, 8, 129},
                      {FilterTypeHalfSine, 8, 8, 65},           {FilterTypeCustom, 64, 32, 33}};
  for (const Row& r : rows) {
    SetFilterType(s, r.type);
    SetOversample(s, r.os);
    SetFilterLength(s, r.len);
    const std::vector<float> t = GetFilter(s);
    EXPECT_EQ(t.size(), r.taps) << r.type;
    for (float v : t) EXPECT_TRUE(std::isfinite(v));
  }
  // A record made without the setters stays within the page's limits.
  DigitalModSettings raw;
  // The length has to be limited before it is multiplied, since INT_MAX x 4 overflows an int. It
  // is cut to 32, giving 32 x 4 + 1 = 129 taps, and -7 is raised to 4, giving 17.
  raw.filterLength = INT_MAX;
  raw.oversample = 4;
  EXPECT_EQ(GetFilter(raw).size(), 129u);
  raw.filterLength = -7;
  EXPECT_EQ(GetFilter(raw).size(), 17u);
}

// ---- pulse shaper ----------------------------------------------------------------

TEST(GenDigitalShaper, EqualsZeroStuffedCyclicFilter) {
  // The fixed seed makes a failing row repeat with the same symbols and taps.
  std::mt19937 rng(5);
  std::normal_distribution<float> g;
  struct Row {
    int S, os, taps;
  };
  // Long and short filters, filters shorter than a symbol, patterns shorter
  // than the filter, odd and even tap counts.
  const Row rows[] = {{100, 4, 33}, {7, 8, 65}, {3, 4, 33}, {1, 2, 9}, {50, 16, 5}, {40, 2, 4}, {5000, 8, 129}, {2, 64, 2049}};
  for (const Row& r : rows) {
    std::vector<c32> sym(static_cast<std::size_t>(r.S));
    for (c32& v : sym) v = c32(g(rng), g(rng));
    std::vector<float> taps(static_cast<std::size_t>(r.taps));
    for (float& t : taps) t = g(rng);
    // The hardest row is the last: 2 symbols x 64 make a pattern of 128 samples under 2049 taps,
    // so the filter wraps round the pattern about sixteen times and each output sums many copies
    // of the same symbol.
    const std::vector<c32> want = ZeroStuffAndFilter(sym, taps, r.os);
    std::vector<c32> got(want.size());
    ASSERT_TRUE(ShapeSymbolsCyclic(sym.data(), r.S, taps.data(), r.taps, r.os, got.data()));
    double err = 0, mag = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      err = std::max(err, static_cast<double>(std::abs(got[i] - want[i])));
      mag = std::max(mag, static_cast<double>(std::abs(want[i])));
    }
    // The tolerance grows with the largest reference sample because random taps are not normalised
    // and float rounding scales with the output.
    EXPECT_LE(err, 1e-5 * (1 + mag)) << r.S << " x " << r.os << " taps " << r.taps;

    std::vector<float> re(sym.size()), wantRe(want.size()), gotRe(want.size());
    for (std::size_t i = 0; i < sym.size(); ++i) re[i] = sym[i].real();
    for (std::size_t i = 0; i < want.size(); ++i) wantRe[i] = want[i].real();
    ASSERT_TRUE(ShapeSymbolsCyclic(re.data(), r.S, taps.data(), r.taps, r.os, gotRe.data()));
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(gotRe[i], wantRe[i], 1e-5 * (1 + mag));
  }
}

TEST(GenDigitalShaper, StopsWhenTheRunEnds) {
  std::vector<c32> sym(100000, c32(1, 0)), out(sym.size() * 8);
  std::vector<float> taps(65, 1.0f);
  // The flag is false from the start, so the first poll of the callback already asks for a stop.
  // The two calls after it need no callback: zero symbols or zero taps fail by themselves.
  std::atomic<bool> running{false};
  BuildControl control;
  control.cancelled = [&running] { return !running.load(); };
  EXPECT_FALSE(ShapeSymbolsCyclic(sym.data(), 100000, taps.data(), 65, 8, out.data(), control));
  EXPECT_FALSE(ShapeSymbolsCyclic(sym.data(), 0, taps.data(), 65, 8, out.data()));
  EXPECT_FALSE(ShapeSymbolsCyclic(sym.data(), 10, taps.data(), 0, 8, out.data()));
}

// ---- symbols and mapping ----------------------------------------------------------

TEST(GenDigitalSymbols, CountsAndMapping) {
  QString why;
  DigitalModSettings s = Qpsk(9, 4);
  const std::vector<int> qpsk = BuildSymbols(s, 2, &why);
  // One PN9 period of 511 bits does not divide into pairs, so two periods are used: 1022 bits make
  // 511 symbols, and 511 x 4 gives the 2044 samples below.
  EXPECT_EQ(qpsk.size(), 511u);  // 1022 bits
  const ModPattern p = BuildDigitalModPattern(s);
  ASSERT_TRUE(p.Ready());
  EXPECT_EQ(p.burstSamples, 2044);
  EXPECT_EQ(p.samples.Size(), 2044);

  SetModulationType(s, DigitalModDQPSK);
  const ModPattern d = BuildDigitalModPattern(s);
  ASSERT_TRUE(d.Ready());
  EXPECT_EQ(d.symbols, 512);  // 511 symbols and the reference point
  EXPECT_EQ(d.burstSamples, 512 * 4);

  // Pi/4-DQPSK: 8 points, 4 offsets; a negative sum wraps into 0..7.
  const CustomIQMod pi4 = GetIQModulation(DigitalModPi4DQPSK);
  EXPECT_EQ(BitsPerSymbol(pi4), 2);
  // The walk starts at point 0, which is sent as the reference, so the result is one longer than
  // the input. Symbol 2 steps by -1 and wraps from 0 to 7, symbol 0 steps by +1 back to 0, and
  // symbol 1 steps by +3 to 3.
  const std::vector<int> idx = DifferentialIndices({2, 0, 1}, pi4.offsets, 8);
  EXPECT_EQ(idx, (std::vector<int>{0, 7, 0, 3}));

  DigitalModSettings c;
  SetBitSource(c, kBitSourceCustom);
  SetDataSequence(c, QStringLiteral("10110"));
  // Bits are taken most significant first: 10 is 2 and 11 is 3. The odd fifth bit cannot fill a
  // symbol and is dropped.
  EXPECT_EQ(BuildSymbols(c, 2, &why), (std::vector<int>{2, 3}));
}

TEST(GenDigitalSymbols, OffsetQMovesInPhaseLater) {
  std::vector<c32> x = {c32(1, 10), c32(2, 20), c32(3, 30), c32(4, 40)};
  // The delay is cyclic: the last in-phase value, 4, comes round to sample 0 while the quadrature
  // values stay where they were.
  DelayInPhase(x.data(), 4, 1);
  EXPECT_EQ(x[0], c32(4, 10));
  EXPECT_EQ(x[1], c32(1, 20));
  EXPECT_EQ(x[3], c32(3, 40));

  // OQPSK against QPSK: the quadrature is identical, the in-phase os/2 late.
  for (int os : {2, 8}) {
    DigitalModSettings a = Qpsk(7, os), b = Qpsk(7, os);
    SetModulationType(b, DigitalModOQPSK);
    const ModPattern pa = BuildDigitalModPattern(a), pb = BuildDigitalModPattern(b);
    ASSERT_TRUE(pa.Ready() && pb.Ready());
    const int n = pa.burstSamples;
    for (int k = 0; k < n; ++k) {
      // The index wraps because the pattern repeats. Exact equality is right here, as the delay
      // moves finished samples and does no arithmetic on them.
      ASSERT_EQ(pb.samples.ptr()[(k + os / 2) % n].real(), pa.samples.ptr()[k].real());
      ASSERT_EQ(pb.samples.ptr()[k].imag(), pa.samples.ptr()[k].imag());
    }
  }
}

TEST(GenDigitalPattern, IdleGapAndLevel) {
  struct Row {
    double idle;
    int zeros;
  };
  // fs = 4 MS/s: 0.25 us per sample.
  const Row rows[] = {{0.0, 0}, {0.2e-6, 0}, {1e-6, 4}, {1e-3, 4000}};
  // The gap is cut down to whole samples, not rounded: 0.2 us x 4 MS/s is 0.8 of a sample and
  // gives none, while 1 us gives 4. The burst before it is 127 symbols x 4 = 508 samples in all
  // rows.
  for (const Row& r : rows) {
    DigitalModSettings s = Qpsk(7, 4);
    SetIdleInterval(s, r.idle);
    const ModPattern p = BuildDigitalModPattern(s);
    ASSERT_TRUE(p.Ready());
    EXPECT_EQ(p.idleSamples, r.zeros);
    EXPECT_EQ(p.samples.Size(), 127 * 4 + r.zeros);
    for (int k = p.burstSamples; k < p.samples.Size(); ++k) ASSERT_EQ(p.samples.ptr()[k], c32(0, 0));
    // The level comes from the burst alone.
    EXPECT_NEAR(p.PowerDb(), AveragePowerDBM(p.samples.ptr(), p.burstSamples), 1e-12);
  }
  // I/Q scaling 1/sqrt(2) lowers the burst by 3 dB; the loop adds it back.
  DigitalModSettings a = Qpsk(9, 4), b = Qpsk(9, 4);
  // The factor applies to amplitude, so sqrt(0.5) halves the power: 10 log10(0.5) = -3.0103 dB.
  SetIQScaling(b, std::sqrt(0.5));
  const ModPattern pa = BuildDigitalModPattern(a), pb = BuildDigitalModPattern(b);
  EXPECT_NEAR(pb.PowerDb() - pa.PowerDb(), -3.0103, 1e-3);
}

TEST(GenDigitalPattern, PlaybackFlags) {
  DigitalModSettings s = Qpsk(7, 4);
  ModPattern p = BuildDigitalModPattern(s);
  // Packets: a marker at sample 0 of every repetition.
  EXPECT_EQ(p.playback, FinishedWaveform::Playback::Packets);
  SetTriggerMode(s, DigitalModTriggerSingle);
  p = BuildDigitalModPattern(s);
  EXPECT_EQ(p.playback, FinishedWaveform::Playback::Triggered);
  SetModulationType(s, DigitalMod4FSK);
  EXPECT_FALSE(BuildDigitalModPattern(s).Ready());  // the FSK builder's
}

TEST(GenDigitalPattern, RefusesWhatWouldCrashOrPoison) {
  // The setups write most fields directly and so bypass the checks in the setters, as a record
  // from a preset can. The builder therefore has to validate the record again by itself. Each
  // lambda captures nothing, which is what lets it convert to the plain function pointer.
  struct Row {
    const char* what;
    void (*setup)(DigitalModSettings&);
  };
  const Row rows[] = {
      {"zero-sum custom taps",
       [](DigitalModSettings& s) {
         s.filterType = FilterTypeCustom;
         s.customTaps = {1, -1, 1, -1};
       }},
      {"empty custom taps",
       [](DigitalModSettings& s) {
         s.filterType = FilterTypeCustom;
         s.customTaps.clear();
       }},
      {"three-point constellation (b = 0)",
       [](DigitalModSettings& s) {
         s.modulation = DigitalModCustom;
         s.customMod.points = {c32(1, 0), c32(0, 1), c32(-1, 0)};
       }},
      {"differential without offsets",
       [](DigitalModSettings& s) {
         s.modulation = DigitalModCustom;
         s.customMod.differential = true;
         s.customMod.offsets.clear();
       }},
      {"empty constellation",
       [](DigitalModSettings& s) {
         s.modulation = DigitalModCustom;
         s.customMod.points.clear();
       }},
      {"NaN point",
       [](DigitalModSettings& s) {
         s.modulation = DigitalModCustom;
         s.customMod.points[0] = c32(NAN, 0);
       }},
      {"bits shorter than a symbol",
       [](DigitalModSettings& s) {
         s.sequence = kBitSourceCustom;
         s.customBits = QStringLiteral("1");
       }},
      {"bits from a preset with other characters",
       [](DigitalModSettings& s) {
         s.sequence = kBitSourceCustom;
         s.customBits = QStringLiteral("10x1");
       }},
      {"all-zero 2ASK burst has no power",
       [](DigitalModSettings& s) {
         s.modulation = DigitalMod2ASK;
         s.sequence = kBitSourceCustom;
         s.customBits = QStringLiteral("0000");
       }},
      {"NaN symbol rate", [](DigitalModSettings& s) { s.symbolRate = NAN; }},
      {"oversample not offered", [](DigitalModSettings& s) { s.oversample = 3; }},
      {"pattern above 200 M samples",
       [](DigitalModSettings& s) {
         // 4 MiB of file at BPSK and os 64 once held 2^31 samples.
         s.modulation = DigitalModBPSK;
         // BPSK spends a whole symbol on one bit, so the sample count is the text length x 64. The
         // size has to be checked before any memory is taken for it.
         s.oversample = 64;
         s.sequence = kBitSourceCustom;
         s.customBits = QString(kMaxBitSequenceLength, QLatin1Char('1'));
       }},
  };
  for (const Row& r : rows) {
    DigitalModSettings s = Qpsk(7, 4);
    r.setup(s);
    const ModPattern p = BuildDigitalModPattern(s);
    // A refusal leaves no samples and gives a reason, so a caller can neither play a partial
    // pattern nor be left without a message.
    EXPECT_FALSE(p.Ready()) << r.what;
    EXPECT_FALSE(p.refusal.isEmpty()) << r.what;
    EXPECT_EQ(p.samples.Size(), 0) << r.what;
  }
}

TEST(GenDigitalPattern, DegeneratePNSeedsStillGiveBits) {
  struct Row {
    int order, seed;
    unsigned used;
  };
  // Just the low bits that fit the register count: 513 keeps 1 in nine bits, while 128 in seven
  // bits and 1 << 21 in twenty-one bits leave 0. A PN register holding zero never leaves zero, so
  // 1 is used in its place.
  const Row rows[] = {{7, 0, 1}, {7, 128, 1}, {9, 512, 1}, {9, 513, 1}, {15, 23, 23}, {21, 1 << 21, 1}};
  for (const Row& r : rows) EXPECT_EQ(EffectivePNSeed(r.order, r.seed), r.used) << r.order << " " << r.seed;

  // The error queue is shared by the whole process, so it is emptied before counting and again at
  // the end.
  SysErr::ClearErrors();
  DigitalModSettings s = Qpsk(7, 4);
  SetModulationType(s, DigitalMod2ASK);
  // The low seven bits of 128 are zero. Without the replacement seed the 2ASK burst would be all
  // zeros and have no power to measure; with it the build succeeds and records one error.
  SetSequenceSeed(s, 128);
  const ModPattern p = BuildDigitalModPattern(s);
  ASSERT_TRUE(p.Ready()) << p.refusal.toStdString();
  EXPECT_TRUE(std::isfinite(p.PowerDb()));
  EXPECT_EQ(SysErr::GetErrorCount(), 1);
  SysErr::ClearErrors();
}

TEST(GenDigitalPattern, RaisedCosineHitsThePointsAtSymbolInstants) {
  DigitalModSettings s = Qpsk(9, 8);
  SetModulationType(s, DigitalModQAM16);
  SetFilterType(s, FilterTypeRaisedCosine);
  SetIQScaling(s, 0.5);
  const ModPattern p = BuildDigitalModPattern(s);
  ASSERT_TRUE(p.Ready());
  CustomIQMod mod = GetIQModulation(DigitalModQAM16);
  // The reference points get the same 0.5 scaling as the pattern, so the fitted gain should come
  // out near 1.
  normalizeConstellation(0.5, mod);
  QString why;
  const std::vector<int> sym = BuildSymbols(s, 4, &why);
  // The design's truncated tails leave the overall scale a few 1e-4 off
  // (the loop's level correction absorbs it); after that common scale every
  // symbol instant is its point: no interference between symbols.
  std::complex<double> num = 0, den = 0;
  for (std::size_t k = 0; k < sym.size(); ++k) {
    const std::complex<double> ref(mod.points[static_cast<std::size_t>(sym[k])]);
    // Sums for a least-squares fit of one complex gain: conj(ref) x sample over |ref|^2. Symbol k
    // is read at sample k x 8 with no delay added, so this also checks that the shaper centres its
    // pulse on the symbol.
    num += std::conj(ref) * std::complex<double>(p.samples.ptr()[k * 8]);
    den += std::norm(ref);
  }
  const std::complex<double> g = num / den;
  EXPECT_NEAR(std::abs(g), 1.0, 3e-3);
  double evm = 0, ref2 = 0;
  for (std::size_t k = 0; k < sym.size(); ++k) {
    const std::complex<double> ref(mod.points[static_cast<std::size_t>(sym[k])]);
    evm += std::norm(std::complex<double>(p.samples.ptr()[k * 8]) / g - ref);
    ref2 += std::norm(ref);
  }
  // After the common gain is divided out, the rms error must stay below 0.01 % of the rms of the
  // points.
  EXPECT_LT(std::sqrt(evm / ref2), 1e-4);
}

TEST(GenDigitalPattern, StopFromAnotherThreadEndsTheBuild) {
  // The output thread builds while the GUI thread may end the run: the
  // build notices between chunks and gives up instead of finishing.
  DigitalModSettings s = Qpsk(21, 64);
  // PN21 at 64 samples per symbol is 2097151 x 64, about 134 million samples. That is under the
  // 200 M limit, so the build is not refused, yet it is long enough to be still running when the
  // stop arrives 50 ms later.
  SetSymbolRate(s, 843750);
  SetFilterLength(s, 32);
  std::atomic<bool> running{true};
  ModPattern p;
  BuildControl control;
  control.cancelled = [&running] { return !running.load(); };
  // The builder thread writes p and the test reads it after join, so p needs no lock; the atomic
  // flag is the one thing both threads touch while the build runs.
  std::thread t([&] { p = BuildDigitalModPattern(s, control); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  running = false;
  t.join();
  EXPECT_FALSE(p.Ready());
  EXPECT_EQ(p.samples.Size(), 0);
  // The separate flag lets a caller tell a stopped build from a refused one, since neither is
  // ready.
  EXPECT_TRUE(p.cancelled);
  EXPECT_TRUE(p.refusal.isEmpty());  // a stop is no refusal
}
