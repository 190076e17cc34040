// What the modulation editors compute: APSK points against closed forms,
// the data-bit column, bit-file parsing, the pulse-shaping presets and the
// multipath channel's statistics.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "dsp/dsp_filters.h"
#include "dsp/custom_iq_state.h"
#include "generators/modulation_editors.h"
#include "dsp/math_constants.h"

namespace {
using pxgmath::kPi;
// 1 / sqrt(2), the radius at which the tests expect the outermost ring.
constexpr double kR = 0.7071067811865475;
}  // namespace

TEST(GenEditorsApsk, SixteenApskAgainstClosedForms) {
  const std::vector<c32> p = APSK::GenerateAPSKPoints(APSK::Default16APSKRings());
  ASSERT_EQ(p.size(), 16u);
  // Inner ring at symbols 0, 1, 3, 2 (Gray across rings), outer ring at
  // 6, 7, 5, 4, 12, 13, 15, 14, 10, 11, 9, 8, both starting at the ring phase.
  const int inner[] = {0, 1, 3, 2};
  const int outer[] = {6, 7, 5, 4, 12, 13, 15, 14, 10, 11, 9, 8};
  for (int k = 0; k < 4; ++k) {
    const std::complex<double> v(p[static_cast<std::size_t>(inner[k])]);
    EXPECT_NEAR(std::abs(v), kR / 2.57, 1e-6);
    // std::remainder brings the difference into -pi to pi. For k = 3 the expected angle is 315
    // degrees while std::arg returns -45; the difference of -360 degrees becomes 0.
    EXPECT_NEAR(std::remainder(std::arg(v) - (kPi / 4 + k * kPi / 2), 2 * kPi), 0, 1e-6);
  }
  for (int k = 0; k < 12; ++k) {
    const std::complex<double> v(p[static_cast<std::size_t>(outer[k])]);
    EXPECT_NEAR(std::abs(v), kR, 1e-6);
    EXPECT_NEAR(std::remainder(std::arg(v) - (kPi / 12 + k * kPi / 6), 2 * kPi), 0, 1e-6);
  }
  EXPECT_NEAR(std::abs(std::complex<double>(p[0])), 0.2751, 1e-4);
}

TEST(GenEditorsApsk, ThirtyTwoApskOuterRing) {
  const std::vector<c32> p = APSK::GenerateAPSKPoints(APSK::Default32APSKRings());
  ASSERT_EQ(p.size(), 32u);
  std::vector<double> radii;
  for (const c32& v : p) radii.push_back(std::abs(std::complex<double>(v)));
  int outer = 0, middle = 0, inner = 0;
  for (double r : radii) {
    outer += std::fabs(r - kR) < 1e-6;
    middle += std::fabs(r - kR * 2.53 / 4.3) < 1e-6;
    inner += std::fabs(r - kR / 4.3) < 1e-6;
  }
  EXPECT_EQ(outer, 16);
  EXPECT_EQ(middle, 12);
  EXPECT_EQ(inner, 4);
  // The outer ring's first point (running index 16, symbol gray(16) = 24) at 0 degrees.
  EXPECT_NEAR(p[24].real(), kR, 1e-6);
  EXPECT_NEAR(p[24].imag(), 0.0, 1e-6);
}

