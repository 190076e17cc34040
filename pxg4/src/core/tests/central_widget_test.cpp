// The controller through its real widgets (offscreen) and the recording
// device: clamps and their records, which changes restart the output and
// what each restart sends, the operation-pending window, modes and the mode
// list, the progress dialog, the remote-control server.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollArea>
#include <QSettings>
#include <QTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "central_widget_test_support.h"
#include "core/mode_registry.h"
#include "core/style_manager.h"
#include "digital/mode_digital_mod.h"
#include "modes/mode_am.h"
#include "modes/mode_base.h"
#include "remote/remote_dialog.h"
#include "widgets/entry_widgets.h"
#include "widgets/file_dialogs.h"
#include "widgets/small_widgets.h"
#include "widgets/tests/mouse_drag.h"
#include "widgets/tests/widget_test_app.h"
#include "widgets/widget_theme.h"
#include "wireless/wlan_pages.h"

namespace {

using coretest::BoxWatcher;
using coretest::ControllerRig;
using coretest::TakeErrors;

// The calls by which a restart hands the device-side settings to the unit. The restart table
// counts each of them against the expected number of restarts, so a restart that pushes twice, or
// skips one of the three, fails even when the number of runs is right.
const std::vector<std::string> kPushNames = {"pxgSetIQOffset", "pxgSetTimebase", "pxgSetTimebaseOffset"};

// The calls whose name is one of `names`, in order.
std::vector<enginetest::DeviceCall> Only(const enginetest::RecordingDevice& device, const std::vector<std::string>& names) {
  // The result keeps the order of the device's journal, not that of `names`. Comparing it with a
  // literal list therefore checks both which calls were made and in what order, while calls that
  // were not asked for cannot disturb the comparison.
  std::vector<enginetest::DeviceCall> out;
  for (const auto& c : device.Calls())
    if (std::find(names.begin(), names.end(), c.name) != names.end()) out.push_back(c);
  return out;
}

// One row of the clamp table: `act` changes the controller, `read` fetches the value that came of
// it, and `records` is the complete list of log entries the change may leave.
struct ClampCase {
  const char* what;
  int deviceType;  // -1: no device
  std::function<void(CentralWidget&)> act;
  std::function<double(CentralWidget&)> read;
  double expected;
  // Entries have the form "code:text". They are compared whole and in order, so an empty list
  // asserts that nothing was logged.
  std::vector<std::string> records;
};

// Covers three outcomes. A finite frequency or frequency step out of range is clamped and leaves a
// -1 record; a level or level step out of range is clamped without one; NaN and infinity are
// refused with a -2 record and the old value stays. The 1 GHz and -20 expected after a refusal are
// simply the values a fresh rig starts with.
TEST(CentralWidgetClamps, SettersClampAndLogTheRecordsTheyShould) {
  const std::vector<ClampCase> cases = {
      {"10 GHz on the first model", PXG41, [](CentralWidget& c) { c.setCenterFrequency(10e9); },
       [](CentralWidget& c) { return c.CenterFrequency(); }, 6e9, {"-1:Center frequency clamped"}},
      {"10 GHz on the second model", PXG52, [](CentralWidget& c) { c.setCenterFrequency(10e9); },
       [](CentralWidget& c) { return c.CenterFrequency(); }, 10e9, {}},
      {"200 kHz on the second model", PXG52, [](CentralWidget& c) { c.setCenterFrequency(200e3); },
       [](CentralWidget& c) { return c.CenterFrequency(); }, 200e3, {}},
      {"50 kHz without a device", -1, [](CentralWidget& c) { c.setCenterFrequency(50e3); },
       [](CentralWidget& c) { return c.CenterFrequency(); }, 30e6, {"-1:Center frequency clamped"}},
      {"NaN centre is refused", PXG41, [](CentralWidget& c) { c.setCenterFrequency(std::nan("")); },
       [](CentralWidget& c) { return c.CenterFrequency(); }, 1e9, {"-2:Invalid center frequency"}},
      {"step -1", PXG41, [](CentralWidget& c) { c.setStepFrequency(-1); },
       [](CentralWidget& c) { return c.StepFrequency(); }, 0, {"-1:Step frequency clamped"}},
      {"step 7 GHz", PXG41, [](CentralWidget& c) { c.setStepFrequency(7e9); },
       [](CentralWidget& c) { return c.StepFrequency(); }, 6e9, {"-1:Step frequency clamped"}},
      {"level 20", PXG41, [](CentralWidget& c) { c.setLevel(20); }, [](CentralWidget& c) { return c.Level(); }, 10, {}},
      {"level -200", PXG41, [](CentralWidget& c) { c.setLevel(-200); }, [](CentralWidget& c) { return c.Level(); }, -120, {}},
      {"infinite level is refused", PXG41, [](CentralWidget& c) { c.setLevel(INFINITY); },
       [](CentralWidget& c) { return c.Level(); }, -20, {"-2:Invalid level"}},
      {"level step 500", PXG41, [](CentralWidget& c) { c.setLevelStep(500); },
       [](CentralWidget& c) { return c.LevelStep(); }, 100, {}},
      {"level up from 5 by 10", PXG41,
       [](CentralWidget& c) {
         // 5 + 10 would be 15; the level stops at the upper end of 10, and as with setLevel no
         // record is expected.
         c.setLevel(5);
         c.setLevelStep(10);
         c.increaseLevel();
       },
       [](CentralWidget& c) { return c.Level(); }, 10, {}},
      {"level down from -115 by 10", PXG41,
       [](CentralWidget& c) {
         // No step is set here, so the default one applies. The expected -120 holds for any step
         // of 5 or more, because -115 - 5 already reaches the lower end.
         c.setLevel(-115);
         c.decreaseLevel();
       },
       [](CentralWidget& c) { return c.Level(); }, -120, {}},
      {"centre up by the step", PXG41,
       [](CentralWidget& c) {
         // From the starting 1 GHz: 1e9 + 250e6 = 1.25e9, well inside the first model's range, so
         // nothing is logged.
         c.setStepFrequency(250e6);
         c.increaseCenterFrequency();
       },
       [](CentralWidget& c) { return c.CenterFrequency(); }, 1.25e9, {}},
      {"centre down below the range", PXG41,
       [](CentralWidget& c) {
         // 40 MHz is itself in range and logs nothing. The step down gives 40 - 20 = 20 MHz, below
         // the 30 MHz limit, so the arrow path clamps and logs once, just as the setter does.
         c.setCenterFrequency(40e6);
         c.setStepFrequency(20e6);
         c.decreaseCenterFrequency();
       },
       [](CentralWidget& c) { return c.CenterFrequency(); }, 30e6, {"-1:Center frequency clamped"}},
  };
  for (const ClampCase& tc : cases) {
    SCOPED_TRACE(tc.what);
    // A new rig per row: the expected values of several rows build on the starting 1 GHz and -20,
    // which a change left by an earlier row would spoil.
    ControllerRig rig(tc.deviceType);
    tc.act(rig.C());
    EXPECT_DOUBLE_EQ(tc.read(rig.C()), tc.expected);
    EXPECT_EQ(TakeErrors(), tc.records);
  }
}

// Checks that the steps set on the controller are the ones its entry fields use for their arrow
// keys. From the starting values, Up gives 1e9 + 5e6 = 1.005e9 and Down gives -20 - 3 = -23.
TEST(CentralWidgetClamps, StepsBecomeTheArrowStepsOfTheirFields) {
  ControllerRig rig;
  rig.C().setStepFrequency(5e6);
  rig.C().setLevelStep(3);
  QTest::keyClick(rig.C().CenterFreqEdit(), Qt::Key_Up);
  QTest::keyClick(rig.C().LevelEdit(), Qt::Key_Down);
  EXPECT_DOUBLE_EQ(rig.C().CenterFrequency(), 1.005e9);
  EXPECT_DOUBLE_EQ(rig.C().Level(), -23);
}

// One row of the restart table. `setup` brings the controller into the state the row needs, and
// whatever runs it causes are not counted; only those caused by `act` are compared with
// `restarts`.
struct RestartCase {
  const char* what;
  std::function<void(ControllerRig&)> setup;
  std::function<void(ControllerRig&)> act;
  int restarts;
};

// The rows with 0 matter as much as those with 1: steps, the trigger, a press on a list row, modes
// without a page to enable, and the settings of a page that is not the enabled one must leave the
// running output alone.
TEST(CentralWidgetRestarts, EachChangeIsOneRestartWithTheDeviceSideSettings) {
  const auto none = [](ControllerRig&) {};
  const std::vector<RestartCase> cases = {
      {"centre frequency", none, [](ControllerRig& r) { r.C().setCenterFrequency(2e9); }, 1},
      {"typed centre frequency", none,
       [](ControllerRig& r) {
         // setText only fills the field; the Return key is what commits the text, as it would for
         // a user typing.
         r.C().CenterFreqEdit()->setText(QStringLiteral("2.5 GHz"));
         QTest::keyClick(r.C().CenterFreqEdit(), Qt::Key_Return);
       },
       1},
      {"level", none, [](ControllerRig& r) { r.C().setLevel(-10); }, 1},
      {"RF on", none, [](ControllerRig& r) { r.C().setRFEnabled(true); }, 1},
      {"RF on button", none, [](ControllerRig& r) { r.C().RFGroup()->OnButton()->click(); }, 1},
      {"modulation on", none, [](ControllerRig& r) { r.C().setModEnabled(true); }, 1},
      {"reference", none, [](ControllerRig& r) { r.C().setReference(PxgTimebaseExternal); }, 1},
      {"Ext Ref click", none, [](ControllerRig& r) { r.C().ExtRefButton()->click(); }, 1},
      {"Recal click", none, [](ControllerRig& r) { r.C().RecalButton()->click(); }, 1},
      {"level arrow", none, [](ControllerRig& r) { r.C().decreaseLevel(); }, 1},
      {"impairment setting", none, [](ControllerRig& r) { r.impairments->setLevelOffset(1.5); }, 1},
      {"enable a page", none, [](ControllerRig& r) { r.C().SetMode(PXG_MODE_AM); }, 1},
      {"enabled page's setting", [](ControllerRig& r) { r.C().SetMode(PXG_MODE_AM); },
       [](ControllerRig& r) { emit r.C().Page(PXG_MODE_AM)->updated(); }, 1},
      {"other page's setting", [](ControllerRig& r) { r.C().SetMode(PXG_MODE_AM); },
       [](ControllerRig& r) { emit r.C().Page(PXG_MODE_FM)->updated(); }, 0},
      {"page switched away from", [](ControllerRig& r) {
         // AM was enabled first and then replaced by FM, so this row shows that a page which once
         // drove the output loses that link when another one takes over.
         r.C().SetMode(PXG_MODE_AM);
         r.C().SetMode(PXG_MODE_FM);
       },
       [](ControllerRig& r) { emit r.C().Page(PXG_MODE_AM)->updated(); }, 0},
      {"step frequency", none, [](ControllerRig& r) { r.C().setStepFrequency(5e6); }, 0},
      {"level step", none, [](ControllerRig& r) { r.C().setLevelStep(3); }, 0},
      {"trigger", none, [](ControllerRig& r) { r.C().TriggerButton()->click(); }, 0},
      {"SetMode 0", [](ControllerRig& r) { r.C().SetMode(PXG_MODE_AM); }, [](ControllerRig& r) { r.C().SetMode(PXG_MODE_CW); }, 0},
      {"SetMode 12", none, [](ControllerRig& r) { r.C().SetMode(PXG_MODE_BLUETOOTH); }, 0},
      {"list row press", none,
       [](ControllerRig& r) { r.C().modeSelectChanged(r.C().ModeList()->item(2)); }, 0},
      {"Preset()", none, [](ControllerRig& r) { r.C().Preset(); }, 1},
      {"Preset button", none, [](ControllerRig& r) { r.C().PresetButton()->click(); }, 1},
  };
  for (const RestartCase& tc : cases) {
    SCOPED_TRACE(tc.what);
    ControllerRig rig;
    rig.Connect();
    tc.setup(rig);
    // The setup's own restart has to be finished before the journal is cleared and the runs are
    // noted. Otherwise its late device calls would be counted as the action's.
    ASSERT_TRUE(rig.Settle());
    rig.device.ClearJournal();
    const int before = rig.Runs();
    tc.act(rig);
    // A setter returns while its restart is still pending, so the counts are read only after the
    // rig is idle. For the rows with 0 this wait also gives an unwanted restart the chance to show
    // up.
    ASSERT_TRUE(rig.Idle());
    EXPECT_EQ(rig.Runs() - before, tc.restarts);
    // Each restart sends the I/Q offset, the reference and its offset, once.
    for (const std::string& name : kPushNames) EXPECT_EQ(rig.device.CallCount(name), tc.restarts) << name;
    // Holds for the rows with 0 restarts too: a change that restarts nothing must not leave an
    // operation pending, since no run would come along to complete it.
    EXPECT_FALSE(rig.C().Opc().OperationsPending());
  }
}

// Two separate reasons for not starting a run: there is no device at all, or the device is open
// but the controller has not been told of it. In the first case the controls still take the new
// values.
TEST(CentralWidgetRestarts, NothingRestartsWithoutADeviceOrARun) {
  ControllerRig noDevice(-1);
  noDevice.C().setLevel(-5);
  noDevice.C().setModEnabled(true);
  ASSERT_TRUE(noDevice.Idle());
  EXPECT_EQ(noDevice.Runs(), 0);
  EXPECT_DOUBLE_EQ(noDevice.C().Level(), -5);

  ControllerRig notStarted;  // open, but DeviceConnected not called yet
  notStarted.C().setLevel(-5);
  ASSERT_TRUE(notStarted.Idle());
  EXPECT_EQ(notStarted.Runs(), 0);
  // The journal must be entirely empty: before DeviceConnected a changed setting may not reach the
  // unit by any call, not only not by a run.
  EXPECT_TRUE(notStarted.device.CallNames().empty());
  EXPECT_FALSE(notStarted.C().Opc().OperationsPending());
}

// Pins down both ends of the pending window. It opens inside the setter itself, is still open when
// the settings are pushed (pxgSetIQOffset), and has closed by the time the new run configures the
// device (pxgSetSampleRate).
TEST(CentralWidgetRestarts, OperationIsPendingOnlyWhileTheRestartPushesTheSettings) {
  ControllerRig rig;
  rig.Connect();
  // The hook below must see only the restart's calls. If it were installed earlier, the first
  // run's pxgSetSampleRate could be taken for the one under test.
  ASSERT_TRUE(rig.Settle());  // the first run has configured the device
  // -1 means that the call has not been seen yet, 0 and 1 are the pending state found at the call.
  // They are atomic because the hook need not run on the test's thread.
  std::atomic<int> pendingAtPush{-1};
  std::atomic<int> pendingAtConfigure{-1};
  rig.device.SetHook([&](const enginetest::DeviceCall& c) {
    if (c.name == "pxgSetIQOffset") pendingAtPush = rig.controller->Opc().OperationsPending() ? 1 : 0;
    if (c.name == "pxgSetSampleRate") pendingAtConfigure = rig.controller->Opc().OperationsPending() ? 1 : 0;
  });
  EXPECT_FALSE(rig.C().Opc().OperationsPending());
  rig.C().setCenterFrequency(3e9);
  // Already true when the setter returns, with no event loop turn in between, so a query that
  // directly follows a change cannot slip in ahead of it.
  EXPECT_TRUE(rig.C().Opc().OperationsPending());
  ASSERT_TRUE(rig.Idle());
  // The run's configuring call may come after the rig reports idle, so it is awaited separately.
  ASSERT_TRUE(coretest::WaitFor([&] { return pendingAtConfigure.load() >= 0; }));
  // The hook refers to locals declared after the rig, which are destroyed before it. It is taken
  // off here so that no later device call reaches them.
  rig.device.SetHook({});
  EXPECT_EQ(pendingAtPush.load(), 1);
  EXPECT_EQ(pendingAtConfigure.load(), 0);
  EXPECT_FALSE(rig.C().Opc().OperationsPending());
}

// Checks the order of one restart against the device's journal: stop the old run, push the offsets
// and the reference, read the temperature, then start the new run. Each listed call may appear
// only once.
TEST(CentralWidgetRestarts, RestartStopsPushesRefreshesTheTemperatureAndStartsInThatOrder) {
  ControllerRig rig;
  rig.device.SetTemperature(41.5f);
  rig.Connect();
  rig.impairments->setIOffset(-5);
  rig.impairments->setQOffset(7);
  rig.impairments->setTimebaseAdjust(1.25);
  rig.C().setReference(PxgTimebaseExternal);
  ASSERT_TRUE(rig.Settle());
  // The impairment and reference changes above caused restarts of their own once connected.
  // Clearing the journal after they have settled leaves just the calls of the frequency change
  // below.
  rig.device.ClearJournal();
  rig.C().setCenterFrequency(2.4e9);
  ASSERT_TRUE(rig.Idle());
  // The wait is for a call of the new run that is not in the compared list, so that the run has
  // got as far as setting up the output before the journal is read.
  ASSERT_TRUE(coretest::WaitFor([&] { return rig.device.CallCount("pxgSetLevel") > 0; }));
  const auto calls = Only(rig.device, {"pxgAbort", "pxgClearImpair", "pxgSetIQOffset", "pxgSetTimebase",
                                       "pxgSetTimebaseOffset", "pxgReadTemperature", "pxgSetFrequency"});
  std::vector<std::string> names;
  for (const auto& c : calls) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"pxgAbort", "pxgClearImpair", "pxgSetIQOffset", "pxgSetTimebase",
                                             "pxgSetTimebaseOffset", "pxgReadTemperature", "pxgSetFrequency"}));
  // The checks below index up to calls[6], so a wrong size has to end the test here. The names
  // above are compared first because their mismatch tells more than a number.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[2].args, (std::vector<double>{-5, 7}));
  // The external reference reaches the device as the number 1.
  EXPECT_EQ(calls[3].args, (std::vector<double>{1}));
  EXPECT_EQ(calls[4].args, (std::vector<double>{1.25}));
  EXPECT_EQ(calls[6].args, (std::vector<double>{2.4e9}));
  // The label is filled in some time after the reading was journaled, so its text is awaited. 41.5
  // appears with two decimals as "41.50 C".
  ASSERT_TRUE(coretest::WaitFor([&] { return rig.C().TemperatureText() == QStringLiteral("41.50 C"); }));
}

