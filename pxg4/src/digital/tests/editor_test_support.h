#pragma once
// Pieces the editor-dialog tests share: finding and clicking buttons by
// their text, reading a table column, running a dialog to its "Accept", and
// writing a test file.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "widgets/tests/modal_answerer.h"

namespace editortest {

inline QPushButton* Button(QWidget& w, const QString& text) {
  for (QPushButton* b : w.findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

inline void Click(QWidget& w, const QString& text) {
  if (QPushButton* b = Button(w, text)) QTest::mouseClick(b, Qt::LeftButton);
}

inline QStringList Column(const QTableWidget* t, int c) {
  QStringList out;
  for (int r = 0; r < t->rowCount(); ++r) out << (t->item(r, c) ? t->item(r, c)->text() : QString());
  return out;
}

// Runs the dialog modally, clicking "Accept"; the answerer closes the box a
// refusal shows and then rejects the dialog. Returns exec()'s result and
// "title: text" of the box (empty when none showed): a refusal always says why.
inline int ExecAccept(QDialog& d, QString* box) {
  auto answer = modaltest::ModalAnswerer::All(QMessageBox::Ok);
  bool refused = false;
  answer.Expect<QDialog>([&refused](QDialog* dlg) {
    if (QPushButton* b = Button(*dlg, QStringLiteral("Accept"))) b->click();
    if (dlg->isVisible()) {
      refused = true;
      dlg->reject();
    }
  });
  // The box comes from within the click; the answer-all part closes it.
  const int r = d.exec();
  EXPECT_TRUE(answer.AllAnswered());
  const auto& boxes = answer.Boxes();
  if (box) *box = boxes.empty() ? QString() : boxes[0].title + ": " + boxes[0].text;
  EXPECT_EQ(refused, !boxes.empty());
  return r;
}

// Writes `content` to `name` in `dir`; returns the path.
inline QString WriteTestFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
  const QString path = dir.path() + "/" + name;
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  EXPECT_EQ(f.write(content), content.size());
  return path;
}

}  // namespace editortest
