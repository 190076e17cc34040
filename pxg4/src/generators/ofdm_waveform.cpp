#include "generators/ofdm_waveform.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "dsp/dsp_filters.h"
#include "dsp/prbs.h"
#include "generators/wlan_ofdm.h"

c32 OFDMIQGenerator::GetNext() {
  if (values_.empty()) return c32(0.0f, 0.0f);
  const c32 v = values_[next_];
  if (++next_ >= values_.size()) next_ = 0;
  return v;
}

void OFDMIQGenerator::SetValues(const std::vector<c32>& values) {
  values_ = values;
  next_ = 0;
}

namespace {

constexpr int kCancelEvery = 256;  // symbols between looks at the cancel flag

int BitsPerPoint(std::size_t points) {
  if (points == 0 || (points & (points - 1)) != 0) return 0;
  int b = 0;
  while ((std::size_t{1} << b) < points) ++b;
  return b;
}

// One resource while the grid is filled symbol by symbol: its symbols in
// ascending order, its columns inside the grid, and its value source. The
// values a resource places depend only on the order of its own cells, so
// visiting symbol after symbol (resources in list order within each) places
// exactly what filling resource after resource into a whole grid would,
// without holding the grid.
struct Placer {
  const std::vector<int>* symbols = nullptr;
  std::size_t nextSymbol = 0;
  std::vector<int> columns;
  bool iq = false;
  OFDMIQGenerator iqSource;
  const std::vector<c32>* points = nullptr;
  const std::vector<int>* bitSymbols = nullptr;  // shared by resources with the same register source
  std::unique_ptr<BitGenerator> customBits;
  std::size_t bitPos = 0;

  c32 Next() {
    if (iq) return iqSource.GetNext();
    const std::vector<int>& s = customBits ? customBits->Symbols() : *bitSymbols;
    int symbol = 0;
    if (!s.empty()) {
      symbol = s[bitPos];
      if (++bitPos >= s.size()) bitPos = 0;
    }
    return (*points)[static_cast<std::size_t>(symbol)];
  }
};

// Register sequences cached per (order, bits per symbol): every resource
// starts at the sequence's first symbol, so they can share one table.
class RegisterTables {
 public:
  const std::vector<int>& Get(int order, int bits) {
    auto& slot = tables_[{order, bits}];
    if (!slot) slot = std::make_unique<BitGenerator>(order, bits, 2);
    return slot->Symbols();
  }

