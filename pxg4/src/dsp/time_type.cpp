/*
 * Turns times in seconds into short texts and typed texts back into seconds. The formatters pick a
 * unit by the size of the value. The readers give a bare number the unit that the same thresholds
 * choose for the current value, so typing new digits alone keeps the scale on display. TextToTime
 * matches with regular expressions and refuses unknown units, while the two isValid readers share
 * ReadTimeText and differ in their unit table and default unit.
 */
#include "dsp/time_type.h"

#include <QRegularExpression>

#include <cmath>

// Spellings must be lower case, since the reader lowers the unit before comparing; the entry count
// is repeated in the call in isValidTimeString.
const TimeUnitName g_time_unit_map[5] = {
    {TimeUnitMicroseconds, "u"}, {TimeUnitMicroseconds, "us"},
    {TimeUnitMilliseconds, "m"}, {TimeUnitMilliseconds, "ms"},
    {TimeUnitSeconds, "s"},
};

// Holds the "s", "m", "h" and "d" that getLongTimeString writes, so its texts can be read back.
const TimeUnitName g_long_time_unit_map[13] = {
    {TimeUnitSeconds, "s"},  {TimeUnitSeconds, "sec"},  {TimeUnitSeconds, "secs"},
    {TimeUnitMinutes, "m"},  {TimeUnitMinutes, "min"},  {TimeUnitMinutes, "mins"},
    {TimeUnitHours, "h"},    {TimeUnitHours, "hr"},     {TimeUnitHours, "hour"},
    {TimeUnitHours, "hours"}, {TimeUnitDays, "d"},      {TimeUnitDays, "day"},
    {TimeUnitDays, "days"},
};

// The limits match TimeToString: a current 0.02 shows as "20.000 ms", so a typed 5 is scaled by
// 0.001 to 0.005. Zero and negative values take microseconds.
double getTimeScaleForEdit(double current) {
  if (current < 0.001) return 1e-6;
  if (current < 1) return 0.001;
  return 1;
}

QString TimeToString(double t) {
  if (t < 0.001) return QString::asprintf("%.3f us", t * 1e6);
  if (t < 1) return QString::asprintf("%.3f ms", t * 1000);
  return QString::asprintf("%.3f s", t);
}

QString LongTimeToString(double t) {
  if (t < 0.001) return QString::asprintf("%.3f us", t * 1e6);
  if (t < 1) return QString::asprintf("%.3f ms", t * 1000);
  if (t < 60) return QString::asprintf("%.3f seconds", t);
  if (t < 3600) return QString::asprintf("%.3f minutes", t / 60);
  return QString::asprintf("%.3f hours", t / 3600);
}

QString getTimeString(double t) {
  // Zero would otherwise come out as "0.000 us"; isValidTimeString likewise takes seconds when the
  // current value is zero.
  if (t == 0) return QStringLiteral("0.0 s");
  if (t >= 1) return QString::asprintf("%.3f s", t);
  if (t >= 0.001) return QString::asprintf("%.3f ms", t * 1000);
  return QString::asprintf("%.3f us", t * 1e6);
}

QString getLongTimeString(double t) {
  if (t >= 86400) return QString::asprintf("%.3f d", t / 86400);
  if (t >= 3600) return QString::asprintf("%.3f h", t / 3600);
  if (t >= 60) return QString::asprintf("%.3f m", t / 60);
  return QString::asprintf("%.3f s", t);
}

QString SampleCountStringSimplified(std::uint64_t n) {
  const double x = static_cast<double>(n);
  if (x < 1000) return QString::number(n);
  if (x < 1e6) return QString::asprintf("%.2fk", x / 1000);
  if (x < 1e9) return QString::asprintf("%.2fM", x / 1e6);
  return QString::asprintf("%.2fG", x / 1e9);
}

