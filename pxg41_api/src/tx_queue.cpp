// The pipeline: its building blocks (see tx_queue.h) and the device's
// submission calls and thread bodies.

#include "tx_queue.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <pthread.h>
#include <thread>

#include "cal.h"
#include "device.h"
#include "filter.h"
#include "filter_chain.h"
#include "freq_tuner.h"
#include "imbalance_correct_single.h"
#include "impairments.h"
#include "lib.h"
#include "lmx2594.h"
#include "pxg41_cmds.h"
#include "pxk/assert.h"
#include "pxk/memory.h"
#include "pxk/vector.h"

namespace pxg {

const char* TxActionToString(int action) {
  switch (action) {
    case kTxSetFreq: return "Tx Set Freq";
    case kTxSetSampleRate: return "Tx Set Sample Rate";
    case kTxSetLevel: return "Tx Set Level";
    case kTxSubmitIQ: return "Tx Submit IQ";
    default: return "Unrecognized Tx Action";
  }
}

void Semaphore::Post() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
  }
  cond_.notify_one();
}

void Semaphore::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

bool Semaphore::WaitFor(std::chrono::milliseconds timeout) {
  // std::condition_variable measures relative waits on the steady clock.
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cond_.wait_for(lock, timeout, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

bool Semaphore::TryWait() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0) return false;
  --count_;
  return true;
}

ActionQueue::ActionQueue(int capacity)
    : items_(new TxQueueItem[static_cast<std::size_t>(capacity)]), capacity_(capacity) {
  PXG_ASSERT(capacity > 0);
}

ActionQueue::~ActionQueue() { delete[] items_; }

bool ActionQueue::TryPush(const TxQueueItem& item) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == capacity_) return false;
    items_[(head_ + count_) % capacity_] = item;
    ++count_;
    size_.store(count_, std::memory_order_release);
  }
  signal_.Post();
  return true;
}

