#include "dsp/prbs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Stepper = void (*)(int*, int, int&);

struct RegisterCase {
  const char* name;
  Stepper step;
  int order;
  int tapA;  // the new bit is bit tapA XOR bit tapB of the state
  int tapB;
};

const RegisterCase kRegisters[] = {
    {"PRBS3", &buildPRBS3, 3, 2, 1},     {"PRBS7", &buildPRBS7, 7, 6, 5},
    {"PRBS9", &buildPRBS9, 9, 8, 3},     {"PRBS15", &buildPRBS15, 15, 14, 13},
    {"PRBS23", &buildPRBS23, 23, 22, 17},
};

// One period of the register's new bits (bit 0 of every state) from seed 1.
std::vector<int> RegisterBits(const RegisterCase& r) {
  const int n = (1 << r.order) - 1;
  std::vector<int> states(static_cast<std::size_t>(n));
  int state = 1;
  r.step(states.data(), n, state);
  std::vector<int> bits(states.size());
  for (std::size_t i = 0; i < states.size(); ++i) bits[i] = states[i] & 1;
  return bits;
}

// Circular autocorrelation of the +-1 image of a bit sequence.
long long Autocorrelation(const std::vector<int>& bits, std::size_t shift) {
  const std::size_t n = bits.size();
  long long acc = 0;
  for (std::size_t i = 0; i < n; ++i) acc += (bits[i] == bits[(i + shift) % n]) ? 1 : -1;
  return acc;
}

// ITU-T O.150 PN9 (x^9 + x^5 + 1) from an all-ones register, as published:
// the first 63 bytes of the period, first bit most significant.
const uint8_t kPublishedPN9[] = {
    0xFF, 0x83, 0xDF, 0x17, 0x32, 0x09, 0x4E, 0xD1, 0xE7, 0xCD, 0x8A, 0x91, 0xC6, 0xD5, 0xC4, 0xC4,
    0x40, 0x21, 0x18, 0x4E, 0x55, 0x86, 0xF4, 0xDC, 0x8A, 0x15, 0xA7, 0xEC, 0x92, 0xDF, 0x93, 0x53,
    0x30, 0x18, 0xCA, 0x34, 0xBF, 0xA2, 0xC7, 0x59, 0x67, 0x8F, 0xBA, 0x0D, 0x6D, 0xD8, 0x2D, 0x7D,
    0x54, 0x0A, 0x57, 0x97, 0x70, 0x39, 0xD2, 0x7A, 0xEA, 0x24, 0x33, 0x85, 0xED, 0x9A, 0x1D};

std::vector<int> PublishedPN9Bits() {
  std::vector<int> bits;
  for (uint8_t byte : kPublishedPN9) {
    for (int k = 7; k >= 0; --k) bits.push_back((byte >> k) & 1);
  }
  return bits;
}

