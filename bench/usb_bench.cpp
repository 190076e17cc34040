// Transmit-thread costs: packing I/Q packets and pushing command buffers
// through the ring of bulk transfers to the instant simulated instrument.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "devsim.h"
#include "usb.h"

namespace {

std::vector<c32> RandomSamples(int n) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<c32> s(static_cast<std::size_t>(n));
  for (auto& x : s) x = {u(rng), u(rng)};
  return s;
}

// AddIQ on 16383-sample packets (convert, offset, clear bit 0): the transmit
// thread needs well above 55 M samples per second.
void BM_AddIQ(benchmark::State& state) {
  const std::vector<c32> s = RandomSamples(kMaxIQPacket);
  USBCommand cmd;
  for (auto _ : state) {
    if (cmd.IQSpotsLeft() < kMaxIQPacket) cmd.Clear();
    cmd.AddIQ(s.data(), {12, -7}, false, 1, kMaxIQPacket);
    benchmark::DoNotOptimize(cmd.Mem());
  }
  state.SetItemsProcessed(state.iterations() * kMaxIQPacket);
  state.SetBytesProcessed(state.iterations() * kMaxIQPacket * 4);
}
BENCHMARK(BM_AddIQ);

// Full 1 MiB command buffers through the ring of 12 transfers; the instant
// simulated unit decodes every word. The unit needs 220 MB/s at 55 MS/s.
void BM_RingToInstantUnit(benchmark::State& state) {
  devsim::Config cfg;
  cfg.units = "PXG41:10000001:nocal";
  if (!devsim::Reset(cfg)) {
    state.SkipWithError("simulated instrument refused its configuration");
    return;
  }
  USBDevice dev;
  if (!dev.Connect(10000001)) {
    state.SkipWithError("no simulated unit");
    return;
  }
  const std::vector<c32> s = RandomSamples(kMaxIQPacket);
  USBCommand cmd;
  while (cmd.IQSpotsLeft() > 0)
    cmd.AddIQ(s.data(), {0, 0}, false, 0, std::uint32_t(std::min(kMaxIQPacket, cmd.IQSpotsLeft())));
  for (auto _ : state) dev.SendCommand(cmd);
  dev.FinishCommands();
  if (dev.HasFailed()) state.SkipWithError("transfer failed");
  state.SetBytesProcessed(state.iterations() * std::int64_t(MAX_XFER_SIZE));
  dev.Disconnect();
}
BENCHMARK(BM_RingToInstantUnit)->UseRealTime();

}  // namespace