// The accepted rows have 8, 16 and 1 states in total, powers of two, while 17 is refused. 8192 is
// a power of two as well but too many. The generator must agree with the check: it returns no
// points for exactly the rows that are refused, and a refusal must come with a reason.
TEST(GenEditorsApsk, AcceptCheck) {
  using R = APSK::APSKRingConfig;
  struct Row {
    std::vector<R> rings;
    bool ok;
  };
  // Fields are ring index, number of states, radius ratio and phase. A ratio of 0 matters only in
  // the last ring, because the other radii are relative to it.
  const Row rows[] = {
      {{}, false},
      {{{0, 4, 1, 0}, {1, 4, 2, 0}}, true},
      {{{0, 4, 1, 0}, {1, 12, 2, 0}, {2, 1, 3, 0}}, false},  // 17
      {{{0, 0, 1, 0}}, false},
      {{{0, 20, 1, 0}, {1, -4, 2, 0}}, false},  // negative states: sum 16 but refused
      {{{0, 4, 1, 0}, {1, 12, 0, 0}}, false},   // last ring's ratio 0
      {{{0, 4, 0, 0}, {1, 12, 2, 0}}, true},    // an inner ratio of 0 is a point at the centre
      {{{0, 4, NAN, 0}, {1, 12, 2, 0}}, false},
      {{{0, 4, 1, INFINITY}, {1, 12, 2, 0}}, false},
      {{{0, 8192, 1, 0}}, false},
      {{{0, 1, 1, 0}}, true},
  };
  for (const Row& r : rows) {
    QString why;
    EXPECT_EQ(APSK::CheckAPSKRings(r.rings, &why), r.ok) << r.rings.size();
    EXPECT_EQ(APSK::GenerateAPSKPoints(r.rings).empty(), !r.ok);
    if (!r.ok) {
      EXPECT_FALSE(why.isEmpty());
    }
  }
}

TEST(GenEditorsTables, DataColumnAndOffsets) {
  // The number of bits is the smallest that can number the rows: 5 rows need 3 bits, since 2 bits
  // stop at 4. A single row needs none, and its text is then empty.
  EXPECT_EQ(DataBitsForRows(1), 0);
  EXPECT_EQ(DataBitsForRows(2), 1);
  EXPECT_EQ(DataBitsForRows(3), 2);
  EXPECT_EQ(DataBitsForRows(5), 3);
  EXPECT_EQ(DataBitsForRows(16), 4);
  EXPECT_EQ(SymbolDataText(2, 2), QStringLiteral("10"));
  // Padded with leading zeros to the given width, so the entries of a column are equally long.
  EXPECT_EQ(SymbolDataText(3, 4), QStringLiteral("0011"));
  EXPECT_EQ(SymbolDataText(0, 0), QString());
  EXPECT_EQ(ClampDiffOffset(5000), 4096);
  EXPECT_EQ(ClampDiffOffset(-5000), -4096);
  EXPECT_EQ(ClampDiffOffset(-3), -3);
}

// Text made only of 0, 1 and white space is taken as bits; otherwise the characters are hex digits
// of four bits each, highest bit first, so "12" gives 0001 0010. A character that is neither
// refuses the file, and white space alone is a valid empty pattern.
TEST(GenEditorsBits, TextFiles) {
  struct Row {
    QByteArray bytes;
    bool ok;
    QString bits;
  };
  // In the row with the zero byte, the literal is split in two because \0 followed directly by 1s
  // would be read as a longer octal escape. The explicit length of 7 keeps the bytes after the
  // zero in the array, and the parser must still stop at the zero.
  const Row rows[] = {
      {QByteArray("1010 0101\n"), true, QStringLiteral("10100101")},
      {QByteArray("A5"), true, QStringLiteral("10100101")},
      {QByteArray("a5"), true, QStringLiteral("10100101")},
      {QByteArray("12"), true, QStringLiteral("00010010")},
      {QByteArray("10G1"), false, QString()},
      {QByteArray("101\0" "111", 7), true, QStringLiteral("101")},
      {QByteArray(" \t\r\n"), true, QString()},
      {QByteArray("nan"), false, QString()},
      {QByteArray("1 0\t1\r\n"), true, QStringLiteral("101")},
  };
  for (const Row& r : rows) {
    // A value no parse can produce, which shows that a refused file leaves the caller's bits as
    // they were.
    QString bits = QStringLiteral("keep");
    EXPECT_EQ(ParseBitTextFile(r.bytes, bits), r.ok) << r.bytes.toStdString();
    EXPECT_EQ(bits, r.ok ? r.bits : QStringLiteral("keep")) << r.bytes.toStdString();
  }
  QString bits;
  // The limit counts bits, not characters, and is inclusive: 100 hex digits are 400 bits, refused
  // at 399 and accepted at 400.
  EXPECT_FALSE(ParseBitTextFile(QByteArray(100, 'F'), bits, nullptr, 399));
  EXPECT_TRUE(ParseBitTextFile(QByteArray(100, 'F'), bits, nullptr, 400));
  EXPECT_EQ(bits.size(), 400);
}

