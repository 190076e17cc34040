// Instrument presets through the controller: save and load round trips, the
// file as another INI reader sees it, partial files, quick-preset names, the
// power-on preset's version rule, write failures, and the one restart (with
// the device receiving the preset's values) that a load makes.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

#include "central_widget_test_support.h"
#include "modes/mode_base.h"
#include "widgets/small_widgets.h"

namespace {

using coretest::BoxWatcher;
using coretest::ControllerRig;
using coretest::TakeErrors;

// The file is flattened into one map, with grouped entries under "Group/Key" names, so two presets
// compare equal by their keys and values whatever order or layout the lines have on disk. Values
// are compared as text, so a number saved with fewer digits the second time would show as a
// difference.
std::map<QString, QString> ReadAll(const QString& path) {
  QSettings settings(path, QSettings::IniFormat);
  std::map<QString, QString> all;
  for (const QString& key : settings.allKeys()) all[key] = settings.value(key).toString();
  return all;
}

// A state far from the initial one.
void ChangeEverything(ControllerRig& rig) {
  rig.C().setRFEnabled(true);
  rig.C().setModEnabled(true);
  rig.C().setReference(PxgTimebaseExternal);
  rig.C().setCenterFrequency(2.5e9);
  rig.C().setStepFrequency(2.5e6);
  rig.C().setLevel(-7.25);
  rig.C().setLevelStep(3.5);
  rig.C().SetMode(PXG_MODE_MULTITONE);
  rig.impairments->setIOffset(5);
  rig.impairments->setQOffset(-3);
  rig.impairments->setTimebaseAdjust(0.5);
  rig.impairments->setLevelOffset(-2);
}

// A snapshot of the main controls, taken before and after a load. The impairments and the mode
// pages are not part of it, so tests that care about those check them separately.
struct ControlState {
  bool rf, mod;
  int timebase, mode;
  double f, step, level, levelStep;
  // The doubles are compared exactly, without a tolerance: a preset has to bring back the very
  // same value, not one close to it.
  bool operator==(const ControlState& o) const {
    return rf == o.rf && mod == o.mod && timebase == o.timebase && mode == o.mode && f == o.f && step == o.step &&
           level == o.level && levelStep == o.levelStep;
  }
};

ControlState State(CentralWidget& c) {
  // The values fill the struct by position, so this order must follow the member order. Swapping
  // two of the doubles, such as step and level, would still compile.
  return {c.RFEnabled(), c.ModEnabled(), static_cast<int>(c.GetTimebase()), static_cast<int>(c.CurrentMode()),
          c.CenterFrequency(), c.StepFrequency(), c.Level(), c.LevelStep()};
}

TEST(Presets, SaveThenLoadKeepsEveryControlAndRestartsOnce) {
  QTemporaryDir dir;
  const QString first = dir.filePath(QStringLiteral("first.ini"));
  const QString second = dir.filePath(QStringLiteral("second.ini"));
  ControllerRig rig;
  rig.Connect();
  ChangeEverything(rig);
  // The changes above may still be restarting the output. Waiting here keeps those runs out of the
  // count taken before the load.
  ASSERT_TRUE(rig.Idle());
  const ControlState before = State(rig.C());
  rig.C().SavePreset(first);
  const int runs = rig.Runs();
  rig.C().LoadPreset(first);
  ASSERT_TRUE(rig.Idle());
  // The load sets many controls but must end in a single restart. The difference is used because
  // the connect and the changes have already added runs of their own.
  EXPECT_EQ(rig.Runs() - runs, 1);
  EXPECT_TRUE(State(rig.C()) == before);
  // Pages and impairments too: a second save writes the same file.
  rig.C().SavePreset(second);
  EXPECT_EQ(ReadAll(first), ReadAll(second));
  EXPECT_TRUE(TakeErrors().empty());
}

TEST(Presets, TopLevelKeysCarryTheControls) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("p.ini"));
  ControllerRig rig;
  ChangeEverything(rig);
  rig.C().SavePreset(path);
  QSettings s(path, QSettings::IniFormat);
  // The literal keys and numbers pin the file format, so a renamed key or a renumbered mode fails
  // here even if save and load still agree with each other. Multitone is stored as 4 and, below,
  // the external timebase as 1.
  EXPECT_EQ(s.value("Mode").toInt(), 4);
  EXPECT_EQ(s.value("OutputState").toBool(), true);
  EXPECT_EQ(s.value("ModulationState").toBool(), true);
  EXPECT_EQ(s.value("TimebaseState").toInt(), 1);
  EXPECT_EQ(s.value("Frequency").toDouble(), 2.5e9);
  EXPECT_EQ(s.value("FrequencyStep").toDouble(), 2.5e6);
  EXPECT_EQ(s.value("PowerLevel").toDouble(), -7.25);
  EXPECT_EQ(s.value("PowerLevelStep").toDouble(), 3.5);
  EXPECT_TRUE(s.childGroups().contains(QStringLiteral("Impairments")));
}

