// WLAN bit coding against the 802.11a worked example (SIGNAL, data, scrambled,
// coded and interleaved bits), the standard's CRC examples, binascii's
// CRC-16 and an independent numpy encoder and Viterbi decoder.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <set>

#include "python_check.h"
#include "wlan_test_support.h"
#include "generators/wlan_coding.h"

using namespace wlan_test;

namespace {


// Writes one character per bit, "0" or "1", with no line end. The result is true only if as many
// bytes were written as there are bits, so a short write counts as a failure.
bool WriteBits(const QString& path, const BitVector& bits) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  return f.write(Str(bits).c_str()) == bits.Size();
}

// The sizes belong together: 48 carriers of 4 bits make 192 coded bits per symbol, and rate 3/4
// leaves 144 data bits.
constexpr MCSParameter kRate36{WLAN_MOD_QAM16, WLAN_RATE_3_4, 1, 4, 48, 4, 192, 144};

// The example's data field: SERVICE, the message LSB first, tail and pad.
BitVector ExampleDataField() {
  BitVector bits(16);
  bits += LsbFirst(AnnexOctets("G01"));
  // 16 + 800 + 6 = 822 bits need six symbols of 144, or 864 bits, so 42 pad bits follow the tail.
  const int pad = wlanBCCGetNumPadBits(100, kRate36);
  bits += BitVector(6 + pad);
  return bits;
}

TEST(WlanNames, TablesAndProgrammingErrors) {
  const char* mods[] = {"BPSK", "QPSK", "QAM16", "QAM64", "QAM256", "QAM1024"};
  for (int m = 0; m < 6; ++m) EXPECT_EQ(wlanGetModulationName(static_cast<WLANModType>(m)), QLatin1String(mods[m]));
  const char* rates[] = {"BCC 1/2", "BCC 2/3", "BCC 3/4", "BCC 5/6"};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(wlanGetEncodingName(static_cast<WLANCodeRate>(r)), QLatin1String(rates[r]));
  EXPECT_EQ(wlanDSSSGetModulationName(WLAN_DSSS_1M), QStringLiteral("DBPSK 1Mbps"));
  EXPECT_EQ(wlanDSSSGetModulationName(WLAN_DSSS_2M), QStringLiteral("DQPSK 2Mbps"));
  EXPECT_EQ(wlanDSSSGetModulationName(WLAN_DSSS_5_5M), QStringLiteral("CCK 5.5Mbps"));
  EXPECT_EQ(wlanDSSSGetModulationName(WLAN_DSSS_11M), QStringLiteral("CCK 11Mbps"));
  // An unknown DSSS rate gives an empty name, while the OFDM name functions below end the program
  // on a bad value.
  EXPECT_TRUE(wlanDSSSGetModulationName(static_cast<WLAN_DSSSRate>(11)).isEmpty());
  // The valid codes are those with bit 3 set; 16 checks a value that no longer fits in four bits.
  for (int code = 0; code <= 16; ++code) EXPECT_EQ(wlanNonHTIsValidRateBits(code), code >= 8 && code <= 15) << code;

  // The statement runs in a child process that has to die, and its error output must contain the
  // given text, here the function's name.
  EXPECT_DEATH(wlanGetModulationName(static_cast<WLANModType>(6)), "wlanGetModulationName");
  EXPECT_DEATH(wlanGetEncodingName(static_cast<WLANCodeRate>(-1)), "wlanGetEncodingName");
  EXPECT_DEATH(wlanGetBCCEncoder(static_cast<WLANCodeRate>(4)), "wlanGetBCCEncoder");
}

TEST(WlanScrambler, StandardSequenceInverseAndIdentity) {
  // The 127-bit sequence of the all-ones state.
  const BitVector out = wlanScrambler(127, BitVector(127));
  // Scrambling zeros lays the sequence itself bare, since the scrambler XORs it onto the data.
  EXPECT_EQ(Str(out).substr(0, 24), "000011101111001011001001");
  EXPECT_EQ(out.Ones(), 64);  // a maximal-length sequence: 64 ones, 63 zeros
  // Twice the length must give the same 127 bits twice, which shows the period.
  EXPECT_EQ(wlanScrambler(127, BitVector(254)), [&] {
    BitVector twice = out;
    twice += out;
    return twice;
  }());
  const BitVector data = RandomBits(500, 1);
  // XOR with the same sequence cancels itself, so a second pass with the same seed restores the
  // data.
  for (int seed : {1, 93, 127, 128 + 93}) EXPECT_EQ(wlanScrambler(seed, wlanScrambler(seed, data)), data) << seed;
  // An all-zero state never leaves zero, so seed 0 passes the data through unchanged.
  EXPECT_EQ(wlanScrambler(0, data), data);
  EXPECT_EQ(wlanScrambler(128, data), data);  // bit 7 is not part of the state
  EXPECT_EQ(wlanScrambler(128 + 93, data), wlanScrambler(93, data));
}

