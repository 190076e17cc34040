// Calls from several threads on the library at once: a pattern started on
// one thread while another restarts or stops it, settings that must not undo
// or overtake each other, and an open that must not hold up the calls on a
// unit already streaming. What counts is what the simulated unit plays.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api_test_support.h"
#include "pxg41_cal_format.h"
#include "pxg_api_service.h"

namespace apiconc {
namespace {

using apitest::Bounded;
using apitest::CloseAll;
using apitest::ConstantIQ;
using apitest::OpenSerial;
using apitest::UnitCounters;
using apitest::UseUnits;
using apitest::WordI;
using apitest::WordQ;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const char kSerial41[] = "10000001";
const char kSerial52[] = "20000002";

// The filter thread shifts a frequency's residual digitally, by at most half
// the lowest output rate: the synthesiser lies within this of the request.
constexpr double kShiftLimitHz = 0.5 * 22e6;

class ApiConcurrency : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* s : {kSerial41, kSerial52}) devsim::RecordSamples(s, false);
    CloseAll();
  }
};

// Ratio 1, single-point correction, fixed scale 0.5 at 1 GHz: a sample of
// value (m + 0.25) / 16384 plays as m (I with bit 0 cleared).
int OpenPlain(int serial, double rate) {
  const int h = OpenSerial(serial);
  if (h < 0) return h;
  EXPECT_EQ(pxgSetImbalanceCorrectionMode(h, PxgImbalanceCorrectionSingle), 0);
  EXPECT_EQ(pxgSetSampleRate(h, rate), 0);
  EXPECT_EQ(pxgSetFrequency(h, 1e9), 0);
  EXPECT_EQ(pxgSetAtten(h, 0), 0);
  EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  return h;
}


// The RF frequency of the unit's last synthesiser calibration; -1 if none.
double UnitFrequency(const char* serial) {
  double hz = -1.0;
  for (const devsim::Event& e : devsim::Events(serial))
    if (e.kind == "synth_cal") hz = e.Field("rf_hz");
  return hz;
}

PxgBool IsActive(int h) {
  PxgBool a = PxgFalse;
  EXPECT_EQ(pxgIsWaveformActive(h, &a), 0);
  return a;
}

