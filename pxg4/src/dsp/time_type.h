#pragma once
// Short display texts of times and sample counts, and the three readers of
// typed or remote time texts. In the short readers "m" is milliseconds, in
// the long one it is minutes.

#include <QString>

#include <cstdint>

enum TimeUnit : int {
  TimeUnitMicroseconds = 0,
  TimeUnitMilliseconds = 1,
  TimeUnitSeconds = 2,
  TimeUnitMinutes = 3,
  TimeUnitHours = 4,
  TimeUnitDays = 5,
};

struct TimeUnitName {
  int unit;
  const char* text;
};

extern const TimeUnitName g_time_unit_map[5];
extern const TimeUnitName g_long_time_unit_map[13];

double getTimeScaleForEdit(double current);

QString TimeToString(double t);
QString LongTimeToString(double t);
QString getTimeString(double t);
QString getLongTimeString(double t);
QString SampleCountStringSimplified(std::uint64_t n);

// Entry-widget reader: a bare number is read in the unit the field shows for
// `current`. ok tells whether the text was understood.
double TextToTime(const QString& text, double current, bool& ok);

// Remote-control readers: `value` holds the current time on entry and the
// result on success; on failure it is left as it was.
bool isValidTimeString(const QString& text, double& value);
bool isValidLongTimeString(const QString& text, double& value);