TEST(PrbsRegister, Order3StatesReturnToTheSeed) {
  int out[7] = {};
  int state = 1;
  buildPRBS3(out, 7, state);
  const int expected[7] = {2, 5, 3, 7, 6, 4, 1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  EXPECT_EQ(state, 1);
}

TEST(PrbsRegister, ZeroStateStaysZeroAndCountBelowOneWritesNothing) {
  for (const RegisterCase& r : kRegisters) {
    int out[4] = {};
    int state = 0;
    r.step(out, 4, state);
    EXPECT_EQ(state, 0) << r.name;
    for (int v : out) EXPECT_EQ(v, 0) << r.name;

    int sentinel = -7;
    state = 5;
    r.step(&sentinel, 0, state);
    EXPECT_EQ(sentinel, -7) << r.name;
    EXPECT_EQ(state, 5) << r.name;
  }
}

TEST(PrbsRegister, EveryRegisterHasMaximalPeriodAndBalance) {
  for (const RegisterCase& r : kRegisters) {
    const int n = (1 << r.order) - 1;
    std::vector<int> states(static_cast<std::size_t>(n));
    int state = 1;
    r.step(states.data(), n, state);
    EXPECT_EQ(state, 1) << r.name << ": back at the seed after 2^n - 1 steps";
    int ones = 0;
    bool earlyReturn = false;
    for (int i = 0; i < n; ++i) {
      ones += states[static_cast<std::size_t>(i)] & 1;
      if (i < n - 1 && states[static_cast<std::size_t>(i)] == 1) earlyReturn = true;
      ASSERT_GE(states[static_cast<std::size_t>(i)], 1) << r.name;
      ASSERT_LT(states[static_cast<std::size_t>(i)], 1 << r.order) << r.name;
    }
    EXPECT_FALSE(earlyReturn) << r.name << ": period shorter than 2^n - 1";
    EXPECT_EQ(ones, 1 << (r.order - 1)) << r.name;
  }
}

TEST(PrbsRegister, NewBitFollowsTheTapRecurrence) {
  // b[k] = b[k - order] ^ b[k - order + (order - 1 - tap)] expressed through
  // the state bits: bit j of a state is the new bit of j steps earlier.
  for (const RegisterCase& r : kRegisters) {
    if (r.order > 15) continue;
    const std::vector<int> b = RegisterBits(r);
    const int n = static_cast<int>(b.size());
    for (int k = 0; k < n; ++k) {
      const int a = b[static_cast<std::size_t>((k - 1 - r.tapA + n) % n)];
      const int c = b[static_cast<std::size_t>((k - 1 - r.tapB + n) % n)];
      ASSERT_EQ(b[static_cast<std::size_t>(k)], a ^ c) << r.name << " bit " << k;
    }
  }
}

TEST(PrbsRegister, AutocorrelationIsTwoValued) {
  for (const RegisterCase& r : kRegisters) {
    if (r.order > 15) continue;
    const std::vector<int> bits = RegisterBits(r);
    const std::size_t n = bits.size();
    EXPECT_EQ(Autocorrelation(bits, 0), static_cast<long long>(n)) << r.name;
    // Every shift for the short registers, a spread of shifts for PN15.
    const std::size_t step = n > 1000 ? 997 : 1;
    for (std::size_t s = 1; s < n; s += step) {
      ASSERT_EQ(Autocorrelation(bits, s), -1) << r.name << " shift " << s;
    }
  }
}

TEST(PrbsRegister, Order9ReversedIsThePublishedO150Sequence) {
  // x^9 + x^4 + 1 is the reciprocal of O.150's x^9 + x^5 + 1: read backwards
  // in time, the register's bits are the published PN9 sequence.
  std::vector<int> bits = RegisterBits(kRegisters[2]);
  std::vector<int> reversed(bits.rbegin(), bits.rend());
  const std::size_t n = reversed.size();
  // An m-sequence of order 9 has exactly one run of nine ones.
  std::size_t start = n;
  for (std::size_t i = 0; i < n && start == n; ++i) {
    bool run = true;
    for (std::size_t k = 0; k < 9; ++k) run = run && reversed[(i + k) % n] == 1;
    if (run) start = i;
  }
  ASSERT_LT(start, n);
  const std::vector<int> published = PublishedPN9Bits();
  for (std::size_t k = 0; k < published.size(); ++k) {
    ASSERT_EQ(reversed[(start + k) % n], published[k]) << k;
  }
}

TEST(PNSequence, Order3BitsAndLengths) {
  const BitVector pn3 = GetPNSequence(3, 1);
  EXPECT_EQ(pn3, BitVector("0111001"));
  EXPECT_EQ(GetPNSequence(23, 1).Size(), 8388607);
  EXPECT_EQ(GetPNSequence(32, 1).Size(), 0);
  EXPECT_EQ(GetPNSequence(0, 1).Size(), 0);
  EXPECT_EQ(GetPNSequence(-3, 1).Size(), 0);
}

TEST(PNSequence, Order9FromAllOnesIsThePublishedO150Sequence) {
  // The register holds the nine ones the published sequence starts with;
  // the generated bits are the ones after them.
  const BitVector pn = GetPNSequence(9, 0x1FF);
  ASSERT_EQ(pn.Size(), 511);
  const std::vector<int> published = PublishedPN9Bits();
  for (std::size_t k = 9; k < published.size(); ++k) {
    ASSERT_EQ(pn[static_cast<int>(k - 9)], published[k]) << k;
  }
}

struct PolynomialCase {
  int order;
  int middle;  // x^order + x^middle + 1 (ITU-T O.150 for 9, 15 and 23)
};

TEST(PNSequence, FollowsStandardPolynomialsAndIsBalanced) {
  const PolynomialCase cases[] = {{3, 2}, {5, 3}, {7, 6}, {9, 5}, {15, 14}, {21, 19}, {23, 18}};
  for (const PolynomialCase& c : cases) {
    const BitVector pn = GetPNSequence(c.order, 1);
    const int n = pn.Size();
    ASSERT_EQ(n, (1 << c.order) - 1) << c.order;
    EXPECT_EQ(pn.Ones(), 1 << (c.order - 1)) << c.order;
    for (int k = c.order; k < n; ++k) {
      ASSERT_EQ(pn[k], pn[k - c.order] ^ pn[k - c.middle]) << "order " << c.order << " bit " << k;
    }
  }
}

TEST(PNSequence, UnlistedOrderUsesTheOrder7TapsWithoutMasking) {
  // Order 4 falls back to the 0x60 mask: bits 5 and 6 of the unmasked state.
  const BitVector pn = GetPNSequence(4, 0x40);
  ASSERT_EQ(pn.Size(), 15);
  uint32_t s = 0x40;
  for (int k = 0; k < 15; ++k) {
    const uint32_t bit = ((s >> 5) ^ (s >> 6)) & 1u;
    s = (s << 1) | bit;
    ASSERT_EQ(pn[k], bit) << k;
  }
}

TEST(PRBSString, OnePeriodOfTheRegisterBits) {
  for (int order : {9, 15}) {
    const RegisterCase& r = order == 9 ? kRegisters[2] : kRegisters[3];
    const QString text = buildPRBSString(order, 1);
    const std::vector<int> bits = RegisterBits(r);
    ASSERT_EQ(text.size(), static_cast<int>(bits.size())) << order;
    for (int i = 0; i < text.size(); ++i) {
      ASSERT_EQ(text[i], bits[static_cast<std::size_t>(i)] ? QChar('1') : QChar('0')) << i;
    }
  }
  EXPECT_EQ(buildPRBSString(9, 1).at(0), QChar('0'));
  EXPECT_EQ(buildPRBSString(23, 5).size(), 8388607);
}

TEST(PRBSString, SeedsOutsideTheRegisterTerminate) {
  EXPECT_EQ(buildPRBSString(9, 0), QString("0"));
  // Bits above the order never reach the register.
  EXPECT_EQ(buildPRBSString(9, 512 + 1), buildPRBSString(9, 1));
  EXPECT_EQ(buildPRBSString(9, 1 << 30), QString("0"));
  EXPECT_EQ(buildPRBSString(15, (1 << 30) + 77), buildPRBSString(15, 77));
  EXPECT_EQ(buildPRBSString(9, -1), buildPRBSString(9, 511));
  // Orders without a register give nothing.
  EXPECT_TRUE(buildPRBSString(7, 1).isEmpty());
  EXPECT_TRUE(buildPRBSString(0, 1).isEmpty());
}

TEST(BitText, BitStringToInt) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"1101", 13}, {"", 0}, {"1x", 3}, {"0", 0}, {"10000000000000000000000000000000", static_cast<int>(0x80000000u)},
      // Position 32 from the end folds onto bit 0.
      {"100000000000000000000000000000000", 1},
      {"110000000000000000000000000000000", static_cast<int>(0x80000001u)},
      {"1100000000000000000000000000000000", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(bitStringToInt(QString(c.text)), c.value) << c.text;
}

