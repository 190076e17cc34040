/*
 * Builds and reads back the pieces of an OFDM packet: masks and training patterns in centred
 * subcarrier order, symbols on a constellation, and time signals through an inverse transform and
 * a cyclic prefix. On the way out, bits are mapped to constellation points, placed by the masks
 * with pilots, transformed, prefixed, and finally windowed across symbol boundaries and scaled.
 * The receive half reuses the same masks and level tables in reverse, so a change to a table
 * alters both directions together. The constant tables are the only state shared between calls,
 * along with training fields that are cached on first use.
 */
#include "generators/wlan_ofdm.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "pxk/assert.h"

namespace {

// Marks subcarriers -edge .. edge except 0 and the pilot positions 7 and 21 on both sides. Edge 26
// gives 53 - 5 = 48 data tones and edge 28 gives 57 - 5 = 52, the counts the symbol builders
// assert.
constexpr std::array<int32_t, 64> MakeDataMask(int edge) {
  std::array<int32_t, 64> m{};
  for (int k = -edge; k <= edge; ++k) {
    const int a = k < 0 ? -k : k;
    if (k != 0 && a != 7 && a != 21) m[static_cast<std::size_t>(k + 32)] = 1;
  }
  return m;
}

// The entries are signs as well as flags: wlanNonHTBuildSymbol multiplies by them, so the pilot at
// +21 is inverted, while the other users only test for non-zero.
constexpr std::array<int32_t, 64> MakePilotMask() {
  std::array<int32_t, 64> m{};
  m[32 - 21] = 1;
  m[32 - 7] = 1;
  m[32 + 7] = 1;
  m[32 + 21] = -1;
  return m;
}

constexpr bool IsHT40Pilot(int a) { return a == 11 || a == 25 || a == 53; }

// One loop serves both masks, so they cannot overlap: of the 114 tones with 2 <= |k| <= 58, 6 are
// pilots and 108 are data. Subcarriers -1, 0 and 1 are in neither.
constexpr std::array<int32_t, 128> MakeHT40Mask(bool pilots) {
  std::array<int32_t, 128> m{};
  for (int k = -58; k <= 58; ++k) {
    const int a = k < 0 ? -k : k;
    if (a < 2) continue;
    if (IsHT40Pilot(a) == pilots) m[static_cast<std::size_t>(k + 64)] = 1;
  }
  return m;
}

// A 7-bit shift register with feedback from bits 6 and 3. From 0x7F both taps are 1 for four
// steps, giving +1 four times; the state is then 0x70, the taps differ and the fifth value is -1.
// The register repeats after 127 steps, so the table holds one whole period.
constexpr std::array<float, 127> MakePilotSeq() {
  std::array<float, 127> p{};
  unsigned state = 0x7F;
  for (int i = 0; i < 127; ++i) {
    const unsigned feedback = ((state >> 6) ^ (state >> 3)) & 1u;
    p[static_cast<std::size_t>(i)] = feedback ? -1.0f : 1.0f;
    state = ((state << 1) | feedback) & 0x7Fu;
  }
  return p;
}

// Subcarriers -26 .. 26 of the legacy long training symbol.
constexpr int kLLTF[53] = {1, 1,  -1, -1, 1,  1,  -1, 1,  -1, 1,  1,  1,  1,  1, 1, -1, -1, 1,
                           1, -1, 1,  -1, 1,  1,  1,  1,  0,  1,  -1, -1, 1,  1, -1, 1, -1, 1,
                           -1, -1, -1, -1, -1, 1, 1,  -1, -1, 1,  -1, 1,  -1, 1, 1,  1,  1};

// Every occupied tone is a multiple of 4, so the 64-sample time signal repeats every 16 samples.
// wlanLSTF20MHz depends on that to join two units without a jump.
std::array<c32, 64> MakeLSTF() {
  std::array<c32, 64> s{};
  for (int k : {-24, -16, -4, 12, 16, 20, 24}) s[static_cast<std::size_t>(k + 32)] = c32(1.0f, 1.0f);
  for (int k : {-20, -12, -8, 4, 8}) s[static_cast<std::size_t>(k + 32)] = c32(-1.0f, -1.0f);
  return s;
}

// The HT form keeps the 52 legacy tones and adds two at each edge, 56 in all, matching the 52 data
// and 4 pilot tones of an HT symbol.
std::array<c32, 64> MakeLLTF(bool ht) {
  std::array<c32, 64> s{};
  for (int k = -26; k <= 26; ++k) s[static_cast<std::size_t>(k + 32)] = c32(static_cast<float>(kLLTF[k + 26]), 0.0f);
  if (ht) {
    s[32 - 28] = s[32 - 27] = c32(1.0f, 0.0f);
    s[32 + 27] = s[32 + 28] = c32(-1.0f, 0.0f);
  }
  return s;
}

// The 40 MHz long training sequence: the legacy sequence on each half with
// the halves' centres (+-32) set, and the tones -5..-2 and 2..5 between them.
std::array<float, 128> MakeHTLTF40() {
  std::array<float, 128> s{};
  // The two copies cover -58 .. -6 and 6 .. 58, so the inner values at -5 .. 5 fill the gap
  // exactly and overwrite nothing. The centres need setting by hand because the legacy sequence is
  // 0 there.
  for (int half : {-32, 32}) {
    for (int k = -26; k <= 26; ++k) s[static_cast<std::size_t>(64 + half + k)] = static_cast<float>(kLLTF[k + 26]);
    s[static_cast<std::size_t>(64 + half)] = 1.0f;
  }
  const float inner[] = {-1, -1, -1, 1, 0, 0, 0, -1, 1, 1, -1};
  for (int k = -5; k <= 5; ++k) s[static_cast<std::size_t>(64 + k)] = inner[k + 5];
  return s;
}

std::array<c32, 128> MakeHTSTF40() {
  const std::array<c32, 64> l = MakeLSTF();
  std::array<c32, 128> s{};
  for (int half : {-32, 32})
    for (int k = -26; k <= 26; ++k) s[static_cast<std::size_t>(64 + half + k)] = l[static_cast<std::size_t>(32 + k)];
  return s;
}

}  // namespace

