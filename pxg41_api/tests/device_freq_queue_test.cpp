// Frequency changes queued faster than the unit takes them: the cap on changes
// still waiting for the transmit thread, the early send of a command buffer
// that a long run of changes has filled, and an abort of a stream with
// changes still queued.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api_test_support.h"
#include "device.h"

namespace {

using apitest::Bounded;
using apitest::UnitCounters;
using apitest::UseUnits;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const char kSerial[] = "10000001";
constexpr uint64_t kGranuleBytes = 32768;
constexpr uint64_t kGranuleWords = kGranuleBytes / 4;

int CountEvents(const std::string& kind) {
  int n = 0;
  for (const devsim::Event& e : devsim::Events(kSerial))
    if (e.kind == kind) ++n;
  return n;
}

// A call started now and collected later; one that never returns ends the
// process instead of hanging the run (as apitest::Bounded does).
template <class R>
class Pending {
 public:
  template <class F>
  explicit Pending(F f) {
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    result_ = task->get_future();
    std::thread([task] { (*task)(); }).detach();
  }
  bool Done() const { return result_.wait_for(milliseconds(0)) == std::future_status::ready; }
  R Get(milliseconds limit) {
    if (result_.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "call did not return within " << limit.count() << " ms";
      std::fflush(stdout);
      std::_Exit(1);
    }
    return result_.get();
  }

