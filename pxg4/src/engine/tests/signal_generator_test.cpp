// The device wrapper against the recording device: the library calls it
// makes, in order and with the corrections of the impairment settings.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "dsp/error_queue.h"
#include "engine/signal_generator.h"
#include "engine/testing/recording_device.h"

namespace {

using enginetest::DeviceCall;
using enginetest::RecordingDevice;
using enginetest::Unit;

// Opens one unit of the given model and then empties the journal, so a test's first own call sits
// at index 0. The device must stay declared before the generator, because members are built in
// that order and the generator takes the device in its initializer. An open that fails here is
// reported, but the test body still runs, since EXPECT_TRUE does not stop it.
struct Opened {
  RecordingDevice device;
  SignalGenerator generator{device};
  explicit Opened(PxgDeviceType type = PXG41) {
    device.SetUnits({{10000001, type}});
    EXPECT_TRUE(generator.Open(10000001));
    device.ClearJournal();
  }
};

// Reduces the journal to its names, so one comparison checks which calls were made, how many and
// in what order. Tests that go on to index the calls do this under ASSERT, because a shorter
// journal would otherwise be read past its end.
std::vector<std::string> CallNames(const std::vector<DeviceCall>& calls) {
  std::vector<std::string> names;
  for (const DeviceCall& c : calls) names.push_back(c.name);
  return names;
}

// Open is not called here, so the getters have to answer without a unit. The range equals that of
// the PXG41 row in the next test, and serial number, firmware and handle all fall back to -1.
TEST(SignalGenerator, WithoutADeviceReportsTheFirstModelsDefaults) {
  RecordingDevice device;
  SignalGenerator g(device);
  EXPECT_FALSE(g.IsOpen());
  EXPECT_FALSE(g.DeviceConnectionIssues());
  EXPECT_EQ(g.GetMinFreq(), 30e6);
  EXPECT_EQ(g.GetMaxFreq(), 6e9);
  EXPECT_EQ(g.GetSerialNumberString(), "-1");
  EXPECT_EQ(g.GetFirmwareString(), "-1");
  EXPECT_EQ(g.Handle(), -1);
}

TEST(SignalGenerator, IdentityOfAnOpenUnitPerModel) {
  struct Case {
    PxgDeviceType type;
    const char* name;
    double minHz, maxHz;
  };
  for (const Case& c : {Case{PXG41, "PXG41", 30e6, 6e9}, Case{PXG52, "PXG52", 100e3, 20e9}}) {
    Opened o(c.type);
    EXPECT_TRUE(o.generator.IsOpen());
    EXPECT_EQ(o.generator.GetDeviceName(), c.name);
    EXPECT_EQ(o.generator.GetMinFreq(), c.minHz);
    EXPECT_EQ(o.generator.GetMaxFreq(), c.maxHz);
    EXPECT_EQ(o.generator.GetSerialNumberString(), "10000001");
    EXPECT_EQ(o.generator.GetFirmwareString(), "42");
    // The temperature is set after the unit was opened, so the getter has to fetch it when asked
    // instead of keeping a value from Open. The text is rounded to two decimals: 31.256 becomes
    // 31.26.
    o.device.SetTemperature(31.256f);
    EXPECT_EQ(o.generator.GetTempString(), "31.26 C");
  }
  // The cast makes a value that matches no model, which has to give a readable name too.
  EXPECT_EQ(DeviceTypeToString(static_cast<PxgDeviceType>(7)), "Unknown");
}

TEST(SignalGenerator, DeviceListHoldsAtMostEightEntriesInLibraryOrder) {
  RecordingDevice device;
  std::vector<Unit> units;
  // Ten units against a limit of eight, with the models alternating (even k is PXG41, odd k is
  // PXG52). A list that was reordered, or that kept the last eight, would show in both the serial
  // number and the type.
  for (int k = 0; k < 10; ++k) units.push_back({20000000 + k, k % 2 ? PXG52 : PXG41});
  device.SetUnits(units);
  SignalGenerator g(device);
  const std::vector<DeviceListEntry> list = g.GetDeviceList();
  ASSERT_EQ(list.size(), 8u);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(list[k].serialNumber, 20000000 + k);
    EXPECT_EQ(list[k].type, k % 2 ? PXG52 : PXG41);
  }
}