void ActionQueue::Push(const TxQueueItem& item) {
  while (!TryPush(item)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool ActionQueue::TryPop(TxQueueItem* item) {
  // Only the one consumer removes items, so a count seen above zero here
  // stays so until it takes the mutex.
  if (size_.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0) return false;
  *item = items_[head_];
  head_ = (head_ + 1) % capacity_;
  --count_;
  size_.store(count_, std::memory_order_release);
  return true;
}

void ActionQueue::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  head_ = 0;
  count_ = 0;
  size_.store(0, std::memory_order_release);
}

FilterBuffer::FilterBuffer(int capacity)
    : data_(static_cast<c32*>(pxk::AlignedMalloc(static_cast<std::size_t>(capacity) * sizeof(c32)))),
      capacity_(capacity),
      free_(capacity) {
  PXG_ASSERT(capacity > 0);
  PXG_ASSERT_MSG(data_ != nullptr, "ring allocation");
}

FilterBuffer::~FilterBuffer() { pxk::AlignedFree(data_); }

FilterBuffer::Block FilterBuffer::GetNextPos(int n) {
  PXG_ASSERT(n > 0 && n <= capacity_);
  Block block;
  int pos = writePos_.load(std::memory_order_relaxed);
  const int tail = capacity_ - pos;
  if (n > tail) {
    pos = 0;
    free_.fetch_sub(tail, std::memory_order_acq_rel);
    block.release = tail + n;
  } else {
    block.release = n;
  }
  while (free_.load(std::memory_order_acquire) < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  block.data = data_ + pos;
  pos += n;
  PXG_ASSERT_MSG(pos <= capacity_, "pos <= (int)buf.size()");
  if (pos == capacity_) pos = 0;
  writePos_.store(pos, std::memory_order_relaxed);
  free_.fetch_sub(n, std::memory_order_acq_rel);
  return block;
}

void FilterBuffer::Release(int n) { free_.fetch_add(n, std::memory_order_acq_rel); }

}  // namespace pxg

// ---- the device's pipeline --------------------------------------------------


namespace pxg {

namespace {

std::atomic<bool> gBusyThreadActive{false};

constexpr int kMaxIQPiece = 16383;

// Full transfers a new stream holds back until the last of them is full,
// when they leave together. Sent one by one, the first would start playing at
// once and the second would be due one transfer later (about 3 to 10 ms),
// while the new run's producer and filter thread are still starting up;
// held, the unit has this many before the stream depends on the pace of what
// follows.
constexpr int kHeldStartTransfers = 3;

// A buffer with words in it is sent once no item has come for this long.
constexpr std::chrono::milliseconds kIdleSend{16};

// How long a new stream's first samples wait for the held start, counted from
// their arrival, held transfers or not: a producer that is slow from the start
// is not made to wait for three of them, while one that is still starting up
// may pause for a good deal longer than one transfer plays (and than the idle
// time, which its pause would otherwise use up while its first samples are
// still being filtered).
constexpr std::chrono::milliseconds kStartHoldLimit{40};

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

int16_t SatAdd16(int a, int b) { return static_cast<int16_t>(std::min(std::max(a + b, -32768), 32767)); }

}  // namespace

bool IsBusyThreadActive() { return gBusyThreadActive.load(std::memory_order_relaxed); }
void SetBusyThreadActive(bool on) { gBusyThreadActive.store(on, std::memory_order_relaxed); }

void Device::QueueAction(const TxQueueItem& item) {
  outstanding_.fetch_add(1, std::memory_order_acq_rel);
  filterQueue_.Push(item);
}

bool Device::IsIdleLocked() {
  return outstanding_.load(std::memory_order_acquire) == 0 && !txHasWords_.load(std::memory_order_acquire) &&
         usb_->ActiveXfers() == 0;
}

bool Device::IsIdle() {
  std::lock_guard<std::mutex> lock(usbMutex_);
  return IsIdleLocked();
}

PxgStatus Device::SubmitIQ(const c32* samples, int n) {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  const ResampleState plan = PlanCopy();
  const int ratio = plan.ResampleRatio();
  const int block = std::max(1, static_cast<int>(plan.outputRate / 1000.0 / ratio));
  for (int done = 0; done < n;) {
    const int chunk = std::min(block, n - done);
    const int outputLen = ratio * chunk;
    PXG_ASSERT_MSG(outputLen <= MAX_FILTER_OUTPUT_SZ, "outputLen <= MAX_FILTER_OUTPUT_SZ");
    const FilterBuffer::Block in = inputRing_.GetNextPos(chunk);
    const FilterBuffer::Block out = outputRing_.GetNextPos(outputLen);
    pxk::Copy(samples + done, in.data, chunk);
    TxQueueItem item;
    item.action = kTxSubmitIQ;
    item.inputCount = chunk;
    item.outputCount = outputLen;
    item.inputBlock = in.data;
    item.inputRelease = in.release;
    item.outputBlock = out.data;
    item.outputRelease = out.release;
    QueueAction(item);
    done += chunk;
  }
  flushed_ = false;
  return GetUSBStatus();
}

PxgStatus Device::SubmitTrigger() {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  TxQueueItem item;
  item.action = kTxTrigger;
  // The length in force now, not when the transmit thread gets to the
  // trigger: a length set after this call is for the triggers after it.
  item.triggerLength = triggerLength_.load();
  QueueAction(item);
  return GetUSBStatus();
}

PxgStatus Device::Flush() {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  return FlushLocked();
}

PxgStatus Device::FlushLocked() {
  if (flushed_) return 1;
  const ResampleState plan = PlanCopy();
  const int inputLen = GetInputFilterDelay();
  const int desired = GetOutputFilterDelay();
  if (inputLen == 0) {
    // No filter tail to push out (ratio 1 with single-point correction).
    flushed_ = true;
    return 0;
  }
  const int outputLen = plan.ResampleRatio() * inputLen;
  PXG_ASSERT_MSG(outputLen >= desired, "actualOutputLen >= desiredOutputLen");
  const FilterBuffer::Block in = inputRing_.GetNextPos(inputLen);
  const FilterBuffer::Block out = outputRing_.GetNextPos(outputLen);
  pxk::Zero(in.data, inputLen);
  TxQueueItem item;
  item.action = kTxSubmitIQ;
  item.inputCount = inputLen;
  item.outputCount = desired;
  item.inputBlock = in.data;
  item.inputRelease = in.release;
  item.outputBlock = out.data;
  item.outputRelease = out.release;
  QueueAction(item);
  flushed_ = true;
  return 0;
}

namespace {

// Waits for a completion the transmit thread hands back; gives up only when
// the device is closed under the waiter.
bool WaitDone(Semaphore& sem, const std::atomic<bool>& open) {
  while (!sem.WaitFor(std::chrono::milliseconds(100)))
    if (!open.load()) return false;
  return true;
}

}  // namespace

PxgStatus Device::FlushAndWait() {
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  if (!flushed_) FlushLocked();
  TxQueueItem item;
  item.action = kTxMarker;
  QueueAction(item);
  if (!WaitDone(flushDone_, open_)) return -11;
  {
    std::lock_guard<std::mutex> lock(usbMutex_);
    usb_->FinishCommands();
    UpdateUsbFailed();
  }
  return GetUSBStatus();
}

PxgStatus Device::Abort() {
  // Raised before the call lock: a submission blocked on a full ring then
  // drains at once instead of at the unit's pace.
  abortPending_.store(true, std::memory_order_seq_cst);
  std::lock_guard<std::recursive_mutex> call(callMutex_);
  TxQueueItem item;
  item.action = kTxMarker;
  item.abortMarker = true;
  QueueAction(item);
  if (!WaitDone(abortDone_, open_)) return -11;
  return GetUSBStatus();
}

void Device::FilterThread() {
  pthread_setname_np(pthread_self(), "pxg-filter");
  ResampleState plan = PlanCopy();
  FilterMultiPass interpolator;
  interpolator.SetResampleState(plan);
  IQFreqTuner_32fc tuner(0.0, MAX_FILTER_OUTPUT_SZ, true);
  // One pass over the block for both image-reject filters: only the real
  // part of A and the imaginary part of B are ever kept.
  ImageRejectPair imageReject;
  bool haveTaps = false;
  ImbalanceCorrectSingle single;
  single.SetImbalance(1.0f, 0.0f);
  double iqScale = 0.5;
  const bool isPxg52 = Model().type == PXG52;

  // The low-frequency state travels with the action: the caller may already
  // have moved on to another frequency when this thread gets to it.
  auto setLowFreqTuner = [&](const TxQueueItem& item) {
    if (!item.lowFreqMode) return;
    const double freq = item.frequency;
    if (!item.lowFreqUpper) {
      tuner.SetFreq(freq / plan.outputRate);
    } else {
      const double m = plan.dac3x ? 3.0 : 2.0;
      tuner.SetFreq((freq - m * plan.outputRate / 4.0) / plan.outputRate);
    }
  };
  auto loadCorrection = [&](const TxQueueItem& item) {
    // Zeroes the history as well, as a re-tuned or re-planned stream starts afresh.
    imageReject.SetTaps(item.filterA, item.filterB, kImageRejectTaps);
    haveTaps = true;
    single.SetImbalance(static_cast<float>(item.imbalanceGain), static_cast<float>(item.imbalancePhase));
  };

  while (open_.load(std::memory_order_acquire)) {
    TxQueueItem item;
    if (!filterQueue_.TryPop(&item)) {
      if (IsBusyThreadActive()) {
        // Polling: the pause keeps the spin off the sibling hardware thread
        // and out of the memory pipeline.
        CpuRelax();
      } else {
        filterQueue_.Signal().Wait();
      }
      continue;
    }
    switch (item.action) {
      case kTxSubmitIQ: {
        PXG_ASSERT_MSG(item.inputCount > 0, "inputCount > 0");
        if (abortPending_.load(std::memory_order_acquire)) break;  // dropped by the transmit thread anyway
        const bool singlePoint = imbalanceMode_.load() == 1;
        RunFilterChain(interpolator, tuner, haveTaps ? &imageReject : nullptr, singlePoint ? &single : nullptr,
                       item.inputBlock, item.inputCount, item.outputBlock, item.outputCount, iqScale);
        break;
      }
      case kTxSetFreq: {
        iqScale = item.iqScale;
        loadCorrection(item);
        const double hw = LMX2594::GetHWFrequency(item.frequency, digitalTuning_.load(), isPxg52, *cbb_);
        const double fraction = (item.frequency - hw) / plan.outputRate;
        PXG_ASSERT_MSG(fraction >= -0.5 && fraction <= 0.5, "freqFraction >= -0.5 && freqFraction <= 0.5");
        tuner.SetFreq(fraction);
        setLowFreqTuner(item);
        break;
      }
      case kTxSetSampleRate:
        plan = PlanCopy();
        interpolator.SetResampleState(plan);
        loadCorrection(item);
        setLowFreqTuner(item);
        break;
      case kTxSetLevel:
        iqScale = item.iqScale;
        break;
      case kTxTrigger:
        break;
      case kTxMarker:
        if (item.abortMarker) {
          // Nothing of an aborted stream may linger in the filter histories.
          interpolator.SetResampleState(plan);
          imageReject.Flush();
        }
        break;
      default:
        PXG_ASSERT_MSG(false, "Unrecognized Tx Action");
    }
    txQueue_.Push(item);
  }
}

void Device::SendTxBuffer(USBCommand& cmd, bool hold) {
  {
    std::lock_guard<std::mutex> lock(usbMutex_);
    usb_->SendCommand(cmd, hold);
    lastTemp_.store(usb_->LastTemperature());
    waveformReport_.store(usb_->WaveformReport());
    UpdateUsbFailed();
  }
  cmd.Clear();
  txHasWords_.store(false, std::memory_order_release);
}

using TxClock = std::chrono::steady_clock;

struct Device::TxState {
  std::unique_ptr<USBCommand> owned = std::make_unique<USBCommand>();
  USBCommand& cmd = *owned;
  const ModelTraits* model = nullptr;
  bool startGap = true;  // two half-millisecond waits before the next item
  // Samples queued for the unit since the last flush word: without one after
  // them the unit runs dry at their end instead of waiting for more.
  bool unflushedSamples = false;
  // A new stream's start: full transfers still to hold back (see
  // kHeldStartTransfers; 0 once the start has left), and when its first
  // samples were queued.
  int startHold = kHeldStartTransfers;
  bool startQueued = false;
  TxClock::time_point startSince{};
  int freqActions = 0;   // frequency actions since the buffer was last sent
  int skip = 0;          // output samples still to drop while filters settle
  int triggerDelay = 0;
  int markerLength = 0;
  bool markerArmed = false;
  IQ16 calIQOffset = {0, 0};
  // While an abort drains the queue only the newest retune and the newest
  // level change after it are kept: the stream they framed is not sent, and
  // played back to back they would flip the RF for every hop still queued.
  // The abort's marker sends them, so the unit ends where the settings say.
  bool keptFrequency = false;
  bool keptLevel = false;
  TxQueueItem keptFrequencyItem;
  TxQueueItem keptLevelItem;

  bool StartPending() const { return startQueued && startHold > 0; }
};

namespace {

// A buffer filled to the end with samples: the only kind a new stream's
// start holds back. Anything short of that (a flush, an idle stream, a retune
// sent early) lets the held ones go as well.
bool FullOfSamples(const USBCommand& cmd) {
  return cmd.Count() >= kCommandWords - 1 && !cmd.SendAtNextPossibleSet() && cmd.SampleCount() > 0;
}

}  // namespace

void Device::TxSend(TxState& s) {
  const bool hold = FullOfSamples(s.cmd) && s.startHold > 1;
  s.startHold = hold ? s.startHold - 1 : 0;
  SendTxBuffer(s.cmd, hold);
  s.freqActions = 0;
}

// The new stream's start leaves with what there is of it: its first samples
// have waited as long as a start is held (kStartHoldLimit).
void Device::TxSendStart(TxState& s) {
  s.startHold = 0;
  TxSend(s);
}

void Device::TxAppend(TxState& s, const uint32_t* words, int n) {
  if (n > s.cmd.WordsAvailable()) TxSend(s);
  s.cmd.AddWords(words, n);
  txHasWords_.store(true, std::memory_order_release);
}

// The flush word after the stream's last samples tells the unit they end there
// on purpose: it plays them out and waits for the next stream, which comes
// only when the caller has one (after the next run is built and configured),
// rather than running dry.
void Device::TxEndStream(TxState& s) {
  if (!s.unflushedSamples) return;
  const uint32_t flush = GetFlushCommand();
  TxAppend(s, &flush, 1);
  s.unflushedSamples = false;
}

int Device::TxControlWords(const TxState& s, uint32_t* words, bool rfOff, const TxQueueItem& item,
                           bool dac3x) const {
  ControlWordInputs in;
  in.dac3x = dac3x;
  in.atten = item.attenIndex;
  in.internalRef = timebase_.load() == PxgTimebaseInternal;
  in.freqHz = item.frequency;
  in.gain = item.gainIndex;
  in.rfOff = rfOff;
  in.lowFreqUpper = item.lowFreqUpper;
  return s.model->controlWords(words, in);
}

IQ16 Device::TxOffset(const TxState& s) const {
  const uint32_t user = userIQOffset_.load();
  return IQ16{SatAdd16(s.calIQOffset.i, static_cast<int16_t>(user & 0xFFFF)),
              SatAdd16(s.calIQOffset.q, static_cast<int16_t>(user >> 16))};
}

// Retune: RF off while the synthesiser moves and settles, then back on, all
// inside a timer so the unit holds its samples meanwhile.
void Device::TxFrequency(TxState& s, const TxQueueItem& item, const ResampleState& plan, int settle) {
  const double dacRate = plan.DeviceDACRate();
  s.calIQOffset = item.calIQOffset;
  uint32_t words[64];
  int n = 0;
  words[n++] = GetFlushCommand();
  words[n++] = GetStartTimerCommand(static_cast<uint32_t>(dacRate * 0.0002));
  words[n++] = GetWaitCommand(64);
  n += TxControlWords(s, words + n, true, item, plan.dac3x);
  double mhz = item.frequency / 1e6;
  LMX2594::SetFrequency(n, words, mhz, digitalTuning_.load(), s.model->type == PXG52, *cbb_);
  words[n++] = GetWaitCommand(static_cast<uint32_t>(dacRate * 0.00013));
  n += TxControlWords(s, words + n, !rfOn_.load(), item, plan.dac3x);
  words[n++] = BuildIQOffsetCommand(TxOffset(s));
  words[n++] = GetFinishTimerCommand();
  TxAppend(s, words, n);
  s.unflushedSamples = false;  // the retune's first word
  s.skip = settle;
  if (++s.freqActions > 24) s.cmd.SendAtNextPossible();
}

void Device::TxLevel(TxState& s, const TxQueueItem& item, const ResampleState& plan, int settle) {
  const double dacRate = plan.DeviceDACRate();
  uint32_t words[32];
  int n = 0;
  words[n++] = GetFlushCommand();
  words[n++] = GetStartTimerCommand(static_cast<uint32_t>(dacRate * s.model->levelChangeSeconds));
  n += TxControlWords(s, words + n, !rfOn_.load(), item, plan.dac3x);
  if (item.hasIQOffset) {
    s.calIQOffset = item.calIQOffset;
    words[n++] = BuildIQOffsetCommand(TxOffset(s));
  }
  words[n++] = GetFinishTimerCommand();
  TxAppend(s, words, n);
  s.unflushedSamples = false;  // the level change's first word
  s.skip = settle;
}

// The block in packets: settling samples dropped, the marker bit set over its
// span, the buffer sent whenever it is full; the ring space is given back
// also when an abort dropped the block.
void Device::TxSamples(TxState& s, const TxQueueItem& item) {
  {
    std::lock_guard<std::mutex> lock(impairMutex_);
    impairments_->Impair(item.outputBlock, item.outputCount);
  }
  const IQ16 off = TxOffset(s);
  if (!abortPending_.load(std::memory_order_acquire)) {
    int pos = 0;
    while (pos < item.outputCount) {
      if (s.skip <= 0 && s.cmd.IQSpotsLeft() == 0) TxSend(s);
      int piece = std::min(item.outputCount - pos, kMaxIQPiece);
      if (s.markerArmed && s.triggerDelay > 0) piece = std::min(piece, s.triggerDelay);
      if (s.markerArmed && s.triggerDelay == 0 && s.markerLength > 0) piece = std::min(piece, s.markerLength);
      if (s.skip > 0) {
        piece = std::min(piece, s.skip);
      } else {
        piece = std::min(piece, s.cmd.IQSpotsLeft());
        const bool marker = s.markerArmed && s.triggerDelay == 0 && s.markerLength > 0;
        s.cmd.AddIQ(item.outputBlock + pos, off, marker, waveformID_.load() ? 1u : 0u, static_cast<uint32_t>(piece));
        s.unflushedSamples = true;
        if (!s.startQueued) {
          s.startQueued = true;
          s.startSince = TxClock::now();
        }
        txHasWords_.store(true, std::memory_order_release);
      }
      if (s.cmd.IQSpotsLeft() == 0) TxSend(s);
      if (s.markerArmed) {
        if (s.triggerDelay > 0) {
          s.triggerDelay -= piece;
        } else {
          s.markerLength -= piece;
          if (s.markerLength <= 0) {
            s.markerLength = 0;
            s.markerArmed = false;
          }
        }
      }
      if (s.skip > 0) s.skip -= piece;
      pos += piece;
    }
  }
  inputRing_.Release(item.inputRelease);
  outputRing_.Release(item.outputRelease);
}

void Device::TxTrigger(TxState& s, const TxQueueItem& item, const ResampleState& plan, int settle) {
  s.triggerDelay = settle;
  // With no filter delay the marker starts at the very next sample.
  s.markerLength = static_cast<int>(std::llround(plan.outputRate * item.triggerLength));
  s.markerArmed = s.markerLength > 0;
}

// While an abort is pending, a retune or level change is kept rather than
// sent (see TxState); false when none is pending and the item is to be sent.
bool Device::TxKeepForAbort(TxState& s, const TxQueueItem& item) {
  if (!abortPending_.load(std::memory_order_acquire)) return false;
  if (item.action == kTxSetFreq) {
    s.keptFrequencyItem = item;
    s.keptFrequency = true;
    // The retune carries the level state of its time.
    s.keptLevel = false;
  } else {
    s.keptLevelItem = item;
    s.keptLevel = true;
  }
  return true;
}

// What an abort leaves behind once its stream is ended: the settings it kept
// back, so the unit ends where they say, and no trigger marker. The samples
// the abort dropped never counted the marker down: left armed, it would mark
// the next stream, which no trigger asked for.
void Device::TxAfterAbort(TxState& s, const ResampleState& plan, int settle) {
  if (s.keptFrequency) TxFrequency(s, s.keptFrequencyItem, plan, settle);
  if (s.keptLevel) TxLevel(s, s.keptLevelItem, plan, settle);
  s.keptFrequency = false;
  s.keptLevel = false;
  s.markerArmed = false;
  s.triggerDelay = 0;
  s.markerLength = 0;
}

// Flush or abort marker: everything before it is sent and played out (or
// dropped, but for the settings an abort kept back), then the waiting caller
// is released.
void Device::TxMarker(TxState& s, const TxQueueItem& item, const ResampleState& plan, int settle) {
  TxEndStream(s);
  if (item.abortMarker) TxAfterAbort(s, plan, settle);
  if (s.cmd.Count() > 0) TxSend(s);
  {
    std::lock_guard<std::mutex> lock(usbMutex_);
    usb_->FinishCommands();
    UpdateUsbFailed();
  }
  outstanding_.fetch_sub(1, std::memory_order_acq_rel);
  if (item.abortMarker) {
    abortPending_.store(false, std::memory_order_seq_cst);
    abortDone_.Post();
  } else {
    flushDone_.Post();
  }
  s.startGap = true;
  s.startHold = kHeldStartTransfers;
  s.startQueued = false;
  s.skip = settle;
}

void Device::TxThread() {
  pthread_setname_np(pthread_self(), "pxg-tx");
  TxState s;
  s.model = &Model();
  while (open_.load(std::memory_order_acquire)) {
    if (s.StartPending() && TxClock::now() - s.startSince >= kStartHoldLimit) TxSendStart(s);
    TxQueueItem item;
    if (!txQueue_.TryPop(&item)) {
      if (s.StartPending()) {
        // Woken early or not, the check above sends the start once it is due.
        const auto due = std::chrono::ceil<std::chrono::milliseconds>(s.startSince + kStartHoldLimit - TxClock::now());
        txQueue_.Signal().WaitFor(std::max(due, std::chrono::milliseconds(1)));
      } else if (!txQueue_.Signal().WaitFor(kIdleSend) && s.cmd.Count() > 0) {
        TxSend(s);
      }
      continue;
    }
    const ResampleState plan = PlanCopy();
    const int k = imbalanceMode_.load() == 1 ? 0 : kImageRejectTaps / 2 - 1;
    const int settle = plan.delay + k;
    if (s.startGap) {
      const uint32_t gap = GetWaitCommand(static_cast<uint32_t>(plan.DeviceDACRate() * 0.001 * 0.5));
      const uint32_t words[2] = {gap, gap};
      TxAppend(s, words, 2);
    }
    switch (item.action) {
      case kTxSetFreq:
        if (!TxKeepForAbort(s, item)) TxFrequency(s, item, plan, settle);
        pendingFreqCount_.fetch_sub(1);
        break;
      case kTxSetSampleRate: s.skip = settle; break;
      case kTxSetLevel:
        if (!TxKeepForAbort(s, item)) TxLevel(s, item, plan, settle);
        break;
      case kTxSubmitIQ: TxSamples(s, item); break;
      case kTxTrigger: TxTrigger(s, item, plan, settle); break;
      case kTxMarker:
        // Counts itself done and keeps the start gap for what follows.
        TxMarker(s, item, plan, settle);
        continue;
      default: PXG_ASSERT_MSG(false, "Unrecognized Tx Action");
    }
    s.startGap = false;
    outstanding_.fetch_sub(1, std::memory_order_acq_rel);
  }
}

}  // namespace pxg