 private:
  std::future<R> result_;
};

// Ratio 1 and single-point correction: no filter tail, every submitted sample
// is played, and setting changes drop nothing after them.
void OpenPlain(pxg::Device& dev) {
  ASSERT_GE(dev.Open(10000001), 0);
  ASSERT_EQ(dev.SetImbalanceCorrectionMode(PxgImbalanceCorrectionSingle), 0);
  ASSERT_EQ(dev.SetSampleRate(50e6, false), 0);
  ASSERT_EQ(dev.GetOutputFilterDelay(), 0);
  ASSERT_EQ(Bounded([&] { return dev.FlushAndWait(); }), 0);
}

// Changes a frequency n times between two values of the same synthesiser band.
void ChangeFrequency(pxg::Device& dev, int n) {
  for (int k = 0; k < n; ++k) ASSERT_EQ(dev.SetFrequency(k % 2 ? 1.2e9 : 1.1e9), 0) << k;
}

class DeviceFreqQueue : public ::testing::Test {
 protected:
  void TearDown() override { devsim::RecordSamples(kSerial, false); }
};

// The transmit thread is held on a transfer the unit never completes while 512
// changes wait for it: the next change waits and gives up after one second
// with nothing queued or stored; one that waits while the thread moves again
// goes through.
//
// The library gives up on the hung transfer after its two-second time-out
// (the unit then counts as failed), so the scenario can be judged only when
// everything up to the check that a waiting change still waits happened
// within those two seconds. A machine too busy for that runs the scenario
// again; one that never manages it skips with a message.
TEST_F(DeviceFreqQueue, ChangeBeyondThePendingLimitWaitsAndTimesOut) {
  const auto kHold = milliseconds(2000);
  constexpr int kAttempts = 5;
  double slowestMs = 0.0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    SCOPED_TRACE(attempt);
    UseUnits("PXG41:10000001:nocal");
    pxg::Device dev;
    OpenPlain(dev);
    const uint64_t misuse = devsim::MisuseCount();
    auto close = [&] {
      Bounded([&] {
        dev.Close(true);
        return 0;
      });
      EXPECT_EQ(devsim::MisuseCount(), misuse);
    };

    // The first transfer from now on hangs (fault counts restart here); the
    // transmit thread stops when it needs that transfer's ring slot again,
    // which twelve more full buffers of samples bring about well before the
    // queued changes are reached.
    ASSERT_TRUE(devsim::SetFaults(kSerial, "bulk_hang=1"));
    const std::vector<c32> iq(4000000, c32(0.25f, -0.25f));
    const auto held = Clock::now();
    const PxgStatus submitted = dev.SubmitIQ(iq.data(), static_cast<int>(iq.size()));
    int firstRefused = -1;
    for (int k = 0; k < pxg::kMaxPendingFreq && firstRefused < 0; ++k)
      if (dev.SetFrequency(1e9 + 1e5 * k) != 0) firstRefused = k;
    const int pendingBefore = dev.PendingFrequencyChanges();
    const auto start = Clock::now();
    const PxgStatus beyond = Bounded([&] { return dev.SetFrequency(2e9); }, milliseconds(60000));
    const auto waitedMs = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    const int pendingAfter = dev.PendingFrequencyChanges();
    double hz = 0;
    const PxgStatus got = dev.GetFrequency(&hz);
    Pending<PxgStatus> waiting([&] { return dev.SetFrequency(2.1e9); });
    std::this_thread::sleep_for(milliseconds(50));
    const bool waited = !waiting.Done();
    const double windowMs = std::chrono::duration<double, std::milli>(Clock::now() - held).count();
    // Unplugging completes the hung transfer; the thread goes on, failing.
    devsim::Unplug(kSerial);
    const PxgStatus late = waiting.Get(milliseconds(60000));
    // The waiting change has its own second: if the thread, set free, took
    // no change within it, the machine was too slow to judge, unless the
    // thread never moves again (a fault).
    bool threadMovedLate = false;
    if (late == -11) {
      const auto moveStart = Clock::now();
      while (!threadMovedLate && Clock::now() - moveStart < std::chrono::seconds(120)) {
        threadMovedLate = dev.PendingFrequencyChanges() < pxg::kMaxPendingFreq;
        std::this_thread::sleep_for(milliseconds(1));
      }
      ASSERT_TRUE(threadMovedLate) << "the transmit thread never moved after the unplug";
    }

    if (windowMs >= static_cast<double>(kHold.count()) || threadMovedLate) {
      slowestMs = std::max(slowestMs, windowMs);
      std::printf("attempt %d: %s; again\n", attempt,
                  threadMovedLate ? "the released thread took no change within the waiting change's second"
                                  : "the scenario outlasted the transfer's time-out");
      close();
      continue;
    }
    EXPECT_EQ(submitted, 0);
    EXPECT_EQ(firstRefused, -1);
    ASSERT_EQ(pendingBefore, pxg::kMaxPendingFreq) << "the transmit thread was not held";
    EXPECT_EQ(beyond, -11);
    EXPECT_GE(waitedMs, 999);
    EXPECT_EQ(pendingAfter, pxg::kMaxPendingFreq);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(hz, 1e9 + 1e5 * (pxg::kMaxPendingFreq - 1));
    EXPECT_TRUE(waited) << "a change beyond the limit waits";
    EXPECT_EQ(late, 0);
    EXPECT_EQ(dev.GetFrequency(&hz), 0);
    EXPECT_EQ(hz, 2.1e9);
    const auto drainStart = Clock::now();
    while (dev.PendingFrequencyChanges() > 0 && Clock::now() - drainStart < std::chrono::seconds(120))
      std::this_thread::sleep_for(milliseconds(1));
    EXPECT_EQ(dev.PendingFrequencyChanges(), 0);
    close();
    return;
  }
  GTEST_SKIP() << "the machine was too busy to hold the scenario within the transfer's time-out in " << kAttempts
               << " attempts (slowest " << slowestMs << " ms)";
}