TEST(SignalGenerator, OpenStatusDecidesAndNeverStrandsAUnit) {
  struct Case {
    PxgStatus status;
    bool opened;
    int logged;  // error-log records added
  };
  // Status 3 is the PXG52's calibration-checksum warning: the library keeps
  // the unit open, so the wrapper must keep its handle.
  for (const Case& c : {Case{0, true, 0}, Case{3, true, 1}, Case{2, true, 1}, Case{-1, false, 0}, Case{-5, false, 0}}) {
    SCOPED_TRACE(c.status);
    // The error log is shared by the whole process, so it is emptied on each pass; the count below
    // then belongs to this status alone.
    SysErr::ClearErrors();
    RecordingDevice device;
    device.SetUnits({{20000002, PXG52}});
    device.SetOpenResult(c.status);
    SignalGenerator g(device);
    const int generation = g.ConnectionGeneration();
    EXPECT_EQ(g.Open(20000002), c.opened);
    EXPECT_EQ(g.IsOpen(), c.opened);
    EXPECT_EQ(SysErr::GetErrorCount(), c.logged);
    // The generation moves by one for each successful open and stays put after a failed one, so a
    // changed number tells a holder of the old one that the connection is new.
    EXPECT_EQ(g.ConnectionGeneration(), generation + (c.opened ? 1 : 0));
    if (c.opened) {
      // This is what catches a stranded unit: for the positive warning statuses the device still
      // has the handle open, so the wrapper must hold that same handle for Close to release it.
      EXPECT_TRUE(device.IsOpenHandle(g.Handle()));
      g.Close();
      // The handle is written as 0, the one the recording device gives its first unit, because the
      // wrapper has let go of it by now.
      EXPECT_FALSE(device.IsOpenHandle(0));
    }
    EXPECT_FALSE(g.IsOpen());
  }
  SysErr::ClearErrors();
}

// The same serial number is opened again, and the journal must show the close before the open. The
// generation is 2, one for the fixture's open and one for this; the close in between adds nothing.
TEST(SignalGenerator, ASecondOpenClosesTheFirstUnit) {
  Opened o;
  EXPECT_TRUE(o.generator.Open(10000001));
  EXPECT_EQ(CallNames(o.device.Calls()), (std::vector<std::string>{"pxgCloseDevice", "pxgOpenDeviceBySerial"}));
  EXPECT_EQ(o.generator.ConnectionGeneration(), 2);
}

TEST(SignalGenerator, ConfigureAppliesTheCorrectionsInTheLibraryOrder) {
  Opened o;
  ImpairmentSettings imp;
  imp.frequencyOffset = 1000.0;
  imp.sampleRateErrorPpm = 10.0;
  imp.levelOffset = -3.0;
  GeneratorSettings s;
  s.frequency = 1e9;
  s.level = -20.0;
  s.sampleRate = 25e6;
  o.generator.Configure(s, imp);
  const std::vector<DeviceCall> calls = o.device.Calls();
  // The whole order is asserted first, since the checks below find each call by its index.
  ASSERT_EQ(CallNames(calls), (std::vector<std::string>{"pxgSetImbalanceCorrectionMode", "pxgSetDigitalTuning",
                                                    "pxgSetSampleRate", "pxgSetFrequency", "pxgSetLevel"}));
  EXPECT_EQ(calls[0].args[0], 0.0);  // full correction by default
  EXPECT_EQ(calls[1].args[0], 1.0);  // low-spur mode on by default
  // The rate error is relative: 25e6 x (1 + 10 / 1e6) = 25e6 + 250. The frequency and level
  // offsets are simply added, giving 1e9 + 1000 and -20 - 3.
  EXPECT_DOUBLE_EQ(calls[2].args[0], 25000250.0);
  EXPECT_DOUBLE_EQ(calls[3].args[0], 1000001000.0);
  EXPECT_DOUBLE_EQ(calls[4].args[0], -23.0);
  EXPECT_EQ(o.generator.LastSettings().sampleRate, 25e6);  // the uncorrected rate sizes the playback
}