// One thread starts patterns and CW while another stops and restarts them
// with setters and submissions. Every call returns, and the pattern started
// last plays under the setting made last, after the restart that made it.
TEST_F(ApiConcurrency, PatternStartsRacingRestartsAndSubmissionsStayOrdered) {
  // At the unit's pace a stop waits for the pattern thread's submission to
  // find room in the ring, and a start for the unit to play the new pattern:
  // the calls overlap for milliseconds at a time.
  UseUnits("PXG41:10000001:nocal", "", "realtime");
  const int h = OpenPlain(10000001, 50e6);
  ASSERT_GE(h, 0);
  const std::uint64_t misuse = devsim::MisuseCount();
#if defined(__SANITIZE_THREAD__)
  // The sanitizer reports an unordered start or stop itself; a few dozen
  // cycles give it every pairing.
  constexpr int kCycles = 40;
#else
  constexpr int kCycles = 100;
#endif
  const std::vector<float> block = ConstantIQ(20000, 1000, 1000);
  // The last pattern: three words in a row, told apart from everything else.
  const int last[3][2] = {{3000, -3000}, {-6000, 6000}, {9000, 100}};
  std::vector<float> lastPattern;
  for (const auto& w : last) {
    lastPattern.push_back(static_cast<float>((w[0] + 0.25) / 16384.0));
    lastPattern.push_back(static_cast<float>((w[1] + 0.25) / 16384.0));
  }
  const double frequencies[] = {1.5e9, 2e9, 1.2e9, 3e9};
  constexpr double kLastFrequency = 1e9;  // no residual: the samples play as sent

  std::atomic<int> failed{0};
  // The last start comes after the last submission (which stops a pattern
  // for good), and the last restart after the last start.
  std::atomic<bool> changesDone{false};
  std::atomic<bool> startsDone{false};
  Bounded(
      [&] {
        // Random pauses keep the two threads from settling into lock step.
        std::thread starter([&] {
          std::mt19937 rng(1);
          for (int k = 0; k < kCycles; ++k) {
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 10000));
            const std::vector<float> p = ConstantIQ(1 + k % 5, 100 * k, -50 * k);
            const int s = k % 3 == 0 ? pxgOutputCW(h) : pxgRepeatWaveform(h, p.data(), 1 + k % 5);
            if (s != 0) ++failed;
          }
          while (!changesDone.load()) std::this_thread::sleep_for(milliseconds(1));
          if (pxgRepeatWaveform(h, lastPattern.data(), 3) != 0) ++failed;
          startsDone = true;
        });
        std::thread changer([&] {
          std::mt19937 rng(2);
          for (int k = 0; k < kCycles; ++k) {
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 10000));
            int s = 0;
            switch (k % 6) {
              case 0: s = pxgSetFrequency(h, frequencies[(k / 6) % 4]); break;
              case 1: s = pxgSetDigitalTuning(h, (k / 6) % 2 == 0 ? PxgFalse : PxgTrue); break;
              case 2: s = pxgSubmitIQ(h, block.data(), 20000); break;
              case 3: s = pxgSetAtten(h, (k / 6) % 2 == 0 ? -10 : 0); break;
              case 4: s = pxgSetSampleRate(h, (k / 6) % 2 == 0 ? 25e6 : 50e6); break;
              case 5: s = pxgSetIQOffset(h, (k / 6) % 2 == 0 ? 8 : 0, 0); break;
            }
            if (s < 0) ++failed;
          }
          // The settings in force after this: tuning on, 0 dB, 50 MS/s, no
          // offset; the frequency comes last, after the last start.
          for (const std::function<int()>& set : std::vector<std::function<int()>>{
                   [&] { return pxgSetDigitalTuning(h, PxgTrue); }, [&] { return pxgSetAtten(h, 0); },
                   [&] { return pxgSetSampleRate(h, 50e6); }, [&] { return pxgSetIQOffset(h, 0, 0); }})
            if (set() < 0) ++failed;
          changesDone = true;
          while (!startsDone.load()) std::this_thread::sleep_for(milliseconds(1));
          devsim::ClearEvents(kSerial41);  // the unit keeps a bounded number
          if (pxgSetFrequency(h, kLastFrequency) != 0) ++failed;
        });
        starter.join();
        changer.join();
        return 0;
      },
      milliseconds(120000));
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(devsim::MisuseCount(), misuse);

  // The restart of the last call left the last pattern playing.
  EXPECT_EQ(IsActive(h), PxgTrue);
  double hz = 0.0;
  EXPECT_EQ(pxgGetFrequency(h, &hz), 0);
  EXPECT_EQ(hz, kLastFrequency);
  EXPECT_NEAR(UnitFrequency(kSerial41), kLastFrequency, kShiftLimitHz);
  devsim::RecordSamples(kSerial41, true);
  std::vector<uint32_t> words;
  const auto t0 = Clock::now();
  while (words.size() < 30000 && Clock::now() - t0 < milliseconds(20000)) {
    std::this_thread::sleep_for(milliseconds(2));
    const std::vector<uint32_t> more = devsim::TakeSamples(kSerial41);
    words.insert(words.end(), more.begin(), more.end());
  }
  devsim::RecordSamples(kSerial41, false);
  ASSERT_GE(words.size(), 30000u) << "the pattern plays on";
  // In pattern order from wherever the recording began.
  int at = -1;
  for (int j = 0; j < 3; ++j)
    if (WordI(words[0]) == (last[j][0] & ~1) && WordQ(words[0]) == last[j][1]) at = j;
  ASSERT_GE(at, 0) << WordI(words[0]) << "," << WordQ(words[0]);
  for (size_t k = 0; k < words.size(); ++k) {
    const int j = static_cast<int>((static_cast<size_t>(at) + k) % 3);
    ASSERT_EQ(WordI(words[k]), last[j][0] & ~1) << k;
    ASSERT_EQ(WordQ(words[k]), last[j][1]) << k;
  }

  EXPECT_EQ(Bounded([&] { return pxgAbort(h); }), 0);
  EXPECT_EQ(IsActive(h), PxgFalse);
}

