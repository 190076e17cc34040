// 802.11b packets: sizes by preamble, the chip words against the standard's
// Barker sequence, the running-sign rule per bit, the zero-stuffed odd
// samples, one modulation for every rate, the header's 16-bit field, and the
// page's payload and idle rules.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <complex>
#include <string>

#include "dsp/prbs.h"
#include "generators/tests/python_check.h"
#include "generators/wlan_dsss.h"

namespace {

std::string Signs(const DSP::Vec<c32>& x, int from, int count) {
  std::string s;
  for (int k = 0; k < count; ++k) s += x[2 * (from + k)].real() > 0 ? '+' : '-';
  return s;
}

constexpr int kLongHeader = 128 + 16 + 32;
constexpr int kShortHeader = 56 + 16 + 32;

}  // namespace

TEST(DSSS, ChipWordsAreTheBarkerSequenceAndItsNegation) {
  // The 11-chip Barker sequence of the 802.11 DSSS PHY.
  const int barker[11] = {+1, -1, +1, +1, -1, +1, +1, +1, -1, -1, -1};
  ASSERT_EQ(wlan_BarkerZero.Size(), 11);
  ASSERT_EQ(wlan_BarkerOne.Size(), 11);
  for (int c = 0; c < 11; ++c) {
    EXPECT_EQ(wlan_BarkerZero[c] ? +1 : -1, barker[c]) << c;
    EXPECT_EQ(wlan_BarkerOne[c] ? +1 : -1, -barker[c]) << c;
  }
}

TEST(DSSS, PacketSizesAndZeroStuffing) {
  struct Case {
    bool longPreamble;
    int samples;
  } cases[] = {{true, 4048}, {false, 2464}};
  for (const Case& c : cases) {
    WLAN_DSSS_TxCfg cfg;
    cfg.longPreamble = c.longPreamble;
    const DSP::Vec<c32> x = wlanDSSSCreateSignal(cfg, BitVector("10110010"));
    ASSERT_EQ(x.Size(), c.samples);
    EXPECT_EQ(x.Size(), (c.longPreamble ? kLongHeader : kShortHeader) * 22 + 8 * 22);
    for (int k = 0; k < x.Size(); ++k) {
      if (k % 2) ASSERT_EQ(x[k], c32(0, 0)) << k;
      else ASSERT_TRUE(x[k] == c32(1, 0) || x[k] == c32(-1, 0)) << k;
    }
  }
}

TEST(DSSS, RunningSignRulePerBit) {
  WLAN_DSSS_TxCfg cfg;
  cfg.longPreamble = false;
  // Payload 0 1 1 0 after the header; check the rule on every bit of the
  // whole packet against the running sign carried from bit to bit.
  const BitVector payload("0110");
  const DSP::Vec<c32> x = wlanDSSSCreateSignal(cfg, payload);
  BitVector bits = wlanDSSSHeaderBits(cfg);
  bits += payload;
  ASSERT_EQ(x.Size(), bits.Size() * 22);
  bool plus = true;  // the sign the bit is entered with
  for (int i = 0; i < bits.Size(); ++i) {
    std::string want = bits[i] ? "+---++++-+-" : "--+--+-++++";
    if (!plus)
      for (char& ch : want) ch = ch == '+' ? '-' : '+';
    ASSERT_EQ(Signs(x, i * 11, 11), want) << i;
    if (bits[i]) plus = !plus;  // a 1 bit inverts the running sign
  }
}

TEST(DSSS, HeaderFieldsAndOneModulationForEveryRate) {
  WLAN_DSSS_TxCfg cfg;
  const BitVector h = wlanDSSSHeaderBits(cfg);
  ASSERT_EQ(h.Size(), kLongHeader);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(h[i], 0) << i;
  BitVector sfd;
  for (int i = 128; i < 144; ++i) sfd.PushBack(h[i]);
  EXPECT_EQ(sfd, wlan80211b_longsfd);
  std::string signal, service, field;
  for (int i = 144; i < 152; ++i) signal += char('0' + h[i]);
  for (int i = 152; i < 160; ++i) service += char('0' + h[i]);
  for (int i = 160; i < 176; ++i) field += char('0' + h[i]);
  EXPECT_EQ(signal, "01010000");  // 10, least significant bit first
  EXPECT_EQ(service, "00000000");
  // The CRC routine answers all ones for a 16-bit header.
  EXPECT_EQ(field, std::string(16, '1'));

  // The rates differ only in the SIGNAL byte's samples.
  const BitVector payload = GetPNSequence(9, 1);
  cfg.rate = WLAN_DSSS_1M;
  const DSP::Vec<c32> ref = wlanDSSSCreateSignal(cfg, payload);
  for (WLAN_DSSSRate r : {WLAN_DSSS_2M, WLAN_DSSS_5_5M, WLAN_DSSS_11M}) {
    cfg.rate = r;
    const DSP::Vec<c32> x = wlanDSSSCreateSignal(cfg, payload);
    ASSERT_EQ(x.Size(), ref.Size());
    // Samples after SIGNAL match, or all differ in sign (SIGNAL's parity
    // of ones changes the running sign).
    const int after = 152 * 22;
    const bool flipped = x[after] != ref[after];
    for (int k = after; k < x.Size(); ++k) ASSERT_EQ(x[k], flipped ? -ref[k] : ref[k]) << int(r) << " " << k;
    for (int k = 0; k < 144 * 22; ++k) ASSERT_EQ(x[k], ref[k]);
  }
}

TEST(DSSS, PayloadRepetitionAndIdleGap) {
  WLANDSSSSettings s;
  s.dataSource = kDSSSDataCustom;
  s.customBits = QStringLiteral("0110100111");
  s.dataLength = 2;
  std::string bits;
  const BitVector p = WLANDSSSPayload(s);
  for (int i = 0; i < p.Size(); ++i) bits += char('0' + p[i]);
  EXPECT_EQ(bits, "0110100111011010");

  s.dataSource = 7;
  s.dataSeed = 1;
  s.dataLength = 64;
  const BitVector pn = GetPNSequence(7, 1);
  const BitVector q = WLANDSSSPayload(s);
  ASSERT_EQ(q.Size(), 512);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(q[i], pn[i % 127]) << i;

  s.dataLength = 1;
  s.idleInterval = 0.001;
  s.sampleRate = 22e6;
  const std::vector<c32> w = BuildWLANDSSSWaveform(s);
  ASSERT_EQ(w.size(), 4048u + 22000u);
  for (std::size_t k = 4048; k < w.size(); ++k) ASSERT_EQ(w[k], c32(0, 0)) << k;
  // -6 dB RMS over the packet.
  double power = 0;
  for (int k = 0; k < 4048; ++k) power += std::norm(std::complex<double>(w[k]));
  EXPECT_NEAR(10 * std::log10(power / 4048), -6.0, 1e-4);

  s.dataSource = kDSSSDataCustom;
  s.customBits.clear();  // an empty source gives zero bits
  s.dataLength = 3;
  EXPECT_EQ(WLANDSSSPayload(s), BitVector(24));
}