const std::array<int32_t, 64> wlanNonHTDataMask = MakeDataMask(26);
const std::array<int32_t, 64> wlanNonHTPilotMask = MakePilotMask();
const std::array<int32_t, 64> wlanHT20DataMask = MakeDataMask(28);
const std::array<int32_t, 64> wlanHT20PilotMask = MakePilotMask();
const std::array<int32_t, 128> wlanHT40DataMask = MakeHT40Mask(false);
const std::array<int32_t, 128> wlanHT40PilotMask = MakeHT40Mask(true);
const std::array<float, 127> wlanNonHTPilotSeq = MakePilotSeq();

// Rows shorter than 16 values are filled up with zeros; row r is meaningful only for its first 4 *
// (r + 1) entries.
const float wlanHT20PilotTable[4][16] = {
    {1, 1, 1, -1},
    {1, 1, -1, -1, 1, -1, -1, 1},
    {1, 1, -1, -1, 1, -1, 1, -1, -1, 1, 1, -1},
    {1, 1, 1, -1, 1, 1, -1, 1, 1, -1, 1, 1, -1, 1, 1, 1},
};
const float wlanHT40PilotTable[4][24] = {
    {1, 1, 1, -1, -1, 1},
    {1, 1, -1, -1, -1, -1, 1, 1, 1, -1, 1, 1},
    {1, 1, -1, -1, -1, -1, 1, 1, 1, -1, 1, 1, 1, -1, 1, -1, -1, 1},
    {1, 1, -1, -1, -1, -1, 1, 1, 1, -1, 1, 1, 1, -1, 1, -1, -1, 1, -1, 1, 1, 1, -1, 1},
};

// These tables come from functions that are not constexpr, so they may be filled only during
// start-up. Static initialisers in other source files must not rely on them.
const std::array<c32, 64> wlan_L_SFT_20M = MakeLSTF();
const std::array<c32, 64> wlan_L_LTF = MakeLLTF(false);
const std::array<c32, 64> wlan_HTLTF_20M = MakeLLTF(true);
const std::array<float, 128> wlan_HTLTF_40M = MakeHTLTF40();
const std::array<c32, 128> wlan_HT_SFT_40M = MakeHTSTF40();

// ---- mappers ---------------------------------------------------------------------