// A call that sets the frequency again after changing something else (the
// rate, a recalibration) re-sets the frequency in force when it does so: a
// frequency another thread set meanwhile stays.
TEST_F(ApiConcurrency, RateChangesAndRecalsNeverUndoAFrequencySetMeanwhile) {
  struct Case {
    const char* what;
    std::function<int(int h, int k)> call;
  };
  const std::vector<Case> cases = {
      {"pxgSetSampleRate", [](int h, int k) { return pxgSetSampleRate(h, k % 2 == 0 ? 25e6 : 50e6); }},
      {"pxgRecal", [](int h, int) { return pxgRecal(h); }},
  };
  constexpr int kSets = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseUnits("PXG41:10000001:nocal");
    const int h = OpenPlain(10000001, 50e6);
    ASSERT_GE(h, 0);
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    // Two threads make the call: while one holds the device, the other's
    // read of the frequency and its setting it again lie far apart.
    std::atomic<int> calls[2] = {{0}, {0}};
    int undone = 0;
    double set = 1e9;
    Bounded(
        [&] {
          auto other = [&](int t) {
            for (int k = t; !done.load(); ++k) {
              if (c.call(h, k) < 0) ++failed;
              ++calls[t];
            }
          };
          std::thread first(other, 0);
          std::thread second(other, 1);
          // Nobody else chooses a frequency, so the one in force is always
          // the one this thread set last. Each check waits until the other
          // threads have ended the call they were in and made one more.
          for (int k = 0; k < kSets; ++k) {
            devsim::ClearEvents(kSerial41);  // the unit keeps a bounded number
            set = 1e9 + 100e6 * (1 + k % 9);
            if (pxgSetFrequency(h, set) != 0) ++failed;
            const int seen[2] = {calls[0].load(), calls[1].load()};
            for (int t = 0; t < 2; ++t)
              while (calls[t].load() < seen[t] + 2) std::this_thread::sleep_for(std::chrono::microseconds(100));
            double now = 0.0;
            pxgGetFrequency(h, &now);
            if (now != set) ++undone;
          }
          done = true;
          first.join();
          second.join();
          return 0;
        },
        milliseconds(300000));
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(undone, 0) << "times the frequency went back to an earlier one";
    double now = 0.0;
    EXPECT_EQ(pxgGetFrequency(h, &now), 0);
    EXPECT_EQ(now, set);
    EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
    EXPECT_NEAR(UnitFrequency(kSerial41), set, kShiftLimitHz);
    EXPECT_EQ(pxgCloseDevice(h), 0);
  }
}

// A realtime unit at 25 MS/s (a 1 MiB transfer plays 10.5 ms) with 300 ms of
// samples queued: the transmit thread is at most a few transfers ahead of
// the unit, so what the call after them changes meets samples still queued.
constexpr int kQueued = 7500000;

int OpenRealtimeWithQueue(int mI, int mQ) {
  UseUnits("PXG41:10000001:nocal", "", "realtime");
  const int h = OpenPlain(10000001, 25e6);
  if (h < 0) return h;
  devsim::ClearEvents(kSerial41);
  devsim::RecordSamples(kSerial41, true);
  devsim::TakeSamples(kSerial41);
  const std::vector<float> queued = ConstantIQ(kQueued, mI, mQ);
  EXPECT_EQ(pxgSubmitIQ(h, queued.data(), kQueued), 0);
  return h;
}

