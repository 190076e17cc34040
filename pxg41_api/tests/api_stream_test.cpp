// Streaming through the API against the simulated instrument: abort, a unit
// unplugged mid-stream, two devices at once, and the repeating pattern and
// CW output with their waveform identity handshake.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api_test_support.h"
#include "device.h"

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

class ApiStream : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* s : {"10000001", "20000002"}) devsim::RecordSamples(s, false);
    CloseAll();
  }
};

// Ratio 1, single-point correction, fixed scale 0.5: a sample of value
// (m + 0.25) / 16384 plays as m (I with bit 0 cleared).
int OpenExact(int serial) {
  const int h = OpenSerial(serial);
  if (h < 0) return h;
  EXPECT_EQ(pxgSetImbalanceCorrectionMode(h, PxgImbalanceCorrectionSingle), 0);
  EXPECT_EQ(pxgSetSampleRate(h, 50e6), 0);
  EXPECT_EQ(pxgSetFrequency(h, 1e9), 0);
  EXPECT_EQ(pxgSetAtten(h, 0), 0);
  EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  return h;
}

// A realtime unit opened as above at the rate, the pipeline at rest. 25 MS/s
// is the lowest rate without interpolation (a 1 MiB transfer plays 10.5 ms).
int OpenRealtimeAt(double rate) {
  UseUnits("PXG41:10000001:nocal", "", "realtime");
  const int h = OpenExact(10000001);
  if (h < 0) return h;
  EXPECT_EQ(pxgSetSampleRate(h, rate), 0);
  EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  return h;
}

// Samples have left for the unit since it had played `base`: a transfer is
// in flight to it, or it played more. (The unit counts what it played only
// when the library handles events; a transfer submitted to it shows at once.)
bool SamplesLeftSince(uint64_t base) {
  return devsim::TransfersInFlight() > 0 || UnitCounters().samples > base;
}

TEST_F(ApiStream, AbortDropsTheQueuedStreamAndReturnsInBoundedTime) {
  UseUnits("PXG41:10000001:nocal", "", "realtime");
  const int h = OpenExact(10000001);
  ASSERT_GE(h, 0);
  // The lowest rate without interpolation: the stream takes 0.4 s to play.
  ASSERT_EQ(pxgSetSampleRate(h, 25e6), 0);
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  devsim::RecordSamples("10000001", true);

  const int nA = 10000000, nB = 100000;
  const std::vector<float> a = ConstantIQ(nA, 8192, 100);
  const std::vector<float> b = ConstantIQ(nB, -4096, -100);
  // The drop shows only when part of the 0.4 s stream is still queued when
  // the abort takes effect. A machine busy enough to play all of it while it
  // is being submitted leaves nothing to drop; that run proves nothing and the
  // scenario runs again. An abort that never drops anything fails every time.
  std::vector<uint32_t> words;
  size_t k = 0;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    devsim::TakeSamples("10000001");
    ASSERT_EQ(pxgSubmitIQ(h, a.data(), nA), 0);
    // Bounded, generously: an abort that waited for the queue to play out
    // would still return within a second here, so what shows the drop is the
    // capture below, not a stopwatch (which a sanitizer run on a busy machine
    // overran).
    EXPECT_EQ(Bounded([&] { return pxgAbort(h); }, milliseconds(20000)), 0);
    ASSERT_EQ(pxgSubmitIQ(h, b.data(), nB), 0);
    ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);

    words = devsim::TakeSamples("10000001");
    k = 0;
    while (k < words.size() && WordI(words[k]) == 8192 && WordQ(words[k]) == 100) ++k;
    if (k < static_cast<size_t>(nA)) break;
  }
  EXPECT_LT(k, static_cast<size_t>(nA)) << "the queued part of the aborted stream was dropped";
  ASSERT_EQ(words.size() - k, static_cast<size_t>(nB)) << "after the abort exactly the new stream plays";
  for (size_t j = k; j < words.size(); ++j) {
    ASSERT_EQ(WordI(words[j]), -4096) << j;
    ASSERT_EQ(WordQ(words[j]), -100) << j;
  }
}