namespace {

// One square constellation described by a single axis, since both axes use the same levels. The
// levels table must hold 2^axisBits entries.
struct Constellation {
  int axisBits;  // bits per in-phase (and per quadrature) level; 0 for BPSK
  // Brings the mean symbol power to 1. For QAM16 the squared levels average (9 + 1) / 2 = 5 per
  // axis, 10 for both, hence 1 / sqrt(10) = 0.3162.
  float scale;
  const float* levels;  // by group value
};

// The tables are in Gray order: neighbouring levels differ in one bit. In kLevels4 the levels -3,
// -1, 1, 3 belong to groups 00, 01, 11, 10, so a slip to the next level costs one bit. GroupOf
// searches the same tables, so mapper and demapper stay in step.
constexpr float kLevels2[] = {-1, 1};
constexpr float kLevels4[] = {-3, -1, 3, 1};
constexpr float kLevels8[] = {-7, -5, -1, -3, 7, 5, 1, 3};
constexpr float kLevels16[] = {-15, -13, -9, -11, -1, -3, -7, -5, 15, 13, 9, 11, 1, 3, 7, 5};

Constellation ConstellationOf(WLANModType mod) {
  switch (mod) {
    case WLAN_MOD_QPSK:
      return {1, 0.70710677f, kLevels2};
    case WLAN_MOD_QAM16:
      return {2, 0.31622776f, kLevels4};
    case WLAN_MOD_QAM64:
      return {3, 0.15430336f, kLevels8};
    case WLAN_MOD_QAM256:
      return {4, 0.0766965f, kLevels16};
    // QAM1024 also lands here and would be treated as BPSK, which is why callers turn it away
    // beforehand.
    default:
      return {0, 1.0f, kLevels2};
  }
}

int BitsPerSymbol(const Constellation& c) { return c.axisBits == 0 ? 1 : 2 * c.axisBits; }

DSP::Vec<c32> MapAll(const BitVector& bits, WLANModType mod) {
  const Constellation c = ConstellationOf(mod);
  // Bits that do not fill a last symbol are dropped: 10 bits in QAM16 give 2 symbols and leave 2
  // bits unused.
  const int n = bits.Size() / BitsPerSymbol(c);
  DSP::Vec<c32> out(n);
  if (n > 0) wlanMapInto(bits.data(), n, mod, out.ptr());
  return out;
}

}  // namespace

void wlanMapInto(const uint8_t* bits, int symbols, WLANModType mod, c32* out) {
  // Leaves the output array untouched, so a caller cannot take its contents as mapped symbols.
  if (mod == WLAN_MOD_QAM1024) return;
  const Constellation c = ConstellationOf(mod);
  if (c.axisBits == 0) {
    // Any non-zero byte counts as a one here, while the larger constellations look only at the
    // lowest bit of each byte.
    for (int i = 0; i < symbols; ++i) out[i] = c32(bits[i] ? 1.0f : -1.0f, 0.0f);
    return;
  }
  const int m = c.axisBits;
  for (int i = 0; i < symbols; ++i) {
    const uint8_t* b = bits + 2 * m * i;
    unsigned gi = 0;
    unsigned gq = 0;
    for (int j = 0; j < m; ++j) {
      // QAM16 bits 1,0,1,1 give gi = 2 and gq = 3, that is levels 3 and 1, or the point (0.949,
      // 0.316) after scaling.
      gi = (gi << 1) | (b[j] & 1u);
      gq = (gq << 1) | (b[m + j] & 1u);
    }
    out[i] = c32(c.levels[gi] * c.scale, c.levels[gq] * c.scale);
  }
}

DSP::Vec<c32> wlanMapBPSK(const BitVector& bits) { return MapAll(bits, WLAN_MOD_BPSK); }
DSP::Vec<c32> wlanMapQPSK(const BitVector& bits) { return MapAll(bits, WLAN_MOD_QPSK); }
DSP::Vec<c32> wlanMapQAM16(const BitVector& bits) { return MapAll(bits, WLAN_MOD_QAM16); }
DSP::Vec<c32> wlanMapQAM64(const BitVector& bits) { return MapAll(bits, WLAN_MOD_QAM64); }
DSP::Vec<c32> wlanMapQAM256(const BitVector& bits) { return MapAll(bits, WLAN_MOD_QAM256); }
DSP::Vec<c32> wlanMapQAM1024(const BitVector&) { return DSP::Vec<c32>(); }

DSP::Vec<c32> wlanMap(const BitVector& bits, WLANModType mod) {
  switch (mod) {
    case WLAN_MOD_QPSK:
    case WLAN_MOD_QAM16:
    case WLAN_MOD_QAM64:
    case WLAN_MOD_QAM256:
      return MapAll(bits, mod);
    case WLAN_MOD_QAM1024:
      return DSP::Vec<c32>();
    default:
      return MapAll(bits, WLAN_MOD_BPSK);
  }
}

// ---- symbols ---------------------------------------------------------------------------

