#pragma once
// Answers the modal windows a test opens, in the order the test expects
// them, from the nested event loop each runs. The answerer must never let a
// test hang: it polls for the expected window a bounded number of times and
// fails the test (closing whatever modal window is up) when none comes; a
// modal window that nobody expects is closed after a short grace time and
// fails the test too.
//
//   ModalAnswerer answer;
//   answer.Expect<QMessageBox>([](QMessageBox* b) { b->accept(); });
//   dialog.finalCheck();            // opens the box; the answerer closes it
//   EXPECT_TRUE(answer.AllAnswered());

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

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ModalAnswerer {
 public:
  struct Box {
    QString title;
    QString text;
  };

  // Polls every 10 ms; a step waits at most `tries` polls for its window.
  explicit ModalAnswerer(int tries = 400) : state_(std::make_shared<State>()) {
    state_->tries = tries;
    timer_.setInterval(10);
    auto state = state_;
    QObject::connect(&timer_, &QTimer::timeout, [state]() { Poll(*state); });
    timer_.start();
  }

  ~ModalAnswerer() {
    timer_.stop();
    if (!state_->steps.empty()) ADD_FAILURE() << state_->steps.size() << " expected modal window(s) never showed";
  }

  ModalAnswerer(const ModalAnswerer&) = delete;
  ModalAnswerer& operator=(const ModalAnswerer&) = delete;

  // The next modal window must be a W; `act` runs on it (outside the poll,
  // so it may itself open further modal windows).
  template <typename W>
  void Expect(std::function<void(W*)> act) {
    Step step;
    step.what = W::staticMetaObject.className();
    step.match = [](QWidget* w) { return qobject_cast<W*>(w) != nullptr; };
    step.act = [act](QWidget* w) { act(qobject_cast<W*>(w)); };
    state_->steps.push_back(std::move(step));
  }

  // A message box: its title and text are kept (Boxes()), then it is
  // closed with OK.
  void ExpectBox() {
    auto state = state_;
    Expect<QMessageBox>([state](QMessageBox* b) {
      state->boxes.push_back({b->windowTitle(), b->text()});
      b->done(QMessageBox::Ok);
    });
  }

  // A file dialog: chooses `path` as a user would (the dialog's model fills
  // in the background and may ignore an early accept, so it is retried),
  // or cancels when `path` is empty.
  void ExpectFile(const QString& path) {
    Expect<QFileDialog>([path](QFileDialog* d) {
      if (path.isEmpty()) {
        d->reject();
        return;
      }
      Choose(d, path, 100);
    });
  }

  bool AllAnswered() const { return state_->steps.empty(); }
  const std::vector<Box>& Boxes() const { return state_->boxes; }

 private:
  struct Step {
    std::string what;
    std::function<bool(QWidget*)> match;
    std::function<void(QWidget*)> act;
    int polls = 0;
  };
  struct State {
    std::deque<Step> steps;
    std::vector<Box> boxes;
    int tries = 400;
    int strayPolls = 0;
  };

  static void Choose(QFileDialog* d, const QString& path, int triesLeft) {
    // Replacing a file is what the test asked for: no confirmation box.
    d->setOption(QFileDialog::DontConfirmOverwrite, true);
    d->selectFile(path);
    if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(path);
    static_cast<QDialog*>(d)->accept();
    if (!d->isVisible() || triesLeft == 0) return;
    QPointer<QFileDialog> guard(d);
    QTimer::singleShot(20, [guard, path, triesLeft]() {
      if (guard && guard->isVisible()) Choose(guard, path, triesLeft - 1);
    });
  }

  // The top modal window that is up, if any.
  static QWidget* ModalWindow() {
    if (QWidget* w = QApplication::activeModalWidget()) return w->isVisible() ? w : nullptr;
    return nullptr;
  }

  static void Close(QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      box->done(QMessageBox::Ok);
    } else if (auto* d = qobject_cast<QDialog*>(w)) {
      d->reject();
    } else {
      w->close();
    }
  }

  static void Poll(State& state) {
    QWidget* modal = ModalWindow();
    if (state.steps.empty()) {
      // Nobody expects a window: one that stays up is closed so the test
      // can end. The test's own dialog under exec() is answered by a step,
      // so anything still here after the grace time is a stray.
      if (modal == nullptr) {
        state.strayPolls = 0;
        return;
      }
      if (++state.strayPolls < 300) return;
      state.strayPolls = 0;
      ADD_FAILURE() << "unexpected modal window " << modal->metaObject()->className() << " \""
                    << modal->windowTitle().toStdString() << "\" closed by the answerer";
      Close(modal);
      return;
    }
    state.strayPolls = 0;
    Step& step = state.steps.front();
    if (modal != nullptr && step.match(modal)) {
      auto act = step.act;
      state.steps.pop_front();
      QPointer<QWidget> guard(modal);
      // Outside this poll: the action may open a nested modal window, whose
      // event loop must see this timer fire again.
      QTimer::singleShot(0, [act, guard]() {
        if (guard) act(guard);
      });
      return;
    }
    if (++step.polls < state.tries) return;
    ADD_FAILURE() << "expected modal " << step.what << " never showed"
                  << (modal ? " (closing " + std::string(modal->metaObject()->className()) + ")" : std::string());
    state.steps.pop_front();
    if (modal != nullptr) Close(modal);
  }

  std::shared_ptr<State> state_;
  QTimer timer_;
};
