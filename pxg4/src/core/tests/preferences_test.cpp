/*
 * Exercises stored settings, their editor dialog, the command-line parser and the
 * termination-signal handler. The settings tests work on a temporary INI file, which they reach
 * both through Preferences and through separate QSettings objects, so the stored text is checked
 * independently of the class. A loaded Preferences writes itself back when destroyed, so inner
 * scopes decide when the file can be inspected. The error queue, the accent colour and the
 * application's style sheet outlive a single object: tests that count error records clear the
 * queue first, and tests that change colours or style put them back.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/color_prefs.h"
#include "core/command_line.h"
#include "core/preferences.h"
#include "core/quit_signals.h"
#include "core_test_support.h"
#include "dsp/error_queue.h"
#include "widgets/entry_widgets.h"
#include "widgets/small_widgets.h"

namespace {

// GoogleTest builds a new fixture object for each test, so each one gets its own directory and no
// saved preference leaks into the next.
class PreferencesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::App();
    ASSERT_TRUE(dir_.isValid());
    // Only the name is fixed here. The file does not exist until a test or a Preferences object
    // writes it.
    path_ = dir_.filePath(QStringLiteral("Preferences.ini"));
  }
  void Write(const QString& key, const QVariant& value) {
    QSettings s(path_, QSettings::IniFormat);
    s.setValue(QStringLiteral("Preferences/") + key, value);
    // Flushes to disk before a Preferences object opens the same path.
    s.sync();
  }
  // A missing key gives an invalid QVariant, which converts to 0 or false.
  QVariant Read(const QString& key) {
    QSettings s(path_, QSettings::IniFormat);
    return s.value(QStringLiteral("Preferences/") + key);
  }
  QTemporaryDir dir_;
  QString path_;
};

TEST_F(PreferencesFile, DefaultsWithoutAFileAndSavedAtDestruction) {
  {
    // The scope ends p before the reads below, because the save under test happens in its
    // destructor.
    Preferences p(path_);
    EXPECT_EQ(p.GetProgramStyle(), DVStyleLight);
    EXPECT_TRUE(p.GetSCPIEnabled());
    EXPECT_EQ(p.GetSCPIPort(), 5024);
    EXPECT_TRUE(p.GetSCPILockoutDialogEnabled());
    EXPECT_TRUE(p.GetPowerSavingCpuModeEnabled());
    EXPECT_EQ(p.GetImbalanceCorrectionMode(), 0);
  }
  EXPECT_EQ(Read(QStringLiteral("ProgramStyle")).toInt(), 1);
  EXPECT_EQ(Read(QStringLiteral("SCPIEnabled")).toBool(), true);
  EXPECT_EQ(Read(QStringLiteral("SCPIPort")).toInt(), 5024);
  EXPECT_EQ(Read(QStringLiteral("SCPILockoutDialogEnabled")).toBool(), true);
  EXPECT_EQ(Read(QStringLiteral("PowerSavingCpuModeEnabled")).toBool(), true);
  EXPECT_EQ(Read(QStringLiteral("ImbalanceCorrectionMode")).toInt(), 0);
}

TEST_F(PreferencesFile, RoundTripThroughTheFile) {
  {
    // All six settings are moved off their defaults, so one that was not saved or not loaded would
    // show up as its default in q.
    Preferences p(path_);
    p.SetSCPIEnabled(false);
    ASSERT_TRUE(p.SetSCPIPort(6001));
    p.SetSCPILockoutDialogEnabled(false);
    p.SetPowerSavingCpuModeEnabled(false);
    p.SetImbalanceCorrectionMode(1);
    p.SetProgramStyle(DVStyleDark, true);
  }
  Preferences q(path_);
  EXPECT_EQ(q.GetProgramStyle(), DVStyleDark);
  EXPECT_FALSE(q.GetSCPIEnabled());
  EXPECT_EQ(q.GetSCPIPort(), 6001);
  EXPECT_FALSE(q.GetSCPILockoutDialogEnabled());
  EXPECT_FALSE(q.GetPowerSavingCpuModeEnabled());
  EXPECT_EQ(q.GetImbalanceCorrectionMode(), 1);
  q.SetProgramStyle(DVStyleLight, true);  // the application's sheet back to light
}

TEST_F(PreferencesFile, AMissingKeyKeepsTheValueInMemory) {
  Preferences p(path_);
  ASSERT_TRUE(p.SetSCPIPort(7000));
  p.SetSCPIEnabled(false);
  Write(QStringLiteral("SCPILockoutDialogEnabled"), false);
  // The reload takes false for the lockout dialog from the file, while the port must stay 7000 and
  // not fall back to the default 5024.
  p.LoadPreset();
  EXPECT_EQ(p.GetSCPIPort(), 7000);
  EXPECT_FALSE(p.GetSCPIEnabled());
  EXPECT_FALSE(p.GetSCPILockoutDialogEnabled());
}

TEST_F(PreferencesFile, AStoredPortThatIsNoTcpPortKeepsThePortInMemory) {
  struct Case {
    QVariant stored;
    int expected;
  };
  // 1 and 65535 are the accepted ends of the range. Values outside it and text that is no number
  // leave the default 5024 in place.
  const Case cases[] = {{70000, 5024}, {0, 5024}, {-1, 5024}, {QStringLiteral("abc"), 5024}, {1, 1}, {65535, 65535}};
  for (const Case& c : cases) {
    Write(QStringLiteral("SCPIPort"), c.stored);
    Preferences p(path_);
    EXPECT_EQ(p.GetSCPIPort(), c.expected) << c.stored.toString().toStdString();
    // p saves when this pass ends, so the file is left with 5024. The next pass overwrites that
    // key before it builds a new Preferences.
    ASSERT_TRUE(p.SetSCPIPort(5024));
  }
}

// Reports whether anybody opens a FIFO for reading while it watches: a
// writer waits in open(2) for a reader. Released (and joined) at the end by
// opening the read end itself, so a reader that did open it sees the end of
// the file at once and nothing can hang.
class FifoOpenDetector {
 public:
  // The FIFO must already exist: the open below has no O_CREAT, so on a missing path it would fail
  // at once and nothing would be detected. The thread starts in the constructor body, when the
  // atomics declared after it are already initialised.
  explicit FifoOpenDetector(const QString& path) : path_(QFile::encodeName(path)) {
    writer_ = std::thread([this] {
      const int fd = ::open(path_.constData(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) {
        // The flag tells who let the open through: still false means a reader came before Release
        // began.
        if (!releasing_.load()) opened_.store(true);
        ::close(fd);
      }
    });
  }
  ~FifoOpenDetector() { Release(); }
  // True when somebody other than the detector opened the read end.
  bool Release() {
    // A second call finds the thread already joined and just repeats the result, so the destructor
    // can follow an explicit Release.
    if (writer_.joinable()) {
      // Must be set before the read end is opened, or the writer could wake and count the detector
      // itself as the reader.
      releasing_.store(true);
      // Only the writer can be waiting here: a reader that opened earlier has
      // already let it through.
      const int fd = ::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      // The read end stays open until the join. If it were closed first, a writer that had not yet
      // reached its open would find no reader and block for good, and the join with it.
      writer_.join();
      if (fd >= 0) ::close(fd);
    }
    return opened_.load();
  }

 private:
  QByteArray path_;
  std::thread writer_;
  // Both flags are shared between the writer thread and the thread that calls Release, hence
  // atomic.
  std::atomic<bool> releasing_{false};
  std::atomic<bool> opened_{false};
};

// A Preferences.ini that is a FIFO, a folder or a link to a device is never
// opened: the preferences start from their defaults, nothing is written over
// it at the end, and the error log says why (once per path).
TEST_F(PreferencesFile, ASettingsFileThatIsNotARegularFileIsTreatedAsMissingWithARecord) {
  struct Case {
    const char* name;
    std::function<bool(const QString&)> make;
  };
  // Each entry is harmful to open as a settings file in its own way: a FIFO blocks until a peer
  // arrives, a folder has no contents to parse, and /dev/zero never reaches an end.
  const Case cases[] = {
      {"fifo", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
      {"folder", [](const QString& p) { return QDir().mkpath(p); }},
      {"link to /dev/zero", [](const QString& p) { return QFile::link(QStringLiteral("/dev/zero"), p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name becomes a flat file name, since a slash would mean a subfolder: "link to
    // /dev/zero" turns into "link_to_devzero.ini".
    const QString path = dir_.filePath(QStringLiteral("%1.ini").arg(QString::fromLatin1(c.name).replace(' ', '_').remove('/')));
    ASSERT_TRUE(c.make(path));
    const bool isFifo = QString::fromLatin1(c.name) == QLatin1String("fifo");
    std::unique_ptr<FifoOpenDetector> detector;
    // Created after the FIFO exists and before any Preferences object touches the path.
    if (isFifo) detector = std::make_unique<FifoOpenDetector>(path);
    SysErr::ClearErrors();
    {
      // One path is used for a load, an explicit save, the save at destruction and a ColorPrefs
      // object, yet the count below allows a single record for all of them.
      Preferences p(path);
      EXPECT_EQ(p.GetSCPIPort(), Preferences::kDefaultSCPIPort);
      EXPECT_TRUE(p.GetSCPIEnabled());
      p.SetSCPIEnabled(false);
      p.SavePreset();
      ColorPrefs colours(path);
      EXPECT_EQ(colours.accent, QColor(QStringLiteral("#4d6081")));
    }
    if (detector) {
      EXPECT_FALSE(detector->Release()) << "the FIFO was opened";
    }
    QStringList records;
    while (SysErr::GetErrorCount() > 0) records << SysErr::GetNextErrorAsString();
    ASSERT_EQ(records.size(), 1) << records.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(records[0].contains(path)) << records[0].toStdString();
    // Still what it was: nothing saved over it.
    const QFileInfo after(path);
    // QFileInfo follows links, so isFile would turn true if a regular file had replaced the FIFO,
    // the folder or the link.
    EXPECT_FALSE(after.isFile());
    EXPECT_TRUE(after.exists() || after.isSymLink());
  }
}

// The process-wide preferences are made during static initialisation with
// nothing read; only an explicit load (the main window's, once main runs)
// reads the file.
TEST(PreferencesGlobal, NothingIsReadBeforeALoad) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("Preferences.ini"));
  {
    QSettings s(path, QSettings::IniFormat);
    // Differs from the default port, so both an unwanted read and an unwanted save would be
    // visible.
    s.setValue(QStringLiteral("Preferences/SCPIPort"), 6123);
    s.sync();
  }
  {
    Preferences unloaded(path, false);
    EXPECT_EQ(unloaded.GetSCPIPort(), Preferences::kDefaultSCPIPort);
  }
  // Not loaded, not saved: the file keeps its value.
  QSettings s(path, QSettings::IniFormat);
  EXPECT_EQ(s.value(QStringLiteral("Preferences/SCPIPort")).toInt(), 6123);
  Preferences loaded(path, false);
  loaded.LoadPreset();
  EXPECT_EQ(loaded.GetSCPIPort(), 6123);
}

TEST(PreferencesPort, OnlyTcpPortsAreAccepted) {
  coretest::App();
  QTemporaryDir dir;
  Preferences p(dir.filePath(QStringLiteral("P.ini")));
  const struct {
    int port;
    bool accepted;
  } cases[] = {{0, false}, {-1, false}, {65536, false}, {70000, false}, {1, true}, {5025, true}, {65535, true}};
  for (const auto& c : cases) {
    // Starting each case from 5024 shows that a refusal keeps the old value: 65536 returns false
    // and leaves 5024, while 5025 returns true and is stored.
    ASSERT_TRUE(p.SetSCPIPort(5024));
    EXPECT_EQ(p.SetSCPIPort(c.port), c.accepted) << c.port;
    EXPECT_EQ(p.GetSCPIPort(), c.accepted ? c.port : 5024) << c.port;
  }
}

TEST_F(PreferencesFile, UnknownImbalanceModeShowsFullAndIsStoredAsZeroOnAccept) {
  // The raw 7 survives loading and opening the editor, while the value meant for the device is
  // already 0. Accepting writes back the combo's choice, "Full", which is stored as 0.
  Write(QStringLiteral("ImbalanceCorrectionMode"), 7);
  Preferences p(path_);
  EXPECT_EQ(p.GetImbalanceCorrectionMode(), 7);
  EXPECT_EQ(p.DeviceImbalanceCorrectionMode(), 0);
  PreferencesEditor editor(p);
  EXPECT_EQ(editor.ImbalanceCombo()->currentText(), QStringLiteral("Full"));
  EXPECT_EQ(p.GetImbalanceCorrectionMode(), 7);
  editor.userAccepted();
  EXPECT_EQ(p.GetImbalanceCorrectionMode(), 0);
}

TEST_F(PreferencesFile, EditorShowsThePreferences) {
  Preferences p(path_);
  p.SetSCPIEnabled(false);
  ASSERT_TRUE(p.SetSCPIPort(6123));
  p.SetImbalanceCorrectionMode(1);
  PreferencesEditor editor(p);
  EXPECT_EQ(editor.windowTitle(), QStringLiteral("Edit Preferences"));
  EXPECT_FALSE(editor.SCPIEnabledBox()->isChecked());
  EXPECT_EQ(editor.SCPIPortEdit()->GetInt(), 6123);
  EXPECT_TRUE(editor.LockoutBox()->isChecked());
  EXPECT_TRUE(editor.PowerSavingBox()->isChecked());
  EXPECT_EQ(editor.ImbalanceCombo()->currentText(), QStringLiteral("Partial"));
  // The accent comes from the process-wide ColorPrefs, not from p.
  EXPECT_EQ(editor.AccentButton()->GetColor(), ColorPrefs::Get().accent);
  EXPECT_EQ(editor.AcceptButton()->text(), QStringLiteral("Accept"));
}

TEST_F(PreferencesFile, EditorClosedWithoutAcceptChangesNothing) {
  Preferences p(path_);
  PreferencesEditor editor(p);
  // These edits live in the dialog's widgets alone; reject drops them without touching p.
  editor.SCPIEnabledBox()->setChecked(false);
  editor.SCPIPortEdit()->SetInt(6000);
  editor.PowerSavingBox()->setChecked(false);
  editor.ImbalanceCombo()->setCurrentIndex(1);
  editor.show();
  editor.reject();
  EXPECT_TRUE(p.GetSCPIEnabled());
  EXPECT_EQ(p.GetSCPIPort(), 5024);
  EXPECT_TRUE(p.GetPowerSavingCpuModeEnabled());
  EXPECT_EQ(p.GetImbalanceCorrectionMode(), 0);
}

TEST_F(PreferencesFile, EditorPortFieldHoldsOnlyTcpPorts) {
  Preferences p(path_);
  PreferencesEditor editor(p);
  // The field clamps to the nearest end, 70000 to 65535 and 0 to 1, unlike SetSCPIPort, which
  // refuses such values and keeps the old one.
  editor.SCPIPortEdit()->SetInt(70000);
  EXPECT_EQ(editor.SCPIPortEdit()->GetInt(), 65535);
  editor.SCPIPortEdit()->SetInt(0);
  EXPECT_EQ(editor.SCPIPortEdit()->GetInt(), 1);
}

TEST_F(PreferencesFile, AcceptWithTheSameAccentAppliesValuesWithoutARestyle) {
  Preferences p(path_);
  QSignalSpy theme(&p, &Preferences::themeChanged);
  QSignalSpy imbalance(&p, &Preferences::imbalanceCorrectionModeChanged);
  PreferencesEditor editor(p);
  editor.SCPIEnabledBox()->setChecked(false);
  editor.SCPIPortEdit()->SetInt(6000);
  editor.LockoutBox()->setChecked(false);
  editor.PowerSavingBox()->setChecked(false);
  editor.ImbalanceCombo()->setCurrentIndex(1);
  // Acceptance happens on the press itself, so the results are checked before the button is
  // released.
  QTest::mousePress(editor.AcceptButton(), Qt::LeftButton);  // pressed, not clicked
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  EXPECT_FALSE(p.GetSCPIEnabled());
  EXPECT_EQ(p.GetSCPIPort(), 6000);
  EXPECT_FALSE(p.GetSCPILockoutDialogEnabled());
  EXPECT_FALSE(p.GetPowerSavingCpuModeEnabled());
  EXPECT_EQ(p.GetImbalanceCorrectionMode(), 1);
  // The accent was not edited, so no theme change is signalled; the imbalance mode went from 0 to
  // 1, which is signalled once.
  EXPECT_EQ(theme.count(), 0);
  EXPECT_EQ(imbalance.count(), 1);
  QTest::mouseRelease(editor.AcceptButton(), Qt::LeftButton);
}

TEST_F(PreferencesFile, AcceptWithANewAccentRestylesBehindTheBusyBox) {
  Preferences p(path_);
  // Remembered because the accent is shared by the whole process and has to be restored at the
  // end.
  const QColor before = ColorPrefs::Get().accent;
  QSignalSpy theme(&p, &Preferences::themeChanged);
  PreferencesEditor editor(p);
  editor.AccentButton()->SetColor(QColor(10, 200, 30));
  coretest::BoxWatcher boxes;
  editor.userAccepted();
  EXPECT_EQ(theme.count(), 1);
  EXPECT_EQ(ColorPrefs::Get().accent, QColor(10, 200, 30));
  // The style variable holds the colour as text: 10, 200, 30 becomes "#0ac81e".
  EXPECT_EQ(p.Styles().Variables().value(QStringLiteral("--accent-3")), QColor(10, 200, 30).name());
  // The accent is restored first, then the light style is applied again over it.
  ColorPrefs::Get().accent = before;
  p.SetProgramStyle(DVStyleLight, true);
}

// ---------------------------------------------------------------------------
// Command line

struct CommandLineCase {
  QStringList arguments;
  bool hidden;
  // -1 stands for no port given.
  int port;
  QStringList records;  // error-log records, oldest first
};

TEST(CommandLine, ArgumentsTable) {
  // A bad value is recorded and leaves the earlier port alone, so 6000 followed by "x" stays 6000,
  // while of two good values the last wins. An explicit -1 gives the same port as no argument,
  // without a record. Unknown arguments do not stop parsing: after "x", both later options still
  // take effect. Matching is case-sensitive.
  const CommandLineCase cases[] = {
      {{}, false, -1, {}},
      {{"--hidden"}, true, -1, {}},
      {{"--scpi-port=5025"}, false, 5025, {}},
      {{"--scpi-port=abc"}, false, -1, {"-7,Unknown error;Invalid SCPI port number"}},
      {{"--scpi-port="}, false, -1, {"-7,Unknown error;Invalid SCPI port number"}},
      {{"--scpi-port=6000", "--scpi-port=7000"}, false, 7000, {}},
      {{"--scpi-port=6000", "--scpi-port=x"}, false, 6000, {"-7,Unknown error;Invalid SCPI port number"}},
      {{"--scpi-port=-1"}, false, -1, {}},
      {{"--scpi-port=70000"}, false, 70000, {}},  // range is checked where it is applied
      {{"--HIDDEN"}, false, -1, {"-7,Unknown error;Unknown command line parameter"}},
      {{"-hidden"}, false, -1, {"-7,Unknown error;Unknown command line parameter"}},
      {{"--scpi-port=--scpi-port=5100"}, false, 5100, {}},
      {{"x", "--hidden", "--scpi-port=5026"},
       true,
       5026,
       {"-7,Unknown error;Unknown command line parameter"}},
  };
  for (const CommandLineCase& c : cases) {
    SysErr::ClearErrors();
    const CommandLineOptions o = ParseCommandLine(c.arguments);
    const std::string name = c.arguments.join(' ').toStdString();
    EXPECT_EQ(o.hidden, c.hidden) << name;
    EXPECT_EQ(o.scpiPort, c.port) << name;
    QStringList records;
    while (SysErr::GetErrorCount() > 0) records << SysErr::GetNextErrorAsString();
    // Comparing whole lists checks the number and order of the records as well as their text.
    EXPECT_EQ(records, c.records) << name;
  }
}

// ---------------------------------------------------------------------------
// Termination signals

TEST(QuitSignals, TermAndIntArriveOnTheEventLoop) {
  coretest::App();
  QuitSignalHandler handler;
  // Must hold before the first raise, because the default action of SIGTERM would end the test
  // process.
  ASSERT_TRUE(handler.Installed());
  QSignalSpy spy(&handler, &QuitSignalHandler::quitRequested);
  ASSERT_EQ(std::raise(SIGTERM), 0);
  // raise returns before the Qt signal has to have been emitted, so the test waits for the count
  // instead of checking it at once.
  ASSERT_TRUE(coretest::WaitFor([&] { return spy.count() == 1; }));
  EXPECT_EQ(spy.at(0).at(0).toInt(), SIGTERM);
  // A second signal shows that the handler stays in place after its first delivery, and the
  // argument tells the two apart.
  ASSERT_EQ(std::raise(SIGINT), 0);
  ASSERT_TRUE(coretest::WaitFor([&] { return spy.count() == 2; }));
  EXPECT_EQ(spy.at(1).at(0).toInt(), SIGINT);
}

}  // namespace
