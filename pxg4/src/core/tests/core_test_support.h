#pragma once
// Shared by the core tests: one application object for the whole binary,
// created under a temporary HOME and XDG folders in the C locale, and a
// watcher that records (and answers) the message boxes a test brings up.

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTest>

#include <functional>
#include <vector>

namespace coretest {

// The application object (created by the test environment before any test).
QApplication* App();
// The temporary home of this test process.
QString Home();

// Runs the event loop until the predicate holds or the time is up. The bound
// is generous: it only ends a run that went wrong, and a crowded machine
// under the sanitizers may take seconds for what takes milliseconds alone.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QTest::qWait(5);
  }
  return true;
}

struct SeenBox {
  QString title;
  QString text;
  QString informative;
  QStringList buttons;
  QString defaultButton;
  bool modal = false;
  int buttonCount = 0;
};

// How long any modal dialog may stay open in a test. A test that leaves one
// open (no answer given, an answer that does not close it, a box nobody
// expected) would otherwise wait in the dialog's own event loop forever: the
// guard every core test runs under fails the test and closes the dialog
// after this time instead.
#ifdef PXG_SANITIZER_BUILD
constexpr int kModalDialogBoundMs = 20000;
#else
constexpr int kModalDialogBoundMs = 10000;
#endif
// The bound in force (the guard's own test shortens it).
int ModalDialogBoundMs();
void SetModalDialogBoundMs(int ms);

// Records every QMessageBox that is shown while it exists. Each box is then
// answered with the next of the given actions (none left: left open, so the
// guard above closes it and fails the test).
class BoxWatcher : public QObject {
 public:
  using Action = std::function<void(QMessageBox*)>;
  explicit BoxWatcher(std::vector<Action> actions = {});
  ~BoxWatcher() override;

  const std::vector<SeenBox>& Seen() const { return seen_; }

  static Action Click(QMessageBox::StandardButton which);
  static Action PressKey(Qt::Key key);
  static Action CloseWindow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<Action> actions_;
  std::size_t next_ = 0;
  std::vector<SeenBox> seen_;
};

}  // namespace coretest
