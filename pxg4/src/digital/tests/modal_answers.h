#pragma once
// Answers the modal dialogs, message boxes and file dialogs that a test's
// call opens, from the event loop that call runs. The test arms an answerer
// before the call; the answerer polls for the active modal widget a bounded
// number of times. Nothing can hang a test: when the expected widget does
// not show in time, or is still open well after it was answered, the test
// fails and whatever modal widget is up is closed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace modal {

constexpr int kPollMs = 10;
// Ten seconds of polling (sanitizer builds on a busy machine are slow)
// before a missing widget counts as a failure.
constexpr int kPollTries = 1000;
// How long an answered widget may stay open before it is closed by force.
constexpr int kLeftOpenMs = 10000;

inline void CloseModal(QWidget* w) {
  if (auto* d = qobject_cast<QDialog*>(w)) {
    d->reject();
  } else if (w != nullptr) {
    w->close();
  }
}

// Calls `act` with the active modal widget once it is a visible W.
template <typename W>
void Answer(std::function<void(W*)> act, const std::string& what, int tries = kPollTries) {
  auto* timer = new QTimer;
  timer->setInterval(kPollMs);
  auto left = std::make_shared<int>(tries);
  QObject::connect(timer, &QTimer::timeout, [timer, act, what, left]() {
    QWidget* modal = QApplication::activeModalWidget();
    auto* w = qobject_cast<W*>(modal);
    if (w != nullptr && w->isVisible()) {
      timer->stop();
      timer->deleteLater();
      QPointer<W> guard(w);
      act(w);
      if (guard && guard->isVisible()) {
        QTimer::singleShot(kLeftOpenMs, [guard, what]() {
          if (!guard || !guard->isVisible()) return;
          ADD_FAILURE() << what << " was still open after it was answered";
          CloseModal(guard);
        });
      }
      return;
    }
    if (--*left > 0) return;
    timer->stop();
    timer->deleteLater();
    ADD_FAILURE() << what << " did not show";
    if (modal != nullptr) CloseModal(modal);
  });
  timer->start();
}

struct BoxSeen {
  int count = 0;
  QString title;
  QString text;
};

// Records the next message box's title and text and presses its OK.
inline std::shared_ptr<BoxSeen> AnswerBox(int tries = kPollTries) {
  auto seen = std::make_shared<BoxSeen>();
  Answer<QMessageBox>(
      [seen](QMessageBox* box) {
        ++seen->count;
        seen->title = box->windowTitle();
        seen->text = box->text();
        box->done(QMessageBox::Ok);
      },
      "a message box", tries);
  return seen;
}

// Puts `path` into a file dialog and accepts it until the dialog closes or
// the tries run out (then the dialog is cancelled and the test fails).
inline void AcceptFile(QPointer<QFileDialog> guard, const QString& path, int triesLeft) {
  if (!guard || !guard->isVisible()) return;
  guard->selectFile(path);
  if (auto* edit = guard->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(path);
  static_cast<QDialog*>(guard.data())->accept();
  if (!guard || !guard->isVisible()) return;
  if (triesLeft <= 0) {
    ADD_FAILURE() << "the file dialog did not take " << path.toStdString();
    guard->reject();
    return;
  }
  QTimer::singleShot(20, [guard, path, triesLeft]() { AcceptFile(guard, path, triesLeft - 1); });
}

// Types `path` into the next file dialog and accepts it, as a user would.
// The dialog's file model fills in the background and may ignore an early
// accept, so the accept is repeated until the dialog closes. An empty path
// cancels the dialog. `caption` is checked when given. Open dialogs get
// existing files only (a missing one would raise a box of the dialog's own).
inline void AnswerFileDialog(const QString& path, const QString& caption = QString()) {
  Answer<QFileDialog>(
      [path, caption](QFileDialog* d) {
        if (!caption.isEmpty()) {
          EXPECT_EQ(d->windowTitle(), caption);
        }
        if (path.isEmpty()) {
          d->reject();
          return;
        }
        // Overwriting would ask a question in a nested box of its own.
        d->setOption(QFileDialog::DontConfirmOverwrite, true);
        AcceptFile(QPointer<QFileDialog>(d), path, 200);
      },
      "a file dialog");
}

}  // namespace modal