TEST(Presets, SavingRemovesKeysOfEarlierContents) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("p.ini"));
  {
    // The inner scope matters: QSettings writes its pending changes when it is destroyed, so the
    // old key is in the file before the preset is saved over it.
    QSettings s(path, QSettings::IniFormat);
    s.setValue("OldPage/Gone", 1);
  }
  ControllerRig rig;
  rig.C().SavePreset(path);
  QSettings s(path, QSettings::IniFormat);
  EXPECT_FALSE(s.contains("OldPage/Gone"));
  EXPECT_TRUE(s.contains("Frequency"));
}

TEST(Presets, FileReadsTheSameInPythonsConfigparser) {
  // The interpreter is an optional tool on the build machine, so its absence skips the test
  // instead of failing it.
  if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) GTEST_SKIP() << "python3 missing";
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("p.ini"));
  ControllerRig rig;
  ChangeEverything(rig);
  rig.C().SavePreset(path);
  // configparser lower-cases keys unless optionxform is replaced, and the raw parser leaves "%" in
  // values alone. Keys without a group are found under [General], where QSettings puts them. A
  // file that could not be read gives no such section, so the script ends with an error and the
  // exit code check catches it.
  const char* script =
      "import configparser, sys\n"
      "c = configparser.RawConfigParser()\n"
      "c.optionxform = str\n"
      "c.read(sys.argv[1])\n"
      "g = c['General']\n"
      "print(int(g['Mode']), g['OutputState'], g['ModulationState'], int(g['TimebaseState']),\n"
      "      repr(float(g['Frequency'])), repr(float(g['FrequencyStep'])), repr(float(g['PowerLevel'])),\n"
      "      repr(float(g['PowerLevelStep'])), int(c['Impairments']['IOffset']), int(c['Impairments']['QOffset']))\n";
  QProcess python;
  python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
  ASSERT_TRUE(python.waitForFinished(20000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  EXPECT_EQ(python.readAllStandardOutput().trimmed().toStdString(),
            "4 true true 1 2500000000.0 2500000.0 -7.25 3.5 5 -3");
}

TEST(Presets, AFileWithOnlyFrequencyChangesOnlyTheCentre) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("f.ini"));
  {
    QSettings s(path, QSettings::IniFormat);
    s.setValue("Frequency", 2e9);
  }
  ControllerRig rig;
  ChangeEverything(rig);
  ControlState expected = State(rig.C());
  // The expectation is the changed state with one field replaced, not the initial state: keys
  // missing from the file must leave the current values alone rather than reset them.
  expected.f = 2e9;
  rig.C().LoadPreset(path);
  EXPECT_TRUE(State(rig.C()) == expected);
  EXPECT_EQ(rig.impairments->GetIQOffset(), 0xFFFD0005u);
  EXPECT_TRUE(TakeErrors().empty());
}

