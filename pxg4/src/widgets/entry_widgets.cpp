/*
 * Line edits that hold a number next to its text, plus hex fields whose validators rewrite the
 * text as it is typed. In the numeric edits the stored value leads: the setters store it and write
 * it back as text without a signal, and a finished entry is parsed, then either stored and
 * signalled or, if it cannot be read, overwritten with the stored value's text. The arrow keys
 * step from the stored value, not from half-typed text. Frequency and time entries share the
 * cleaning and digit checks at the top.
 */
#include "widgets/entry_widgets.h"

#include <QFont>
#include <QFontMetrics>
#include <QIntValidator>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/time_type.h"

namespace {

// The expressions here are function-local statics, compiled on first use and then shared by all
// the edits.
const QRegularExpression& SpaceExpr() {
  static const QRegularExpression expr(QStringLiteral("\\s"));
  return expr;
}
const QRegularExpression& NumberExpr() {
  static const QRegularExpression expr(QStringLiteral("[-+]?\\d*\\.?\\d+"));
  return expr;
}
const QRegularExpression& LettersExpr() {
  static const QRegularExpression expr(QStringLiteral("[a-z]+"));
  return expr;
}

// Lower case is required by what follows: LettersExpr matches only a to z, and the unit names are
// compared in lower case. "10 MHz" becomes "10mhz".
QString CleanEntry(const QString& text) {
  QString cleaned = text;
  cleaned.remove(SpaceExpr());
  return cleaned.toLower();
}

// The number is taken as the first number-like run of the text, and every
// copy of it is removed before the unit is looked for. Digits still standing
// in front of the unit then belong to a number that was not read: "1,000 kHz"
// would silently become 1 kHz. Such text is no value at all.
bool DigitsLeftBeforeUnit(const QString& cleaned, const QString& number) {
  const QRegularExpressionMatch unit = LettersExpr().match(cleaned);
  QString head = unit.hasMatch() ? cleaned.left(unit.capturedStart()) : cleaned;
  // For "1,000khz" the number is "1" and the head is "1,000". Removing "1" leaves ",000", whose
  // digits make the entry invalid. For "10khz" nothing is left and the entry passes.
  head.remove(number);
  return std::any_of(head.cbegin(), head.cend(), [](QChar c) { return c.isDigit(); });
}

// A part selected by dragging is kept. A plain click selects the whole text, so the next key typed
// replaces it.
void SelectAllOnClick(QLineEdit* edit) {
  if (!edit->hasSelectedText()) edit->selectAll();
}

bool IsUpOrDown(const QKeyEvent* event) { return event->key() == Qt::Key_Up || event->key() == Qt::Key_Down; }

}  // namespace

// The unit is chosen by magnitude and the sign is put back at the end: -1500 with one decimal
// gives "-1.5 kHz". The limits must stay equal to those in getFreqScaleForEdit, or a number typed
// without a unit would be read in another unit than the one displayed.
QString toFreqString(double f, int decimals) {
  const double m = std::fabs(f);
  QString text;
  if (m < 1e3) {
    text = QString::asprintf("%.*f Hz", decimals, m);
  } else if (m < 1e6) {
    text = QString::asprintf("%.*f kHz", decimals, m / 1e3);
  } else if (m < 1e9) {
    text = QString::asprintf("%.*f MHz", decimals, m / 1e6);
  } else {
    text = QString::asprintf("%.*f GHz", decimals, m / 1e9);
  }
  if (f < 0) text.prepend(QLatin1Char('-'));
  return text;
}

double getFreqScaleForEdit(double f) {
  const double m = std::fabs(f);
  if (m < 1e3) return 1;
  if (m < 1e6) return 1e3;
  if (m < 1e9) return 1e6;
  return 1e9;
}

