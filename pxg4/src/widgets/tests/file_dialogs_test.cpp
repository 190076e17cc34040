/*
 * Exercises the file dialog and message box helpers by letting real modal windows open and
 * answering them from inside their own event loops. A test arms AnswerNext, makes the blocking
 * call, and checks the results once it returns; armed after the call, the answer would come too
 * late. What a lambda sees is carried out through locals captured by reference, which stay alive
 * because the call blocks. The remembered path is checked by reading Preferences.ini in the
 * temporary home.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

#include "dsp/gennix_lib.h"
#include "widgets/file_dialogs.h"
#include "widgets/tests/modal_answerer.h"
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

  // Reads the setting straight from the ini file instead of through the helpers under test. A
  // missing file or key gives an empty string, which the cancelled-open test relies on.
  QString StoredDefault() const {
    const QSettings s(DataDir() + QStringLiteral("Preferences.ini"), QSettings::IniFormat);
    return s.value(QStringLiteral("DefaultDataSaveDirectory")).toString();
  }

  // Creates an empty file, or empties an existing one. QFile makes no folders, so the folder must
  // exist. ASSERT_TRUE needs a void function, and on failure it leaves Touch() but not the calling
  // test.
  static void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  QTemporaryDir home_;
  QByteArray savedHome_;
  QByteArray savedConfig_;
};

using modaltest::AnswerNext;
using modaltest::ChooseFile;

TEST_F(FileDialogs, ChosenFileBecomesTheNextStartPath) {
  QDir(Home()).mkpath("data");
  const QString file = Home() + "/data/x.csv";
  Touch(file);

  QString startDir;
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    startDir = d->directory().absolutePath();
    ChooseFile(d, file);
  });
  EXPECT_EQ(GetFileToOpen("Open", "CSV File (*.csv)"), file);
  // Nothing is stored yet, so the dialog starts in the data folder. absolutePath() drops the
  // trailing slash of DataDir(), which would otherwise make equal folders compare as different.
  EXPECT_EQ(startDir, QDir(DataDir()).absolutePath());
  EXPECT_EQ(StoredDefault(), file);

  // The next dialog opens in that folder with the file preselected.
  QStringList preselected;
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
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
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    ChooseFile(d, file);
  });
  EXPECT_EQ(GetFileToSave("Save", "Arb Sequence (*.seq)"), file);
  EXPECT_EQ(StoredDefault(), file);

  AnswerNext<QFileDialog>([](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(GetFileToSave("Save", "Arb Sequence (*.seq)"), QString());
  EXPECT_EQ(StoredDefault(), file);
}

// The names the open dialog shows (its model fills in the background: polled,
// bounded) once `expected` is among them or the time is up.
QStringList ListedNames(QFileDialog* d, const QString& expected) {
  QStringList names;
  // listView is the object name inside Qt's own dialog. Without it the list stays empty, so the
  // caller's check fails instead of a null pointer being used.
  auto* view = d->findChild<QListView*>(QStringLiteral("listView"));
  if (view == nullptr || view->model() == nullptr) return names;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 10000) {
    // The names start from nothing on each pass, and model and root are read anew, so entries from
    // an earlier pass are not repeated.
    names.clear();
    QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    for (int r = 0; r < model->rowCount(root); ++r) names << model->index(r, 0, root).data().toString();
    if (names.contains(expected)) break;
    // Waiting this way runs the event loop, which lets the model's background results arrive; a
    // plain sleep would hold them up.
    QTest::qWait(20);
  }
  return names;
}

// A preset saved under a name typed without a suffix is written with the one
// file type's suffix, so the load dialog (which lists only that type) shows
// it; a name with a suffix of its own and a filter of several types keep the
// name as typed.
TEST_F(FileDialogs, SaveNameWithoutSuffixGetsTheFilesTypeAndTheLoadDialogListsIt) {
  const QString dir = GetMyDocumentsPath();
  Touch(dir + "bare");  // what the fault wrote: never listed
  SetDefaultSaveDirectory(dir);

  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    // With the prompt off, an existing file does not open a second modal window, which this
    // answerer, armed for one window, would leave unanswered.
    d->setOption(QFileDialog::DontConfirmOverwrite, true);
    if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText("mytest");
    // Accepting is posted so that it runs after this lambda has returned, and is dropped if the
    // dialog is gone by then. The cast is needed because accept() is protected in QFileDialog but
    // public in QDialog; the virtual call still reaches the file dialog's version.
    QTimer::singleShot(0, d, [d] { static_cast<QDialog*>(d)->accept(); });
  });
  const QString saved = GetFileToSave("Save User Preset", "Preset File (*.ini)");
  EXPECT_EQ(QFileInfo(saved).fileName(), "mytest.ini");
  EXPECT_EQ(QFileInfo(saved).absolutePath(), QDir(dir).absolutePath());
  Touch(saved);

  QStringList listed;
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    listed = ListedNames(d, "mytest.ini");
    d->reject();
  });
  EXPECT_TRUE(GetFileToOpen("Load User Preset", "Preset File (*.ini)").isEmpty());
  EXPECT_TRUE(listed.contains("mytest.ini")) << listed.join(' ').toStdString();
  EXPECT_FALSE(listed.contains("bare")) << listed.join(' ').toStdString();

  struct Case {
    const char* filter;
    const char* typed;
    const char* expected;
  };
  // A suffix is recognised by its dot, not its letters: seq under *.seq has none and becomes
  // seq.seq, while other.txt is kept as typed under *.ini.
  const Case cases[] = {
      {"Preset File (*.ini)", "other.txt", "other.txt"},         // a suffix of its own stays
      {"Images (*.png *.jpg *.bmp)", "picture", "picture"},      // several types: nothing added
      {"Text (*.txt)", "notes", "notes.txt"},
      {"Arb Sequence (*.seq)", "seq", "seq.seq"},
  };
  for (const Case& c : cases) {
    AnswerNext<QFileDialog>([&](QFileDialog* d) {
      d->setOption(QFileDialog::DontConfirmOverwrite, true);
      if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(c.typed);
      QTimer::singleShot(0, d, [d] { static_cast<QDialog*>(d)->accept(); });
    });
    EXPECT_EQ(QFileInfo(GetFileToSave("Save", c.filter)).fileName(), QString(c.expected)) << c.filter;
  }
}

TEST_F(FileDialogs, SeveralFilesStoreTheFirst) {
  // Called for its effect, not its result: Touch() below needs the data folder to exist.
  GetMyDocumentsPath();
  const QString a = DataDir() + "a.bin";
  const QString b = DataDir() + "b.bin";
  Touch(a);
  Touch(b);
  AnswerNext<QFileDialog>([&](QFileDialog* d) {
    modaltest::ChooseFiles(d, {a, b});
  });
  const QStringList chosen = GetFilesToOpen("Binary", "Binary (*bin *dat *iq *raw)");
  EXPECT_EQ(chosen, (QStringList{a, b}));
  EXPECT_EQ(StoredDefault(), a);
}

TEST_F(FileDialogs, CancelledOpenReturnsNothingAndStoresNothing) {
  AnswerNext<QFileDialog>([](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(GetFileToOpen("Open", "Any (*)"), QString());
  EXPECT_EQ(StoredDefault(), QString());
}

TEST_F(FileDialogs, MessageBoxIsAWarningWithOneOkButton) {
  QString title;
  QString text;
  // The starting values differ from the expected ones, so the checks fail if the lambda does not
  // run.
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  AnswerNext<QMessageBox>([&](QMessageBox* box) {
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