TEST(BitText, HexParsing) {
  EXPECT_EQ(HexCharToUint32('0'), 0u);
  EXPECT_EQ(HexCharToUint32('9'), 9u);
  EXPECT_EQ(HexCharToUint32('a'), 10u);
  EXPECT_EQ(HexCharToUint32('F'), 15u);
  EXPECT_EQ(HexCharToUint32('g'), 0u);
  EXPECT_EQ(HexCharToUint32(' '), 0u);
  EXPECT_EQ(HexStringToUint32("12", 2), 0x21u);
  EXPECT_EQ(HexStringToUint32("123456789", 9), 0x87654321u);
  EXPECT_EQ(HexStringToUint32("fF", 2), 0xFFu);
  EXPECT_EQ(HexStringToUint32(nullptr, 4), 0u);
  EXPECT_EQ(HexStringToUint32("12", 0), 0u);
  EXPECT_EQ(HexStringToUint32("12", 1), 0x1u);
  // A length beyond the text stops at its terminator.
  EXPECT_EQ(HexStringToUint32("a", 8), 0xAu);
}

TEST(BitText, RandomBitsAreBits) {
  const BitVector bits = GetRandomBits(1000);
  ASSERT_EQ(bits.Size(), 1000);
  for (int i = 0; i < bits.Size(); ++i) ASSERT_LE(bits[i], 1);
  EXPECT_GT(bits.Ones(), 400);
  EXPECT_LT(bits.Ones(), 600);
  EXPECT_EQ(GetRandomBits(0).Size(), 0);
  EXPECT_EQ(GetRandomBits(-4).Size(), 0);
}