TEST(WlanAnnexExample, SignalBitsCodedAndInterleaved) {
  // RATE 36 Mb/s is R1..R4 = 1011: code 13 with R1 in bit 0.
  WLAN_L_SIG word = 13u | (100u << 5);
  EXPECT_EQ(wlanLSIGToBits(word), AnnexBits("G07"));
  // 13 and 100 have three ones each, so the parity bit is 0 and reading the bits back gives the
  // same word.
  EXPECT_EQ(wlanBitsToLSIG(AnnexBits("G07")), word);
  ConvolutionalEncoder712 enc = wlanGetBCCEncoder(WLAN_RATE_1_2);
  // 24 bits at rate 1/2 become 48 coded bits, one symbol at one bit per carrier, which is the 1
  // handed to the interleaver.
  const BitVector coded = enc.Encode(wlanLSIGToBits(word));
  EXPECT_EQ(coded, AnnexBits("G08"));
  EXPECT_EQ(wlanNonHTInterleave(coded, 1), AnnexBits("G09"));
  EXPECT_EQ(wlanNonHTDeinterleave(AnnexBits("G09"), 1), coded);
}

TEST(WlanAnnexExample, DataScrambledCodedAndInterleaved) {
  const BitVector field = ExampleDataField();
  ASSERT_EQ(field.Size(), 6 * 144);
  // The first and the last of the six symbols are compared; 720 is 5 * 144.
  EXPECT_EQ(Slice(field, 0, 144), AnnexBits("G13"));
  EXPECT_EQ(Slice(field, 720, 144), AnnexBits("G14"));

  BitVector scrambled = wlanScrambler(93, field);  // initial state 1011101
  // The scrambler turned the six tail bits into sequence bits. They must be zero again before
  // coding, or the encoder would not be driven back to state 0. The pad bits after them stay
  // scrambled.
  for (int i = 0; i < 6; ++i) scrambled[16 + 800 + i] = 0;  // tail back to zero
  EXPECT_EQ(Str(scrambled).substr(0, 16), "0110110000011001");
  EXPECT_EQ(Slice(scrambled, 0, 144), AnnexBits("G16"));
  EXPECT_EQ(Slice(scrambled, 720, 144), AnnexBits("G17"));
  int seed = -1;
  // The field starts with zeros, so its first seven scrambled bits are the bare sequence, and the
  // descrambler works out the seed from them.
  const BitVector back = wlanDescrambler(scrambled, seed);
  EXPECT_EQ(seed, 93);
  // The comparison stops at bit 816 because the tail was zeroed after scrambling: descrambling it
  // gives sequence bits, not zeros.
  EXPECT_EQ(Slice(back, 0, 816), Slice(field, 0, 816));

  ConvolutionalEncoder712 enc = wlanGetBCCEncoder(WLAN_RATE_3_4);
  const BitVector coded = enc.Encode(scrambled);
  // Rate 3/4 turns 864 bits into 1152, which is six symbols of 192.
  ASSERT_EQ(coded.Size(), 6 * 192);
  EXPECT_EQ(Slice(coded, 0, 192), AnnexBits("G18"));
  EXPECT_EQ(wlanNonHTInterleave(Slice(coded, 0, 192), 4), AnnexBits("G21"));
}

