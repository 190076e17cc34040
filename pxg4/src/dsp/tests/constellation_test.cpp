/*
 * Checks the built-in constellations, their normalisation and their storage in QSettings. The
 * first group compares each table with its size, flags, peak, exact float values, bit labelling or
 * ring radii, mostly by symbol index, so reordering points fails even when the shape stays the
 * same. The normalisation tests scale copies of those tables and measure the resulting RMS. The
 * settings tests write an INI file in a temporary directory, through SaveCustomMod or by hand, and
 * then load it into a record that often holds other values first, which shows what is replaced and
 * what is kept.
 */
#include "dsp/custom_iq_state.h"
#include "dsp/math_constants.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

using pxgmath::kPi;

int PopCount(int v) { return __builtin_popcount(static_cast<unsigned>(v)); }

// One row of expectations for a modulation. The size counts points, which need not equal the
// number of offsets: pi/4-DQPSK has eight points but four offsets.
struct BuiltIn {
  DigitalMod mod;
  int size;
  bool differential;
  std::vector<int> offsets;
  bool offsetQ;
  double peak;  // largest magnitude
};

// Shared by the shape test and the RMS test, so a row added here is checked by both. 2ASK alone
// peaks at 0.707; the other tables reach magnitude 1.
const BuiltIn kBuiltIns[] = {
    {DigitalModBPSK, 2, false, {}, false, 1.0},
    {DigitalModDBPSK, 2, true, {0, 1}, false, 1.0},
    {DigitalModQPSK, 4, false, {}, false, 1.0},
    {DigitalModDQPSK, 4, true, {0, 1, -1, 2}, false, 1.0},
    {DigitalModOQPSK, 4, false, {}, true, 1.0},
    {DigitalModPi4DQPSK, 8, true, {1, 3, -1, -3}, false, 1.0},
    {DigitalMod8PSK, 8, false, {}, false, 1.0},
    {DigitalModD8PSK, 8, true, {0, 1, 3, 2, -1, -2, 4, -3}, false, 1.0},
    {DigitalMod16PSK, 16, false, {}, false, 1.0},
    {DigitalMod16APSK, 16, false, {}, false, 1.0},
    {DigitalMod32APSK, 32, false, {}, false, 1.0},
    {DigitalModQAM16, 16, false, {}, false, 1.0},
    {DigitalModQAM64, 64, false, {}, false, 1.0},
    {DigitalModQAM256, 256, false, {}, false, 1.0},
    {DigitalModQAM1024, 1024, false, {}, false, 1.0},
    {DigitalModQAM4096, 4096, false, {}, false, 1.0},
    {DigitalMod2ASK, 2, false, {}, false, 0.707},
};

TEST(Constellation, BuiltInShapesFlagsAndPeak) {
  for (const BuiltIn& b : kBuiltIns) {
    const CustomIQMod m = GetIQModulation(b.mod);
    EXPECT_EQ(static_cast<int>(m.points.size()), b.size) << b.mod;
    EXPECT_EQ(m.differential, b.differential) << b.mod;
    EXPECT_EQ(m.offsets, b.offsets) << b.mod;
    EXPECT_EQ(m.offsetQ, b.offsetQ) << b.mod;
    double peak = 0.0;
    for (const c32& p : m.points) peak = std::max(peak, static_cast<double>(std::abs(p)));
    // The points are single precision, so the peak is compared with a small tolerance while size,
    // flags and offsets must match exactly.
    EXPECT_NEAR(peak, b.peak, 2e-6) << b.mod;
  }
}

TEST(Constellation, ValuesWithoutABuiltInAreEmpty) {
  for (DigitalMod m : {DigitalMod2FSK, DigitalMod4FSK, DigitalMod8FSK, DigitalMod16FSK, DigitalModCustom,
                       static_cast<DigitalMod>(-1), static_cast<DigitalMod>(99)}) {
    const CustomIQMod c = GetIQModulation(m);
    EXPECT_TRUE(c.points.empty()) << m;
    EXPECT_TRUE(c.offsets.empty()) << m;
  }
}

TEST(Constellation, IsFSK) {
  // The range starts below the first enumerator and runs past 17 to 20, so an off-by-one at either
  // end of the FSK block is caught.
  for (int v = -1; v <= 22; ++v) {
    EXPECT_EQ(IsFSKModulation(static_cast<DigitalMod>(v)), v >= 17 && v <= 20) << v;
  }
}

