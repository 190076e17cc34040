#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include "dsp/gennix_lib.h"
#include "widgets/file_dialogs.h"
#include "widgets/tests/widget_test_app.h"

namespace {

// Every test runs with HOME and the XDG folders inside a fresh temporary
// folder, so the real user's documents and settings are never touched.
class FileDialogs : public testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    QStandardPaths::setTestModeEnabled(true);
    ASSERT_TRUE(home_.isValid());
    savedHome_ = qgetenv("HOME");
    savedConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/.config")).toLocal8Bit());
  }
  void TearDown() override {
    qputenv("HOME", savedHome_);
    qputenv("XDG_CONFIG_HOME", savedConfig_);
  }

  QString Home() const { return home_.path(); }
  QString DataDir() const { return home_.path() + QStringLiteral("/Documents/Dorvane/pxg41/"); }

  QString StoredDefault() const {
    const QSettings s(DataDir() + QStringLiteral("Preferences.ini"), QSettings::IniFormat);
    return s.value(QStringLiteral("DefaultDataSaveDirectory")).toString();
  }

  static void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  QTemporaryDir home_;
  QByteArray savedHome_;
  QByteArray savedConfig_;
};

// Drives the next modal dialog from the event loop: `act` gets it once it
// is shown.
template <typename Dialog>
void WhenDialogShows(std::function<void(Dialog*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act]() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<Dialog*>(w);
      if (d != nullptr && d->isVisible()) {
        timer->stop();
        timer->deleteLater();
        act(d);
        // A dialog that refused the action would block the test forever.
        QPointer<Dialog> guard(d);
        QTimer::singleShot(3000, [guard]() {
          if (guard && guard->isVisible()) guard->reject();
        });
        return;
      }
    }
  });
  timer->start();
}

// The dialog's file model fills in the background; an accept that comes
// before it has caught up with a new folder may be ignored, so try again.
void SelectAndAccept(QFileDialog* d, const QString& selection, int triesLeft = 100) {
  d->selectFile(selection);
  // selectFile leaves the name field alone while it has the focus; type
  // the selection there as a user would.
  if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(selection);
  static_cast<QDialog*>(d)->accept();
  if (!d->isVisible() || triesLeft == 0) return;
  QPointer<QFileDialog> guard(d);
  QTimer::singleShot(20, [guard, selection, triesLeft]() {
    if (guard && guard->isVisible()) SelectAndAccept(guard, selection, triesLeft - 1);
  });
}

TEST_F(FileDialogs, ChosenFileBecomesTheNextStartPath) {
  QDir(Home()).mkpath("data");
  const QString file = Home() + "/data/x.csv";
  Touch(file);

  QString startDir;
  WhenDialogShows<QFileDialog>([&](QFileDialog* d) {
    startDir = d->directory().absolutePath();
    SelectAndAccept(d, file);
  });
  EXPECT_EQ(GetFileToOpen("Open", "CSV File (*.csv)"), file);
  EXPECT_EQ(startDir, QDir(DataDir()).absolutePath());
  EXPECT_EQ(StoredDefault(), file);

  // The next dialog opens in that folder with the file preselected.
  QStringList preselected;
  WhenDialogShows<QFileDialog>([&](QFileDialog* d) {
    startDir = d->directory().absolutePath();
    preselected = d->selectedFiles();
    d->reject();
  });
  EXPECT_TRUE(GetFilesToOpen("Open", "CSV File (*.csv)").isEmpty());
  EXPECT_EQ(startDir, Home() + "/data");
  EXPECT_EQ(preselected, QStringList{file});
  EXPECT_EQ(StoredDefault(), file);  // cancelled: unchanged
}

TEST_F(FileDialogs, SaveStoresTheNewFilesPath) {
  const QString file = DataDir() + "new.seq";
  WhenDialogShows<QFileDialog>([&](QFileDialog* d) {
    SelectAndAccept(d, file);
  });
  EXPECT_EQ(GetFileToSave("Save", "Arb Sequence (*.seq)"), file);
  EXPECT_EQ(StoredDefault(), file);

  WhenDialogShows<QFileDialog>([](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(GetFileToSave("Save", "Arb Sequence (*.seq)"), QString());
  EXPECT_EQ(StoredDefault(), file);
}

TEST_F(FileDialogs, SeveralFilesStoreTheFirst) {
  GetMyDocumentsPath();
  const QString a = DataDir() + "a.bin";
  const QString b = DataDir() + "b.bin";
  Touch(a);
  Touch(b);
  WhenDialogShows<QFileDialog>([&](QFileDialog* d) {
    SelectAndAccept(d, "\"a.bin\" \"b.bin\"");
  });
  const QStringList chosen = GetFilesToOpen("Binary", "Binary (*bin *dat *iq *raw)");
  EXPECT_EQ(chosen, (QStringList{a, b}));
  EXPECT_EQ(StoredDefault(), a);
}

TEST_F(FileDialogs, CancelledOpenReturnsNothingAndStoresNothing) {
  WhenDialogShows<QFileDialog>([](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(GetFileToOpen("Open", "Any (*)"), QString());
  EXPECT_EQ(StoredDefault(), QString());
}

TEST_F(FileDialogs, MessageBoxIsAWarningWithOneOkButton) {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  WhenDialogShows<QMessageBox>([&](QMessageBox* box) {
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->buttons().size();
    box->button(QMessageBox::Ok)->click();
  });
  ShowMessageBox(nullptr, "Error", "File already loaded into software.");
  EXPECT_EQ(title, "Error");
  EXPECT_EQ(text, "File already loaded into software.");
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(buttons, 1);
}

}  // namespace
