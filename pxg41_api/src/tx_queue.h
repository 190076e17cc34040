#pragma once
// Building blocks of a device's sample pipeline: the pipeline item, the
// fixed-capacity action queues between the caller, the filter thread and the
// transmit thread, the counting semaphores that wake those threads, and the
// sample rings whose positions the items carry.
//
// Nothing here allocates once constructed: the threads that use these pieces
// run at real-time priority and must not touch the allocator per block.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "pxk/types.h"
#include "usb.h"

namespace pxg {

enum TxQueueAction : int {
  kTxSetFreq = 0,
  kTxSetSampleRate = 1,
  kTxSetLevel = 2,
  kTxSubmitIQ = 3,
  kTxTrigger = 4,
  kTxMarker = 6,
};

const char* TxActionToString(int action);

constexpr int kImageRejectTaps = 16;

// One queued action, copied by value. Samples stay in the rings; an I/Q item
// names the blocks and how much of each ring to give back once sent.
struct TxQueueItem {
  TxQueueAction action = kTxMarker;
  double frequency = 0.0;
  IQ16 calIQOffset = {0, 0};
  bool hasIQOffset = false;  // a level action that moved the attenuator
  double iqScale = 0.0;
  int attenIndex = 0;
  int gainIndex = 0;
  int inputCount = 0;
  int outputCount = 0;
  c32* inputBlock = nullptr;
  int inputRelease = 0;
  c32* outputBlock = nullptr;
  int outputRelease = 0;
  c32 filterA[kImageRejectTaps] = {};
  c32 filterB[kImageRejectTaps] = {};
  double imbalanceGain = 1.0;
  double imbalancePhase = 0.0;
  bool abortMarker = false;  // a marker queued by Abort rather than a flush
  double triggerLength = 0.0;  // a trigger's marker length (s), as set when it was submitted
  // PXG52 low-frequency path as it stands for this action's frequency.
  bool lowFreqMode = false;
  bool lowFreqUpper = false;
};

// Counting semaphore whose timed wait runs on the monotonic clock, so a jump
// of the system clock neither cuts a wait short nor stretches it.
class Semaphore {
 public:
  void Post();
  void Wait();
  // False when the time passed without a post.
  bool WaitFor(std::chrono::milliseconds timeout);
  bool TryWait();

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  int count_ = 0;
};

// FIFO of pipeline items with a fixed capacity, guarded by its own mutex and
// paired with the semaphore that wakes its consumer. The item count is also
// kept in an atomic: a consumer that polls an empty queue reads that alone and
// never takes the mutex the producer needs.
class ActionQueue {
 public:
  explicit ActionQueue(int capacity);
  ~ActionQueue();
  ActionQueue(const ActionQueue&) = delete;
  ActionQueue& operator=(const ActionQueue&) = delete;

  // False when the queue is full (the item is not taken).
  bool TryPush(const TxQueueItem& item);
  // Appends, sleeping 1 ms at a time while the queue is full, then posts.
  void Push(const TxQueueItem& item);
  bool TryPop(TxQueueItem* item);
  bool Empty() const { return Size() == 0; }
  int Size() const { return size_.load(std::memory_order_acquire); }
  void Clear();
  Semaphore& Signal() { return signal_; }

 private:
  std::mutex mutex_;
  TxQueueItem* items_;
  int capacity_;
  int head_ = 0;
  int count_ = 0;
  std::atomic<int> size_{0};  // count_, readable without the mutex
  Semaphore signal_;
};

// Ring of complex samples. Only one thread reserves (GetNextPos) and only one
// thread gives space back (Release); the counters are atomic between them.
class FilterBuffer {
 public:
  explicit FilterBuffer(int capacity);
  ~FilterBuffer();
  FilterBuffer(const FilterBuffer&) = delete;
  FilterBuffer& operator=(const FilterBuffer&) = delete;

  struct Block {
    c32* data = nullptr;
    int release = 0;  // samples to give back once the block is done with
  };

  // Reserves n contiguous samples, sleeping 1 ms at a time while the ring
  // lacks room. A block never wraps: a tail too short for it is skipped and
  // handed back together with the block.
  Block GetNextPos(int n);
  void Release(int n);

  int Capacity() const { return capacity_; }
  int FreeCount() const { return free_.load(std::memory_order_acquire); }
  int WritePos() const { return writePos_.load(std::memory_order_relaxed); }
  c32* Data() const { return data_; }

 private:
  c32* data_;
  int capacity_;
  std::atomic<int> free_;
  std::atomic<int> writePos_{0};
};

}  // namespace pxg