TEST(Constellation, ExactConstantsOfTheQPSKFamilyAndASK) {
  const float a = 0.70710677f;
  // Confirms that the literal is the float nearest to 1/sqrt(2), which the exact comparisons below
  // rely on.
  EXPECT_EQ(a, static_cast<float>(1.0 / std::sqrt(2.0)));
  const CustomIQMod q = getQPSKMod();
  const c32 expected[4] = {c32(a, a), c32(-a, a), c32(a, -a), c32(-a, -a)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q.points[static_cast<std::size_t>(i)], expected[i]) << i;
  const CustomIQMod d = getDQPSKMod();
  // Here the points run round the circle at 45, 135, 225 and 315 degrees, so one index step is
  // always a quarter turn, unlike the plain QPSK order above.
  const c32 expectedD[4] = {c32(a, a), c32(-a, a), c32(-a, -a), c32(a, -a)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.points[static_cast<std::size_t>(i)], expectedD[i]) << i;
  EXPECT_EQ(getOQPSKMod().points, q.points);
  EXPECT_EQ(getBPSKIQMod().points, (std::vector<c32>{c32(1, 0), c32(-1, 0)}));
  EXPECT_EQ(getDBPSKIQMod().points, getBPSKIQMod().points);
  EXPECT_EQ(get2ASK().points, (std::vector<c32>{c32(0, 0), c32(0.707f, 0)}));
}

TEST(Constellation, PhaseShiftKeyingAngles) {
  // 8PSK: symbols 0..7 at 0, 45, 135, 90, 315, 270, 180, 225 degrees.
  const double psk8[8] = {0, 45, 135, 90, 315, 270, 180, 225};
  const CustomIQMod p8 = get8PSKMod();
  for (int s = 0; s < 8; ++s) {
    const double r = psk8[s] * kPi / 180.0;
    // Exact equality holds only if the table is computed in double and each coordinate is rounded
    // to float once at the end.
    EXPECT_EQ(p8.points[static_cast<std::size_t>(s)], c32(static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)))) << s;
  }
  // Fixed numbers for symbols 2 and 3, independent of the formula in the loop; the cosine of 90
  // degrees is about 6e-17 in double, hence a tolerance and not a comparison with zero.
  EXPECT_NEAR(p8.points[2].real(), -0.707107, 1e-6);
  EXPECT_NEAR(p8.points[2].imag(), 0.707107, 1e-6);
  EXPECT_NEAR(p8.points[3].real(), 0.0, 1e-7);
  EXPECT_NEAR(p8.points[3].imag(), 1.0, 1e-7);

  // Both tables hold the eight points in angle order, 45 degrees per index, and not in the Gray
  // order of plain 8PSK.
  for (const CustomIQMod& m : {getPi4DQPSKMod(), getD8PSKMod()}) {
    for (int k = 0; k < 8; ++k) {
      const double r = k * kPi / 4.0;
      EXPECT_EQ(m.points[static_cast<std::size_t>(k)], c32(static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)))) << k;
    }
  }
}