// An abort ends the stream on purpose: the unit runs out of samples then,
// but that is the stream's end, not an underrun, however long the next
// stream takes to come (a new run's waveform is built in between).
TEST_F(ApiStream, AStreamEndedByAbortIsNoUnderrunBeforeTheNextOne) {
  const int h = OpenRealtimeAt(25e6);
  ASSERT_GE(h, 0);
  const devsim::Counters before = UnitCounters();
  // About 24 ms of output, under three transfers (which leave together, so
  // even a slow machine cannot starve them); the abort drops what is still
  // queued.
  const std::vector<float> a = ConstantIQ(600000, 8192, 100);
  ASSERT_EQ(pxgSubmitIQ(h, a.data(), 600000), 0);
  EXPECT_EQ(Bounded([&] { return pxgAbort(h); }), 0);
  const devsim::Counters aborted = UnitCounters();
  // Longer than the unit has left to play of it (at most two transfers).
  std::this_thread::sleep_for(milliseconds(100));
  // Less than one transfer: the next stream cannot starve itself.
  const std::vector<float> b = ConstantIQ(100000, -4096, -100);
  ASSERT_EQ(pxgSubmitIQ(h, b.data(), 100000), 0);
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  const devsim::Counters after = UnitCounters();
  EXPECT_GT(after.samples, aborted.samples);
  // A machine too slow to feed the first stream at 25 MS/s (a sanitizer run
  // on a crowded one) starves it before the abort: not what is looked at.
  if (aborted.underruns != before.underruns) GTEST_SKIP() << "the first stream ran dry before the abort";
  if (aborted.samples == before.samples) GTEST_SKIP() << "the abort dropped the whole first stream";
  EXPECT_EQ(after.underruns, aborted.underruns);
}

// A new stream's first transfers leave together, so a producer that is
// still starting up may pause for longer than one transfer plays (10.5 ms at
// 25 MS/s) without the unit running dry.
TEST_F(ApiStream, ANewStreamMayPauseLongerThanOneTransferPlays) {
  const int h = OpenRealtimeAt(25e6);
  ASSERT_GE(h, 0);
  const devsim::Counters before = UnitCounters();
  // A little over one transfer, a pause, then two more transfers' worth.
  const std::vector<float> a = ConstantIQ(300000, 1000, 1000);
  const std::vector<float> b = ConstantIQ(500000, -1000, -1000);
  ASSERT_EQ(pxgSubmitIQ(h, a.data(), 300000), 0);
  const auto paused = Clock::now();
  std::this_thread::sleep_for(milliseconds(13));
  const auto pause = Clock::now() - paused;
  ASSERT_EQ(pxgSubmitIQ(h, b.data(), 500000), 0);
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  const devsim::Counters after = UnitCounters();
  EXPECT_EQ(after.samples - before.samples, 800000u);
  // A pause the machine stretched past the idle time is a producer's real
  // stall, not a slow start.
  if (pause > milliseconds(15)) GTEST_SKIP() << "the machine held the pause past 15 ms";
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer slows the filter and transmit threads below the
  // unit's pace: the stream then runs dry wherever the machine falls behind.
  GTEST_SKIP() << "a thread-sanitized pipeline does not keep up with 25 MS/s";
#endif
  EXPECT_EQ(after.underruns, before.underruns);
}