// The user offset is added to each sample as it leaves: the samples
// submitted before the call leave with the offset of their time, those after
// it with the new one.
TEST_F(ApiConcurrency, SamplesSubmittedBeforeAnIQOffsetChangeLeaveWithTheOldOffset) {
  const int h = OpenRealtimeWithQueue(2000, -2000);
  ASSERT_GE(h, 0);
  EXPECT_EQ(Bounded([&] { return pxgSetIQOffset(h, 100, -60); }), 0);
  const std::vector<float> after = ConstantIQ(100000, 2000, -2000);
  EXPECT_EQ(pxgSubmitIQ(h, after.data(), 100000), 0);
  EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);

  const std::vector<uint32_t> words = devsim::TakeSamples(kSerial41);
  ASSERT_EQ(words.size(), static_cast<size_t>(kQueued) + 100000u);
  size_t moved = 0;
  for (size_t k = 0; k < static_cast<size_t>(kQueued); ++k)
    if (WordI(words[k]) != 2000 || WordQ(words[k]) != -2000) ++moved;
  EXPECT_EQ(moved, 0u) << "samples queued before the call that left with another offset";
  for (size_t k = kQueued; k < words.size(); ++k) {
    ASSERT_EQ(WordI(words[k]), 2100) << k;
    ASSERT_EQ(WordQ(words[k]), -2060) << k;
  }
}

// The reference is a bit of every control word, the retune's too: a retune
// queued before the reference changes still sends the old one.
TEST_F(ApiConcurrency, RetunesQueuedBeforeATimebaseChangeKeepTheirReference) {
  const int h = OpenRealtimeWithQueue(1000, 1000);
  ASSERT_GE(h, 0);
  constexpr double kRetune = 2e9;
  EXPECT_EQ(pxgSetFrequency(h, kRetune), 0);
  EXPECT_EQ(Bounded([&] { return pxgSetTimebase(h, PxgTimebaseExternal); }), 0);
  EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);

  const std::vector<devsim::Event> ev = devsim::Events(kSerial41);
  int retune = -1;
  for (int k = 0; k < static_cast<int>(ev.size()); ++k)
    if (ev[k].kind == "synth_cal" && std::abs(ev[k].Field("rf_hz") - kRetune) <= kShiftLimitHz) retune = k;
  ASSERT_GE(retune, 0) << "the retune reached the unit";
  // Its control words: the one that turns the RF off before the synthesiser
  // moves and the one that turns it on again after.
  const int rfOn = apitest::FindEvent(ev, "control", retune);
  ASSERT_GE(rfOn, 0);
  int externalRef = -1;
  for (int k = 0; k < static_cast<int>(ev.size()); ++k) {
    if (ev[k].kind != "control") continue;
    if (k <= rfOn) {
      EXPECT_EQ(ev[k].Field("internal_ref"), 1) << "control word " << k << " of the retune or before";
    }
    if (externalRef < 0 && ev[k].Field("internal_ref") == 0) externalRef = k;
  }
  EXPECT_GT(externalRef, rfOn) << "the reference changes after the retune queued before it";
  EXPECT_EQ(devsim::TakeSamples(kSerial41).size(), static_cast<size_t>(kQueued));
}

