// The external waveform library's binding as this platform has it (nothing
// loaded, nothing made, nothing touched), and what the 802.11ax and LTE
// builders do with a generator's result, through a scripted generator:
// the request they make from the settings, the peak scaling, the average
// power that becomes the level offset, the idle zeros at the device's rate.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/prbs.h"
#include "generators/lte_mode.h"
#include "generators/pxg_ml_api.h"
#include "generators/tests/scripted_waveform_library.h"
#include "generators/wlan_modes.h"

namespace external_waveforms_test {

using testlib::ScriptedWaveformLibrary;

// Sums |x|^2 in double, so the rounding of a long float sum can't eat into the 1e-4 dB tolerance
// used below. An all-zero input gives minus infinity, and n = 0 gives NaN, so callers pass at
// least one sample with power.
double MeanPowerDb(const c32* x, int n) {
  double e = 0.0;
  for (int k = 0; k < n; ++k) e += std::norm(std::complex<double>(x[k].real(), x[k].imag()));
  return 10.0 * std::log10(e / n);
}

TEST(ExternalBinding, LoadsNothingMakesNothingTouchesNothing) {
  // A true return here does not mean the functions exist: the loaded flag stays false and the six
  // pointers stay null. Code that wants to call through the pointers has to look at them or at the
  // flag, not at this result.
  EXPECT_TRUE(pxgMLLoadDLL());
  EXPECT_FALSE(pxgMLIsDLLLoaded());
  for (PxgMLFunction f : {pxgMLInitializeFn, pxgMLTerminateFn, pxgMLInternalGenWLANaxFn, pxgMLInternalGenLTETestModelFn,
                          pxgMLInternalGenLTEDLRMCFn, pxgMLInternalFreeMemoryFn})
    EXPECT_EQ(f, nullptr);
  // The output starts with recognisable contents instead of being empty, so that a failing call
  // that cleared or resized it would show up in the comparisons.
  const std::vector<c32> before = {c32(0.25f, -0.5f), c32(1.0f, 2.0f)};
  std::vector<c32> out = before;
  const std::vector<std::uint8_t> bits = {1, 0, 1};
  // Apart from the bits, these arguments match the HE preset checked in the next test: MCS 7,
  // LDPC, 3.2 us with LTF size 4, scrambler 93, window 16, 64 bytes.
  EXPECT_FALSE(pxgMLGenWLANax(out, "CBW20", 7, "LDPC", 3.2, 4, 93, 16, bits, 64));
  EXPECT_EQ(out, before);
  EXPECT_FALSE(pxgMLGenLTETestModel(out, "1.1", "20MHz", 101, "FDD", 10, 0));
  EXPECT_EQ(out, before);
  // The rate is an output of this call alone. 123.0 is a marker that must survive the failure, so
  // a caller can't take a rate from a call that returned false.
  double rate = 123.0;
  EXPECT_FALSE(pxgMLGenLTEDLRMC(out, rate, "R.0", 101, bits, "FDD", 10, 0));
  EXPECT_EQ(out, before);
  EXPECT_EQ(rate, 123.0);
  // And the builders over the binding send nothing, saying why.
  const WLANPattern he = BuildWLANHEPattern(WLANPagePreset(WLANFormat::HE), *BoundWaveformLibrary());
  EXPECT_FALSE(he.Ready());
  // The refusal is text for the user, so the test pins the part that gives the reason and leaves
  // the rest of the wording free.
  EXPECT_TRUE(he.refusal.contains("64-bit Windows only")) << he.refusal.toStdString();
  LTESettings lte;
  for (int type : {LTETestModel, LTEDownlinkRMC}) {
    lte.waveformType = type;
    const LTEPattern p = BuildLTEPattern(lte, *BoundWaveformLibrary());
    EXPECT_FALSE(p.Ready());
    EXPECT_TRUE(p.refusal.startsWith("LTE: nothing sent, because")) << p.refusal.toStdString();
  }
}

// ---- 802.11ax ------------------------------------------------------------------------

TEST(WLANHERecord, PresetAndSetterRules) {
  // The same record is carried through the checks up to the bandwidth clamp, so their order
  // matters: each one starts from the rate and FFT size that the one before left behind.
  WLANPageSettings s = WLANPagePreset(WLANFormat::HE);
  EXPECT_EQ(s.sampleRate, 20e6);
  EXPECT_EQ(WLANFFTSize(s), 256);
  EXPECT_EQ(s.sampleRate / WLANFFTSize(s), 78125.0);
  // The device rate is higher than the page's 20 MHz sample rate. The two must not be mixed: the
  // subcarrier spacing comes from the page's rate, the idle zeros from the device's.
  EXPECT_EQ(WLANDeviceSampleRate(s), 22e6);
  EXPECT_EQ(s.mcs, 7);
  EXPECT_EQ(s.guardInterval, 3);
  // The guard interval is stored as an index. Index 3 gives both the duration of 3.2 us and the
  // LTF size 4.
  EXPECT_EQ(WLANHEGuardIntervalUs(s.guardInterval), 3.2);
  EXPECT_EQ(WLANHELTFSize(s.guardInterval), 4);
  EXPECT_STREQ(WLANHECodingText(s), "LDPC");
  EXPECT_EQ(s.dataSource, 15);
  EXPECT_EQ(s.windowLength, 16);
  EXPECT_EQ(s.scramblerInit, 93);
  EXPECT_EQ(s.bytes, 64);
  EXPECT_EQ(s.idleInterval, 0.001);
  EXPECT_EQ(s.customBits, QStringLiteral("0000"));
  EXPECT_EQ(WLANMCSRow(s).modulation, WLAN_MOD_QAM64);
  EXPECT_EQ(WLANMCSRow(s).codeRate, WLAN_RATE_5_6);

  // Sample rate 5 .. 45 MHz; the spacing is the rate over 256 or 512.
  EXPECT_EQ(SetWLANSampleRate(s, 50e6), SetOutcome::Clamped);
  // The request for 50 MHz was held at 45 MHz, and 45e6 / 256 = 175781.25 Hz.
  EXPECT_EQ(s.sampleRate / WLANFFTSize(s), 175781.25);
  SetWLANBandwidth(s, 1);
  // Changing the bandwidth overwrites the sample rate: the 45 MHz set before is gone. A custom
  // rate therefore has to be set after the bandwidth.
  EXPECT_EQ(s.sampleRate, 40e6);
  SetWLANSampleRate(s, 50e6);
  // The wider channel uses 512 points, so the same 45 MHz limit now gives 45e6 / 512 = 87890.625
  // Hz.
  EXPECT_EQ(s.sampleRate / WLANFFTSize(s), 87890.625);
  SetWLANBandwidth(s, 0);
  // The spacing has no limit of its own here; it is bounded through the rate. 10 kHz x 256 would
  // be 2.56 MHz, below the 5 MHz floor, so the spacing ends at 5e6 / 256 = 19531.25 Hz.
  EXPECT_EQ(SetWLANSubcarrierSpacing(s, 10e3), SetOutcome::Clamped);
  EXPECT_EQ(s.sampleRate / WLANFFTSize(s), 19531.25);
  EXPECT_EQ(s.sampleRate, 5e6);
  // Bandwidth index clamped, the rate set to the channel's.
  EXPECT_EQ(SetWLANBandwidth(s, 5), SetOutcome::Clamped);
  EXPECT_EQ(s.bandwidth, 1);
  EXPECT_EQ(s.sampleRate, 40e6);
  EXPECT_EQ(s.sampleRate / WLANFFTSize(s), 78125.0);
  // One row sets one integer through its setter and reads it back through a member pointer. The
  // lambdas capture nothing, which is what lets them convert to the plain function pointer.
  struct IntCase {
    const char* what;
    SetOutcome (*set)(WLANPageSettings&, int);
    int value;
    int WLANPageSettings::*field;
    int expected;
  };
  // Out-of-range values are not all treated alike. Lengths and the guard interval go to the
  // nearest limit, a negative seed loses its sign, an unknown MCS or coding leaves the old value,
  // and the scrambler value is stored as given.
  const IntCase cases[] = {
      {"window 100", [](WLANPageSettings& r, int v) { return SetWLANWindowLength(r, v); }, 100,
       &WLANPageSettings::windowLength, 64},
      {"bytes -5", [](WLANPageSettings& r, int v) { return SetWLANDataLength(r, v); }, -5, &WLANPageSettings::bytes, 0},
      {"bytes 70000", [](WLANPageSettings& r, int v) { return SetWLANDataLength(r, v); }, 70000,
       &WLANPageSettings::bytes, 65535},
      {"seed -7", [](WLANPageSettings& r, int v) { return SetWLANDataSeed(r, v); }, -7, &WLANPageSettings::dataSeed, 7},
      {"GI -1", [](WLANPageSettings& r, int v) { return SetWLANGuardInterval(r, v); }, -1,
       &WLANPageSettings::guardInterval, 0},
      {"GI 9", [](WLANPageSettings& r, int v) { return SetWLANGuardInterval(r, v); }, 9,
       &WLANPageSettings::guardInterval, 3},
      {"MCS 12 ignored", [](WLANPageSettings& r, int v) { return SetWLANMCS(r, v); }, 12, &WLANPageSettings::mcs, 7},
      {"MCS 11", [](WLANPageSettings& r, int v) { return SetWLANMCS(r, v); }, 11, &WLANPageSettings::mcs, 11},
      {"coding 2 ignored", [](WLANPageSettings& r, int v) { return SetWLANCoding(r, v); }, 2, &WLANPageSettings::coding,
       WLAN_FEC_LDPC},
      {"scrambler any", [](WLANPageSettings& r, int v) { return SetWLANScramblerInit(r, v); }, -100000,
       &WLANPageSettings::scramblerInit, -100000},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh preset for each row keeps rows independent, and it supplies the expected value of
    // the ignored ones: MCS stays 7 and coding stays LDPC.
    WLANPageSettings r = WLANPagePreset(WLANFormat::HE);
    c.set(r, c.value);
    EXPECT_EQ(r.*(c.field), c.expected);
  }
  // Not finite: refused.
  WLANPageSettings r = WLANPagePreset(WLANFormat::HE);
  EXPECT_EQ(SetWLANIdleInterval(r, NAN), SetOutcome::Refused);
  // Infinity is refused and not clamped to the 45 MHz limit, and the checks below show that a
  // refused value leaves the field as it was.
  EXPECT_EQ(SetWLANSampleRate(r, INFINITY), SetOutcome::Refused);
  EXPECT_EQ(SetWLANSubcarrierSpacing(r, NAN), SetOutcome::Refused);
  EXPECT_EQ(r.sampleRate, 20e6);
  EXPECT_EQ(r.idleInterval, 0.001);
  // Rows the page lacks.
  EXPECT_EQ(SetWLANInterleaved(r, false), SetOutcome::Refused);
  EXPECT_EQ(SetWLANScrambled(r, false), SetOutcome::Refused);
  EXPECT_EQ(SetWLANGroupID(r, 3), SetOutcome::Refused);
}

// BCC is passed on only for the 20 MHz channel with MCS 9 or lower. MCS 10 and 11, or the 40 MHz
// channel at MCS 3, turn a BCC setting into LDPC in the request.
TEST(WLANHERecord, RequestCarriesTheSettingsWithTheLDPCRule) {
  struct Case {
    int bandwidth;
    int mcs;
    int coding;
    int gi;
    const char* bw;
    const char* coded;
    // Duration and LTF size are chosen together by the index. Indices 0 and 1 share 0.8 us and
    // differ only in LTF size, 1 against 2, so the duration alone does not identify the setting.
    double us;
    int ltf;
  };
  const Case cases[] = {
      {0, 7, WLAN_FEC_BCC, 0, "CBW20", "BCC", 0.8, 1},   {0, 9, WLAN_FEC_BCC, 1, "CBW20", "BCC", 0.8, 2},
      {0, 10, WLAN_FEC_BCC, 2, "CBW20", "LDPC", 1.6, 2}, {0, 11, WLAN_FEC_BCC, 3, "CBW20", "LDPC", 3.2, 4},
      {1, 3, WLAN_FEC_BCC, 3, "CBW40", "LDPC", 3.2, 4},  {0, 3, WLAN_FEC_LDPC, 3, "CBW20", "LDPC", 3.2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bw " << c.bandwidth << " MCS " << c.mcs << " coding " << c.coding);
    WLANPageSettings s = WLANPagePreset(WLANFormat::HE);
    SetWLANBandwidth(s, c.bandwidth);
    SetWLANMCS(s, c.mcs);
    SetWLANCoding(s, c.coding);
    SetWLANGuardInterval(s, c.gi);
    // These values differ from the preset's 93, 16 and 64, so a request filled from defaults
    // instead of from the settings would fail.
    SetWLANScramblerInit(s, 300);
    SetWLANWindowLength(s, 40);
    SetWLANDataSource(s, 9);
    SetWLANDataSeed(s, 37);
    SetWLANDataLength(s, 1000);
    auto library = std::make_shared<ScriptedWaveformLibrary>();
    library->SetResult(std::vector<c32>(100, c32(0.5f, 0.0f)));
    BuildWLANHEPattern(s, *library);
    // A new library per case makes the expected count one, and the assertion stops the test before
    // front() could be called on an empty list.
    ASSERT_EQ(library->HERequests().size(), 1u);
    const WLANaxRequest r = library->HERequests().front();
    EXPECT_EQ(r.bandwidth, c.bw);
    EXPECT_EQ(r.mcs, c.mcs);
    EXPECT_EQ(r.coding, c.coded);
    EXPECT_EQ(r.guardIntervalUs, c.us);
    EXPECT_EQ(r.ltfSize, c.ltf);
    EXPECT_EQ(r.scramblerInit, 300);
    EXPECT_EQ(r.windowLength, 40);
    EXPECT_EQ(r.payloadBytes, 1000);
    // One period of PN9 from the seed, apart from the byte count.
    const BitVector pn = GetPNSequence(9, 37);
    // 2^9 - 1 = 511 bits are handed over although 1000 bytes need 8000, so the builder does not
    // repeat the sequence to fill the payload.
    ASSERT_EQ(r.payloadBits.size(), 511u);
    for (int i = 0; i < 511; ++i) ASSERT_EQ(r.payloadBits[static_cast<std::size_t>(i)], pn[i]) << i;
  }
  WLANPageSettings custom = WLANPagePreset(WLANFormat::HE);
  SetWLANDataSource(custom, kWLANCustomData);
  SetWLANCustomBits(custom, QStringLiteral("1101"));
  EXPECT_EQ(WLANHEPayloadBits(custom), (std::vector<std::uint8_t>{1, 1, 0, 1}));
}

// 1000 samples from the generator, 0.0011 s idle at 20 MHz: played at
// 22 MS/s, so 24200 zeros. Scaled to a peak of 1; the level offset is minus
// the packet's average power (not +6 dB), and the noise is set against it.
TEST(WLANHEPattern, PeakScaledPacketThenIdleAtTheDeviceRate) {
  WLANPageSettings s = WLANPagePreset(WLANFormat::HE);
  SetWLANIdleInterval(s, 0.0011);
  std::vector<c32> packet(1000);
  // No sample here exceeds sqrt(3^2 + 1.5^2), about 3.35, so the sample of magnitude 5 placed
  // below is the single peak and the scale is exactly 1/5.
  for (int k = 0; k < 1000; ++k) packet[k] = c32(3.0f * std::cos(0.01f * k), 1.5f * std::sin(0.03f * k));
  packet[500] = c32(4.0f, 3.0f);  // the peak, magnitude 5
  auto library = std::make_shared<ScriptedWaveformLibrary>();
  library->SetResult(packet);
  const WLANPattern p = BuildWLANHEPattern(s, *library);
  ASSERT_TRUE(p.Ready()) << p.refusal.toStdString();
  // Counting the idle time at the page's 20 MHz would give 22000 zeros instead, so this size tells
  // the two rates apart.
  ASSERT_EQ(p.samples.Size(), 1000 + 24200);
  EXPECT_EQ(p.packetSamples, 1000);
  EXPECT_EQ(p.sampleRate, 22e6);
  EXPECT_NEAR(std::abs(std::complex<float>(p.samples[500])), 1.0, 1e-6);
  for (int k = 0; k < 1000; ++k) {
    EXPECT_NEAR(p.samples[k].real(), packet[k].real() / 5.0f, 1e-6);
    EXPECT_NEAR(p.samples[k].imag(), packet[k].imag() / 5.0f, 1e-6);
  }
  for (int k = 1000; k < p.samples.Size(); ++k) ASSERT_EQ(p.samples[k], c32(0, 0)) << k;
  // Dividing by 5 lowers the power by 20 log10(5), about 13.98 dB. The mean covers the 1000 packet
  // samples only; including the 24200 zeros would lower it by another 14 dB.
  const double power = MeanPowerDb(packet.data(), 1000) - 20.0 * std::log10(5.0);
  EXPECT_NEAR(p.levelOffsetDb, -power, 1e-4);
  EXPECT_TRUE(p.channelFilter);
  EXPECT_TRUE(p.noise);
  EXPECT_EQ(p.playback, FinishedWaveform::Playback::Packets);
  // An all-zero result has no peak: refused, nothing sent.
  library->SetResult(std::vector<c32>(50, c32(0, 0)));
  EXPECT_FALSE(BuildWLANHEPattern(s, *library).Ready());
  // A PN seed that starts the register at zero never reaches the library.
  library->SetResult(packet);
  WLANPageSettings zero = s;
  // 128 is 2^7, so its low seven bits are all zero, and a shift register with linear feedback that
  // starts at zero stays there.
  zero.dataSeed = 128;
  zero.dataSource = 7;
  EXPECT_FALSE(BuildWLANHEPattern(zero, *library).refusal.isEmpty());
}

// ---- LTE -----------------------------------------------------------------------------

TEST(LTERecord, SetterRulesAndTables) {
  LTESettings s;
  EXPECT_EQ(SetLTETMBandwidth(s, 9), SetOutcome::Clamped);
  // One index selects from both the name and the rate table, so their entries must stay in the
  // same order.
  EXPECT_STREQ(lteTestModelBWNames[s.tmBandwidth], "20MHz");
  EXPECT_STREQ(lteSampleRateStrings[s.tmBandwidth], "30.72 MS/s");
  SetLTETMBandwidth(s, -3);
  EXPECT_STREQ(lteTestModelBWNames[s.tmBandwidth], "1.4MHz");
  EXPECT_EQ(SetLTERMCChannel(s, 10), SetOutcome::Clamped);
  EXPECT_STREQ(lteDLRMCNames[s.rmcChannel], "R.9");
  EXPECT_STREQ(lteDLRMCDesc[s.rmcChannel], "20MHz BW, 64QAM, R=3/4, 100RB");
  EXPECT_EQ(lteDLRMCSampleRates[s.rmcChannel], 30.72e6);
  SetLTETMSubframes(s, 0);
  EXPECT_EQ(s.tmSubframes, 1);
  SetLTERMCWindow(s, 500);
  EXPECT_EQ(s.rmcWindow, 128);
  // LTE has 504 physical cell identities, numbered from 0, so 503 is the last.
  SetLTETMCellID(s, 504);
  EXPECT_EQ(s.tmCellId, 503);
  // Duplex: the test model's subframes follow it, the channel's stay.
  s.rmcSubframes = 33;
  SetLTETMDuplex(s, LTETDD);
  // Choosing the duplex mode replaces the subframe count, here the 1 set above. A count of one's
  // own has to be set after the duplex mode.
  EXPECT_EQ(s.tmSubframes, 20);
  SetLTETMDuplex(s, LTEFDD);
  EXPECT_EQ(s.tmSubframes, 10);
  SetLTERMCDuplex(s, LTETDD);
  EXPECT_EQ(s.rmcSubframes, 33);
  EXPECT_EQ(SetLTEIdleInterval(s, NAN), SetOutcome::Refused);
  EXPECT_EQ(SetLTEIdleInterval(s, 0.5), SetOutcome::Clamped);
  EXPECT_EQ(s.idleInterval, 0.1);
  EXPECT_EQ(SetLTERMCDataSource(s, 21), SetOutcome::Refused);
  EXPECT_EQ(SetLTEWaveformType(s, 2), SetOutcome::Refused);
  // Data: one bit per character, anything but "0" a 1; empty is one 0.
  s.rmcDataSource = kLTECustomData;
  s.customBits = QStringLiteral("0x1");
  EXPECT_EQ(LTERMCData(s), (std::vector<std::uint8_t>{0, 1, 1}));
  s.customBits.clear();
  EXPECT_EQ(LTERMCData(s), (std::vector<std::uint8_t>{0}));
  s.rmcDataSource = 9;
  const std::vector<std::uint8_t> pn = LTERMCData(s);
  // The seed 35 is the settings' default, as this test never sets one.
  const BitVector want = GetPNSequence(9, 35);
  ASSERT_EQ(pn.size(), 511u);
  for (int i = 0; i < 511; ++i) ASSERT_EQ(pn[static_cast<std::size_t>(i)], want[i]) << i;
}

TEST(LTEPattern, TestModelAndReferenceChannelRatesIdleAndPower) {
  // A test model at 20 MHz with 0.01 s idle: 307200 zeros at 30.72 MS/s.
  LTESettings tm;
  SetLTETMBandwidth(tm, 5);
  SetLTEIdleInterval(tm, 0.01);
  auto library = std::make_shared<ScriptedWaveformLibrary>();
  std::vector<c32> wave(2000, c32(0.0f, 0.0f));
  // Average power -8 dB after the peak scaling: 2000 samples, the power in a
  // set of samples at magnitude 1 (a fraction 10^-0.8 of them).
  const int ones = static_cast<int>(std::lround(2000 * std::pow(10.0, -0.8)));
  // Multiplying before dividing spreads the pulses evenly. Neighbours are at least 6 apart, so no
  // two share an index, and the last falls on 1993, inside the 2000 samples. Magnitude 2 makes the
  // peak scaling do real work.
  for (int k = 0; k < ones; ++k) wave[static_cast<std::size_t>(k * 2000 / ones)] = c32(0.0f, 2.0f);
  library->SetResult(wave);
  const LTEPattern p = BuildLTEPattern(tm, *library);
  ASSERT_TRUE(p.Ready()) << p.refusal.toStdString();
  EXPECT_EQ(p.sampleRate, 30.72e6);
  ASSERT_EQ(p.samples.Size(), 2000 + 307200);
  for (int k = 2000; k < p.samples.Size(); ++k) ASSERT_EQ(p.samples[k], c32(0, 0)) << k;
  // The power is that of the 2000 generated samples; the idle zeros do not count. After scaling
  // each sample has magnitude 0 or 1, hence the tight tolerance.
  EXPECT_NEAR(p.powerDb, 10.0 * std::log10(ones / 2000.0), 1e-9);
  EXPECT_NEAR(p.powerDb, -8.0, 0.02);
  EXPECT_EQ(p.levelOffsetDb, -p.powerDb);
  ASSERT_EQ(library->TMRequests().size(), 1u);
  const LTETestModelRequest r = library->TMRequests().front();
  EXPECT_EQ(r.model, "1.1");
  EXPECT_EQ(r.bandwidth, "20MHz");
  // Cell ID, duplex, subframes and window were not set here, so these are the defaults of the
  // settings.
  EXPECT_EQ(r.cellId, 101);
  EXPECT_EQ(r.duplex, "FDD");
  EXPECT_EQ(r.subframes, 10);
  EXPECT_EQ(r.windowLength, 0);

  // A reference channel plays at the rate the generator reports.
  LTESettings rmc;
  SetLTEWaveformType(rmc, LTEDownlinkRMC);
  SetLTERMCChannel(rmc, 2);
  SetLTERMCDuplex(rmc, LTETDD);
  SetLTEIdleInterval(rmc, 0.001);
  // The second argument is the rate the generator reports. The idle zeros follow it: 0.001 s x
  // 15.36e6 = 15360.
  library->SetResult(wave, 15.36e6);
  const LTEPattern q = BuildLTEPattern(rmc, *library);
  ASSERT_TRUE(q.Ready()) << q.refusal.toStdString();
  EXPECT_EQ(q.sampleRate, 15.36e6);
  EXPECT_EQ(q.samples.Size(), 2000 + 15360);
  // The library is still the one used for the test model, but requests of the two kinds are
  // recorded in separate lists, so this count starts at zero.
  ASSERT_EQ(library->RMCRequests().size(), 1u);
  EXPECT_EQ(library->RMCRequests().front().channel, "R.2");
  EXPECT_EQ(library->RMCRequests().front().duplex, "TDD");
  EXPECT_EQ(library->RMCRequests().front().dataBits.size(), 127u);  // PN7
  // A rate the device cannot play is refused.
  library->SetResult(wave, NAN);
  EXPECT_FALSE(BuildLTEPattern(rmc, *library).Ready());
}

}  // namespace external_waveforms_test
