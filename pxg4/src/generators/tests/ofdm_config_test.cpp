// The OFDM configuration record and its file: defaults, identifiers, the
// key layout read back through QSettings, the reader's rules for missing
// keys and resized lists, and the refusal of files the generator could not
// build safely.

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <random>

#include "generators/ofdm_config.h"

namespace ofdm_config_test {

QString IniPath(const QTemporaryDir& dir, const char* name = "config.ini") { return dir.filePath(QLatin1String(name)); }

// Syncing forces the write so that the status reflects it and the file is complete for the next
// reader. A failed ASSERT leaves only this helper, not the test that called it, and needs the void
// return type.
void SaveTo(const QString& path, const OFDMConfiguration& c) {
  QSettings s(path, QSettings::IniFormat);
  c.Save(s);
  s.sync();
  ASSERT_EQ(s.status(), QSettings::NoError);
}

// Loads on top of whatever c already holds, so the caller's starting values decide what missing
// keys and refused files leave behind.
bool LoadFrom(const QString& path, OFDMConfiguration& c, QString* error = nullptr) {
  QSettings s(path, QSettings::IniFormat);
  return c.Load(s, error);
}

// Floating-point fields are compared exactly, because saving and loading must not lose a bit.
// Ranges are compared both as text and as expanded values, since a loader could restore one and
// forget the other.
void ExpectSameResource(const OFDMResource& a, const OFDMResource& b) {
  EXPECT_EQ(a.ID, b.ID);
  EXPECT_EQ(a.Enabled, b.Enabled);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.SymbolRange.text, b.SymbolRange.text);
  EXPECT_EQ(a.SymbolRange.values, b.SymbolRange.values);
  EXPECT_EQ(a.SubcarrierIndices.text, b.SubcarrierIndices.text);
  EXPECT_EQ(a.SubcarrierIndices.values, b.SubcarrierIndices.values);
  EXPECT_EQ(a.Modulation, b.Modulation);
  EXPECT_EQ(a.CustomMod.points, b.CustomMod.points);
  EXPECT_EQ(a.CustomMod.differential, b.CustomMod.differential);
  EXPECT_EQ(a.CustomMod.offsets, b.CustomMod.offsets);
  EXPECT_EQ(a.CustomMod.offsetQ, b.CustomMod.offsetQ);
  EXPECT_EQ(a.Scalar, b.Scalar);
  EXPECT_EQ(a.DataType, b.DataType);
  EXPECT_EQ(a.UserIQ, b.UserIQ);
  EXPECT_EQ(a.BitSelect, b.BitSelect);
  EXPECT_EQ(a.UserBits, b.UserBits);
}

void ExpectSame(const OFDMConfiguration& a, const OFDMConfiguration& b) {
  EXPECT_EQ(a.FFTSize, b.FFTSize);
  EXPECT_EQ(a.SampleRate, b.SampleRate);
  EXPECT_EQ(a.GuardCarriersLeft, b.GuardCarriersLeft);
  EXPECT_EQ(a.GuardCarriersRight, b.GuardCarriersRight);
  EXPECT_EQ(a.SymbolCount, b.SymbolCount);
  EXPECT_EQ(a.GuardInterval, b.GuardInterval);
  EXPECT_EQ(a.NullDC, b.NullDC);
  EXPECT_EQ(a.Windowed, b.Windowed);
  EXPECT_EQ(a.WindowLength, b.WindowLength);
  // Fatal on purpose: the loop below indexes both lists by the size of the first.
  ASSERT_EQ(a.resources.size(), b.resources.size());
  for (std::size_t i = 0; i < a.resources.size(); ++i) ExpectSameResource(a.resources[i], b.resources[i]);
}