// A long run of changes alone: once a buffer holds 25 of them it goes out at
// its next 32 KiB boundary, so no transfer grows past 32 KiB even though the
// run fills several; no change is lost at the cuts.
TEST_F(DeviceFreqQueue, LongRunOfChangesGoesOutIn32KiBTransfers) {
  UseUnits("PXG41:10000001:nocal");
  pxg::Device dev;
  OpenPlain(dev);
  devsim::ClearEvents(kSerial);
  const devsim::Counters before = UnitCounters(kSerial);

  constexpr int kChanges = 1200;
  // The transmit thread also sends what it holds after 16 ms without news;
  // a test process descheduled that long (a crowded machine, sanitizers)
  // gets such sends, so the upper bound below holds only without a gap.
  auto longestGap = Clock::duration::zero();
  auto last = Clock::now();
  for (int k = 0; k < kChanges; ++k) {
    ASSERT_EQ(dev.SetFrequency(k % 2 ? 1.2e9 : 1.1e9), 0) << k;
    const auto now = Clock::now();
    longestGap = std::max(longestGap, now - last);
    last = now;
  }
  ASSERT_EQ(Bounded([&] { return dev.FlushAndWait(); }), 0);

  const devsim::Counters after = UnitCounters(kSerial);
  const uint64_t transfers = after.bulkTransfers - before.bulkTransfers;
  const uint64_t bytes = after.bulkBytes - before.bulkBytes;
  const uint64_t words = bytes / 4 - (after.fillerWords - before.fillerWords);
  EXPECT_EQ(CountEvents("timer_start"), kChanges);
  EXPECT_EQ(CountEvents("timer_finish"), kChanges);
  // Without the early send these words would fit in a single transfer.
  ASSERT_GT(words, 2 * kGranuleWords);
  EXPECT_EQ(bytes, kGranuleBytes * transfers) << transfers << " transfers";
  EXPECT_GE(transfers, (words + kGranuleWords - 1) / kGranuleWords);
  // Words of one change (the run starts with the two words of the start gap).
  const uint64_t perChange = (words - 2) / kChanges;
  // A buffer goes out only when the next change no longer fits before the
  // boundary, not earlier.
  if (longestGap < milliseconds(8)) {
    EXPECT_LE(transfers, (words + kGranuleWords - perChange - 1) / (kGranuleWords - perChange));
  }
  Bounded([&] {
    dev.Close(true);
    return 0;
  });
}

// 25 changes in a row, then samples: the samples fill the buffer only up to
// its next 32 KiB boundary, where it goes out, and the rest follows in the
// next transfer; every sample is played after the last change.
TEST_F(DeviceFreqQueue, TwentyFiveChangesSendTheBufferAtTheNextBoundary) {
  UseUnits("PXG41:10000001:nocal");
  pxg::Device dev;
  OpenPlain(dev);
  devsim::ClearEvents(kSerial);
  const devsim::Counters before = UnitCounters(kSerial);

  constexpr int kSamples = 100000;
  const std::vector<c32> iq(kSamples, c32(0.25f, -0.25f));
  ChangeFrequency(dev, 25);
  ASSERT_EQ(dev.SubmitIQ(iq.data(), kSamples), 0);
  ASSERT_EQ(Bounded([&] { return dev.FlushAndWait(); }), 0);

  const devsim::Counters after = UnitCounters(kSerial);
  EXPECT_EQ(after.samples - before.samples, static_cast<uint64_t>(kSamples));
  // Everything would fit in one 1 MiB transfer.
  EXPECT_LT(after.bulkBytes - before.bulkBytes, 262144u * 4);
  EXPECT_GE(after.bulkTransfers - before.bulkTransfers, 2u);
  const std::vector<devsim::Event> ev = devsim::Events(kSerial);
  int finishes = 0;
  for (const devsim::Event& e : ev)
    if (e.kind == "timer_finish") {
      ++finishes;
      EXPECT_EQ(e.sample, before.samples);
    }
  EXPECT_EQ(finishes, 25);
  Bounded([&] {
    dev.Close(true);
    return 0;
  });
}

