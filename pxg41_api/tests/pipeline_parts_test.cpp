// The pipeline's building blocks on their own: semaphores, action queues and
// sample rings, driven by plain test threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "tx_queue.h"

namespace pxg {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(PipelineSemaphore, TimedWaitExpiresAndCountsPosts) {
  Semaphore sem;
  const auto t0 = Clock::now();
  EXPECT_FALSE(sem.WaitFor(milliseconds(20)));
  const auto waited = Clock::now() - t0;
  EXPECT_GE(waited, milliseconds(19));
  EXPECT_LT(waited, milliseconds(2000));

  sem.Post();
  sem.Post();
  EXPECT_TRUE(sem.WaitFor(milliseconds(0)));
  EXPECT_TRUE(sem.TryWait());
  EXPECT_FALSE(sem.TryWait());
}

TEST(PipelineSemaphore, PostFromAnotherThreadWakesTimedWait) {
  Semaphore sem;
  std::thread poster([&] {
    std::this_thread::sleep_for(milliseconds(10));
    sem.Post();
  });
  EXPECT_TRUE(sem.WaitFor(milliseconds(5000)));
  poster.join();
}

TEST(PipelineQueue, KeepsOrderRefusesWhenFullAndPostsPerItem) {
  ActionQueue q(3);
  for (int k = 0; k < 3; ++k) {
    TxQueueItem item;
    item.action = kTxSubmitIQ;
    item.inputCount = k;
    EXPECT_TRUE(q.TryPush(item));
  }
  TxQueueItem extra;
  EXPECT_FALSE(q.TryPush(extra));
  EXPECT_EQ(q.Size(), 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(q.Signal().TryWait());
    TxQueueItem item;
    ASSERT_TRUE(q.TryPop(&item));
    EXPECT_EQ(item.inputCount, k);
  }
  EXPECT_FALSE(q.Signal().TryWait());
  TxQueueItem none;
  EXPECT_FALSE(q.TryPop(&none));
  EXPECT_TRUE(q.Empty());
}

TEST(PipelineQueue, PushWaitsForRoomThroughTheWrap) {
  ActionQueue q(2);
  constexpr int kItems = 200;
  std::thread consumer([&] {
    int expect = 0;
    while (expect < kItems) {
      TxQueueItem item;
      if (q.TryPop(&item)) {
        EXPECT_EQ(item.inputCount, expect);
        ++expect;
      } else {
        q.Signal().WaitFor(milliseconds(5));
      }
    }
  });
  for (int k = 0; k < kItems; ++k) {
    TxQueueItem item;
    item.inputCount = k;
    q.Push(item);
  }
  consumer.join();
  EXPECT_TRUE(q.Empty());
}

// The power-saving consumer: it never waits, only polls the queue's count,
// and must still see every item, whole and in order, through many wraps.
TEST(PipelineQueue, PollingConsumerSeesEveryItemInOrder) {
  ActionQueue q(8);
  constexpr int kItems = 20000;
  std::thread consumer([&] {
    int expect = 0;
    while (expect < kItems) {
      TxQueueItem item;
      if (!q.TryPop(&item)) continue;
      EXPECT_EQ(item.inputCount, expect);
      EXPECT_EQ(item.outputCount, 2 * expect);
      ++expect;
    }
  });
  for (int k = 0; k < kItems; ++k) {
    TxQueueItem item;
    item.inputCount = k;
    item.outputCount = 2 * k;
    q.Push(item);
  }
  consumer.join();
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.Size(), 0);
  TxQueueItem item;
  q.Push(item);
  q.Push(item);
  EXPECT_EQ(q.Size(), 2);
  q.Clear();
  EXPECT_TRUE(q.Empty());
  EXPECT_FALSE(q.TryPop(&item));
}

TEST(PipelineActionText, NamesEachAction) {
  struct Case {
    int action;
    const char* text;
  };
  const Case cases[] = {{0, "Tx Set Freq"},        {1, "Tx Set Sample Rate"},     {2, "Tx Set Level"},
                        {3, "Tx Submit IQ"},       {4, "Unrecognized Tx Action"}, {6, "Unrecognized Tx Action"},
                        {-1, "Unrecognized Tx Action"}};
  for (const Case& c : cases) EXPECT_STREQ(TxActionToString(c.action), c.text) << c.action;
}

