// The exported API's frame: handle checks, pointer and value checks in that
// order, clamping, the device table and the status texts, against the
// simulated instrument.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "api_test_support.h"

namespace {

using apitest::Bounded;
using apitest::CloseAll;
using apitest::OpenSerial;
using apitest::UseUnits;

// NaN compares false with every number, so a range check written as "below the minimum or above
// the maximum" lets it through. The setters therefore need a finiteness check of their own, which
// the NaN and infinity rows pin down.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fixture for the tests that open simulated units. Open handles sit in a table shared by the whole
// process, so each test depends on its predecessor leaving no unit open.
class ApiTable : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has ended the test early. Several tests return with units still open,
  // while others expect handle 0 or a full set of eight empty slots.
  void TearDown() override { CloseAll(); }
};

// Every export that takes a handle, called with otherwise valid arguments.
struct HandleCall {
  const char* name;
  // Takes the handle as its only argument and returns the export's status, so one entry can be
  // replayed against several bad handles.
  std::function<int(int)> call;
};

// The table is written by hand: an export that takes a handle is covered by the bad-handle test
// only once it is added here.
std::vector<HandleCall> AllHandleCalls() {
  // These arguments are static because the lambdas run after this function has returned; static
  // variables also need no capture. The getters share them as output targets, so their values mean
  // nothing and the calls must stay on one thread. The array holds four floats because a count of
  // 2 means two I/Q pairs.
  static float iq[4] = {0.5f, 0.0f, 0.25f, 0.0f};
  static int i;
  static float f;
  static double d;
  static int16_t s1, s2;
  static PxgBool b;
  static PxgDeviceType t;
  static PxgTimebaseState tb;
  // Since the pointers and values are valid, a missing handle check cannot hide behind a -3 or -4
  // from a later check.
  return {
      {"pxgCloseDevice", [](int h) { return pxgCloseDevice(h); }},
      {"pxgAbort", [](int h) { return pxgAbort(h); }},
      {"pxgGetSerialNumber", [](int h) { return pxgGetSerialNumber(h, &i); }},
      {"pxgGetDeviceType", [](int h) { return pxgGetDeviceType(h, &t); }},
      {"pxgGetFirmwareVersion", [](int h) { return pxgGetFirmwareVersion(h, &i); }},
      {"pxgReadTemperature", [](int h) { return pxgReadTemperature(h, &f); }},
      {"pxgGetUSBStatus", [](int h) { return pxgGetUSBStatus(h); }},
      {"pxgSetRFOutputState", [](int h) { return pxgSetRFOutputState(h, PxgTrue); }},
      {"pxgGetRFOutputState", [](int h) { return pxgGetRFOutputState(h, &b); }},
      {"pxgSetTimebase", [](int h) { return pxgSetTimebase(h, PxgTimebaseInternal); }},
      {"pxgGetTimebase", [](int h) { return pxgGetTimebase(h, &tb); }},
      {"pxgSetTimebaseOffset", [](int h) { return pxgSetTimebaseOffset(h, 0.0); }},
      {"pxgGetTimebaseOffset", [](int h) { return pxgGetTimebaseOffset(h, &d); }},
      {"pxgSetFrequency", [](int h) { return pxgSetFrequency(h, 1e9); }},
      {"pxgGetFrequency", [](int h) { return pxgGetFrequency(h, &d); }},
      {"pxgSetSampleRate", [](int h) { return pxgSetSampleRate(h, 10e6); }},
      {"pxgGetSampleRate", [](int h) { return pxgGetSampleRate(h, &d); }},
      {"pxgSetLevel", [](int h) { return pxgSetLevel(h, -10.0); }},
      {"pxgGetLevel", [](int h) { return pxgGetLevel(h, &d); }},
      {"pxgSetAtten", [](int h) { return pxgSetAtten(h, 0); }},
      {"pxgGetIQScale", [](int h) { return pxgGetIQScale(h, &d); }},
      {"pxgSetIQOffset", [](int h) { return pxgSetIQOffset(h, 1, 1); }},
      {"pxgGetIQOffset", [](int h) { return pxgGetIQOffset(h, &s1, &s2); }},
      {"pxgSetDigitalTuning", [](int h) { return pxgSetDigitalTuning(h, PxgTrue); }},
      {"pxgGetDigitalTuning", [](int h) { return pxgGetDigitalTuning(h, &b); }},
      {"pxgSetTriggerLength", [](int h) { return pxgSetTriggerLength(h, 1e-3); }},
      {"pxgGetTriggerLength", [](int h) { return pxgGetTriggerLength(h, &d); }},
      {"pxgSetImbalanceCorrectionMode",
       [](int h) { return pxgSetImbalanceCorrectionMode(h, PxgImbalanceCorrectionSingle); }},
      {"pxgRecal", [](int h) { return pxgRecal(h); }},
      {"pxgSubmitIQ", [](int h) { return pxgSubmitIQ(h, iq, 2); }},
      {"pxgSubmitTrigger", [](int h) { return pxgSubmitTrigger(h); }},
      {"pxgFlush", [](int h) { return pxgFlush(h); }},
      {"pxgFlushAndWait", [](int h) { return pxgFlushAndWait(h); }},
      {"pxgOutputWaveform", [](int h) { return pxgOutputWaveform(h, iq, 2); }},
      {"pxgIsWaveformActive", [](int h) { return pxgIsWaveformActive(h, &b); }},
      {"pxgRepeatWaveform", [](int h) { return pxgRepeatWaveform(h, iq, 2); }},
      {"pxgOutputCW", [](int h) { return pxgOutputCW(h); }},
      {"pxgSetImpairAdd", [](int h) { return pxgSetImpairAdd(h, iq, 2); }},
      {"pxgSetImpairMul", [](int h) { return pxgSetImpairMul(h, iq, 2); }},
      {"pxgClearImpair", [](int h) { return pxgClearImpair(h); }},
      {"pxgPreset", [](int h) { return pxgPreset(h); }},
  };
}