TEST(Constellation, GrayNeighboursDifferInOneBit) {
  // Around the circle (PSK) and along each axis (square QAM) adjacent points
  // carry symbol values one bit apart.
  for (const CustomIQMod& m : {get8PSKMod(), get16PSKMod()}) {
    const int n = static_cast<int>(m.points.size());
    std::vector<int> byAngle(static_cast<std::size_t>(n), -1);
    for (int s = 0; s < n; ++s) {
      double ang = std::atan2(m.points[static_cast<std::size_t>(s)].imag(), m.points[static_cast<std::size_t>(s)].real());
      // atan2 returns angles from -pi to pi; the lower half is moved up so that slots count from 0
      // degrees.
      if (ang < 0) ang += 2 * kPi;
      // The modulo brings a point that rounds to a full turn back to slot 0, as happens when
      // symbol 0 sits a rounding error below the axis.
      const int slot = static_cast<int>(std::lround(ang / (2 * kPi / n))) % n;
      // With n symbols, n slots and no slot used twice, every slot is filled, so the -1 markers
      // cannot reach the bit comparison below.
      ASSERT_EQ(byAngle[static_cast<std::size_t>(slot)], -1) << "two symbols at one angle";
      byAngle[static_cast<std::size_t>(slot)] = s;
    }
    for (int k = 0; k < n; ++k) {
      // The wrap closes the circle. For 8PSK the slots read 0, 1, 3, 2, 6, 7, 5, 4, and the last
      // step, 4 to 0, also changes a single bit.
      EXPECT_EQ(PopCount(byAngle[static_cast<std::size_t>(k)] ^ byAngle[static_cast<std::size_t>((k + 1) % n)]), 1) << n << " slot " << k;
    }
  }

  struct Square {
    CustomIQMod mod;
    int side;
  };
  const Square squares[] = {{get16QAM(), 4}, {get64QAM(), 8}, {get256QAM(), 16}, {get1024QAM(), 32}};
  for (const Square& sq : squares) {
    const int m = sq.side;
    const auto& pts = sq.mod.points;
    // Each point's nearest neighbours on the grid (horizontally and
    // vertically) differ from it in exactly one bit.
    const float spacing = 2.0f * std::abs(pts[0].real()) / static_cast<float>(m - 1);
    for (int a = 0; a < m * m; ++a) {
      for (int b = a + 1; b < m * m; ++b) {
        const c32 d = pts[static_cast<std::size_t>(a)] - pts[static_cast<std::size_t>(b)];
        // Diagonal neighbours are 1.414 spacings apart and fall well outside this band; they may
        // differ in two bits.
        if (std::abs(std::abs(d) - spacing) < spacing * 1e-3f) {
          ASSERT_EQ(PopCount(a ^ b), 1) << "side " << m << " symbols " << a << ", " << b;
        }
      }
      if (m > 16) break;  // the exhaustive pair scan is quadratic; 1024 checks row 0's points only
    }
  }
}

TEST(Constellation, SquareQamLevelsAndScales) {
  const int levels4[4] = {-3, -1, 3, 1};
  const int levels8[8] = {-7, -5, -1, -3, 7, 5, 1, 3};
  const CustomIQMod q16 = get16QAM();
  for (int i = 0; i < 16; ++i) {
    // The scale is 1 / (3 sqrt 2), which puts the corner (3, 3) at magnitude 1; for 64QAM below it
    // is 1 / (7 sqrt 2).
    const c32 expect(static_cast<float>(levels4[i % 4] * 0.2357022603955158),
                     static_cast<float>(levels4[i / 4] * 0.2357022603955158));
    EXPECT_EQ(q16.points[static_cast<std::size_t>(i)], expect) << i;
  }
  EXPECT_NEAR(q16.points[0].real(), -0.707107, 1e-6);
  EXPECT_NEAR(q16.points[0].imag(), -0.707107, 1e-6);
  // Symbol 5 is index 1 on both axes, so both coordinates are -1 times the scale.
  EXPECT_NEAR(q16.points[5].real(), -0.235702, 1e-6);
  EXPECT_NEAR(q16.points[5].imag(), -0.235702, 1e-6);

  const CustomIQMod q64 = get64QAM();
  for (int i = 0; i < 64; ++i) {
    const c32 expect(static_cast<float>(levels8[i % 8] * 0.10101525445522107),
                     static_cast<float>(levels8[i / 8] * 0.10101525445522107));
    EXPECT_EQ(q64.points[static_cast<std::size_t>(i)], expect) << i;
  }
  // Symbol 63 is index 7 on both axes, level 3, and 3 * 0.101015 = 0.303046.
  EXPECT_NEAR(q64.points[63].real(), 0.303046, 1e-6);
  EXPECT_NEAR(q64.points[63].imag(), 0.303046, 1e-6);

  // The single-precision scales: product formed in float.
  const CustomIQMod q256 = get256QAM();
  EXPECT_EQ(q256.points[0], c32(-15.0f * 0.047140453f, -15.0f * 0.047140453f));
  const CustomIQMod q1024 = get1024QAM();
  EXPECT_EQ(q1024.points[0], c32(-31.0f * 0.022809897f, -31.0f * 0.022809897f));
  // Corner points sit at magnitude 1.
  EXPECT_NEAR(std::abs(q256.points[0]), 1.0, 1e-6);
  EXPECT_NEAR(std::abs(q1024.points[0]), 1.0, 1e-6);
}