TEST(PipelineRing, SkippedTailReturnsWithTheBlockThatFollowsIt) {
  FilterBuffer ring(100);
  FilterBuffer::Block a = ring.GetNextPos(60);
  EXPECT_EQ(a.data, ring.Data());
  EXPECT_EQ(a.release, 60);
  EXPECT_EQ(ring.FreeCount(), 40);
  ring.Release(a.release);  // the consumer is done with it
  EXPECT_EQ(ring.FreeCount(), 100);

  // 50 do not fit in the 40 left before the end: the block starts at 0.
  FilterBuffer::Block b = ring.GetNextPos(50);
  EXPECT_EQ(b.data, ring.Data());
  EXPECT_EQ(b.release, 90);
  EXPECT_EQ(ring.FreeCount(), 10);
  EXPECT_EQ(ring.WritePos(), 50);

  // Only 10 free: the next reservation waits until b is given back.
  std::atomic<bool> released{false};
  std::thread consumer([&] {
    std::this_thread::sleep_for(milliseconds(20));
    released = true;
    ring.Release(b.release);
  });
  FilterBuffer::Block c = ring.GetNextPos(50);
  EXPECT_TRUE(released.load());
  EXPECT_EQ(c.data, ring.Data() + 50);
  EXPECT_EQ(c.release, 50);
  consumer.join();
  ring.Release(c.release);
  EXPECT_EQ(ring.FreeCount(), 100);
}

TEST(PipelineRing, ExactFitToTheEndWrapsTheWritePosition) {
  FilterBuffer ring(64);
  FilterBuffer::Block a = ring.GetNextPos(40);
  FilterBuffer::Block b = ring.GetNextPos(24);
  EXPECT_EQ(b.data, ring.Data() + 40);
  EXPECT_EQ(b.release, 24);
  EXPECT_EQ(ring.WritePos(), 0);
  EXPECT_EQ(ring.FreeCount(), 0);
  ring.Release(a.release);
  ring.Release(b.release);
  EXPECT_EQ(ring.FreeCount(), 64);
}

// A producer reserves blocks of random sizes and fills them with a running
// count; a consumer checks and releases them in order. Any overlap of a new
// block with one still held, or any lost space, shows as a wrong value or a
// wrong final free count.
TEST(PipelineRing, ProducerAndConsumerNeverShareSamples) {
  FilterBuffer ring(1000);
  struct Held {
    c32* data;
    int n;
    int release;
    float first;
  };
  std::mutex m;
  std::deque<Held> held;
  std::atomic<bool> done{false};
  std::atomic<int> errors{0};

  std::thread consumer([&] {
    std::mt19937 rng(7);
    for (;;) {
      Held h{};
      {
        std::lock_guard<std::mutex> lock(m);
        if (held.empty()) {
          if (done.load()) break;
        } else {
          h = held.front();
          held.pop_front();
        }
      }
      if (h.data == nullptr) {
        std::this_thread::yield();
        continue;
      }
      if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      for (int k = 0; k < h.n; ++k)
        if (h.data[k].real() != h.first + static_cast<float>(k)) ++errors;
      ring.Release(h.release);
    }
  });

  std::mt19937 rng(11);
  float counter = 0.0f;
  for (int round = 0; round < 3000; ++round) {
    const int n = 1 + static_cast<int>(rng() % 300);
    FilterBuffer::Block b = ring.GetNextPos(n);
    ASSERT_GE(b.data, ring.Data());
    ASSERT_LE(b.data + n, ring.Data() + ring.Capacity());
    for (int k = 0; k < n; ++k) b.data[k] = c32(counter + static_cast<float>(k), 0.0f);
    {
      std::lock_guard<std::mutex> lock(m);
      held.push_back({b.data, n, b.release, counter});
    }
    counter = static_cast<float>(static_cast<int>(counter + static_cast<float>(n)) % 100000);
  }
  done = true;
  consumer.join();
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(ring.FreeCount(), ring.Capacity());
}

}  // namespace
}  // namespace pxg