TEST(GenEditorsBits, BinaryFilesAndSeed) {
  QString bits;
  // Highest bit first, and a zero byte is data here, unlike in text files: A5 01 gives 10100101
  // 00000001.
  ASSERT_TRUE(BinaryBytesToBits(QByteArray("\xA5\x01", 2), bits));
  EXPECT_EQ(bits, QStringLiteral("1010010100000001"));
  // Three bytes are 24 bits, one over the limit, so the call is refused and the bits of the
  // previous call stay.
  EXPECT_FALSE(BinaryBytesToBits(QByteArray(3, '\0'), bits, nullptr, 23));
  EXPECT_EQ(bits, QStringLiteral("1010010100000001"));
  EXPECT_EQ(ClampEditorSeed(-5), 0);
  // Seeds are held to 0 to 2^30 and lose their fraction. Infinity gives 0 and not the upper limit,
  // so it is caught before the clamping.
  EXPECT_EQ(ClampEditorSeed(2e9), 1 << 30);
  EXPECT_EQ(ClampEditorSeed(23.9), 23);
  EXPECT_EQ(ClampEditorSeed(NAN), 0);
  EXPECT_EQ(ClampEditorSeed(INFINITY), 0);
}

TEST(GenEditorsPresets, SizesAndHalfSine) {
  const PulsePreset all[] = {PulsePreset::RootRaisedCosine, PulsePreset::Gaussian, PulsePreset::Rectangular,
                             PulsePreset::HalfSine};
  struct Row {
    int sps;
    std::size_t taps;
  };
  // The length is 8 x sps + 1, eight symbols and a centre tap: 8 samples per symbol give 65 taps
  // and 64 give 513.
  for (const Row& r : {Row{8, 65}, Row{2, 17}, Row{32, 257}, Row{64, 513}}) {
    for (PulsePreset p : all) {
      const std::vector<float> t = PulseShapingPreset(p, r.sps);
      EXPECT_EQ(t.size(), r.taps);
      double sum = 0;
      for (float v : t) sum += v;
      if (p != PulsePreset::HalfSine) {
        EXPECT_NEAR(sum, 1.0, 1e-5);  // 0 dB at DC
      }
    }
  }
  const std::vector<float> hs = PulseShapingPreset(PulsePreset::HalfSine, 4);
  ASSERT_EQ(hs.size(), 33u);
  // The pulse fills only the first symbol: 0, 0.707, 1, 0.707 for 4 samples per symbol, then zeros
  // up to the common length. Those taps sum to 2.41, which is why the unit-sum check above leaves
  // this preset out.
  for (int i = 0; i < 33; ++i) EXPECT_NEAR(hs[static_cast<std::size_t>(i)], i < 4 ? std::sin(kPi * i / 4) : 0.0, 1e-7);
}

// A single filter is random, so its taps say little about the profile; the power of each tap is
// averaged over 2000 seeds first. The seeds are fixed, so the averages do not change from run to
// run.
TEST(GenEditorsMultipath, ExponentialPowerProfileOverSeeds) {
  MultiPathParams p;
  p.randomSeed = false;
  p.filterLength = 31;
  const int seeds = 2000;
  std::vector<double> power(31, 0.0);
  for (int s = 0; s < seeds; ++s) {
    p.seed = s;
    const DSP::Vec<c32> h = GenerateMultiPathFilter(p);
    ASSERT_EQ(h.Size(), 31);
    for (int i = 0; i < 31; ++i) power[static_cast<std::size_t>(i)] += std::norm(std::complex<double>(h.ptr()[i]));
  }
  const double ts = 1.0 / p.sampleRate;
  for (int i = 0; i < 31; ++i) {
    const double mean = power[static_cast<std::size_t>(i)] / seeds;
    // Tap i arrives i sample periods late, and the mean power drops by a factor e for each delay
    // spread.
    const double want = 2.0 * std::exp(-i * ts / p.delaySpread);  // two unit-variance parts
    EXPECT_NEAR(mean / want, 1.0, 0.10) << "tap " << i;
  }
}

