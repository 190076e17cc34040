// Bluetooth basic rate: the sync word against the general inquiry access
// code and libbtbb (when installed), the HEC and payload CRC registers
// against binascii.crc_hqx, the small helpers, and the fixed test burst.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QTemporaryDir>

#include <cmath>
#include <complex>
#include <string>

#include "generators/bluetooth_br.h"
#include "generators/tests/python_check.h"

namespace {

std::string Text(const BtBitVec& v) {
  std::string s;
  for (std::uint8_t b : v) s += static_cast<char>('0' + b);
  return s;
}

BtBitVec BtBits(const std::string& s) {
  BtBitVec v;
  for (char c : s) v.push_back(static_cast<std::uint8_t>(c - '0'));
  return v;
}

std::uint64_t Reverse64(std::uint64_t v) {
  std::uint64_t r = 0;
  for (int i = 0; i < 64; ++i) r = (r << 1) | ((v >> i) & 1u);
  return r;
}

}  // namespace

TEST(BtHelpers, SmallFunctions) {
  BtBitVec out = {1, 1};
  fec13(BtBits("10"), out);
  EXPECT_EQ(Text(out), "111000");
  EXPECT_EQ(Text(IntToBits(0x2D, 8)), "10110100");
  EXPECT_EQ(Text(HexToBits("a5")), "10100101");
  EXPECT_EQ(Text(HexToBits("F0")), "11110000");
  EXPECT_TRUE(HexToBits("1g").empty());

  BtBitVec a = IntToBits(8, 24);
  Bt::AppendAccessBarker(a);
  ASSERT_EQ(a.size(), 30u);
  EXPECT_EQ(Text(BtBitVec(a.end() - 6, a.end())), "001101");
  BtBitVec b = {1};
  Bt::AppendAccessBarker(b);
  EXPECT_EQ(Text(b), "1110010");
  BtBitVec empty;
  Bt::AppendAccessBarker(empty);
  Bt::AddAccessCodePreambles(empty);
  EXPECT_TRUE(empty.empty());
  BtBitVec p = BtBits("10");
  Bt::AddAccessCodePreambles(p);
  EXPECT_EQ(Text(p), "1010101010");
  p = BtBits("01");
  Bt::AddAccessCodePreambles(p);
  EXPECT_EQ(Text(p), "0101010101");

  unsigned state = 77;
  BtBitVec none;
  genPrbs9(none, state);
  EXPECT_EQ(state, 77u);
  EXPECT_EQ(Text(BtXor(BtBits("1100"), BtBits("1010"))), "0110");
  EXPECT_DEATH(BtXor(BtBits("1"), BtBits("10")), "left.size\\(\\) == right.size\\(\\)");
}

TEST(BtHelpers, Prbs9HasPeriod511) {
  unsigned state = 2;
  BtBitVec v(1022);
  genPrbs9(v, state);
  EXPECT_EQ(state, 2u);
  for (int i = 0; i < 511; ++i) ASSERT_EQ(v[i], v[i + 511]) << i;
  int ones = 0;
  for (int i = 0; i < 511; ++i) ones += v[i];
  EXPECT_EQ(ones, 256);
}

TEST(BtCodes, ParityMakesEveryCodewordDivisible) {
  // m followed by its parity is a multiple of g: its own parity is zero.
  const BtBitVec m = BtBits("110100111010001011110001101101");
  for (auto code : {&Bt::BCH74, &Bt::BCH6330, &Bt::BCH6430}) {
    BtBitVec word = m;
    const BtBitVec parity = code(m);
    word.insert(word.end(), parity.begin(), parity.end());
    const BtBitVec syndrome = code(word);
    EXPECT_EQ(Text(syndrome), std::string(parity.size(), '0'));
  }
  // (7,4) Hamming: 1000 -> 101 (D^6 mod D^3 + D + 1 = D^2 + 1).
  EXPECT_EQ(Text(Bt::BCH74(BtBits("1000"))), "101");
  EXPECT_EQ(Bt::BCH6430(m).size(), 34u);
  EXPECT_EQ(Bt::BCH6330(m).size(), 33u);
}

TEST(BtSyncWord, GeneralInquiryAccessCode) {
  const BtBitVec s = Bt::GetBasicSyncWord(0x9E8B33);
  ASSERT_EQ(s.size(), 64u);
  EXPECT_EQ(Bt::SyncWordValue(s), 0x475C58CC73345E72ull);
  // s34..s63 carry the LAP (least significant bit first) and its Barker bits.
  BtBitVec x = IntToBits(0x9E8B33, 24);
  Bt::AppendAccessBarker(x);
  EXPECT_EQ(BtBitVec(s.begin() + 34, s.end()), x);
}