// A configuration the page could hold, every field drawn at random.
OFDMConfiguration RandomConfig(std::mt19937& rng) {
  // Each helper draws from the one generator passed in, so successive calls give different
  // configurations. Some draws below are arguments of the same call, whose evaluation order C++
  // leaves open, so one seed need not give the same configuration with every toolchain.
  auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  OFDMConfiguration c;
  // Shifting 16 by 0 to 7 gives the powers of two from 16 to 2048.
  c.FFTSize = 16 << pick(0, 7);
  c.SampleRate = uni(12500.0, 54e6);
  // Each guard stops at half the size minus one, so even the largest pair leaves two carriers:
  // with 16 points, 16 - 7 - 7 = 2.
  c.GuardCarriersLeft = pick(0, c.FFTSize / 2 - 1);
  c.GuardCarriersRight = pick(0, c.FFTSize / 2 - 1);
  c.SymbolCount = pick(1, 16384);
  c.GuardInterval = uni(0.0, 1.0);
  c.NullDC = pick(0, 1) == 1;
  c.Windowed = pick(0, 1) == 1;
  c.WindowLength = uni(0.0, 1.0);
  const int n = pick(0, 5);
  // The draws from these two tables use fixed upper indices, 7 and 3, which must change if entries
  // are added or removed.
  static const int kMods[] = {0, 2, 6, 8, 11, 12, 13, 21};
  static const int kBits[] = {9, 15, 23, -1};
  for (int i = 0; i < n; ++i) {
    OFDMResource r;
    r.ID = pick(-5, 50);
    r.Enabled = pick(0, 1) == 1;
    // The accented letter, comma, equals sign and brackets are characters the INI format has to
    // escape or encode, so a careless writer would damage the name.
    r.Name = QStringLiteral("Res %1 é,=[]").arg(pick(0, 999));
    // The first number is at most 4 and the second at least 5, so the range always runs upwards.
    // The third may repeat a value already inside it.
    r.SymbolRange = CreateCustomRange(QStringLiteral("%1:%2, %3").arg(pick(1, 4)).arg(pick(5, 20)).arg(pick(1, 30)));
    r.SubcarrierIndices = CreateCustomRange(QStringLiteral("-%1:2:%2").arg(pick(1, 30)).arg(pick(0, 30)));
    r.Modulation = kMods[pick(0, 7)];
    r.CustomMod.points.clear();
    // The count is drawn once, when the loop starts, and is at least 1, so the custom
    // constellation is never empty. The user samples and user bits below may be.
    for (int p = pick(1, 8); p > 0; --p)
      r.CustomMod.points.push_back(c32(static_cast<float>(uni(-2, 2)), static_cast<float>(uni(-2, 2))));
    r.CustomMod.differential = pick(0, 1) == 1;
    r.CustomMod.offsets = {pick(0, 3), pick(0, 3)};
    r.CustomMod.offsetQ = pick(0, 1) == 1;
    r.Scalar = uni(-10, 10);
    r.DataType = pick(0, 1);
    r.UserIQ.clear();
    for (int v = pick(0, 60); v > 0; --v)
      r.UserIQ.push_back(c32(static_cast<float>(uni(-1, 1)), static_cast<float>(uni(-1e-7, 1e7))));
    r.BitSelect = kBits[pick(0, 3)];
    r.UserBits.clear();
    // Only the digits 0 and 1 are used, because other characters, spaces included, make a file be
    // refused.
    for (int b = pick(0, 40); b > 0; --b) r.UserBits += QLatin1Char(pick(0, 1) ? '1' : '0');
    c.resources.push_back(r);
  }
  return c;
}