TEST_F(ApiTable, BadHandlesGiveMinus2FromEveryExport) {
  UseUnits("PXG41:10000001");
  // Keeps the number of a handle that was valid a moment ago, to show that closing makes it
  // invalid again.
  const int closed = OpenSerial(10000001);
  ASSERT_GE(closed, 0);
  ASSERT_EQ(pxgCloseDevice(closed), 0);
  for (const HandleCall& c : AllHandleCalls()) {
    // -1 lies below the table, 8 is the first index past its eight slots, the closed handle names
    // a slot just emptied, and slot 3 was not opened in this test. As pxgCloseDevice is in the
    // list too, closing a handle a second time must also give -2.
    for (int h : {-1, 8, closed, 3}) EXPECT_EQ(Bounded([&] { return c.call(h); }), -2) << c.name << " handle " << h;
  }
}

TEST_F(ApiTable, ChecksRunHandleThenPointerThenValue) {
  UseUnits("PXG41:10000001");
  const int h = OpenSerial(10000001);
  ASSERT_GE(h, 0);
  // One I/Q pair, so a count of 1 would be valid and the counts 0 and -1 are the only fault in the
  // rows that pass this array.
  const float iq[2] = {0.1f, 0.1f};
  struct Case {
    const char* what;
    // Holds the result itself: the calls run in row order while the array is being initialised,
    // and the loop below only compares.
    int status;
    int expect;
  };
  // The order of checks shows in the rows with several faults. pxgSetImpairAdd with handle 9, null
  // and count 0 gives -2; with a good handle it gives -3; with a good pointer as well, the count
  // is reached and gives -4. The calls without a handle start at the pointer check.
  const Case cases[] = {
      {"bad handle with null and bad value", pxgSetImpairAdd(9, nullptr, 0), -2},
      {"null before bad value", pxgSetImpairAdd(h, nullptr, 0), -3},
      {"bad value", pxgSetImpairAdd(h, iq, 0), -4},
      {"mul null", pxgSetImpairMul(h, nullptr, 1), -3},
      {"mul count", pxgSetImpairMul(h, iq, -1), -4},
      {"repeat null", pxgRepeatWaveform(h, nullptr, 0), -3},
      {"repeat count", pxgRepeatWaveform(h, iq, 0), -4},
      {"submit null", pxgSubmitIQ(h, nullptr, 1), -3},
      {"getter null", pxgGetFrequency(h, nullptr), -3},
      {"offset getter one null", pxgGetIQOffset(h, nullptr, nullptr), -3},
      {"list null", pxgGetDeviceList(nullptr, nullptr), -3},
      {"list2 null count", pxgGetDeviceList2(nullptr, nullptr, nullptr), -3},
      {"open null", pxgOpenDevice(nullptr), -3},
      {"open by serial null", pxgOpenDeviceBySerial(nullptr, 10000001), -3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expect) << c.what;
}

// Values from outside that are not finite or not in their set are refused
// and change nothing.
TEST_F(ApiTable, NonFiniteAndOutOfSetValuesAreRefused) {
  UseUnits("PXG41:10000001");
  const int h = OpenSerial(10000001);
  ASSERT_GE(h, 0);
  // Settings as they stand after opening, read before any refused call, so that the end of the
  // test can tell a refusal from a partial change.
  double freq0 = 0, rate0 = 0, level0 = 0, trig0 = 0, ppm0 = 0;
  pxgGetFrequency(h, &freq0);
  pxgGetSampleRate(h, &rate0);
  pxgGetLevel(h, &level0);
  pxgGetTriggerLength(h, &trig0);
  pxgGetTimebaseOffset(h, &ppm0);

  struct Case {
    const char* what;
    // Deferred, unlike a stored status, so that the call itself runs inside Bounded in the loop.
    std::function<int()> call;
  };
  // The NaN is the first value of the second pair, so a check that looks at the first sample alone
  // would miss it.
  const float nanIQ[4] = {0.1f, 0.2f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
  const float infIQ[2] = {std::numeric_limits<float>::infinity(), 0.0f};
  // Out-of-range sample rates are refused, where frequencies are clamped: 12499 and 54e6+1 sit
  // just outside the accepted ends 12500 and 54e6. Attenuation must be even and within -50 to 20.
  // Both 3 and -3 are tried because the remainder of -3 by 2 is -1 in C++, so an oddness test
  // against 1 alone would let -3 pass.
  const std::vector<Case> cases = {
      {"frequency NaN", [&] { return pxgSetFrequency(h, kNaN); }},
      {"frequency +inf", [&] { return pxgSetFrequency(h, kInf); }},
      {"frequency -inf", [&] { return pxgSetFrequency(h, -kInf); }},
      {"sample rate NaN", [&] { return pxgSetSampleRate(h, kNaN); }},
      {"sample rate inf", [&] { return pxgSetSampleRate(h, kInf); }},
      {"sample rate 12499", [&] { return pxgSetSampleRate(h, 12499.0); }},
      {"sample rate 54e6+1", [&] { return pxgSetSampleRate(h, 54e6 + 1); }},
      {"sample rate negative", [&] { return pxgSetSampleRate(h, -1e6); }},
      {"level NaN", [&] { return pxgSetLevel(h, kNaN); }},
      {"level -inf", [&] { return pxgSetLevel(h, -kInf); }},
      {"trigger length NaN", [&] { return pxgSetTriggerLength(h, kNaN); }},
      {"trigger length inf", [&] { return pxgSetTriggerLength(h, kInf); }},
      {"timebase offset NaN", [&] { return pxgSetTimebaseOffset(h, kNaN); }},
      {"atten 21", [&] { return pxgSetAtten(h, 21); }},
      {"atten -52", [&] { return pxgSetAtten(h, -52); }},
      {"atten odd", [&] { return pxgSetAtten(h, 3); }},
      {"atten odd negative", [&] { return pxgSetAtten(h, -3); }},
      {"rf state 2", [&] { return pxgSetRFOutputState(h, static_cast<PxgBool>(2)); }},
      {"rf state -1", [&] { return pxgSetRFOutputState(h, static_cast<PxgBool>(-1)); }},
      {"timebase -1", [&] { return pxgSetTimebase(h, static_cast<PxgTimebaseState>(-1)); }},
      {"timebase 2", [&] { return pxgSetTimebase(h, static_cast<PxgTimebaseState>(2)); }},
      {"digital tuning -5", [&] { return pxgSetDigitalTuning(h, static_cast<PxgBool>(-5)); }},
      {"imbalance mode -1",
       [&] { return pxgSetImbalanceCorrectionMode(h, static_cast<PxgImbalanceCorrectionMode>(-1)); }},
      {"imbalance mode 2",
       [&] { return pxgSetImbalanceCorrectionMode(h, static_cast<PxgImbalanceCorrectionMode>(2)); }},
      {"submit NaN sample", [&] { return pxgSubmitIQ(h, nanIQ, 2); }},
      {"submit inf sample", [&] { return pxgSubmitIQ(h, infIQ, 1); }},
      {"repeat NaN sample", [&] { return pxgRepeatWaveform(h, nanIQ, 2); }},
      {"impair add NaN", [&] { return pxgSetImpairAdd(h, nanIQ, 2); }},
      {"impair mul inf", [&] { return pxgSetImpairMul(h, infIQ, 1); }},
  };
  for (const Case& c : cases) EXPECT_EQ(Bounded(c.call), -4) << c.what;

  double freq = 0, rate = 0, level = 0, trig = 0, ppm = 0;
  pxgGetFrequency(h, &freq);
  pxgGetSampleRate(h, &rate);
  pxgGetLevel(h, &level);
  pxgGetTriggerLength(h, &trig);
  pxgGetTimebaseOffset(h, &ppm);
  // Exact comparison is right here: both reads should return the same stored value, with no
  // accepted set between them.
  EXPECT_EQ(freq, freq0);
  EXPECT_EQ(rate, rate0);
  EXPECT_EQ(level, level0);
  EXPECT_EQ(trig, trig0);
  EXPECT_EQ(ppm, ppm0);
  // Starts as true so that the getter has to write the false. A repeat refused for its NaN sample
  // must not have started an output.
  PxgBool active = PxgTrue;
  EXPECT_EQ(pxgIsWaveformActive(h, &active), 0);
  EXPECT_EQ(active, PxgFalse);
  // Had the valid first pair of the NaN submission been queued before the refusal, this flush
  // would return 0.
  EXPECT_EQ(pxgFlush(h), 1) << "a refused submission queued nothing";
}

TEST_F(ApiTable, ClampsAndAcceptedEdges) {
  UseUnits("PXG41:10000001,PXG52:20000002");
  const int h41 = OpenSerial(10000001);
  const int h52 = OpenSerial(20000002);
  ASSERT_GE(h41, 0);
  ASSERT_GE(h52, 0);
  // The setter and getter both take the handle, so one getter serves both device types although
  // their frequency limits differ.
  struct Case {
    const char* what;
    int handle;
    std::function<int(int)> set;
    std::function<double(int)> get;
    int status;
    double value;
  };
  // This getter and the ones below start from 0, which no row expects, so a read that writes
  // nothing fails its row.
  auto freq = [](int h) {
    double v = 0;
    pxgGetFrequency(h, &v);
    return v;
  };
  auto rate = [](int h) {
    double v = 0;
    pxgGetSampleRate(h, &v);
    return v;
  };
  auto trig = [](int h) {
    double v = 0;
    pxgGetTriggerLength(h, &v);
    return v;
  };
  auto level = [](int h) {
    double v = 0;
    pxgGetLevel(h, &v);
    return v;
  };
  auto ppm = [](int h) {
    double v = 0;
    pxgGetTimebaseOffset(h, &v);
    return v;
  };
  // Status 2 reports a clamped setting and 0 one taken as given. Level is the exception: 20
  // becomes 10 and -130 becomes -120, both with status 0. The frequency limits depend on the type:
  // 25 GHz becomes 20 GHz on the PXG52, while 7 GHz becomes 6 GHz on the PXG41. Rows run in order
  // on the same two handles.
  const std::vector<Case> cases = {
      {"PXG41 29 MHz", h41, [](int h) { return pxgSetFrequency(h, 29e6); }, freq, 2, 30e6},
      {"PXG41 7 GHz", h41, [](int h) { return pxgSetFrequency(h, 7e9); }, freq, 2, 6e9},
      {"PXG41 1 GHz", h41, [](int h) { return pxgSetFrequency(h, 1e9); }, freq, 0, 1e9},
      {"PXG52 25 GHz", h52, [](int h) { return pxgSetFrequency(h, 25e9); }, freq, 2, 20e9},
      {"PXG52 50 kHz", h52, [](int h) { return pxgSetFrequency(h, 50e3); }, freq, 2, 100e3},
      {"PXG52 back to 1 GHz", h52, [](int h) { return pxgSetFrequency(h, 1e9); }, freq, 0, 1e9},
      {"rate 54e6", h41, [](int h) { return pxgSetSampleRate(h, 54e6); }, rate, 0, 54e6},
      {"rate 12500", h41, [](int h) { return pxgSetSampleRate(h, 12500.0); }, rate, 0, 12500.0},
      {"rate 10e6", h41, [](int h) { return pxgSetSampleRate(h, 10e6); }, rate, 0, 10e6},
      {"trigger 0", h41, [](int h) { return pxgSetTriggerLength(h, 0.0); }, trig, 2, 1e-7},
      {"trigger 1 s", h41, [](int h) { return pxgSetTriggerLength(h, 1.0); }, trig, 2, 0.1},
      {"trigger 1 ms", h41, [](int h) { return pxgSetTriggerLength(h, 1e-3); }, trig, 0, 1e-3},
      {"level 20", h41, [](int h) { return pxgSetLevel(h, 20.0); }, level, 0, 10.0},
      {"level -130", h41, [](int h) { return pxgSetLevel(h, -130.0); }, level, 0, -120.0},
      {"timebase offset 3 ppm", h41, [](int h) { return pxgSetTimebaseOffset(h, 3.0); }, ppm, 2, 2.0},
      {"timebase offset -1 ppm", h41, [](int h) { return pxgSetTimebaseOffset(h, -1.0); }, ppm, 0, -1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bounded([&] { return c.set(c.handle); }), c.status) << c.what;
    // Must follow the set in the same pass, since the next row may overwrite the same setting. The
    // comparison allows for rounding in the last places.
    EXPECT_DOUBLE_EQ(c.get(c.handle), c.value) << c.what;
  }
  // Includes both ends of the accepted range; the last value, -22, stays in force for the scale
  // read below.
  for (int dB : {-50, 20, 0, -2, -22}) EXPECT_EQ(pxgSetAtten(h41, dB), 0) << dB;
  double scale = 0;
  EXPECT_EQ(pxgGetIQScale(h41, &scale), 0);
  // 0.5 has an exact binary form, so no tolerance is needed.
  EXPECT_EQ(scale, 0.5);

  int16_t i = 0, q = 0;
  // The two offsets are limited separately: 2000 is cut to 1024 while -5 passes through, and one
  // clamped value is enough for status 2.
  EXPECT_EQ(pxgSetIQOffset(h41, 2000, -5), 2);
  pxgGetIQOffset(h41, &i, &q);
  EXPECT_EQ(i, 1024);
  EXPECT_EQ(q, -5);
  // Exactly at the limit counts as unadjusted. The next call clamps to the 1024 already in place
  // and still returns 2, so the status follows the request and not whether the stored value
  // changed.
  EXPECT_EQ(pxgSetIQOffset(h41, 1024, -5), 0);
  EXPECT_EQ(pxgSetIQOffset(h41, 2000, -5), 2);
}

TEST_F(ApiTable, FlushTwiceReportsNothingPending) {
  UseUnits("PXG41:10000001");
  const int h = OpenSerial(10000001);
  ASSERT_GE(h, 0);
  // Nothing has been submitted since the open, which gives 1, a positive status and not an error.
  EXPECT_EQ(pxgFlush(h), 1);
  const float iq[8] = {0.1f, 0, 0.2f, 0, 0.3f, 0, 0.4f, 0};
  EXPECT_EQ(pxgSubmitIQ(h, iq, 4), 0);
  EXPECT_EQ(pxgFlush(h), 0);
  // The flush before this one used up the pending state, so the same call now gives 1.
  EXPECT_EQ(pxgFlush(h), 1);
  // A count of 0 is accepted here, whereas pxgRepeatWaveform and pxgSetImpairAdd refuse it with
  // -4.
  EXPECT_EQ(pxgSubmitIQ(h, iq, 0), 0) << "an empty submission still counts";
  EXPECT_EQ(pxgFlush(h), 0);
  // Nothing is pending at this point, yet the waiting form returns 0 where pxgFlush would return
  // 1.
  EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  EXPECT_EQ(pxgFlush(h), 1);
}

TEST_F(ApiTable, OutputWaveformWithNullArrayStillFlushes) {
  UseUnits("PXG41:10000001");
  const int h = OpenSerial(10000001);
  ASSERT_GE(h, 0);
  const float iq[4] = {0.1f, 0, 0.2f, 0};
  EXPECT_EQ(pxgSubmitIQ(h, iq, 2), 0);
  // A null array is no error for this export, even with a count of 5; pxgRepeatWaveform returns -3
  // for null.
  EXPECT_EQ(Bounded([&] { return pxgOutputWaveform(h, nullptr, 5); }), 0);
  EXPECT_EQ(pxgFlush(h), 1) << "the earlier samples were flushed";
}

TEST_F(ApiTable, DeviceListCapacityAndClaimedUnits) {
  UseUnits("PXG41:10000001,PXG52:20000002");
  // -7 marks entries the call has not written.
  int serials[4] = {-7, -7, -7, -7};
  PxgDeviceType types[4] = {};
  // The count works both ways: array capacity on the way in, number of units listed on the way
  // out. It must be set again before each call, because the last result would otherwise become the
  // new capacity.
  int count = 0;
  EXPECT_EQ(pxgGetDeviceList(serials, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(serials[0], -7);
  // A negative capacity is treated as zero and comes back as 0, not as an error.
  count = -3;
  EXPECT_EQ(pxgGetDeviceList(serials, &count), 0);
  EXPECT_EQ(count, 0);

  count = 4;
  // Units appear in the order they were configured, with serials and types matched by index.
  EXPECT_EQ(pxgGetDeviceList2(serials, types, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(serials[0], 10000001);
  EXPECT_EQ(types[0], PXG41);
  EXPECT_EQ(serials[1], 20000002);
  EXPECT_EQ(types[1], PXG52);

  count = 1;
  // The serial array may be null in this form. Two units are present, but the capacity of 1 limits
  // the result to one.
  EXPECT_EQ(pxgGetDeviceList2(nullptr, types, &count), 0);
  EXPECT_EQ(count, 1);

  const int h = OpenSerial(10000001);
  ASSERT_GE(h, 0);
  count = 4;
  EXPECT_EQ(pxgGetDeviceList(serials, &count), 0);
  // An opened unit drops out of the list, so the remaining one moves up to index 0. Closing the
  // handle brings it back, as the last count of 2 shows.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(serials[0], 20000002);
  int again = -1;
  EXPECT_EQ(pxgOpenDeviceBySerial(&again, 10000001), -1) << "one unit is never opened twice";
  EXPECT_EQ(again, -1);
  EXPECT_EQ(pxgCloseDevice(h), 0);
  count = 4;
  EXPECT_EQ(pxgGetDeviceList(serials, &count), 0);
  EXPECT_EQ(count, 2);
}

TEST_F(ApiTable, OpenWithoutUnitsFailsAndLeavesTheHandle) {
  UseUnits("none");
  // No slot has this number, so any write to the handle by a failed open would show.
  int handle = 1234;
  EXPECT_EQ(pxgOpenDevice(&handle), -1);
  EXPECT_EQ(handle, 1234);
  EXPECT_EQ(pxgOpenDeviceBySerial(&handle, 10000001), -1);
  EXPECT_EQ(handle, 1234);
}

TEST_F(ApiTable, FlashFailureDuringTheCalibrationLoadFailsTheOpen) {
  // The second calibration page read stalls: the unit must not come up on
  // default calibration over a dead connection.
  UseUnits("PXG41:10000001", "stall=0xC3:2");
  int handle = 1234;
  // The unit is found, so the status is -5 for the failed transfer and not -1. Status 3 is
  // different again: there the open succeeds with calibration that fails its checksum.
  EXPECT_EQ(pxgOpenDeviceBySerial(&handle, 10000001), -5);
  EXPECT_EQ(handle, 1234);

  // The failed open released the unit: it opens once the fault is gone.
  UseUnits("PXG41:10000001");
  ASSERT_EQ(pxgOpenDeviceBySerial(&handle, 10000001), 0);
  EXPECT_EQ(pxgCloseDevice(handle), 0);
}

TEST_F(ApiTable, OpenDeviceTakesTheFirstListedUnit) {
  UseUnits("PXG52:20000002");
  int handle = -1;
  EXPECT_EQ(pxgOpenDevice(&handle), 0);
  // Opening takes the lowest empty slot, so this holds only while no other unit is open.
  ASSERT_EQ(handle, 0);
  int serial = 0;
  // Starts as the other type, so the getter must really write PXG52.
  PxgDeviceType type = PXG41;
  EXPECT_EQ(pxgGetSerialNumber(handle, &serial), 0);
  EXPECT_EQ(serial, 20000002);
  EXPECT_EQ(pxgGetDeviceType(handle, &type), 0);
  EXPECT_EQ(type, PXG52);
}

TEST_F(ApiTable, EightSlotsFillAndANinthOpenTouchesNoUnit) {
  std::string units;
  // Builds nine units, 10000001 to 10000009, joined by commas. The last digit is appended as text,
  // so the pattern holds only up to nine units.
  for (int k = 0; k < 9; ++k) units += (k ? "," : "") + std::string("PXG41:1000000") + std::to_string(k + 1) + ":nocal";
  UseUnits(units);
  for (int k = 0; k < 8; ++k) {
    int handle = -1;
    ASSERT_EQ(pxgOpenDeviceBySerial(&handle, 10000001 + k), 0);
    // Slots fill in order, so the eight opens return handles 0 to 7.
    EXPECT_EQ(handle, k);
  }
  // The counters are compared before and after the ninth open. Equal values mean the full table
  // was noticed before any request went to the unit.
  devsim::Counters before;
  ASSERT_TRUE(devsim::GetCounters("10000009", &before));
  int handle = 77;
  // Only the sign is fixed here: a full table must give an error, whichever code it is.
  EXPECT_LT(pxgOpenDeviceBySerial(&handle, 10000009), 0);
  EXPECT_EQ(handle, 77);
  devsim::Counters after;
  ASSERT_TRUE(devsim::GetCounters("10000009", &after));
  EXPECT_EQ(after.controlRequests, before.controlRequests);
  EXPECT_EQ(after.bulkTransfers, before.bulkTransfers);

  // Frees a slot in the middle of the table, so that the next open can tell the lowest empty slot
  // from one past the last used.
  EXPECT_EQ(pxgCloseDevice(3), 0);
  EXPECT_EQ(pxgOpenDeviceBySerial(&handle, 10000009), 0);
  EXPECT_EQ(handle, 3) << "the lowest empty slot";
}

// Listing on one thread while another opens and closes units: the set of
// claimed serial numbers is shared between them (ThreadSanitizer watches).
TEST_F(ApiTable, ListingWhileAnotherThreadOpensAndCloses) {
  UseUnits("PXG41:10000001:nocal,PXG52:20000002:nocal");
  std::atomic<bool> done{false};
  // The thread only counts failures; the total is asserted on the test's own thread after the
  // join.
  std::atomic<int> bad{0};
  std::thread lister([&] {
    while (!done.load()) {
      int serials[4];
      int count = 4;
      // The other thread holds at most one of the two units at a time, so a consistent list has
      // one or two entries.
      if (pxgGetDeviceList(serials, &count) != 0 || count < 1 || count > 2) ++bad;
    }
  });
  for (int k = 0; k < 4; ++k) {
    int handle = -1;
    // Even rounds open the PXG41 and odd rounds the PXG52, so both serial numbers enter and leave
    // the claimed set.
    const int opened = pxgOpenDeviceBySerial(&handle, k % 2 ? 20000002 : 10000001);
    // EXPECT and not ASSERT: returning from the test here would destroy a thread that is still
    // joinable, which ends the whole process.
    EXPECT_GE(opened, 0) << k;  // 3 for the PXG52 with blank calibration
    EXPECT_EQ(pxgCloseDevice(handle), 0) << k;
  }
  // Must come before the join, as the lister loops until it sees this flag.
  done = true;
  lister.join();
  EXPECT_EQ(bad.load(), 0);
}

// A PXG52 whose calibration fails its checksum opens, usable, with status 3.
TEST_F(ApiTable, OpenStatusFollowsTheCalibrationChecksum) {
  struct Case {
    const char* units;
    int serial;
    int status;
  };
  // Blank calibration gives 3 on a PXG52 but 0 on a PXG41, so the type matters as well as the
  // data.
  const Case cases[] = {
      {"PXG41:10000001:nocal", 10000001, 0},
      {"PXG41:10000001", 10000001, 0},
      {"PXG52:20000002:nocal", 20000002, 3},
      {"PXG52:20000099:badsum", 20000099, 3},  // a serial no cache file knows
      {"PXG52:20000002", 20000002, 0},
  };
  for (const Case& c : cases) {
    // Each row replaces the set of units, which is why the loop closes its handle before the next
    // pass.
    UseUnits(c.units);
    int handle = -1;
    EXPECT_EQ(pxgOpenDeviceBySerial(&handle, c.serial), c.status) << c.units;
    // Status 3 still delivers a valid handle. Callers have to treat only negative results as a
    // failed open; testing for nonzero would leave the unit claimed.
    ASSERT_GE(handle, 0) << c.units;
    const float iq[4] = {0.1f, 0, 0.1f, 0};
    EXPECT_EQ(pxgSubmitIQ(handle, iq, 2), 0) << c.units;
    EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(handle); }), 0) << c.units;
    EXPECT_EQ(pxgCloseDevice(handle), 0);
  }
}

TEST(ApiText, StatusTextsAndVersion) {
  struct Case {
    int status;
    const char* text;
  };
  // Codes without a text of their own share one fallback, including 3, which pxgOpenDeviceBySerial
  // does return. The comparison is exact, so the trailing space in the -999 text is part of the
  // contract.
  const Case cases[] = {
      {2, "One or more of the provided settings were adjusted."},
      {1, "There are no pending operations."},
      {0, "Function returned successfully. No error."},
      {-1, "Unable to open device."},
      {-2, "User specified invalid device index."},
      {-3, "One or more required pointer parameters were null."},
      {-4, "Required parameter found to have invalid value."},
      {-5, "There was a problem during USB data transfer."},
      {-9, "The waveform is already inactive."},
      {-10, "The auto pattern output is already active."},
      {-11, "Internal invalid operation error."},
      {-999, "Internal memory error. "},
      {-1000, "Internal file I/O error."},
      {3, "Unknown status"},
      {-6, "Unknown status"},
      {-12, "Unknown status"},
      {1000, "Unknown status"},
  };
  for (const Case& c : cases) EXPECT_STREQ(pxgGetErrorString(c.status), c.text) << c.status;
  EXPECT_STREQ(pxgGetAPIVersion(), "1.1.1");
}

// The flag takes no handle and belongs to the process, so it outlives the test; the last row
// leaves it off.
TEST(ApiText, PowerSavingCpuModeFlag) {
  struct Case {
    int arg;
    int expect;
  };
  // Only 1 switches the flag on. Each of 2 and 0 follows a 1, which shows that they clear the flag
  // and are not merely ignored.
  const Case cases[] = {{1, 1}, {2, 0}, {1, 1}, {0, 0}, {-1, 0}};
  for (const Case& c : cases) {
    pxgEnablePowerSavingCpuMode(c.arg);
    // Starts at a value no row expects, so a getter that writes nothing is noticed.
    int v = -1;
    pxgIsPowerSavingCpuModeEnabled(&v);
    EXPECT_EQ(v, c.expect) << c.arg;
  }
  pxgIsPowerSavingCpuModeEnabled(nullptr);  // ignored
}

}  // namespace