// However a stream ends, its last samples are followed by the flush word: the
// unit plays them out and waits for the next stream, which comes when the
// caller has one, instead of running dry. Each burst is under one transfer
// at the unit and needs no filtering (25 MS/s), so none runs dry inside
// itself however slowly the machine feeds it. The stream an abort ends
// while the unit plays it is far longer than the abort takes to reach the
// unit: the abort comes when the stream's start has left (three transfers
// at once, the unit then has about 30 ms of it), and what the library sends
// after that keeps the unit busy until the abort's flush word follows.
TEST_F(ApiStream, EveryStreamEndLetsTheUnitWaitForTheNextStream) {
  struct Ending {
    const char* what;
    std::function<int(int h, const std::vector<float>& iq, int n)> play;
  };
  // 0.16 s of output; it fits the library's input ring, so the call that
  // queues it returns at once.
  constexpr int kLongStream = 4000000;
  const std::vector<float> longStream = ConstantIQ(kLongStream, 2000, -2000);
  const std::vector<Ending> endings = {
      {"flush and wait",
       [](int h, const std::vector<float>& iq, int n) {
         const int s = pxgSubmitIQ(h, iq.data(), n);
         return s != 0 ? s : pxgFlushAndWait(h);
       }},
      {"triggered burst",
       [](int h, const std::vector<float>& iq, int n) {
         const int t = pxgSubmitTrigger(h);
         const int s = t != 0 ? t : pxgSubmitIQ(h, iq.data(), n);
         return s != 0 ? s : pxgFlushAndWait(h);
       }},
      {"flush and wait, then abort",
       [](int h, const std::vector<float>& iq, int n) {
         int s = pxgSubmitIQ(h, iq.data(), n);
         if (s == 0) s = pxgFlushAndWait(h);
         return s != 0 ? s : pxgAbort(h);
       }},
      {"abort once the unit plays",
       [&longStream](int h, const std::vector<float>&, int) {
         const uint64_t from = UnitCounters().samples;
         const int s = pxgSubmitIQ(h, longStream.data(), kLongStream);
         const auto t0 = Clock::now();
         while (s == 0 && !SamplesLeftSince(from) && Clock::now() - t0 < milliseconds(10000))
           std::this_thread::sleep_for(milliseconds(1));
         return s != 0 ? s : pxgAbort(h);
       }},
      {"one-shot waveform", [](int h, const std::vector<float>& iq, int n) { return pxgOutputWaveform(h, iq.data(), n); }},
  };
  constexpr int kBurst = 200000;  // 8 ms of output
  const std::vector<float> iq = ConstantIQ(kBurst, 2000, -2000);
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.what);
    const int h = OpenRealtimeAt(25e6);
    ASSERT_GE(h, 0);
    devsim::ClearEvents("10000001");
    const devsim::Counters before = UnitCounters();
    for (int burst = 0; burst < 4; ++burst) {
      const uint64_t from = UnitCounters().samples;
      ASSERT_EQ(Bounded([&] { return e.play(h, iq, kBurst); }), 0);
      const uint64_t end = UnitCounters().samples;
      ASSERT_GT(end, from) << "burst " << burst << " played nothing";
      const std::vector<devsim::Event> ev = devsim::Events("10000001");
      bool flushed = false;
      for (const devsim::Event& x : ev) flushed = flushed || (x.kind == "flush" && x.sample == end);
      EXPECT_TRUE(flushed) << "burst " << burst << ": no flush word after its last sample (" << end << ")";
      // Longer than the unit has left to play of the burst.
      std::this_thread::sleep_for(milliseconds(60));
    }
    const devsim::Counters after = UnitCounters();
    EXPECT_GT(after.samples, before.samples);
#if !defined(__SANITIZE_THREAD__)
    // A thread-sanitized pipeline may take longer for a burst than a new
    // stream's start waits, so the burst may then leave in parts and run dry
    // between them.
    EXPECT_EQ(after.underruns, before.underruns);
#endif
    EXPECT_EQ(pxgCloseDevice(h), 0);
  }
}

// The trigger marker's state as the unit plays the sample at `sample`.
bool MarkerOnAt(const std::vector<devsim::Event>& ev, uint64_t sample) {
  bool on = false;
  for (const devsim::Event& e : ev) {
    if (e.sample > sample) break;
    if (e.kind == "marker_on") on = true;
    if (e.kind == "marker_off") on = false;
  }
  return on;
}