DSP::Vec<c32> wlanNonHTBuildSymbol(const DSP::Vec<c32>& data, const DSP::Vec<float>& pilots) {
  // The sizes must equal the number of marked tones, because the loop advances d and p by the
  // masks alone and does not check them against the vectors.
  PXG_ASSERT_MSG(data.Size() == 48, "data.Size() == 48");
  PXG_ASSERT_MSG(pilots.Size() == 4, "pilots.Size() == 4");
  DSP::Vec<c32> sym(64);
  // The loop writes only 52 of the 64 entries; the centre and the band edges get their zeros from
  // here.
  DSP::Zero(sym.ptr(), 64);
  int d = 0;
  int p = 0;
  for (int i = 0; i < 64; ++i) {
    if (wlanNonHTDataMask[static_cast<std::size_t>(i)]) {
      sym[i] = data[d++];
    } else if (const int32_t m = wlanNonHTPilotMask[static_cast<std::size_t>(i)]) {
      sym[i] = c32(static_cast<float>(m) * pilots[p++], 0.0f);
    }
  }
  return sym;
}

DSP::Vec<c32> wlanHT20BuildSymbol(const DSP::Vec<c32>& data, const DSP::Vec<c32>& pilots) {
  PXG_ASSERT_MSG(data.Size() == 52, "data.Size() == 52");
  PXG_ASSERT_MSG(pilots.Size() == 4, "pilots.Size() == 4");
  DSP::Vec<c32> sym(64);
  DSP::Zero(sym.ptr(), 64);
  int d = 0;
  int p = 0;
  for (int i = 0; i < 64; ++i) {
    if (wlanHT20DataMask[static_cast<std::size_t>(i)]) {
      sym[i] = data[d++];
    } else if (wlanHT20PilotMask[static_cast<std::size_t>(i)]) {
      // The mask's -1 at +21 is deliberately not applied: the values from wlanHT20GetPilots
      // already carry their signs.
      sym[i] = pilots[p++];
    }
  }
  return sym;
}

DSP::Vec<c32> wlanHT20GetPilots(int n) {
  DSP::Vec<c32> p(4);
  // The second modulo keeps the index in 0 .. 3 for negative n as well: -1 becomes 3. For n = 1
  // the pilots are 1, 1, -1, 1, the row rotated left by one.
  const int base = ((n % 4) + 4) % 4;
  for (int m = 0; m < 4; ++m) p[m] = c32(wlanHT20PilotTable[0][(base + m) % 4], 0.0f);
  return p;
}

DSP::Vec<c32> wlanAddCyclicPrefix(const DSP::Vec<c32>& symbol) {
  const int n = symbol.Size();
  const int cp = n / 4;
  DSP::Vec<c32> out(n + cp);
  // An empty symbol yields an empty result before the copies run. For 64 samples the prefix is 16
  // and the output 80.
  if (n < 1) return out;
  DSP::Copy(symbol.ptr() + n - cp, out.ptr(), cp);
  DSP::Copy(symbol.ptr(), out.ptr() + cp, n);
  return out;
}

// No scaling happens here; the factor 1/64 comes from the flag the caller's transform object was
// created with. Reusing one object avoids setting up a transform for each symbol.
void wlanSymbolToTime(DSP::FFT_32fc& fft, const c32* centred, c32* time) { fft.InvFFTWithShift(centred, time); }

// ---- training fields -------------------------------------------------------------------

namespace {

// One 64-point symbol of a scaled subcarrier pattern in time.
DSP::Vec<c32> Body(const std::array<c32, 64>& pattern, float scale) {
  DSP::Vec<c32> f(64);
  for (int i = 0; i < 64; ++i) f[i] = pattern[static_cast<std::size_t>(i)] * scale;
  // The first argument is the power of two of the length: 6 for 64 points, as 7 is for 128 in
  // wlanHTLLTF40MHz.
  DSP::FFT_32fc fft(6, DSP::FFT_DIV_INV_BY_N, DSP::AlgHintAccurate);
  DSP::Vec<c32> t(64);
  fft.InvFFTWithShift(f.ptr(), t.ptr());
  return t;
}

// The last `cp` samples of the body, then the body `repeats` times.
DSP::Vec<c32> WithPrefix(const DSP::Vec<c32>& body, int cp, int repeats) {
  const int n = body.Size();
  DSP::Vec<c32> out(cp + repeats * n);
  // Needs cp <= n, since the copy starts cp samples before the end of a single body.
  DSP::Copy(body.ptr() + n - cp, out.ptr(), cp);
  for (int r = 0; r < repeats; ++r) DSP::Copy(body.ptr(), out.ptr() + cp + r * n, n);
  return out;
}

// sqrt(13/6): the 12 short-training tones carry the power of 52 tones.
constexpr float kLegacySTFScale = 1.4719602f;
// sqrt(7/3): 12 tones carrying the power of the 56 tones of the HT long
// training field and data, so a receiver's gain set on this field holds for
// the rest of the packet.
constexpr float kHTSTFScale = 1.5275252f;

}  // namespace

