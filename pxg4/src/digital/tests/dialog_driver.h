#pragma once
// Drives the modal dialogs and message boxes that the panel and its editors
// open, from the event loop they run: the test arms a driver before the
// call that opens the dialog; the driver acts on the dialog once it shows.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// Calls `act` with the next visible top-level (or child) dialog of type
// Dialog. A dialog left open by `act` is rejected after three seconds so a
// failing test ends instead of hanging.
template <typename Dialog>
void WhenDialogShows(std::function<void(Dialog*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act]() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<Dialog*>(w);
      if (d == nullptr || !d->isVisible()) continue;
      timer->stop();
      timer->deleteLater();
      QPointer<Dialog> guard(d);
      act(d);
      QTimer::singleShot(3000, [guard]() {
        if (guard && guard->isVisible()) guard->reject();
      });
      return;
    }
  });
  timer->start();
}

// Chooses `selection` in a file dialog as a user would. The dialog's file
// model fills in the background and may ignore an early accept, so it is
// tried again until the dialog closes.
inline void SelectAndAccept(QFileDialog* d, const QString& selection, int triesLeft = 100) {
  d->selectFile(selection);
  if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(selection);
  static_cast<QDialog*>(d)->accept();
  if (!d->isVisible() || triesLeft == 0) return;
  QPointer<QFileDialog> guard(d);
  QTimer::singleShot(20, [guard, selection, triesLeft]() {
    if (guard && guard->isVisible()) SelectAndAccept(guard, selection, triesLeft - 1);
  });
}

// Collects the texts of every message box that shows while it lives and
// closes each at once.
class MessageBoxCatcher {
 public:
  struct Box {
    QString title;
    QString text;
  };

  MessageBoxCatcher() : boxes_(std::make_shared<std::vector<Box>>()) {
    timer_.setInterval(5);
    auto boxes = boxes_;
    QObject::connect(&timer_, &QTimer::timeout, [boxes]() {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr || !box->isVisible()) continue;
        boxes->push_back({box->windowTitle(), box->text()});
        box->done(QMessageBox::Ok);
      }
    });
    timer_.start();
  }

  const std::vector<Box>& Boxes() const { return *boxes_; }
  int Count() const { return static_cast<int>(boxes_->size()); }

 private:
  std::shared_ptr<std::vector<Box>> boxes_;
  QTimer timer_;
};
