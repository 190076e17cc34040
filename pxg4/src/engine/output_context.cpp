#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "dsp/dsp.h"
#include "dsp/error_queue.h"
#include "engine/opc.h"
#include "engine/run.h"
#include "pxk/assert.h"

namespace {

constexpr int kPollMs = 16;
// Short packets are repeated into blocks of at least this duration.
constexpr double kShortPacketSeconds = 0.0005;

void SleepPoll() { std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs)); }

// A block of `rate / divisor` samples, at least one: rates below the divisor
// would otherwise give empty blocks and a loop that never advances.
int BlockOf(double rate, double divisor) { return std::max(1, static_cast<int>(rate / divisor)); }

}  // namespace

OutputContext::OutputContext(const Parts& parts) : p_(parts) {
  PXG_ASSERT(p_.device && p_.snapshot && p_.processor && p_.streaming && p_.softwareTrigger && p_.events &&
             p_.submitBuffer);
}

bool OutputContext::WaitWhileStreaming(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (Streaming()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(kPollMs)));
  }
  return false;
}

bool OutputContext::ConsumeTrigger() { return p_.softwareTrigger->exchange(0) > 0; }

bool OutputContext::Configure(const GeneratorSettings& s) { return p_.device->Configure(s, Impairments()); }

bool OutputContext::ConfigureDebug(const GeneratorSettings& s) { return p_.device->ConfigureDebug(s, Impairments()); }

void OutputContext::SetWaveformActive() {
  if (p_.opc) p_.opc->SetWaveformActive(true);
}

bool OutputContext::CheckConnection() {
  if (!p_.device->DeviceConnectionIssues()) return true;
  if (!lostReported_) {
    lostReported_ = true;
    p_.events->ConnectionLost(p_.generation);
  }
  return false;
}

void OutputContext::ApplyChannelFilter(c32* samples, int n) {
  if (samples && n > 0) ::ApplyChannelFilter(Impairments(), samples, n);
}

void OutputContext::CalculateAWGN(double referencePowerDb, double sampleRate) {
  if (!Impairments().awgnEnabled) return;
  if (!std::isfinite(referencePowerDb) || !std::isfinite(sampleRate) || sampleRate <= 0.0) return;
  const double bandwidth = p_.processor->CalculateAWGN(Impairments(), referencePowerDb, sampleRate);
  p_.events->AWGNBandwidth(bandwidth);
}

void OutputContext::SubmitIQ(const c32* samples, int n) {
  if (samples == nullptr || n <= 0) return;
  // Without noise or inversion the pass below is a plain copy: at high rates
  // that is a whole extra trip through memory per block, so the caller's
  // samples go to the device as they are.
  if (p_.processor->LeavesUnchanged(Impairments())) {
    p_.device->SubmitIQ(samples, n);
    return;
  }
  std::vector<c32>& buffer = *p_.submitBuffer;
  // The processor takes at most one noise period per call.
  const int chunk = std::min(n, ImpairmentProcessor::kNoiseLength);
  if (static_cast<int>(buffer.size()) < chunk) buffer.resize(static_cast<std::size_t>(chunk));
  for (int done = 0; done < n; done += chunk) {
    const int m = std::min(chunk, n - done);
    p_.processor->Impair(Impairments(), samples + done, buffer.data(), m);
    p_.device->SubmitIQ(buffer.data(), m);
  }
}

BuildControl OutputContext::BuildHooks(bool reportProgress) {
  BuildControl control;
  control.cancelled = [this] { return !Streaming(); };
  if (reportProgress) control.progress = [this](int percent) { SetProgress(percent); };
  return control;
}

bool OutputContext::Prepare(FinishedWaveform& w) {
  if (!w.Ready()) {
    // A stop while building is no refusal: the user asked for it.
    if (!w.refusal.isEmpty() && !w.cancelled && Streaming()) Refuse(w.refusal);
    return false;
  }
  if (!Streaming()) return false;
  GeneratorSettings gs;
  gs.frequency = Snapshot().frequency;
  gs.level = Snapshot().level + w.levelOffsetDb;
  gs.sampleRate = w.sampleRate;
  if (!std::isfinite(gs.level)) return false;
  if (!Configure(gs)) return false;
  StartStreaming();
  const int n = w.samples.Size();
  if (w.channelFilter) ApplyChannelFilter(w.samples.ptr(), n);
  // The noise is set against the pattern's own power, which the offset takes
  // off the level.
  if (w.noise) CalculateAWGN(-w.levelOffsetDb, w.sampleRate);
  return true;
}