// An abort ends the triggered stream's marker with it: a stream after it that
// no trigger asked for plays without one, whether the marker was running or
// still waiting for the trigger's sample when the abort came.
TEST_F(ApiStream, AbortLeavesNoTriggerMarkerArmed) {
  struct Case {
    const char* what;
    int before;  // samples of the aborted stream before its trigger
    int after;   // ... after it
  };
  const Case cases[] = {
      {"marker running", 0, 1800000},
      {"trigger's sample not reached", 100000, 0},
  };
  const std::vector<float> a = ConstantIQ(1800000, 3000, 3000);
  const std::vector<float> b = ConstantIQ(1000000, -3000, 500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseUnits("PXG41:10000001:nocal");
    const int h = OpenExact(10000001);
    ASSERT_GE(h, 0);
    ASSERT_EQ(pxgSetTriggerLength(h, 0.1), 0);  // 5,000,000 samples at 50 MS/s
    devsim::ClearEvents("10000001");
    if (c.before > 0) {
      ASSERT_EQ(pxgSubmitIQ(h, a.data(), c.before), 0);
    }
    ASSERT_EQ(pxgSubmitTrigger(h), 0);
    if (c.after > 0) {
      ASSERT_EQ(pxgSubmitIQ(h, a.data(), c.after), 0);
    }
    ASSERT_EQ(Bounded([&] { return pxgAbort(h); }), 0);
    const uint64_t start = UnitCounters().samples;
    ASSERT_EQ(pxgSubmitIQ(h, b.data(), 1000000), 0);
    ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
    ASSERT_EQ(UnitCounters().samples - start, 1000000u);
    const std::vector<devsim::Event> ev = devsim::Events("10000001");
    EXPECT_FALSE(MarkerOnAt(ev, start)) << "the new stream starts with the marker on";
    for (const devsim::Event& e : ev) {
      EXPECT_FALSE(e.kind == "marker_on" && e.sample >= start) << "marker on at sample " << e.sample - start;
    }
    EXPECT_EQ(pxgCloseDevice(h), 0);
  }
}

// A trigger's marker has the length set when the trigger was submitted; a
// length set afterwards, while the trigger is still queued behind samples,
// is for the triggers after it.
TEST_F(ApiStream, TriggerKeepsTheLengthSetWhenItWasSubmitted) {
  const int h = OpenRealtimeAt(25e6);
  ASSERT_GE(h, 0);
  ASSERT_EQ(pxgSetTriggerLength(h, 1e-3), 0);
  devsim::ClearEvents("10000001");
  const uint64_t base = UnitCounters().samples;
  // 200 ms of output, more than the transfer ring holds: the trigger queued
  // behind it waits for the unit's pace.
  constexpr int kAhead = 5000000;
  const std::vector<float> ahead = ConstantIQ(kAhead, 100, 100);
  const std::vector<float> rest = ConstantIQ(1000000, 200, 200);
  ASSERT_EQ(pxgSubmitIQ(h, ahead.data(), kAhead), 0);
  ASSERT_EQ(pxgSubmitTrigger(h), 0);
  ASSERT_EQ(pxgSetTriggerLength(h, 20e-3), 0);
  const bool queued = UnitCounters().samples - base < static_cast<uint64_t>(kAhead);
  ASSERT_EQ(pxgSubmitIQ(h, rest.data(), 1000000), 0);
  ASSERT_EQ(pxgSubmitTrigger(h), 0);
  ASSERT_EQ(pxgSubmitIQ(h, rest.data(), 1000000), 0);
  ASSERT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
  if (!queued) GTEST_SKIP() << "the unit played the samples ahead of the trigger before the length was set";

  const std::vector<devsim::Event> ev = devsim::Events("10000001");
  std::vector<std::pair<uint64_t, uint64_t>> markers;  // (on, off) in samples from base
  for (size_t k = 0; k < ev.size(); ++k) {
    if (ev[k].kind != "marker_on") continue;
    const int off = apitest::FindEvent(ev, "marker_off", static_cast<int>(k));
    ASSERT_GE(off, 0);
    markers.emplace_back(ev[k].sample - base, ev[static_cast<size_t>(off)].sample - base);
  }
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(markers[0].first, static_cast<uint64_t>(kAhead));
  EXPECT_EQ(markers[0].second - markers[0].first, 25000u) << "1 ms at 25 MS/s";
  EXPECT_EQ(markers[1].first, static_cast<uint64_t>(kAhead) + 1000000u);
  EXPECT_EQ(markers[1].second - markers[1].first, 500000u) << "20 ms at 25 MS/s";
}