TEST(BitGeneratorText, GroupsPaddedAndCyclic) {
  BitGenerator gen(QString("10110"), 2);
  EXPECT_EQ(gen.Symbols(), (std::vector<int>{2, 3, 0}));
  int out[5] = {};
  gen.GetBits(out, 5);
  const int expected[5] = {2, 3, 0, 2, 3};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  EXPECT_EQ(gen.GetNext(), 0);
  EXPECT_EQ(gen.GetNext(), 2);
}

TEST(BitGeneratorText, LongRequestsWrapManyTimes) {
  BitGenerator gen(QString("011"), 1);
  std::vector<int> out(10, -1);
  gen.GetBits(out.data(), 10);
  EXPECT_EQ(out, (std::vector<int>{0, 1, 1, 0, 1, 1, 0, 1, 1, 0}));
  gen.GetBits(out.data(), 0);
  gen.GetBits(out.data(), -3);
  EXPECT_EQ(gen.GetNext(), 1);
}

TEST(BitGeneratorText, WideSymbolsAndFolding) {
  EXPECT_EQ(BitGenerator(QString("1"), 8).Symbols(), (std::vector<int>{128}));
  // A 40-bit symbol folds position 39 onto bit 7.
  EXPECT_EQ(BitGenerator(QString("1"), 40).Symbols(), (std::vector<int>{128}));
  EXPECT_EQ(BitGenerator(QString("11110000111"), 4).Symbols(), (std::vector<int>{15, 0, 14}));
}

TEST(BitGeneratorText, NoSymbolsDeliverNothing) {
  for (int bps : {0, -2}) {
    BitGenerator gen(QString("1011"), bps);
    EXPECT_EQ(gen.Size(), 0) << bps;
    int sentinel = 42;
    gen.GetBits(&sentinel, 1);
    EXPECT_EQ(sentinel, 42);
    EXPECT_EQ(gen.GetNext(), 0);
  }
  BitGenerator empty(QString(), 3);
  EXPECT_EQ(empty.Size(), 0);
  int sentinel[3] = {7, 7, 7};
  empty.GetBits(sentinel, 3);
  EXPECT_EQ(sentinel[0], 7);
  EXPECT_EQ(empty.GetNext(), 0);
}

TEST(BitGeneratorRegister, OneBitSymbolsAreTheRegisterBits) {
  BitGenerator gen(9, 1, 1);
  const std::vector<int> bits = RegisterBits(kRegisters[2]);
  ASSERT_EQ(gen.Size(), 511);
  EXPECT_EQ(gen.Symbols(), bits);
}