TEST(Presets, ValuesAreClampedOrIgnoredAsTheSettersSay) {
  struct Case {
    const char* what;
    const char* key;
    const char* value;
    std::vector<std::string> records;
    double frequency;
    double level;
  };
  // A fresh controller stands at 1e9 and -20, so rows expecting those values show that the text
  // was ignored. Out-of-range numbers are clamped instead: 10 GHz becomes 6e9 and leaves a record,
  // while level 25 becomes 10 without one.
  const std::vector<Case> cases = {
      {"10 GHz on the first model", "Frequency", "10000000000", {"-1:Center frequency clamped"}, 6e9, -20},
      {"not a number", "Frequency", "abc", {}, 1e9, -20},
      {"nan text", "Frequency", "nan", {}, 1e9, -20},
      {"infinite level", "PowerLevel", "inf", {}, 1e9, -20},
      {"level too high", "PowerLevel", "25", {}, 1e9, 10},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written as plain text rather than through QSettings, so the loader meets exactly the
    // characters of the row.
    file.write(QStringLiteral("[General]\n%1=%2\n").arg(tc.key, tc.value).toUtf8());
    file.close();
    // A new controller for each row, so that a value clamped in one case can't pass for the
    // starting value of the next.
    ControllerRig rig;
    rig.C().LoadPreset(path);
    EXPECT_EQ(TakeErrors(), tc.records);
    EXPECT_DOUBLE_EQ(rig.C().CenterFrequency(), tc.frequency);
    EXPECT_DOUBLE_EQ(rig.C().Level(), tc.level);
  }
}

TEST(Presets, LoadingAMissingFileWarnsAndChangesNothing) {
  ControllerRig rig;
  ChangeEverything(rig);
  const ControlState before = State(rig.C());
  // The watcher has to exist before the load, because the message box opens and is answered while
  // LoadPreset is still running.
  BoxWatcher boxes({BoxWatcher::Click(QMessageBox::Ok)});
  rig.C().LoadPreset(QStringLiteral("/nonexistent/folder/none.ini"));
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].title, QStringLiteral("No Preset"));
  EXPECT_EQ(boxes.Seen()[0].text, QStringLiteral("Unable to load preset."));
  EXPECT_TRUE(State(rig.C()) == before);
}

TEST(Presets, QuickPresetsLiveInTheDataFolder) {
  ControllerRig rig;
  EXPECT_EQ(QFileInfo(GetPresetFileName(3)).fileName(), QStringLiteral("Preset3.ini"));
  EXPECT_EQ(QFileInfo(GetPresetFileName(3)).absolutePath(), QDir(GetMyDocumentsPath()).absolutePath());
  // A file left by an earlier run would make the existence check below pass without a save.
  QFile::remove(GetPresetFileName(3));
  rig.C().setLevel(-42);
  rig.C().SavePreset(3);
  ASSERT_TRUE(QFileInfo::exists(GetPresetFileName(3)));
  // Moving the level away first means that the -42 read afterwards can only have come from the
  // file.
  rig.C().setLevel(0);
  rig.C().LoadPreset(3);
  EXPECT_DOUBLE_EQ(rig.C().Level(), -42);
  // Numbers outside 1..9 touch no file.
  rig.C().SavePreset(10);
  // 0 and 10 are the nearest numbers on either side of the valid range. Both are refused with a
  // record of their own, and the valid save and load before them add none.
  rig.C().SavePreset(0);
  EXPECT_FALSE(QFileInfo::exists(GetPresetFileName(10)));
  EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"-2:Invalid preset number", "-2:Invalid preset number"}));
}

TEST(Presets, AFileThatCannotBeWrittenIsReported) {
  QTemporaryDir dir;
  // A folder where the file should be: nothing can be written there.
  const QString path = dir.filePath(QStringLiteral("folder.ini"));
  ASSERT_TRUE(QDir().mkpath(path));
  ControllerRig rig;
  rig.C().SavePreset(path);
  EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"-100:Unable to save file"}));
}

