#pragma once
// Answers the modal windows (dialogs, message boxes, file dialogs) that a
// test's call opens, from the nested event loop each of them runs. One
// polling engine serves two uses:
//
//   ordered:  the test lists the windows it expects, in order;
//     ModalAnswerer answer;
//     answer.Expect<Editor>([](Editor* e) { ... });   // runs on the editor
//     answer.ExpectBox();                             // OK on the next box
//     answer.ExpectFile(path);                        // picks path (empty: cancel)
//     dialog.exec();
//     EXPECT_TRUE(answer.AllAnswered());
//
//   answer-all: every box is answered with one button and every file dialog
//   gets one file, however many show;
//     auto answer = ModalAnswerer::All(QMessageBox::Yes, path);
//     page.Load();
//     EXPECT_EQ(answer.FileDialogs(), 1);
//
//   armed and left: AnswerNext<W>(act), AnswerNextBox(), AnswerNextFile(path)
//   answer the next such window from an answerer that owns itself.
//
// Nothing can hang a test: an expected window that does not show in time,
// a window nobody expects, or one left open long after it was answered,
// fails the test and is closed.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace modaltest {

constexpr int kPollMs = 10;
// Polls an expected window may take to show, and polls any one window may
// stay up, before the test fails (sanitizer builds on a busy machine are slow).
#ifdef PXG_SANITIZER_BUILD
constexpr int kPollTries = 1500;
#else
constexpr int kPollTries = 600;
#endif

// Closes a modal window the way its user would give up on it.
inline void CloseModal(QWidget* w) {
  if (w == nullptr) return;
  if (auto* d = qobject_cast<QDialog*>(w)) {
    d->done(QDialog::Rejected);
  } else {
    w->close();
  }
}

// Types `paths` into the dialog's name field (several as a quoted list);
// true once the dialog reports exactly those files as its selection. A
// dialog silently accepts nothing while an earlier file is still selected in
// its list, or while its name field has the focus (selectFile then leaves
// the field alone), so the list selection is cleared and the field is set.
inline bool TryChooseFiles(QFileDialog* dialog, const QStringList& paths) {
  for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
    if (view->selectionModel()) view->selectionModel()->clearSelection();
  QString typed = paths.value(0);
  if (paths.size() > 1) {
    typed.clear();
    for (const QString& p : paths) typed += QStringLiteral("\"") + p + QStringLiteral("\" ");
  }
  if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    edit->setText(typed);
  else
    dialog->selectFile(typed);
  const QStringList chosen = dialog->selectedFiles();
  if (chosen.size() != paths.size()) return false;
  for (int i = 0; i < paths.size(); ++i)
    if (QFileInfo(chosen[i]).absoluteFilePath() != QFileInfo(paths[i]).absoluteFilePath()) return false;
  return true;
}

// Chooses `paths` in a file dialog as a user would (none: cancelled). The
// dialog's file model fills in the background, so the choice is retried
// until the dialog takes it; a dialog that never does is cancelled and the
// test fails. Replacing a file is what the test asked for: no confirmation.
inline void ChooseFiles(QPointer<QFileDialog> dialog, const QStringList& paths, int triesLeft = 300) {
  if (!dialog || !dialog->isVisible()) return;
  if (paths.isEmpty()) {
    dialog->reject();
    return;
  }
  dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  // Accepted at once, so the dialog is gone before the next poll could take
  // it for a window still to come. Callers run this outside the poll.
  if (TryChooseFiles(dialog, paths)) static_cast<QDialog*>(dialog.data())->accept();
  QTimer::singleShot(20, [dialog, paths, triesLeft] {
    if (!dialog || !dialog->isVisible()) return;
    if (triesLeft > 0) {
      ChooseFiles(dialog, paths, triesLeft - 1);
      return;
    }
    ADD_FAILURE() << "the file dialog did not take " << paths.join(QLatin1Char(' ')).toStdString();
    dialog->reject();
  });
}

// One file (an empty path cancels).
inline void ChooseFile(QPointer<QFileDialog> dialog, const QString& path) {
  ChooseFiles(dialog, path.isEmpty() ? QStringList() : QStringList{path});
}

class ModalAnswerer {
 public:
  struct Box {
    QString title;
    QString text;
  };

