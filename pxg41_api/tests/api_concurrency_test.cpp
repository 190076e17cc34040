// Calls from several threads on the library at once: a pattern started on
// one thread while another restarts or stops it, settings that must not undo
// or overtake each other, and an open that must not hold up the calls on a
// unit already streaming. What counts is what the simulated unit plays.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api_test_support.h"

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

}  // namespace
}  // namespace apiconc
