#include "dsp/prbs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

#include "dsp/dsp.h"

namespace {

// One register stepper for every order: the taps and width are template
// constants so the loop compiles to a shift, two bit extractions and a mask.
template <int Order, int TapA, int TapB>
void StepRegister(int* out, int count, int& state) {
  if (out == nullptr || count < 1) return;
  constexpr unsigned kMask = (1u << Order) - 1u;
  unsigned s = static_cast<unsigned>(state);
  for (int i = 0; i < count; ++i) {
    const unsigned bit = ((s >> TapA) ^ (s >> TapB)) & 1u;
    s = ((s << 1) | bit) & kMask;
    out[i] = static_cast<int>(s);
  }
  state = static_cast<int>(s);
}

using Stepper = void (*)(int*, int, int&);

// The register a bit-text or symbol source of the given order runs on, or
// null when the order has none.
Stepper StringRegister(int order) {
  switch (order) {
    case 9: return &buildPRBS9;
    case 15: return &buildPRBS15;
    case 23: return &buildPRBS23;
    default: return nullptr;
  }
}

// A linear map of register states over GF(2) (every register step is one),
// held as the images of the state's single bits.
class RegisterMap {
 public:
  static RegisterMap Identity(int order) {
    RegisterMap m(order);
    for (int i = 0; i < order; ++i) m.col_[i] = 1u << i;
    return m;
  }
  static RegisterMap OneStep(Stepper step, int order) {
    RegisterMap m(order);
    for (int i = 0; i < order; ++i) {
      int s = 1 << i;
      int scratch = 0;
      step(&scratch, 1, s);
      m.col_[i] = static_cast<uint32_t>(s);
    }
    return m;
  }
  // k applications of this map, by repeated squaring.
  RegisterMap Power(unsigned long long k) const {
    RegisterMap result = Identity(order_);
    RegisterMap base = *this;
    for (; k != 0; k >>= 1) {
      if (k & 1u) result = result.Then(base);
      base = base.Then(base);
    }
    return result;
  }
  uint32_t Apply(uint32_t s) const {
    uint32_t r = 0;
    for (int i = 0; i < order_; ++i) {
      if ((s >> i) & 1u) r ^= col_[i];
    }
    return r;
  }

 private:
  explicit RegisterMap(int order) : order_(order) {}
  // This map followed by next.
  RegisterMap Then(const RegisterMap& next) const {
    RegisterMap m(order_);
    for (int i = 0; i < order_; ++i) m.col_[i] = next.Apply(col_[i]);
    return m;
  }
  int order_;
  uint32_t col_[32] = {};
};

// A fixed advance of a register of up to 24 bits by table lookups: the XOR of
// the advanced images of the state's three bytes.
class RegisterJump {
 public:
  explicit RegisterJump(const RegisterMap& map) {
    for (int b = 0; b < 3; ++b) {
      for (uint32_t v = 0; v < 256; ++v) table_[b][v] = map.Apply(v << (8 * b));
    }
  }
  uint32_t Advance(uint32_t s) const {
    return table_[0][s & 0xFFu] ^ table_[1][(s >> 8) & 0xFFu] ^ table_[2][(s >> 16) & 0xFFu];
  }