TEST(OFDMConfig, DefaultResourceAndCopy) {
  const OFDMResource r;
  EXPECT_EQ(r.ID, 0);
  EXPECT_FALSE(r.Enabled);
  EXPECT_EQ(r.Name, QStringLiteral("Unnamed"));
  EXPECT_TRUE(r.SymbolRange.text.isEmpty());
  EXPECT_TRUE(r.SymbolRange.values.empty());
  EXPECT_TRUE(r.SubcarrierIndices.text.isEmpty());
  EXPECT_EQ(r.Modulation, 0);
  EXPECT_EQ(r.CustomMod.points, GetIQModulation(DigitalModBPSK).points);
  EXPECT_EQ(r.Scalar, 1.0);
  EXPECT_EQ(r.DataType, 0);
  EXPECT_EQ(r.UserIQ, std::vector<c32>{c32(1.0f, 0.0f)});
  EXPECT_EQ(r.BitSelect, 9);
  EXPECT_EQ(r.UserBits, QStringLiteral("0011"));

  // The original is changed after copying. The copy must keep its own samples and symbol list, so
  // editing one resource cannot alter another.
  OFDMResource a = GetOFDMConfig_80211A().resources[0];
  const OFDMResource copy = a;
  a.UserIQ[0] = c32(9, 9);
  a.SymbolRange.values.clear();
  EXPECT_NE(copy.UserIQ[0], c32(9, 9));
  EXPECT_EQ(copy.SymbolRange.values, (std::vector<int>{1, 2}));
}

// The next identifier is one above the largest in use, but never below 1: {0, 4, 2} gives 5
// without filling the gap at 1 or 3, while an empty list and {-3} both give 1. Renumbering is
// different: it starts at 0 and follows list position.
TEST(OFDMConfig, ListIdentifiers) {
  std::vector<OFDMResource> list;
  EXPECT_EQ(getNextListID(list), 1);
  list.resize(3);
  list[0].ID = 0;
  list[1].ID = 4;
  list[2].ID = 2;
  EXPECT_EQ(getNextListID(list), 5);
  std::vector<OFDMResource> negative(1);
  negative[0].ID = -3;
  EXPECT_EQ(getNextListID(negative), 1);
  setListIDs(list);
  EXPECT_EQ(list[0].ID, 0);
  EXPECT_EQ(list[1].ID, 1);
  EXPECT_EQ(list[2].ID, 2);
}

TEST(OFDMConfig, BuiltInConfigurations) {
  // An empty string from the check means the configuration passed; otherwise it carries the
  // reason.
  const OFDMConfiguration simple = GetOFDMConfig_Simple();
  EXPECT_EQ(CheckOFDMConfiguration(simple), QString());
  EXPECT_EQ(simple.SymbolCount, 16);
  ASSERT_EQ(simple.resources.size(), 1u);
  EXPECT_EQ(simple.resources[0].SubcarrierIndices.values.size(), 53u);

  const OFDMConfiguration a = GetOFDMConfig_80211A();
  EXPECT_EQ(CheckOFDMConfiguration(a), QString());
  ASSERT_EQ(a.resources.size(), 6u);
  for (std::size_t i = 0; i < a.resources.size(); ++i) EXPECT_EQ(a.resources[i].ID, static_cast<int>(i));
  EXPECT_EQ(a.resources[4].Modulation, DigitalModQAM16);
  EXPECT_EQ(a.resources[3].SubcarrierIndices.values.size(), 48u);
  // Short training: +-(1 + j) on the non-zero multiples of 4, zero elsewhere.
  ASSERT_EQ(wlan80211a_preamble_short().size(), 53u);
  // Subcarrier k is stored at index k + 26, so -26 maps to 0 and +26 to 52. The twelve non-zero
  // entries are the multiples of 4 from -24 to 24, leaving out 0.
  for (int k = -26; k <= 26; ++k) {
    const c32 v = wlan80211a_preamble_short()[static_cast<std::size_t>(k + 26)];
    if (k != 0 && k % 4 == 0 && std::abs(k) <= 24) {
      EXPECT_EQ(std::abs(v.real()), 1.0f) << k;
      EXPECT_EQ(v.real(), v.imag()) << k;
    } else {
      EXPECT_EQ(v, c32(0, 0)) << k;
    }
    // long_1 = long_2 x j^(-k)
    const std::complex<double> turn = std::pow(std::complex<double>(0, 1), -k);
    const std::complex<double> l2(wlan80211a_preamble_long_2()[static_cast<std::size_t>(k + 26)]);
    const std::complex<double> l1(wlan80211a_preamble_long_1()[static_cast<std::size_t>(k + 26)]);
    // Each step in k turns the value by a quarter circle: k = 1 multiplies by -j and k = 2 by -1.
    // The complex power is not exact, hence the tolerance.
    EXPECT_LT(std::abs(l1 - l2 * turn), 1e-6) << k;
  }
  // One sample fewer than the 53-entry table, because the resource leaves out subcarrier 0.
  EXPECT_EQ(a.resources[0].UserIQ.size(), 52u);
}