void OutputContext::PlayPattern(const FinishedWaveform& w) {
  PlayPattern(w.samples.ptr(), w.samples.Size(), w.Triggered(), w.Packets());
}

void OutputContext::Play(FinishedWaveform& w) {
  if (Prepare(w)) PlayPattern(w);
}

void OutputContext::Account(int n) {
  if (accounted_ > activityThreshold_) return;
  accounted_ += n;
  if (accounted_ > activityThreshold_) SetWaveformActive();
}

void OutputContext::PlayPattern(const c32* pattern, int count, bool triggered, bool packet) {
  if (pattern == nullptr || count <= 0) return;
  // The device refused the run's rate (recorded) and still runs at another.
  if (!p_.device->RateInForce()) return;
  const double rate = p_.device->LastSettings().sampleRate;
  // A rate that is not a positive number (no Configure, or a bad one) cannot
  // size a block; the device refuses such rates anyway.
  if (!std::isfinite(rate) || rate <= 0.0 || rate > 1e9) {
    SysErr::AddSystemError(ErrInvalidOperation, QStringLiteral("Playback without a valid sample rate"));
    return;
  }
  accounted_ = 0;
  activityThreshold_ = static_cast<long long>(rate / 10.0);
  if (triggered) {
    PlayTriggered(pattern, count, BlockOf(rate, 60.0));
  } else if (packet) {
    const int d = BlockOf(rate, 50.0);
    if (count > d)
      PlayLongPackets(pattern, count, d);
    else
      PlayShortPackets(pattern, count, rate);
  } else {
    PlayContinuous(pattern, count, BlockOf(rate, 60.0));
  }
}

void OutputContext::PlayTriggered(const c32* pattern, int count, int block) {
  SetWaveformActive();
  // The pattern counts as played, so the run waits for a press first; a
  // press made before the run started releases the first burst.
  int pos = count;
  for (;;) {
    if (!Streaming()) return;
    if (pos >= count) {
      // Presses are looked at only between bursts: any number of presses
      // during a burst leave one more burst to play.
      for (;;) {
        if (ConsumeTrigger()) pos = 0;
        if (!Streaming()) return;
        SleepPoll();
        if (pos < count) break;
      }
    }
    if (pos == 0) p_.device->SubmitTrigger();
    const int n = std::min(block, count - pos);
    SubmitIQ(pattern + pos, n);
    pos += n;
    // The burst leaves the host before the next press is served.
    if (pos >= count) p_.device->FlushAndWait();
    if (!CheckConnection()) return;
  }
}

void OutputContext::PlayLongPackets(const c32* pattern, int count, int packetBlock) {
  while (Streaming()) {
    p_.device->SubmitTrigger();
    for (int off = 0; off < count; off += packetBlock) {
      if (!Streaming()) break;
      SubmitIQ(pattern + off, std::min(packetBlock, count - off));
    }
    Account(count);
    if (!CheckConnection()) return;
  }
}

void OutputContext::PlayShortPackets(const c32* pattern, int count, double rate) {
  // Whole copies until the block lasts 0.5 ms, accumulated as durations.
  const double t = (1.0 / rate) * count;
  double accumulated = t;
  int copies = 1;
  while (accumulated < kShortPacketSeconds) {
    ++copies;
    accumulated += t;
  }
  const long long total = static_cast<long long>(copies) * count;
  PXG_ASSERT(total <= 1000000000LL);
  std::vector<c32> block(static_cast<std::size_t>(total));
  for (int k = 0; k < copies; ++k)
    std::copy(pattern, pattern + count, block.begin() + static_cast<std::ptrdiff_t>(k) * count);
  const int n = static_cast<int>(total);
  while (Streaming()) {
    p_.device->SubmitTrigger();
    SubmitIQ(block.data(), n);
    Account(n);
    if (!CheckConnection()) return;
  }
}

void OutputContext::PlayContinuous(const c32* pattern, int count, int block) {
  // The pattern is laid into the work buffer by whole segments, each through
  // the impairments, so the block costs one pass over its samples.
  std::vector<c32>& buffer = *p_.submitBuffer;
  if (static_cast<int>(buffer.size()) < block) buffer.resize(static_cast<std::size_t>(block));
  const ImpairmentSettings& imp = Impairments();
  int pos = 0;
  while (Streaming()) {
    for (int filled = 0; filled < block;) {
      if (pos >= count) pos = 0;
      const int take = std::min(block - filled, count - pos);
      p_.processor->Impair(imp, pattern + pos, buffer.data() + filled, take);
      filled += take;
      pos += take;
    }
    p_.device->SubmitIQ(buffer.data(), block);
    Account(block);
    if (!CheckConnection()) return;
  }
}
