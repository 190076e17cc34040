// WLAN packet generators: the 802.11a worked example's whole packet, the
// timing arithmetic, every refusal, and HT/VHT/non-HT packets decoded by the
// numpy receiver in wlan_rx.py (its own FFT, channel estimate, pilots,
// QBPSK, de-interleaver, Viterbi decoder and descrambler).

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "generators/wlan_packets.h"
#include "python_check.h"
#include "wlan_test_support.h"

using namespace wlan_test;

namespace {

WLAN_NonHT_TxCfg NonHT(int rateCode, int window = 0) {
  WLAN_NonHT_TxCfg c;
  // The row is looked up from the same code because the generator refuses a configuration whose
  // row and RATE code disagree. The default window of 0 leaves the symbols unmodified at their
  // boundaries.
  c.rateCode = rateCode;
  c.mcs = wlanNonHTGetMCSInfo(rateCode);
  c.windowLength = window;
  return c;
}

TEST(WlanAnnexExample, WholePacket) {
  WLAN_NonHT_TxCfg cfg = NonHT(13);
  cfg.scramblerSeed = 93;
  WLANBuildStatus status;
  const DSP::Vec<c32> x = wlanNonHTCreateSignal(cfg, LsbFirst(AnnexOctets("G01")), &status);
  ASSERT_TRUE(status.error.isEmpty()) << status.error.toStdString();
  // 160 + 160 + 80 samples of preamble and SIGNAL, then six data symbols of 80. The table has one
  // sample more, the last symbol continued.
  ASSERT_EQ(x.Size(), 880);
  const std::vector<c32> g24 = AnnexComplex("G24");
  ASSERT_EQ(g24.size(), 881u);

  // The example halves the first sample and, at every field and symbol
  // boundary, averages the symbol that ends (continued by one sample) with
  // the one that starts; the extra last sample is the last symbol continued.
  std::vector<c32> ref(x.ptr(), x.ptr() + x.Size());
  // The last body starts at 880 - 64 = 816, and its cyclic continuation past the end begins again
  // with that sample.
  ref.push_back(x[880 - 64]);
  ref[0] *= 0.5f;
  // Boundaries lie at 160, 320, 400 and so on up to 880. x[b - 64] is the ending symbol continued
  // by one sample; reading it from x rather than ref keeps earlier averaging out of the result.
  for (int b = 160; b <= 880; b += (b < 320 ? 160 : 80)) ref[static_cast<std::size_t>(b)] = 0.5f * (ref[static_cast<std::size_t>(b)] + x[b - 64]);
  // The loop's last pass averaged sample 880 with itself and left it at full size. Nothing starts
  // there, so it is replaced by half the continued sample.
  ref[880] = 0.5f * x[880 - 64];
  double se = 0;
  double worst = 0;
  for (int i = 0; i < 881; ++i) {
    const double d = std::abs(ref[static_cast<std::size_t>(i)] - g24[static_cast<std::size_t>(i)]);
    se += d * d;
    worst = std::max(worst, d);
  }
  // The mean error has a tighter limit than the largest one, so a small error spread over the
  // whole packet is caught as well as a single bad sample.
  EXPECT_LT(std::sqrt(se / 881), 1e-3);
  EXPECT_LT(worst, 2e-3);
}

TEST(WlanTiming, ArithmeticTable) {
  struct Case {
    const char* format;  // "nonht" by RATE code, "ht", "vht" by MCS
    int index, bytes;
    bool shortGI;
    int nsym, npad, txtime, lsig;
    long long samples;
  };
  // For RATE code 11 and 100 bytes, 16 + 800 + 6 = 822 bits at 24 per symbol need 35 symbols with
  // 18 pad bits, 20 + 4 * 35 = 160 us, and 3200 samples at 20 per us. With a short guard interval,
  // nine HT symbols last 32.4 us, which rounds up to 36 and gives 72 us, yet only 720 + 9 * 72 =
  // 1368 samples are made.
  const Case cases[] = {
      {"nonht", 11, 100, false, 35, 18, 160, 100, 3200},
      {"nonht", 11, 0, false, 1, 2, 24, 0, 480},
      {"nonht", 13, 100, false, 6, 42, 44, 100, 880},
      {"nonht", 12, 1500, false, 56, 74, 244, 1500, 4880},
      {"nonht", 11, 4095, false, 1366, 2, 5484, 4095, 109680},
      {"ht", 7, 100, false, 4, 218, 52, 21, 1040},
      {"ht", 0, 24, true, 9, 20, 72, 36, 1368},
      {"ht", 0, 0, false, 1, 4, 40, 12, 800},
      {"ht", 0, 4423, false, 1362, 6, 5484, 4095, 109680},
      {"ht", 4, 1000, true, 52, 90, 224, 150, 4464},
      {"vht", 0, 24, true, 9, 20, 76, 39, 1448},
      {"vht", 8, 100, false, 3, 114, 52, 21, 1040},
      {"vht", 8, 64, true, 2, 90, 48, 18, 944},
  };
  for (const Case& c : cases) {
    const std::string f = c.format;
    WLANPacketTiming t;
    if (f == "nonht") t = wlanNonHTTiming(c.bytes, wlanNonHTGetMCSInfo(c.index));
    else t = wlanHTVHTTiming(c.bytes, f == "ht" ? MCS_HT_20M[c.index] : MCS_VHT_20M[c.index], c.shortGI, f == "vht");
    const std::string where = f + " " + std::to_string(c.index) + " " + std::to_string(c.bytes);
    EXPECT_EQ(t.nsym, c.nsym) << where;
    EXPECT_EQ(t.npad, c.npad) << where;
    EXPECT_EQ(t.txtimeUs, c.txtime) << where;
    // For HT and VHT this length encodes the duration, not the payload: 52 us gives (52 - 20) / 4
    // * 3 - 3 = 21. A non-HT packet carries its byte count here.
    EXPECT_EQ(t.lsigLength, c.lsig) << where;
    EXPECT_EQ(t.samples, c.samples) << where;
    // The built packet has that many samples.
    DSP::Vec<c32> x;
    WLANBuildStatus st;
    if (f == "nonht") {
      // The bit values do not affect the length, so a vector of the right size is enough.
      x = wlanNonHTCreateSignal(NonHT(c.index), BitVector(8 * c.bytes), &st);
    } else if (f == "ht") {
      WLAN_HT_TxCfg h;
      h.mcs = c.index;
      h.shortGI = c.shortGI;
      x = wlanHTCreateSignal(h, BitVector(8 * c.bytes), &st);
    } else {
      WLAN_VHT_TxCfg v;
      v.mcs = c.index;
      v.shortGI = c.shortGI;
      x = wlanVHTCreateSignal(v, BitVector(8 * c.bytes), &st);
    }
    EXPECT_TRUE(st.error.isEmpty()) << where << " " << st.error.toStdString();
    EXPECT_EQ(x.Size(), c.samples) << where;
  }
  // The HT time in short-GI whole-number arithmetic: 4 x ceil(9 NSYM / 10).
  EXPECT_EQ(wlanHTVHTTiming(24, MCS_HT_20M[0], true, false).txtimeUs, 36 + 4 * 9);
}

TEST(WlanSignalWords, LayoutsOfTheEdgeCases) {
  const WLAN_L_SIG l = wlanMakeLSIG(11, 100);
  EXPECT_EQ(l, 11u | (100u << 5));  // six ones: parity 0
  // 101 has one more set bit than 100, which makes seven ones in all, so the even parity bit at
  // position 17 becomes 1.
  EXPECT_EQ(wlanMakeLSIG(11, 101) >> 17 & 1u, 1u);
  // 5000 - 4096 = 904: the word wraps silently, so the length limit has to be enforced by the
  // packet generators before this is called.
  EXPECT_EQ((wlanMakeLSIG(11, 5000) >> 5) & 0xFFFu, 904u);  // the field itself holds 12 bits

  WLAN_HT_TxCfg ht;
  ht.mcs = 7;
  WLAN_HT_SIG1 s1;
  WLAN_HT_SIG2 s2;
  wlanMakeHTSIG(ht, 100, &s1, &s2);
  // The MCS occupies the low bits and the byte count starts at bit 8: 7 + 100 * 256 = 25607.
  EXPECT_EQ(s1, 25607u);
  EXPECT_EQ(s2 & 0x3FFu, 0x7u);
  // The checksum covers the whole first word and the low ten bits of the second, so those ten bits
  // must be final before it is computed. The bits above it are the zero tail.
  EXPECT_EQ((s2 >> 10) & 0xFFu, wlanHTCRCGenerate(s1, s2 & 0x3FFu));
  EXPECT_EQ(s2 >> 18, 0u);
  ht.shortGI = true;
  wlanMakeHTSIG(ht, 100, &s1, &s2);
  EXPECT_EQ((s2 >> 7) & 1u, 1u);

  WLAN_VHT_TxCfg vht;
  vht.mcs = 0;
  vht.shortGI = true;
  // Both values are one bit too large for their fields, 6 bits for the group and 9 for the partial
  // AID. They must be cut to 63 and 275 without spilling into neighbouring fields.
  vht.groupId = 63 + 64;
  vht.partialAid = 275 + 512;
  WLAN_VHT_SIG_A1 a1;
  WLAN_VHT_SIG_A2 a2;
  wlanMakeVHTSIGA(vht, 9, &a1, &a2);
  EXPECT_EQ(a2 & 3u, 3u);  // short GI and NSYM mod 10 = 9
  EXPECT_EQ((a1 >> 4) & 0x3Fu, 63u);
  EXPECT_EQ((a1 >> 13) & 0x1FFu, 275u);
  EXPECT_EQ(a1 & 3u, 0u);
  // The next three checks cover fixed ones in the two words; they do not depend on the
  // configuration.
  EXPECT_EQ((a1 >> 2) & 1u, 1u);
  EXPECT_EQ((a1 >> 23) & 1u, 1u);
  EXPECT_EQ((a2 >> 9) & 1u, 1u);
  wlanMakeVHTSIGA(vht, 8, &a1, &a2);
  // With 8 symbols the short guard bit stays set while the bit for a symbol count ending in 9 goes
  // back to zero.
  EXPECT_EQ(a2 & 3u, 1u);
  // The length is counted in units of four bytes: 24 bytes give 6, and 100 bytes give 25. The
  // three bits above the 17-bit field are ones.
  EXPECT_EQ(wlanMakeVHTSIGB(24) & 0x1FFFFu, 6u);
  EXPECT_EQ(wlanMakeVHTSIGB(100), 25u | (7u << 17));
  EXPECT_EQ(wlanNonHTGetMCSInfo(7).NDBPS, 24);  // any other code: the 6 Mb/s row
  EXPECT_EQ(wlanNonHTGetMCSInfo(13).NDBPS, 144);
  // 52 tones of 8 bits at rate 5/6 give 346.67 data bits, which is not a whole number. The row
  // stays in the table, but the VHT generator refuses this MCS at 20 MHz.
  EXPECT_EQ(MCS_VHT_20M[9].NDBPS, 346);
  // The HE generator yields an empty signal even for a default configuration and a valid payload.
  EXPECT_EQ(wlanHECreateSignal(WLAN_HE_TxCfg{}, RandomBits(80, 1)).Size(), 0);
}

TEST(WlanGenerators, RefusalsWithReasons) {
  struct Case {
    const char* what;
    // Each case holds a ready-to-run build, so one loop can check three generators with different
    // configuration types.
    std::function<DSP::Vec<c32>(WLANBuildStatus*)> build;
    const char* mention;
  };
  auto ht = [](int mcs, int bw, int bytes, bool sgi = false) {
    // Captures by value because the closure outlives the call that makes it; references to the
    // parameters would dangle by the time the loop runs it.
    return [=](WLANBuildStatus* s) {
      WLAN_HT_TxCfg c;
      c.mcs = mcs;
      // The cast lets the table pass a bandwidth such as 2 as a plain number, to check that more
      // than the 40 MHz setting is refused.
      c.bandwidth = static_cast<WLAN_Tx_BW>(bw);
      c.shortGI = sgi;
      return wlanHTCreateSignal(c, BitVector(8 * bytes), s);
    };
  };
  auto vht = [](int mcs, int bw, int bytes) {
    return [=](WLANBuildStatus* s) {
      WLAN_VHT_TxCfg c;
      c.mcs = mcs;
      c.bandwidth = static_cast<WLAN_Tx_BW>(bw);
      return wlanVHTCreateSignal(c, BitVector(8 * bytes), s);
    };
  };
  auto nonht = [](int rate, int bytes, bool matching = true) {
    return [=](WLANBuildStatus* s) {
      WLAN_NonHT_TxCfg c = NonHT(rate);
      // Installs the row of code 12 under another RATE code, which would otherwise signal one rate
      // and encode at a different one.
      if (!matching) c.mcs = wlanNonHTGetMCSInfo(12);
      return wlanNonHTCreateSignal(c, BitVector(8 * bytes), s);
    };
  };
  // The length limits follow from the 12-bit L-SIG length. At HT MCS 0, 4424 bytes need 1363
  // symbols and 5488 us, which would require a length of 4098; 4423 bytes need 1362 symbols and
  // exactly 4095.
  const Case cases[] = {
      {"HT 40 MHz", ht(7, 1, 100), "20 MHz"},
      {"HT bandwidth 2", ht(7, 2, 100), "20 MHz"},
      {"VHT 40 MHz", vht(8, 1, 100), "20 MHz"},
      {"HT MCS 8", ht(8, 0, 100), "MCS 8"},
      {"HT MCS -1", ht(-1, 0, 100), "MCS -1"},
      {"VHT MCS 9", vht(9, 0, 100), "MCS 9"},
      {"non-HT 4096 bytes", nonht(12, 4096), "4095"},
      {"non-HT 5000 bytes", nonht(11, 5000), "4095"},
      {"HT MCS 0 4424 bytes", ht(0, 0, 4424), "4095"},
      {"HT MCS 0 65535 bytes", ht(0, 0, 65535), "4095"},
      {"VHT MCS 0 5000 bytes", vht(0, 0, 5000), "4095"},
      {"non-HT RATE code 7", nonht(7, 10), "RATE code 7"},
      {"non-HT row not the code's", nonht(11, 10, false), "RATE code 11"},
  };
  for (const Case& c : cases) {
    WLANBuildStatus st;
    const DSP::Vec<c32> x = c.build(&st);
    // A refusal is an empty signal with a reason in the status and the cancelled flag clear, so
    // callers can tell it from a build that was stopped.
    EXPECT_EQ(x.Size(), 0) << c.what;
    EXPECT_TRUE(st.error.contains(QLatin1String(c.mention))) << c.what << ": " << st.error.toStdString();
    EXPECT_FALSE(st.cancelled) << c.what;
    c.build(nullptr);  // without a status record: the same refusal, nothing else
  }
  // The limits themselves are built.
  WLANBuildStatus st;
  // Both limits end at the same duration, 5484 us, and therefore at the same 109680 samples.
  EXPECT_EQ(ht(0, 0, 4423)(&st).Size(), 109680);
  EXPECT_TRUE(st.error.isEmpty());
  EXPECT_EQ(nonht(11, 4095)(&st).Size(), 109680);
}

TEST(WlanGenerators, SeedZeroWarnsCancelStopsAndBuildsRepeat) {
  // The scrambler state has seven bits, so 128 is as bad as 0: its low seven bits are all zero and
  // the scrambler would leave the data unchanged. The packet is still built, with a warning.
  for (int seed : {0, 128}) {
    WLAN_HT_TxCfg c;
    c.scramblerSeed = static_cast<uint8_t>(seed);
    WLANBuildStatus st;
    EXPECT_EQ(wlanHTCreateSignal(c, RandomBits(800, 2), &st).Size(), 720 + 80 * 4);
    EXPECT_TRUE(st.error.isEmpty());
    EXPECT_TRUE(st.warning.contains(QLatin1String("seed"))) << seed;
    // Without scrambling the seed is not used, so the same bad value must not raise the warning.
    c.scramble = false;
    WLANBuildStatus off;
    wlanHTCreateSignal(c, RandomBits(800, 2), &off);
    EXPECT_TRUE(off.warning.isEmpty());
  }
  WLAN_VHT_TxCfg v;
  v.scramblerSeed = 0;
  WLANBuildStatus vs;
  wlanVHTCreateSignal(v, RandomBits(80, 2), &vs);
  EXPECT_FALSE(vs.warning.isEmpty());
  WLAN_NonHT_TxCfg n = NonHT(12);
  n.scramblerSeed = 0;
  WLANBuildStatus ns;
  wlanNonHTCreateSignal(n, RandomBits(80, 2), &ns);
  EXPECT_FALSE(ns.warning.isEmpty());

  std::atomic<int> asked{0};
  BuildControl stop;
  // Requests the stop at the very first query, so the build must give up before it returns any
  // samples.
  stop.cancelled = [&] { return ++asked > 0; };
  WLANBuildStatus cs;
  EXPECT_EQ(wlanHTCreateSignal(WLAN_HT_TxCfg{}, RandomBits(8000, 3), &cs, &stop).Size(), 0);
  // Cancelling sets its own flag and leaves the error text empty; it is not reported as a refusal.
  EXPECT_TRUE(cs.cancelled);
  EXPECT_TRUE(cs.error.isEmpty());
  WLANBuildStatus cn, cv;
  EXPECT_EQ(wlanNonHTCreateSignal(NonHT(12), RandomBits(8000, 3), &cn, &stop).Size(), 0);
  EXPECT_EQ(wlanVHTCreateSignal(WLAN_VHT_TxCfg{}, RandomBits(8000, 3), &cv, &stop).Size(), 0);
  EXPECT_TRUE(cn.cancelled && cv.cancelled);
  // Stopped only late in a long data field: still nothing.
  std::atomic<int> calls{0};
  BuildControl late;
  // The first three queries let the build go on and the fourth stops it, so the build must keep
  // asking during its work and discard what it has made so far.
  late.cancelled = [&] { return ++calls > 3; };
  WLAN_HT_TxCfg slow;
  slow.mcs = 0;
  WLANBuildStatus ls;
  // Calls the inner builder directly because the public function would refuse 20000 bytes at MCS 0
  // for its length before any data symbol was made.
  EXPECT_EQ(wlan_detail::BuildHTPacket(slow, RandomBits(8 * 20000, 4), &late).Size(), 0);

  const BitVector p = RandomBits(1000, 5);
  const DSP::Vec<c32> a = wlanVHTCreateSignal(WLAN_VHT_TxCfg{}, p);
  const DSP::Vec<c32> b = wlanVHTCreateSignal(WLAN_VHT_TxCfg{}, p);
  ASSERT_EQ(a.Size(), b.Size());
  // Exact equality shows that a build leaves nothing behind, such as a scrambler state, that
  // changes the next one.
  for (int i = 0; i < a.Size(); ++i) ASSERT_EQ(a[i], b[i]);
}

TEST(WlanGenerators, PayloadPaddingAndWindowEdgeCases) {
  // Five bits go out as one byte: the same packet as those bits and three zeros.
  BitVector five("10111");
  BitVector eight("10111000");
  for (int rate : {9, 12}) {
    const DSP::Vec<c32> a = wlanNonHTCreateSignal(NonHT(rate, 16), five);
    const DSP::Vec<c32> b = wlanNonHTCreateSignal(NonHT(rate, 16), eight);
    // 480 samples are 320 of training fields, 80 of SIGNAL and one data symbol.
    ASSERT_EQ(a.Size(), 480);
    for (int i = 0; i < a.Size(); ++i) ASSERT_EQ(a[i], b[i]);
  }
  // Empty payload: one data symbol for every rate and MCS.
  for (int rate = 8; rate <= 15; ++rate) EXPECT_EQ(wlanNonHTCreateSignal(NonHT(rate), BitVector()).Size(), 480);
  for (int mcs = 0; mcs <= 7; ++mcs) {
    // Even without payload, the 16 service and 6 tail bits need a symbol. That makes 720 + 80 =
    // 800 samples for HT, and 800 + 80 = 880 for VHT below.
    WLAN_HT_TxCfg c;
    c.mcs = mcs;
    EXPECT_EQ(wlanHTCreateSignal(c, BitVector()).Size(), 800);
  }
  for (int mcs = 0; mcs <= 8; ++mcs) {
    WLAN_VHT_TxCfg c;
    c.mcs = mcs;
    EXPECT_EQ(wlanVHTCreateSignal(c, BitVector()).Size(), 880);
  }
  // Windows of 0, 1 and 2 samples give the same packet.
  const BitVector p = RandomBits(400, 8);
  const DSP::Vec<c32> w0 = wlanNonHTCreateSignal(NonHT(9, 0), p);
  for (int w : {1, 2, -5}) {
    const DSP::Vec<c32> w1 = wlanNonHTCreateSignal(NonHT(9, w), p);
    // Compared with a tolerance, as a window of 1 or 2 may pass samples through weights that are 0
    // and 1 only up to float rounding.
    for (int i = 0; i < w0.Size(); ++i) ASSERT_NEAR(std::abs(w0[i] - w1[i]), 0, 1e-6) << w << " " << i;
  }
}

// The pilots of the first data symbols, read with a forward transform of the
// symbol bodies of an unwindowed packet.
TEST(WlanGenerators, DataPilots) {
  auto pilots = [](const DSP::Vec<c32>& x, int body) {
    // The generator's inverse transform already divided by 64, so the forward one must not divide
    // again; pilots then come back as 1 or -1.
    DSP::FFT_32fc fft(6, DSP::FFT_NODIV_BY_ANY, DSP::AlgHintAccurate);
    DSP::Vec<c32> f(64);
    // The caller passes the start of the body, after the prefix. Starting inside the prefix would
    // rotate each subcarrier by a different phase.
    fft.FwdFFTWithShift(x.ptr() + body, f.ptr());
    std::vector<float> out;
    for (int k : {-21, -7, 7, 21}) out.push_back(std::round(f[k + 32].real()));
    return out;
  };
  const DSP::Vec<c32> n = wlanNonHTCreateSignal(NonHT(11), RandomBits(100, 1));
  // The data starts at sample 400 and its body 16 samples later. The pilots are the base pattern
  // 1, 1, 1, -1 times polarity p1 = +1.
  EXPECT_EQ(pilots(n, 416), (std::vector<float>{1, 1, 1, -1}));
  WLAN_HT_TxCfg h;
  h.windowLength = 0;
  const DSP::Vec<c32> x = wlanHTCreateSignal(h, RandomBits(800, 1));
  // HT data starts at 720. Its first symbol uses the unrotated pattern with polarity p3 = +1,
  // since the L-SIG and the two HT-SIG symbols take p0 to p2.
  EXPECT_EQ(pilots(x, 736), (std::vector<float>{1, 1, 1, -1}));
  // The second symbol rotates the pattern to 1, 1, -1, 1 and multiplies it by p4 = -1.
  EXPECT_EQ(pilots(x, 816), (std::vector<float>{-1, -1, 1, -1}));
  WLAN_VHT_TxCfg v;
  v.windowLength = 0;
  const DSP::Vec<c32> y = wlanVHTCreateSignal(v, RandomBits(800, 1));
  // VHT has one more signal symbol before the data, SIG-B, so its first data symbol already takes
  // p4 = -1 while the pattern is still unrotated.
  EXPECT_EQ(pilots(y, 816), (std::vector<float>{-1, -1, -1, 1}));
}

// Builds on several threads at once give what one thread gives (run alone,
// the threads also make the training fields concurrently).
TEST(WlanGenerators, ConcurrentBuildsAgree) {
  const BitVector p = RandomBits(8 * 300, 12);
  // Sized before the threads start, so each one assigns to its own element and no lock is needed.
  std::vector<DSP::Vec<c32>> got(6);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      // Each thread reports in and then spins until all six have, so that the builds really
      // overlap instead of running one after another.
      ++ready;
      while (ready.load() < 6) std::this_thread::yield();
      if (t % 3 == 0) {
        got[static_cast<std::size_t>(t)] = wlanNonHTCreateSignal(NonHT(9, 16), p);
      } else if (t % 3 == 1) {
        got[static_cast<std::size_t>(t)] = wlanHTCreateSignal(WLAN_HT_TxCfg{}, p);
      } else {
        got[static_cast<std::size_t>(t)] = wlanVHTCreateSignal(WLAN_VHT_TxCfg{}, p);
      }
    });
  }
  // The results may be read only after joining, which also makes the threads' writes visible here.
  for (std::thread& th : threads) th.join();
  // Built after the threads have finished. Building these first would create the shared training
  // fields on one thread and hide a race in their creation.
  const DSP::Vec<c32> ref[3] = {wlanNonHTCreateSignal(NonHT(9, 16), p), wlanHTCreateSignal(WLAN_HT_TxCfg{}, p),
                                wlanVHTCreateSignal(WLAN_VHT_TxCfg{}, p)};
  for (int t = 0; t < 6; ++t) {
    const DSP::Vec<c32>& r = ref[t % 3];
    ASSERT_EQ(got[static_cast<std::size_t>(t)].Size(), r.Size()) << t;
    for (int i = 0; i < r.Size(); ++i) ASSERT_EQ(got[static_cast<std::size_t>(t)][i], r[i]) << t << " " << i;
  }
}