  // Ordered use: answers the windows given by Expect*(). `tries` bounds the
  // polls a window may take to show.
  explicit ModalAnswerer(int tries = kPollTries) : ModalAnswerer(tries, false, QMessageBox::Ok, QString()) {}

  // Answer-all use: every message box gets `button` (its first button when
  // it has none such), every file dialog gets `file` (cancelled when empty).
  static ModalAnswerer All(QMessageBox::StandardButton button = QMessageBox::Ok, const QString& file = QString(),
                           int tries = kPollTries) {
    return ModalAnswerer(tries, true, button, file);
  }

  ~ModalAnswerer() {
    timer_.stop();
    if (!state_->steps.empty()) ADD_FAILURE() << state_->steps.size() << " expected modal window(s) never showed";
  }

  ModalAnswerer(const ModalAnswerer&) = delete;
  ModalAnswerer& operator=(const ModalAnswerer&) = delete;

  // The next modal window must be a W; `act` runs on it from its own event
  // loop, so it may itself open further modal windows.
  template <typename W>
  void Expect(std::function<void(W*)> act) {
    Step step;
    step.what = W::staticMetaObject.className();
    step.match = [](QWidget* w) { return qobject_cast<W*>(w) != nullptr; };
    step.act = [act](QWidget* w) { act(qobject_cast<W*>(w)); };
    state_->steps.push_back(std::move(step));
  }

  // The next modal window is a message box: its title and text are kept
  // (Boxes()), then it is closed with OK.
  void ExpectBox() {
    auto state = state_;
    Expect<QMessageBox>([state](QMessageBox* b) {
      state->boxes.push_back({b->windowTitle(), b->text()});
      b->done(QMessageBox::Ok);
    });
  }

  // The next modal window is a file dialog: `path` is chosen (empty:
  // cancelled). A non-empty `caption` is checked against its title.
  void ExpectFile(const QString& path, const QString& caption = QString()) {
    Expect<QFileDialog>(FileAnswer(path, caption));
  }

  // What a file dialog gets from ExpectFile() and AnswerNextFile().
  static std::function<void(QFileDialog*)> FileAnswer(const QString& path, const QString& caption) {
    return [path, caption](QFileDialog* d) {
      if (!caption.isEmpty()) {
        EXPECT_EQ(d->windowTitle(), caption);
      }
      ChooseFile(QPointer<QFileDialog>(d), path);
    };
  }

  // Answer-all use: what the next boxes and file dialogs get.
  void SetButton(QMessageBox::StandardButton b) { state_->button = b; }
  void SetFile(const QString& file) { state_->file = file; }

  bool AllAnswered() const { return state_->steps.empty(); }
  // Every message box answered, in order.
  const std::vector<Box>& Boxes() const { return state_->boxes; }
  // The same as "title: text" lines.
  QStringList BoxLines() const {
    QStringList out;
    for (const Box& b : state_->boxes) out << b.title + QStringLiteral(": ") + b.text;
    return out;
  }
  // File dialogs seen by the answer-all use.
  int FileDialogs() const { return state_->fileDialogs; }

 private:
  ModalAnswerer(int tries, bool all, QMessageBox::StandardButton button, const QString& file)
      : state_(std::make_shared<State>()) {
    state_->tries = tries;
    state_->all = all;
    state_->button = button;
    state_->file = file;
    auto state = state_;
    QObject::connect(&timer_, &QTimer::timeout, [state] { Poll(*state); });
    timer_.start(kPollMs);
  }

  struct Step {
    std::string what;
    std::function<bool(QWidget*)> match;
    std::function<void(QWidget*)> act;
    int polls = 0;
  };
  // Polls are counted per window, so one that keeps showing again (a box
  // re-opened by each answer) still reaches its bound.
  struct Seen {
    QPointer<QWidget> widget;
    int polls = 0;
    int nextAnswer = 0;
  };
  struct State {
    std::deque<Step> steps;
    std::vector<Box> boxes;
    std::vector<Seen> seen;
    int tries = kPollTries;
    bool all = false;
    QMessageBox::StandardButton button = QMessageBox::Ok;
    QString file;
    int fileDialogs = 0;
    // Set for an answerer that owns itself: run once its steps are done and
    // no modal window is up any more.
    std::function<void()> release;
  };

