/*
 * Drives the frequency, time, integer, real and hexadecimal entry fields with simulated keys and
 * clicks, and checks the stored value, the shown text and the change signals. Typed input goes
 * through Type(), which replaces the text and ends with Return; a QSignalSpy attached beforehand
 * counts what the edit announces. Text conversions and validators are also called directly,
 * without a field. Across the tests, setters stay silent, a typed edit emits only when the stored
 * value changes, and an arrow-key step emits even when the value stays put.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QSignalSpy>
#include <QTest>

#include <cfloat>
#include <climits>
#include <cmath>

#include "widgets/entry_widgets.h"
#include "widgets/tests/widget_test_app.h"

namespace {

// Types `text` over the whole field and finishes the edit with Return, as a
// user does.
void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  // Backspace empties the field first, so that typing "" really leaves it empty instead of keeping
  // the old text.
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
  // Return commits the edit; the numeric fields are checked only after it.
  QTest::keyClick(edit, Qt::Key_Return);
}

class EntryWidgets : public testing::Test {
 protected:
  // The widgets need a QApplication before the first one is built.
  void SetUp() override { TestApp(); }
};

// ---------------------------------------------------------------------------
// Frequency text

struct FreqCase {
  const char* text;
  // The value the field holds already; it supplies the unit when the text has none.
  double current;
  bool ok;
  // Compared only when ok is true; a failed reading must return 0.
  double hz;
};

// No SetUp here: the conversion works on text alone and builds no widget.
class TextToFreq : public testing::TestWithParam<FreqCase> {};

TEST_P(TextToFreq, ReadsTypedText) {
  const FreqCase& c = GetParam();
  // Starts as the wrong answer, so a function that leaves ok untouched fails in every row.
  bool ok = !c.ok;
  const double hz = textToFreq(QString::fromUtf8(c.text), c.current, ok);
  EXPECT_EQ(ok, c.ok) << c.text;
  if (c.ok) {
    // Scaling can round in the last bits, as in 433.92 * 1e6, so the comparison allows a few units
    // in the last place.
    EXPECT_DOUBLE_EQ(hz, c.hz) << c.text;
  } else {
    EXPECT_EQ(hz, 0) << c.text;
  }
}

// Units match in either case and may be cut short: "3 kh" is 3000, and "2 mh" is mega, not milli.
// Blanks inside the number are dropped, so "1 0 0 k" gives 100e3. For a bare number the unit
// follows the size of the current value: "100" at 2.4e9 is 100 GHz = 1e11, and "-6" at -5e6 is -6
// MHz. A point needs a digit after it, but none before it.
INSTANTIATE_TEST_SUITE_P(
    Table, TextToFreq,
    testing::Values(FreqCase{"1.5 GHz", 0, true, 1.5e9}, FreqCase{"2M", 0, true, 2e6},
                    FreqCase{"433.92mhz", 0, true, 433.92e6}, FreqCase{"10 kHz", 0, true, 1e4},
                    FreqCase{"1.5 g", 0, true, 1.5e9}, FreqCase{"3 kh", 0, true, 3e3}, FreqCase{"+3 kh", 0, true, 3e3},
                    FreqCase{"-1500 hz", 0, true, -1500}, FreqCase{"7h", 0, true, 7}, FreqCase{"2 mh", 0, true, 2e6},
                    FreqCase{"1 GH", 0, true, 1e9}, FreqCase{"\t1 0 0\tk", 0, true, 100e3},
                    // A bare number is read in the unit the field shows.
                    FreqCase{"100", 2.4e9, true, 1e11}, FreqCase{"-6", -5e6, true, -6e6},
                    FreqCase{"0.001", 500, true, 0.001}, FreqCase{"12.5", 3e3, true, 12.5e3},
                    FreqCase{".5k", 0, true, 500}, FreqCase{"5.", 0, false, 0}, FreqCase{"1e3", 0, false, 0},
                    // What follows the unit is not examined; a unit may come first.
                    FreqCase{"10 MHz 5", 0, true, 10e6}, FreqCase{"mhz10", 0, true, 10e6},
                    FreqCase{"10 MHz 10", 0, true, 10e6},
                    // Digits before the unit that are not part of the number read.
                    FreqCase{"1,000 kHz", 0, false, 0}, FreqCase{"1,000", 1e6, false, 0},
                    FreqCase{"2-3 MHz", 0, false, 0}, FreqCase{"1.5.2 GHz", 0, false, 0},
                    // Not numbers, not units, not finite.
                    FreqCase{"", 0, false, 0}, FreqCase{"   ", 0, false, 0}, FreqCase{"abc", 0, false, 0},
                    FreqCase{"2 THz", 0, false, 0}, FreqCase{"5 khzz", 0, false, 0}, FreqCase{"nan", 0, false, 0},
                    FreqCase{"inf GHz", 0, false, 0}, FreqCase{"-inf", 1e6, false, 0},
                    FreqCase{"1e400", 0, false, 0}));

TEST(FreqText, OverflowingNumbersAreNoFrequency) {
  bool ok = true;
  // 400 nines are beyond the largest double, about 1.8e308, so the number overflows before any
  // unit applies.
  const QString huge = QString(400, QLatin1Char('9'));
  EXPECT_EQ(textToFreq(huge + " GHz", 0, ok), 0);
  EXPECT_FALSE(ok);
  ok = true;
  // Finite as a number, infinite once in Hz.
  const QString big = QString::fromLatin1("1") + QString(305, QLatin1Char('0'));
  // 1e305 is a valid double, but times 1e9 it would be 1e314.
  EXPECT_EQ(textToFreq(big + " GHz", 0, ok), 0);
  EXPECT_FALSE(ok);
  // The same overflow without a typed unit: the current value of 5e9 supplies the GHz.
  EXPECT_EQ(textToFreq(big, 5e9, ok), 0);
  EXPECT_FALSE(ok);
}

TEST(FreqText, ShownInTheLargestUnitNotAboveTheValue) {
  struct Row {
    double f;
    int decimals;
    const char* text;
    // Positive for negative frequencies too, since the unit goes by magnitude.
    double scale;
  };
  // The limits are inclusive: 1000 is already "1 kHz". 999999 stays in kHz, because the unit
  // follows the value itself, and zero falls back to Hz.
  const Row rows[] = {
      {2.4e9, 6, "2.400000 GHz", 1e9}, {-1500, 3, "-1.500 kHz", 1e3}, {0, 2, "0.00 Hz", 1},
      {999.5, 1, "999.5 Hz", 1},       {1000, 0, "1 kHz", 1e3},        {999999, 3, "999.999 kHz", 1e3},
      {1e6, 6, "1.000000 MHz", 1e6},   {-5e6, 6, "-5.000000 MHz", 1e6}, {20e9, 1, "20.0 GHz", 1e9},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(toFreqString(r.f, r.decimals), QString::fromLatin1(r.text)) << r.f;
    EXPECT_EQ(getFreqScaleForEdit(r.f), r.scale) << r.f;
  }
}

// ---------------------------------------------------------------------------
// FrequencyEdit through typing

struct TypedFreq {
  // Set through the constructor; it also decides the unit of a bare typed number.
  double initial;
  const char* typed;
  double stored;
  int emitted;  // 0 or 1 (with the stored value)
  const char* shown;
};

class FrequencyEditTyping : public testing::TestWithParam<TypedFreq> {
 protected:
  // This fixture derives from TestWithParam and not from EntryWidgets, so it has to start the
  // application itself.
  void SetUp() override { TestApp(); }
};

TEST_P(FrequencyEditTyping, StoresShowsAndEmits) {
  const TypedFreq& c = GetParam();
  FrequencyEdit edit(c.initial);
  // Attached after construction, so only the typed edit is counted.
  QSignalSpy spy(&edit, &FrequencyEdit::valueChanged);
  Type(&edit, QString::fromUtf8(c.typed));
  EXPECT_DOUBLE_EQ(edit.GetFrequency(), c.stored) << c.typed;
  // ASSERT, because the next check reads the first entry of the spy, which must exist.
  ASSERT_EQ(spy.count(), c.emitted) << c.typed;
  if (c.emitted == 1) {
    EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), c.stored);
  }
  EXPECT_EQ(edit.text(), QString::fromUtf8(c.shown)) << c.typed;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrequencyEditTyping,
    testing::Values(TypedFreq{1e9, "1.5 GHz", 1.5e9, 1, "1.500000 GHz"},
                    TypedFreq{1e9, "2M", 2e6, 1, "2.000000 MHz"},
                    TypedFreq{1e9, "433.92mhz", 433.92e6, 1, "433.920000 MHz"},
                    TypedFreq{1e9, ".5k", 500, 1, "500.000000 Hz"},
                    TypedFreq{2.4e9, "100", 1e11, 1, "100.000000 GHz"},
                    TypedFreq{-5e6, "-6", -6e6, 1, "-6.000000 MHz"},
                    // Invalid text: the previous text comes back, nothing is emitted.
                    TypedFreq{1e9, "1e3", 1e9, 0, "1.000000 GHz"}, TypedFreq{1e9, "5.", 1e9, 0, "1.000000 GHz"},
                    TypedFreq{1e9, "1,000 kHz", 1e9, 0, "1.000000 GHz"},
                    TypedFreq{1e9, "nan", 1e9, 0, "1.000000 GHz"}, TypedFreq{1e9, "", 1e9, 0, "1.000000 GHz"},
                    // The same value again, in any spelling, emits nothing.
                    TypedFreq{1e9, "1.000000 GHz", 1e9, 0, "1.000000 GHz"},
                    TypedFreq{1e9, "1000 MHz", 1e9, 0, "1.000000 GHz"}));

TEST_F(EntryWidgets, FrequencyStepsWithTheArrowKeys) {
  FrequencyEdit edit(1e6);
  QSignalSpy spy(&edit, &FrequencyEdit::valueChanged);
  QTest::keyClick(&edit, Qt::Key_Up);
  EXPECT_EQ(spy.count(), 0);  // stepping is off by default
  EXPECT_EQ(edit.GetFrequency(), 1e6);

  edit.SetStepEnabled(true);
  edit.SetStepFreq(100e3);
  // 1e6 + 100e3 = 1.1e6, shown and emitted as one change.
  QTest::keyClick(&edit, Qt::Key_Up);
  EXPECT_EQ(edit.text(), "1.100000 MHz");
  ASSERT_EQ(spy.count(), 1);
  EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), 1.1e6);
  QTest::keyClick(&edit, Qt::Key_Down);
  QTest::keyClick(&edit, Qt::Key_Down);
  // Two steps down from 1.1 MHz give 0.9 MHz, with one signal for each key.
  EXPECT_DOUBLE_EQ(edit.GetFrequency(), 0.9e6);
  EXPECT_EQ(spy.count(), 3);

  // A zero step still announces itself.
  edit.SetStepFreq(0);
  // Unlike typing the same value again, a step emits although the frequency stays at 0.9 MHz.
  QTest::keyClick(&edit, Qt::Key_Up);
  EXPECT_EQ(spy.count(), 4);
  // Other keys do not step, even with stepping enabled.
  QTest::keyClick(&edit, Qt::Key_Left);
  EXPECT_EQ(spy.count(), 4);
}

TEST_F(EntryWidgets, FrequencySettersRedisplayWithoutSignals) {
  FrequencyEdit edit(2.4e9);
  QSignalSpy spy(&edit, &FrequencyEdit::valueChanged);
  EXPECT_EQ(edit.text(), "2.400000 GHz");
  edit.SetPrecision(2);
  EXPECT_EQ(edit.text(), "2.40 GHz");
  edit.SetFrequency(-12.5e3);
  // The unit follows the magnitude and the decimals follow the precision set above: -12500 / 1e3
  // with two places.
  EXPECT_EQ(edit.text(), "-12.50 kHz");
  edit.SetFrequency(NAN);  // ignored: the field keeps a number
  EXPECT_EQ(edit.GetFrequency(), -12.5e3);
  EXPECT_EQ(spy.count(), 0);
  // The minimum width is measured from exactly this text in the default font, blanks included, so
  // the two must change together.
  const int wide = QFontMetrics(QFont()).horizontalAdvance("          999.999999 MHz          ");
  EXPECT_EQ(edit.minimumWidth(), wide);
}

TEST_F(EntryWidgets, OneClickSelectsTheWholeText) {
  FrequencyEdit freq(1e9);
  TimeEdit time;
  IntLineEdit integer;
  DoubleEdit real;
  HexEditor hex("ABCD", 4);
  // The five editors have different types, so the element type has to be spelled out as
  // QLineEdit*.
  for (QLineEdit* edit : std::initializer_list<QLineEdit*>{&freq, &time, &integer, &real, &hex}) {
    // Clears any earlier selection, so that what is checked below comes from the click.
    edit->deselect();
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(5, edit->height() / 2));
    EXPECT_EQ(edit->selectedText(), edit->text()) << edit->metaObject()->className();
  }
  // A selection the user made is kept.
  real.setSelection(0, 1);
  // A release without a press: a press would drop the selection before the release could show that
  // it is kept.
  QTest::mouseRelease(&real, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  // The field shows "0.000", and its first character is still the one selected.
  EXPECT_EQ(real.selectedText(), "0");
}

// ---------------------------------------------------------------------------
// TimeEdit

struct TypedTime {
  // Set before the spy is attached, so it never counts as an emission.
  double initial;
  const char* typed;
  double stored;
  int emitted;
  const char* shown;
};

class TimeEditTyping : public testing::TestWithParam<TypedTime> {
 protected:
  void SetUp() override { TestApp(); }
};

TEST_P(TimeEditTyping, StoresShowsAndEmits) {
  const TypedTime& c = GetParam();
  TimeEdit edit;
  edit.SetTime(c.initial);
  QSignalSpy spy(&edit, &TimeEdit::valueChanged);
  Type(&edit, QString::fromUtf8(c.typed));
  EXPECT_DOUBLE_EQ(edit.GetTime(), c.stored) << c.typed;
  ASSERT_EQ(spy.count(), c.emitted) << c.typed;
  if (c.emitted == 1) {
    EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), c.stored);
  }
  // A repeated value is treated differently here than in FrequencyEdit: "1ms" over 0.001 stays as
  // typed and is not rewritten.
  EXPECT_EQ(edit.text(), QString::fromUtf8(c.shown)) << c.typed;
}

// A bare "10" over 0.5 is read as milliseconds, the unit in which 0.5 is shown, and gives 0.01.
// The smallest time is positive but too small for three decimals of a microsecond, so it is shown
// as "0.000 us".
INSTANTIATE_TEST_SUITE_P(
    Table, TimeEditTyping,
    testing::Values(TypedTime{0.001, "2.5 ms", 0.0025, 1, "2.500 ms"}, TypedTime{0.5, "10", 0.01, 1, "10.000 ms"},
                    TypedTime{0.001, "3 s", 3, 1, "3.000 s"}, TypedTime{0.001, "40us", 40e-6, 1, "40.000 us"},
                    // Zero and negative times are clamped to the smallest positive one.
                    TypedTime{0.001, "0", TimeEdit::kDefaultMinimum, 1, "0.000 us"},
                    TypedTime{0.001, "-3us", TimeEdit::kDefaultMinimum, 1, "0.000 us"},
                    // Invalid: the text comes back, nothing is emitted.
                    TypedTime{0.001, "10 min", 0.001, 0, "1.000 ms"}, TypedTime{0.001, "abc", 0.001, 0, "1.000 ms"},
                    TypedTime{0.001, "nan", 0.001, 0, "1.000 ms"}, TypedTime{0.001, "1,000 ms", 0.001, 0, "1.000 ms"},
                    // The same time again: nothing happens, the typed text stays.
                    TypedTime{0.001, "1ms", 0.001, 0, "1ms"}));

TEST_F(EntryWidgets, TimeRangeClampsStoredAndTypedValues) {
  TimeEdit edit;
  EXPECT_EQ(edit.GetTime(), 0.001);
  EXPECT_EQ(edit.text(), "1.000 ms");
  // -0.0 compares equal to 0, so it has to end at the positive minimum as well.
  for (double t : {0.0, -1.0, -0.0, -DBL_MAX}) {
    TimeEdit other;
    other.SetTime(t);
    EXPECT_EQ(other.GetTime(), TimeEdit::kDefaultMinimum) << t;
  }
  QSignalSpy spy(&edit, &TimeEdit::valueChanged);
  // The stored 0.001 lies below the new range, so it moves up to 0.01 and the text follows,
  // without a signal.
  edit.SetRange(0.01, 2);
  EXPECT_EQ(edit.GetTime(), 0.01);
  EXPECT_EQ(edit.text(), "10.000 ms");
  edit.SetTime(5);
  EXPECT_EQ(edit.GetTime(), 2);
  // The value is already 2, so this shows only that infinity is not stored.
  edit.SetTime(INFINITY);
  EXPECT_EQ(edit.GetTime(), 2);
  EXPECT_EQ(spy.count(), 0);

  Type(&edit, "7 s");
  EXPECT_EQ(edit.GetTime(), 2);  // clamped to the stored value: nothing to emit
  EXPECT_EQ(spy.count(), 0);
  Type(&edit, "1 us");
  // 1 us is raised to 0.01, which differs from the stored 2, so the clamped value is emitted and
  // not the typed one.
  EXPECT_EQ(edit.GetTime(), 0.01);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toDouble(), 0.01);

  double v = -1;
  // Clamp() changes its argument in place, using the range set above.
  edit.Clamp(v);
  EXPECT_EQ(v, 0.01);
}

// ---------------------------------------------------------------------------
// IntLineEdit

TEST_F(EntryWidgets, IntTypedValuesAreClampedAndEmittedOnce) {
  struct Row {
    const char* typed;
    int stored;
    int emitted;
  };
  // The order matters, since all rows share one field and each starts from the value the row
  // before left. The second "42" therefore emits nothing, and "1" is silent because "-7" was
  // already clamped to 1. "0100" is decimal 100, not octal.
  const Row rows[] = {
      {"42", 42, 1}, {"42", 42, 0},   {"500", 100, 1}, {"-7", 1, 1},
      {"1", 1, 0},   {"0100", 100, 1}, {"99", 99, 1},
  };
  IntLineEdit edit;
  edit.SetRange(1, 100);
  // The field holds the low end of the range before anything is typed.
  EXPECT_EQ(edit.GetInt(), 1);
  for (const Row& r : rows) {
    // A new spy for each row, so the count covers that row's edit alone.
    QSignalSpy spy(&edit, &IntLineEdit::valueChanged);
    Type(&edit, r.typed);
    EXPECT_EQ(edit.GetInt(), r.stored) << r.typed;
    ASSERT_EQ(spy.count(), r.emitted) << r.typed;
    if (r.emitted) {
      EXPECT_EQ(spy.at(0).at(0).toInt(), r.stored);
    }
    // The text is rewritten from the stored value, so leading zeros and out-of-range input
    // disappear.
    EXPECT_EQ(edit.text(), QString::number(r.stored)) << r.typed;
  }
}

TEST_F(EntryWidgets, IntRejectsLettersWhileTyping) {
  IntLineEdit edit;
  // Only the letter is refused; the digits around it join to 12.
  Type(&edit, "1a2");
  EXPECT_EQ(edit.GetInt(), 12);
  // The mask leaves out the vertical alignment flags.
  EXPECT_EQ(edit.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

TEST_F(EntryWidgets, IntStepsStopAtTheRangeEnds) {
  IntLineEdit edit;
  edit.SetRange(1, 100);
  edit.SetInt(100);
  QSignalSpy spy(&edit, &IntLineEdit::valueChanged);
  QTest::keyClick(&edit, Qt::Key_Up);
  EXPECT_EQ(spy.count(), 0);  // stepping is off by default

  edit.SetIncrement(true, 1);
  QTest::keyClick(&edit, Qt::Key_Up);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 100);  // at the top: emitted again
  QTest::keyClick(&edit, Qt::Key_Down);
  // 100 - 1 = 99: the extra step up at the limit was not remembered.
  EXPECT_EQ(edit.GetInt(), 99);
  EXPECT_EQ(spy.at(1).at(0).toInt(), 99);

  // Neither end of the int range wraps.
  IntLineEdit wide;
  wide.SetIncrement(true, 1000);
  wide.SetInt(INT_MAX - 5);
  // INT_MAX - 5 + 1000 does not fit an int, and signed overflow is undefined in C++, so the sum
  // has to be limited before it is stored.
  wide.Increment();
  EXPECT_EQ(wide.GetInt(), INT_MAX);
  wide.SetInt(INT_MIN + 5);
  wide.Decrement();
  EXPECT_EQ(wide.GetInt(), INT_MIN);
  // -INT_MIN has no int representation, so a step cannot simply be negated. INT_MIN - INT_MIN is
  // 0, and from INT_MAX the same step is held at INT_MAX.
  wide.SetIncrement(true, INT_MIN);
  wide.Decrement();  // minus INT_MIN: a step up, still held to the range
  EXPECT_EQ(wide.GetInt(), 0);
  wide.SetInt(INT_MAX);
  wide.Decrement();
  EXPECT_EQ(wide.GetInt(), INT_MAX);
}

TEST_F(EntryWidgets, IntRangeReclampsTheStoredValue) {
  IntLineEdit edit;
  edit.SetInt(50);
  edit.SetRange(60, 70);
  // 50 is raised to the new low end, 60; the next range then lowers 60 to its top, 10.
  EXPECT_EQ(edit.GetInt(), 60);
  edit.SetRange(0, 10);
  EXPECT_EQ(edit.GetInt(), 10);
  EXPECT_EQ(edit.text(), "10");
}

// ---------------------------------------------------------------------------
// DoubleEdit

TEST_F(EntryWidgets, DoubleTypedValues) {
  struct Row {
    const char* typed;
    double stored;
    int emitted;
    const char* shown;
  };
  // The rows build on each other: after "-1e300" is clamped to -100, the rejected texts must all
  // leave -100 in place. "1e400" is rejected because it overflows, while "500" is a valid number
  // and is clamped. A comma is no decimal point.
  const Row rows[] = {
      {"2.5", 2.5, 1, "2.500"},     {"2.5000", 2.5, 0, "2.500"},  {"1e1", 10, 1, "10.000"},
      {"500", 100, 1, "100.000"},   {"-1e300", -100, 1, "-100.000"}, {"abc", -100, 0, "-100.000"},
      {"nan", -100, 0, "-100.000"}, {"NaN", -100, 0, "-100.000"}, {"inf", -100, 0, "-100.000"},
      {"-inf", -100, 0, "-100.000"}, {"1e400", -100, 0, "-100.000"}, {"0.1239", 0.1239, 1, "0.124"},
      {"1,5", 0.1239, 0, "0.124"},
  };
  DoubleEdit edit;
  edit.SetRange(-100, 100);
  for (const Row& r : rows) {
    QSignalSpy spy(&edit, &DoubleEdit::editUpdated);
    Type(&edit, r.typed);
    // Exact comparison: "0.1239" is stored in full although the field shows 0.124.
    EXPECT_EQ(edit.GetValue(), r.stored) << r.typed;
    ASSERT_EQ(spy.count(), r.emitted) << r.typed;
    if (r.emitted) {
      EXPECT_EQ(spy.at(0).at(0).toDouble(), r.stored);
    }
    EXPECT_EQ(edit.text(), QString::fromLatin1(r.shown)) << r.typed;
    // NaN would pass through ordinary range comparisons, so finiteness is checked after every row.
    EXPECT_TRUE(std::isfinite(edit.GetValue()));
  }
}

TEST_F(EntryWidgets, DoubleSettersStepsAndPrecision) {
  DoubleEdit edit;
  QSignalSpy spy(&edit, &DoubleEdit::editUpdated);
  EXPECT_EQ(edit.text(), "0.000");
  edit.SetValue(NAN);
  // NaN is ignored and the initial 0 stays.
  EXPECT_EQ(edit.GetValue(), 0);
  edit.SetPrecision(1);
  edit.SetValue(1.24);
  EXPECT_EQ(edit.text(), "1.2");  // shown rounded, stored exactly
  EXPECT_EQ(edit.GetValue(), 1.24);
  edit.SetRange(0, 2);
  edit.SetStep(true, 0.5);
  QTest::keyClick(&edit, Qt::Key_Up);
  QTest::keyClick(&edit, Qt::Key_Up);
  // 1.24 + 0.5 = 1.74, and the second step to 2.24 is held at 2.
  EXPECT_EQ(edit.GetValue(), 2);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(1).at(0).toDouble(), 2);  // held at the top, emitted anyway
  QTest::keyClick(&edit, Qt::Key_Down);
  // The step down starts from the held 2, not from 2.24.
  EXPECT_EQ(edit.GetValue(), 1.5);
  EXPECT_EQ(spy.count(), 3);

  // Stepping past the largest double ends at the maximum, not at infinity.
  DoubleEdit wide;
  // DBL_MAX + DBL_MAX is infinity in floating point, so the result has to be brought back into the
  // range.
  wide.SetStep(true, DBL_MAX);
  wide.SetValue(DBL_MAX);
  QTest::keyClick(&wide, Qt::Key_Up);
  EXPECT_EQ(wide.GetValue(), DBL_MAX);
  wide.SetValue(-DBL_MAX);
  QTest::keyClick(&wide, Qt::Key_Down);
  EXPECT_EQ(wide.GetValue(), -DBL_MAX);
}

// ---------------------------------------------------------------------------
// Hexadecimal fields

TEST_F(EntryWidgets, FixedLengthHexOverwrites) {
  FixedLengthHexEditor edit("00000000", 8);
  edit.selectAll();
  // With everything selected, the typed digits overwrite from the left and the rest stays "0", so
  // the length remains 8. The cursor ends after the two new digits.
  QTest::keyClicks(&edit, "1f");
  EXPECT_EQ(edit.text(), "1F000000");
  EXPECT_EQ(edit.cursorPosition(), 2);

  // Deleting a digit shifts in a "0" at the end.
  edit.setText("12345678");
  edit.setCursorPosition(2);
  // Delete at position 2 removes the "3"; the later digits move left and a "0" fills the end.
  QTest::keyClick(&edit, Qt::Key_Delete);
  EXPECT_EQ(edit.text(), "12456780");
  // Backspace removes the "2" before the cursor, and a second "0" comes in at the end.
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), "14567800");

  // A ninth digit drops the last one.
  edit.setText("12345678");
  edit.setCursorPosition(0);
  // "A" goes in front and the nine digits are cut back to eight, which loses the "8".
  QTest::keyClicks(&edit, "a");
  EXPECT_EQ(edit.text(), "A1234567");

  // Not a hexadecimal digit: refused.
  QTest::keyClicks(&edit, "g");
  EXPECT_EQ(edit.text(), "A1234567");
}

TEST_F(EntryWidgets, HexValidatorsCutPadAndUpperCase) {
  struct Row {
    bool fixed;
    // The greatest length for HexValidator, the exact length for FixedLenHexValidator.
    int n;
    const char* in;
    QValidator::State state;
    // Compared only for accepted input; after a refusal the text is not checked.
    const char* out;
  };
  // Cutting comes before checking: "12345x" is cut to "1234", so its "x" is never judged, while
  // the "x" in "x1" is within the length and refused. An empty text is acceptable in both modes,
  // but the fixed one fills it up to "0000".
  const Row rows[] = {
      {false, 4, "ab", QValidator::Acceptable, "AB"},    {false, 4, "abcdef", QValidator::Acceptable, "ABCD"},
      {false, 4, "", QValidator::Acceptable, ""},        {false, 4, "x1", QValidator::Invalid, "x1"},
      {false, 4, "12345x", QValidator::Acceptable, "1234"}, {true, 4, "ab", QValidator::Acceptable, "AB00"},
      {true, 4, "", QValidator::Acceptable, "0000"},     {true, 2, "fff", QValidator::Acceptable, "FF"},
      {true, 4, "z", QValidator::Invalid, "z000"},
  };
  for (const Row& r : rows) {
    HexValidator maxValidator(r.n, nullptr);
    FixedLenHexValidator fixedValidator(r.n, nullptr);
    // The cast gives both arms the common type QValidator&, so v refers to the chosen validator
    // itself.
    QValidator& v = r.fixed ? static_cast<QValidator&>(fixedValidator) : maxValidator;
    QString s = QString::fromLatin1(r.in);
    int pos = 1;
    EXPECT_EQ(v.validate(s, pos), r.state) << r.in;
    if (r.state == QValidator::Acceptable) {
      EXPECT_EQ(s, QString::fromLatin1(r.out)) << r.in;
    }
    // Cutting, padding and upper-casing must leave the cursor position alone.
    EXPECT_EQ(pos, 1);
  }
}

TEST_F(EntryWidgets, HexValueOfTheLastEightDigits) {
  struct Row {
    const char* text;
    std::uint32_t value;
  };
  // Eight hexadecimal digits fill 32 bits, so of "123456789" the leading "1" is dropped. An empty
  // field reads as 0.
  const Row rows[] = {{"00FF", 255u}, {"", 0u}, {"FFFFFFFF", 0xFFFFFFFFu}, {"123456789", 0x23456789u}, {"7", 7u}};
  for (const Row& r : rows) {
    // The limit of 16 digits lets the field hold more than the value can take.
    HexEditor edit(r.text, 16);
    EXPECT_EQ(edit.GetUint32(), r.value) << r.text;
  }
  HexEditor typed("", 3);
  QTest::keyClicks(&typed, "abcd");
  // The fourth digit does not fit the limit of 3 and is refused; the others are upper-cased.
  EXPECT_EQ(typed.text(), "ABC");
  EXPECT_EQ(typed.GetUint32(), 0xABCu);
}

}  // namespace