// libbtbb builds sync words its own way (s0 in bit 0 of its value).
TEST(BtSyncWord, AgreesWithLibbtbb) {
  void* lib = dlopen("libbtbb.so.1", RTLD_NOW);
  if (!lib) GTEST_SKIP() << "libbtbb is not installed";
  using Gen = std::uint64_t (*)(int);
  auto gen = reinterpret_cast<Gen>(dlsym(lib, "btbb_gen_syncword"));
  ASSERT_NE(gen, nullptr);
  for (std::uint32_t lap : {0x9E8B33u, 0x9E8B00u, 0x000000u, 0xFFFFFFu, 0x123456u, 0x800000u, 0x7FFFFFu, 0xC0FFEEu}) {
    EXPECT_EQ(Reverse64(Bt::SyncWordValue(Bt::GetBasicSyncWord(lap))), gen(static_cast<int>(lap)))
        << std::hex << lap;
  }
  dlclose(lib);
}

// The CRC register is the CCITT one: fed the bits of bytes most significant
// first from the UAP in its low positions, it equals binascii.crc_hqx with
// the UAP as the starting value.
TEST(BtCodes, PayloadCrcAgainstCrcHqx) {
  PXG_REQUIRE_PYTHON();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string data = "Bluetooth basic rate";
  const auto r = pycheck::Run(QStringLiteral(R"(
import binascii
d = b'Bluetooth basic rate'
for uap in (0, 0x47, 0xFF, 0x9E):
    print('crc_%d' % uap, binascii.crc_hqx(d, uap))
)"),
                              dir.path());
  ASSERT_EQ(r.count("error"), 0u);
  BtBitVec bits;
  for (unsigned char c : data)
    for (int k = 7; k >= 0; --k) bits.push_back(static_cast<std::uint8_t>((c >> k) & 1u));
  for (int uap : {0, 0x47, 0xFF, 0x9E}) {
    const BtBitVec crc = Bt::BasicPayloadCRC16(bits, static_cast<std::uint8_t>(uap));
    ASSERT_EQ(crc.size(), 16u);
    unsigned v = 0;
    for (std::uint8_t b : crc) v = (v << 1) | b;
    EXPECT_EQ(v, static_cast<unsigned>(r.at("crc_" + std::to_string(uap)))) << uap;
  }
}

TEST(BtCodes, HecChecksItsHeader) {
  for (int uap : {0x00, 0x47, 0x9E, 0xFF}) {
    const BtBitVec header = Bt::GetBasicRateHeader(static_cast<std::uint8_t>(uap));
    ASSERT_EQ(header.size(), 18u);
    EXPECT_EQ(Text(BtBitVec(header.begin(), header.begin() + 10)), "1000010001");
    // A receiver running the register over header and HEC from the same
    // UAP ends at zero; one flipped bit never does.
    EXPECT_EQ(Text(Bt::CalculateHec(header, static_cast<std::uint8_t>(uap))), "00000000") << uap;
    for (std::size_t i = 0; i < header.size(); ++i) {
      BtBitVec bad = header;
      bad[i] ^= 1u;
      EXPECT_NE(Text(Bt::CalculateHec(bad, static_cast<std::uint8_t>(uap))), "00000000") << uap << " " << i;
    }
  }
  // With a zero UAP the HEC is the plain remainder of D^8 h(D).
  EXPECT_EQ(Text(Bt::CalculateHec(BtBits("1"), 0)), "10100111");
}

TEST(BtBurst, FixedBitsAndBlock) {
  unsigned state = 0;
  const BtBitVec bits = BtTestBurstBits(&state);
  ASSERT_EQ(bits.size(), 342u);
  EXPECT_EQ(Text(BtBitVec(bits.begin() + 4, bits.begin() + 68)),
            "0010001100100011101010110110001110001001010100011011001111100111");
  EXPECT_EQ(Text(BtBitVec(bits.begin(), bits.begin() + 4)), "0101");
  EXPECT_EQ(Text(BtBitVec(bits.begin() + 68, bits.begin() + 72)), "0101");
  EXPECT_EQ(Text(BtBitVec(bits.begin() + 72, bits.begin() + 78)), "000111");
  EXPECT_EQ(state, 55u);

  const std::vector<c32> x = BtTestBurst();
  ASSERT_EQ(x.size(), 2500u);
  EXPECT_EQ(x[0], c32(0, 0));
  EXPECT_EQ(x[1399], c32(0, 0));
  for (int k = 1400; k < 2500; ++k) ASSERT_EQ(x[k], c32(0, 0)) << k;
  for (int k = 5; k < 1395; ++k) ASSERT_NEAR(std::abs(x[k]), 1.0f, 1e-6f) << k;
  EXPECT_NEAR(std::abs(x[2]), 0.4f, 1e-6f);
  EXPECT_EQ(BtTestBurst(), x);  // every run sends the same block

  // A quarter turn per bit: in the 0101 header run of the coded header the
  // phase advances by +-pi/2 over each bit once the filter has settled.
  const auto turn = [&](int bit) {
    const int a = bit * 4 + 16;  // the filter's delay: 16 samples
    return std::arg(std::complex<double>(x[a + 4]) * std::conj(std::complex<double>(x[a])));
  };
  // Bits 72..74 are 000, 75..77 are 111 (the coded 0 1).
  EXPECT_NEAR(turn(73), -M_PI / 2, 0.05);
  EXPECT_NEAR(turn(76), M_PI / 2, 0.05);
}