TEST(OFDMConfig, SaveLoadReproducesEveryField) {
  std::mt19937 rng(20261217);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (int trial = 0; trial < 40; ++trial) {
    const OFDMConfiguration c = RandomConfig(rng);
    // Loading refuses anything the check rejects, so a drawn configuration that failed here would
    // say nothing about the round trip.
    ASSERT_EQ(CheckOFDMConfiguration(c), QString());
    const QString path = IniPath(dir, "round.ini");
    // QSettings keeps keys already in a file. Without the removal, entries from an earlier trial
    // with more resources could remain and mix with this one.
    QFile::remove(path);
    SaveTo(path, c);
    // Into a record that differs everywhere, with more resources than the file.
    OFDMConfiguration back = GetOFDMConfig_80211A();
    // The target starts with six resources while a drawn configuration has at most five, so each
    // load also has to shrink the list.
    QString error;
    ASSERT_TRUE(LoadFrom(path, back, &error)) << error.toStdString();
    ExpectSame(c, back);
  }
}

TEST(OFDMConfig, KeyLayout) {
  QTemporaryDir dir;
  const QString path = IniPath(dir);
  OFDMConfiguration c = GetOFDMConfig_80211A();
  c.resources.resize(1);
  SaveTo(path, c);
  QSettings s(path, QSettings::IniFormat);
  EXPECT_EQ(s.value("Version").toInt(), 1);
  EXPECT_EQ(s.value("FFTSize").toInt(), 64);
  // QSettings arrays count from 1 in the file, so resources[0] is stored under Resource/1.
  EXPECT_EQ(s.value("Resource/size").toInt(), 1);
  EXPECT_EQ(s.value("Resource/1/Name").toString(), QStringLiteral("L-STF"));
  EXPECT_EQ(s.value("Resource/1/SymbolRange").toString(), QStringLiteral("1:2"));
  EXPECT_EQ(s.value("Resource/1/UserIQ/size").toInt(), 52);
  // The third sample belongs to the third subcarrier: -26, -25, -24. That is the first one where
  // the short training symbol is not zero.
  EXPECT_EQ(s.value("Resource/1/UserIQ/3/I").toDouble(), 1.0);  // subcarrier -24
  EXPECT_EQ(s.value("Resource/1/CustomMod/States/size").toInt(), 2);

  OFDMConfiguration empty = GetOFDMConfig_Simple();
  empty.resources.clear();
  const QString path2 = IniPath(dir, "empty.ini");
  SaveTo(path2, empty);
  QSettings s2(path2, QSettings::IniFormat);
  // An empty list still writes its size, so the file states that there are no resources and
  // loading it must clear the six in the target.
  EXPECT_TRUE(s2.contains("Resource/size"));
  EXPECT_EQ(s2.value("Resource/size").toInt(), 0);
  OFDMConfiguration back = GetOFDMConfig_80211A();
  ASSERT_TRUE(LoadFrom(path2, back));
  EXPECT_TRUE(back.resources.empty());
}