TEST(WlanBcc, MatchesAnIndependentEncoderAndDecodes) {
  PXG_REQUIRE_PYTHON();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  BitVector data = RandomBits(600, 7);
  for (int i = 594; i < 600; ++i) data[i] = 0;  // tail: the decoder ends in state 0
  ASSERT_TRUE(WriteBits(dir.filePath("in.bits"), data));
  const char* tags[] = {"12", "23", "34", "56"};
  for (int r = 0; r < 4; ++r) {
    ConvolutionalEncoder712 enc = wlanGetBCCEncoder(static_cast<WLANCodeRate>(r));
    // A new encoder must start in state 0, like the independent one; this has to be read before
    // Encode moves the state.
    EXPECT_EQ(enc.State(), 0);
    // The rate tag becomes part of the file name, such as coded_34.bits, and the same tag ends the
    // result keys read below.
    ASSERT_TRUE(WriteBits(dir.filePath(QStringLiteral("coded_%1.bits").arg(QLatin1String(tags[r]))), enc.Encode(data)));
  }
  // The script finds its input in the folder, so the data and the four coded files must be there
  // before it runs.
  auto out = pycheck::Run(RxScript(), dir.path(), {QStringLiteral("bcc")});
  ASSERT_EQ(out.count("error"), 0u);
  for (const char* t : tags) {
    EXPECT_EQ(out.at(std::string("len_") + t), 0) << t;
    EXPECT_EQ(out.at(std::string("encdiff_") + t), 0) << t;
    EXPECT_EQ(out.at(std::string("decdiff_") + t), 0) << t;
  }
}

TEST(WlanBcc, PatternRestartsWithEveryEncodeCall) {
  // Rate 3/4 sends A1 B1 A2 B3 per three input bits: 12 bits in, 16 out, and
  // two calls of six bits give the same as one of twelve only because the
  // pattern restarts on a multiple of its length.
  const BitVector data = RandomBits(12, 3);
  ConvolutionalEncoder712 whole = wlanGetBCCEncoder(WLAN_RATE_3_4);
  const BitVector one = whole.Encode(data);
  ConvolutionalEncoder712 parts = wlanGetBCCEncoder(WLAN_RATE_3_4);
  // The same object codes both halves because its shift register has to carry over. A new encoder
  // for the second half would start from state 0 and could give other bits.
  BitVector two = parts.Encode(Slice(data, 0, 6));
  two += parts.Encode(Slice(data, 6, 6));
  EXPECT_EQ(one.Size(), 16);
  EXPECT_EQ(one, two);
}

TEST(WlanInterleavers, KnownPositionsAndInverses) {
  BitVector one(48);
  one[1] = 1;
  // With one bit per carrier, bit k goes to 3 * (k mod 16) + k / 16 in whole numbers. So bit 1
  // lands on 3 and bit 16 on 1.
  EXPECT_EQ(wlanNonHTInterleave(one, 1)[3], 1);
  BitVector sixteen(48);
  sixteen[16] = 1;
  EXPECT_EQ(wlanNonHTInterleave(sixteen, 1)[1], 1);

  struct Case {
    BitVector (*fwd)(BitVector, int);
    BitVector (*inv)(BitVector, int);
    int nsd;
  };
  const Case cases[] = {{wlanNonHTInterleave, wlanNonHTDeinterleave, 48}, {wlanHT20Interleave, wlanHT20Deinterleave, 52}};
  for (const Case& c : cases) {
    for (int nbpsc : {1, 2, 4, 6, 8}) {
      const BitVector bits = RandomBits(c.nsd * nbpsc, static_cast<unsigned>(nbpsc));
      const BitVector x = c.fwd(bits, nbpsc);
      // Moving bits around cannot change the number of ones, so a lost or doubled one shows here
      // before the inverse is tried.
      EXPECT_EQ(x.Ones(), bits.Ones());
      EXPECT_EQ(c.inv(x, nbpsc), bits) << c.nsd << " " << nbpsc;
    }
  }
  // The 40 MHz de-interleaver is a permutation of 108 x NBPSCS bits.
  for (int nbpscs : {1, 2, 4, 6}) {
    const int n = 108 * nbpscs;
    std::set<int> seen;
    // One set bit at a time is sent through. Each must come out as one bit, and n different
    // landing places in the set prove that no two inputs share an output.
    for (int k = 0; k < n; ++k) {
      BitVector b(n);
      b[k] = 1;
      const BitVector d = wlanHT40Deinterleave(b, nbpscs);
      ASSERT_EQ(d.Ones(), 1);
      for (int i = 0; i < n; ++i)
        if (d[i]) seen.insert(i);
    }
    EXPECT_EQ(static_cast<int>(seen.size()), n);
  }
  BitVector first(108);
  first[6] = 1;  // coded bit 1 sits in the second column: position 6
  EXPECT_EQ(wlanHT40Deinterleave(first, 1)[1], 1);
  // The length must match one symbol exactly; 47 bits end the program.
  EXPECT_DEATH(wlanNonHTInterleave(BitVector(47), 1), "NCBPS");
}