// The fields never change: each is transformed once (thread-safe static
// initialisation) and handed out as a fresh copy.
DSP::Vec<c32> wlanLSTF20MHz() {
  static const DSP::Vec<c32> field = [] {
    // One unit is 16 + 64 = 80 samples, five whole periods of 16, so the second unit continues the
    // first seamlessly and the field is ten equal periods.
    const DSP::Vec<c32> unit = WithPrefix(Body(wlan_L_SFT_20M, kLegacySTFScale), 16, 1);
    return DSP::Cat(unit, unit);
  }();
  return field;
}

DSP::Vec<c32> wlanLLTF20MHz() {
  // A double-length prefix of 32 samples and two identical bodies make 32 + 2 * 64 = 160 samples,
  // periodic in 64 throughout.
  static const DSP::Vec<c32> field = WithPrefix(Body(wlan_L_LTF, 1.0f), 32, 2);
  return field;
}

DSP::Vec<c32> wlanHTLSTF20MHz() {
  // Same tones as the legacy short field, but with the HT scale: 12 tones of power 2 times 7/3
  // give 56.
  static const DSP::Vec<c32> field = WithPrefix(Body(wlan_L_SFT_20M, kHTSTFScale), 16, 1);
  return field;
}

DSP::Vec<c32> wlanHTLLTF20MHz() {
  static const DSP::Vec<c32> field = WithPrefix(Body(wlan_HTLTF_20M, 1.0f), 16, 1);
  return field;
}

DSP::Vec<c32> wlanVHTSTF20MHz() { return wlanHTLSTF20MHz(); }
DSP::Vec<c32> wlanVHTLTF20MHz() { return wlanHTLLTF20MHz(); }

// Unlike the 20 MHz fields this one is transformed anew on each call. The prefix of 32 is a
// quarter of the 128-point body, giving 160 samples.
DSP::Vec<c32> wlanHTLLTF40MHz() {
  DSP::Vec<c32> f(128);
  for (int i = 0; i < 128; ++i) f[i] = c32(wlan_HTLTF_40M[static_cast<std::size_t>(i)], 0.0f);
  DSP::FFT_32fc fft(7, DSP::FFT_DIV_INV_BY_N, DSP::AlgHintAccurate);
  DSP::Vec<c32> t(128);
  fft.InvFFTWithShift(f.ptr(), t.ptr());
  return WithPrefix(t, 32, 1);
}

// ---- window and normalisation ---------------------------------------------------------

DSP::Vec<c32> wlanGetWindow(int n) {
  if (n <= 0) return DSP::Vec<c32>();
  DSP::Vec<c32> w(n);
  if (n == 1) {
    // A one-value ramp has nowhere to rise from: full level, so applying it
    // leaves the sample as it is.
    w[0] = c32(1.0f, 0.0f);
    return w;
  }
  // For n = 4 the values are 0, 0.25, 0.75, 1. A value and its mirror image add up to 1, so a rise
  // and a flipped rise form a cross-fade of constant total weight. The divisor n - 1 is why n = 1
  // is handled above.
  for (int i = 0; i < n; ++i) w[i] = c32(static_cast<float>(0.5 + 0.5 * std::cos(M_PI * i / (n - 1) + M_PI)), 0.0f);
  return w;
}