  static QWidget* ModalWindow() {
    QWidget* w = QApplication::activeModalWidget();
    return (w != nullptr && w->isVisible()) ? w : nullptr;
  }

  static Seen& Find(State& state, QWidget* w, bool* first) {
    for (Seen& s : state.seen)
      if (s.widget == w) {
        *first = false;
        return s;
      }
    *first = true;
    state.seen.push_back(Seen{w, 0, 0});
    return state.seen.back();
  }

  // Answers are posted, not given inside the poll: a timer does not fire
  // again while its own slot runs, so a window opened from within an answer
  // would otherwise never be seen.
  static void Post(QWidget* w, std::function<void(QWidget*)> act) {
    QPointer<QWidget> guard(w);
    QTimer::singleShot(0, [guard, act] {
      if (guard) act(guard);
    });
  }

  static void Poll(State& state) {
    QWidget* modal = ModalWindow();
    if (!state.steps.empty()) {
      Step& step = state.steps.front();
      if (modal != nullptr && step.match(modal)) {
        auto act = step.act;
        state.steps.pop_front();
        Post(modal, act);
        return;
      }
      if (++step.polls < state.tries) return;
      ADD_FAILURE() << "expected modal " << step.what << " never showed"
                    << (modal ? " (closing " + std::string(modal->metaObject()->className()) + ")" : std::string());
      state.steps.pop_front();
      CloseModal(modal);
      return;
    }
    if (modal == nullptr) {
      if (state.release) {
        // Posted: deleting the answerer here would delete the running timer.
        QTimer::singleShot(0, std::move(state.release));
        state.release = nullptr;
      }
      return;
    }
    bool first = false;
    Seen& seen = Find(state, modal, &first);
    if (++seen.polls > state.tries) {
      if (seen.polls == state.tries + 1)
        ADD_FAILURE() << "left unanswered: " << modal->metaObject()->className() << " \""
                      << modal->windowTitle().toStdString() << "\"; closed by the answerer";
      CloseModal(modal);
      return;
    }
    if (!state.all) return;  // a stray in ordered use: closed at the bound
    if (seen.polls < seen.nextAnswer) return;  // the last answer may still be on its way
    seen.nextAnswer = seen.polls + 10;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (first) state.boxes.push_back({box->windowTitle(), box->text()});
      const QMessageBox::StandardButton button = state.button;
      Post(box, [button](QWidget* w) {
        auto* b = static_cast<QMessageBox*>(w);
        QAbstractButton* pressed = b->button(button);
        if (pressed == nullptr) pressed = b->buttons().value(0);
        if (pressed != nullptr) pressed->click();
      });
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      if (!first) return;  // the choice retries by itself
      ++state.fileDialogs;
      const QString file = state.file;
      Post(dialog, [file](QWidget* w) { ChooseFile(QPointer<QFileDialog>(static_cast<QFileDialog*>(w)), file); });
    }
  }

  template <typename W>
  friend void AnswerNext(std::function<void(W*)> act);

  std::shared_ptr<State> state_;
  QTimer timer_;
};

// Armed before a call that opens a window and left to itself: the next
// modal W gets `act`; the answer (and its bounds) outlives the test's scope
// until the window is gone.
template <typename W>
void AnswerNext(std::function<void(W*)> act) {
  auto* answerer = new ModalAnswerer;
  answerer->Expect<W>(std::move(act));
  answerer->state_->release = [answerer] { delete answerer; };
}

// What AnswerNextBox() saw; count stays 0 until the box showed.
struct SeenBox {
  int count = 0;
  QString title;
  QString text;
};

// The next message box is recorded and closed with OK.
inline std::shared_ptr<SeenBox> AnswerNextBox() {
  auto seen = std::make_shared<SeenBox>();
  AnswerNext<QMessageBox>([seen](QMessageBox* b) {
    ++seen->count;
    seen->title = b->windowTitle();
    seen->text = b->text();
    b->done(QMessageBox::Ok);
  });
  return seen;
}

// The next file dialog gets `path` (empty: cancelled); a non-empty
// `caption` is checked against its title.
inline void AnswerNextFile(const QString& path, const QString& caption = QString()) {
  AnswerNext<QFileDialog>(ModalAnswerer::FileAnswer(path, caption));
}

}  // namespace modaltest