// Returns 0 with ok false for text that is no frequency. Since 0 is also a valid result, callers
// must look at ok.
double textToFreq(const QString& text, double current, bool& ok) {
  ok = false;
  QString cleaned = CleanEntry(text);

  const QRegularExpressionMatch match = NumberExpr().match(cleaned);
  if (!match.hasMatch()) return 0;
  const QString number = match.captured(0);
  bool converted = false;
  const double value = number.toDouble(&converted);
  if (!converted || !std::isfinite(value)) return 0;

  if (DigitsLeftBeforeUnit(cleaned, number)) return 0;

  QString rest = cleaned;
  rest.remove(number);
  double result = 0;
  if (rest.isEmpty()) {
    // A bare number takes the unit of the current value: with 14.2 MHz stored, "7.1" means 7.1
    // MHz.
    result = value * getFreqScaleForEdit(current);
  } else {
    const QRegularExpressionMatch letters = LettersExpr().match(cleaned);
    // Something other than the number is left but no letters, as with "5.", where the number is
    // "5" and the dot remains.
    if (!letters.hasMatch()) return 0;
    const QString unit = letters.captured(0);
    double scale = 0;
    if (unit == QLatin1String("h") || unit == QLatin1String("hz")) {
      scale = 1;
    } else if (unit == QLatin1String("k") || unit == QLatin1String("kh") || unit == QLatin1String("khz")) {
      scale = 1e3;
    } else if (unit == QLatin1String("m") || unit == QLatin1String("mh") || unit == QLatin1String("mhz")) {
      // Case is already gone here, so "M" and "m" both mean mega.
      scale = 1e6;
    } else if (unit == QLatin1String("g") || unit == QLatin1String("gh") || unit == QLatin1String("ghz")) {
      scale = 1e9;
    } else {
      return 0;
    }
    result = value * scale;
  }
  // A long run of digits times the unit can still leave the doubles.
  if (!std::isfinite(result)) return 0;
  ok = true;
  return result;
}

// ---------------------------------------------------------------------------

FrequencyEdit::FrequencyEdit(double frequency, QWidget* parent) : QLineEdit(parent) {
  SetFrequency(frequency);
  connect(this, &QLineEdit::editingFinished, this, &FrequencyEdit::entryChanged);
  setMinimumWidth(QFontMetrics(QFont()).horizontalAdvance(QStringLiteral("          999.999999 MHz          ")));
}

void FrequencyEdit::SetFrequency(double frequency) {
  // A non-finite value is dropped, but the text is still rewritten, which is how a rejected entry
  // disappears from the field.
  if (std::isfinite(frequency)) frequency_ = frequency;
  setText(toFreqString(frequency_, precision_));
}

void FrequencyEdit::SetPrecision(int decimals) {
  precision_ = decimals;
  SetFrequency(frequency_);
}

void FrequencyEdit::SetStepFreq(double step) {
  if (std::isfinite(step)) step_ = step;
}

void FrequencyEdit::entryChanged() {
  bool ok = false;
  const double result = textToFreq(text(), frequency_, ok);
  // An entry equal to the stored value sends no signal, yet its text is brought back to the
  // standard form.
  if (!ok || result == frequency_) {
    SetFrequency(frequency_);
    return;
  }
  SetFrequency(result);
  emit valueChanged(frequency_);
}

void FrequencyEdit::keyPressEvent(QKeyEvent* event) {
  QLineEdit::keyPressEvent(event);
  if (!stepEnabled_ || !IsUpOrDown(event)) return;
  // Stepping replaces any unfinished typing, because SetFrequency rewrites the text from the new
  // value.
  const double next = event->key() == Qt::Key_Up ? frequency_ + step_ : frequency_ - step_;
  SetFrequency(next);
  emit valueChanged(frequency_);
}

void FrequencyEdit::mouseReleaseEvent(QMouseEvent*) { SelectAllOnClick(this); }

// ---------------------------------------------------------------------------

TimeEdit::TimeEdit(QWidget* parent) : QLineEdit(parent) {
  SetTime(time_);
  connect(this, &QLineEdit::editingFinished, this, &TimeEdit::entryChanged);
}

// NaN passes through unchanged, as both comparisons are false for it, so callers test for a finite
// value first.
void TimeEdit::Clamp(double& seconds) const {
  if (seconds < minimum_) seconds = minimum_;
  if (seconds > maximum_) seconds = maximum_;
}

