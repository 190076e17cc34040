/*
 * Supplies what mode pages have in common: a form and an enable box to fill, a guard for writing
 * controls without signals, and helpers that limit values or read stored ones with a fallback.
 * Both parts exist once the base constructor returns, so a page can add its rows at once. The read
 * helpers only reject unusable values; limiting the range is left to the page.
 */
#include "modes/mode_base.h"

#include <QHBoxLayout>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <vector>

ModeWidget::ModeWidget(const QString& name, PXGMode mode, QWidget* parent, bool boxed)
    : QWidget(parent), mode_(mode), name_(name) {
  // Both start without a parent and gain one when they are placed, which is how the destructor
  // tells whether it must delete them.
  form_ = new MyFormLayout;
  enableBox_ = new MyCheckBox;
  if (boxed) {
    auto* box = new QHBoxLayout;
    box->addLayout(form_);
    box->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    setLayout(box);
  }
}

ModeWidget::ModeWidget(PXGMode mode, QWidget* parent, bool boxed)
    : ModeWidget(QString::fromLatin1(PXGModeName(mode)), mode, parent, boxed) {}

void ModeWidget::ShowRecord(const std::function<void()>& show) {
  // Controls already blocked by their owner stay blocked afterwards.
  const QList<QWidget*> controls = findChildren<QWidget*>();
  // findChildren searches all levels, so widgets nested inside a control are quieted too. The page
  // itself is not in the list and can still emit.
  std::vector<QWidget*> quieted;
  quieted.reserve(static_cast<std::size_t>(controls.size()));
  for (QWidget* w : controls) {
    // blockSignals returns the earlier state: false means this call did the blocking and has to
    // undo it.
    if (!w->blockSignals(true)) quieted.push_back(w);
  }
  show();
  for (QWidget* w : quieted) w->blockSignals(false);
}

ModeWidget::~ModeWidget() {
  // A page that never placed its form or its box still owns them.
  if (enableBox_ && enableBox_->parent() == nullptr) delete enableBox_.data();
  // A QPointer turns null when its object is destroyed elsewhere, so nothing is deleted twice.
  if (form_ && form_->parent() == nullptr) delete form_.data();
}

double ModeWidget::ClampSetting(double value, double minimum, double maximum, double current) {
  // NaN compares false with both limits and would pass through the line below unchanged.
  // Infinities need no such test: +inf becomes maximum.
  if (std::isnan(value)) return current;
  return value < minimum ? minimum : std::min(value, maximum);
}

int ModeWidget::ClampSetting(int value, int minimum, int maximum) {
  return value < minimum ? minimum : std::min(value, maximum);
}

double ModeWidget::ReadPresetDouble(const QSettings& settings, const QString& key, double current) {
  bool ok = false;
  const double value = settings.value(key, current).toDouble(&ok);
  // Checking ok is not enough, since the texts "inf" and "nan" convert successfully.
  return ok && std::isfinite(value) ? value : current;
}

int ModeWidget::ReadPresetInt(const QSettings& settings, const QString& key, int current) {
  bool ok = false;
  // A stored text such as "2.5" is no integer, so ok becomes false and current is returned.
  const int value = settings.value(key, current).toInt(&ok);
  return ok ? value : current;
}

bool ModeWidget::ReadPresetBool(const QSettings& settings, const QString& key, bool current) {
  const QVariant value = settings.value(key, current);
  // INI files hold texts; only the two spellings QSettings writes count.
  if (value.type() == QVariant::Bool) return value.toBool();
  // Spaces and case are ignored, so " True " counts as true, while "yes" keeps current.
  const QString text = value.toString().trimmed().toLower();
  if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
  if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
  return current;
}