// Settings made before the connection are not lost: they send nothing at the time and are all
// pushed by the first run, ahead of its pxgSetSampleRate.
TEST(CentralWidgetConnect, TheFirstRunFollowsTheReferenceOffsetAndIQOffsetOfTheControls) {
  ControllerRig rig;
  rig.C().setReference(PxgTimebaseExternal);
  rig.impairments->setIOffset(12);
  rig.impairments->setTimebaseAdjust(-0.5);
  ASSERT_TRUE(rig.Idle());
  // Makes sure that the calls examined below come from the connection and not from the three
  // changes above.
  EXPECT_TRUE(rig.device.CallNames().empty());
  rig.Connect();
  ASSERT_TRUE(coretest::WaitFor([&] { return rig.device.CallCount("pxgSetFrequency") > 0; }));
  const auto calls = Only(rig.device, {"pxgSetIQOffset", "pxgSetTimebase", "pxgSetTimebaseOffset", "pxgSetSampleRate"});
  // Exactly four, that is, one of each: the three earlier changes are folded into a single push
  // instead of being replayed one by one.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].name, "pxgSetIQOffset");
  EXPECT_EQ(calls[0].args, (std::vector<double>{12, 0}));
  EXPECT_EQ(calls[1].args, (std::vector<double>{1}));
  EXPECT_EQ(calls[2].args, (std::vector<double>{-0.5}));
  EXPECT_EQ(calls[3].name, "pxgSetSampleRate");
  EXPECT_EQ(rig.Runs(), 1);
}