TEST(GenEditorsMultipath, SeedsLengthsAndRefusals) {
  MultiPathParams p;
  p.randomSeed = false;
  p.seed = 19;
  const DSP::Vec<c32> a = GenerateMultiPathFilter(p), b = GenerateMultiPathFilter(p);
  ASSERT_EQ(a.Size(), 31);
  for (int i = 0; i < 31; ++i) EXPECT_EQ(a.ptr()[i], b.ptr()[i]);
  p.seed = 20;
  // One differing tap is enough to show that the seed is used.
  EXPECT_NE(GenerateMultiPathFilter(p).ptr()[0], a.ptr()[0]);

  struct Row {
    double rate, spread;
    int len;
    int taps;
  };
  // Refusal is an empty filter. A length of 1 is refused like 0 and negative ones, and 2^30 has to
  // be turned down by its size. The last row is an ordinary filter that must still pass.
  const Row rows[] = {{40e6, 1e-7, 1, 0},   {40e6, 1e-7, 0, 0},     {40e6, 1e-7, -5, 0}, {0, 1e-7, 31, 0},
                      {-1e6, 1e-7, 31, 0},  {NAN, 1e-7, 31, 0},     {40e6, 0, 31, 0},    {40e6, NAN, 31, 0},
                      {40e6, 1e-7, 1 << 30, 0}, {40e6, 1e-7, 63, 63}};
  for (const Row& r : rows) {
    MultiPathParams q;
    q.sampleRate = r.rate;
    q.delaySpread = r.spread;
    q.filterLength = r.len;
    q.randomSeed = false;
    EXPECT_EQ(GenerateMultiPathFilter(q).Size(), r.taps) << r.rate << " " << r.spread << " " << r.len;
  }
  // The default settings draw a random seed, so only the length can be checked.
  MultiPathParams clock;
  EXPECT_EQ(GenerateMultiPathFilter(clock).Size(), 31);
  // Normalising taps without energy leaves them as they are.
  std::vector<c32> zeros(8, c32(0, 0));
  DSP::NormalizeFilter_32fc(zeros.data(), 8);
  for (const c32& z : zeros) EXPECT_EQ(z, c32(0, 0));
}

TEST(GenEditorsFiles, NumbersRefuseNonFinite) {
  double v = 7;
  // "1e999" is well formed but overflows to infinity, and "1,5" must not be read with a decimal
  // comma. The 7 set before the loop has to survive these refusals.
  for (const char* bad : {"nan", "NaN", "inf", "-inf", "infinity", "1e999", "", "abc", "1,5"}) {
    EXPECT_FALSE(ParseFiniteNumber(QString::fromLatin1(bad), &v)) << bad;
  }
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(ParseFiniteNumber(QStringLiteral(" -0.25 "), &v));
  EXPECT_EQ(v, -0.25);
  for (float f : {0.1f, 1.0f / 3.0f, -0.70710677f, 1e-20f, 123456.789f, 0.0f}) {
    // Exact equality: the short text must still carry enough digits to return the same float, also
    // for values such as 1/3 that have no finite decimal form in binary.
    EXPECT_EQ(ShortestFloatText(f).toFloat(), f);
  }
  EXPECT_EQ(ShortestFloatText(0.25f), QStringLiteral("0.25"));
}