TEST(PowerOnPreset, VersionRuleRefusesOlderThan105) {
  struct Case {
    const char* what;
    int major, minor, revision;  // -1: no version group
    bool loaded;
  };
  // The rows need a real version comparison. 1.0.19 is newer than 1.0.5 although "19" sorts before
  // "5" as text, 0.9.30 is older despite its high revision, and 2.0.0 is newer despite its
  // revision of 0. A file without a version counts as too old.
  const std::vector<Case> cases = {
      {"1.0.4", 1, 0, 4, false}, {"1.0.5", 1, 0, 5, true},   {"1.0.19", 1, 0, 19, true},
      {"0.9.30", 0, 9, 30, false}, {"2.0.0", 2, 0, 0, true}, {"no version group", -1, -1, -1, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    const QString path = GetPowerOnPresetFileName();
    // QSettings merges into an existing file, so without this the version group of the 2.0.0 row
    // would still be there for the row that must have none.
    QFile::remove(path);
    {
      QSettings s(path, QSettings::IniFormat);
      s.setValue("Frequency", 2e9);
      if (tc.major >= 0) {
        s.beginGroup("SoftwareVersion");
        s.setValue("Major", tc.major);
        s.setValue("Minor", tc.minor);
        s.setValue("Revision", tc.revision);
        s.endGroup();
      }
    }
    ControllerRig rig;
    BoxWatcher boxes({BoxWatcher::Click(QMessageBox::Ok)});
    rig.C().LoadPowerOnPreset();
    // A refused preset leaves the frequency at its initial 1e9; nothing of the file is applied.
    EXPECT_DOUBLE_EQ(rig.C().CenterFrequency(), tc.loaded ? 2e9 : 1e9);
    if (tc.loaded) {
      EXPECT_TRUE(boxes.Seen().empty());
    } else {
      ASSERT_EQ(boxes.Seen().size(), 1u);
      EXPECT_EQ(boxes.Seen()[0].title, QStringLiteral("Power On Preset"));
      EXPECT_EQ(boxes.Seen()[0].text, QStringLiteral("Power On preset was created with an older version of PXG "
                                                     "software that is not compatible with the current version."));
    }
  }
  // The next test uses the same path and starts by expecting no power-on preset there.
  QFile::remove(GetPowerOnPresetFileName());
}

TEST(PowerOnPreset, SaveWritesTheVersionLoadAcceptsItDeleteRemovesIt) {
  const QString path = GetPowerOnPresetFileName();
  ControllerRig rig;
  // No clicks are scripted, since none of the steps here should open a box; the watcher is there
  // to show that none did.
  BoxWatcher boxes;
  rig.C().DeletePowerOnPreset();  // none there: nothing happens
  rig.C().LoadPowerOnPreset();    // absent: nothing
  EXPECT_TRUE(boxes.Seen().empty());
  rig.C().setLevel(-3);
  rig.C().SavePowerOnPreset();
  {
    QSettings s(path, QSettings::IniFormat);
    // Saving stamps 1.0.19, which is above the 1.0.5 limit, so the load further down accepts the
    // file without a message.
    EXPECT_EQ(s.value("SoftwareVersion/Major").toInt(), 1);
    EXPECT_EQ(s.value("SoftwareVersion/Minor").toInt(), 0);
    EXPECT_EQ(s.value("SoftwareVersion/Revision").toInt(), 19);
    EXPECT_EQ(s.value("PowerLevel").toDouble(), -3);
  }
  rig.C().setLevel(-50);
  rig.C().LoadPowerOnPreset();
  EXPECT_DOUBLE_EQ(rig.C().Level(), -3);
  rig.C().DeletePowerOnPreset();
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_TRUE(boxes.Seen().empty());
}

TEST(PresetLoad, WhileRunningOneRestartAndTheDeviceGetsThePresetsValuesInOrder) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("run.ini"));
  ControllerRig rig;
  rig.Connect();
  rig.C().setRFEnabled(true);
  rig.C().setCenterFrequency(2.5e9);
  rig.C().setLevel(-7);
  rig.C().setReference(PxgTimebaseExternal);
  rig.impairments->setIOffset(5);
  rig.impairments->setQOffset(-3);
  rig.impairments->setTimebaseAdjust(0.5);
  // This offset is not visible in the centre frequency control, but it is added to what the device
  // is told: 2.5e9 + 1000 is checked below.
  rig.impairments->setFrequencyOffset(1000);
  rig.C().SavePreset(path);
  // Somewhere else, then back to the preset.
  rig.C().setCenterFrequency(1.1e9);
  rig.C().setLevel(-30);
  rig.C().setReference(PxgTimebaseInternal);
  rig.impairments->Preset();
  rig.C().settingsChanged();
  // The order matters: the runs caused by the changes must finish before the journal is cleared
  // and the run count taken, or their calls and restarts would be counted as the load's.
  ASSERT_TRUE(rig.Settle());
  rig.device.ClearJournal();
  const int runs = rig.Runs();

  rig.C().LoadPreset(path);
  ASSERT_TRUE(rig.Idle());
  EXPECT_EQ(rig.Runs() - runs, 1);
  // pxgSetLevel is the last call in the expected sequence, so once it has arrived the earlier ones
  // are in the journal too.
  ASSERT_TRUE(coretest::WaitFor([&] { return rig.device.CallCount("pxgSetLevel") > 0; }));
  std::vector<std::string> names;
  std::vector<std::vector<double>> args;
  // Sample transfers and the status and type queries are left out, so that the comparison covers
  // the setup calls alone.
  for (const auto& c : rig.device.CallsExcept({"pxgSubmitIQ", "pxgGetUSBStatus", "pxgGetDeviceType"})) {
    names.push_back(c.name);
    args.push_back(c.args);
  }
  const std::vector<std::string> expected = {
      "pxgAbort", "pxgClearImpair",  // the running carrier ends
      "pxgSetIQOffset", "pxgSetTimebase", "pxgSetTimebaseOffset", "pxgReadTemperature",
      "pxgSetImbalanceCorrectionMode", "pxgSetDigitalTuning", "pxgSetSampleRate", "pxgSetFrequency", "pxgSetLevel"};
  // Calls may follow the expected ones, so only the beginning is compared. This check must stop
  // the test when there are too few, as the iterator and the indexes below would otherwise run
  // past the end.
  ASSERT_GE(names.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + expected.size()), expected);
  EXPECT_EQ(args[2], (std::vector<double>{5, -3}));
  EXPECT_EQ(args[3], (std::vector<double>{1}));
  EXPECT_EQ(args[4], (std::vector<double>{0.5}));
  EXPECT_EQ(args[8], (std::vector<double>{25e6}));
  EXPECT_EQ(args[9], (std::vector<double>{2.5e9 + 1000}));
  EXPECT_EQ(args[10], (std::vector<double>{-7}));
  EXPECT_FALSE(rig.C().Opc().OperationsPending());
}