TEST(CentralWidgetConnect, CentreIsBroughtIntoTheUnitsRangeSilently) {
  ControllerRig rig(PXG41);
  // The field is set directly, not through setCenterFrequency, which would clamp to 6 GHz and log
  // it at once. That way 15 GHz is still standing when the unit connects, and the connection has
  // to bring it into range.
  rig.C().CenterFreqEdit()->SetFrequency(15e9);
  rig.Connect();
  EXPECT_DOUBLE_EQ(rig.C().CenterFrequency(), 6e9);
  EXPECT_TRUE(TakeErrors().empty());
  EXPECT_EQ(rig.Runs(), 1);
  // A second connect while running starts nothing.
  rig.C().DeviceConnected();
  // Gives a second run time to appear before the count is read again; it has to stay at 1.
  ASSERT_TRUE(rig.Idle());
  EXPECT_EQ(rig.Runs(), 1);
}

// A run that sends nothing tells why: the "Error Encountered" box while the
// window is shown, an error-log record (and no box) while hidden or when a
// remote request started the run. The digital page refuses a bit string
// shorter than one symbol.
TEST(CentralWidgetRuns, RefusalIsABoxOrAnErrorLogRecord) {
  // `hidden` means that the window is not shown, `remote` that the run is started within a remote
  // request. Either one must turn the box into a log record.
  struct Case {
    const char* what;
    bool hidden;
    bool remote;
  };
  for (const Case& tc : {Case{"shown", false, false}, Case{"hidden", true, false}, Case{"remote", false, true}}) {
    SCOPED_TRACE(tc.what);
    ControllerRig rig;
    auto* page = qobject_cast<ModeViewDigitalMod*>(rig.C().Page(PXG_MODE_DIGITAL_MOD));
    ASSERT_NE(page, nullptr);
    page->setData(kBitSourceCustom);
    // The page accepts the single bit without complaint. The refusal comes only when a run tries
    // to make symbols of it, which is what the test is after.
    ASSERT_TRUE(page->setDataSequence(QStringLiteral("1")));
    rig.C().SetMode(PXG_MODE_DIGITAL_MOD);
    rig.C().setRFEnabled(true);
    rig.C().setModEnabled(true);
    Hidden::Set(tc.hidden);
    // Drops whatever the setup has logged, so that the counts of 0 and 1 below refer to the
    // refused run alone.
    SysErr::ClearErrors();
    const bool box = !tc.hidden && !tc.remote;
    // An answer is queued only for the case that should show a box. In the other two the watcher
    // just has to stay empty.
    BoxWatcher boxes(box ? std::vector<BoxWatcher::Action>{BoxWatcher::Click(QMessageBox::Ok)}
                         : std::vector<BoxWatcher::Action>{});
    {
      // The scope covers the start of the run and is gone before the outcome is awaited. The
      // record must still replace the box, so what counts is who started the run, not who is
      // active when it fails.
      std::unique_ptr<CentralWidget::RemoteRequestScope> remote;
      if (tc.remote) remote = std::make_unique<CentralWidget::RemoteRequestScope>(rig.C());
      rig.Connect();
    }
    if (box) {
      ASSERT_TRUE(coretest::WaitFor([&] { return !boxes.Seen().empty(); }, 20000));
      EXPECT_EQ(boxes.Seen()[0].title, QStringLiteral("Error Encountered"));
      EXPECT_TRUE(boxes.Seen()[0].text.contains(QStringLiteral("shorter than one symbol")))
          << boxes.Seen()[0].text.toStdString();
      EXPECT_EQ(SysErr::GetErrorCount(), 0);
    } else {
      ASSERT_TRUE(coretest::WaitFor([] { return SysErr::GetErrorCount() > 0; }, 20000));
      const std::vector<std::string> records = TakeErrors();
      ASSERT_EQ(records.size(), 1u);
      EXPECT_NE(records[0].find("shorter than one symbol"), std::string::npos) << records[0];
      // rfind with position 0 matches only at the start of the string, so this checks the record's
      // code prefix.
      EXPECT_EQ(records[0].rfind("-6:", 0), 0u) << records[0];
      EXPECT_TRUE(boxes.Seen().empty());
    }
    // The run must end before it sets a level or sends a sample: a refused signal may not reach
    // the output even in part.
    EXPECT_EQ(rig.device.CallCount("pxgSetLevel"), 0);
    EXPECT_EQ(rig.device.AcceptedSamples(), 0);
  }
}

// The caller supplies the close as a callback, which leaves it to the controller to stop the
// output first and hand over the generator only then.
TEST(CentralWidgetConnect, DisconnectEndsTheRunBeforeTheClose) {
  ControllerRig rig;
  rig.Connect();
  rig.C().DeviceDisconnected([](SignalGenerator& g) { g.Close(); });
  ASSERT_TRUE(rig.Idle());
  EXPECT_FALSE(rig.generator.IsOpen());
  const auto names = rig.device.CallNames();
  ASSERT_FALSE(names.empty());
  // With the close as the last call of the journal, an abort found anywhere in it must have come
  // before, so the check that one exists is enough to prove the order.
  EXPECT_EQ(names.back(), "pxgCloseDevice");
  const auto abort = std::find(names.begin(), names.end(), "pxgAbort");
  EXPECT_NE(abort, names.end());
}

TEST(CentralWidgetConnect, LostConnectionOfTheCurrentDeviceIsReported) {
  ControllerRig rig;
  int lost = 0;
  QObject::connect(rig.controller.get(), &CentralWidget::deviceConnectionLost, [&] { ++lost; });
  // The device fails once 1000 samples have been taken, so the loss arises in the middle of a
  // running output and not at the connection.
  rig.device.FailAfterSamples(1000);
  rig.C().setRFEnabled(true);
  rig.Connect();
  ASSERT_TRUE(coretest::WaitFor([&] { return lost > 0; }));
  // A repeated report would arrive a little later, so the test keeps the event loop going for a
  // while before it insists on exactly one.
  QTest::qWait(50);
  EXPECT_EQ(lost, 1);
}

// Runs started from changes queued before the loss's close report the same
// loss again: once the connection is closed, its losses are old news (a
// second "Device Connection Lost" box, a second record).
TEST(CentralWidgetConnect, ALossReportedAfterTheConnectionClosedIsNotReportedAgain) {
  ControllerRig rig;
  int lost = 0;
  QObject::connect(rig.controller.get(), &CentralWidget::deviceConnectionLost, [&] { ++lost; });
  rig.Connect();
  const int generation = rig.generator.ConnectionGeneration();
  // The output side's signal is emitted by hand to stand for a loss. It carries the generation of
  // the connection it belongs to, which the controller can compare with the current one.
  emit rig.C().Engine().deviceConnectionLost(generation);
  ASSERT_TRUE(coretest::WaitFor([&] { return lost > 0; }));
  rig.C().DeviceDisconnected([](SignalGenerator& g) { g.Close(); });
  ASSERT_TRUE(rig.Idle());
  ASSERT_FALSE(rig.generator.IsOpen());
  // Closing does not change the generation, so the stale report below still carries the current
  // number. Comparing generations alone would let it through; it has to be dropped because the
  // connection is closed.
  ASSERT_EQ(rig.generator.ConnectionGeneration(), generation);
  emit rig.C().Engine().deviceConnectionLost(generation);
  // A marker queued behind the stale report: once it is handled, so is the
  // report.
  bool handled = false;
  // Queued calls to one receiver are handled in the order they were posted, which makes this
  // marker a reliable end point without a guess at a waiting time.
  QMetaObject::invokeMethod(rig.controller.get(), [&] { handled = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(coretest::WaitFor([&] { return handled; }));
  EXPECT_EQ(lost, 1);
}

TEST(CentralWidgetModes, ListPagesAndGroupFollowTheTable) {
  ControllerRig rig;
  // Display name and mode number in the order of the list. The numbers are identifiers, not
  // positions: Bluetooth LE is 17 and stands between 9 and 11.
  const std::vector<std::pair<QString, int>> expected = {
      {"AM", 1}, {"FM", 2}, {"Pulse", 3}, {"Multitone", 4}, {"Step Sweep", 5}, {"Ramp Sweep", 6},
      {"AWGN", 7}, {"Digital Mod", 8}, {"OFDM", 9}, {"Bluetooth LE", 17}, {"IEEE 802.11a", 11},
      {"IEEE 802.11n", 16}, {"IEEE 802.11ac", 18}, {"IEEE 802.11ax", 20}, {"LTE", 21}, {"Arb", 13},
      {"Streaming", 19}, {"Debug", 14}};
  MyListWidget* list = rig.C().ModeList();
  ASSERT_EQ(list->count(), static_cast<int>(expected.size()) + 1);
  // The header row carries -1 instead of a mode number and has no item flags, so it can be neither
  // selected nor enabled.
  EXPECT_EQ(list->item(0)->data(Qt::UserRole).toInt(), -1);
  EXPECT_EQ(list->item(0)->flags(), Qt::NoItemFlags);
  auto* header = qobject_cast<QLabel*>(list->itemWidget(list->item(0)));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->text(), QStringLiteral("Modulation"));
  EXPECT_EQ(header->objectName(), QStringLiteral("ListWidgetLabel"));
  ASSERT_EQ(rig.C().Pages().size(), static_cast<int>(expected.size()));
  // Row 0 is the header, so page i belongs to row i + 1: page 0 (AM) is row 1, page 17 (Debug) is
  // row 18. The button group and the stack are looked up by mode number instead.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first.toStdString());
    EXPECT_EQ(list->item(static_cast<int>(i) + 1)->text(), expected[i].first);
    EXPECT_EQ(list->item(static_cast<int>(i) + 1)->data(Qt::UserRole).toInt(), expected[i].second);
    ModeWidget* page = rig.C().Pages()[static_cast<int>(i)];
    EXPECT_EQ(page->Name(), expected[i].first);
    EXPECT_EQ(static_cast<int>(page->Mode()), expected[i].second);
    EXPECT_EQ(rig.C().ModeGroup()->button(expected[i].second), page->EnableButton());
    EXPECT_EQ(rig.C().ModeStack()->Page(expected[i].second), page);
  }
  EXPECT_EQ(rig.C().CurrentMode(), PXG_MODE_CW);
  EXPECT_EQ(rig.C().objectName(), QStringLiteral("CentralWidget"));
}