// A unit streaming with 150 ms of samples ahead of the unit keeps its calls
// going while another unit opens: opening one builds its large rings and
// loads its calibration, which must not hold up the other.
TEST_F(ApiConcurrency, OpeningAUnitDoesNotHoldUpAnotherUnitStreaming) {
  UseUnits("PXG41:10000001:nocal,PXG52:20000002:nocal", "", "realtime");
  const int h41 = OpenPlain(10000001, 25e6);
  ASSERT_GE(h41, 0);
  constexpr std::uint64_t kLead = 3750000;  // 150 ms at 25 MS/s
  constexpr int kBlock = 125000;              // 5 ms
  const std::vector<float> block = ConstantIQ(kBlock, 500, 500);
  const std::uint64_t start = UnitCounters(kSerial41).samples;
  std::atomic<bool> stop{false};
  std::atomic<int> failed{0};
  std::atomic<std::uint64_t> submitted{0};
  // Longest time one submission took while the other unit opened.
  std::atomic<long> longestUs{0};
  std::atomic<bool> opening{false};
  std::thread streamer([&] {
    while (!stop.load()) {
      const std::uint64_t played = UnitCounters(kSerial41).samples - start;
      if (submitted.load() > played + kLead) {
        std::this_thread::sleep_for(milliseconds(1));
        continue;
      }
      const bool during = opening.load();
      const auto t0 = Clock::now();
      if (pxgSubmitIQ(h41, block.data(), kBlock) != 0) ++failed;
      const long us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
      if (during && us > longestUs.load()) longestUs = us;
      submitted += kBlock;
    }
  });
  // The stream is well under way (and ahead) before the open.
  const auto t0 = Clock::now();
  while (submitted.load() < 3 * kLead && Clock::now() - t0 < milliseconds(20000)) std::this_thread::sleep_for(milliseconds(2));
  const devsim::Counters before = UnitCounters(kSerial41);
  opening = true;
  const auto openStart = Clock::now();
  const int h52 = Bounded([] { return OpenSerial(20000002); });
  const auto openTook = Clock::now() - openStart;
  opening = false;
  const devsim::Counters after = UnitCounters(kSerial41);
  stop = true;
  streamer.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_GE(h52, 0);
  EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(h41); }), 0);
  EXPECT_GT(after.samples, before.samples);
  // Held for the open, a call waits for most of it; as it is, a submission
  // takes no longer than the ring needs to take its block.
  const long openUs = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(openTook).count());
  EXPECT_LT(longestUs.load(), openUs / 2) << "a submission on the other unit waited for the open (open took " << openUs
                                          << " us)";
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer slows the transmit thread below the unit's pace: the
  // stream then runs dry wherever the machine falls behind.
  GTEST_SKIP() << "a thread-sanitized pipeline does not keep up with 25 MS/s";
#endif
  EXPECT_EQ(after.underruns, before.underruns) << "the streaming unit ran dry while the other opened";
}


// A producer that keeps the rings full holds the handle's lock for most of the
// time, and asks for it again at once: every other call on the handle still
// gets its turn after the submission in progress, never behind a row of them.
TEST_F(ApiConcurrency, NoCallWaitsBehindMoreThanOneSubmissionOfAProducerKeepingTheRingsFull) {
  UseUnits("PXG41:10000001:nocal", "", "realtime");
  const int h = OpenPlain(10000001, 25e6);
  ASSERT_GE(h, 0);
  constexpr int kBlock = 2500000;  // 100 ms at 25 MS/s
  const std::vector<float> block = ConstantIQ(kBlock, 700, -700);
  std::atomic<bool> stop{false};
  std::atomic<int> submissions{0};
  std::atomic<int> failed{0};
  std::thread producer([&] {
    while (!stop.load()) {
      if (pxgSubmitIQ(h, block.data(), kBlock) != 0) ++failed;
      ++submissions;
    }
  });
  // The rings hold about 0.9 s: from here on each submission waits for room.
  const auto t0 = Clock::now();
  while (submissions.load() < 12 && Clock::now() - t0 < milliseconds(60000)) std::this_thread::sleep_for(milliseconds(2));

  struct Setter {
    const char* what;
    std::function<int(int k)> call;
  };
  const std::vector<Setter> setters = {
      {"pxgSetFrequency", [&](int k) { return pxgSetFrequency(h, 1e9 + 1e6 * k); }},
      {"pxgSetLevel", [&](int k) { return pxgSetLevel(h, -20.0 - k); }},
      {"pxgSetSampleRate", [&](int k) { return pxgSetSampleRate(h, k % 2 == 0 ? 50e6 : 25e6); }},
      {"pxgSetIQOffset", [&](int k) { return pxgSetIQOffset(h, static_cast<int16_t>(k % 2 * 10), 0); }},
      {"pxgSetDigitalTuning", [&](int k) { return pxgSetDigitalTuning(h, k % 2 == 0 ? PxgFalse : PxgTrue); }},
      {"pxgSetTimebaseOffset", [&](int k) { return pxgSetTimebaseOffset(h, 0.1 * (k % 2)); }},
      {"pxgFlushAndWait", [&](int) { return pxgFlushAndWait(h); }},
      {"pxgAbort", [&](int) { return pxgAbort(h); }},
  };
  // The most submissions that ended while one call was made: the one in
  // progress when it asked, and one that asked just before it.
  std::vector<int> mostPassed(setters.size(), 0);
  std::vector<int> calls(setters.size(), 0);
  Bounded(
      [&] {
        for (int round = 0; round < 2; ++round) {
          for (size_t k = 0; k < setters.size(); ++k) {
            const int before = submissions.load();
            if (setters[k].call(round) < 0) ++failed;
            mostPassed[k] = std::max(mostPassed[k], submissions.load() - before);
            ++calls[k];
          }
        }
        stop = true;
        pxgAbort(h);
        producer.join();
        return 0;
      },
      milliseconds(180000));
  EXPECT_EQ(failed.load(), 0);
  for (size_t k = 0; k < setters.size(); ++k) {
    EXPECT_EQ(calls[k], 2) << setters[k].what;
    EXPECT_LE(mostPassed[k], 2) << setters[k].what << ": submissions that went ahead of one call";
  }
}