DSP::Vec<c32> wlanWindowWaveform(DSP::Vec<c32> packet, int N, int P, int S, bool shortGI, int w) {
  // An even width puts equally many samples on both sides of a boundary. 1 becomes 2, while -1
  // becomes 0 and leaves through the next test.
  if (w % 2 != 0) ++w;
  if (w <= 0) return packet;
  // Limits E to 8, which for N = 64 is the whole short guard interval. A wider fade would reach
  // past the samples that the cyclic prefix repeats.
  w = std::min(w, 16);
  const int E = w / 2;
  const DSP::Vec<c32> rise = wlanGetWindow(w);
  DSP::Vec<c32> fall(w);
  DSP::Flip(rise.ptr(), fall.ptr(), w);

  // Every cross-fade reads the packet as built: with the short guard
  // interval and wide windows one boundary's region would otherwise read
  // samples the previous boundary already rewrote. All fades are computed
  // first (2E values a boundary), then written.
  const int L = N + N / 4;
  const int D = shortGI ? N + N / 8 : N + N / 4;
  const int preamble = std::max(P - 1, 0);
  const int boundaries = preamble + std::max(S, 0);
  // Start of the unit after boundary b. With N = 64, P = 3, S = 2 and the short guard interval the
  // boundaries are 80, 160, 240 and 312: the first P - 1 lie between preamble units, the rest are
  // the starts of the data symbols.
  auto boundary = [&](int b) { return b < preamble ? (b + 1) * L : P * L + (b - preamble) * D; };
  std::vector<c32> fades(static_cast<std::size_t>(boundaries) * static_cast<std::size_t>(2 * E));
  const c32* x = packet.ptr();
  for (int b = 0; b < boundaries; ++b) {
    const int B = boundary(b);
    // The fade reads a full N before and after the boundary. Data symbols therefore need P >= 1:
    // with P = 0 the first boundary would be 0 and have nothing before it.
    PXG_ASSERT_MSG(B - N - E >= 0 && B + N + E <= packet.Size(), "start + count <= Size()");
    c32* out = fades.data() + static_cast<std::size_t>(b) * static_cast<std::size_t>(2 * E);
    // The sample N before is the earlier symbol continued cyclically past its end, and the sample
    // N after is the later one extended ahead of its prefix. Where the signal repeats every N
    // samples across the boundary, as in the middle of the legacy long field, both terms read the
    // same value and the result is unchanged apart from rounding.
    for (int k = -E; k < E; ++k)
      out[k + E] = x[B - N + k] * fall[k + E].real() + x[B + N + k] * rise[k + E].real();
  }
  for (int b = 0; b < boundaries; ++b)
    DSP::Copy(fades.data() + static_cast<std::size_t>(b) * static_cast<std::size_t>(2 * E),
              packet.ptr() + boundary(b) - E, 2 * E);
  const int n = packet.Size();
  // Uses the first half of the falling ramp, the weights an ending symbol gets ahead of an inner
  // boundary. With w = 4 the last two samples are multiplied by 1 and 0.75.
  for (int k = 0; k < E && k < n; ++k) packet[n - E + k] *= fall[k].real();
  return packet;
}

DSP::Vec<c32> wlan_NormalizeSignal(DSP::Vec<c32> signal, double levelDb) {
  wlan_NormalizeSignal(signal.ptr(), signal.Size(), levelDb);
  return signal;
}

bool wlan_NormalizeSignal(c32* samples, int n, double levelDb) {
  if (n < 1 || !std::isfinite(levelDb)) return false;
  // The mean power in chunks summed in double: no second buffer as large as
  // the signal, and a sum over tens of millions of samples stays exact to
  // float precision.
  constexpr int kChunk = 4096;
  float power[kChunk];
  double total = 0.0;
  for (int start = 0; start < n; start += kChunk) {
    const int count = std::min(kChunk, n - start);
    DSP::PowerSpectrum(samples + start, power, count);
    total += static_cast<double>(DSP::Sum(power, count));
  }
  const double mean = total / n;
  // A single infinite or NaN sample makes the mean non-finite, so this one test covers the whole
  // block. The tests all come before the scaling, so a false return means no sample was changed.
  if (!std::isfinite(mean) || !(mean > 0.0)) return false;
  // The level is an amplitude ratio, hence 20: for -20 dB and a mean power of 4 the scale is 0.1 /
  // 2 = 0.05.
  const double scale = std::pow(10.0, levelDb / 20.0) / std::sqrt(mean);
  if (!std::isfinite(scale)) return false;
  // Real and imaginary parts lie next to each other, so n complex samples are scaled in place as
  // 2n floats.
  DSP::MulC(reinterpret_cast<const float*>(samples), static_cast<float>(scale), reinterpret_cast<float*>(samples),
            2 * n);
  return true;
}

// ---- receive side -------------------------------------------------------------------------