// Separates enabling from showing. SetMode and a click on a page's box change the current mode,
// and SetMode brings the stack and the list along; a press on a row changes only the page shown.
TEST(CentralWidgetModes, SetModeSelectsListPressOnlyShows) {
  ControllerRig rig;
  rig.C().SetMode(PXG_MODE_PULSE);
  EXPECT_EQ(rig.C().CurrentMode(), PXG_MODE_PULSE);
  EXPECT_EQ(rig.C().CurrentPage(), rig.C().Page(PXG_MODE_PULSE));
  EXPECT_EQ(rig.C().ModeStack()->currentWidget(), rig.C().Page(PXG_MODE_PULSE));
  EXPECT_EQ(rig.C().ModeList()->currentItem()->text(), QStringLiteral("Pulse"));
  EXPECT_EQ(rig.C().ModeList()->ActiveMode(), PXG_MODE_PULSE);

  // Values without a page, including two that are just cast numbers. SetMode has to ignore them
  // and keep Pulse, not fall back to no mode.
  for (PXGMode none : {PXG_MODE_CW, PXG_MODE_WLAN_DSSS, PXG_MODE_BLUETOOTH, static_cast<PXGMode>(15), PXG_MODE_NR,
                       static_cast<PXGMode>(99)}) {
    if (none == PXG_MODE_NR) continue;  // reports the external generator; below
    rig.C().SetMode(none);
    EXPECT_EQ(rig.C().CurrentMode(), PXG_MODE_PULSE) << none;
  }

  // A row press shows the page without enabling it; the header shows nothing new.
  rig.C().modeSelectChanged(rig.C().ModeList()->item(2));
  EXPECT_EQ(rig.C().ModeStack()->currentWidget(), rig.C().Page(PXG_MODE_FM));
  EXPECT_EQ(rig.C().CurrentMode(), PXG_MODE_PULSE);
  rig.C().modeSelectChanged(rig.C().ModeList()->item(0));
  EXPECT_EQ(rig.C().ModeStack()->currentWidget(), rig.C().Page(PXG_MODE_FM));

  // A click on a page's box enables it like SetMode.
  rig.C().Page(PXG_MODE_AWGN)->EnableButton()->click();
  EXPECT_EQ(rig.C().CurrentMode(), PXG_MODE_AWGN);
}

// A request for either of the two modes disables both of their pages and leaves the current mode
// alone. The user learns of it from a box, or from the log when the window is hidden.
TEST(CentralWidgetModes, ExternalLibraryModesReportAndDisableTheirPages) {
  struct Case {
    PXGMode mode;
    const char* text;
  };
  for (const Case& tc : {Case{PXG_MODE_WLAN_HE, "802.11ax"}, Case{PXG_MODE_LTE, "LTE"}}) {
    ControllerRig rig;
    {
      // The watcher must exist before the call: the box is opened and answered while SetMode is
      // still running, which is why it can be examined as soon as the call returns.
      BoxWatcher boxes({BoxWatcher::Click(QMessageBox::Ok)});
      rig.C().SetMode(tc.mode);
      ASSERT_EQ(boxes.Seen().size(), 1u);
      EXPECT_EQ(boxes.Seen()[0].title, QStringLiteral("Information"));
      EXPECT_EQ(boxes.Seen()[0].text, QStringLiteral("%1 modulation is available on 64-bit Windows only").arg(tc.text));
    }
    EXPECT_EQ(rig.C().CurrentMode(), PXG_MODE_CW);
    EXPECT_FALSE(rig.C().Page(PXG_MODE_LTE)->isEnabled());
    EXPECT_FALSE(rig.C().Page(PXG_MODE_WLAN_HE)->isEnabled());
  }
  // Hidden: no box, a record instead.
  ControllerRig rig;
  Hidden::Set(true);
  BoxWatcher boxes;
  // The availability check is called directly, once for a mode that needs the external library and
  // once for one that does not. Only the first may leave a record.
  rig.C().LoadMatlabDLL(PXG_MODE_NR);
  rig.C().LoadMatlabDLL(PXG_MODE_AM);
  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"-5:NR modulation is available on 64-bit Windows only"}));
}

// Nobody could answer the box for a remote client or a preset file: the
// same text goes to the error log (code -5) and the request returns. NR has
// no page, yet a request for it (a preset file's mode 22) is reported too.
TEST(CentralWidgetModes, ExternalLibraryModesRecordForRemoteRequestsAndPresetFiles) {
  const QString he = QStringLiteral("802.11ax modulation is available on 64-bit Windows only");
  {
    ControllerRig rig;
    // AM is chosen first so that the later checks can tell a kept mode from one that was reset to
    // none.
    rig.C().SetMode(PXG_MODE_AM);
    BoxWatcher boxes({BoxWatcher::Click(QMessageBox::Ok)});
    rig.C().SetMode(PXG_MODE_NR);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, QStringLiteral("NR modulation is available on 64-bit Windows only"));
    EXPECT_EQ(rig.C().CurrentMode(), PXG_MODE_AM);
    EXPECT_FALSE(rig.C().Page(PXG_MODE_LTE)->isEnabled());
    EXPECT_FALSE(rig.C().Page(PXG_MODE_WLAN_HE)->isEnabled());
  }
  {
    ControllerRig rig;
    rig.C().SetMode(PXG_MODE_AM);
    BoxWatcher boxes;
    {
      // While the scope lives, requests count as remote. It has its own block so that the same
      // controller can be asked again as by a local user afterwards.
      CentralWidget::RemoteRequestScope remote(rig.C());
      rig.C().SetMode(PXG_MODE_WLAN_HE);
      rig.C().SetMode(PXG_MODE_WLAN_HE);  // every request is reported
    }
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"-5:" + he.toStdString(), "-5:" + he.toStdString()}));
    EXPECT_EQ(rig.C().CurrentMode(), PXG_MODE_AM);
    EXPECT_FALSE(rig.C().Page(PXG_MODE_WLAN_HE)->isEnabled());
    // Afterwards a user's choice shows the box again.
    BoxWatcher later({BoxWatcher::Click(QMessageBox::Ok)});
    rig.C().SetMode(PXG_MODE_LTE);
    EXPECT_EQ(later.Seen().size(), 1u);
  }
  for (PXGMode mode : {PXG_MODE_WLAN_HE, PXG_MODE_LTE, PXG_MODE_NR}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ControllerRig rig;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preset.ini"));
    {
      // QSettings writes its file at the latest when it is destroyed. The block ends its life
      // before LoadPreset reads the same path.
      QSettings file(path, QSettings::IniFormat);
      file.setValue(QStringLiteral("Mode"), static_cast<int>(mode));
      file.beginGroup(QStringLiteral("SoftwareVersion"));
      file.setValue(QStringLiteral("Major"), 1);
      file.setValue(QStringLiteral("Minor"), 0);
      file.setValue(QStringLiteral("Revision"), 19);
      file.endGroup();
    }
    BoxWatcher boxes;
    rig.C().LoadPreset(path);
    EXPECT_TRUE(boxes.Seen().empty());
    const std::vector<std::string> records = TakeErrors();
    // Other records from loading this nearly empty preset are tolerated. What must hold is that
    // the availability text is logged exactly once, neither lost nor repeated.
    ASSERT_EQ(std::count_if(records.begin(), records.end(),
                            [](const std::string& r) {
                              return r.rfind("-5:", 0) == 0 && r.find("available on 64-bit Windows only") != std::string::npos;
                            }),
              1)
        << (records.empty() ? std::string() : records.front());
    EXPECT_FALSE(rig.C().Page(PXG_MODE_LTE)->isEnabled());
  }
  // Other modes: no box, no record, pages as they were.
  ControllerRig rig;
  // The counterpart: 802.11ac is also a wireless LAN mode but needs no external library, so
  // selecting it may not touch the pages of those that do.
  BoxWatcher boxes;
  rig.C().SetMode(PXG_MODE_WLAN_VHT);
  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_TRUE(TakeErrors().empty());
  EXPECT_TRUE(rig.C().Page(PXG_MODE_LTE)->isEnabled());
}