// A producer that starts with less than the held start's three transfers and
// then trickles: its first samples leave for the unit within 100 ms, rather
// than once the third transfer (or, at 50 MS/s, even the first) is full.
// Measured in the producer's own steps, each at least 5 ms, so a slow machine
// only makes the bound more generous.
TEST_F(ApiStream, ASlowProducersFirstSamplesAreNotHeldBack) {
  struct Case {
    double rate;
    const char* start;  // what the first 150,000 samples make at the unit
  };
  const Case cases[] = {
      {10e6, "600,000 samples (interpolated by 4): two full transfers and part of a third, filled at step 47"},
      {50e6, "150,000 samples: part of the first transfer, filled at step 113"},
  };
  const std::vector<float> first = ConstantIQ(150000, 1000, -1000);
  const std::vector<float> trickle = ConstantIQ(1000, 1000, -1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const int h = OpenRealtimeAt(c.rate);
    ASSERT_GE(h, 0);
    const uint64_t base = UnitCounters().samples;
    ASSERT_EQ(devsim::TransfersInFlight(), 0);
    ASSERT_EQ(pxgSubmitIQ(h, first.data(), 150000), 0);
    int steps = 0;
    for (; steps < 80 && !SamplesLeftSince(base); ++steps) {
      ASSERT_EQ(pxgSubmitIQ(h, trickle.data(), 1000), 0);
      std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(Bounded([&] { return pxgAbort(h); }), 0);
    EXPECT_GT(UnitCounters().samples, base);
#if defined(__SANITIZE_THREAD__)
    // A thread-sanitized filter may take tens of milliseconds for the first
    // samples alone; held back, they would still wait past step 40.
    EXPECT_LT(steps, 40);
#else
    EXPECT_LE(steps, 20) << "first samples left for the unit only after " << steps << " steps of at least 5 ms";
#endif
    EXPECT_EQ(pxgCloseDevice(h), 0);
  }
}

// The rings get back every sample an abort discards, filtered or not.
TEST_F(ApiStream, AbortGivesBothRingsBackWhole) {
  UseUnits("PXG41:10000001:nocal", "", "realtime");
  pxg::Device dev;
  ASSERT_GE(dev.Open(10000001), 0);
  ASSERT_EQ(dev.SetSampleRate(10e6, false), 0);
  std::vector<c32> iq(3000000, c32(0.1f, -0.1f));
  ASSERT_EQ(dev.SubmitIQ(iq.data(), static_cast<int>(iq.size())), 0);
  EXPECT_LT(dev.OutputRingFree(), pxg::kRingCapacity);
  EXPECT_EQ(Bounded([&] { return dev.Abort(); }, milliseconds(5000)), 0);
  EXPECT_EQ(dev.InputRingFree(), pxg::kRingCapacity);
  EXPECT_EQ(dev.OutputRingFree(), pxg::kRingCapacity);
  EXPECT_TRUE(dev.IsIdle());
  dev.Close(true);
}

TEST_F(ApiStream, UnpluggedMidStreamReportsMinus5AndClosesCleanly) {
  UseUnits("PXG41:10000001:nocal");
  const int h = OpenExact(10000001);
  ASSERT_GE(h, 0);
  const devsim::Counters c = UnitCounters();
  ASSERT_TRUE(devsim::SetFaults("10000001", "unplug=" + std::to_string(c.bulkTransfers + 4)));

  const std::vector<float> iq = ConstantIQ(500000, 1000, 1000);
  int status = 0;
  for (int k = 0; k < 40 && status == 0; ++k) status = Bounded([&] { return pxgSubmitIQ(h, iq.data(), 500000); });
  if (status == 0) status = Bounded([&] { return pxgFlushAndWait(h); });
  EXPECT_EQ(status, -5);

  float temp = 0;
  PxgBool rf = PxgFalse;
  double ppm = 0;
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  const std::vector<Case> cases = {
      {"usb status", [&] { return pxgGetUSBStatus(h); }},
      {"submit", [&] { return pxgSubmitIQ(h, iq.data(), 1000); }},
      {"trigger", [&] { return pxgSubmitTrigger(h); }},
      {"flush and wait", [&] { return pxgFlushAndWait(h); }},
      {"abort", [&] { return pxgAbort(h); }},
      {"temperature", [&] { return pxgReadTemperature(h, &temp); }},
      {"rf state", [&] { return pxgGetRFOutputState(h, &rf); }},
      {"timebase offset", [&] { return pxgGetTimebaseOffset(h, &ppm); }},
      {"timebase", [&] { return pxgSetTimebase(h, PxgTimebaseExternal); }},
      {"output waveform", [&] { return pxgOutputWaveform(h, iq.data(), 100); }},
      {"repeat waveform", [&] { return pxgRepeatWaveform(h, iq.data(), 100); }},
      {"abort stops the pattern", [&] { return pxgAbort(h); }},
  };
  for (const Case& k : cases) EXPECT_EQ(Bounded(k.call, milliseconds(10000)), -5) << k.what;
  EXPECT_EQ(Bounded([&] { return pxgCloseDevice(h); }, milliseconds(10000)), 0);

  // Plugged in again, the unit opens and streams.
  UseUnits("PXG41:10000001:nocal");
  const int again = OpenExact(10000001);
  ASSERT_GE(again, 0);
  EXPECT_EQ(pxgSubmitIQ(again, iq.data(), 1000), 0);
  EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(again); }), 0);
  EXPECT_EQ(pxgCloseDevice(again), 0);
}