namespace {

// The group value of a received level: the nearest constellation level,
// with the boundaries themselves going toward the inner level.
unsigned GroupOf(float v, const Constellation& c) {
  // Levels are odd multiples of the scale, so decision boundaries lie at multiples of step. In
  // QAM16 step is 0.632: v = 0.7 gives ceil(1.107) = 2 and level 3, while v at exactly one step
  // gives level 1.
  const int count = 1 << c.axisBits;
  const float step = 2.0f * c.scale;
  int level;
  if (v < 0.0f) {
    level = 2 * static_cast<int>(std::floor(v / step)) + 1;
  } else {
    // v = 0 would give -1; the maximum moves it to the inner positive level.
    level = std::max(1, 2 * static_cast<int>(std::ceil(v / step)) - 1);
  }
  // Values beyond the outermost level are pulled back to it. The level is now odd and within the
  // table's range, so the search below finds a match.
  level = std::clamp(level, -(count - 1), count - 1);
  for (int g = 0; g < count; ++g)
    if (static_cast<int>(c.levels[g]) == level) return static_cast<unsigned>(g);
  return 0;
}

BitVector DemapAll(const DSP::Vec<c32>& symbols, WLANModType mod) {
  const Constellation c = ConstellationOf(mod);
  BitVector out;
  out.Reserve(symbols.Size() * BitsPerSymbol(c));
  for (int i = 0; i < symbols.Size(); ++i) {
    if (c.axisBits == 0) {
      // Zero decides for a one, here and in QPSK, in line with GroupOf sending zero to the
      // positive side.
      out.PushBack(symbols[i].real() >= 0.0f ? 1 : 0);
      continue;
    }
    if (c.axisBits == 1) {
      out.PushBack(symbols[i].real() >= 0.0f ? 1 : 0);
      out.PushBack(symbols[i].imag() >= 0.0f ? 1 : 0);
      continue;
    }
    const unsigned gi = GroupOf(symbols[i].real(), c);
    const unsigned gq = GroupOf(symbols[i].imag(), c);
    // Most significant bit first and in-phase before quadrature, undoing the shifts in
    // wlanMapInto. Changing the order in one place breaks the round trip.
    for (int j = c.axisBits - 1; j >= 0; --j) out.PushBack(static_cast<uint8_t>((gi >> j) & 1u));
    for (int j = c.axisBits - 1; j >= 0; --j) out.PushBack(static_cast<uint8_t>((gq >> j) & 1u));
  }
  return out;
}

template <std::size_t M>
DSP::Vec<c32> Pick(const DSP::Vec<c32>& symbol, const std::array<int32_t, M>& mask) {
  PXG_ASSERT_MSG(symbol.Size() == static_cast<int>(M), "symbol.Size() == FFT length");
  int n = 0;
  // Counts non-zero entries instead of adding them up, because a pilot mask may hold -1.
  for (int32_t m : mask) n += m != 0;
  DSP::Vec<c32> out(n);
  int o = 0;
  for (std::size_t i = 0; i < M; ++i)
    if (mask[i]) out[o++] = symbol[static_cast<int>(i)];
  return out;
}

}  // namespace

BitVector wlanDemapBPSK(const DSP::Vec<c32>& s) { return DemapAll(s, WLAN_MOD_BPSK); }
BitVector wlanDemapQPSK(const DSP::Vec<c32>& s) { return DemapAll(s, WLAN_MOD_QPSK); }
BitVector wlanDemapQAM16(const DSP::Vec<c32>& s) { return DemapAll(s, WLAN_MOD_QAM16); }
BitVector wlanDemapQAM64(const DSP::Vec<c32>& s) { return DemapAll(s, WLAN_MOD_QAM64); }
BitVector wlanDemapQAM256(const DSP::Vec<c32>& s) { return DemapAll(s, WLAN_MOD_QAM256); }
BitVector wlanDemapQAM1024(const DSP::Vec<c32>&) { return BitVector(); }

BitVector wlanDemap(const DSP::Vec<c32>& symbols, WLANModType mod) {
  switch (mod) {
    case WLAN_MOD_QPSK:
    case WLAN_MOD_QAM16:
    case WLAN_MOD_QAM64:
    case WLAN_MOD_QAM256:
      return DemapAll(symbols, mod);
    case WLAN_MOD_QAM1024:
      return BitVector();
    default:
      return DemapAll(symbols, WLAN_MOD_BPSK);
  }
}

DSP::Vec<c32> wlanNonHTExtractSubcarriers(const DSP::Vec<c32>& s) { return Pick(s, wlanNonHTDataMask); }
DSP::Vec<c32> wlanHT20ExtractSubcarriers(const DSP::Vec<c32>& s) { return Pick(s, wlanHT20DataMask); }
DSP::Vec<c32> wlanHT40ExtractSubcarriers(const DSP::Vec<c32>& s) { return Pick(s, wlanHT40DataMask); }
// The values come out as they stand in the symbol, with the mask's sign still on them: the fourth
// pilot is the negative of the one given to wlanNonHTBuildSymbol.
DSP::Vec<c32> wlanNonHTExtractPilots(const DSP::Vec<c32>& s) { return Pick(s, wlanNonHTPilotMask); }
DSP::Vec<c32> wlanHT40ExtractPilots(const DSP::Vec<c32>& s) { return Pick(s, wlanHT40PilotMask); }