 private:
  std::map<std::pair<int, int>, std::unique_ptr<BitGenerator>> tables_;
};

// The waveform into the first S x L samples of `out` (which holds at least
// that many); false when cancelled.
bool Build(const OFDMConfiguration& config, c32* out, const BuildControl& control) {
  const int N = config.FFTSize;
  const int S = config.SymbolCount;
  const int P = static_cast<int>(N * config.GuardInterval);
  const int L = N + P;
  const int half = N / 2;

  std::vector<CustomIQMod> constellations;  // stable storage for the points the placers read
  constellations.reserve(config.resources.size());
  RegisterTables tables;
  std::vector<Placer> placers;
  placers.reserve(config.resources.size());
  for (const OFDMResource& r : config.resources) {
    if (!r.Enabled) continue;
    Placer p;
    p.symbols = &r.SymbolRange.values;
    while (p.nextSymbol < p.symbols->size() && (*p.symbols)[p.nextSymbol] < 1) ++p.nextSymbol;
    for (int i : r.SubcarrierIndices.values) {
      const long long c = static_cast<long long>(half) + i;
      if (c >= 0 && c < N) p.columns.push_back(static_cast<int>(c));
    }
    if (r.DataType == OFDMDataIQ) {
      p.iq = true;
      p.iqSource.SetValues(r.UserIQ);
    } else {
      constellations.push_back(r.Modulation == DigitalModCustom ? r.CustomMod
                                                                 : GetIQModulation(static_cast<DigitalMod>(r.Modulation)));
      p.points = &constellations.back().points;
      // A constellation without points has nothing to place.
      if (p.points->empty()) continue;
      const int b = BitsPerPoint(p.points->size());
      if (r.BitSelect == -1) {
        p.customBits = std::make_unique<BitGenerator>(r.UserBits, b);
      } else {
        p.bitSymbols = &tables.Get(r.BitSelect, b);
      }
    }
    placers.push_back(std::move(p));
  }

  // Guard counts are held inside the row whatever the record says.
  const int left = std::clamp(config.GuardCarriersLeft, 0, N);
  const int right = std::clamp(config.GuardCarriersRight, 0, N);
  DSP::FFT_32fc fft(DSP::IntLog2(N), DSP::FFT_DIV_BY_SQRTN, DSP::AlgHintAccurate);
  DSP::Vec<c32> row(N);

  for (int s = 0; s < S; ++s) {
    if (s % kCancelEvery == 0) {
      if (control.Cancelled()) return false;
      control.Progress(static_cast<int>(90LL * s / S));
    }
    DSP::Zero(row.ptr(), N);
    const int k = s + 1;
    for (Placer& p : placers) {
      if (p.nextSymbol >= p.symbols->size() || (*p.symbols)[p.nextSymbol] != k) continue;
      ++p.nextSymbol;
      for (int c : p.columns) row[c] = p.Next();
    }
    if (config.NullDC) row[half] = c32(0.0f, 0.0f);
    if (left > 0) DSP::Zero(row.ptr(), left);
    if (right > 0) DSP::Zero(row.ptr() + N - right, right);

    c32* symbol = out + static_cast<std::ptrdiff_t>(s) * L;
    fft.InvFFTWithShift(row.ptr(), symbol + P);
    if (P > 0) DSP::Copy(symbol + N, symbol, P);
  }

  if (!config.Windowed || S < 2) return true;
  int W = static_cast<int>(P * config.WindowLength);
  if (W % 2 != 0) ++W;
  const int H = W / 2;
  if (H == 0) return true;
  if (control.Cancelled()) return false;

  const DSP::Vec<c32> rise = wlanGetWindow(W);
  std::vector<float> up(static_cast<std::size_t>(W)), down(static_cast<std::size_t>(W));
  for (int j = 0; j < W; ++j) {
    up[static_cast<std::size_t>(j)] = rise[j].real();
    down[static_cast<std::size_t>(W - 1 - j)] = rise[j].real();
  }
  // A transition reads the samples around its neighbours' transitions when
  // W exceeds the prefix, so each is computed before the previous one is
  // written: one pending transition is enough, as the reads of boundary b
  // reach only the regions of boundaries b - 1 and b + 1.
  std::vector<c32> pending(static_cast<std::size_t>(W)), current(static_cast<std::size_t>(W));
  for (int b = 1; b < S; ++b) {
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(b) * L;
    const c32* A = out + m - N - H;
    const c32* B = out + m + N - H;
    for (int j = 0; j < W; ++j) current[static_cast<std::size_t>(j)] = A[j] * down[j] + B[j] * up[j];
    if (b > 1) DSP::Copy(pending.data(), out + m - L - H, W);
    std::swap(pending, current);
  }
  DSP::Copy(pending.data(), out + static_cast<std::ptrdiff_t>(S - 1) * L - H, W);
  return true;
}

// Samples of the waveform, or -1 when the configuration is refused.
long long WaveformLength(const OFDMConfiguration& config) {
  if (config.SymbolCount == 0 && IsOFDMFFTSize(config.FFTSize)) return 0;
  if (!CheckOFDMConfiguration(config).isEmpty()) return -1;
  const long long P = static_cast<long long>(config.FFTSize * config.GuardInterval);
  return static_cast<long long>(config.SymbolCount) * (config.FFTSize + P);
}

}  // namespace

DSP::Vec<c32> GetOFDMWaveform(const OFDMConfiguration& config, const BuildControl& control) {
  const long long n = WaveformLength(config);
  if (n <= 0) return {};
  DSP::Vec<c32> out(static_cast<int>(n));
  if (!Build(config, out.ptr(), control)) return {};
  return out;
}

OFDMPattern BuildOFDMPattern(const OFDMRun& run, const BuildControl& control) {
  const OFDMConfiguration& config = run.config;
  OFDMPattern p;
  p.sampleRate = config.SampleRate;
  p.levelOffsetDb = -kOFDMLevelDb;
  p.playback = PacketPlayback(run.triggered);
  p.channelFilter = true;
  p.noise = true;
  const long long n = WaveformLength(config);
  if (n < 0) {
    p.refusal = CheckOFDMConfiguration(config);
    return p;
  }
  if (n == 0) {
    p.refusal = QStringLiteral("The OFDM configuration has no symbols");
    return p;
  }
  const double idleSeconds = run.idleSeconds;
  if (!std::isfinite(idleSeconds) || idleSeconds < 0.0 || idleSeconds > 1.0) {
    p.refusal = QStringLiteral("OFDM idle interval is outside 0 to 1 s");
    return p;
  }
  const long long idle = TruncCount(idleSeconds * config.SampleRate);
  // One allocation for waveform and gap: appending would copy the largest
  // waveform (512 MiB) into a second buffer.
  p.samples = DSP::Vec<c32>(static_cast<int>(n + idle));
  if (!Build(config, p.samples.ptr(), control)) {
    p.samples = DSP::Vec<c32>();
    p.cancelled = true;
    return p;
  }
  p.waveformLength = static_cast<int>(n);
  // All resources disabled: nothing to scale, the zeros go out as they are.
  wlan_NormalizeSignal(p.samples.ptr(), p.waveformLength, kOFDMLevelDb);
  if (idle > 0) DSP::Zero(p.samples.ptr() + n, static_cast<int>(idle));
  control.Progress(100);
  p.valid = true;
  return p;
}