// ---- the numpy receiver -------------------------------------------------------------

struct RxCase {
  const char* fmt;
  int index;  // RATE code or MCS
  bool shortGI;
  int bytes;
  // Must not exceed the guard interval, 16 samples or 8 with the short one, because Decode places
  // its transform window half a guard interval early.
  int window;
  bool scramble = true;
  bool interleave = true;
  int seed = 93;
};

// The per-field powers of a receiver's report, for a failure message.
std::string Powers(const std::map<std::string, double>& r) {
  std::string out;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  for (const auto& kv : r)
    if (kv.first.rfind("power_", 0) == 0) out += " " + kv.first + "=" + std::to_string(kv.second);
  return out;
}

std::map<std::string, double> Decode(const RxCase& c, const DSP::Vec<c32>& x, const BitVector& payload,
                                     const MCSParameter& row, const QString& dir) {
  // The receiver gets its input through three files in the given directory: the samples, the
  // expected payload as text, and the settings it is to decode with.
  pycheck::WriteComplex(dir + QStringLiteral("/pkt.iq"), x.ptr(), x.Size());
  QFile bits(dir + QStringLiteral("/payload.bits"));
  bits.open(QIODevice::WriteOnly);
  bits.write(Str(payload).c_str());
  // Closed before the receiver starts, since buffered data might otherwise not be in the file yet.
  bits.close();
  QFile cfg(dir + QStringLiteral("/pkt.txt"));
  cfg.open(QIODevice::WriteOnly | QIODevice::Text);
  QTextStream t(&cfg);
  // The FFT window starts half the guard interval early, clear of both
  // boundary cross-fades (the window is at most that wide).
  t << "fmt " << c.fmt << "\nnbpsc " << row.NBPSCS << "\nrate " << row.codeRate << "\nndbps " << row.NDBPS
    << "\ngi " << (c.shortGI ? 1 : 0) << "\nearly " << (c.shortGI ? 4 : 8) << "\nscramble " << (c.scramble ? 1 : 0)
    << "\ninterleave " << (c.interleave ? 1 : 0) << "\n";
  // The text stream has a buffer of its own, which has to be emptied into the file before that is
  // closed.
  t.flush();
  cfg.close();
  return pycheck::Run(RxScript(), dir, {QStringLiteral("packet")});
}