TEST(WlanCrc8, StandardExampleAndFieldWidths) {
  // The HT-SIG example: these 34 bits give the CRC 10101000, c7 first.
  const char* example = "1111000100100110000000001110000000";
  uint64_t word = 0;
  // Character i of the string goes to bit i, so the text is read in sending order and not as a
  // binary number.
  for (int i = 0; i < 34; ++i) word |= static_cast<uint64_t>(example[i] - '0') << i;
  const uint8_t crc = wlanOFDMCRCGenerate(word, 34);
  EXPECT_EQ(crc, 0x15);  // 1,0,1,0,1,0,0,0 from bit 0
  // The same 34 bits are split into 24 from the first word and 10 from the second, so these
  // functions must agree with the plain one.
  EXPECT_EQ(wlanHTCRCGenerate(static_cast<uint32_t>(word & 0xFFFFFF), static_cast<uint32_t>(word >> 24)), crc);
  EXPECT_EQ(wlanVHTSIGACRCGenerate(static_cast<uint32_t>(word & 0xFFFFFF), static_cast<uint32_t>(word >> 24)), crc);
  // Bits 10 and up of the second word and 24 and up of the first are not covered.
  EXPECT_EQ(wlanHTCRCGenerate(static_cast<uint32_t>(word & 0xFFFFFF) | 0xFF000000u,
                              static_cast<uint32_t>(word >> 24) | (0xFFu << 10)),
            crc);

  const uint32_t sigB = 25u | (7u << 17);
  // The bandwidth sets how many bits are covered. Bit 20 makes no difference at 20 MHz, which
  // covers 20 bits, but does at 40 MHz. For the value 2 below, bit 22 still counts and bit 23 does
  // not.
  EXPECT_EQ(wlanVHTCRCSIGBGenerate(sigB | (1u << 20), WLAN_BW_20MHZ), wlanVHTCRCSIGBGenerate(sigB, WLAN_BW_20MHZ));
  EXPECT_NE(wlanVHTCRCSIGBGenerate(sigB | (1u << 20), WLAN_BW_40MHZ), wlanVHTCRCSIGBGenerate(sigB, WLAN_BW_40MHZ));
  EXPECT_EQ(wlanVHTCRCSIGBGenerate(sigB | (1u << 23), static_cast<WLAN_Tx_BW>(2)),
            wlanVHTCRCSIGBGenerate(sigB, static_cast<WLAN_Tx_BW>(2)));
  EXPECT_NE(wlanVHTCRCSIGBGenerate(sigB | (1u << 22), static_cast<WLAN_Tx_BW>(2)),
            wlanVHTCRCSIGBGenerate(sigB, static_cast<WLAN_Tx_BW>(2)));
  EXPECT_EQ(wlanVHTCRCSIGBGenerate(sigB, WLAN_BW_20MHZ), wlanOFDMCRCGenerate(sigB, 20));
}