// 25 MS/s at the unit's pace: the rings and the transfers in flight hold
// about 0.9 s, and the transfers alone (12 of 1 MiB) at most 3.2 M samples.
constexpr int kLongBlock = 12000000;
constexpr std::uint64_t kTransfersInFlight = 12u * 262144u;

// Every call that aborts announces it before it waits for the handle's lock:
// a submission that holds the lock while it waits for ring space then drains
// at once, and the call returns once the transfers already in flight have
// played, as pxgAbort does, not once the submission would have been queued.
TEST_F(ApiConcurrency, EveryAbortingCallCutsAnotherThreadsSubmissionShort) {
  struct Case {
    const char* what;
    std::function<int(int h)> call;
    bool closes;
  };
  const std::vector<Case> cases = {
      {"pxgAbort", [](int h) { return pxgAbort(h); }, false},
      {"pxgSetRFOutputState off", [](int h) { return pxgSetRFOutputState(h, PxgFalse); }, false},
      {"pxgSetRFOutputState on", [](int h) { return pxgSetRFOutputState(h, PxgTrue); }, false},
      {"pxgRecal", [](int h) { return pxgRecal(h); }, false},
      {"pxgCloseDevice", [](int h) { return pxgCloseDevice(h); }, true},
      {"pxgPreset", [](int h) { return pxgPreset(h); }, true},
  };
  const std::vector<float> block = ConstantIQ(kLongBlock, 300, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseUnits("PXG41:10000001:nocal", "", "realtime");
    const int h = OpenPlain(10000001, 25e6);
    ASSERT_GE(h, 0);
    std::atomic<int> started{0};
    std::atomic<bool> stop{false};
    std::thread producer([&] {
      while (!stop.load()) {
        ++started;
        if (pxgSubmitIQ(h, block.data(), kLongBlock) < 0) break;  // the handle is gone
      }
    });
    std::uint64_t played = 0;
    int status = 0;
    Bounded(
        [&] {
          // The third submission finds the rings full and waits for room for
          // most of its samples.
          while (started.load() < 3) std::this_thread::sleep_for(milliseconds(1));
          const std::uint64_t third = UnitCounters(kSerial41).samples;
          while (UnitCounters(kSerial41).samples < third + 1000000) std::this_thread::sleep_for(milliseconds(1));
          const std::uint64_t before = UnitCounters(kSerial41).samples;
          status = c.call(h);
          played = UnitCounters(kSerial41).samples - before;
          stop = true;
          if (!c.closes) pxgAbort(h);
          producer.join();
          return 0;
        },
        milliseconds(120000));
    EXPECT_EQ(status, 0);
    // Behind the submission it would have played its whole rest, 8 M or more.
    EXPECT_LE(played, kTransfersInFlight + 1000000u) << "samples the unit played while the call waited";
    CloseAll();
  }
}

