/*
 * Checks the conversion between seconds and text in both directions, mostly through tables of
 * inputs and expected results. The formatting tests run one parameterised body over four
 * formatters. The entry tests cover three parsers that differ in their units, in the default for a
 * bare number and in how they report failure. In these parsers the current value matters, since
 * its size selects the unit of a number typed without one. The last test fixes the order of the
 * unit tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/time_type.h"

namespace {

struct FormatCase {
  // The four formatters share this signature, which lets a single test body call them all.
  QString (*format)(double);
  // Used only in the failure message, since a function pointer would not print as a readable name.
  const char* name;
  double seconds;
  const char* expected;
};

class TimeTextFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(TimeTextFormat, PrintsUnitAndThreeDecimals) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(c.format(c.seconds).toStdString(), c.expected) << c.name << "(" << c.seconds << ")";
}

INSTANTIATE_TEST_SUITE_P(
    All, TimeTextFormat,
    testing::Values(
        FormatCase{TimeToString, "TimeToString", 0.001, "1.000 ms"},
        FormatCase{TimeToString, "TimeToString", 1, "1.000 s"},
        FormatCase{TimeToString, "TimeToString", 0, "0.000 us"},
        FormatCase{TimeToString, "TimeToString", 0.0005, "500.000 us"},
        FormatCase{TimeToString, "TimeToString", 0.25, "250.000 ms"},
        FormatCase{TimeToString, "TimeToString", 12.3456, "12.346 s"},
        FormatCase{TimeToString, "TimeToString", -0.5, "-500000.000 us"},
        FormatCase{LongTimeToString, "LongTimeToString", 0.0005, "500.000 us"},
        FormatCase{LongTimeToString, "LongTimeToString", 0.5, "500.000 ms"},
        FormatCase{LongTimeToString, "LongTimeToString", 59, "59.000 seconds"},
        FormatCase{LongTimeToString, "LongTimeToString", 60, "1.000 minutes"},
        FormatCase{LongTimeToString, "LongTimeToString", 3599, "59.983 minutes"},
        FormatCase{LongTimeToString, "LongTimeToString", 5400, "1.500 hours"},
        FormatCase{getTimeString, "getTimeString", 0, "0.0 s"},
        FormatCase{getTimeString, "getTimeString", 1, "1.000 s"},
        FormatCase{getTimeString, "getTimeString", 0.001, "1.000 ms"},
        FormatCase{getTimeString, "getTimeString", 0.0000025, "2.500 us"},
        FormatCase{getTimeString, "getTimeString", -1, "-1000000.000 us"},
        FormatCase{getLongTimeString, "getLongTimeString", 86400, "1.000 d"},
        FormatCase{getLongTimeString, "getLongTimeString", 7200, "2.000 h"},
        FormatCase{getLongTimeString, "getLongTimeString", 90, "1.500 m"},
        FormatCase{getLongTimeString, "getLongTimeString", 59.5, "59.500 s"},
        FormatCase{getLongTimeString, "getLongTimeString", 0, "0.000 s"}));

TEST(TimeTextScale, FollowsTheFieldsUnit) {
  EXPECT_EQ(getTimeScaleForEdit(0), 1e-6);
  // Just below a boundary the smaller unit still applies; the boundary value itself moves to the
  // next one.
  EXPECT_EQ(getTimeScaleForEdit(0.000999), 1e-6);
  EXPECT_EQ(getTimeScaleForEdit(0.001), 0.001);
  EXPECT_EQ(getTimeScaleForEdit(0.999), 0.001);
  EXPECT_EQ(getTimeScaleForEdit(1), 1);
  EXPECT_EQ(getTimeScaleForEdit(-5), 1e-6);
}

TEST(TimeTextSampleCount, SimplifiesToThreeSignificantUnits) {
  // The unit is chosen before rounding, so 999999 stays in thousands and 999.999 rounds up to
  // 1000.00k. G is the largest unit, so the maximum 64-bit count keeps eleven digits before the
  // point.
  const struct {
    std::uint64_t n;
    const char* text;
  } cases[] = {
      {0, "0"},           {999, "999"},         {1000, "1.00k"},
      {1500000, "1.50M"}, {999999, "1000.00k"}, {2000000000ULL, "2.00G"},
      {123456789, "123.46M"}, {std::numeric_limits<std::uint64_t>::max(), "18446744073.71G"},
  };
  for (const auto& c : cases) EXPECT_EQ(SampleCountStringSimplified(c.n).toStdString(), c.text) << c.n;
}

// On failure the expected time is 0, not the current value.
struct TextToTimeCase {
  const char* text;
  double current;
  double expected;
  bool ok;
};

TEST(TimeTextEntry, ReadsNumbersAndUnits) {
  // A bare "10" means 10 ms when the current value is 0.5, 10 s when it is 2, and 10 us when it is
  // 0.0001. Units ignore case, "m" means milliseconds, and minutes or hours are refused. Negative
  // numbers are accepted.
  const TextToTimeCase cases[] = {
      {"2.5 ms", 1, 0.0025, true},
      {"10", 0.5, 0.01, true},       // bare number in the field's unit (ms)
      {"10", 2, 10, true},
      {"10", 0.0001, 10e-6, true},
      {"-3us", 1, -3e-6, true},
      {"+4 S", 0, 4, true},
      {"1.5sec", 0, 1.5, true},
      {"7 m", 0, 0.007, true},
      {"8u", 0, 8e-6, true},
      {" 3 \t ms ", 0, 0.003, true},
      {"10 min", 1, 0, false},
      {"12 h", 1, 0, false},
      {"", 1, 0, false},
      {"ms", 1, 0, false},
      {"abc", 1, 0, false},
      {"5.", 1, 0, false},  // "5" is matched, "." remains: no letters
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected flag, so the call has to set it.
    bool ok = !c.ok;
    const double t = TextToTime(QString::fromUtf8(c.text), c.current, ok);
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_DOUBLE_EQ(t, c.expected) << c.text;
  }
}

TEST(TimeTextEntry, OverlongNumberIsRefused) {
  bool ok = true;
  // 400 nines exceed the largest double, about 1.8e308, so the number matches as text but cannot
  // be converted.
  const double t = TextToTime(QString(400, QLatin1Char('9')) + QStringLiteral("s"), 1, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(t, 0);
}

// The parser reads and writes the same variable: the current value goes in to pick the default
// unit and survives if the text is refused.
struct ValidTimeCase {
  const char* text;
  double current;
  bool ok;
  double expected;  // value after the call (the current value on failure)
};

TEST(TimeTextRemote, ReadsWithTheShortTable) {
  // Unlike TextToTime, this parser refuses negative numbers and lets unknown letters fall back to
  // the default unit. A current value of 0 selects seconds, although getTimeScaleForEdit(0) gives
  // microseconds; -1 does select microseconds. Exponents are applied before the unit: "2.5e3ms" is
  // 2500 ms, or 2.5 s.
  const ValidTimeCase cases[] = {
      {"10 ms", 0, true, 0.01},
      {"10", 0, true, 10},
      {"10", 0.005, true, 0.01},
      {"10", 0.0001, true, 10e-6},
      {"10", -1, true, 10e-6},
      {"10khz", 0, true, 10},  // unknown letters leave the default unit
      {"10US", 0, true, 10e-6},
      {"3s", 0.002, true, 3},
      {"-5ms", 0, false, 0},
      {"", 7, false, 7},
      {"   ", 7, false, 7},
      {"ms", 7, false, 7},
      {"1.2.3", 7, false, 7},
      {".", 7, false, 7},
      {"1 0 ms", 0, true, 0.01},    // only U+0020 is removed
      {"1\t0 ms", 7, true, 1},      // the tab starts the unit part
      {"0.5", 0, true, 0.5},
      // Exponent form, which the remote interface itself prints.
      {"1e-07", 0, true, 1e-7},
      {"2.5e3ms", 0, true, 2.5},
      {"1E+2us", 0, true, 1e-4},
      {"4e", 0, true, 4},           // no exponent digits: "e" is an unknown unit
      {"1e999", 7, false, 7},
      {"nan", 7, false, 7},
      {"inf", 7, false, 7},
  };
  for (const auto& c : cases) {
    double value = c.current;
    EXPECT_EQ(isValidTimeString(QString::fromUtf8(c.text), value), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
  }
}

TEST(TimeTextRemote, AcceptsDigitsOfAnyScriptOnlyIfTheyConvert) {
  // Arabic-Indic digits are decimal digits, so they form the number part;
  // the C-format conversion then refuses them and the value stays.
  double value = 3;
  const QString text = QString(QChar(0x0661)) + QChar(0x0662);
  EXPECT_FALSE(isValidTimeString(text, value));
  EXPECT_EQ(value, 3);
}

TEST(TimeTextRemote, ReadsWithTheLongTable) {
  // Bare numbers again follow the current value: with 120 the default is minutes, so "90" becomes
  // 90 * 60 = 5400. At 4000 it is hours and at 90000 days.
  const ValidTimeCase cases[] = {
      {"2h", 0, true, 7200},
      {"90", 120, true, 5400},      // default minutes
      {"2", 4000, true, 7200},      // default hours
      {"1", 90000, true, 86400},    // default days
      {"30", 10, true, 30},
      {"3 days", 0, true, 259200},
      {"1.5 MIN", 0, true, 90},
      {"5 secs", 100, true, 5},
      {"2ms", 0, true, 2},          // "ms" is no long unit: default seconds
      {"1e2s", 0, true, 100},
      {"-1h", 5, false, 5},
      {"", 5, false, 5},
  };
  for (const auto& c : cases) {
    double value = c.current;
    EXPECT_EQ(isValidLongTimeString(QString::fromUtf8(c.text), value), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
  }
}

TEST(TimeTextTables, HoldTheUnitsInSearchOrder) {
  // The counts are asserted first so that the indexed checks below cannot run past the end of a
  // table.
  ASSERT_EQ(sizeof(g_time_unit_map) / sizeof(g_time_unit_map[0]), 5u);
  ASSERT_EQ(sizeof(g_long_time_unit_map) / sizeof(g_long_time_unit_map[0]), 13u);
  EXPECT_STREQ(g_time_unit_map[2].text, "m");
  EXPECT_EQ(g_time_unit_map[2].unit, TimeUnitMilliseconds);
  // The same "m" means minutes here but milliseconds in the short table, so the tables are not
  // interchangeable.
  EXPECT_STREQ(g_long_time_unit_map[3].text, "m");
  EXPECT_EQ(g_long_time_unit_map[3].unit, TimeUnitMinutes);
  EXPECT_STREQ(g_long_time_unit_map[12].text, "days");
  EXPECT_EQ(g_long_time_unit_map[12].unit, TimeUnitDays);
}

}  // namespace