TEST(WlanReceiver, HTPacketsDecode) {
  PXG_REQUIRE_PYTHON();
  std::vector<RxCase> cases;
  // Odd MCS use the short guard interval with a window of 8, even ones the long one with 16, which
  // is the widest window each allows. Payloads grow from 37 to 240 bytes.
  for (int mcs = 0; mcs <= 7; ++mcs) cases.push_back({"ht", mcs, mcs % 2 == 1, 37 + 29 * mcs, mcs % 2 ? 8 : 16});
  cases.push_back({"ht", 3, false, 100, 0, false});        // scrambling off
  cases.push_back({"ht", 5, true, 60, 8, true, true, 1});  // another seed
  for (const RxCase& c : cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WLAN_HT_TxCfg cfg;
    cfg.mcs = c.index;
    cfg.shortGI = c.shortGI;
    cfg.windowLength = c.window;
    cfg.scramble = c.scramble;
    cfg.interleave = c.interleave;
    cfg.scramblerSeed = static_cast<uint8_t>(c.seed);
    // Three bits short of whole bytes, so the generator has to fill the last byte. The signalled
    // length and the timing below still use the rounded-up c.bytes.
    const BitVector payload = RandomBits(8 * c.bytes - 3, 40u + static_cast<unsigned>(c.index));
    const DSP::Vec<c32> x = wlanHTCreateSignal(cfg, payload);
    const WLANPacketTiming t = wlanHTVHTTiming(c.bytes, MCS_HT_20M[c.index], c.shortGI, false);
    const auto r = Decode(c, x, payload, MCS_HT_20M[c.index], dir.path());
    const std::string where = "HT MCS " + std::to_string(c.index);
    // Must stop the test here: after a receiver error the fields below may be absent, and at()
    // throws on a missing key.
    ASSERT_EQ(r.count("error"), 0u) << where << " " << (r.size() > 1 ? r.rbegin()->first : "");
    EXPECT_EQ(r.at("lsig_rate"), 11) << where;
    EXPECT_EQ(r.at("lsig_length"), t.lsigLength) << where;
    EXPECT_EQ(r.at("lsig_parity_ok"), 1) << where;
    EXPECT_EQ(r.at("lsig_tail"), 0) << where;
    EXPECT_EQ(r.at("htsig_mcs"), c.index) << where;
    EXPECT_EQ(r.at("htsig_cbw"), 0) << where;
    EXPECT_EQ(r.at("htsig_length"), c.bytes) << where;
    // 7 is the three fixed ones in the low bits of the second signal word.
    EXPECT_EQ(r.at("htsig_fixed"), 7) << where;
    EXPECT_EQ(r.at("htsig_sgi"), c.shortGI ? 1 : 0) << where;
    EXPECT_EQ(r.at("htsig_crc_ok"), 1) << where;
    EXPECT_EQ(r.at("htsig_tail"), 0) << where;
    EXPECT_LT(r.at("signal_err"), 1e-3) << where;
    // Nothing may remain after the last symbol the receiver expects, which ties the signalled
    // length to the real packet length.
    EXPECT_EQ(r.at("samples_left"), 0) << where;
    EXPECT_EQ(r.at("nsym"), t.nsym) << where;
    // The receiver recovers the seed from the data itself. Unscrambled service bits are zeros,
    // which reads as seed 0.
    EXPECT_EQ(r.at("seed"), c.scramble ? c.seed : 0) << where;
    EXPECT_EQ(r.at("service_low") + r.at("service_high"), 0) << where;
    EXPECT_EQ(r.at("tail_ones"), 0) << where;
    EXPECT_EQ(r.at("payload_errors"), 0) << where;
    EXPECT_EQ(r.at("pad_ones"), 0) << where;
    EXPECT_LT(r.at("pilot_err"), 1e-3) << where;
    // Compares the levels of the packet's fields, so one that is scaled differently from the rest
    // is caught even though its bits would still decode.
    EXPECT_LT(r.at("power_spread_db"), 0.5) << where << Powers(r);
  }
}