TEST(SignalGenerator, ConfigureTakesFlatnessAtTheUncorrectedFrequencyAndThePreferredMode) {
  Opened o;
  ImpairmentSettings imp;
  imp.userFlatnessEnabled = true;
  imp.userFlatness = {{1e9, -2.0}, {2e9, 4.0}};
  imp.frequencyOffset = 0.5e9;  // would read +1 dB at the corrected frequency
  imp.lowSpurMode = false;
  // The preferred mode is kept in the generator, not in either settings struct. Setting it makes
  // no library call of its own: the five calls counted below are all from Configure, which sends
  // the mode first.
  o.generator.SetImbalanceCorrectionMode(PxgImbalanceCorrectionSingle);
  GeneratorSettings s;
  s.frequency = 1.25e9;  // -2 + 0.25 x 6 = -0.5 dB
  s.level = -10.0;
  s.sampleRate = 1e6;
  o.generator.Configure(s, imp);
  const std::vector<DeviceCall> calls = o.device.Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].args[0], 1.0);
  EXPECT_EQ(calls[1].args[0], 0.0);
  EXPECT_DOUBLE_EQ(calls[3].args[0], 1.75e9);
  // The table is read at the requested 1.25e9 Hz, so -10 - 0.5 = -10.5. Read at the 1.75e9 Hz that
  // is sent, it would give -2 + 0.75 x 6 = +2.5 dB and a level of -7.5.
  EXPECT_DOUBLE_EQ(calls[4].args[0], -10.5);
}

TEST(SignalGenerator, PhaseNoiseVectorIsBuiltForTheLibrarysOutputRate) {
  Opened o;
  // A rate between 22 and 25 MS/s is not doubled by the library.
  o.device.SetOutputRateFunction([](double r) { return r; });
  ImpairmentSettings imp;
  imp.phaseNoiseEnabled = true;
  GeneratorSettings s;
  s.frequency = 1e9;
  s.level = -20.0;
  s.sampleRate = 23e6;
  o.generator.Configure(s, imp);
  const std::vector<DeviceCall> calls = o.device.Calls();
  // Five set-up calls come first, so the query for the output rate is the sixth. It must ask about
  // the rate that was set, 23e6.
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls[5].name, "pxgGetOutputRate");
  EXPECT_DOUBLE_EQ(calls[5].args[0], 23e6);
  DSP::Vec<c32> expected;
  // The expected vector comes from the same generator function at the rate the device reports. Its
  // result also says whether there is anything to send, so the test holds whichever way that
  // falls.
  const bool built = GeneratePhaseNoiseImpairment(imp, 23e6, expected);
  EXPECT_EQ(o.device.CallCount("pxgSetImpairMul"), built ? 1 : 0);
  if (built) {
    EXPECT_EQ(calls.back().args[0], expected.Size());
  }

  // No curve points: nothing is sent.
  o.device.ClearJournal();
  // Phase noise stays enabled and only the curve is emptied, so the missing points alone must stop
  // the multiplier from being sent.
  imp.phaseNoiseCurve.clear();
  o.generator.Configure(s, imp);
  EXPECT_EQ(o.device.CallCount("pxgSetImpairMul"), 0);
}

// The offsets in the impairment settings must leave no trace: the frequency goes out as 2e9, not
// 2e9 + 1000. The last call carries gain, attenuation and I/Q scale in place of a level. The scale
// 0.25 is exact in both float and double, so the arguments can be compared for equality.
TEST(SignalGenerator, ConfigureDebugForcesGainAndSkipsTheCorrections) {
  Opened o;
  ImpairmentSettings imp;
  imp.frequencyOffset = 1000.0;
  imp.levelOffset = 5.0;
  GeneratorSettings s;
  s.frequency = 2e9;
  s.sampleRate = 10e6;
  s.gain = 2;
  s.atten = 7;
  s.iqScale = 0.25f;
  o.generator.ConfigureDebug(s, imp);
  const std::vector<DeviceCall> calls = o.device.Calls();
  ASSERT_EQ(CallNames(calls), (std::vector<std::string>{"pxgSetImbalanceCorrectionMode", "pxgSetDigitalTuning",
                                                    "pxgSetSampleRate", "pxgSetFrequency", "pxgCalSetGainAttenScale"}));
  EXPECT_EQ(calls[2].args[0], 10e6);
  EXPECT_EQ(calls[3].args[0], 2e9);
  EXPECT_EQ(calls[4].args, (std::vector<double>{2, 7, 0.25}));
}