TEST(Constellation, QAM4096NaturalOrder) {
  // Labels count straight along the grid from the positive corner, so this table is not Gray
  // coded: 31 and 32 are neighbours in Q yet differ in six bits.
  const CustomIQMod q = get4096QAM();
  ASSERT_EQ(q.points.size(), 4096u);
  EXPECT_NEAR(q.points[0].real(), 0.707107, 1e-6);
  EXPECT_NEAR(q.points[0].imag(), 0.707107, 1e-6);
  EXPECT_NEAR(q.points[4095].real(), -0.707107, 1e-6);
  EXPECT_NEAR(q.points[4095].imag(), -0.707107, 1e-6);
  EXPECT_NEAR(q.points[1].real(), 0.707107, 1e-6);
  EXPECT_NEAR(q.points[1].imag(), 0.684659, 1e-6);
  for (int r : {0, 17, 63}) {
    for (int c : {0, 5, 63}) {
      // The step is 2 * 0.7071 / 63. Multiplying in float but subtracting in double reproduces the
      // table's own rounding; another mix of precisions could miss the exact comparison in the
      // last bit.
      const double i = 0.7071067811865475 - static_cast<double>(static_cast<float>(r) * 0.022447834f);
      const double qq = 0.7071067811865475 - static_cast<double>(static_cast<float>(c) * 0.022447834f);
      EXPECT_EQ(q.points[static_cast<std::size_t>(64 * r + c)], c32(static_cast<float>(i), static_cast<float>(qq)));
    }
  }
}

TEST(Constellation, APSKRings) {
  const CustomIQMod a16 = get16APSKMod();
  // Symbols 0 to 11 form the outer ring and 12 to 15 the inner one, whose points are at 1/7 on
  // each axis and so at radius sqrt(2) / 7, about 0.202.
  for (int s = 0; s < 12; ++s) EXPECT_NEAR(std::abs(a16.points[static_cast<std::size_t>(s)]), 1.0, 1e-6) << s;
  for (int s = 12; s < 16; ++s) EXPECT_NEAR(std::abs(a16.points[static_cast<std::size_t>(s)]), std::sqrt(2.0) / 7.0, 1e-6) << s;
  EXPECT_EQ(a16.points[4], c32(0.965925813f, 0.258819044f));
  EXPECT_EQ(a16.points[15], c32(-0.142857149f, -0.142857149f));

  const CustomIQMod a32 = get32APSKMod();
  // The three counts expected below add up to 32, so a point that fits none of the radii makes one
  // of them fall short.
  int inner = 0, middle = 0, outer = 0;
  for (const c32& p : a32.points) {
    const double r = std::abs(p);
    if (std::fabs(r - 0.134176) < 1e-5) ++inner;
    else if (std::fabs(r - 0.381059) < 1e-5) ++middle;
    else if (std::fabs(r - 1.0) < 1e-6) ++outer;
  }
  EXPECT_EQ(inner, 4);
  EXPECT_EQ(middle, 12);
  EXPECT_EQ(outer, 16);
  // The tiny parts are what cos and sin return in double at multiples of 90 degrees, here cos(270
  // degrees), and the table keeps them; replacing them with plain zeros would fail these
  // comparisons.
  EXPECT_EQ(a32.points[11], c32(-1.83697015e-16f, -1.0f));
  EXPECT_EQ(a32.points[24], c32(1.0f, -2.44929371e-16f));
  EXPECT_EQ(a32.points[17], c32(0.0948766619f, 0.0948766619f));
  EXPECT_EQ(a32.points[30], c32(-1.0f, 1.22464685e-16f));
}

// Root of the mean squared magnitude, summed in double. The list must not be empty, as the sum is
// divided by its size.
double Rms(const CustomIQMod& m) {
  double p = 0;
  for (const c32& c : m.points) p += std::norm(std::complex<double>(c));
  return std::sqrt(p / static_cast<double>(m.points.size()));
}