TEST(OFDMConfig, OtherVersionsChangeNothing) {
  QTemporaryDir dir;
  // The null entry stands for a file with no Version key at all. The element type is spelled out
  // because it cannot be deduced from string literals mixed with nullptr.
  for (const char* version : std::initializer_list<const char*>{"2", "0", "abc", nullptr}) {
    const QString path = IniPath(dir, "v.ini");
    QFile::remove(path);
    {
      // The inner scope ends the QSettings object, which writes its changes out before the file is
      // loaded.
      QSettings s(path, QSettings::IniFormat);
      if (version != nullptr) s.setValue("Version", QString::fromLatin1(version));
      // Both values are acceptable in themselves, so only the version can keep them from being
      // taken.
      s.setValue("FFTSize", 128);
      s.setValue("SymbolCount", 3);
    }
    OFDMConfiguration c = GetOFDMConfig_80211A();
    // The text is set beforehand to show that loading clears it. A false result with an empty
    // message marks a file of another version, while a refused value gives a reason.
    QString error = QStringLiteral("x");
    EXPECT_FALSE(LoadFrom(path, c, &error));
    EXPECT_TRUE(error.isEmpty());
    ExpectSame(c, GetOFDMConfig_80211A());
  }
}

TEST(OFDMConfig, MissingKeysAndResizedLists) {
  QTemporaryDir dir;
  // No "Resource" array: the numerology keys present are taken, the others
  // stay, and the list empties.
  {
    const QString path = IniPath(dir, "noarray.ini");
    {
      QSettings s(path, QSettings::IniFormat);
      s.setValue("Version", 1);
      s.setValue("SymbolCount", 7);
    }
    OFDMConfiguration c = GetOFDMConfig_80211A();
    ASSERT_TRUE(LoadFrom(path, c));
    // Only SymbolCount comes from the file; the values checked after it are those the target had
    // before loading.
    EXPECT_EQ(c.SymbolCount, 7);
    EXPECT_EQ(c.FFTSize, 64);
    EXPECT_EQ(c.GuardCarriersLeft, 6);
    EXPECT_EQ(c.WindowLength, 0.5);
    EXPECT_TRUE(c.resources.empty());
  }
  // Three entries, the second without ID and Enabled.
  const QString three = IniPath(dir, "three.ini");
  {
    OFDMConfiguration c = GetOFDMConfig_Simple();
    c.resources.resize(3);
    c.resources[0].Name = "A";
    c.resources[1].Name = "B";
    c.resources[2].Name = "C";
    c.resources[2].ID = 40;
    c.resources[2].Enabled = false;
    SaveTo(three, c);
    QSettings s(three, QSettings::IniFormat);
    // Resource/2 is the entry named B, at index 1 in memory.
    s.remove("Resource/2/ID");
    s.remove("Resource/2/Enabled");
  }
  {
    // The same file is loaded into a longer list and then into a shorter one. The length must come
    // from the file in both cases, never from the target.
    OFDMConfiguration six = GetOFDMConfig_Simple();
    six.resources.resize(6);
    ASSERT_TRUE(LoadFrom(three, six));
    ASSERT_EQ(six.resources.size(), 3u);
    EXPECT_EQ(six.resources[2].Name, QStringLiteral("C"));
  }
  {
    OFDMConfiguration one = GetOFDMConfig_Simple();
    ASSERT_TRUE(LoadFrom(three, one));
    ASSERT_EQ(one.resources.size(), 3u);
    EXPECT_EQ(one.resources[1].Name, QStringLiteral("B"));
    EXPECT_EQ(one.resources[1].ID, 1);  // its position
    // A missing Enabled key reads as true, although a newly constructed resource starts disabled.
    // A missing ID becomes the zero-based position, here 1.
    EXPECT_TRUE(one.resources[1].Enabled);
    EXPECT_EQ(one.resources[2].ID, 40);
    EXPECT_FALSE(one.resources[2].Enabled);
    EXPECT_EQ(one.resources[2].UserBits, QStringLiteral("0011"));
  }
}