// Eight setters give nine calls, because StopStreaming both aborts and clears the impairment.
// Frequency and level take their offsets from the settings passed along (-30 + 1.5 = -28.5), while
// SetSampleRate has no such argument and sends its value unchanged.
TEST(SignalGenerator, SettersPassTheirValuesWithTheCorrections) {
  Opened o;
  ImpairmentSettings imp;
  imp.iOffset = -5;
  imp.qOffset = 7;
  imp.frequencyOffset = 10.0;
  imp.levelOffset = 1.5;
  o.generator.SetIQOffset(GetIQOffset(imp));
  o.generator.SetFrequency(1e9, imp);
  o.generator.SetLevel(-30.0, 1e9, imp);
  o.generator.SetSampleRate(2e6);
  o.generator.SetTimebase(PxgTimebaseExternal);
  o.generator.SetTimebaseOffset(0.5);
  o.generator.SetOutputState(true);
  o.generator.StopStreaming();
  const std::vector<DeviceCall> calls = o.device.Calls();
  ASSERT_EQ(CallNames(calls),
            (std::vector<std::string>{"pxgSetIQOffset", "pxgSetFrequency", "pxgSetLevel", "pxgSetSampleRate",
                                      "pxgSetTimebase", "pxgSetTimebaseOffset", "pxgSetRFOutputState", "pxgAbort",
                                      "pxgClearImpair"}));
  EXPECT_EQ(calls[0].args, (std::vector<double>{-5, 7}));
  EXPECT_EQ(calls[1].args[0], 1e9 + 10.0);
  EXPECT_EQ(calls[2].args[0], -28.5);
  EXPECT_EQ(calls[3].args[0], 2e6);
  EXPECT_EQ(calls[4].args[0], 1.0);
  EXPECT_EQ(calls[5].args[0], 0.5);
  EXPECT_EQ(calls[6].args[0], 1.0);
}

TEST(SignalGenerator, NumbersThatAreNotFiniteNeverReachTheDevice) {
  Opened o;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  SysErr::ClearErrors();
  for (double bad : {nan, inf, -inf}) {
    ImpairmentSettings imp;
    GeneratorSettings s;
    s.frequency = 1e9;
    s.level = -20.0;
    s.sampleRate = 1e6;
    imp.frequencyOffset = bad;
    o.generator.Configure(s, imp);
    // The settings are reset between the calls, so each Configure meets a single bad field and
    // cannot pass because an earlier one was caught.
    imp = ImpairmentSettings();
    imp.levelOffset = bad;
    o.generator.Configure(s, imp);
    imp = ImpairmentSettings();
    imp.sampleRateErrorPpm = bad;
    o.generator.Configure(s, imp);
    s.iqScale = static_cast<float>(bad);
    o.generator.ConfigureDebug(s, imp);
    o.generator.SetSampleRate(bad);
    o.generator.SetTimebaseOffset(bad);
    o.generator.SetFrequency(bad, ImpairmentSettings());
    o.generator.SetLevel(bad, 1e9, ImpairmentSettings());
  }
  // An empty journal is a stronger demand than a missing bad call: a set-up with one bad number
  // must be turned down before its first library call, or the device would be left half
  // configured.
  EXPECT_TRUE(o.device.Calls().empty());
  EXPECT_GT(SysErr::GetErrorCount(), 0);
  SysErr::ClearErrors();
}

// Reading a record also removes it, which is what ends the loop. The result holds the records in
// the order read, and the log is empty for the next check.
std::vector<std::string> TakeRecords() {
  std::vector<std::string> all;
  while (SysErr::GetErrorCount() > 0) all.push_back(SysErr::GetNextErrorAsString().toStdString());
  return all;
}