TEST(GenEditorsFiles, CustomModRowsRoundTrip) {
  CustomIQMod mod = GetIQModulation(DigitalModPi4DQPSK);
  mod.offsetQ = true;
  const std::vector<QStringList> rows = CustomModToRows(mod);
  // Version and States, 8 points, Differential, Diff States, 4 offsets, OffsetQ: 17 rows. The
  // plain constellation below has 4 points and no offset block, which leaves 8.
  ASSERT_EQ(rows.size(), 2u + 8u + 1u + 1u + 4u + 1u);
  EXPECT_EQ(rows.back(), (QStringList{QStringLiteral("OffsetQ"), QStringLiteral("true")}));
  CustomIQMod back;
  ASSERT_TRUE(CustomModFromRows(rows, back));
  EXPECT_EQ(back.points, mod.points);
  EXPECT_EQ(back.offsets, mod.offsets);
  EXPECT_TRUE(back.differential);
  EXPECT_TRUE(back.offsetQ);

  // A plain four-point constellation has 8 lines.
  EXPECT_EQ(CustomModToRows(getQPSKMod()).size(), 8u);

  struct Row {
    std::vector<QStringList> rows;
    bool ok;
  };
  // The refused rows have a wrong version, a negative count, an absurdly large count, and an
  // offset count with no offsets behind it. Row 3 is accepted and used again below, so its place
  // in the table matters.
  const Row rows2[] = {
      {{{"Version", "2"}, {"States", "0"}}, false},
      {{{"Version", "1"}, {"States", "-4"}}, false},
      {{{"Version", "1"}, {"States", "100000000"}}, false},
      {{{"Version", "1"}, {"States", "2"}, {"nan", "inf"}, {"1", "0"}, {"Differential", "false"}, {"OffsetQ", "0"}}, true},
      {{{"Version", "1"}, {"States", "2"}, {"1", "0"}, {"-1", "0"}, {"Differential", "TRUE"}, {"Diff States", "99999"}},
       false},
  };
  for (const Row& r : rows2) {
    // Starts from a valid four-point constellation, so a load that fails halfway would show as a
    // changed point count.
    CustomIQMod m = getQPSKMod();
    EXPECT_EQ(CustomModFromRows(r.rows, m), r.ok);
    if (!r.ok) {
      EXPECT_EQ(m.points.size(), 4u);  // untouched
    }
  }
  CustomIQMod m;
  ASSERT_TRUE(CustomModFromRows(rows2[3].rows, m));
  EXPECT_EQ(m.points[0], c32(0, 0));  // non-finite reads as no number
}

TEST(GenEditorsFiles, RingAndTapRows) {
  const std::vector<APSK::APSKRingConfig> rings = APSK::Default32APSKRings();
  const std::vector<QStringList> rows = RingsToRows(rings);
  EXPECT_EQ(rows[0], (QStringList{"0", "4", "1.000000", "0.785398"}));
  const std::vector<APSK::APSKRingConfig> back = RingsFromRows(rows);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].numStates, 12);
  // Ring rows carry six decimals, so the phase returns only to within 1e-6.
  EXPECT_NEAR(back[1].phase, kPi / 12, 1e-6);
  std::vector<QStringList> many(1200, QStringList{"0", "4", "1.0", "0.5"});
  EXPECT_EQ(RingsFromRows(many).size(), 1000u);
  // Reading stops at the first bad row and keeps the three before it. Tap rows behave differently:
  // there a bad cell becomes 0 and reading goes on.
  many[3] = QStringList{"0", "4", "nan", "0.5"};
  EXPECT_EQ(RingsFromRows(many).size(), 3u);

  std::vector<float> taps = {0.25f, -1.5f, 1e-7f};
  std::vector<float> tb;
  ASSERT_TRUE(PulseTapsFromRows(PulseTapsToRows(taps), tb));
  EXPECT_EQ(tb, taps);
  // Columns after the first are ignored, and text or infinity gives a 0 tap, so the later taps
  // keep their positions.
  ASSERT_TRUE(PulseTapsFromRows({{"0.25", "7"}, {"x"}, {"inf"}}, tb));
  EXPECT_EQ(tb, (std::vector<float>{0.25f, 0.0f, 0.0f}));
  // One row over the limit refuses the whole list, and the three taps of the previous call stay.
  EXPECT_FALSE(PulseTapsFromRows(std::vector<QStringList>(kMaxFileTaps + 1, QStringList{"1"}), tb));
  EXPECT_EQ(tb.size(), 3u);

  std::vector<c32> ch = {c32(0.1f, -0.2f), c32(1, 0)}, cb;
  ASSERT_TRUE(ChannelTapsFromRows(ChannelTapsToRows(ch), cb));
  EXPECT_EQ(cb, ch);

  // A number a float cannot hold is no tap either.
  ASSERT_TRUE(PulseTapsFromRows({{"3e39"}, {"-1e300"}, {"3e38"}}, tb));
  EXPECT_EQ(tb, (std::vector<float>{0.0f, 0.0f, 3e38f}));
  // Real and imaginary parts are judged separately: 1e39 is beyond a float and becomes 0, while
  // the 2 beside it is kept.
  ASSERT_TRUE(ChannelTapsFromRows({{"1e39", "2"}, {"0.5", "-4e38"}}, cb));
  EXPECT_EQ(cb, (std::vector<c32>{c32(0, 2), c32(0.5f, 0)}));
}