// The page shown by the stack, named as its row is.
QString ShownPageName(CentralWidget& c) {
  // Gives an empty name when the stack shows something that is not a mode page, or nothing at all;
  // no row bears that name, so the comparison then fails cleanly.
  auto* page = qobject_cast<ModeWidget*>(c.ModeStack()->currentWidget());
  return page != nullptr ? page->Name() : QString();
}

// The middle of a row, scrolled into view.
QPoint RowCentre(MyListWidget* list, const QString& text) {
  const QList<QListWidgetItem*> rows = list->findItems(text, Qt::MatchExactly);
  // An ASSERT cannot be used in a function that returns a value, so a missing row is reported here
  // and the next line returns a null point.
  EXPECT_EQ(rows.size(), 1) << text.toStdString();
  if (rows.isEmpty()) return {};
  // visualItemRect is relative to the visible part of the list, so the row has to be scrolled into
  // view before its position is taken.
  list->scrollToItem(rows.first());
  return list->visualItemRect(rows.first()).center();
}

// Whatever moves the highlighted row of the mode list (keys, typing a
// name, dragging with the button held) shows that row's page as a press
// does, with the same availability box for the external-library modes: the
// user never edits one mode's page while another's row is highlighted.
TEST(CentralWidgetModes, HighlightedRowAndShownPageAgree) {
  // All steps run on one controller and each starts from the row the previous one left
  // highlighted, so they cannot be reordered or removed singly without checking their neighbours.
  ControllerRig rig;
  // Short enough that the page keys move by fewer rows than the list holds.
  rig.C().resize(1100, 300);
  rig.C().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.controller.get()));
  MyListWidget* list = rig.C().ModeList();
  QWidget* rows = list->viewport();
  list->setFocus();
  auto press = [&](const QString& row) { QTest::mouseClick(rows, Qt::LeftButton, {}, RowCentre(list, row)); };
  // Press on `from`, move to `to` with the button held, release there.
  auto drag = [&](const QString& from, const QString& to) {
    // Bringing one row into view can shift the other. The first call shows `from`, the second
    // scrolls on to `to`, and the third reads `from` again at the resulting position. With both
    // rows visible at once the last call scrolls nothing, so `b` stays valid.
    RowCentre(list, from);
    const QPoint b = RowCentre(list, to);
    const QPoint a = RowCentre(list, from);
    std::vector<QPoint> path;
    // Moves in steps of 4 pixels so that the drag passes over the rows between. From y = 10 to 24
    // it visits 10, 14, 18, 22; from 24 to 10 it visits 24, 20, 16, 12. The exact end point is
    // appended afterwards, and equal heights give only that point.
    for (int y = a.y(); a.y() < b.y() ? y < b.y() : y > b.y(); y += a.y() < b.y() ? 4 : -4) path.emplace_back(a.x(), y);
    path.push_back(b);
    DragWithButtonHeld(rows, path);
  };
  const QString unavailable = QStringLiteral("%1 modulation is available on 64-bit Windows only");

  // The rows a page key moves by at most: those the list shows at once.
  const int rowHeight = list->visualItemRect(list->item(1)).height();
  ASSERT_GT(rowHeight, 0);
  // Rounds up, so that a partly visible row counts: a view of 100 pixels with rows of 30 gives
  // (100 + 29) / 30 = 4. The height is taken from row 1 because the header has a widget of its
  // own, and the check above guards the division.
  const int rowsPerPage = (list->viewport()->height() + rowHeight - 1) / rowHeight;
  // A page down from AM stays above the external-library modes (rows 14
  // and 15) and a page up from 802.11ac (row 13) below the header.
  ASSERT_GE(rowsPerPage, 3);
  // With at most 11 rows a page down from AM ends at row 1 + 11 = 12, and a page up from row 13
  // ends at row 2. Neither brings up an availability box. If the list's look changes and this
  // fails, adjust the window height above.
  ASSERT_LE(rowsPerPage, 11);

  // One action on the list and what must hold afterwards. For the page keys the exact target
  // depends on the row height, so `row` stays empty and `page` gives the direction instead.
  struct Step {
    const char* what;
    std::function<void()> act;
    QString row;      // highlighted afterwards (empty: any row); its page is shown
    QString boxText;  // the availability box it brings up, if any
    int page = 0;     // +1 / -1: moves a page down / up (more than one row, at most a page)
  };
  // Returns an action to be run later. The key and the modifiers are captured by value because
  // they are parameters that end with this call; the list outlives the actions and is captured by
  // reference.
  auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { return [&, k, m] { QTest::keyClick(list, k, m); }; };
  const QString am = QStringLiteral("AM");
  const QString debug = QStringLiteral("Debug");
  // The first row is the "Modulation" header, which takes no highlight: the
  // keys that go up stop at the first mode, the ones that go down at the last.
  const Step steps[] = {
      {"press AM", [&] { press(am); }, am, {}},
      {"Up at the first mode", key(Qt::Key_Up), am, {}},
      {"Page Up at the first mode", key(Qt::Key_PageUp), am, {}},
      {"Home at the first mode", key(Qt::Key_Home), am, {}},
      {"Ctrl+Home at the first mode", key(Qt::Key_Home, Qt::ControlModifier), am, {}},
      {"Down", key(Qt::Key_Down), QStringLiteral("FM"), {}},
      {"Down again", key(Qt::Key_Down), QStringLiteral("Pulse"), {}},
      {"Up", key(Qt::Key_Up), QStringLiteral("FM"), {}},
      {"Home", key(Qt::Key_Home), am, {}},
      {"Page Down", key(Qt::Key_PageDown), {}, {}, +1},
      {"Home from a page down", key(Qt::Key_Home), am, {}},
      {"press Multitone", [&] { press(QStringLiteral("Multitone")); }, QStringLiteral("Multitone"), {}},
      {"Ctrl+Home", key(Qt::Key_Home, Qt::ControlModifier), am, {}},
      {"press Pulse", [&] { press(QStringLiteral("Pulse")); }, QStringLiteral("Pulse"), {}},
      {"Page Up within a page of the top", key(Qt::Key_PageUp), am, {}},
      {"press 802.11ac", [&] { press(QStringLiteral("IEEE 802.11ac")); }, QStringLiteral("IEEE 802.11ac"), {}},
      {"Page Up", key(Qt::Key_PageUp), {}, {}, -1},
      {"End", key(Qt::Key_End), debug, {}},
      {"End at the last row", key(Qt::Key_End), debug, {}},
      {"Ctrl+End at the last row", key(Qt::Key_End, Qt::ControlModifier), debug, {}},
      {"Page Down at the last row", key(Qt::Key_PageDown), debug, {}},
      {"Down at the last row", key(Qt::Key_Down), debug, {}},
      {"press Streaming", [&] { press(QStringLiteral("Streaming")); }, QStringLiteral("Streaming"), {}},
      {"Page Down within a page of the end", key(Qt::Key_PageDown), debug, {}},
      {"press Pulse again", [&] { press(QStringLiteral("Pulse")); }, QStringLiteral("Pulse"), {}},
      {"Ctrl+End", key(Qt::Key_End, Qt::ControlModifier), debug, {}},
      {"Ctrl+Home from the last row", key(Qt::Key_Home, Qt::ControlModifier), am, {}},
      {"typing M", [&] { QTest::keyClicks(list, QStringLiteral("M")); }, QStringLiteral("Multitone"), {}},
      {"drag AM to Step Sweep", [&] { drag(am, QStringLiteral("Step Sweep")); }, QStringLiteral("Step Sweep"), {}},
      {"press 802.11ac", [&] { press(QStringLiteral("IEEE 802.11ac")); }, QStringLiteral("IEEE 802.11ac"), {}},
      {"Down to 802.11ax", key(Qt::Key_Down), QStringLiteral("IEEE 802.11ax"), unavailable.arg("802.11ax")},
      {"Down to LTE", key(Qt::Key_Down), QStringLiteral("LTE"), unavailable.arg("LTE")},
      {"Up to 802.11ax", key(Qt::Key_Up), QStringLiteral("IEEE 802.11ax"), unavailable.arg("802.11ax")},
      {"drag Arb up to LTE", [&] { drag(QStringLiteral("Arb"), QStringLiteral("LTE")); }, QStringLiteral("LTE"),
       unavailable.arg("LTE")},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Two answers are queued although a step brings up one box at most. A second box would then be
    // answered as well and fail the size check below, instead of waiting for a user.
    BoxWatcher boxes({BoxWatcher::Click(QMessageBox::Ok), BoxWatcher::Click(QMessageBox::Ok)});
    const int before = list->currentRow();
    step.act();
    ASSERT_NE(list->currentItem(), nullptr);
    const std::string row = list->currentItem()->text().toStdString();
    if (!step.row.isEmpty()) {
      EXPECT_EQ(row, step.row.toStdString());
    }
    if (step.page != 0) {
      // The factor makes a move in the expected direction positive: down from row 1 to 8 gives 7,
      // and up from row 13 to 6 gives -1 * (6 - 13) = 7. A move the wrong way comes out negative
      // and fails the first check.
      const int moved = step.page * (list->currentRow() - before);
      EXPECT_GT(moved, 1) << row;
      EXPECT_LE(moved, rowsPerPage) << row;
    }
    // The point of the whole table: the page shown bears the name of the highlighted row,
    // whichever way the highlight got there.
    EXPECT_EQ(ShownPageName(rig.C()).toStdString(), row);
    EXPECT_TRUE(list->currentItem()->isSelected());
    if (step.boxText.isEmpty()) {
      EXPECT_TRUE(boxes.Seen().empty());
    } else {
      ASSERT_EQ(boxes.Seen().size(), 1u);
      EXPECT_EQ(boxes.Seen()[0].text.toStdString(), step.boxText.toStdString());
      // The page of an external-library mode is shown like the others but cannot be edited.
      EXPECT_FALSE(rig.C().ModeStack()->currentWidget()->isEnabled());
    }
  }
  // Only shown, as by a press: nothing was switched on.
  EXPECT_EQ(rig.C().CurrentMode(), PXG_MODE_CW);
}