TEST(WlanReceiver, VHTPacketsDecode) {
  PXG_REQUIRE_PYTHON();
  std::vector<RxCase> cases;
  // Even MCS take the short guard interval here, the other way round from the HT test.
  for (int mcs = 0; mcs <= 8; ++mcs) cases.push_back({"vht", mcs, mcs % 2 == 0, 41 + 31 * mcs, mcs % 2 ? 16 : 8});
  cases.push_back({"vht", 0, true, 24, 0});  // NSYM 9 with the short guard interval
  for (const RxCase& c : cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WLAN_VHT_TxCfg cfg;
    cfg.mcs = c.index;
    cfg.shortGI = c.shortGI;
    cfg.windowLength = c.window;
    cfg.groupId = 63;
    cfg.partialAid = 275;
    const BitVector payload = RandomBits(8 * c.bytes, 70u + static_cast<unsigned>(c.index));
    const DSP::Vec<c32> x = wlanVHTCreateSignal(cfg, payload);
    const WLANPacketTiming t = wlanHTVHTTiming(c.bytes, MCS_VHT_20M[c.index], c.shortGI, true);
    const auto r = Decode(c, x, payload, MCS_VHT_20M[c.index], dir.path());
    const std::string where = "VHT MCS " + std::to_string(c.index) + " bytes " + std::to_string(c.bytes);
    ASSERT_EQ(r.count("error"), 0u) << where << " " << (r.size() > 1 ? r.rbegin()->first : "");
    EXPECT_EQ(r.at("lsig_rate"), 11) << where;
    EXPECT_EQ(r.at("lsig_length"), t.lsigLength) << where;
    EXPECT_EQ(r.at("lsig_parity_ok"), 1) << where;
    EXPECT_EQ(r.at("siga_bw"), 0) << where;
    EXPECT_EQ(r.at("siga_res"), 3) << where;  // bits 2 and 23 are ones
    EXPECT_EQ(r.at("siga_gid"), 63) << where;
    EXPECT_EQ(r.at("siga_nsts"), 0) << where;
    EXPECT_EQ(r.at("siga_paid"), 275) << where;
    EXPECT_EQ(r.at("siga_sgi"), c.shortGI ? 1 : 0) << where;
    // With the short guard interval, 9 symbols last 32.4 us and 10 last 36 us, and both round to
    // the same signalled duration of 36 us. The extra bit tells the receiver that the count ends
    // in 9.
    EXPECT_EQ(r.at("siga_disamb"), (c.shortGI && t.nsym % 10 == 9) ? 1 : 0) << where;
    EXPECT_EQ(r.at("siga_mcs"), c.index) << where;
    EXPECT_EQ(r.at("siga_res2"), 1) << where;
    EXPECT_EQ(r.at("siga_crc_ok"), 1) << where;
    EXPECT_EQ(r.at("siga_tail"), 0) << where;
    // Rounded up to units of four bytes: 41 bytes are signalled as 11.
    EXPECT_EQ(r.at("sigb_length"), (c.bytes + 3) / 4) << where;
    EXPECT_EQ(r.at("sigb_res"), 7) << where;
    EXPECT_EQ(r.at("sigb_tail"), 0) << where;
    // In VHT the upper half of the service field carries a checksum of SIG-B, so unlike in HT only
    // the lower half is expected to be zero.
    EXPECT_EQ(r.at("service_crc_ok"), 1) << where;
    EXPECT_EQ(r.at("service_low"), 0) << where;
    EXPECT_LT(r.at("signal_err"), 1e-3) << where;
    EXPECT_EQ(r.at("samples_left"), 0) << where;
    // The configuration's seed is not set in this test, so this also pins the generator's default
    // to 93.
    EXPECT_EQ(r.at("seed"), 93) << where;
    EXPECT_EQ(r.at("tail_ones"), 0) << where;
    EXPECT_EQ(r.at("payload_errors"), 0) << where;
    EXPECT_LT(r.at("pilot_err"), 1e-3) << where;
    EXPECT_LT(r.at("power_spread_db"), 0.5) << where << Powers(r);
  }
}

