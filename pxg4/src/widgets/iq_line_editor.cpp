#include "widgets/iq_line_editor.h"

#include <QColor>
#include <QPalette>
#include <QStringList>

#include <cmath>

bool TextToIQValues(const QString& text, std::vector<c32>& values) {
  values.clear();
  float real = 0;
  int count = 0;
  for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString number = item.trimmed();
    if (number.isEmpty()) continue;
    bool ok = false;
    const float v = number.toFloat(&ok);
    // "nan" and "inf" convert, but no sample may carry them.
    if (!ok || !std::isfinite(v)) return false;
    if (count % 2 == 0) {
      real = v;
    } else {
      values.emplace_back(real, v);
    }
    ++count;
  }
  if (count % 2 == 1) values.emplace_back(real, 0.0f);
  return true;
}

void RemoveTrailingZeros(QString& text) {
  if (!text.contains(QLatin1Char('.'))) return;
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
}

IQLineEdit::IQLineEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::editingFinished, this, &IQLineEdit::editChanged);
}

void IQLineEdit::SetValues(std::vector<c32>& values) {
  values_ = values;
  QString out;
  for (const c32& v : values_) {
    QString re = QString::asprintf("%f", static_cast<double>(v.real()));
    QString im = QString::asprintf("%f", static_cast<double>(v.imag()));
    RemoveTrailingZeros(re);
    RemoveTrailingZeros(im);
    out += re + QStringLiteral(", ") + im + QStringLiteral(", ");
  }
  setText(out);
}

void IQLineEdit::editChanged() {
  valid_ = TextToIQValues(text(), values_);
  QPalette p = palette();
  p.setColor(QPalette::All, QPalette::Base, valid_ ? QColor(Qt::white) : QColor(Qt::red));
  setPalette(p);
  // Under the program's style sheet the palette's base colour does not
  // show; the sheet's rule for invalid range text does, so mark this text
  // the same way and have the sheet applied again.
  setProperty("ValidRange", valid_);
  setStyleSheet(QStringLiteral("/* /"));
  emit valuesChanged();
}