// From the start, before anyone chose a mode, the page shown (the first
// one built) has its row highlighted, while the pages still arrive one per
// turn and once all are built.
TEST(CentralWidgetModes, StartUpHighlightsTheShownPagesRow) {
  ControllerRig rig;
  // Found without the accessors, which would build the rest of the pages.
  auto* list = rig.C().findChild<MyListWidget*>();
  ASSERT_NE(list, nullptr);
  auto* stack = qobject_cast<MyStackedWidget*>(rig.C().ModeScrollArea()->widget());
  ASSERT_NE(stack, nullptr);
  // A snapshot of the list and the stack, kept as plain values so that the state at the first page
  // can still be compared after all the pages have been built.
  struct Seen {
    QString highlighted;  // the current row, when it is selected
    int selectedRows = 0;
    QString shown;
    bool pagesFinished = false;
  };
  auto look = [&] {
    Seen s;
    if (list->currentItem() != nullptr && list->currentItem()->isSelected()) s.highlighted = list->currentItem()->text();
    s.selectedRows = list->selectedItems().size();
    if (auto* page = qobject_cast<ModeWidget*>(stack->currentWidget())) s.shown = page->Name();
    s.pagesFinished = rig.C().PagesFinished();
    return s;
  };
  // The first turn that finds a page built, however fast they come.
  std::optional<Seen> first;
  // A timer with interval 0 fires whenever the event loop has nothing more urgent, so it can look
  // in between two pages being built.
  QTimer observer;
  observer.setInterval(0);
  QObject::connect(&observer, &QTimer::timeout, [&] {
    // Two rows are the header and the first page. Only the first such moment is kept; later ticks
    // leave the snapshot alone.
    if (!first && list->count() >= 2) first = look();
  });
  observer.start();
  ASSERT_TRUE(coretest::WaitFor([&] { return first.has_value(); }));
  observer.stop();
  // Builds the remaining pages at once. The second snapshot is taken after this, in the table
  // below.
  rig.C().FinishPages();
  const std::pair<const char*, Seen> cases[] = {{"while the pages are built", *first}, {"once all are built", look()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(c.second.highlighted, QStringLiteral("AM"));
    EXPECT_EQ(c.second.selectedRows, 1);
    EXPECT_EQ(c.second.shown, QStringLiteral("AM"));
  }
  // Proves that the first snapshot really was taken during the building; otherwise both rows of
  // the table would test the same finished state.
  EXPECT_FALSE(cases[0].second.pagesFinished);
  // Only shown: no mode was switched on.
  EXPECT_EQ(rig.C().CurrentMode(), PXG_MODE_CW);
  EXPECT_EQ(list->ActiveMode(), -1);
}

// Without a device the switch still goes on, because the state can be saved in a preset; the box
// only informs. Switching off needs no such notice.
TEST(CentralWidgetModes, RFOnWithoutADeviceWarnsAndStaysOn) {
  ControllerRig rig(-1);
  {
    BoxWatcher boxes({BoxWatcher::Click(QMessageBox::Ok)});
    rig.C().setRFEnabled(true);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].title, QStringLiteral("No Device"));
    EXPECT_EQ(boxes.Seen()[0].text, QStringLiteral("There is no device connected. Interface may be configured for "
                                                   "future use and saved in a preset."));
  }
  EXPECT_TRUE(rig.C().RFEnabled());
  BoxWatcher none;
  rig.C().setRFEnabled(false);
  EXPECT_TRUE(none.Seen().empty());
}

// Start-up builds the pages one per event-loop turn, in the order of the
// mode table, each preset; the mode list fills row by row meanwhile.
TEST(CentralWidgetPages, StartUpBuildsThePagesOverEventLoopTurns) {
  // This controller gets its pages from the event loop alone. Calls that need all the pages would
  // build them at once and hide the effect, so the list is found as a child widget until the
  // building is done.
  ControllerRig turns;
  EXPECT_FALSE(turns.C().PagesFinished());
  // Only the mode list exists among the controller's list widgets yet.
  auto* list = turns.C().findChild<MyListWidget*>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 1);  // the header row
  // A timer of its own sees the list between turns, however fast the pages
  // are built.
  std::set<int> rowsSeen;
  QTimer observer;
  observer.setInterval(0);
  int ticks = 0;
  QObject::connect(&observer, &QTimer::timeout, [&] {
    rowsSeen.insert(list->count());
    ++ticks;
  });
  // When each row arrived, in observer ticks: tells a failure's cause (one
  // tick for every row: something needed all pages at once).
  std::string arrivals;
  QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, [&] { arrivals += std::to_string(ticks) + ' '; });
  observer.start();
  // PagesFinished only asks and does not build anything, which makes it usable as the condition to
  // wait for.
  ASSERT_TRUE(coretest::WaitFor([&] { return turns.C().PagesFinished(); }));
  observer.stop();
  // Some turn ended with part of the list built.
  const int fullRows = list->count();
  std::string seen;
  for (int n : rowsSeen) seen += std::to_string(n) + ' ';
  // A count of 1 is the header alone and the full count is the finished list, so neither proves
  // anything. One value strictly between them shows that the event loop got a turn while pages
  // were still being built.
  EXPECT_TRUE(std::any_of(rowsSeen.begin(), rowsSeen.end(), [&](int n) { return n > 1 && n < fullRows; }))
      << "rows seen: " << seen << "; rows arrived at ticks: " << arrivals;

  // The same pages, rows and settings as when they are all built at once.
  ControllerRig atOnce;
  atOnce.C().FinishPages();
  ASSERT_EQ(turns.C().Pages().size(), atOnce.C().Pages().size());
  for (int i = 0; i < atOnce.C().Pages().size(); ++i) {
    EXPECT_EQ(turns.C().Pages()[i]->Mode(), atOnce.C().Pages()[i]->Mode()) << i;
    EXPECT_EQ(turns.C().ModeList()->item(i + 1)->text(), atOnce.C().ModeList()->item(i + 1)->text()) << i;
  }
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Saved presets serve as the comparison of the settings: both controllers write theirs, and the
  // files must agree byte for byte.
  turns.C().SavePreset(folder.filePath(QStringLiteral("turns.ini")));
  atOnce.C().SavePreset(folder.filePath(QStringLiteral("at_once.ini")));
  QFile a(folder.filePath(QStringLiteral("turns.ini")));
  QFile b(folder.filePath(QStringLiteral("at_once.ini")));
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  const QByteArray saved = a.readAll();
  // Guards the comparison below against passing on two files without page settings: at least the
  // AM page's group must have been written.
  EXPECT_TRUE(saved.contains("[AM]")) << saved.toStdString();
  EXPECT_EQ(saved, b.readAll());
}