// The library refuses a rate outside 12.5 kS/s to 54 MS/s and keeps the one
// it had: a sample-rate error that carries a run's rate past either end is
// held there, and the log says so once per rate asked for.
TEST(SignalGenerator, ASampleRateErrorPastTheLibrarysRangeIsClampedAndRecorded) {
  const std::string clamped = "-1,Setting clamped;Impaired sample rate clamped";
  // Worked values: 54e6 at +100 ppm would be 54005400 and is held at 54e6, while at -100 ppm it is
  // 53994600 and passes. 12500 at -2000 ppm would be 12475 and is held at 12500; at +100 ppm it is
  // 12501.25 and passes.
  const struct {
    const char* what;
    double rate;
    double ppm;
    double sent;
    bool recorded;
  } cases[] = {
      {"top rate, positive error", 54e6, 100.0, 54e6, true},
      {"bottom rate, negative error", 12500.0, -100.0, 12500.0, true},
      {"bottom rate, the largest negative error", 12500.0, -2000.0, 12500.0, true},
      {"top rate, negative error", 54e6, -100.0, 53994600.0, false},
      {"bottom rate, positive error", 12500.0, 100.0, 12501.25, false},
      {"within the range", 25e6, 10.0, 25000250.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o;
    SysErr::ClearErrors();
    ImpairmentSettings imp;
    imp.sampleRateErrorPpm = c.ppm;
    GeneratorSettings s;
    s.frequency = 1e9;
    s.level = -20.0;
    s.sampleRate = c.rate;
    // Twice, as an arb sequence sets a segment's rate on every pass.
    EXPECT_TRUE(o.generator.Configure(s, imp));
    EXPECT_TRUE(o.generator.Configure(s, imp));
    const std::vector<DeviceCall> calls = o.device.Calls();
    // Each Configure makes five calls with the rate third, so the two rates sit at indexes 2 and
    // 7.
    ASSERT_EQ(calls.size(), 10u);
    for (int k : {2, 7}) {
      EXPECT_EQ(calls[k].name, "pxgSetSampleRate");
      EXPECT_DOUBLE_EQ(calls[k].args[0], c.sent);
    }
    EXPECT_DOUBLE_EQ(o.device.SampleRate(), c.sent);
    // The last settings keep the rate as requested, even when the device was given a clamped one.
    EXPECT_EQ(o.generator.LastSettings().sampleRate, c.rate);
    // Two identical set-ups leave one record, so a sequence that repeats a segment cannot flood
    // the log.
    EXPECT_EQ(TakeRecords(), c.recorded ? std::vector<std::string>{clamped} : std::vector<std::string>{});
    // Submissions reach the device at the rate set.
    const c32 one(1.0f, 0.0f);
    o.generator.SubmitIQ(&one, 1);
    EXPECT_EQ(o.device.AcceptedSamples(), 1);
  }
}

// The other places the wrapper sets a rate hold it to the range as well.
TEST(SignalGenerator, RatesOutsideTheLibrarysRangeAreClampedWhereverTheyAreSet) {
  const std::string clamped = "-1,Setting clamped;Sample rate clamped";
  // The ends belong to the range: 54e6 itself passes without a record, while 12499, one below the
  // lower end, is raised to 12500.
  const struct {
    const char* what;
    bool debug;  // ConfigureDebug, else SetSampleRate
    double rate;
    double sent;
    bool recorded;
  } cases[] = {
      {"debug set-up above", true, 60e6, 54e6, true},
      {"debug set-up below", true, 1000.0, 12500.0, true},
      {"debug set-up within", true, 10e6, 10e6, false},
      {"rate alone above", false, 100e6, 54e6, true},
      {"rate alone below", false, 12499.0, 12500.0, true},
      {"rate alone at the top", false, 54e6, 54e6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o;
    SysErr::ClearErrors();
    GeneratorSettings s;
    s.frequency = 1e9;
    s.sampleRate = c.rate;
    // A clamped rate still returns true, because the device accepted the rate it was given. The
    // record in the log is what tells the caller's value was changed.
    EXPECT_TRUE(c.debug ? o.generator.ConfigureDebug(s, ImpairmentSettings()) : o.generator.SetSampleRate(c.rate));
    EXPECT_DOUBLE_EQ(o.device.SampleRate(), c.sent);
    EXPECT_EQ(o.device.CallCount("pxgSetSampleRate"), 1);
    EXPECT_EQ(TakeRecords(), c.recorded ? std::vector<std::string>{clamped} : std::vector<std::string>{});
  }
}

// A rate the device refuses all the same leaves it at another run's rate:
// the set-up says so, the log says why, and nothing is submitted until a
// rate is accepted.
TEST(SignalGenerator, ARefusedRateIsRecordedAndNothingIsSubmittedAtTheOldRate) {
  const std::vector<c32> block(100, c32(1.0f, 0.0f));
  // The three ways of setting a rate share one body through a callable. The rate text is the one
  // sent to the device, so Configure's row names 25000250, the corrected value, and not 25e6.
  const struct {
    const char* what;
    std::function<bool(SignalGenerator&)> set;
    const char* rate;
  } cases[] = {
      {"Configure",
       [](SignalGenerator& g) {
         ImpairmentSettings imp;
         imp.sampleRateErrorPpm = 10.0;
         return g.Configure(GeneratorSettings{1e9, -20.0, 25e6, 0, 0, 0.0f}, imp);
       },
       "25000250"},
      {"ConfigureDebug",
       [](SignalGenerator& g) {
         return g.ConfigureDebug(GeneratorSettings{1e9, -20.0, 10e6, 0, 0, 0.5f}, ImpairmentSettings());
       },
       "10000000"},
      {"SetSampleRate", [](SignalGenerator& g) { return g.SetSampleRate(2e6); }, "2000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o;
    SysErr::ClearErrors();
    o.device.SetSampleRateRefusal(-5);
    EXPECT_FALSE(c.set(o.generator));
    EXPECT_FALSE(o.generator.RateInForce());
    EXPECT_DOUBLE_EQ(o.device.SampleRate(), 50e6);  // what an earlier run left
    EXPECT_EQ(TakeRecords(), std::vector<std::string>{std::string("-6,Invalid operation;Sample rate of ") + c.rate +
                                                      " S/s refused by the device (status -5): nothing is played"});
    // Both kinds of submission must be dropped in the wrapper; the zero counts show that neither
    // reached the library.
    o.generator.SubmitTrigger();
    o.generator.SubmitIQ(block.data(), 100);
    EXPECT_EQ(o.device.CallCount("pxgSubmitIQ"), 0);
    EXPECT_EQ(o.device.CallCount("pxgSubmitTrigger"), 0);
    // Accepted again: submissions go through.
    o.device.SetSampleRateRefusal(0);
    // The same call succeeds once the refusal is lifted, so the block on submissions lasts only
    // until a rate is accepted, without reopening the unit.
    EXPECT_TRUE(c.set(o.generator));
    EXPECT_TRUE(o.generator.RateInForce());
    o.generator.SubmitIQ(block.data(), 100);
    EXPECT_EQ(o.device.AcceptedSamples(), 100);
    EXPECT_TRUE(TakeRecords().empty());
  }
}

// With a limit of zero samples the first transfer fails. The issue shows only after that
// submission, and Close clears it.
TEST(SignalGenerator, AFailedTransferShowsAsAConnectionIssue) {
  Opened o;
  o.device.FailAfterSamples(0);
  EXPECT_FALSE(o.generator.DeviceConnectionIssues());
  const std::vector<c32> block(10, c32(1.0f, 0.0f));
  o.generator.SubmitIQ(block.data(), 10);
  EXPECT_TRUE(o.generator.DeviceConnectionIssues());
  o.generator.Close();
  EXPECT_FALSE(o.generator.DeviceConnectionIssues());
}

}  // namespace

namespace {

// The main window opens on a worker thread while the GUI thread (and remote
// commands) keep asking IsOpen: the handle only ever shows -1 or the opened one.
TEST(SignalGenerator, OpenOnAWorkerWhileAnotherThreadAsks) {
  RecordingDevice device;
  device.SetUnits({{10000001, PXG41}});
  // The delay of 50 ms holds the open in progress long enough for the polling loop to overlap it.
  device.SetOpenResult(0, std::chrono::milliseconds(50));
  SignalGenerator g(device);
  std::atomic<bool> done{false};
  // The flag is raised after Open returns, so the loop below polls through the whole of the open.
  // The lambda refers to locals of the test, so the thread has to be joined before they go.
  std::thread worker([&] {
    EXPECT_TRUE(g.Open(10000001));
    done = true;
  });
  int seenOpen = 0, polls = 0;
  while (!done.load()) {
    const int h = g.Handle();
    EXPECT_TRUE(h == -1 || h == 0) << h;
    if (g.IsOpen()) ++seenOpen;
    ++polls;
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_GT(polls, 0);
  EXPECT_TRUE(g.IsOpen());
  const std::vector<DeviceCall> calls = device.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // One call in all, made on the worker: polling Handle and IsOpen did not touch the library.
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
}

}  // namespace
