/*
 * Checks the helpers that hand out the program's data paths, keep the default save directory and
 * vet settings files. The fixture points HOME and the XDG config folder at a temporary directory
 * before each test and puts them back afterwards, so the helpers resolve their data paths inside
 * it. The tests compare the returned paths with ones built by hand and read stored values back
 * through separate QSettings objects. The last test reads the shared error queue, which it clears
 * before each case and at the end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include <climits>

#include "dsp/error_queue.h"
#include "dsp/gennix_lib.h"

namespace {

// Every test runs with HOME and the XDG folders inside a fresh temporary
// folder, so the real user's documents and settings are never touched.
class DataFolder : public testing::Test {
 protected:
  void SetUp() override {
    QStandardPaths::setTestModeEnabled(true);
    ASSERT_TRUE(home_.isValid());
    // Saved before the overwrite below, since TearDown has no other source for the real values.
    savedHome_ = qgetenv("HOME");
    savedConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/.config")).toLocal8Bit());
  }
  void TearDown() override {
    qputenv("HOME", savedHome_);
    // qgetenv gives a null array for a variable that was not set; writing that back would leave an
    // empty variable instead of none.
    if (savedConfig_.isNull()) {
      qunsetenv("XDG_CONFIG_HOME");
    } else {
      qputenv("XDG_CONFIG_HOME", savedConfig_);
    }
  }

  QString Home() const { return home_.path(); }
  QString DataDir() const { return home_.path() + QStringLiteral("/Documents/Dorvane/pxg41/"); }

  QString StoredDefault() const {
    const QSettings s(DataDir() + QStringLiteral("Preferences.ini"), QSettings::IniFormat);
    return s.value(QStringLiteral("DefaultDataSaveDirectory")).toString();
  }

  // Opening for writing creates the file. The ASSERT only returns from this function, so the
  // caller has to check the result itself.
  static void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  QTemporaryDir home_;
  QByteArray savedHome_;
  QByteArray savedConfig_;
};

TEST_F(DataFolder, PathsLieInsideTheDocumentsFolder) {
  EXPECT_EQ(GetProgramDataPath(), Home());
  EXPECT_EQ(GetMyDocumentsPath(), DataDir());
  EXPECT_EQ(GetPreferencesIniPath(), DataDir() + "Preferences.ini");
  // The number goes into the name without padding, so 3 and 10 give names of different length.
  EXPECT_EQ(GetPresetFileName(3), DataDir() + "Preset3.ini");
  EXPECT_EQ(GetPresetFileName(10), DataDir() + "Preset10.ini");
  EXPECT_EQ(GetPowerOnPresetFileName(), DataDir() + "PowerOnPreset.ini");
  EXPECT_TRUE(GetMyDocumentsPath().endsWith(QLatin1Char('/')));
}

TEST_F(DataFolder, WholeChainIsMadeEvenWithoutADocumentsFolder) {
  // Proves that the folder seen below comes from the call and not from the fixture.
  ASSERT_FALSE(QFileInfo::exists(Home() + "/Documents"));
  GetMyDocumentsPath();
  EXPECT_TRUE(QFileInfo(DataDir()).isDir());
}

TEST_F(DataFolder, DeletedFolderIsMadeAgainByTheNextCall) {
  GetMyDocumentsPath();
  // Removes the parent folder too, so a helper that made the chain only once per process would
  // fail here.
  ASSERT_TRUE(QDir(Home() + "/Documents/Dorvane").removeRecursively());
  const QString preset = GetPresetFileName(1);
  EXPECT_TRUE(QFileInfo(DataDir()).isDir());
  Touch(preset);
  EXPECT_TRUE(QFileInfo::exists(preset));
}

TEST_F(DataFolder, CalibrationFolderFollowsThePasswordDatabase) {
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  // HOME points elsewhere; the device library ignores it, so must we.
  EXPECT_EQ(GetCalFilesPath(), QString::fromLocal8Bit(pw->pw_dir) + "/.dorvane/");
  EXPECT_FALSE(GetCalFilesPath().startsWith(Home()));
}

TEST_F(DataFolder, DefaultSaveDirectoryRoundTrips) {
  EXPECT_EQ(GetDefaultSaveDirectory(), DataDir());  // key absent
  // The setter keeps the text as given, file name included, though no folder x exists;
  // SetDefaultSaveDirFromFileName below cuts /data/x.csv down to /data.
  SetDefaultSaveDirectory(Home() + "/x/y.csv");
  EXPECT_EQ(GetDefaultSaveDirectory(), Home() + "/x/y.csv");
  EXPECT_EQ(StoredDefault(), Home() + "/x/y.csv");

  QDir(Home()).mkpath("data");
  SetDefaultSaveDirFromFileName(Home() + "/data/x.csv");
  EXPECT_EQ(GetDefaultSaveDirectory(), Home() + "/data");
}

TEST_F(DataFolder, KeyLivesAtTheTopLevelBesideOtherGroups) {
  {
    // The inner scope matters: the destructor writes the pending value to the file before the
    // setter runs.
    QSettings s(GetPreferencesIniPath(), QSettings::IniFormat);
    s.setValue("Preferences/SCPIPort", 5025);
  }
  SetDefaultSaveDirectory("/tmp/a.bin");
  const QSettings s(GetPreferencesIniPath(), QSettings::IniFormat);
  EXPECT_EQ(s.value("Preferences/SCPIPort").toInt(), 5025);
  EXPECT_EQ(s.value("DefaultDataSaveDirectory").toString(), "/tmp/a.bin");
  EXPECT_STREQ(DEFAULT_DATA_SAVE_DIR_KEY, "DefaultDataSaveDirectory");
}

// A settings file that cannot be used is recorded with what is wrong with
// it, once per path: a folder is no regular file, an over-long name is too
// long (it can never be made); a missing file is simply made later.
TEST_F(DataFolder, UnusableSettingsFilesSayWhy) {
  QDir(Home()).mkpath(QStringLiteral("folder.ini"));
  const struct {
    const char* what;
    QString path;
    bool usable;
    QString recordStart;  // the path may be cut short in the record
  } cases[] = {
      {"missing", Home() + QStringLiteral("/missing.ini"), true, QString()},
      {"a folder", Home() + QStringLiteral("/folder.ini"), false,
       QStringLiteral("-6,Invalid operation;Settings file is not a regular file; treated as missing: ") + Home() +
           QStringLiteral("/folder.ini")},
      {"a name over NAME_MAX", Home() + QLatin1Char('/') + QString(NAME_MAX + 1, QLatin1Char('n')), false,
       QStringLiteral("-6,Invalid operation;Settings file name too long; treated as missing: ") + Home()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SysErr::ClearErrors();
    EXPECT_EQ(SettingsFileUsable(c.path), c.usable);
    // The repeated call must give the same answer without adding a second record.
    EXPECT_EQ(SettingsFileUsable(c.path), c.usable);
    if (c.recordStart.isEmpty()) {
      EXPECT_EQ(SysErr::GetErrorCount(), 0);
    } else {
      ASSERT_EQ(SysErr::GetErrorCount(), 1);
      const QString record = SysErr::GetNextErrorAsString();
      EXPECT_TRUE(record.startsWith(c.recordStart)) << record.toStdString();
    }
  }
  SysErr::ClearErrors();
}

}  // namespace