TEST(WlanReceiver, NonHTPacketsDecode) {
  PXG_REQUIRE_PYTHON();
  std::vector<RxCase> cases;
  for (int rate = 8; rate <= 15; ++rate) cases.push_back({"nonht", rate, false, 20 + 13 * rate, 16});
  cases.push_back({"nonht", 11, false, 100, 2, false, false});  // neither scrambled nor interleaved
  for (const RxCase& c : cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Uses the helper so that the row always belongs to the RATE code; the same row then tells the
    // receiver how to decode.
    WLAN_NonHT_TxCfg cfg = NonHT(c.index, c.window);
    cfg.scramble = c.scramble;
    cfg.interleave = c.interleave;
    const BitVector payload = RandomBits(8 * c.bytes, 90u + static_cast<unsigned>(c.index));
    const DSP::Vec<c32> x = wlanNonHTCreateSignal(cfg, payload);
    const auto r = Decode(c, x, payload, cfg.mcs, dir.path());
    const std::string where = "RATE " + std::to_string(c.index);
    ASSERT_EQ(r.count("error"), 0u) << where << " " << (r.size() > 1 ? r.rbegin()->first : "");
    EXPECT_EQ(r.at("lsig_rate"), c.index) << where;
    // Non-HT packets signal the byte count itself, whereas the HT and VHT tests expect a value
    // derived from the packet's duration.
    EXPECT_EQ(r.at("lsig_length"), c.bytes) << where;
    EXPECT_EQ(r.at("lsig_parity_ok"), 1) << where;
    EXPECT_EQ(r.at("samples_left"), 0) << where;
    EXPECT_EQ(r.at("tail_ones"), 0) << where;
    EXPECT_EQ(r.at("service_low") + r.at("service_high"), 0) << where;
    EXPECT_EQ(r.at("payload_errors"), 0) << where;
    EXPECT_LT(r.at("pilot_err"), 1e-3) << where;
    EXPECT_LT(r.at("power_spread_db"), 0.5) << where << Powers(r);
  }
}

}  // namespace