// A call that looked the handle up before a close or a preset took the lock
// waits behind it, then finds the handle gone: it fails as a call made after
// them does, never waiting for ring space nobody frees nor reporting success
// for what no unit does. One that went first has ended before the close.
TEST_F(ApiConcurrency, ACallThatWaitedBehindACloseOrAPresetNeverRunsOnTheClosedDevice) {
  struct Closer {
    const char* what;
    std::function<int(int h)> call;
  };
  const std::vector<Closer> closers = {
      {"pxgCloseDevice", [](int h) { return pxgCloseDevice(h); }},
      {"pxgPreset", [](int h) { return pxgPreset(h); }},
  };
  const std::vector<float> inFlight = ConstantIQ(4000000, 200, 200);
  // Past what the rings hold: behind a close, nothing would ever make room.
  const std::vector<float> pastTheRings = ConstantIQ(kLongBlock, 200, 200);
  struct Call {
    const char* what;
    std::function<int(int h)> call;
  };
  const std::vector<Call> calls = {
      {"pxgSubmitIQ, a short block", [&](int h) { return pxgSubmitIQ(h, inFlight.data(), 1000); }},
      {"pxgSubmitIQ, past the rings", [&](int h) { return pxgSubmitIQ(h, pastTheRings.data(), kLongBlock); }},
      {"pxgSetFrequency", [](int h) { return pxgSetFrequency(h, 2e9); }},
      {"pxgFlushAndWait", [](int h) { return pxgFlushAndWait(h); }},
      {"pxgCalSetGainAtten", [](int h) { return pxgCalSetGainAtten(h, 1, 2); }},
  };
  constexpr int kRuns = 3;
  for (const Closer& closer : closers) {
    for (const Call& call : calls) {
      for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(std::string(closer.what) + " then " + call.what + ", run " + std::to_string(run));
        UseUnits("PXG41:10000001:nocal", "", "realtime");
        const int h = OpenPlain(10000001, 25e6);
        ASSERT_GE(h, 0);
        // Transfers in flight: the close's abort waits for them to play.
        ASSERT_EQ(pxgSubmitIQ(h, inFlight.data(), 4000000), 0);
        std::atomic<int> order{0};
        int closerEnded = 0;
        int callEnded = 0;
        int closed = 0;
        const int status = Bounded(
            [&] {
              std::atomic<bool> closingStarted{false};
              std::thread closing([&] {
                closingStarted = true;
                closed = closer.call(h);
                closerEnded = ++order;
              });
              while (!closingStarted.load()) std::this_thread::yield();
              std::this_thread::sleep_for(std::chrono::microseconds(300));
              const int s = call.call(h);
              callEnded = ++order;
              closing.join();
              return s;
            },
            milliseconds(30000));
        EXPECT_EQ(closed, 0);
        if (status != PXG_STATUS_INVALID_DEVICE) {
          EXPECT_EQ(status, 0);
          EXPECT_LT(callEnded, closerEnded) << "a call that succeeded ended after the close";
        }
        CloseAll();
      }
    }
  }
}