// Whatever needs the pages before start-up has built them all builds the
// rest at once, in the table's order, and then acts on every page.
TEST(CentralWidgetPages, WhatNeedsThePagesFindsThemAll) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString preset = folder.filePath(QStringLiteral("debug_am.ini"));
  {
    // Prepares a preset with a mode and a page setting that differ from the starting state. The
    // block ends before the cases run, so only the file is carried over.
    ControllerRig source;
    source.C().SetMode(PXG_MODE_DEBUG);
    qobject_cast<ModeViewAM*>(source.C().Page(PXG_MODE_AM))->setRate(2500.0);
    source.C().SavePreset(preset);
  }
  struct Case {
    const char* what;
    std::function<void(ControllerRig&)> act;
    std::function<void(ControllerRig&)> check;
  };
  const auto amRate = [](ControllerRig& r) { return qobject_cast<ModeViewAM*>(r.C().Page(PXG_MODE_AM))->GetRate(); };
  // Five different ways to need the pages early. Each check also looks at the effect of the
  // request, so that a request which builds the pages but then gets lost is noticed; the remote
  // 2.5kHz must arrive as 2500.
  const std::vector<Case> cases = {
      {"mode switch", [](ControllerRig& r) { r.C().SetMode(PXG_MODE_DEBUG); },
       [](ControllerRig& r) { EXPECT_EQ(r.C().CurrentMode(), PXG_MODE_DEBUG); }},
      {"preset file", [&](ControllerRig& r) { r.C().LoadPreset(preset); },
       [&](ControllerRig& r) {
         EXPECT_EQ(r.C().CurrentMode(), PXG_MODE_DEBUG);
         EXPECT_EQ(amRate(r), 2500.0);
       }},
      {"remote command", [](ControllerRig& r) { r.C().RemoteParser().SubmitInput(QByteArray(":AM:FREQ 2.5kHz\n")); },
       [&](ControllerRig& r) { EXPECT_EQ(amRate(r), 2500.0); }},
      {"first run", [](ControllerRig& r) { r.Connect(); },
       [](ControllerRig& r) { EXPECT_TRUE(r.C().Engine().IsStreaming()); }},
      {"a page added", [](ControllerRig& r) { r.C().AddMode(new PlaceholderModePage(PXG_MODE_NR, nullptr, true)); },
       [](ControllerRig& r) {
         EXPECT_EQ(r.C().Pages().back()->Mode(), PXG_MODE_NR);
         EXPECT_EQ(r.C().ModeList()->item(r.C().ModeList()->count() - 1)->text(), r.C().Pages().back()->Name());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ControllerRig rig;
    // Confirms that building is still under way, without which the case would prove nothing.
    ASSERT_FALSE(rig.C().PagesFinished());
    c.act(rig);
    EXPECT_TRUE(rig.C().PagesFinished());
    c.check(rig);
    // Counts the registry's listed entries only; those not listed have no page at start-up, so the
    // page index runs on its own beside the registry's.
    int table = 0;
    for (const ModeEntry& e : ModeRegistry()) {
      if (!e.listed) continue;
      ASSERT_LT(table, rig.C().Pages().size());
      EXPECT_EQ(rig.C().Pages()[table]->Mode(), e.mode) << table;
      ++table;
    }
    // Not an equality, because the case that adds a page ends with one more than the table holds.
    EXPECT_GE(rig.C().Pages().size(), table);
  }
}

// The dialog is made on first use and then kept. Showing it again must give the same object with
// its bar back at 0, not at the 40 the previous operation had left.
TEST(CentralWidgetProgress, SecondShowReusesTheDialogAndResetsTheBar) {
  ControllerRig rig;
  EXPECT_EQ(rig.C().ProgressDialog(), nullptr);
  rig.C().setProgressPercentSlot(30);  // no bar yet: nothing
  rig.C().showProgressDialogSlot();
  QDialog* dialog = rig.C().ProgressDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->isModal());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("In Progress"));
  EXPECT_GE(dialog->minimumWidth(), 250);
  EXPECT_EQ(rig.C().ProgressBar()->property("isBusy").toBool(), false);
  EXPECT_FALSE(rig.C().ProgressBar()->isTextVisible());
  rig.C().setProgressPercentSlot(40);
  EXPECT_EQ(rig.C().ProgressBar()->value(), 40);
  rig.C().hideProgressDialogSlot();
  EXPECT_FALSE(dialog->isVisible());
  rig.C().showProgressDialogSlot();
  EXPECT_EQ(rig.C().ProgressDialog(), dialog);
  EXPECT_EQ(rig.C().ProgressBar()->value(), 0);
  // The output side's signals reach the same slots.
  emit rig.C().Engine().setProgressPercentSignal(70);
  // The output side's signal need not be delivered within the emit, so the value is awaited.
  ASSERT_TRUE(coretest::WaitFor([&] { return rig.C().ProgressBar()->value() == 70; }));
  rig.C().hideProgressDialogSlot();
}

TEST(CentralWidgetRemote, ServerFollowsThePreferencesInMemoryAndServesTheControls) {
  QTcpServer probe;
  // Port 0 lets the system choose a free port. The probe only finds out the number and is closed
  // so that the controller's server can take it.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const int port = probe.serverPort();
  probe.close();
  // The preferences must be set before the controller is made, since it is expected to be
  // listening as soon as it has been constructed.
  coretest::SetScpiPreferences(true, port);
  // Built by hand in order of dependence. The controller comes last and is therefore destroyed
  // first, while the generator and the impairments it refers to still exist.
  enginetest::RecordingDevice device;
  SignalGenerator generator{device};
  ImpairmentWidget impairments;
  CentralWidget controller(generator, &impairments, nullptr);
  SysErr::ClearErrors();
  ASSERT_TRUE(controller.SCPIListening());
  EXPECT_EQ(controller.RemoteServer().ServerAddress(), QHostAddress(QHostAddress::LocalHost));
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  ASSERT_TRUE(client.waitForConnected(10000));
  // The remote commands reach the controls' own setters: the clamp and its
  // record included.
  client.write("FREQ 7GHz;FREQ?;:POW -30;POW?;:OUTP:MOD ON;:OUTP:MOD?;*IDN?\n");
  ASSERT_TRUE(coretest::WaitFor([&] { return client.canReadLine(); }));
  // One line answers the whole message. A setting that follows a query leaves an empty field, one
  // before the first query leaves nothing: FREQ 7GHz gives nothing, FREQ? gives 6e+09, POW -30 an
  // empty field, POW? -30, MOD ON an empty field, MOD? 1. The fields after the name are empty
  // because no device is open.
  EXPECT_EQ(client.readLine(), QByteArray("6e+09;;-30;;1;Dorvane,,,\n"));
  EXPECT_EQ(controller.CenterFrequency(), 6e9);
  EXPECT_EQ(controller.Level(), -30.0);
  EXPECT_TRUE(controller.ModEnabled());
  EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"-1:Center frequency clamped"}));
  // The remote-mode dialog shows with the first command, centred on the
  // controller, and GTL closes it.
  EXPECT_TRUE(controller.RemoteDialog()->isVisible());
  client.write(":SYST:COMM:GTL\n");
  ASSERT_TRUE(coretest::WaitFor([&] { return !controller.RemoteDialog()->isVisible(); }));
  EXPECT_EQ(controller.RemoteDialog()->windowTitle(), QStringLiteral("SCPI"));
  EXPECT_EQ(controller.RemoteDialog()->button(QMessageBox::Close)->text(), QStringLiteral("   Return to Local   "));

  // A port changed in the preferences applies when the client leaves.
  QTcpServer other;
  // The first port may still be in use by the connected client, so asking the system again yields
  // a different number to switch to.
  ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
  const int newPort = other.serverPort();
  other.close();
  coretest::SetScpiPreferences(true, newPort);
  controller.SCPIUpdatePort();
  // With a client connected the server does not listen, so the new port cannot take effect yet;
  // leaving is what opens it.
  EXPECT_FALSE(controller.SCPIListening());
  client.disconnectFromHost();
  ASSERT_TRUE(coretest::WaitFor([&] { return controller.SCPIListening(); }));
  EXPECT_EQ(controller.RemoteServer().ServerPort(), newPort);
  // Off: nothing listens, at once.
  coretest::SetScpiPreferences(false, newPort);
  controller.SCPIUpdatePort();
  EXPECT_FALSE(controller.SCPIListening());
  // The preferences are shared by the tests of this process, so the server is switched off again
  // for those that follow.
  coretest::SetScpiPreferences(false, 5024);
}

// "*OPC?" answers in every state, and the connection goes on serving: the
// client's next line is answered too. Where no run can complete the request
// (no device, or a run that ended without output) the answer comes at once
// and the error log says why.
TEST(CentralWidgetRemote, OperationCompleteQueryAnswersInEveryStateAndTheLinkGoesOn) {
  // Each row is a state in which "*OPC?" has to be answered. An empty `records` means that a run
  // completed the request; otherwise the log must say why none could.
  struct Case {
    const char* what;
    int deviceType;  // -1: no device
    PXGMode mode;
    QByteArray settings;  // sent before "*OPC?"
    std::vector<std::string> records;
  };
  const std::string noOutput = "-6:*OPC? answered with no output running: nothing can complete the operation";
  const std::vector<Case> cases = {
      {"no device", -1, PXG_MODE_AM, ":OUTP ON;:OUTP:MOD ON;:FREQ 2GHz\n",
       {"-6:There is no device connected. Interface may be configured for future use and saved in a preset.",
        "-6:*OPC? answered without a device: no output will run"}},
      {"debug", PXG41, PXG_MODE_DEBUG, ":OUTP ON;:OUTP:MOD ON;:FREQ 2GHz\n", {}},
      {"streaming with nothing loaded", PXG41, PXG_MODE_STREAMING, ":OUTP ON;:OUTP:MOD ON;:FREQ 2GHz\n",
       {noOutput}},
      {"RF off", PXG41, PXG_MODE_AM, ":OUTP OFF;:FREQ 2GHz\n", {}},
      {"pulses waiting for their trigger", PXG41, PXG_MODE_PULSE,
       ":OUTP ON;:OUTP:MOD ON;:PULM:TRIG:TYPE SING;:FREQ 2GHz\n", {}},
  };
  // The remote-mode dialog is modal: nobody here would close it.
  preferences.SetSCPILockoutDialogEnabled(false);
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    ControllerRig rig(tc.deviceType);
    // The mode is chosen locally and before the connection, so the first run already uses it and
    // the remote lines change only the output settings.
    rig.C().SetMode(tc.mode);
    if (tc.deviceType >= 0) rig.Connect();
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();
    coretest::SetScpiPreferences(true, port);
    rig.C().SCPIUpdatePort();
    ASSERT_TRUE(rig.C().SCPIListening());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    ASSERT_TRUE(client.waitForConnected(10000));
    // "*IDN?" goes on a line of its own behind "*OPC?", so its answer shows that the connection
    // was not left waiting on the first query.
    client.write(tc.settings + "*OPC?\n*IDN?\n");
    if (!coretest::WaitFor([&] { return client.canReadLine(); })) {
      // Records the failure and goes on to the next case instead of leaving the test, so the
      // preference changed above is still restored at the end.
      ADD_FAILURE() << "no answer to *OPC?";
      continue;
    }
    EXPECT_EQ(client.readLine(), QByteArray("1\n"));
    ASSERT_TRUE(coretest::WaitFor([&] { return client.canReadLine(); })) << "no answer after *OPC?";
    const QByteArray idn = client.readLine();
    // With a device only the start of the reply is compared, up to the serial number. Without one,
    // the pattern includes the line end and so covers the whole reply.
    EXPECT_TRUE(idn.startsWith(tc.deviceType < 0 ? "Dorvane,,,\n" : "Dorvane,PXG41,10000001,")) << idn.toStdString();
    EXPECT_EQ(TakeErrors(), tc.records);
    client.disconnectFromHost();
    coretest::SetScpiPreferences(false, 5024);
    rig.C().SCPIUpdatePort();
  }
  preferences.SetSCPILockoutDialogEnabled(true);
}