// The spectrum points of the filter editors: a lone unit tap is flat at
// 0 dB; a tap delayed by d gives the same magnitude; the complex plot puts
// negative frequencies first, so a tone at +1/8 of the rate peaks at bin
// 512 + 128.
TEST(GenEditorsPlots, SpectrumPointsOfSimpleTaps) {
  const float unit[] = {1.0f};
  for (float db : PulseFilterSpectrumDb(unit, 1)) EXPECT_NEAR(db, 0.0f, 1e-5f);
  const float delayed[] = {0, 0, 0, 0.5f};
  const std::vector<float> half = PulseFilterSpectrumDb(delayed, 4);
  ASSERT_EQ(half.size(), 512u);
  for (float db : half) EXPECT_NEAR(db, 20 * std::log10(0.5), 1e-4);
  std::vector<c32> tone(64);
  // Eight whole turns over 64 taps. On 1024 points, 1/8 of the rate is 128 bins above zero
  // frequency, and the 64 unit taps add in phase to 64, or 36.1 dB.
  for (int i = 0; i < 64; ++i) tone[static_cast<std::size_t>(i)] = std::polar(1.0f, static_cast<float>(2 * kPi * i / 8));
  const std::vector<float> s = ChannelFilterSpectrumDb(tone.data(), 64);
  ASSERT_EQ(s.size(), 1024u);
  EXPECT_EQ(std::max_element(s.begin(), s.end()) - s.begin(), 512 + 128);
  EXPECT_NEAR(s[512 + 128], 20 * std::log10(64.0), 1e-3);
  // No taps: only the 1e-7 offset is left.
  for (float db : ChannelFilterSpectrumDb(nullptr, 0)) EXPECT_NEAR(db, -140.0f, 1e-3f);

  // Two limits apply in turn. Text that gives no finite number is refused and leaves the value
  // alone; a finite number is accepted but held to +-1024, so 3e38 becomes 1024.
  float v = 7;
  for (const char* bad : {"nan", "inf", "-inf", "x", "", "1e400"}) {
    EXPECT_FALSE(ParseTapCell(QString::fromLatin1(bad), &v)) << bad;
  }
  EXPECT_EQ(v, 7.0f);
  ASSERT_TRUE(ParseTapCell(QStringLiteral("3e38"), &v));
  EXPECT_EQ(v, 1024.0f);
  ASSERT_TRUE(ParseTapCell(QStringLiteral("-1025"), &v));
  EXPECT_EQ(v, -1024.0f);
}

namespace {

// Lines split at every ",", as the application's CSV table reads a file
// (a final line end makes no extra row).
std::vector<QStringList> ReadRows(const QString& path) {
  QFile f(path);
  std::vector<QStringList> rows;
  if (!f.open(QIODevice::ReadOnly)) return rows;
  QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  for (const QString& l : lines) rows.push_back(l.split(QLatin1Char(',')));
  return rows;
}

}  // namespace