// The flash frame of the service calls: the check that the unit is quiet
// and the flash access itself run while no other thread can start output on
// the handle. Either the call refuses or the output waits until it has
// finished; the unit never gets samples or words while in flash access.
TEST_F(ApiConcurrency, FlashAccessAndOutputStartedOnAnotherThreadNeverMeet) {
  struct Output {
    const char* what;
    std::function<int(int h, const std::vector<float>& iq)> start;
  };
  const std::vector<Output> outputs = {
      {"pxgRepeatWaveform", [](int h, const std::vector<float>& iq) { return pxgRepeatWaveform(h, iq.data(), 4); }},
      {"pxgSubmitIQ",
       [](int h, const std::vector<float>& iq) {
         const int s = pxgSubmitIQ(h, iq.data(), static_cast<int>(iq.size() / 2));
         return s != 0 ? s : pxgFlushAndWait(h);
       }},
  };
  const std::vector<float> iq = ConstantIQ(20000, 400, 400);
  constexpr int kRounds = 16;
  auto block = std::make_unique<Pxg41CalData>();
  for (const Output& out : outputs) {
    SCOPED_TRACE(out.what);
    UseUnits("PXG41:10000001");
    const int h = OpenPlain(10000001, 50e6);
    ASSERT_GE(h, 0);
    devsim::ClearEvents(kSerial41);
    int refused = 0;
    int done = 0;
    std::atomic<int> failed{0};
    Bounded(
        [&] {
          for (int k = 0; k < kRounds; ++k) {
            // The output starts once the unit has answered the access's
            // first page read, or at once in every other round.
            const std::uint64_t reads = UnitCounters(kSerial41).pageReads;
            int s = 0;
            std::thread access([&] { s = pxgMemReadAdjustments(h, *block); });
            if (k % 2 == 0) {
              const auto t0 = Clock::now();
              while (UnitCounters(kSerial41).pageReads == reads && Clock::now() - t0 < milliseconds(5000))
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            const std::uint64_t before = UnitCounters(kSerial41).samples;
            if (out.start(h, iq) != 0) ++failed;
            const auto t0 = Clock::now();
            while (UnitCounters(kSerial41).samples == before && Clock::now() - t0 < milliseconds(5000))
              std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (pxgAbort(h) != 0) ++failed;
            access.join();
            if (s == -11) ++refused;
            else if (s == 0) ++done;
            else ++failed;
          }
          return 0;
        },
        milliseconds(120000));
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(refused + done, kRounds);
    EXPECT_GE(done, kRounds / 2) << "the accesses begun before the output";
    const std::vector<devsim::Event> ev = devsim::Events(kSerial41);
    int accesses = 0;
    int met = 0;
    for (int k = 0; k < static_cast<int>(ev.size()); ++k) {
      if (ev[k].kind != "spi_mode" || ev[k].Field("on") != 1) continue;
      ++accesses;
      int end = k + 1;
      for (; end < static_cast<int>(ev.size()) && ev[end].kind != "spi_mode"; ++end)
        if (ev[end].kind.rfind("flash_", 0) != 0) ++met;
      ASSERT_LT(end, static_cast<int>(ev.size())) << "flash access left on";
      if (ev[end].sample != ev[k].sample) ++met;
    }
    EXPECT_EQ(accesses, done);
    EXPECT_EQ(met, 0) << "words or samples the unit got in flash access";
    CloseAll();
  }
}

// A recalibration refreshes the temperature, then retunes once; a failure
// of any of its steps is its answer.
TEST_F(ApiConcurrency, RecalRetunesOnceAndReportsAFailedStep) {
  UseUnits("PXG41:10000001:nocal");
  int h = OpenPlain(10000001, 50e6);
  ASSERT_GE(h, 0);
  devsim::ClearEvents(kSerial41);
  EXPECT_EQ(pxgRecal(h), 0);
  EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  int retunes = 0;
  for (const devsim::Event& e : devsim::Events(kSerial41))
    if (e.kind == "synth_cal") ++retunes;
  EXPECT_EQ(retunes, 1);

  // The temperature read fails: the connection is gone.
  ASSERT_TRUE(devsim::SetFaults(kSerial41, "stall=0xB1"));
  EXPECT_LT(Bounded([&] { return pxgRecal(h); }), 0);
}
}  // namespace
}  // namespace apiconc
