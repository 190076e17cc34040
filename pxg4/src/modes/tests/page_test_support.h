#pragma once
// What the tests of the mode pages (modes/, digital/ and wireless/) share
// when they drive a page through its real widgets: a fixture with the
// application object, an empty error log and a preset file in a temporary
// folder; the field of a form row found by its label; the rows' labels; and
// typing over a field as a user does.

#include <gtest/gtest.h>

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "dsp/error_queue.h"
#include "modes/mode_base.h"
#include "widgets/small_widgets.h"
#include "widgets/tests/widget_test_app.h"

namespace pagetest {

class PageTest : public testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    SysErr::ClearErrors();
    ASSERT_TRUE(dir_.isValid());
  }
  QString File() const { return dir_.filePath("preset.ini"); }
  QTemporaryDir dir_;
};

// The field of the form row labelled `label`; null when there is no such row
// or its field is not a W.
template <typename W>
W* Field(ModeWidget& page, const QString& label) {
  MyFormLayout* form = page.Form();
  for (int r = 0; r < form->rowCount(); ++r) {
    auto* l = form->itemAt(r, QFormLayout::LabelRole);
    auto* f = form->itemAt(r, QFormLayout::FieldRole);
    if (l && f && l->widget() && qobject_cast<QLabel*>(l->widget())->text() == label)
      return qobject_cast<W*>(f->widget());
  }
  return nullptr;
}

// The label of every form row, top down; "" for a row without one.
inline QStringList Labels(ModeWidget& page) {
  QStringList out;
  for (int r = 0; r < page.Form()->rowCount(); ++r) {
    auto* l = page.Form()->itemAt(r, QFormLayout::LabelRole);
    out << (l && l->widget() ? qobject_cast<QLabel*>(l->widget())->text() : QString());
  }
  return out;
}

// Replaces the field's text by typing `text` and pressing Return.
inline void TypeOver(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

}  // namespace pagetest