 private:
  uint32_t table_[3][256];
};

// Room for n elements without touching them yet. Lists this long are fresh
// mappings on every build; asking for huge pages first turns thousands of
// page faults into a handful.
void ReserveLargeVector(std::vector<int>& v, std::size_t n) {
  v.reserve(n);
  const std::size_t bytes = n * sizeof(int);
  constexpr std::size_t kHuge = std::size_t{1} << 21;
  if (bytes < 2 * kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(v.data()) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(v.data()) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

unsigned PNTapMask(int order) {
  switch (order) {
    case 3: return 0x6u;
    case 5: return 0x14u;
    case 7: return 0x60u;
    case 9: return 0x110u;
    case 15: return 0x6000u;
    case 21: return 0x140000u;
    case 23: return 0x420000u;
    default: return 0x60u;
  }
}

// Value of a group of characters as if followed by `pad` '0' characters:
// the character at distance p from the end of the padded group sets bit
// p mod 32. Working on offsets avoids building the padded copy, which for a
// large bitsPerSymbol could be enormous.
uint32_t GroupValue(const QChar* chars, int len, long long pad) {
  uint32_t v = 0;
  for (int i = 0; i < len; ++i) {
    if (chars[i] != QLatin1Char('0')) {
      const long long p = pad + (len - 1 - i);
      v |= 1u << static_cast<unsigned>(p % 32);
    }
  }
  return v;
}

}  // namespace

void buildPRBS3(int* out, int count, int& state) { StepRegister<3, 2, 1>(out, count, state); }
void buildPRBS7(int* out, int count, int& state) { StepRegister<7, 6, 5>(out, count, state); }
void buildPRBS9(int* out, int count, int& state) { StepRegister<9, 8, 3>(out, count, state); }
void buildPRBS15(int* out, int count, int& state) { StepRegister<15, 14, 13>(out, count, state); }
void buildPRBS23(int* out, int count, int& state) { StepRegister<23, 22, 17>(out, count, state); }

BitVector GetPNSequence(int order, unsigned seed) {
  // 2^order - 1 must be a positive int for the bit count.
  if (order < 1 || order > 31) return BitVector();
  const int n = static_cast<int>((1u << order) - 1u);
  const uint32_t mask = PNTapMask(order);
  BitVector bits(n);
  uint8_t* out = bits.data();
  uint32_t s = seed;
  for (int i = 0; i < n; ++i) {
    const uint32_t bit = static_cast<uint32_t>(__builtin_parity(s & mask));
    s = (s << 1) | bit;
    out[i] = static_cast<uint8_t>(bit);
  }
  return bits;
}

QString buildPRBSString(int order, int seed) {
  const Stepper step = StringRegister(order);
  if (step == nullptr) return QString();
  // The register ignores bits above its order, so reducing the seed changes
  // no output bit and guarantees the state comes back to it.
  const int start = static_cast<int>(static_cast<unsigned>(seed) & ((1u << order) - 1u));
  QString text;
  text.reserve(start == 0 ? 1 : (1 << order) - 1);
  int state = start;
  int next = 0;
  do {
    step(&next, 1, state);
    text.append((state & 1) ? QLatin1Char('1') : QLatin1Char('0'));
  } while (state != start);
  return text;
}

BitVector GetRandomBits(int n) {
  BitVector bits(n);
  for (int i = 0; i < bits.Size(); ++i) bits[i] = static_cast<uint8_t>(std::rand() & 1);
  return bits;
}

int bitStringToInt(const QString& text) {
  return static_cast<int>(GroupValue(text.constData(), text.size(), 0));
}

uint32_t HexCharToUint32(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  return 0;
}

uint32_t HexStringToUint32(const char* text, int len) {
  if (text == nullptr || len < 1) return 0;
  const int n = std::min(len, 8);
  uint32_t v = 0;
  // A terminator before len ends the text: what lies beyond it is not ours to
  // read, and a NUL would add a zero nibble anyway.
  for (int i = 0; i < n && text[i] != '\0'; ++i) v |= HexCharToUint32(text[i]) << (4 * i);
  return v;
}

BitGenerator::BitGenerator(const QString& bits, int bitsPerSymbol) : bitsPerSymbol_(bitsPerSymbol) {
  // With no bits per symbol the text would never be consumed.
  if (bitsPerSymbol < 1) return;
  const int total = bits.size();
  const QChar* chars = bits.constData();
  symbols_.reserve(static_cast<std::size_t>(total / bitsPerSymbol + 1));
  for (long long pos = 0; pos < total; pos += bitsPerSymbol) {
    const int len = static_cast<int>(std::min<long long>(bitsPerSymbol, total - pos));
    symbols_.push_back(static_cast<int>(GroupValue(chars + pos, len, bitsPerSymbol - len)));
  }
}

BitGenerator::BitGenerator(int order, int bitsPerSymbol, int seed) : bitsPerSymbol_(bitsPerSymbol) {
  if (order < 1) return;
  // A longer list than the order-23 register's period would only repeat it
  // at the cost of gigabytes.
  const int effectiveOrder = std::min(order, 23);
  const int n = (1 << effectiveOrder) - 1;
  const Stepper own = StringRegister(effectiveOrder);
  const Stepper step = own != nullptr ? own : &buildPRBS23;

  uint32_t keep = 0;
  if (bitsPerSymbol >= 32) {
    keep = 0xFFFFFFFFu;
  } else if (bitsPerSymbol > 0) {
    keep = (1u << bitsPerSymbol) - 1u;
  }
  // Each symbol holds the newest bitsPerSymbol bits of a state, so the next
  // non-overlapping run of bits ends bitsPerSymbol states later.
  const int stride = bitsPerSymbol > 0 ? static_cast<int>(static_cast<long long>(bitsPerSymbol) % n) : 0;

  ReserveLargeVector(symbols_, static_cast<std::size_t>(n));
  if (own != nullptr) {
    // The list spans exactly the register's period, so symbol k is the state
    // k * stride steps after the first one, wrapping included. Jump tables
    // walk there without the states themselves; four interleaved chains
    // (symbols k, k + 1, k + 2, k + 3) keep the lookups independent while the
    // symbols are still written in order.
    constexpr int kChains = 4;
    const RegisterMap oneStep = RegisterMap::OneStep(step, effectiveOrder);
    const RegisterMap strideMap = oneStep.Power(static_cast<unsigned long long>(stride));
    const RegisterJump jump(strideMap.Power(kChains));
    int state = seed;
    int firstState = 0;
    step(&firstState, 1, state);
    uint32_t s[kChains];
    s[0] = static_cast<uint32_t>(firstState);
    for (int c = 1; c < kChains; ++c) s[c] = strideMap.Apply(s[c - 1]);

    uint32_t s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
    int k = 0;
    for (; k + kChains <= n; k += kChains) {
      symbols_.push_back(static_cast<int>(s0 & keep));
      symbols_.push_back(static_cast<int>(s1 & keep));
      symbols_.push_back(static_cast<int>(s2 & keep));
      symbols_.push_back(static_cast<int>(s3 & keep));
      s0 = jump.Advance(s0);
      s1 = jump.Advance(s1);
      s2 = jump.Advance(s2);
      s3 = jump.Advance(s3);
    }
    const uint32_t tail[kChains] = {s0, s1, s2, s3};
    for (int c = 0; k < n; ++k, ++c) symbols_.push_back(static_cast<int>(tail[c] & keep));
    return;
  }

  // Another order: the list is 2^order - 1 states of the order-23 register,
  // shorter than its period, and the walk wraps within the list.
  std::vector<int> states(static_cast<std::size_t>(n));
  int state = seed;
  step(states.data(), n, state);
  static_assert(sizeof(int) == sizeof(uint32_t), "states are masked as 32-bit words");
  uint32_t* words = reinterpret_cast<uint32_t*>(states.data());
  DSP::AndC(words, keep, words, n);
  long long j = 0;
  for (int k = 0; k < n; ++k) {
    symbols_.push_back(states[static_cast<std::size_t>(j)]);
    j += stride;
    if (j >= n) j -= n;
  }
}

void BitGenerator::GetBits(int* dst, int count) {
  const int n = Size();
  if (dst == nullptr || count < 1 || n == 0) return;
  int written = 0;
  while (written < count) {
    const int chunk = std::min(count - written, n - index_);
    std::copy_n(symbols_.data() + index_, chunk, dst + written);
    written += chunk;
    index_ += chunk;
    if (index_ == n) index_ = 0;
  }
}

int BitGenerator::GetNext() {
  int symbol = 0;
  GetBits(&symbol, 1);
  return symbol;
}
