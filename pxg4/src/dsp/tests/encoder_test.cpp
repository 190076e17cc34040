/*
 * Checks the rate-1/2 convolutional encoder and its trellis tables against an independent
 * shift-register model, known bit strings and algebraic properties. ReferenceRate12 produces two
 * coded bits per input bit and Puncture then drops those the pattern marks with 0, which gives the
 * expected output for any pattern. Further cases cover the state an encoder keeps between Encode
 * calls: it carries over from one piece to the next, and Reset or a new pattern clears it. The
 * last test pins down the preconditions on pattern and input length.
 */
#include "dsp/convolutional_encoder_712.h"

#include <gtest/gtest.h>

#include <vector>

#include "dsp/prbs.h"

namespace {

// Reference encoder straight from the textbook definition: a 7-stage shift
// register d(n) .. d(n-6) and the generators 133 and 171 octal, whose most
// significant bit taps the current input.
std::vector<int> ReferenceRate12(const std::vector<int>& input, int& reg) {
  // The leading 0 makes these octal literals: 0133 is 1011011 and 0171 is 1111001 in binary, one
  // bit per register stage.
  const int g0 = 0133;
  const int g1 = 0171;
  std::vector<int> out;
  for (int d : input) {
    // From an empty register, input 1 gives 1000000, which both generators tap, so the output is
    // 11. A following 0 gives 0100000, tapped by 0171 alone, so the output is 01. The caller owns
    // reg and must start it at 0 to match a fresh encoder.
    reg = ((reg >> 1) | (d << 6)) & 0x7F;  // bit 6 = d(n), bit 0 = d(n-6)
    out.push_back(__builtin_parity(static_cast<unsigned>(reg & g0)));
    out.push_back(__builtin_parity(static_cast<unsigned>(reg & g1)));
  }
  return out;
}

BitVector Puncture(const std::vector<int>& coded, const BitVector& pattern) {
  BitVector out;
  for (std::size_t i = 0; i < coded.size(); ++i) {
    // The pattern repeats over the coded bits. With 1110 every fourth bit is dropped, so the 12
    // coded bits from 6 inputs shrink to 9.
    if (pattern[static_cast<int>(i % static_cast<std::size_t>(pattern.Size()))]) out.PushBack(static_cast<uint8_t>(coded[i]));
  }
  return out;
}

std::vector<int> ToInts(const BitVector& b) {
  std::vector<int> v;
  for (int i = 0; i < b.Size(); ++i) v.push_back(b[i]);
  return v;
}

TEST(Trellis712, TablesMatchTheGenerators) {
  const Trellis712 t;
  // Together the loops visit all 64 * 2 = 128 transitions of the table.
  for (int s = 0; s < 64; ++s) {
    for (int b = 0; b < 2; ++b) {
      // The state's bit k is d(n-1-k); rebuild the register of the reference.
      int reg = b << 6;
      // The state keeps the newest bit lowest while the reference register keeps it highest, so
      // the order is reversed: state bit 0 goes to register bit 5 and state bit 5 to register bit
      // 0.
      for (int k = 0; k < 6; ++k) reg |= ((s >> k) & 1) << (5 - k);
      EXPECT_EQ(t.out[s][b][0], __builtin_parity(static_cast<unsigned>(reg & 0133))) << s << "," << b;
      EXPECT_EQ(t.out[s][b][1], __builtin_parity(static_cast<unsigned>(reg & 0171))) << s << "," << b;
      // The input enters at bit 0 and the mask drops the oldest bit: state 32 with input 1 gives
      // 65 & 63 = 1.
      EXPECT_EQ(t.next[s][b], ((s << 1) | b) & 0x3F) << s << "," << b;
    }
  }
}

TEST(ConvolutionalEncoder712, ImpulseResponseIsTheGenerators) {
  ConvolutionalEncoder712 enc;
  // A single one followed by six zeros moves through all seven stages, so each output stream
  // spells out its own generator.
  const BitVector out = enc.Encode(BitVector("1000000"));
  EXPECT_EQ(out, BitVector("11011111001011"));
  // Read back as the two generator polynomials, first output most significant.
  int g0 = 0, g1 = 0;
  for (int i = 0; i < 7; ++i) {
    // Even positions belong to the first generator and odd ones to the second. The even bits are
    // 1011011, which is 0133.
    g0 = (g0 << 1) | out[2 * i];
    g1 = (g1 << 1) | out[2 * i + 1];
  }
  EXPECT_EQ(g0, 0133);
  EXPECT_EQ(g1, 0171);
  EXPECT_EQ(enc.State(), 0);
}

TEST(ConvolutionalEncoder712, PuncturingExamples) {
  const struct {
    const BitVector* pattern;
    const char* input;
    const char* output;
  } cases[] = {
      {&PuncturePattern712_12, "1000000", "11011111001011"},
      {&PuncturePattern712_23, "100000", "110111001"},
      {&PuncturePattern712_34, "101100", "11000110"},
  };
  for (const auto& c : cases) {
    ConvolutionalEncoder712 enc;
    enc.SetPuncturePattern(*c.pattern);
    EXPECT_EQ(enc.Encode(BitVector(c.input)), BitVector(c.output)) << c.input;
  }
}

TEST(ConvolutionalEncoder712, Ieee80211aSignalFieldExample) {
  // The SIGNAL field of the 802.11a annex example packet (36 Mbit/s, LENGTH
  // 100) and its published rate-1/2 coded bits.
  ConvolutionalEncoder712 enc;
  // The field ends in at least six zeros, which is why the state is 0 again after its 24 bits.
  const BitVector signal("101100010011000000000000");
  EXPECT_EQ(enc.Encode(signal), BitVector("110100011010000100000010001111100111000000000000"));
  EXPECT_EQ(enc.State(), 0);
}

TEST(ConvolutionalEncoder712, MatchesReferenceForEveryRateAndSplit) {
  const BitVector* patterns[] = {&PuncturePattern712_12, &PuncturePattern712_23, &PuncturePattern712_34,
                                 &PuncturePattern712_56};
  // The sequence is read by index below, so it must supply at least the 900 bits used.
  const BitVector data = GetPNSequence(15, 0x1AB);
  for (const BitVector* pattern : patterns) {
    // Input length: a multiple of every piece length below (30 pattern
    // periods of 1, 2, 3 or 5 input bits).
    const int n = 900;
    std::vector<int> input(static_cast<std::size_t>(n));
    BitVector whole;
    for (int i = 0; i < n; ++i) {
      input[static_cast<std::size_t>(i)] = data[i];
      whole.PushBack(data[i]);
    }
    int reg = 0;
    const BitVector expected = Puncture(ReferenceRate12(input, reg), *pattern);
    // 2 * n coded bits are scaled by the share of ones in the pattern. For the ten-bit pattern
    // with six ones this is 1800 * 6 / 10 = 1080.
    EXPECT_EQ(expected.Size(), 2 * n * pattern->Ones() / pattern->Size());

    ConvolutionalEncoder712 one;
    one.SetPuncturePattern(*pattern);
    EXPECT_EQ(one.Encode(whole), expected) << pattern->Size();

    // Pieces that are whole pattern periods give the same bits.
    ConvolutionalEncoder712 pieces;
    pieces.SetPuncturePattern(*pattern);
    // A pattern of Size() coded bits covers Size() / 2 input bits. The ten-bit pattern gives
    // pieces of 30 * 10 / 2 = 150 bits, six of them in 900. The inner loop has no end check, so n
    // must stay a multiple of piece.
    const int piece = 30 * pattern->Size() / 2;
    BitVector joined;
    for (int start = 0; start < n; start += piece) {
      BitVector part;
      for (int i = start; i < start + piece; ++i) part.PushBack(whole[i]);
      joined += pieces.Encode(part);
    }
    EXPECT_EQ(joined, expected) << pattern->Size();
    EXPECT_EQ(pieces.State(), one.State());
  }
}

TEST(ConvolutionalEncoder712, StateCarriesOverUntilReset) {
  ConvolutionalEncoder712 enc;
  BitVector out = enc.Encode(BitVector("100"));
  // The impulse is split after three bits; the output matches the unsplit one only if the state
  // survives between the calls.
  out += enc.Encode(BitVector("0000"));
  EXPECT_EQ(out, BitVector("11011111001011"));

  ConvolutionalEncoder712 reset;
  BitVector split = reset.Encode(BitVector("100"));
  reset.Reset();
  EXPECT_EQ(reset.State(), 0);
  split += reset.Encode(BitVector("0000"));
  EXPECT_NE(split, out);
  // After the reset, zeros are encoded from state 0 and give just zeros, so the tail of the
  // impulse response is missing.
  EXPECT_EQ(split, BitVector("11011100000000"));

  // A new pattern also starts from state 0.
  ConvolutionalEncoder712 repattern;
  repattern.Encode(BitVector("111111"));
  EXPECT_NE(repattern.State(), 0);
  // The default pattern already selects rate 1/2, so the state must be cleared even when the rate
  // stays the same.
  repattern.SetPuncturePattern(PuncturePattern712_12);
  EXPECT_EQ(repattern.State(), 0);
}

TEST(ConvolutionalEncoder712, SixZerosFlushTheState) {
  ConvolutionalEncoder712 enc;
  enc.Encode(BitVector("1011011101"));
  EXPECT_NE(enc.State(), 0);
  // The state holds six bits and each input pushes out the oldest, so six zeros clear it from any
  // starting value.
  enc.Encode(BitVector("000000"));
  EXPECT_EQ(enc.State(), 0);
}

TEST(ConvolutionalEncoder712, IsLinear) {
  const BitVector a = GetPNSequence(7, 3);
  const BitVector b = GetPNSequence(7, 91);
  BitVector x;
  BitVector aa;
  BitVector bb;
  // 126 inputs make 252 coded bits, a multiple of the six-bit pattern as Encode requires. All
  // three encoders start from state 0, without which the XOR relation would not hold.
  for (int i = 0; i < 126; ++i) {
    aa.PushBack(a[i]);
    bb.PushBack(b[i]);
    x.PushBack(static_cast<uint8_t>(a[i] ^ b[i]));
  }
  ConvolutionalEncoder712 e1, e2, e3;
  e1.SetPuncturePattern(PuncturePattern712_34);
  e2.SetPuncturePattern(PuncturePattern712_34);
  e3.SetPuncturePattern(PuncturePattern712_34);
  const BitVector ca = e1.Encode(aa);
  const BitVector cb = e2.Encode(bb);
  const BitVector cx = e3.Encode(x);
  ASSERT_EQ(ca.Size(), cx.Size());
  for (int i = 0; i < cx.Size(); ++i) ASSERT_EQ(cx[i], ca[i] ^ cb[i]) << i;
}

TEST(ConvolutionalEncoder712, EmptyPatternSelectsRateHalf) {
  ConvolutionalEncoder712 enc;
  // Another pattern is set first so that the empty one must replace it. Had it stayed, the 14
  // coded bits of the seven inputs would not fill whole ten-bit periods and Encode would assert.
  enc.SetPuncturePattern(PuncturePattern712_56);
  enc.SetPuncturePattern(BitVector());
  EXPECT_EQ(enc.Encode(BitVector("1000000")), BitVector("11011111001011"));
}

TEST(ConvolutionalEncoder712, CustomEvenPatternIsReadTwoBitsPerInput) {
  ConvolutionalEncoder712 enc;
  enc.SetPuncturePattern(BitVector("01"));  // only the 171 output
  const std::vector<int> got = ToInts(enc.Encode(BitVector("1000000")));
  EXPECT_EQ(got, (std::vector<int>{1, 1, 1, 1, 0, 0, 1}));
}

using ConvolutionalEncoder712DeathTest = ::testing::Test;

TEST_F(ConvolutionalEncoder712DeathTest, MisuseEndsInAssertions) {
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  // Three inputs give 6 coded bits, which is not a multiple of the four-bit pattern.
  EXPECT_DEATH(
      {
        ConvolutionalEncoder712 enc;
        enc.SetPuncturePattern(PuncturePattern712_23);
        enc.Encode(BitVector("101"));
      },
      "\\(\\(2 \\* input.Size\\(\\)\\) % puncturePattern.Size\\(\\)\\) == 0");
  // The pattern length must be even because coded bits come in pairs, one pair per input bit.
  EXPECT_DEATH(
      {
        ConvolutionalEncoder712 enc;
        enc.SetPuncturePattern(BitVector("111"));
      },
      "\\(newPattern.Size\\(\\) % 2\\) == 0");
  // An empty input is a caller error here, unlike the empty pattern, which is accepted and selects
  // rate 1/2.
  EXPECT_DEATH(
      {
        ConvolutionalEncoder712 enc;
        enc.Encode(BitVector());
      },
      "input.Size\\(\\) > 0");
}

}  // namespace
