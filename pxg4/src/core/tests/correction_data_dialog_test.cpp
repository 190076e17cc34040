/*
 * Runs the correction data dialog's erase and view actions against a temporary folder, so the real
 * cache is never the one erased. Each erase test fills or picks a folder, points the dialog at it,
 * and creates a BoxWatcher before calling clearData, since the confirmation box blocks until it is
 * answered. The outcome is then judged by the boxes seen and by comparing the folder's names
 * before and after. A replaceable remove function simulates refusals, and a URL handler catches
 * what would otherwise open on the desktop.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <unistd.h>

#include "core/correction_data_dialog.h"
#include "core_test_support.h"
#include "dsp/gennix_lib.h"

namespace {

using coretest::BoxWatcher;

// A failed ASSERT here returns only from this helper; the calling test is marked failed but goes
// on.
void Touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write("x");
}

// Hidden entries and subfolders are included, so a comparison notices anything removed or added. A
// missing folder gives an empty set.
QSet<QString> Names(const QString& folder) {
  const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  return QSet<QString>(names.begin(), names.end());
}

// Each test gets a fresh directory, removed with the fixture. folder_ ends in a slash, so file
// names are appended to it directly.
class CorrectionData : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path() + QStringLiteral("/.dorvane/");
    ASSERT_TRUE(QDir().mkpath(folder_));
  }

  // A folder as the library leaves it, plus files that are not its own.
  void FillFolder() {
    // The three files an erase must remove, covering both cache extensions.
    for (const char* name : {"00012345.pxg41a_adjust", "00000007.pxg52_adjust", "87654321.pxg41a_adjust"}) {
      Touch(folder_ + QLatin1String(name));
    }
    // Near misses that must survive: text after the extension, an extension lacking the "a", upper
    // case, and a bare name without the dot.
    for (const char* name : {"notes.txt", "00012345.pxg41a_adjust.bak", "00012345.pxg41a_adjust.Ab12Cd",
                             "00012345.pxg41_adjust", "x.PXG41A_ADJUST", "pxg52_adjust"}) {
      Touch(folder_ + QLatin1String(name));
    }
    // A directory whose name carries a cache extension; the erase must pass over it.
    ASSERT_TRUE(QDir().mkpath(folder_ + QStringLiteral("folder.pxg52_adjust")));
  }

  // What is left after a complete erase: the six near misses and the directory. Keep it in step
  // with FillFolder.
  const QSet<QString> kOthers = {"notes.txt",          "00012345.pxg41a_adjust.bak", "00012345.pxg41a_adjust.Ab12Cd",
                                 "00012345.pxg41_adjust", "x.PXG41A_ADJUST",         "pxg52_adjust",
                                 "folder.pxg52_adjust"};

  QTemporaryDir dir_;
  QString folder_;
};

TEST_F(CorrectionData, LayoutAndTexts) {
  CorrectionDataDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Manage Correction Data"));
  EXPECT_EQ(dialog.ViewButton()->text(), QStringLiteral("View Correction Data"));
  EXPECT_EQ(dialog.ClearButton()->text(), QStringLiteral("Clear Correction Data"));
  QStringList notes;
  for (QLabel* label : dialog.findChildren<QLabel*>()) notes << label->text();
  EXPECT_TRUE(notes.contains(QStringLiteral("Explore directory storing cached correction files for Dorvane devices.")));
  EXPECT_TRUE(notes.contains(QStringLiteral("Remove all cached correction files. Use only if instructed.")));
}

// The folder is the one the device library uses: the password-database home
// of the real user (read here with getent), whatever $HOME says.
TEST_F(CorrectionData, FolderIsTheLibrarysCacheFolder) {
  const QString getent = QStandardPaths::findExecutable(QStringLiteral("getent"));
  if (getent.isEmpty()) GTEST_SKIP() << "getent missing";
  QProcess process;
  process.start(getent, {QStringLiteral("passwd"), QString::number(getuid())});
  ASSERT_TRUE(process.waitForFinished(10000));
  const QStringList fields = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed().split(QLatin1Char(':'));
  ASSERT_GE(fields.size(), 7);
  // A passwd entry is name:password:uid:gid:comment:home:shell, so the home is at index 5.
  // Trailing slashes are dropped because the expected path adds its own.
  QString home = fields[5];
  while (home.size() > 1 && home.endsWith(QLatin1Char('/'))) home.chop(1);

  CorrectionDataDialog dialog;
  EXPECT_EQ(dialog.Folder(), home + QStringLiteral("/.dorvane/"));
  EXPECT_EQ(dialog.Folder(), GetCalFilesPath());
  EXPECT_NE(QDir::homePath(), home);  // the test runs under a temporary HOME
  EXPECT_FALSE(dialog.Folder().startsWith(QDir::homePath()));
}

TEST_F(CorrectionData, EraseRemovesOnlyTheTwoCacheExtensions) {
  FillFolder();
  CorrectionDataDialog dialog;
  dialog.SetFolder(folder_);
  // The button labelled "Erase" is the box's standard Ok button, so clicking Ok confirms.
  BoxWatcher watcher({BoxWatcher::Click(QMessageBox::Ok)});
  dialog.clearData();

  ASSERT_EQ(watcher.Seen().size(), 1u);  // the confirmation only
  const auto& box = watcher.Seen()[0];
  EXPECT_EQ(box.title, QStringLiteral("Warning"));
  EXPECT_EQ(box.text, QStringLiteral("This will erase correction data for all PXG devices."));
  EXPECT_EQ(box.informative,
            QStringLiteral("Correction data will be regenerated the next time the PXG device is opened."));
  EXPECT_EQ(box.buttons.size(), 2);
  EXPECT_TRUE(box.buttons.contains(QStringLiteral("Erase")));
  EXPECT_TRUE(box.buttons.contains(QStringLiteral("Cancel")));
  EXPECT_EQ(box.defaultButton, QStringLiteral("Cancel"));
  EXPECT_TRUE(box.modal);

  EXPECT_EQ(Names(folder_), kOthers);
}

// Return counts as a refusal because Cancel is the default button.
TEST_F(CorrectionData, AnythingButEraseRemovesNothing) {
  const struct {
    const char* what;
    BoxWatcher::Action answer;
  } cases[] = {
      {"Cancel", BoxWatcher::Click(QMessageBox::Cancel)},
      {"Escape", BoxWatcher::PressKey(Qt::Key_Escape)},
      {"Return on the default button", BoxWatcher::PressKey(Qt::Key_Return)},
      {"closed", BoxWatcher::CloseWindow()},
  };
  FillFolder();
  const QSet<QString> before = Names(folder_);
  for (const auto& c : cases) {
    CorrectionDataDialog dialog;
    dialog.SetFolder(folder_);
    int removals = 0;
    // Counts the call and reports success without touching the disk, so even an attempted removal
    // is noticed.
    dialog.SetRemoveFile([&](const QString&) { return ++removals, true; });
    BoxWatcher watcher({c.answer});
    dialog.clearData();
    EXPECT_EQ(watcher.Seen().size(), 1u) << c.what;
    EXPECT_EQ(removals, 0) << c.what;
    EXPECT_EQ(Names(folder_), before) << c.what;
  }
}

TEST_F(CorrectionData, FileThatCannotBeRemovedGivesOneBoxNamingTheFolder) {
  FillFolder();
  CorrectionDataDialog dialog;
  dialog.SetFolder(folder_);
  // Filled through the replaced remove function, to show that one refusal doesn't stop the
  // remaining removals.
  QStringList tried;
  // Root may remove anything: the refusal is simulated for one file.
  dialog.SetRemoveFile([&](const QString& path) {
    tried << QFileInfo(path).fileName();
    // The match is on the end of the path, so the ".bak" and ".Ab12Cd" neighbours wouldn't be
    // refused if they were wrongly tried.
    if (path.endsWith(QStringLiteral("00012345.pxg41a_adjust"))) return false;
    return QFile::remove(path);
  });
  // One answer for the confirmation and one for the failure box; without the second, that box
  // would stay open until the modal guard failed the test.
  BoxWatcher watcher({BoxWatcher::Click(QMessageBox::Ok), BoxWatcher::Click(QMessageBox::Ok)});
  dialog.clearData();

  // The order in which the files are tried is not part of the contract.
  tried.sort();
  EXPECT_EQ(tried, (QStringList{"00000007.pxg52_adjust", "00012345.pxg41a_adjust", "87654321.pxg41a_adjust"}));
  QSet<QString> expected = kOthers;
  expected.insert(QStringLiteral("00012345.pxg41a_adjust"));
  EXPECT_EQ(Names(folder_), expected);  // the others were removed

  ASSERT_EQ(watcher.Seen().size(), 2u);
  const auto& box = watcher.Seen()[1];
  EXPECT_EQ(box.title, QStringLiteral("Remove Failed"));
  EXPECT_EQ(box.text, QStringLiteral("Failed to remove 1 or more files.."));
  EXPECT_EQ(box.informative, QStringLiteral("You may manually delete the files in\n") + folder_);
  EXPECT_TRUE(box.modal);
}

// All three removals are refused, yet only two boxes may appear: the confirmation and a single
// failure report.
TEST_F(CorrectionData, SeveralFailuresStillGiveOneBox) {
  FillFolder();
  CorrectionDataDialog dialog;
  dialog.SetFolder(folder_);
  dialog.SetRemoveFile([](const QString&) { return false; });
  BoxWatcher watcher({BoxWatcher::Click(QMessageBox::Ok), BoxWatcher::Click(QMessageBox::Ok)});
  dialog.clearData();
  ASSERT_EQ(watcher.Seen().size(), 2u);
  EXPECT_EQ(watcher.Seen()[1].title, QStringLiteral("Remove Failed"));
}

TEST_F(CorrectionData, NothingToEraseShowsNothingFurther) {
  const struct {
    const char* what;
    QString folder;
  } cases[] = {
      {"empty folder", folder_},
      {"missing folder", dir_.path() + QStringLiteral("/missing/.dorvane/")},
      {"only other files", QString()},  // filled below
  };
  const QString others = dir_.path() + QStringLiteral("/others/");
  ASSERT_TRUE(QDir().mkpath(others));
  Touch(others + QStringLiteral("notes.txt"));
  for (const auto& c : cases) {
    CorrectionDataDialog dialog;
    // An empty folder in the table selects the folder made above, whose path isn't in the table.
    dialog.SetFolder(c.folder.isEmpty() ? others : c.folder);
    // The confirmation comes up even when there is nothing to erase; only a further box would be
    // wrong.
    BoxWatcher watcher({BoxWatcher::Click(QMessageBox::Ok)});
    dialog.clearData();
    EXPECT_EQ(watcher.Seen().size(), 1u) << c.what;
  }
  EXPECT_TRUE(QFile::exists(others + QStringLiteral("notes.txt")));
}

// Without a cache folder (no home in the password database) the erase must
// not fall back to the working directory.
TEST_F(CorrectionData, NoFolderNeverMeansTheWorkingDirectory) {
  const QString previous = QDir::currentPath();
  // An empty path given to QDir means the current directory. Making folder_ current and putting a
  // matching file in it turns such a fallback into a visible loss.
  ASSERT_TRUE(QDir::setCurrent(folder_));
  Touch(folder_ + QStringLiteral("00000001.pxg41a_adjust"));
  CorrectionDataDialog dialog;
  dialog.SetFolder(QString());
  EXPECT_TRUE(dialog.CacheFiles().isEmpty());
  BoxWatcher watcher({BoxWatcher::Click(QMessageBox::Ok)});
  dialog.clearData();
  EXPECT_TRUE(QFile::exists(folder_ + QStringLiteral("00000001.pxg41a_adjust")));
  EXPECT_EQ(watcher.Seen().size(), 1u);
  // The working directory is shared by the process, and this one is deleted with the fixture, so
  // it must be restored.
  QDir::setCurrent(previous);
}

// QDesktopServices calls the handler's slot by name, which needs Q_OBJECT; for a class declared in
// a .cpp file that in turn needs the .moc include at the end.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

TEST_F(CorrectionData, ViewOpensTheFolderInTheDesktopsBrowser) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  CorrectionDataDialog dialog;
  dialog.SetFolder(folder_);
  dialog.ViewButton()->click();
  dialog.SetFolder(QString());
  dialog.viewData();  // no folder: nothing to open
  // Unset before the ASSERT below, whose early return would leave the handler registered for later
  // tests.
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(folder_));
  EXPECT_EQ(catcher.urls[0].toLocalFile(), folder_);
}

TEST_F(CorrectionData, ReturnAndEnterDoNothing) {
  FillFolder();
  const QSet<QString> before = Names(folder_);
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    CorrectionDataDialog dialog;
    dialog.SetFolder(folder_);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    // No box is expected. Should one appear, it is recorded and answered with Erase, so the test
    // fails on its checks instead of stalling.
    BoxWatcher watcher({BoxWatcher::Click(QMessageBox::Ok)});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Qt lets a focused push button in a dialog act as its default button, so the key is tried
    // with the focus on each button and on the dialog itself.
    for (QWidget* target : {static_cast<QWidget*>(dialog.ClearButton()), static_cast<QWidget*>(dialog.ViewButton()),
                            static_cast<QWidget*>(&dialog)}) {
      target->setFocus();
      QTest::keyClick(target, key);
      QTest::qWait(20);
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(watcher.Seen().empty()) << key;
    EXPECT_TRUE(catcher.urls.isEmpty()) << key;
    EXPECT_TRUE(dialog.isVisible()) << key;
    // Still visible means not closed, and 0 means not accepted either.
    EXPECT_EQ(dialog.result(), 0) << key;
    // Escape still closes it as any dialog.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible()) << key;
  }
  EXPECT_EQ(Names(folder_), before);
}

}  // namespace

#include "correction_data_dialog_test.moc"