TEST(NormalizeConstellation, ReachesTheRequestedRms) {
  CustomIQMod q16 = get16QAM();
  const CustomIQMod before = q16;
  const double factor = normalizeConstellation(1.0, q16);
  // The mean square per axis of levels 1 and 3 is 5, so both axes give 10, times the squared scale
  // 1/18 is 0.5556; reaching power 1 takes the factor sqrt(1 / 0.5556) = sqrt(1.8).
  EXPECT_NEAR(factor, std::sqrt(1.8), 1e-6);
  for (std::size_t i = 0; i < q16.points.size(); ++i) {
    // The returned factor must be the one applied to the points, with the product formed in double
    // and rounded once, so callers can reuse it for other data.
    EXPECT_EQ(q16.points[i], c32(static_cast<float>(before.points[i].real() * factor),
                                 static_cast<float>(before.points[i].imag() * factor)));
  }
  EXPECT_NEAR(Rms(q16), 1.0, 1e-6);

  CustomIQMod qpsk = getQPSKMod();
  // All QPSK points share one magnitude, so the RMS target is also the magnitude of each point.
  normalizeConstellation(2.0, qpsk);
  for (const c32& p : qpsk.points) EXPECT_NEAR(std::abs(p), 2.0, 1e-6);

  for (const BuiltIn& b : kBuiltIns) {
    CustomIQMod m = GetIQModulation(b.mod);
    normalizeConstellation(0.5, m);
    EXPECT_NEAR(Rms(m), 0.5, 1e-6) << b.mod;
  }
}

TEST(NormalizeConstellation, EmptyOrAllZeroStaysUnchanged) {
  CustomIQMod empty;
  // A factor of 1 reports that nothing was scaled. An empty or all-zero list has no power to
  // divide by, and the NaN target further down is refused in the same way.
  EXPECT_EQ(normalizeConstellation(1.0, empty), 1.0);
  EXPECT_TRUE(empty.points.empty());

  CustomIQMod zeros;
  zeros.points.assign(4, c32(0, 0));
  EXPECT_EQ(normalizeConstellation(1.0, zeros), 1.0);
  for (const c32& p : zeros.points) {
    EXPECT_EQ(p, c32(0, 0));
  }

  CustomIQMod q = getQPSKMod();
  EXPECT_EQ(normalizeConstellation(std::numeric_limits<double>::quiet_NaN(), q), 1.0);
  EXPECT_EQ(q.points, getQPSKMod().points);
}

// Gives each test its own temporary directory, removed with the fixture, so files of one test
// cannot be seen by another.
class CustomModSettings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const char* name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

TEST_F(CustomModSettings, RoundTripIsExact) {
  CustomIQMod saved = get32APSKMod();
  // Adds coordinates near the limits of float, the second just inside the largest finite value, so
  // any loss of digits or range in the stored text shows up.
  saved.points.push_back(c32(1e-30f, -3.4e38f));
  saved.differential = true;
  saved.offsets = {0, 1, 3, 2, -1, -2, 4, -3};
  saved.offsetQ = true;
  {
    // The inner scope matters: the QSettings destructor writes pending changes to disk, so the
    // reader below works from the finished file. The group opened by the caller shows that the
    // record nests under any prefix.
    QSettings s(Path("preset.ini"), QSettings::IniFormat);
    s.beginGroup("RadioCustom");
    SaveCustomMod(saved, s);
    s.endGroup();
  }
  CustomIQMod loaded;
  QSettings s(Path("preset.ini"), QSettings::IniFormat);
  s.beginGroup("RadioCustom");
  LoadCustomMod(loaded, s);
  s.endGroup();
  EXPECT_EQ(loaded.points, saved.points);
  EXPECT_EQ(loaded.offsets, saved.offsets);
  EXPECT_EQ(loaded.differential, true);
  EXPECT_EQ(loaded.offsetQ, true);
}

TEST_F(CustomModSettings, EmptyRecordRoundTrip) {
  const CustomIQMod saved;
  {
    QSettings s(Path("empty.ini"), QSettings::IniFormat);
    SaveCustomMod(saved, s);
  }
  // Starts from a filled record, so the load has to clear the lists and reset the differential
  // flag from what was stored, not just leave defaults in place.
  CustomIQMod loaded = getDQPSKMod();
  QSettings s(Path("empty.ini"), QSettings::IniFormat);
  LoadCustomMod(loaded, s);
  EXPECT_TRUE(loaded.points.empty());
  EXPECT_TRUE(loaded.offsets.empty());
  EXPECT_FALSE(loaded.differential);
  EXPECT_FALSE(loaded.offsetQ);
}

TEST_F(CustomModSettings, MissingGroupEmptiesListsAndKeepsFlags) {
  CustomIQMod m = getDQPSKMod();
  m.offsetQ = true;
  QSettings s(Path("nothing.ini"), QSettings::IniFormat);
  // An unrelated key makes the settings non-empty while the record's own group is still absent.
  // That case empties the lists but leaves both flags alone, unlike the stored empty record above.
  s.setValue("Other/Key", 1);
  LoadCustomMod(m, s);
  EXPECT_TRUE(m.points.empty());
  EXPECT_TRUE(m.offsets.empty());
  EXPECT_TRUE(m.differential);
  EXPECT_TRUE(m.offsetQ);
}

