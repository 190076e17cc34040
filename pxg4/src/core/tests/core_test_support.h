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

// Runs the event loop until the predicate holds or the time is up.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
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

// Records every QMessageBox that is shown while it exists. Each box is then
// answered with the next of the given actions (none left: left alone).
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