void TimeEdit::SetTime(double seconds) {
  if (std::isfinite(seconds)) {
    Clamp(seconds);
    time_ = seconds;
  }
  setText(TimeToString(time_));
}

void TimeEdit::SetRange(double minimum, double maximum) {
  // Infinite limits are accepted and leave that side open; only NaN is refused. The stored time is
  // then fitted to the new range without a signal.
  if (!std::isnan(minimum)) minimum_ = minimum;
  if (!std::isnan(maximum)) maximum_ = maximum;
  SetTime(time_);
}

void TimeEdit::entryChanged() {
  bool ok = false;
  double t = TextToTime(text(), time_, ok);
  if (ok) {
    // The same guard as the frequency text: "1,000 ms" is not 1 ms.
    const QString cleaned = CleanEntry(text());
    const QRegularExpressionMatch number = NumberExpr().match(cleaned);
    ok = std::isfinite(t) && number.hasMatch() && !DigitsLeftBeforeUnit(cleaned, number.captured(0));
  }
  if (!ok) {
    SetTime(time_);
    return;
  }
  Clamp(t);
  if (t == time_) return;
  SetTime(t);
  emit valueChanged(time_);
}

void TimeEdit::mouseReleaseEvent(QMouseEvent*) { SelectAllOnClick(this); }

// ---------------------------------------------------------------------------

IntLineEdit::IntLineEdit(QWidget* parent) : QLineEdit(parent) {
  setAlignment(Qt::AlignLeft);
  // Parented to the edit because QLineEdit does not take ownership of a validator. It admits the
  // whole int range; the narrower limits are applied in SetInt.
  setValidator(new QIntValidator(this));
  connect(this, &QLineEdit::editingFinished, this, &IntLineEdit::editChanged);
  SetInt(0);
}

void IntLineEdit::SetInt(int value) {
  value_ = value < minimum_ ? minimum_ : std::min(value, maximum_);
  setText(QString::asprintf("%d", value_));
}

void IntLineEdit::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  SetInt(value_);
}

void IntLineEdit::SetIncrement(bool enabled, int increment) {
  incrementEnabled_ = enabled;
  increment_ = increment;
}

void IntLineEdit::StepBy(std::int64_t delta) {
  // In 64 bits, then held to the int range: a step never wraps around.
  const std::int64_t next = std::clamp<std::int64_t>(std::int64_t{value_} + delta, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max());
  SetInt(static_cast<int>(next));
  // Sent after SetInt, so it carries the value as held to the range. It is sent for each step,
  // even one that stops at a limit.
  emit valueChanged(value_);
}

void IntLineEdit::Increment() { StepBy(increment_); }

// Widened before the sign change: the negative of the smallest int, 2147483648, does not fit in an
// int.
void IntLineEdit::Decrement() { StepBy(-std::int64_t{increment_}); }

void IntLineEdit::editChanged() {
  bool ok = false;
  const int number = text().toInt(&ok, 10);
  if (ok && number != value_) {
    // With a maximum of 10, an entry of 50 is stored as 10, and the signal carries 10.
    SetInt(number);
    emit valueChanged(value_);
  } else {
    SetInt(value_);
  }
}

void IntLineEdit::keyPressEvent(QKeyEvent* event) {
  if (incrementEnabled_ && event->key() == Qt::Key_Up) Increment();
  if (incrementEnabled_ && event->key() == Qt::Key_Down) Decrement();
  QLineEdit::keyPressEvent(event);
}