TEST(PresetLoad, WithTheOutputIdleALoadStartsIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("idle.ini"));
  ControllerRig rig;
  rig.C().setReference(PxgTimebaseExternal);
  rig.C().SavePreset(path);
  rig.C().setReference(PxgTimebaseInternal);
  rig.C().LoadPreset(path);
  ASSERT_TRUE(rig.Idle());
  // The count is absolute here, so it also shows that the two reference changes made before the
  // load started no run.
  EXPECT_EQ(rig.Runs(), 1);
  ASSERT_EQ(rig.device.CallCount("pxgSetTimebase"), 1);
  // The count above is exactly one, so the loop checks one call: the timebase reaches the device
  // as 1, external, which is the preset's value and not the internal one set just before the load.
  for (const auto& c : rig.device.Calls()) {
    if (c.name == "pxgSetTimebase") {
      EXPECT_EQ(c.args, (std::vector<double>{1}));
    }
  }
  // Without a device a load only sets the controls.
  ControllerRig none(-1);
  // The same file is loaded again, now with no device: no run starts, yet the control still moves
  // to the external timebase.
  none.C().LoadPreset(path);
  ASSERT_TRUE(none.Idle());
  EXPECT_EQ(none.Runs(), 0);
  EXPECT_EQ(none.C().GetTimebase(), PxgTimebaseExternal);
}

}  // namespace