double TextToTime(const QString& text, double current, bool& ok) {
  static const QRegularExpression kSpace(QStringLiteral("\\s"));
  static const QRegularExpression kNumber(QStringLiteral("[-+]?\\d*\\.?\\d+"));
  static const QRegularExpression kLetters(QStringLiteral("[a-z]+"));

  // Cleared first, so each refusing return below reports failure along with its 0.
  ok = false;
  QString cleaned = text;
  cleaned.remove(kSpace);
  cleaned = cleaned.toLower();

  const QRegularExpressionMatch number = kNumber.match(cleaned);
  if (!number.hasMatch()) return 0;
  const QString numberText = number.captured(0);
  bool converted = false;
  const double value = numberText.toDouble(&converted);
  // A run of digits too long for a double overflows; that is no time.
  if (!converted || !std::isfinite(value)) return 0;

  // What remains is the unit: "2.5 MS" has become "2.5ms", leaves "ms" here and ends as 0.0025.
  cleaned.remove(numberText);
  if (cleaned.isEmpty()) {
    ok = true;
    return value * getTimeScaleForEdit(current);
  }

  const QRegularExpressionMatch letters = kLetters.match(cleaned);
  if (!letters.hasMatch()) return 0;
  const QString unit = letters.captured(0);
  double scale = 0;
  if (unit == QLatin1String("s") || unit == QLatin1String("sec")) {
    scale = 1;
  } else if (unit == QLatin1String("m") || unit == QLatin1String("ms")) {
    scale = 0.001;
  } else if (unit == QLatin1String("u") || unit == QLatin1String("us")) {
    scale = 1e-6;
  } else {
    // Unlike the remote readers, a unit outside these six spellings, such as "min", is refused
    // instead of being read in a default unit.
    return 0;
  }
  ok = true;
  return value * scale;
}

namespace {

// Splits a remote time text into its number and unit. The number may carry
// an exponent ("1e-07", "2.5e3"): the remote interface prints small times in
// that form, and reading the "e" as an unknown unit would silently give a
// value in the default unit instead.
void SplitNumberAndUnit(const QString& text, QString& number, QString& unit) {
  const int n = text.size();
  int i = 0;
  while (i < n && (text[i].isDigit() || text[i] == QLatin1Char('.'))) ++i;
  if (i > 0 && i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
    int j = i + 1;
    if (j < n && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-'))) ++j;
    const int digitsStart = j;
    while (j < n && text[j].isDigit()) ++j;
    // The exponent is taken only if digits follow it: "1e-07" moves i from 1 to 5, while "5e"
    // keeps i at 1 and leaves "e" as the unit.
    if (j > digitsStart) i = j;
  }
  number = text.left(i);
  unit = text.mid(i).toLower();
}

// An unknown unit is no error here: the caller gets the fallback unit and the text still counts as
// valid.
int LookUpUnit(const QString& unit, const TimeUnitName* table, int count, int fallback) {
  for (int k = 0; k < count; ++k) {
    if (unit == QLatin1String(table[k].text)) return table[k].unit;
  }
  return fallback;
}

// Dividing by 1e6 and 1000, which a double holds exactly, rounds once; 1e-6 and 0.001 are
// themselves already rounded.
double ToSeconds(double number, int unit) {
  switch (unit) {
    case TimeUnitMicroseconds: return number / 1e6;
    case TimeUnitMilliseconds: return number / 1000;
    case TimeUnitMinutes: return number * 60;
    case TimeUnitHours: return number * 3600;
    case TimeUnitDays: return number * 86400;
    default: return number;
  }
}

bool ReadTimeText(const QString& text, double& value, int defaultUnit,
                  const TimeUnitName* table, int tableSize) {
  QString cleaned = text;
  cleaned.remove(QLatin1Char(' '));
  if (cleaned.isEmpty()) return false;

  QString numberText;
  QString unitText;
  SplitNumberAndUnit(cleaned, numberText, unitText);
  bool converted = false;
  const double number = numberText.toDouble(&converted);
  if (!converted || !std::isfinite(number)) return false;

  int unit = defaultUnit;
  if (!unitText.isEmpty()) unit = LookUpUnit(unitText, table, tableSize, defaultUnit);
  const double seconds = ToSeconds(number, unit);
  // A finite number can still overflow in the conversion: "1e308d" times 86400 is infinite. The
  // caller's value is written only after this check.
  if (!std::isfinite(seconds)) return false;
  value = seconds;
  return true;
}

}  // namespace

bool isValidTimeString(const QString& text, double& value) {
  int defaultUnit = TimeUnitMicroseconds;
  // On entry value is still the current time, so the unit is chosen before the reader overwrites
  // it: with 0.005, "20" means 20 ms and gives 0.02.
  if (value == 0 || value >= 1) {
    defaultUnit = TimeUnitSeconds;
  } else if (value >= 0.001) {
    defaultUnit = TimeUnitMilliseconds;
  }
  return ReadTimeText(text, value, defaultUnit, g_time_unit_map, 5);
}

bool isValidLongTimeString(const QString& text, double& value) {
  // With a current 7200 a bare "3" means hours and gives 10800, while "3m" names its unit and
  // gives 180.
  int defaultUnit = TimeUnitSeconds;
  if (value >= 86400) {
    defaultUnit = TimeUnitDays;
  } else if (value >= 3600) {
    defaultUnit = TimeUnitHours;
  } else if (value >= 60) {
    defaultUnit = TimeUnitMinutes;
  }
  return ReadTimeText(text, value, defaultUnit, g_long_time_unit_map, 13);
}