void IntLineEdit::mouseReleaseEvent(QMouseEvent* event) {
  SelectAllOnClick(this);
  QLineEdit::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------

DoubleEdit::DoubleEdit(QWidget* parent) : QLineEdit(parent) {
  setAlignment(Qt::AlignLeft);
  connect(this, &QLineEdit::editingFinished, this, &DoubleEdit::editChanged);
  SetValue(0);
}

void DoubleEdit::SetValue(double value) {
  // Only NaN is refused. An infinity is held to the range like any other number, so plus infinity
  // becomes the maximum.
  if (!std::isnan(value)) value_ = value < minimum_ ? minimum_ : std::min(value, maximum_);
  setText(QString::asprintf("%.*f", precision_, value_));
}

void DoubleEdit::SetRange(double minimum, double maximum) {
  if (!std::isnan(minimum)) minimum_ = minimum;
  if (!std::isnan(maximum)) maximum_ = maximum;
  SetValue(value_);
}

void DoubleEdit::SetPrecision(int decimals) {
  // Changes only the displayed decimals; the stored value keeps its full precision.
  precision_ = decimals;
  SetValue(value_);
}

void DoubleEdit::SetStep(bool enabled, double step) {
  stepEnabled_ = enabled;
  // A non-finite step keeps the previous one, while the enabled flag is taken over either way.
  if (std::isfinite(step)) step_ = step;
}

void DoubleEdit::editChanged() {
  bool ok = false;
  const double number = text().toDouble(&ok);
  // "nan" and "inf" convert, but no setting takes them.
  if (ok && std::isfinite(number) && number != value_) {
    SetValue(number);
    emit editUpdated(value_);
  } else {
    SetValue(value_);
  }
}

void DoubleEdit::keyPressEvent(QKeyEvent* event) {
  if (stepEnabled_ && IsUpOrDown(event)) {
    SetValue(event->key() == Qt::Key_Up ? value_ + step_ : value_ - step_);
    emit editUpdated(value_);
  }
  QLineEdit::keyPressEvent(event);
}

void DoubleEdit::mouseReleaseEvent(QMouseEvent* event) {
  SelectAllOnClick(this);
  QLineEdit::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------

namespace {
// Accepts empty text as well. Invalid makes the line edit refuse the change, and accepted digits
// are turned to upper case in place.
QValidator::State CheckHexDigits(QString& input) {
  for (const QChar c : input) {
    const QChar l = c.toLower();
    const bool hex = (l >= QLatin1Char('0') && l <= QLatin1Char('9')) || (l >= QLatin1Char('a') && l <= QLatin1Char('f'));
    if (!hex) return QValidator::Invalid;
  }
  input = input.toUpper();
  return QValidator::Acceptable;
}
}  // namespace

HexValidator::HexValidator(int maxDigits, QObject* parent) : QValidator(parent), maxDigits_(std::max(0, maxDigits)) {}

QValidator::State HexValidator::validate(QString& input, int&) const {
  // Cut before the check, so surplus characters are dropped instead of refused: with a limit of 4,
  // "12345" becomes "1234".
  input.truncate(maxDigits_);
  return CheckHexDigits(input);
}

FixedLenHexValidator::FixedLenHexValidator(int digits, QObject* parent)
    : QValidator(parent), digits_(std::max(0, digits)) {}

QValidator::State FixedLenHexValidator::validate(QString& input, int&) const {
  // The length is held by cutting and padding on the right. With four digits, "1F" becomes "1F00",
  // and typing "A" in front of "1234" gives "A123".
  input.truncate(digits_);
  while (input.size() < digits_) input.append(QLatin1Char('0'));
  return CheckHexDigits(input);
}

HexEditor::HexEditor(const QString& text, int maxDigits, QWidget* parent) : QLineEdit(text, parent) {
  setValidator(new HexValidator(maxDigits, this));
}

std::uint32_t HexEditor::GetUint32() const {
  bool ok = false;
  // Eight hex digits are what 32 bits can hold, so of a longer text the lowest eight count:
  // "1FFFFFFFF" reads as FFFFFFFF. Empty text does not convert and gives 0, the same as a typed
  // zero.
  const std::uint32_t value = text().right(8).toUInt(&ok, 16);
  return ok ? value : 0;
}

void HexEditor::mouseReleaseEvent(QMouseEvent*) { SelectAllOnClick(this); }

FixedLengthHexEditor::FixedLengthHexEditor(const QString& text, int digits, QWidget* parent)
    : QLineEdit(text, parent) {
  setValidator(new FixedLenHexValidator(digits, this));
}
