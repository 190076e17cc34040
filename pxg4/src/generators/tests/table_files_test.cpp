/*
 * These tests write small text tables into a temporary folder, read them back through the flatness
 * and phase-noise readers and compare the points as plain pairs. The two formats treat bad input
 * differently: one malformed line makes the flatness reader refuse the whole file, while the
 * phase-noise reader drops the line and clamps what it keeps. Both return points sorted by
 * frequency or offset, with equal keys in their old order. The writers are checked by the exact
 * bytes or by a round trip, and by paths where opening or writing must fail.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "generators/flatness_file.h"
#include "generators/phase_noise_file.h"

namespace {

// GoogleTest builds a new fixture object for each test, so each test has its own folder, which
// QTemporaryDir removes when the object goes.
class TableFiles : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with paths in a folder
  // that does not exist.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString Path(const char* name) const { return dir_.filePath(name); }

  // Opened without the Text flag, so the bytes reach the disk as given and "\r\n" stays a real
  // CRLF on any platform. The checks are EXPECT because ASSERT cannot be used in a function that
  // returns a value. The file is closed on return, before the caller reads it.
  QString Write(const char* name, const std::string& text) const {
    const QString p = Path(name);
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_EQ(f.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
    return p;
  }

  static std::string Read(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll().toStdString();
  }

  QTemporaryDir dir_;
};

// ---- user flatness ---------------------------------------------------------------------------

using Points = std::vector<std::pair<double, double>>;

// Pairs compare with ==, so the tests ask for exactly equal doubles, in order.
Points AsPairs(const std::vector<FlatnessEntry>& t) {
  Points p;
  for (const FlatnessEntry& e : t) p.emplace_back(e.frequency, e.correction);
  return p;
}

// A readable line has exactly one comma. Text that is no number counts as 0, so "abc,1" gives the
// point (0, 1), which then sorts ahead of 500.
TEST_F(TableFiles, FlatnessFilesThatRead) {
  const struct {
    const char* what;
    std::string text;
    Points expected;
  } cases[] = {
      {"sorted on load", "3000,1\n1000,0\n2000,0.5\n", {{1000, 0}, {2000, 0.5}, {3000, 1}}},
      {"no final line end", "1000,0.5", {{1000, 0.5}}},
      {"CRLF line ends", "1000,0.5\r\n2000,-1\r\n", {{1000, 0.5}, {2000, -1}}},
      {"blanks around numbers", " 1000 , -0.25 \n", {{1000, -0.25}}},
      {"equal frequencies keep their order", "2000,1\n1000,0\n2000,2\n2000,3\n",
       {{1000, 0}, {2000, 1}, {2000, 2}, {2000, 3}}},
      {"a field that is no number counts as 0", "abc,1\n500,xyz\n", {{0, 1}, {500, 0}}},
      {"a line far longer than 75 characters",
       "1000.0000000000000000000000000000000000000000000000000000000000000000000000000000000000001,"
       "0.50000000000000000000000000000000000000000000000000000000000000000000000000000000000000\n",
       {{1000, 0.5}}},
      {"an empty file", "", {}},
      {"scientific notation", "1e3,-2.5e-1\n", {{1000, -0.25}}},
  };
  for (const auto& c : cases) {
    // The same file is rewritten for each case, which works because opening for writing drops the
    // old content.
    const FlatnessFileResult r = ReadFlatnessFile(Write("t.csv", c.text));
    EXPECT_EQ(r.status, FlatnessFileStatus::Ok) << c.what;
    EXPECT_FALSE(r.truncated) << c.what;
    EXPECT_TRUE(r.message.isEmpty()) << c.what;
    EXPECT_EQ(AsPairs(r.points), c.expected) << c.what;
  }
}

// A good line before the bad one does not survive: the points come back empty and a message is
// set. A single line end after the last row is fine, but a second one makes an empty line and
// spoils the file. "3000;2" has no comma and so counts as one field.
TEST_F(TableFiles, FlatnessFilesThatAreRefusedWhole) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"ends with an empty line", "1000,0\n2000,1\n\n"},
      {"an empty line in the middle", "1000,0\n\n2000,1\n"},
      {"three fields", "1000,0,1\n"},
      {"one field", "1000\n"},
      {"NaN frequency", "nan,0\n"},
      {"NaN correction", "1000,NaN\n"},
      {"infinite correction", "1000,inf\n"},
      {"negative infinity", "-inf,0\n"},
      {"overflowing number", "1e999,0\n"},
      {"bad line after good ones", "1000,0\n2000,1\n3000;2\n"},
      // Read in 75-character pieces, this line would give two points
      // "<75 characters>" and "5,0.5"; it is one line of three fields.
      {"long line with three fields",
       "1000,0.00000000000000000000000000000000000000000000000000000000000000000001" "5,0.5\n"},
  };
  for (const auto& c : cases) {
    const FlatnessFileResult r = ReadFlatnessFile(Write("bad.csv", c.text));
    EXPECT_EQ(r.status, FlatnessFileStatus::InvalidFormat) << c.what;
    EXPECT_TRUE(r.points.empty()) << c.what;
    EXPECT_FALSE(r.message.isEmpty()) << c.what;
  }
}

TEST_F(TableFiles, FlatnessFileThatCannotBeOpenedIsReported) {
  const FlatnessFileResult missing = ReadFlatnessFile(Path("missing.csv"));
  // A file that cannot be opened has its own status, so a caller can tell it from one with bad
  // content.
  EXPECT_EQ(missing.status, FlatnessFileStatus::OpenFailed);
  EXPECT_TRUE(missing.points.empty());
  EXPECT_TRUE(missing.message.contains("missing.csv"));
  // A folder is no table file either.
  EXPECT_EQ(ReadFlatnessFile(dir_.path()).status, FlatnessFileStatus::OpenFailed);
}

TEST_F(TableFiles, FlatnessFileLoadsAtMost6001Points) {
  for (const int lines : {6000, 6001, 7000}) {
    std::string text;
    // Descending, so that the points kept are visibly the first ones read.
    for (int i = 0; i < lines; ++i) text += std::to_string(100000 - i) + "," + std::to_string(i % 7) + "\n";
    const FlatnessFileResult r = ReadFlatnessFile(Write("big.csv", text));
    // Fatal, because front() and back() below are undefined on an empty vector.
    ASSERT_EQ(r.status, FlatnessFileStatus::Ok) << lines;
    // The flag goes up as soon as the table is full: 6001 lines set it although none is left over,
    // 6000 do not.
    EXPECT_EQ(r.truncated, lines >= kMaxFlatnessPoints) << lines;
    ASSERT_EQ(static_cast<int>(r.points.size()), std::min(lines, kMaxFlatnessPoints)) << lines;
    EXPECT_EQ(r.points.back().frequency, 100000.0) << lines;
    // The limit applies while reading, before the sort. Of 7000 descending lines the first 6001
    // stay, so the lowest frequency is 94000; sorting first would have kept 93001.
    EXPECT_EQ(r.points.front().frequency, 100000.0 - (r.points.size() - 1)) << lines;
  }
}

TEST_F(TableFiles, FlatnessFileWritesSixSignificantDigitsAndReadsBack) {
  const std::vector<FlatnessEntry> table = {{1000, 0.5}, {1234.5678, -1.25}, {20000, 3}, {0.0001234567, 1e-7}};
  const QString p = Path("out.csv");
  // A marker text, to show that a successful save leaves the caller's error string alone.
  QString error = "untouched";
  ASSERT_TRUE(WriteFlatnessFile(p, table, &error));
  EXPECT_EQ(error, "untouched");
  // The file keeps the order of the table, with the smallest frequency last; sorting happens on
  // reading, which is why that point comes first in the comparison below. 1234.5678 is cut to
  // 1234.57, so a save can lose digits.
  EXPECT_EQ(Read(p), "1000,0.5\n1234.57,-1.25\n20000,3\n0.000123457,1e-07\n");
  const FlatnessFileResult r = ReadFlatnessFile(p);
  ASSERT_EQ(r.status, FlatnessFileStatus::Ok);
  EXPECT_EQ(AsPairs(r.points), (Points{{0.000123457, 1e-7}, {1000, 0.5}, {1234.57, -1.25}, {20000, 3}}));

  // Writing truncates what was there.
  ASSERT_TRUE(WriteFlatnessFile(p, {{1, 2}}));
  EXPECT_EQ(Read(p), "1,2\n");
  // An empty table gives an empty file, which the reader accepts as a table without points.
  ASSERT_TRUE(WriteFlatnessFile(p, {}));
  EXPECT_EQ(Read(p), "");
}

TEST_F(TableFiles, FlatnessSaveFailuresAreReported) {
  QString error;
  // Missing folders are not created on the way, and the message names the file.
  EXPECT_FALSE(WriteFlatnessFile(Path("no/such/folder/t.csv"), {{1, 2}}, &error));
  EXPECT_TRUE(error.contains("t.csv"));
  // On Linux this device accepts the open and fails the writes for lack of space. With buffered
  // output such an error may only appear on flush, so the writer cannot judge by the open alone.
  // Elsewhere the device is absent and the step is left out.
  if (QFile::exists("/dev/full")) {
    // Opens, but no byte fits.
    error.clear();
    EXPECT_FALSE(WriteFlatnessFile("/dev/full", {{1000, 0.5}}, &error));
    EXPECT_FALSE(error.isEmpty());
  }
}

TEST(FlatnessSort, StableAscending) {
  // Only the frequency counts, and equal frequencies are not less than each other in spite of
  // different corrections. A sort needs such a strict order.
  EXPECT_TRUE(FlatnessCompare({1, 5}, {2, 0}));
  EXPECT_FALSE(FlatnessCompare({2, 0}, {1, 5}));
  EXPECT_FALSE(FlatnessCompare({2, 0}, {2, 1}));
  std::vector<FlatnessEntry> t = {{3, 0}, {1, 1}, {3, 2}, {2, 3}, {1, 4}};
  SortFlatnessTable(t);
  EXPECT_EQ(AsPairs(t), (Points{{1, 1}, {1, 4}, {2, 3}, {3, 0}, {3, 2}}));
}

// ---- phase-noise points -------------------------------------------------------------------------

using Curve = QVector<PhaseNoiseImpairmentPoint>;

Points AsPairs(const Curve& c) {
  Points p;
  for (const PhaseNoiseImpairmentPoint& e : c) p.emplace_back(e.offset, e.level);
  return p;
}

TEST_F(TableFiles, PhaseNoiseExportOfTheDefaultCurveRoundTrips) {
  const QString p = Path("pn.csv");
  ASSERT_TRUE(WritePhaseNoiseFile(p, GetDefaultPhaseNoiseCurve()));
  const std::string text = Read(p);
  // There is no header line, so the first point is the first line, and ten line ends mean ten
  // points.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "1000,-80\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
  Curve c;
  ASSERT_TRUE(ReadPhaseNoiseFile(p, c));
  EXPECT_EQ(AsPairs(c), AsPairs(GetDefaultPhaseNoiseCurve()));

  // Values that are not round in binary come back exactly too.
  const Curve odd = {{1234.5678901234567, -99.123456789012345}, {1999999.9999999998, -10.000000000000002}};
  // Both points lie just inside the limits, so clamping on import does not alter them. Getting
  // them back bit for bit takes up to 17 significant digits; the six digits of the flatness file
  // would turn the first offset into 1234.57.
  ASSERT_TRUE(WritePhaseNoiseFile(p, odd));
  ASSERT_TRUE(ReadPhaseNoiseFile(p, c));
  EXPECT_EQ(AsPairs(c), AsPairs(odd));
}

TEST_F(TableFiles, PhaseNoiseImportKeepsNumericLinesClampedAndSorted) {
  const std::string text =
      "Offset (Hz),Level (dBc/Hz)\n"  // header: no numbers
      "100000,-100\n"
      "10000,-90\n"
      "500,-80\n"            // offset below 1 kHz
      "5000000,-150\n"       // offset above 2 MHz, level below -145
      "20000,0\n"            // a zero level drops the line
      "0,-90\n"              // so does a zero offset
      "30000\n"              // incomplete
      "\n"                   // empty
      "nan,-90\n"            // not finite
      "40000,-inf\n"
      "1e999,-90\n"          // overflows
      "50000,-5,extra\n"     // extra fields are ignored; level above -10
      "60000 , -95 \r\n";    // blanks and a CRLF line end
  // Starts with a point that must be gone afterwards, as an import replaces the curve and does not
  // add to it.
  Curve c = {{1, 1}};
  ASSERT_TRUE(ReadPhaseNoiseFile(Write("in.csv", text), c));
  // Values out of range are moved to the limit and kept: 500 becomes 1000, and 5 MHz at -150
  // becomes 2 MHz at -145.
  EXPECT_EQ(AsPairs(c), (Points{{1000, -80}, {10000, -90}, {50000, -10}, {60000, -95}, {100000, -100},
                                {2000000, -145}}));
}

TEST_F(TableFiles, PhaseNoiseImportFailureChangesNothing) {
  Curve c = GetDefaultPhaseNoiseCurve();
  QString error;
  EXPECT_FALSE(ReadPhaseNoiseFile(Path("missing.csv"), c, &error));
  EXPECT_TRUE(error.contains("missing.csv"));
  // The curve may be replaced only once the file has been opened.
  EXPECT_EQ(AsPairs(c), AsPairs(GetDefaultPhaseNoiseCurve()));
  // A file without a single usable line reads as an empty curve.
  ASSERT_TRUE(ReadPhaseNoiseFile(Write("header.csv", "Offset,Level\n"), c));
  // This counts as success and does clear the default curve that was in c, so a caller who needs
  // points must look at the size too.
  EXPECT_TRUE(c.isEmpty());
}

TEST_F(TableFiles, PhaseNoiseExportFailuresAreReported) {
  QString error;
  EXPECT_FALSE(WritePhaseNoiseFile(Path("no/such/folder/pn.csv"), GetDefaultPhaseNoiseCurve(), &error));
  EXPECT_TRUE(error.contains("pn.csv"));
  if (QFile::exists("/dev/full")) {
    error.clear();
    EXPECT_FALSE(WritePhaseNoiseFile("/dev/full", GetDefaultPhaseNoiseCurve(), &error));
    EXPECT_FALSE(error.isEmpty());
  }
}

TEST(PhaseNoiseCurve, ClampDropsNonFiniteAndSortsStably) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Unlike the import, the clamp keeps zeros: (-5, 0) becomes (1000, -10). Points with NaN or
  // infinity have to go before the sort, since NaN compares false with everything and would break
  // the order. The two points at 5000 stay as -90, then -91.
  Curve c = {{5000, -90}, {nan, -90}, {3000, nan}, {inf, -90}, {1e9, -200}, {-5, 0}, {5000, -91}, {2500, -50}};
  ClampPhaseNoiseCurve(c);
  EXPECT_EQ(AsPairs(c), (Points{{1000, -10}, {2500, -50}, {5000, -90}, {5000, -91}, {2000000, -145}}));
}

}  // namespace
