#pragma once
// A list of complex values typed as alternating real and imaginary parts:
// "1, 0, 0.5, -0.25" is (1, 0) and (0.5, -0.25); a lone last real part gets
// an imaginary part of 0. Invalid text shows red: through the palette's base
// colour and, where a style sheet decides the colours, through the same
// "ValidRange" property the range editor sets.

#include <QLineEdit>
#include <QString>

#include <vector>

#include <pxk/types.h>

// Parses `text` into `values` (cleared first). False at the first item that
// is not a finite number; `values` then holds the pairs completed before it.
bool TextToIQValues(const QString& text, std::vector<c32>& values);
// "1.500000" -> "1.5", "2.000000" -> "2"; a text without "." is unchanged.
void RemoveTrailingZeros(QString& text);

class IQLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit IQLineEdit(QWidget* parent = nullptr);

  std::vector<c32> GetValues() const { return values_; }
  // Stores the values and writes them as text ("%f", shortened); emits
  // nothing and leaves the colour as it is.
  void SetValues(std::vector<c32>& values);
  bool IsValid() const { return valid_; }

 signals:
  void valuesChanged();

 public slots:
  void editChanged();

 private:
  std::vector<c32> values_;
  bool valid_ = true;
};
