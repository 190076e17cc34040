/*
 * Gives the whole test binary one application object in a throw-away home, and puts limits on the
 * dialogs that tests open. A global test environment, registered while static objects are set up,
 * first redirects the home and locale variables, then creates the application and installs a guard
 * on it. The guard and each BoxWatcher are event filters on that same application: both react to
 * Show events and let them pass on, so a box can be recorded and timed at once. The accessors
 * return null or empty values until the environment has run.
 */
#include "core_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QLocale>
#include <QNetworkProxy>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <clocale>
#include <cstdlib>

#include "widgets/tests/modal_answerer.h"

namespace coretest {
namespace {

// Doubles as the mark that the environment is already set up; null again once the exit handler has
// run.
QTemporaryDir* gHome = nullptr;
int gModalBoundMs = kModalDialogBoundMs;
QApplication* gApp = nullptr;

// Deleting the QTemporaryDir removes the folder with all its contents.
void RemoveHome() {
  delete gHome;
  gHome = nullptr;
}

// Closes a modal dialog still open kModalDialogBoundMs after it was shown,
// and fails the running test: no test can hang in a dialog's event loop.
class ModalDialogGuard : public QObject {
 public:
  explicit ModalDialogGuard(QObject* parent) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* dialog = qobject_cast<QDialog*>(watched);
      // Non-modal dialogs are left alone: they don't hold the test in an event loop of their own.
      if (dialog != nullptr && (dialog->isModal() || dialog->windowModality() != Qt::NonModal)) {
        // A dialog shown again starts a new bound; the earlier one lapses.
        const int shown = dialog->property("pxgGuardShown").toInt() + 1;
        // The count is what makes an earlier bound lapse: a dialog shown, hidden and shown again
        // carries 2, so the first timer, which kept 1, finds a mismatch and returns.
        dialog->setProperty("pxgGuardShown", shown);
        QPointer<QDialog> target(dialog);
        const int bound = gModalBoundMs;
        // The bound is copied, so a later change affects only dialogs shown after it. With the
        // dialog as context object, the timer's call is dropped if the dialog is destroyed first.
        QTimer::singleShot(bound, dialog, [target, shown, bound] {
          if (target == nullptr || !target->isVisible() || target->property("pxgGuardShown").toInt() != shown) return;
          const QString text = qobject_cast<QMessageBox*>(target.data()) != nullptr
                                   ? static_cast<QMessageBox*>(target.data())->text()
                                   : QString();
          ADD_FAILURE() << "modal dialog \"" << target->windowTitle().toStdString() << "\" (" << text.toStdString()
                        << ") still open after " << bound << " ms; closed";
          modaltest::CloseModal(target);
        });
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

class CoreEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // Google Test may set up environments again when tests are repeated; the first home and
    // application are then kept.
    if (gHome != nullptr) return;
    gHome = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/pxg_core_test_XXXXXX"));
    ASSERT_TRUE(gHome->isValid());
    // Removed after every static object (the process-wide colour set saves
    // itself at exit): registered before any of them is made.
    std::atexit(RemoveHome);
    const QByteArray home = gHome->path().toLocal8Bit();
    // The variables must be in place before the QApplication is made, because Qt and the libraries
    // under it read them while starting and may keep what they found.
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    QDir().mkpath(gHome->path() + QStringLiteral("/runtime"));
    QFile::setPermissions(gHome->path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", home + "/runtime");
    qputenv("LC_ALL", "C");
    std::setlocale(LC_ALL, "C");
    if (QCoreApplication::instance() == nullptr) {
      // QApplication keeps references to argc and argv, so these must live as long as it does.
      static int argc = 1;
      static char name[] = "pxg4_core_tests";
      static char* argv[] = {name, nullptr};
      gApp = new QApplication(argc, argv);
    } else {
      gApp = qobject_cast<QApplication*>(QCoreApplication::instance());
    }
    QLocale::setDefault(QLocale::c());
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    gApp->installEventFilter(new ModalDialogGuard(gApp));
  }
};

// Google Test owns the environment and deletes it; the variable exists only so that the
// registration runs before main.
[[maybe_unused]] testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace

QApplication* App() { return gApp; }
int ModalDialogBoundMs() { return gModalBoundMs; }
void SetModalDialogBoundMs(int ms) { gModalBoundMs = ms; }
QString Home() { return gHome != nullptr ? gHome->path() : QString(); }

// Needs an existing application object, so a watcher can't be a static object.
BoxWatcher::BoxWatcher(std::vector<Action> actions) : actions_(std::move(actions)) {
  QCoreApplication::instance()->installEventFilter(this);
}

BoxWatcher::~BoxWatcher() { QCoreApplication::instance()->removeEventFilter(this); }

// The box is recorded as it stands when shown, before any answer changes it. A box shown twice is
// recorded twice and uses up two actions.
bool BoxWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    if (auto* box = qobject_cast<QMessageBox*>(watched)) {
      SeenBox seen;
      seen.title = box->windowTitle();
      seen.text = box->text();
      seen.informative = box->informativeText();
      seen.modal = box->isModal();
      const auto buttons = box->buttons();
      seen.buttonCount = buttons.size();
      for (QAbstractButton* b : buttons) seen.buttons << b->text();
      if (box->defaultButton() != nullptr) seen.defaultButton = box->defaultButton()->text();
      seen_.push_back(seen);
      if (next_ < actions_.size()) {
        // Copied, so the pending answer doesn't depend on the watcher still being there.
        Action action = actions_[next_++];
        QPointer<QMessageBox> target(box);
        // Answer once the box runs its own event loop.
        QTimer::singleShot(0, box, [target, action] {
          if (target != nullptr) action(target.data());
        });
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

// If the box has no such button, the action is used up and the box stays open.
BoxWatcher::Action BoxWatcher::Click(QMessageBox::StandardButton which) {
  return [which](QMessageBox* box) {
    QAbstractButton* button = box->button(which);
    if (button != nullptr) button->click();
  };
}

BoxWatcher::Action BoxWatcher::PressKey(Qt::Key key) {
  return [key](QMessageBox* box) { QTest::keyClick(box, key); };
}

BoxWatcher::Action BoxWatcher::CloseWindow() {
  return [](QMessageBox* box) { box->close(); };
}

}  // namespace coretest