// Round trips alone would pass if writer and reader shared a mistake, so Python writes these files
// instead. The contents repeat known constellations, which gives the loaded values something to be
// compared with.
TEST(GenEditorsFiles, FilesOfAnIndependentWriterLoad) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The csv writer ends lines with a carriage return and line feed by default; the script asks for
  // a plain line feed because ReadRows splits only there.
  const QString script = QStringLiteral(
      "import csv, math, sys\n"
      "d = sys.argv[1]\n"
      "with open(d + '/mod.csv', 'w', newline='') as f:\n"
      "    w = csv.writer(f, lineterminator='\\n')\n"
      "    pts = [(math.cos(k * math.pi / 4), math.sin(k * math.pi / 4)) for k in range(8)]\n"
      "    w.writerow(['Version', 1]); w.writerow(['States', len(pts)])\n"
      "    for p in pts: w.writerow(['%.9g' % p[0], '%.9g' % p[1]])\n"
      "    w.writerow(['Differential', 'true']); w.writerow(['Diff States', 4])\n"
      "    for o in (1, 3, -1, -3): w.writerow([o])\n"
      "    w.writerow(['OffsetQ', 'false'])\n"
      "with open(d + '/rings.csv', 'w') as f:\n"
      "    for r in ((0, 4, 1.0, math.pi / 4), (1, 12, 2.57, math.pi / 12)):\n"
      "        f.write('%d,%d,%f,%f\\n' % r)\n"
      "with open(d + '/taps.csv', 'w') as f:\n"
      "    for t in (0.1, -0.25, 1e-3, 0.5): f.write(repr(t) + '\\n')\n"
      "with open(d + '/chan.csv', 'w') as f:\n"
      "    for t in ((1.0, 0.0), (0.5, -0.125)): f.write('%r,%r\\n' % t)\n");
  QProcess py;
  // Started without a shell, so the script needs no quoting, and the directory arrives as
  // sys.argv[1].
  py.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, dir.path()});
  if (!py.waitForFinished(30000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
    GTEST_SKIP() << "python3 is missing";
  }

  CustomIQMod mod;
  ASSERT_TRUE(CustomModFromRows(ReadRows(dir.path() + QStringLiteral("/mod.csv")), mod));
  const CustomIQMod pi4 = GetIQModulation(DigitalModPi4DQPSK);
  ASSERT_EQ(mod.points.size(), 8u);
  // Nine significant digits are enough to restore a float, so only the difference between the two
  // ways of computing the points remains.
  for (std::size_t k = 0; k < 8; ++k) EXPECT_NEAR(std::abs(mod.points[k] - pi4.points[k]), 0.0f, 1e-7f);
  EXPECT_TRUE(mod.differential);
  EXPECT_EQ(mod.offsets, pi4.offsets);
  EXPECT_FALSE(mod.offsetQ);

  const std::vector<APSK::APSKRingConfig> rings = RingsFromRows(ReadRows(dir.path() + QStringLiteral("/rings.csv")));
  ASSERT_EQ(rings.size(), 2u);
  const std::vector<c32> p = APSK::GenerateAPSKPoints(rings), q = APSK::GenerateAPSKPoints(APSK::Default16APSKRings());
  ASSERT_EQ(p.size(), 16u);
  // Looser than for the points above, because the ring file holds ratio and phase with six
  // decimals.
  for (std::size_t k = 0; k < 16; ++k) EXPECT_NEAR(std::abs(p[k] - q[k]), 0.0f, 1e-6f);

  std::vector<float> taps;
  ASSERT_TRUE(PulseTapsFromRows(ReadRows(dir.path() + QStringLiteral("/taps.csv")), taps));
  EXPECT_EQ(taps, (std::vector<float>{0.1f, -0.25f, 1e-3f, 0.5f}));
  std::vector<c32> ch;
  ASSERT_TRUE(ChannelTapsFromRows(ReadRows(dir.path() + QStringLiteral("/chan.csv")), ch));
  EXPECT_EQ(ch, (std::vector<c32>{c32(1, 0), c32(0.5f, -0.125f)}));
}