int wlan_VideoTrigger(const c32* samples, int count, double thresholdDb, int n) {
  if (!samples || count < 1 || !std::isfinite(thresholdDb)) return -1;
  // A power ratio, hence 10: -70 dB is 1e-7 of |x|^2.
  const double threshold = std::pow(10.0, thresholdDb / 10.0);
  int quiet = 0;
  for (int i = 0; i < count; ++i) {
    const double p = std::norm(samples[i]);
    if (p > threshold) {
      // Too short a quiet stretch restarts the count instead of ending the search. With n <= 0 the
      // first sample above the threshold triggers.
      if (quiet >= n) return i;
      quiet = 0;
    } else if (p < threshold) {
      ++quiet;
    } else {
      // Reached when the power equals the threshold or is NaN; neither counts as quiet.
      quiet = 0;
    }
  }
  return -1;
}

void wlan_MovingAvgTrigger(const c32* samples, int count, int W, double thresholdDb, int& index) {
  index = -1;
  if (!samples || W < 1 || count < 2 * W || !std::isfinite(thresholdDb)) return;
  const double threshold = std::pow(10.0, thresholdDb / 10.0);
  // Squaring the power makes a rise stand out more: a step of 10 in power becomes 100 here, so
  // thresholdDb applies to the fourth-power ratio.
  auto fourth = [&](int i) {
    const double p = std::norm(samples[i]);
    return p * p;
  };
  double early = 0.0;
  double late = 0.0;
  for (int i = 0; i < W; ++i) {
    early += fourth(i);
    late += fourth(W + i);
  }
  for (int pos = 0;; ++pos) {
    // The floor avoids a division by zero in silence. It also catches sums that rounding in the
    // running updates has left at or just below zero.
    const double a = early / W > 0.0 ? early / W : 1e-10;
    const double b = late / W > 0.0 ? late / W : 1e-10;
    if (b / a > threshold) {
      index = pos + W;  // where the later window begins
      return;
    }
    // pos + 2 * W is the next sample the later window would take in, so the scan ends before
    // reading past count.
    if (pos + 2 * W >= count) return;
    // Both windows slide by one sample at constant cost: sample pos + W leaves the later window
    // and enters the earlier one.
    early += fourth(pos + W) - fourth(pos);
    late += fourth(pos + 2 * W) - fourth(pos + W);
  }
}

std::vector<float> wlan80211a_GetSymbolSyncArray(const c32* samples, int count, int lag, int n) {
  std::vector<float> metric(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
  if (!samples) return metric;
  for (int i = 0; i < n; ++i) {
    float acc = 0.0f;
    // Compares powers, not complex values, so a constant phase rotation from a carrier offset does
    // not disturb the match. The sum is small where the window and its copy lag samples later
    // repeat, as a cyclic prefix does.
    for (int p = 0; p < count; ++p) acc += std::fabs(std::norm(samples[i + p]) - std::norm(samples[i + p + lag]));
    metric[static_cast<std::size_t>(i)] = acc;
  }
  return metric;
}

int wlan80211a_SymbolAlignSimple(const c32* samples, int count, int lag, int n, std::vector<float>& metric) {
  metric = wlan80211a_GetSymbolSyncArray(samples, count, lag, n);
  // Empty only for n <= 0. Null samples give n zeros and therefore offset 0, so callers must check
  // the pointer themselves, as wlan80211a_FindPacketStart does. Equal minima resolve to the
  // earliest offset.
  if (metric.empty()) return -1;
  return static_cast<int>(std::min_element(metric.begin(), metric.end()) - metric.begin());
}

int wlan80211a_FindPacketStart(const c32* samples, int count, int lag) {
  if (!samples || lag < 1) return -1;
  // Steps back 32 samples so the search begins ahead of the detected edge. A failed trigger gives
  // -1 - 32 = -33, which the next test rejects.
  const int start = wlan_VideoTrigger(samples, count, -70.0, 64) - 32;
  if (start < 0 || count - start < 2000) return -1;
  // The search reads 3 lag offsets, a window of lag and the lag itself.
  if (static_cast<long long>(start) + 5LL * lag > count) return -1;
  std::vector<float> metric;
  return start + wlan80211a_SymbolAlignSimple(samples + start, lag, lag, 3 * lag, metric);
}

double wlan80211a_CarrierOffsetEstimationSimple(const c32* samples, int count, int lag) {
  if (!samples || count < 1) return 0.0;
  c64 acc(0.0, 0.0);
  // Reads count + lag samples, so the caller must provide that many. Summing in double precision
  // before taking the angle lets strong samples weigh more than noisy weak ones.
  for (int i = 0; i < count; ++i) acc += std::conj(c64(samples[i])) * c64(samples[i + lag]);
  // The angle is the rotation over lag samples, so the quotient is radians per sample when count
  // equals lag. Rotations beyond half a turn within the lag wrap around and cannot be told apart.
  return std::arg(acc) / count;
}