TEST(BitGeneratorRegister, SymbolsTakeConsecutiveRunsOfRegisterBits) {
  // Symbol k holds the bits of steps 3k - 2, 3k - 1 and 3k (oldest first),
  // counted cyclically over the period: the symbols read the bit stream in
  // order, three at a time.
  for (const RegisterCase* r : {&kRegisters[2], &kRegisters[3]}) {
    const int bps = 3;
    BitGenerator gen(r->order, bps, 1);
    const std::vector<int> b = RegisterBits(*r);
    const long long n = static_cast<long long>(b.size());
    ASSERT_EQ(gen.Size(), n);
    for (long long k = 0; k < n; ++k) {
      int expected = 0;
      for (int j = bps - 1; j >= 0; --j) {
        expected = (expected << 1) | b[static_cast<std::size_t>(((bps * k - j) % n + n) % n)];
      }
      ASSERT_EQ(gen.Symbols()[static_cast<std::size_t>(k)], expected) << r->name << " symbol " << k;
    }
  }
}

TEST(BitGeneratorRegister, Order23MatchesTheRegisterStates) {
  // Symbol k is the low bits of the state bitsPerSymbol * k steps on
  // (modulo the period), for the whole period.
  const int n = (1 << 23) - 1;
  std::vector<int> states(static_cast<std::size_t>(n));
  int state = 12345;
  buildPRBS23(states.data(), n, state);
  for (int bps : {1, 5, 8}) {
    BitGenerator gen(23, bps, 12345);
    ASSERT_EQ(gen.Size(), n);
    const int mask = (1 << bps) - 1;
    const std::vector<int>& symbols = gen.Symbols();
    long long j = 0;
    int firstMismatch = -1;
    for (int k = 0; k < n && firstMismatch < 0; ++k) {
      if (symbols[static_cast<std::size_t>(k)] != (states[static_cast<std::size_t>(j)] & mask)) firstMismatch = k;
      j = (j + bps) % n;
    }
    EXPECT_EQ(firstMismatch, -1) << "bps " << bps;
  }
  // Orders above 23 give the same list as 23.
  EXPECT_EQ(BitGenerator(30, 5, 12345).Symbols(), BitGenerator(23, 5, 12345).Symbols());
}

TEST(BitGeneratorRegister, OtherOrdersUseTheOrder23Register) {
  BitGenerator gen(7, 1, 1);
  ASSERT_EQ(gen.Size(), 127);
  std::vector<int> states(127);
  int state = 1;
  buildPRBS23(states.data(), 127, state);
  for (int i = 0; i < 127; ++i) ASSERT_EQ(gen.Symbols()[static_cast<std::size_t>(i)], states[static_cast<std::size_t>(i)] & 1);
}

TEST(BitGeneratorRegister, DegenerateArguments) {
  BitGenerator zeroBits(9, 0, 1);
  ASSERT_EQ(zeroBits.Size(), 511);
  for (int s : zeroBits.Symbols()) ASSERT_EQ(s, 0);

  BitGenerator noOrder(0, 1, 1);
  EXPECT_EQ(noOrder.Size(), 0);
  EXPECT_EQ(noOrder.GetNext(), 0);

  // More bits per symbol than states: the walk still stays in the list.
  BitGenerator wide(2, 5, 1);
  ASSERT_EQ(wide.Size(), 3);
  for (int s : wide.Symbols()) EXPECT_LT(s, 32);
}

TEST(BitGeneratorRegister, GetNextContinuesAfterGetBits) {
  BitGenerator a(9, 4, 33);
  BitGenerator b(9, 4, 33);
  std::vector<int> block(600);
  a.GetBits(block.data(), 600);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(b.GetNext(), block[static_cast<std::size_t>(i)]) << i;
  int next = 0;
  a.GetBits(&next, 1);
  EXPECT_EQ(next, b.GetNext());
}

}  // namespace