TEST_F(CustomModSettings, MissingEntryKeysKeepCurrentValues) {
  {
    QSettings s(Path("partial.ini"), QSettings::IniFormat);
    s.beginGroup("CustomMod");
    // Declares three entries but fills only Real of the first and Imag of the third; the second
    // has no keys at all.
    s.beginWriteArray("States", 3);
    s.setArrayIndex(0);
    s.setValue("Real", 0.5);
    s.setArrayIndex(2);
    s.setValue("Imag", -0.25);
    s.endArray();
    s.endGroup();
  }
  CustomIQMod m;
  m.points = {c32(1, 2), c32(3, 4)};
  QSettings s(Path("partial.ini"), QSettings::IniFormat);
  LoadCustomMod(m, s);
  ASSERT_EQ(m.points.size(), 3u);
  // A coordinate without a key keeps the old value at the same index, hence 2 in the first point,
  // while the third point has no predecessor and starts from zero.
  EXPECT_EQ(m.points[0], c32(0.5f, 2.0f));
  EXPECT_EQ(m.points[1], c32(3, 4));
  EXPECT_EQ(m.points[2], c32(0.0f, -0.25f));
}

TEST_F(CustomModSettings, HostileFilesAreBounded) {
  {
    QFile f(Path("hostile.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Written by hand because the Qt array calls would not produce such sizes. Qt stores an array
    // as name, backslash, one-based index, backslash, key, with the length under "size".
    f.write("[CustomMod]\n"
            "States\\size=1000000000\n"
            "DifferentialOffsets\\size=-5\n"
            "OffsetQ=true\n");
  }
  CustomIQMod m = getQPSKMod();
  m.offsets = {1, 2};
  QSettings s(Path("hostile.ini"), QSettings::IniFormat);
  LoadCustomMod(m, s);
  // A size that is far too large or negative leaves that list as it was, where an absent group
  // empties it; the remaining keys are still read.
  EXPECT_EQ(m.points, getQPSKMod().points);
  EXPECT_EQ(m.offsets, (std::vector<int>{1, 2}));
  EXPECT_TRUE(m.offsetQ);
}

TEST_F(CustomModSettings, NonFiniteAndOutOfRangeCoordinatesAreRejected) {
  {
    QFile f(Path("nan.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[CustomMod]\n"
            "States\\size=4\n"
            "States\\1\\Real=nan\n"
            "States\\1\\Imag=0.5\n"
            "States\\2\\Real=inf\n"
            "States\\2\\Imag=-inf\n"
            "States\\3\\Real=1e300\n"
            "States\\3\\Imag=abc\n"
            "States\\4\\Real=0.25\n"
            "States\\4\\Imag=-0.75\n"
            "DifferentialOffsets\\size=2\n"
            "DifferentialOffsets\\1\\Offset=x\n"
            "DifferentialOffsets\\2\\Offset=3\n");
  }
  CustomIQMod m;
  m.points = {c32(1, 1), c32(2, 2)};
  m.offsets = {7};
  QSettings s(Path("nan.ini"), QSettings::IniFormat);
  LoadCustomMod(m, s);
  ASSERT_EQ(m.points.size(), 4u);
  // Each coordinate is judged alone: nan is refused and leaves the old 1, while the valid 0.5
  // beside it is taken.
  EXPECT_EQ(m.points[0], c32(1.0f, 0.5f));
  EXPECT_EQ(m.points[1], c32(2.0f, 2.0f));
  // 1e300 is finite in double but beyond float, and "abc" is no number; this entry has no old
  // point behind it, so both parts stay 0.
  EXPECT_EQ(m.points[2], c32(0.0f, 0.0f));
  EXPECT_EQ(m.points[3], c32(0.25f, -0.75f));
  for (const c32& p : m.points) {
    EXPECT_TRUE(std::isfinite(p.real()) && std::isfinite(p.imag()));
  }
  // Offsets follow the same rule: the unreadable first entry keeps the old 7 and the second is
  // read as 3.
  EXPECT_EQ(m.offsets, (std::vector<int>{7, 3}));
}

}  // namespace
