#pragma once
// One-line fields for the numeric settings. Each holds a typed value that is
// the truth; the text only shows it. Programmatic setters clamp (where the
// field has a range), store and redisplay without emitting; a user edit is
// parsed when editing finishes and emits once when it changes the value;
// text that is not a valid, finite number restores the shown value and emits
// nothing. One click selects the whole text for overwriting.
//
// Values are read on the output thread only when a run starts, after the
// controller has stopped the previous run, so the getters are plain reads.

#include <QLineEdit>
#include <QString>
#include <QValidator>

#include <cstdint>

class QKeyEvent;
class QMouseEvent;

// "%.*f" of |f| in Hz, kHz, MHz or GHz (the largest unit not above |f|),
// with "-" in front of a negative f.
QString toFreqString(double f, int decimals);
// The unit factor (1, 1e3, 1e6 or 1e9) toFreqString shows f in.
double getFreqScaleForEdit(double f);
// Frequency in Hz of a typed text such as "1.5 GHz", "2M" or ".5k"; a bare
// number is read in the unit the field shows `current` in. ok is false (and
// the result 0) when the text is not a frequency.
double textToFreq(const QString& text, double current, bool& ok);

class FrequencyEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit FrequencyEdit(double frequency = 0, QWidget* parent = nullptr);

  void SetFrequency(double frequency);
  void SetPrecision(int decimals);
  void SetStepEnabled(bool enabled) { stepEnabled_ = enabled; }
  void SetStepFreq(double step);
  double GetFrequency() const { return frequency_; }

 signals:
  void valueChanged(double frequency);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private slots:
  void entryChanged();

 private:
  int precision_ = 6;
  bool stepEnabled_ = false;
  double step_ = 0;
  double frequency_ = 0;
};

class TimeEdit : public QLineEdit {
  Q_OBJECT

 public:
  static constexpr double kDefaultMinimum = 2.2250738585072014e-308;
  static constexpr double kDefaultMaximum = 1.7976931348623157e308;

  explicit TimeEdit(QWidget* parent = nullptr);

  void SetTime(double seconds);
  void SetRange(double minimum, double maximum);
  void Clamp(double& seconds) const;
  double GetTime() const { return time_; }

 signals:
  void valueChanged(double seconds);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private slots:
  void entryChanged();

 private:
  double time_ = 0.001;
  double minimum_ = kDefaultMinimum;
  double maximum_ = kDefaultMaximum;
};

class IntLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit IntLineEdit(QWidget* parent = nullptr);

  void SetInt(int value);
  void SetRange(int minimum, int maximum);
  void SetIncrement(bool enabled, int increment);
  void Increment();
  void Decrement();
  int GetInt() const { return value_; }

 signals:
  void valueChanged(int value);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private slots:
  void editChanged();

 private:
  void StepBy(std::int64_t delta);

  int value_ = 0;
  int increment_ = 1;
  bool incrementEnabled_ = false;
  int minimum_ = -2147483647 - 1;
  int maximum_ = 2147483647;
};

class DoubleEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit DoubleEdit(QWidget* parent = nullptr);

  void SetValue(double value);
  double GetValue() const { return value_; }
  void SetRange(double minimum, double maximum);
  void SetPrecision(int decimals);
  void SetStep(bool enabled, double step);

 signals:
  void editUpdated(double value);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private slots:
  void editChanged();

 private:
  double value_ = 0;
  double step_ = 0;
  bool stepEnabled_ = false;
  double minimum_ = -1.7976931348623157e308;
  double maximum_ = 1.7976931348623157e308;
  int precision_ = 3;
};

// At most N hexadecimal digits, shown upper-case.
class HexValidator : public QValidator {
  Q_OBJECT

 public:
  HexValidator(int maxDigits, QObject* parent);
  State validate(QString& input, int& pos) const override;

 private:
  int maxDigits_;
};

// Exactly N hexadecimal digits: the text is cut or padded with "0" at its
// end, so typing overwrites and deleting shifts zeros in from the right.
class FixedLenHexValidator : public QValidator {
  Q_OBJECT

 public:
  FixedLenHexValidator(int digits, QObject* parent);
  State validate(QString& input, int& pos) const override;

 private:
  int digits_;
};

class HexEditor : public QLineEdit {
  Q_OBJECT

 public:
  HexEditor(const QString& text, int maxDigits, QWidget* parent = nullptr);
  // The last eight digits, the first of them most significant; 0 for an
  // empty text.
  std::uint32_t GetUint32() const;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class FixedLengthHexEditor : public QLineEdit {
  Q_OBJECT

 public:
  FixedLengthHexEditor(const QString& text, int digits, QWidget* parent = nullptr);
};