// Every value a file can hold that the page or the generator cannot take:
// the load is refused with a reason and the configuration keeps every value.
TEST(OFDMConfig, UnsafeFilesAreRefused) {
  struct Case {
    const char* key;
    QVariant value;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row spoils one key of an otherwise valid file. NaN appears both as text and as a double,
  // since the two may be stored differently. Modulation 17 lies between values that are accepted,
  // 13 and 21, so a plain range test would not catch it. A Q of 1e300 is finite as a double but
  // overflows the single-precision sample. The huge sizes have to be turned down without first
  // allocating that many entries.
  const Case cases[] = {
      {"FFTSize", 100},
      {"FFTSize", 4096},
      {"FFTSize", 8},
      {"FFTSize", "sixty-four"},
      {"SampleRate", 1000.0},
      {"SampleRate", 1e9},
      {"SampleRate", "nan"},
      {"SampleRate", nan},
      {"SampleRate", "inf"},
      {"GuardCarriersRight", 70},
      {"GuardCarriersRight", 32},
      {"GuardCarriersLeft", -1},
      {"SymbolCount", 0},
      {"SymbolCount", 20000},
      {"SymbolCount", 1000000000},
      {"GuardInterval", 1.5},
      {"GuardInterval", "nan"},
      {"WindowLength", -0.1},
      {"WindowLength", "inf"},
      {"Resource/1/UserBits", "0102"},
      {"Resource/1/UserBits", "01 1"},
      {"Resource/1/Modulation", 17},
      {"Resource/1/Modulation", 99},
      {"Resource/1/BitSelect", 7},
      {"Resource/1/DataType", 2},
      {"Resource/1/Scalar", "nan"},
      {"Resource/1/UserIQ/1/I", "nan"},
      {"Resource/1/UserIQ/1/Q", 1e300},
      {"Resource/1/UserIQ/size", 100000000},
      {"Resource/size", 100000},
      {"Resource/size", -4},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value.toString().toStdString());
    const QString path = IniPath(dir, "bad.ini");
    QFile::remove(path);
    OFDMConfiguration good = GetOFDMConfig_Simple();
    // The resource is switched to user samples and given two of them, so the rows that spoil
    // UserIQ/1 change a sample that is present and in use.
    good.resources[0].DataType = OFDMDataIQ;
    good.resources[0].UserIQ = {c32(1, 2), c32(3, 4)};
    SaveTo(path, good);
    {
      QSettings s(path, QSettings::IniFormat);
      s.setValue(QLatin1String(c.key), c.value);
    }
    OFDMConfiguration target = GetOFDMConfig_80211A();
    QString error;
    EXPECT_FALSE(LoadFrom(path, target, &error));
    EXPECT_FALSE(error.isEmpty());
    // Loading is all or nothing: even when the bad key sits deep in a resource, fields read before
    // it must not have reached the target.
    ExpectSame(target, GetOFDMConfig_80211A());
  }
}

TEST(OFDMConfig, CheckAcceptsTheEdgesOfEveryRange) {
  OFDMConfiguration c = GetOFDMConfig_Simple();
  // The loops cover all 16 combinations of lowest and highest values, with both guards at their
  // maximum, 7 for 16 points and 1023 for 2048. The resource keeps its 53 subcarrier indices even
  // at 16 points, so passing this check does not mean that the indices fit the transform.
  for (int n : {16, 2048}) {
    c.FFTSize = n;
    c.GuardCarriersLeft = c.GuardCarriersRight = n / 2 - 1;
    for (double rate : {12500.0, 54e6}) {
      c.SampleRate = rate;
      for (int s : {1, 16384}) {
        c.SymbolCount = s;
        for (double f : {0.0, 1.0}) {
          c.GuardInterval = c.WindowLength = f;
          EXPECT_EQ(CheckOFDMConfiguration(c), QString()) << n << " " << rate << " " << s << " " << f;
        }
      }
    }
  }
  // With BitSelect at -1 an empty bit string is still accepted, so code that consumes UserBits
  // must be ready for zero length.
  c.resources[0].BitSelect = -1;
  c.resources[0].UserBits.clear();
  EXPECT_EQ(CheckOFDMConfiguration(c), QString());
}

}  // namespace ofdm_config_test