// A PXG41 and a PXG52 stream at once from two threads, each exactly.
TEST_F(ApiStream, TwoDevicesStreamAtOnceFromTwoThreads) {
  UseUnits("PXG41:10000001:nocal,PXG52:20000002:nocal");
  const int h41 = OpenExact(10000001);
  const int h52 = OpenExact(20000002);
  ASSERT_GE(h41, 0);
  ASSERT_GE(h52, 0);
  for (const char* s : {"10000001", "20000002"}) {
    devsim::RecordSamples(s, true);
    devsim::TakeSamples(s);
  }
  constexpr int kBlock = 65536, kBlocks = 24;
  auto stream = [&](int h, uint32_t seed, std::atomic<int>* bad) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-16000, 16000);
    std::vector<float> iq(2 * kBlock);
    for (int b = 0; b < kBlocks; ++b) {
      for (float& v : iq) v = static_cast<float>((d(rng) + 0.25) / 16384.0);
      if (pxgSubmitIQ(h, iq.data(), kBlock) != 0) ++*bad;
    }
    if (pxgFlushAndWait(h) != 0) ++*bad;
  };
  std::atomic<int> bad{0};
  Bounded([&] {
    std::thread t1(stream, h41, 41u, &bad);
    std::thread t2(stream, h52, 52u, &bad);
    t1.join();
    t2.join();
    return 0;
  });
  EXPECT_EQ(bad.load(), 0);
  struct Unit {
    const char* serial;
    uint32_t seed;
  };
  for (const Unit& u : {Unit{"10000001", 41u}, Unit{"20000002", 52u}}) {
    SCOPED_TRACE(u.serial);
    const std::vector<uint32_t> words = devsim::TakeSamples(u.serial);
    ASSERT_EQ(words.size(), static_cast<size_t>(kBlock) * kBlocks);
    std::mt19937 rng(u.seed);
    std::uniform_int_distribution<int> d(-16000, 16000);
    size_t wrong = 0;
    for (size_t k = 0; k < words.size(); ++k) {
      const int mI = d(rng), mQ = d(rng);
      if (WordI(words[k]) != static_cast<int16_t>(mI & ~1) || WordQ(words[k]) != mQ) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(ApiPattern, PatternGrowsToTenMillisecondsOfSamples) {
  struct Case {
    double rate;
    size_t n;
    size_t expect;
  };
  const Case cases[] = {{50e6, 1, 524288}, {12500, 1, 128}, {12500, 125, 125}, {54e6, 3, 786432}, {1e6, 20000, 20000}};
  for (const Case& c : cases) {
    std::vector<c32> p(c.n);
    for (size_t k = 0; k < c.n; ++k) p[k] = c32(static_cast<float>(k), 1.0f);
    pxg::GrowPattern(&p, c.rate);
    ASSERT_EQ(p.size(), c.expect) << c.rate;
    for (size_t k = 0; k < p.size(); ++k) ASSERT_EQ(p[k].real(), static_cast<float>(k % c.n)) << k;
  }
}

int LastWaveformId(const std::string& serial) {
  const std::vector<devsim::Event> ev = devsim::Events(serial);
  for (auto it = ev.rbegin(); it != ev.rend(); ++it)
    if (it->kind == "waveform_id") return static_cast<int>(it->Field("id"));
  return 0;
}

// A (re)starting pattern call returns once the unit reports the new identity,
// or gives up on that after a second: the unit reports it only with the status
// read of the next round of transfers, which a loaded machine may not reach
// in time. So the unit must already play the identity, or the call must have
// waited its second; either way it must go on to play it.
void ExpectStartPlaysIdentity(const std::string& serial, int id, const std::function<int()>& start) {
  const auto t0 = Clock::now();
  EXPECT_EQ(Bounded(start), 0);
  const auto took = Clock::now() - t0;
  if (LastWaveformId(serial) != id) {
    EXPECT_GE(took, milliseconds(1000)) << "returned before the unit played the new identity, without waiting for it";
  }
  while (LastWaveformId(serial) != id && Clock::now() - t0 < milliseconds(30000))
    std::this_thread::sleep_for(milliseconds(2));
  EXPECT_EQ(LastWaveformId(serial), id);
}

PxgBool Active(int h) {
  PxgBool a = PxgFalse;
  EXPECT_EQ(pxgIsWaveformActive(h, &a), 0);
  return a;
}

TEST_F(ApiStream, CwAndRepeatingPatternsRestartWithAFlippedIdentity) {
  UseUnits("PXG41:10000001:nocal");
  const int h = OpenExact(10000001);
  ASSERT_GE(h, 0);
  EXPECT_EQ(LastWaveformId("10000001"), 0);

  ExpectStartPlaysIdentity("10000001", 1, [&] { return pxgOutputCW(h); });
  EXPECT_EQ(Active(h), PxgTrue);
  devsim::RecordSamples("10000001", true);
  std::vector<uint32_t> cw;
  const auto t0 = Clock::now();
  while (cw.size() < 100000 && Clock::now() - t0 < milliseconds(5000)) {
    std::this_thread::sleep_for(milliseconds(2));
    const std::vector<uint32_t> more = devsim::TakeSamples("10000001");
    cw.insert(cw.end(), more.begin(), more.end());
  }
  devsim::RecordSamples("10000001", false);
  ASSERT_FALSE(cw.empty());
  for (uint32_t w : cw) {
    ASSERT_EQ(WordI(w), 16384);
    ASSERT_EQ(WordQ(w), 0);
  }

  EXPECT_EQ(pxgFlush(h), -10);
  EXPECT_EQ(pxgFlushAndWait(h), -10);
  EXPECT_EQ(Active(h), PxgTrue);
  const float none[2] = {0, 0};
  EXPECT_EQ(pxgRepeatWaveform(h, none, 0), -4);
  EXPECT_EQ(pxgRepeatWaveform(h, nullptr, 1), -3);
  EXPECT_EQ(Active(h), PxgTrue);

  // A restarting setter: the pattern comes back under the other identity.
  ExpectStartPlaysIdentity("10000001", 0, [&] { return pxgSetLevel(h, -30.0); });
  EXPECT_EQ(Active(h), PxgTrue);

  const float three[6] = {0.5f, 0.0f, 0.0f, 0.5f, -0.5f, 0.0f};
  ExpectStartPlaysIdentity("10000001", 1, [&] { return pxgRepeatWaveform(h, three, 3); });
  EXPECT_EQ(Active(h), PxgTrue);

  // A submission stops the pattern for good.
  const std::vector<float> iq = ConstantIQ(1000, 10, 10);
  EXPECT_EQ(Bounded([&] { return pxgSubmitIQ(h, iq.data(), 1000); }), 0);
  EXPECT_EQ(Active(h), PxgFalse);
  EXPECT_EQ(Bounded([&] { return pxgFlushAndWait(h); }), 0);
}

// The status read of a round is begun ahead of its samples, so the last
// report can be a round old; the identity being one bit, after a second flip
// such a report matches the new value while the unit still plays the old one.
TEST_F(ApiStream, IdentityWaitTakesOnlyReportsReadAfterTheFlip) {
  UseUnits("PXG41:10000001:nocal");
  pxg::Device dev;
  ASSERT_GE(dev.Open(10000001), 0);
  dev.ToggleWaveformID();
  const std::vector<c32> iq(1000, c32(0.1f, 0.1f));
  ASSERT_EQ(dev.SubmitIQ(iq.data(), static_cast<int>(iq.size())), 0);
  ASSERT_EQ(Bounded([&] { return dev.FlushAndWait(); }), 0);
  ASSERT_EQ(LastWaveformId("10000001"), 1);

  dev.ToggleWaveformID();
  EXPECT_FALSE(dev.WaitForWaveformID(100)) << "nothing under the new identity was sent, let alone reported";
  EXPECT_EQ(LastWaveformId("10000001"), 1);
  dev.Close(true);
}

TEST_F(ApiStream, PatternSurvivesSettersAndEndsOnAFailedTransfer) {
  UseUnits("PXG41:10000001:nocal");
  const int h = OpenExact(10000001);
  ASSERT_GE(h, 0);
  EXPECT_EQ(Bounded([&] { return pxgOutputCW(h); }), 0);
  for (const auto& set : std::vector<std::function<int()>>{
           [&] { return pxgSetFrequency(h, 2e9); }, [&] { return pxgSetSampleRate(h, 1e6); },
           [&] { return pxgSetAtten(h, -10); }, [&] { return pxgSetIQOffset(h, 5, -5); },
           [&] { return pxgSetDigitalTuning(h, PxgFalse); }, [&] { return pxgSetTimebaseOffset(h, 0.5); },
           [&] { return pxgSetSampleRate(h, 50e6); }}) {
    EXPECT_GE(Bounded(set), 0);
    EXPECT_EQ(Active(h), PxgTrue);
  }
  const devsim::Counters c = UnitCounters();
  // Transfers in flight are submitted but not yet counted as run: leave a
  // margin so the failing one is still ahead.
  ASSERT_TRUE(devsim::SetFaults("10000001", "bulk_fail=" + std::to_string(c.bulkTransfers + 14)));
  const auto t0 = Clock::now();
  while (pxgGetUSBStatus(h) == 0 && Clock::now() - t0 < milliseconds(30000)) std::this_thread::sleep_for(milliseconds(2));
  EXPECT_EQ(pxgGetUSBStatus(h), -5);
  EXPECT_EQ(Active(h), PxgTrue) << "a pattern that ended on a failure stays marked active";
  EXPECT_EQ(Bounded([&] { return pxgAbort(h); }), -5);
  EXPECT_EQ(Active(h), PxgFalse);
  EXPECT_EQ(Bounded([&] { return pxgCloseDevice(h); }), 0);
}

}  // namespace
