#include <gtest/gtest.h>

#include <QDir>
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

TEST_F(FileDialogs, SeveralFilesStoreTheFirst) {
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
