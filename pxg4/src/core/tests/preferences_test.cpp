#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "core/color_prefs.h"
#include "core/command_line.h"
#include "core/preferences.h"
#include "core/quit_signals.h"
#include "core_test_support.h"
#include "dsp/error_queue.h"
#include "widgets/entry_widgets.h"
#include "widgets/small_widgets.h"

namespace {

class PreferencesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::App();
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("Preferences.ini"));
  }
  void Write(const QString& key, const QVariant& value) {
    QSettings s(path_, QSettings::IniFormat);
    s.setValue(QStringLiteral("Preferences/") + key, value);
    s.sync();
  }
  QVariant Read(const QString& key) {
    QSettings s(path_, QSettings::IniFormat);
    return s.value(QStringLiteral("Preferences/") + key);
  }
  QTemporaryDir dir_;
  QString path_;
};

TEST_F(PreferencesFile, DefaultsWithoutAFileAndSavedAtDestruction) {
  {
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
  const Case cases[] = {{70000, 5024}, {0, 5024}, {-1, 5024}, {QStringLiteral("abc"), 5024}, {1, 1}, {65535, 65535}};
  for (const Case& c : cases) {
    Write(QStringLiteral("SCPIPort"), c.stored);
    Preferences p(path_);
    EXPECT_EQ(p.GetSCPIPort(), c.expected) << c.stored.toString().toStdString();
    ASSERT_TRUE(p.SetSCPIPort(5024));
  }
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
    ASSERT_TRUE(p.SetSCPIPort(5024));
    EXPECT_EQ(p.SetSCPIPort(c.port), c.accepted) << c.port;
    EXPECT_EQ(p.GetSCPIPort(), c.accepted ? c.port : 5024) << c.port;
  }
}

TEST_F(PreferencesFile, UnknownImbalanceModeShowsFullAndIsStoredAsZeroOnAccept) {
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
  EXPECT_EQ(editor.AccentButton()->GetColor(), ColorPrefs::Get().accent);
  EXPECT_EQ(editor.AcceptButton()->text(), QStringLiteral("Accept"));
}

TEST_F(PreferencesFile, EditorClosedWithoutAcceptChangesNothing) {
  Preferences p(path_);
  PreferencesEditor editor(p);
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
  QTest::mousePress(editor.AcceptButton(), Qt::LeftButton);  // pressed, not clicked
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  EXPECT_FALSE(p.GetSCPIEnabled());
  EXPECT_EQ(p.GetSCPIPort(), 6000);
  EXPECT_FALSE(p.GetSCPILockoutDialogEnabled());
  EXPECT_FALSE(p.GetPowerSavingCpuModeEnabled());
  EXPECT_EQ(p.GetImbalanceCorrectionMode(), 1);
  EXPECT_EQ(theme.count(), 0);
  EXPECT_EQ(imbalance.count(), 1);
  QTest::mouseRelease(editor.AcceptButton(), Qt::LeftButton);
}

TEST_F(PreferencesFile, AcceptWithANewAccentRestylesBehindTheBusyBox) {
  Preferences p(path_);
  const QColor before = ColorPrefs::Get().accent;
  QSignalSpy theme(&p, &Preferences::themeChanged);
  PreferencesEditor editor(p);
  editor.AccentButton()->SetColor(QColor(10, 200, 30));
  coretest::BoxWatcher boxes;
  editor.userAccepted();
  EXPECT_EQ(theme.count(), 1);
  EXPECT_EQ(ColorPrefs::Get().accent, QColor(10, 200, 30));
  EXPECT_EQ(p.Styles().Variables().value(QStringLiteral("--accent-3")), QColor(10, 200, 30).name());
  ColorPrefs::Get().accent = before;
  p.SetProgramStyle(DVStyleLight, true);
}

// ---------------------------------------------------------------------------
// Command line

struct CommandLineCase {
  QStringList arguments;
  bool hidden;
  int port;
  QStringList records;  // error-log records, oldest first
};

TEST(CommandLine, ArgumentsTable) {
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
    EXPECT_EQ(records, c.records) << name;
  }
}

// ---------------------------------------------------------------------------
// Termination signals

TEST(QuitSignals, TermAndIntArriveOnTheEventLoop) {
  coretest::App();
  QuitSignalHandler handler;
  ASSERT_TRUE(handler.Installed());
  QSignalSpy spy(&handler, &QuitSignalHandler::quitRequested);
  ASSERT_EQ(std::raise(SIGTERM), 0);
  ASSERT_TRUE(coretest::WaitFor([&] { return spy.count() == 1; }));
  EXPECT_EQ(spy.at(0).at(0).toInt(), SIGTERM);
  ASSERT_EQ(std::raise(SIGINT), 0);
  ASSERT_TRUE(coretest::WaitFor([&] { return spy.count() == 2; }));
  EXPECT_EQ(spy.at(1).at(0).toInt(), SIGINT);
}

}  // namespace