// What a remote command fails at goes to the error log, never to a box that
// would hold the command (and its reply) until somebody at the screen
// answers: the controller's boxes and the pages' alike, with the window
// shown.
TEST(CentralWidgetRemote, RemoteFailuresAreRecordedNotBoxed) {
  ControllerRig rig(-1);
  // Connects the boxes of the pages to the same question the controller's boxes ask, whether
  // anybody could answer. The provider is global and is taken out again at the end.
  SetMessageBoxHiddenProvider([] { return Hidden::NoOneToAnswer(); });
  // The "*RCL 8" below has to fail, so a preset left in that slot by something else is removed
  // first.
  QFile::remove(GetPresetFileName(8));
  {
    QFile bad(GetMyDocumentsPath() + QStringLiteral("remote_bad.csv"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("1,2\nx\n");
  }
  QByteArray replies;
  rig.C().RemoteParser().SetOutput([&replies](const QByteArray& line) { replies += line; });
  BoxWatcher boxes;
  rig.C().RemoteParser().SubmitInput(QByteArray(
      "*RCL 8;:OUTP ON;:RAD:WLAN:HE ON;:RAD:ARB:WAV:LOAD:CSV \"remote_bad.csv\";*IDN?\n"));
  ASSERT_TRUE(coretest::WaitFor([&] { return replies.endsWith('\n'); }));
  // Four commands fail and yet the reply consists of the "*IDN?" answer alone: the failures
  // neither hold up the line nor appear in it.
  EXPECT_EQ(replies, QByteArray("Dorvane,,,\n"));
  // Only the remote-mode dialog shows (without waiting for anybody).
  for (const auto& b : boxes.Seen())
    EXPECT_EQ(b.title, QStringLiteral("SCPI")) << b.text.toStdString();
  // One record per failing command, in the order they were sent, from the preset to the file.
  EXPECT_EQ(TakeErrors(),
            (std::vector<std::string>{
                "-6:Unable to load preset.",
                "-6:There is no device connected. Interface may be configured for future use and saved in a preset.",
                "-5:802.11ax modulation is available on 64-bit Windows only",
                "-6:Line 2 of the file is not an I,Q pair of numbers."}));
  EXPECT_TRUE(rig.C().RFEnabled());
  // Outside a remote command the boxes are back.
  EXPECT_FALSE(Hidden::NoOneToAnswer());
  SetMessageBoxHiddenProvider({});
}

// Selecting 802.11ax over the wire: the availability record instead of the
// box, the reply goes out, the current mode stays; the page's own rows still
// reach its settings.
TEST(CentralWidgetRemote, Wlan80211axSelectionIsRecordedAndItsRowsAnswer) {
  ControllerRig rig;
  rig.C().SetMode(PXG_MODE_AM);
  QByteArray replies;
  rig.C().RemoteParser().SetOutput([&replies](const QByteArray& line) { replies += line; });
  BoxWatcher boxes;
  rig.C().RemoteParser().SubmitInput(
      QByteArray(":RAD:WLAN:HE ON;:RAD:WLAN:HE?;:AM?;:RAD:WLAN:HE:MCS 9;:RAD:WLAN:HE:MCS?\n"));
  ASSERT_TRUE(coretest::WaitFor([&] { return replies.endsWith('\n'); }));
  // 802.11ax reports 0 after the attempt to switch it on and AM still reports 1. The empty field
  // belongs to the MCS setting, and the 9 is that setting read back.
  EXPECT_EQ(replies, QByteArray("0;1;;9\n"));
  for (const auto& b : boxes.Seen()) EXPECT_EQ(b.title, QStringLiteral("SCPI")) << b.text.toStdString();
  EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"-5:802.11ax modulation is available on 64-bit Windows only"}));
  EXPECT_EQ(rig.C().CurrentMode(), PXG_MODE_AM);
  const auto* he = qobject_cast<const WLANModePage*>(rig.C().Page(PXG_MODE_WLAN_HE));
  ASSERT_NE(he, nullptr);
  // Read from the page itself as well, to show that the remote value arrived in the control and is
  // not merely echoed by the parser.
  EXPECT_EQ(he->GetMCSIndex(), 9);
}

// The frequency limits a client reads are the open model's (the first
// model's without a device), and the level setter clamps to the
// instrument's range without a record; bytes sent to the controller's own
// parser, bytes back.
TEST(CentralWidgetRemote, SourceLimitsFollowTheOpenModel) {
  struct Case {
    const char* what;
    int deviceType;  // -1: no device
    QByteArray send, reply;
    std::vector<std::string> records;
  };
  // Sent to all three device states. The level part is the same for each: 20 becomes 10, the
  // minimum is -120, and -130 becomes -120. Only the two frequency limits at the start differ.
  const QByteArray limits = ":FREQ? MIN;:FREQ? MAX;:POW 20;:POW?;:POW? MIN;:POW -130;:POW?\n";
  // The second model spans 100 kHz to 20 GHz, so 7 GHz passes there but is clamped to 6 GHz on the
  // first. In the last row 100 kHz - 1 MHz is negative and ends at 100 kHz, with one record.
  const std::vector<Case> cases = {
      {"no device", -1, limits, "3e+07;6e+09;;10;-120;;-120\n", {}},
      {"first model", PXG41, limits, "3e+07;6e+09;;10;-120;;-120\n", {}},
      {"second model", PXG52, limits, "100000;2e+10;;10;-120;;-120\n", {}},
      {"7 GHz on the first model", PXG41, ":FREQ 7GHz;:FREQ?\n", "6e+09\n", {"-1:Center frequency clamped"}},
      {"7 GHz on the second model", PXG52, ":FREQ 7GHz;:FREQ?\n", "7e+09\n", {}},
      {"50 kHz on the second model", PXG52, ":FREQ 50kHz;:FREQ?\n", "100000\n",
       {"-1:Center frequency clamped"}},
      {"down from the second model's lowest", PXG52, ":FREQ 100kHz;:FREQ:STEP 1MHz;:FREQ DOWN;:FREQ?\n",
       "100000\n", {"-1:Center frequency clamped"}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    // The device is open but DeviceConnected is not called: the limits must follow the open model
    // even though no run has started.
    ControllerRig rig(tc.deviceType);
    QByteArray replies;
    rig.C().RemoteParser().SetOutput([&replies](const QByteArray& line) { replies += line; });
    rig.C().RemoteParser().SubmitInput(tc.send);
    ASSERT_TRUE(coretest::WaitFor([&] { return replies.endsWith('\n'); }));
    EXPECT_EQ(replies, tc.reply);
    EXPECT_EQ(TakeErrors(), tc.records);
  }
}

TEST(CentralWidgetScreenshots, LightAndDark) {
  for (int style : {StyleManager::kLight, StyleManager::kDark}) {
    StyleManager manager;
    // Quiet mode, so no "Loading style.." box appears. The sheet is applied to the whole
    // application before the controller is made.
    manager.SetMode(style, true);
    // The style is captured by value because the provider is kept globally and can be asked after
    // this expression has ended.
    SetProgramStyleProvider([style] { return style; });
    ControllerRig rig;
    rig.C().SetMode(PXG_MODE_AM);
    rig.C().setRFEnabled(true);
    rig.C().resize(1100, 520);
    rig.C().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.controller.get()));
    // Lets outstanding paint events finish after the window has appeared, so that the picture
    // shows the settled state.
    QTest::qWait(20);
    const QString path = ScreenshotDir(QStringLiteral("controller")) +
                         (style == StyleManager::kDark ? QStringLiteral("controller-dark.png")
                                                       : QStringLiteral("controller-light.png"));
    EXPECT_TRUE(rig.controller->grab().save(path)) << path.toStdString();
    rig.C().hide();
    // The style sheet and the provider belong to the whole process. Both are reset so that the
    // next style, and later tests, do not start with this one.
    qApp->setStyleSheet(QString());
    SetProgramStyleProvider({});
  }
}

TEST(CentralWidgetScreenshots, RemoteModeDialogLightAndDark) {
  for (int style : {StyleManager::kLight, StyleManager::kDark}) {
    StyleManager manager;
    manager.SetMode(style, true);
    SetProgramStyleProvider([style] { return style; });
    ControllerRig rig;
    rig.C().resize(1100, 520);
    rig.C().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.controller.get()));
    SCPIRemoteDialog* dialog = rig.C().RemoteDialog();
    // show returns at once, whereas running the dialog with exec would wait here for somebody to
    // close it.
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTest::qWait(20);
    const QString path = ScreenshotDir(QStringLiteral("controller")) +
                         (style == StyleManager::kDark ? QStringLiteral("remote-dialog-dark.png")
                                                       : QStringLiteral("remote-dialog-light.png"));
    EXPECT_TRUE(dialog->grab().save(path)) << path.toStdString();
    // Closes the dialog before its controller is hidden, so that it does not remain on screen
    // alone.
    dialog->done(0);
    rig.C().hide();
    qApp->setStyleSheet(QString());
    SetProgramStyleProvider({});
  }
}

}  // namespace