// One change fewer leaves the buffer open: the samples join the changes in a
// single transfer. The transmit thread also sends a buffer that waited 16 ms
// for more, which a busy machine can bring about between the changes and the
// samples, so a few attempts are allowed.
TEST_F(DeviceFreqQueue, TwentyFourChangesLeaveTheBufferOpenForSamples) {
  UseUnits("PXG41:10000001:nocal");
  pxg::Device dev;
  OpenPlain(dev);
  constexpr int kSamples = 100000;
  const std::vector<c32> iq(kSamples, c32(0.25f, -0.25f));
  uint64_t transfers = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const devsim::Counters before = UnitCounters(kSerial);
    ChangeFrequency(dev, 24);
    ASSERT_EQ(dev.SubmitIQ(iq.data(), kSamples), 0);
    ASSERT_EQ(Bounded([&] { return dev.FlushAndWait(); }), 0);
    const devsim::Counters after = UnitCounters(kSerial);
    EXPECT_EQ(after.samples - before.samples, static_cast<uint64_t>(kSamples));
    transfers = after.bulkTransfers - before.bulkTransfers;
    if (transfers == 1) break;
  }
#if !defined(PXG_SANITIZER_BUILD)
  // An idle send (16 ms without new words) also splits the buffer; sanitizer
  // builds are slow enough to hit it between the changes and the samples.
  EXPECT_EQ(transfers, 1u);
#else
  EXPECT_GE(transfers, 1u);
#endif
  Bounded([&] {
    dev.Close(true);
    return 0;
  });
}

// Short blocks with a change after each, queued behind a long block the
// unit plays in real time, then an abort: the blocks go, and so do the
// changes between them but the newest, which the unit makes once, so it ends
// at the frequency the device reports. Sent one by one they would follow
// each other with no sample between them, flipping the RF for each.
TEST_F(DeviceFreqQueue, AbortSendsOnlyTheNewestOfTheChangesItDrops) {
  constexpr int kLead = 4000000;  // 80 ms at 50 MS/s
  constexpr int kBlock = 500;
  constexpr int kChanges = 300;
  const std::vector<c32> lead(kLead, c32(0.25f, -0.25f));
  const std::vector<c32> block(kBlock, c32(-0.25f, 0.25f));
  // A machine so slow that the unit played everything while it was being
  // queued drops nothing; that run proves nothing and the scenario runs again.
  for (int attempt = 1; attempt <= 5; ++attempt) {
    SCOPED_TRACE(attempt);
    UseUnits("PXG41:10000001:nocal", "", "realtime");
    pxg::Device dev;
    OpenPlain(dev);
    devsim::ClearEvents(kSerial);
    const devsim::Counters before = UnitCounters(kSerial);
    ASSERT_EQ(dev.SubmitIQ(lead.data(), kLead), 0);
    for (int k = 0; k < kChanges; ++k) {
      ASSERT_EQ(dev.SubmitIQ(block.data(), kBlock), 0);
      ASSERT_EQ(dev.SetFrequency(k % 2 ? 1.2e9 : 1.1e9), 0) << k;
    }
    ASSERT_EQ(Bounded([&] { return dev.Abort(); }), 0);
    const devsim::Counters after = UnitCounters(kSerial);
    const uint64_t played = after.samples - before.samples;
    double hz = 0.0;
    EXPECT_EQ(dev.GetFrequency(&hz), 0);
    EXPECT_EQ(dev.PendingFrequencyChanges(), 0);
    Bounded([&] {
      dev.Close(true);
      return 0;
    });
    if (played >= static_cast<uint64_t>(kLead) + static_cast<uint64_t>(kBlock) * kChanges) {
      std::printf("attempt %d: the unit played the whole stream before the abort; again\n", attempt);
      continue;
    }

    std::vector<double> retunesAtTheEnd;
    double last = 0.0;
    for (const devsim::Event& e : devsim::Events(kSerial)) {
      if (e.kind != "synth_cal") continue;
      last = e.Field("rf_hz");
      if (e.sample == after.samples) retunesAtTheEnd.push_back(last);
    }
    EXPECT_EQ(hz, 1.2e9);
    EXPECT_EQ(last, hz) << "the unit ends at the newest frequency";
    // The newest, and at most one that the command buffer held before the
    // abort was asked.
    EXPECT_GE(retunesAtTheEnd.size(), 1u);
    EXPECT_LE(retunesAtTheEnd.size(), 2u);
    return;
  }
  GTEST_SKIP() << "the unit played the whole stream before the abort in every attempt";
}

}  // namespace