TEST(WlanCrc16, CheckValueBinasciiAndHeaderLength) {
  // "123456789", each octet most significant bit first: the check value.
  BitVector check;
  for (char ch : std::string("123456789"))
    for (int b = 7; b >= 0; --b) check.PushBack(static_cast<uint8_t>((ch >> b) & 1));
  // This is the complement of 0x29B1, the widely listed result for this text with a register of
  // all ones at the start, so the final inversion is checked too.
  EXPECT_EQ(wlanCRC16(check.data(), check.Size()), 0xD64E);

  // Only a header of 32 bits has a CRC. -1 cannot be mistaken for a result, as a 16-bit CRC is
  // never negative.
  EXPECT_EQ(wlanDSSSCalcCRC(BitVector(16)), -1);
  EXPECT_EQ(wlanDSSSCalcCRC(BitVector(33)), -1);
  EXPECT_EQ(wlanDSSSCalcCRC(BitVector()), -1);

  PXG_REQUIRE_PYTHON();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<BitVector> headers;
  QString text;
  for (unsigned i = 0; i < 12; ++i) {
    headers.push_back(RandomBits(32, 100 + i));
    text += QString::fromStdString(Str(headers.back())) + QLatin1Char('\n');
  }
  {
    // f lives in a block of its own so that the file is closed, and its data flushed, before
    // Python opens it.
    QFile f(dir.filePath("headers.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  }
  const auto out = pycheck::Run(RxScript(), dir.path(), {QStringLiteral("crc16")});
  ASSERT_EQ(out.count("error"), 0u);
  for (std::size_t i = 0; i < headers.size(); ++i)
    EXPECT_EQ(wlanDSSSCalcCRC(headers[i]), static_cast<int>(out.at("crc_" + std::to_string(i)))) << i;
}

TEST(WlanPadBits, SymbolCountsAndPadding) {
  struct Case {
    int bytes, ndbps, nsym, npad;
  };
  // The sum is 16 + 8 * bytes + 6, rounded up to whole symbols. 100 bytes give 822 bits; at 24 per
  // symbol that is 35 symbols or 840 bits, so 18 are padding. A negative length counts as 0: 22
  // bits, one symbol, 2 pad bits.
  const Case cases[] = {
      {100, 24, 35, 18}, {0, 24, 1, 2},   {100, 144, 6, 42}, {100, 260, 4, 218},
      {24, 26, 9, 20},   {1, 216, 1, 186}, {-3, 24, 1, 2},   {65535, 26, 20166, 14},
  };
  for (const Case& c : cases) {
    // The other fields stay zero, so the results may depend on NDBPS alone.
    MCSParameter m{};
    m.NDBPS = c.ndbps;
    EXPECT_EQ(wlanBCCGetNumPadBits(c.bytes, m), c.npad) << c.bytes << " " << c.ndbps;
    EXPECT_EQ(wlanBCCGetSymbolCount(c.bytes, m), c.nsym) << c.bytes << " " << c.ndbps;
  }
}

TEST(WlanSignalWord, ParityIsEvenAndBitsGoOutFromBitZero) {
  const WLAN_L_SIG even = 11u | (100u << 5);  // six ones: parity 0
  const BitVector bits = wlanLSIGToBits(even);
  EXPECT_EQ(bits[17], 0);
  // Read from the left: 1101 is 11 with bit 0 first, then a zero, then 100 in twelve bits, the
  // parity bit and six tail zeros.
  EXPECT_EQ(Str(bits), "110100010011000000000000");
  const WLAN_L_SIG odd = 11u | (101u << 5);  // seven ones: the parity bit is set
  EXPECT_EQ(wlanLSIGToBits(odd)[17], 1);
  EXPECT_EQ(wlanLSIGToBits(odd).Ones() % 2, 0);
  // Bits above 23 do not lengthen the output.
  EXPECT_EQ(wlanLSIGToBits(0xFFFFFFFFu).Size(), 24);
  EXPECT_DEATH(wlanBitsToLSIG(BitVector(23)), "24");
}

TEST(WlanDescramblers, SeedsAndSelfSynchronising) {
  const BitVector data = RandomBits(200, 9);
  // Covers the 127 states other than zero, each of which must be recovered exactly.
  for (int seed = 1; seed < 128; ++seed) {
    // Seven zeros in front come out of the scrambler as the sequence itself, enough to fix the
    // seven-bit state. They are cut off again before the comparison.
    BitVector field(7);
    field += data;
    int found = -1;
    EXPECT_EQ(Slice(wlanDescrambler(wlanScrambler(seed, field), found), 7, 200), data);
    EXPECT_EQ(found, seed);
  }
  // Six bits cannot determine a seven-bit state, so a field that short ends the program.
  EXPECT_DEATH(
      {
        int s = 0;
        wlanDescrambler(BitVector(6), s);
      },
      "7");

  // The 802.11b scrambler: s[i] = d[i] ^ s[i-4] ^ s[i-7], from zero history.
  BitVector scrambled(data.Size());
  // Each output bit depends on earlier output bits, so the loop has to run upwards; bits before
  // the start count as 0.
  for (int i = 0; i < data.Size(); ++i)
    scrambled[i] =
        static_cast<uint8_t>(data[i] ^ (i >= 4 ? scrambled[i - 4] : 0) ^ (i >= 7 ? scrambled[i - 7] : 0));
  EXPECT_EQ(wlanDSSS_Descramble(scrambled), data);
  // The object keeps its history between calls, so feeding single bits in order must give the same
  // as the call on the whole vector. A new stream needs a new object to start from zero history.
  WLAN_DSSSDescrambler d;
  BitVector stepwise;
  for (int i = 0; i < scrambled.Size(); ++i) stepwise.PushBack(d.Descramble(scrambled[i]));
  EXPECT_EQ(stepwise, data);
}

}  // namespace
