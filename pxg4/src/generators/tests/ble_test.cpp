// Bluetooth LE packets: bit layout by PHY and access address, CRC-24 and
// whitening against published values and the CRC catalogue, the packet
// sizes of the page's settings, and the GFSK waveform checked in numpy.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/error_queue.h"
#include "dsp/prbs.h"
#include "generators/ble.h"
#include "generators/ble_mode.h"
#include "generators/tests/python_check.h"

namespace {

BitVector Bits(const std::string& text) { return BitVector(text.c_str()); }

std::string Text(const BitVector& v, int from = 0, int count = -1) {
  if (count < 0) count = v.Size() - from;
  std::string s;
  for (int i = from; i < from + count; ++i) s += static_cast<char>('0' + v[i]);
  return s;
}

// Bytes, each sent least significant bit first (the air order of LE).
BitVector BytesLsbFirst(const std::vector<unsigned>& bytes) {
  BitVector v;
  for (unsigned b : bytes)
    for (int i = 0; i < 8; ++i) v.PushBack(static_cast<uint8_t>((b >> i) & 1u));
  return v;
}

std::vector<unsigned> PackLsbFirst(const BitVector& v, int from, int count) {
  std::vector<unsigned> out;
  for (int i = 0; i + 8 <= count; i += 8) {
    unsigned b = 0;
    for (int k = 0; k < 8; ++k) b |= static_cast<unsigned>(v[from + i + k]) << k;
    out.push_back(b);
  }
  return out;
}

// The 24 CRC bits read as the number whose bit 0 went out first.
unsigned CrcAsAirValue(const BitVector& crc) {
  unsigned v = 0;
  for (int i = 0; i < 24; ++i) v |= static_cast<unsigned>(crc[i]) << i;
  return v;
}

BLETxConfig Plain(int phy, std::uint32_t aa) {
  BLETxConfig c;
  c.phy = phy;
  c.accessAddress = aa;
  c.crcAttached = false;
  c.whitening = false;
  return c;
}

}  // namespace

// ---- bit layout ---------------------------------------------------------------

TEST(BLEBits, PreambleFollowsTheAccessAddressLsbOnEachPhy) {
  struct Case {
    int phy;
    std::uint32_t aa;
    const char* preamble;
  } cases[] = {
      {BLEPhy1M, 0x5A3D2F1Eu, "01010101"},
      {BLEPhy1M, 0x8E89BED6u, "01010101"},
      {BLEPhy1M, 0x5A3D2F1Fu, "10101010"},
      {BLEPhy2M, 0x5A3D2F1Fu, "1010101010101010"},
      {BLEPhy2M, 0x5A3D2F1Eu, "0101010101010101"},
  };
  for (const Case& c : cases) {
    const BitVector v = bleGenWaveform(Plain(c.phy, c.aa), {});
    const int pre = static_cast<int>(std::string(c.preamble).size());
    ASSERT_EQ(v.Size(), pre + 32) << c.phy << " " << std::hex << c.aa;
    EXPECT_EQ(Text(v, 0, pre), c.preamble);
    // Access address least significant bit first.
    for (int b = 0; b < 32; ++b) EXPECT_EQ(v[pre + b], (c.aa >> b) & 1u) << b;
  }
  const BitVector v = bleGenWaveform(Plain(BLEPhy1M, 0x5A3D2F1Eu), {});
  EXPECT_EQ(Text(v, 8, 8), "01111000");  // 0x1E least significant bit first
}

TEST(BLEBits, UnknownPhyGivesNoBits) {
  for (int phy : {-1, 2, 5}) {
    BLETxConfig c;
    c.phy = phy;
    EXPECT_EQ(bleGenWaveform(c, Bits("10101010")).Size(), 0) << phy;
  }
}

TEST(BLEBits, EmptyPduCrcIsTheInitMsbFirstAndPduSitsBetweenAccessAddressAndCrc) {
  BLETxConfig c = Plain(BLEPhy1M, 0x5A3D2F1Eu);
  c.crcAttached = true;
  c.crcInit = 0xFF123456u;  // only the low 24 bits count
  const BitVector empty = bleGenWaveform(c, {});
  ASSERT_EQ(empty.Size(), 8 + 32 + 24);
  EXPECT_EQ(Text(empty, 40), "000100100011010001010110");

  const BitVector pdu = Bits("1100101000001111");
  const BitVector full = bleGenWaveform(c, pdu);
  ASSERT_EQ(full.Size(), 8 + 32 + 16 + 24);
  EXPECT_EQ(Text(full, 40, 16), Text(pdu));
  EXPECT_EQ(Text(full, 56), Text(bleCRCGeneration(0x123456u, pdu)));

  // Whitening covers PDU and CRC, never preamble or access address.
  c.whitening = true;
  c.channelIndex = 37;
  const BitVector white = bleGenWaveform(c, pdu);
  EXPECT_EQ(Text(white, 0, 40), Text(full, 0, 40));
  BitVector tail;
  for (int i = 40; i < full.Size(); ++i) tail.PushBack(full[i]);
  EXPECT_EQ(Text(white, 40), Text(bleWhitening(37, tail)));
}

// ---- whitening ------------------------------------------------------------------

TEST(BLEWhitening, Channel37SequenceIsThePublishedOne) {
  // Whitening zeros yields the sequence itself (register start 0x65).
  const BitVector seq = bleWhitening(37, BitVector(64));
  const std::vector<unsigned> want = {0x8D, 0xD2, 0x57, 0xA1, 0x3D, 0xA7, 0x66, 0xB0};
  EXPECT_EQ(PackLsbFirst(seq, 0, 64), want);
  // A period of 127 for any non-zero start.
  const BitVector longSeq = bleWhitening(37, BitVector(254));
  for (int i = 0; i < 127; ++i) ASSERT_EQ(longSeq[i], longSeq[i + 127]) << i;
}

TEST(BLEWhitening, IsItsOwnInverseOnEveryChannel) {
  const BitVector data = GetPNSequence(9, 255);
  for (int ch = 0; ch <= 39; ++ch) {
    const BitVector once = bleWhitening(static_cast<uint8_t>(ch), data);
    EXPECT_NE(once, data) << ch;
    EXPECT_EQ(bleWhitening(static_cast<uint8_t>(ch), once), data) << ch;
  }
  // Only the low six bits of the index reach the register.
  EXPECT_EQ(bleWhitening(37 + 64, data), bleWhitening(37, data));
  EXPECT_EQ(bleWhitening(3, {}).Size(), 0);
}

// ---- CRC --------------------------------------------------------------------------

TEST(BLECrc, CatalogueCheckValueAndLinearity) {
  // CRC-24/BLE of the catalogue (poly 0x65B, init 0x555555, reflected in and
  // out): the check value of "123456789" is 0xC25A56. The reflection means
  // the bytes go in least significant bit first and the CRC's first air bit
  // is the value's bit 0.
  const BitVector msg = BytesLsbFirst({'1', '2', '3', '4', '5', '6', '7', '8', '9'});
  EXPECT_EQ(CrcAsAirValue(bleCRCGeneration(0x555555u, msg)), 0xC25A56u);

  // Appending the CRC gives a zero remainder.
  BitVector withCrc = msg;
  withCrc += bleCRCGeneration(0x555555u, msg);
  EXPECT_EQ(Text(bleCRCGeneration(0x555555u, withCrc)), std::string(24, '0'));

  // Bits above 24 of the initial value are ignored.
  EXPECT_EQ(bleCRCGeneration(0xAB555555u, msg), bleCRCGeneration(0x555555u, msg));
}

// The same packets checked by Wireshark's Bluetooth LE dissector, when tshark
// is installed: advertising packets (access address 0x8E89BED6, CRC init
// 0x555555) written as a LINKTYPE_BLUETOOTH_LE_LL capture.
TEST(BLECrc, TsharkAcceptsTheCrcOfAdvertisingPackets) {
  const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
  if (tshark.isEmpty()) GTEST_SKIP() << "tshark is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("adv.pcap"));

  // ADV_NONCONN_IND (type 2, TxAdd random) with an address and flags; an
  // ADV_IND with a name; a SCAN_REQ; the same ADV_IND with one bit flipped
  // in its CRC, which the dissector must reject.
  std::vector<std::vector<unsigned>> pdus = {
      {0x42, 0x09, 0x11, 0x22, 0x33, 0x44, 0x55, 0xC6, 0x02, 0x01, 0x06},
      {0x00, 0x0C, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x05, 0x09, 'P', 'X', 'G', '4'},
      {0x03, 0x0C, 1, 2, 3, 4, 5, 6, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60},
  };
  std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
  ASSERT_NE(f, nullptr);
  auto put32 = [f](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto put16 = [f](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
  put32(0xA1B2C3D4u);
  put16(2);
  put16(4);
  put32(0);
  put32(0);
  put32(65535);
  put32(251);
  // Each record is what goes on air after the preamble, packed least
  // significant bit first: access address, PDU, CRC.
  auto packet = [&](std::vector<unsigned> pdu, bool corrupt) {
    BLETxConfig c = Plain(BLEPhy1M, 0x8E89BED6u);
    c.crcAttached = true;
    c.crcInit = 0x555555u;
    BitVector air = bleGenWaveform(c, BytesLsbFirst(pdu));
    if (corrupt) air[air.Size() - 19] ^= 1u;
    std::vector<unsigned char> bytes;
    for (unsigned b : PackLsbFirst(air, 8, air.Size() - 8)) bytes.push_back(static_cast<unsigned char>(b));
    put32(0);
    put32(0);
    put32(static_cast<std::uint32_t>(bytes.size()));
    put32(static_cast<std::uint32_t>(bytes.size()));
    std::fwrite(bytes.data(), 1, bytes.size(), f);
  };
  for (const auto& p : pdus) packet(p, false);
  packet(pdus[1], true);
  std::fclose(f);

  QProcess p;
  p.start(tshark, {QStringLiteral("-r"), path, QStringLiteral("-T"), QStringLiteral("fields"), QStringLiteral("-e"),
                   QStringLiteral("btle.crc"), QStringLiteral("-e"), QStringLiteral("_ws.expert.message")});
  ASSERT_TRUE(p.waitForStarted(10000));
  ASSERT_TRUE(p.waitForFinished(120000));
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << QString::fromUtf8(p.readAllStandardError()).toStdString();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(lines[i].contains(QStringLiteral("Incorrect"), Qt::CaseInsensitive)) << i << lines[i].toStdString();
  EXPECT_TRUE(lines[3].contains(QStringLiteral("Incorrect"), Qt::CaseInsensitive)) << lines[3].toStdString();
}

// ---- page settings to packet ------------------------------------------------------

TEST(BLEPattern, FactoryAndLe2mSizes) {
  struct Case {
    int phy;
    int bits;
    int packet;
    double fs;
    double duration;
    int total;
  } cases[] = {
      {BLEPhy1M, 320, 1280, 4e6, 320e-6, 1280 + 8 + 3992},
      // 4 samples per symbol at 2 M symbols/s: 8 MS/s, 164 us = 1312 samples.
      {BLEPhy2M, 328, 1312, 8e6, 164e-6, 1312 + 8 + 7992},
  };
  for (const Case& c : cases) {
    BLESettings s;
    SetBLEPhy(s, c.phy);
    const BLEPattern p = BuildBLEPattern(s);
    ASSERT_TRUE(p.waveform.valid);
    EXPECT_EQ(p.bits, c.bits);
    EXPECT_EQ(BLEPacketBits(s), c.bits);
    EXPECT_EQ(p.packetSamples, c.packet);
    EXPECT_EQ(p.waveform.sampleRate, c.fs);
    EXPECT_NEAR(p.duration, c.duration, 1e-15);
    ASSERT_EQ(p.waveform.samples.Size(), c.total);
    EXPECT_TRUE(p.waveform.Packets());
    EXPECT_TRUE(p.waveform.channelFilter);
    EXPECT_TRUE(p.waveform.noise);
    // Ramps: 4 samples before and after the packet, then zeros.
    const c32* x = p.waveform.samples.ptr();
    EXPECT_NEAR(std::abs(x[0]), 0.309f, 1e-5f);
    EXPECT_NEAR(std::abs(x[3]), 0.951f, 1e-5f);
    EXPECT_NEAR(std::abs(x[4]), 1.0f, 1e-5f);
    EXPECT_NEAR(std::abs(x[4 + c.packet]), 0.951f, 1e-5f);
    EXPECT_NEAR(std::abs(x[7 + c.packet]), 0.309f, 1e-5f);
    for (int k = 8 + c.packet; k < c.total; ++k) ASSERT_EQ(x[k], c32(0, 0)) << k;
    // The offset puts the packet's average power (unit magnitude: 0 dB) at
    // the set level.
    EXPECT_NEAR(p.powerDb, 0.0, 1e-5);
    EXPECT_NEAR(p.waveform.levelOffsetDb, -p.powerDb, 1e-12);
  }
}

TEST(BLEPattern, IdleShorterThanTheRampsGivesZerosOnly) {
  BLESettings s;
  SetBLEIdleInterval(s, 1.75e-6);  // 7 samples at 4 MS/s
  const BLEPattern p = BuildBLEPattern(s);
  ASSERT_EQ(p.waveform.samples.Size(), 1280 + 7);
  EXPECT_NEAR(std::abs(p.waveform.samples[0]), 1.0f, 1e-5f);
  for (int k = 1280; k < 1287; ++k) EXPECT_EQ(p.waveform.samples[k], c32(0, 0));

  SetBLEIdleInterval(s, 2e-6);  // 8 samples: both ramps, no zeros
  EXPECT_EQ(BuildBLEPattern(s).waveform.samples.Size(), 1280 + 8);
}

TEST(BLEPattern, PduSources) {
  BLESettings s;
  SetBLEPduSource(s, 7);
  const BitVector pn7 = GetPNSequence(7, 255);
  ASSERT_EQ(pn7.Size(), 127);
  BitVector want = pn7;
  want += pn7;
  want.PushBack(pn7[0]);
  want.PushBack(pn7[1]);
  EXPECT_EQ(BLEPduBits(s), want);

  SetBLEPduSource(s, 15);
  SetBLEPduBytes(s, 3);
  const BitVector pn15 = GetPNSequence(15, 255);
  ASSERT_EQ(BLEPduBits(s).Size(), 24);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(BLEPduBits(s)[i], pn15[i]);

  SetBLEPduBytes(s, 0);
  EXPECT_EQ(BLEPduBits(s).Size(), 0);
  EXPECT_EQ(BLEPacketBits(s), 8 + 32 + 24);

  // The seed is kept but does not move the PN start.
  SetBLEPduBytes(s, 3);
  const BitVector before = BLEPduBits(s);
  s.pduSeed = 99;
  EXPECT_EQ(BLEPduBits(s), before);

  SetBLEPduSource(s, kBLEPduCustom);
  ASSERT_EQ(SetBLECustomBits(s, QStringLiteral("1011")), SetOutcome::Stored);
  EXPECT_EQ(Text(BLEPduBits(s)), "10110000");  // padded to a whole byte
  ASSERT_EQ(SetBLECustomBits(s, QString()), SetOutcome::Stored);
  EXPECT_EQ(BLEPduBits(s).Size(), 0);
}

TEST(BLEPattern, SettersClampAndRefuse) {
  BLESettings s;
  EXPECT_EQ(SetBLEChannelIndex(s, 40), SetOutcome::Clamped);
  EXPECT_EQ(s.channelIndex, 39);
  EXPECT_EQ(SetBLEChannelIndex(s, -3), SetOutcome::Clamped);
  EXPECT_EQ(s.channelIndex, 0);
  EXPECT_EQ(SetBLESamplesPerSymbol(s, 1), SetOutcome::Clamped);
  EXPECT_EQ(s.samplesPerSymbol, 2);
  EXPECT_EQ(SetBLESamplesPerSymbol(s, 99), SetOutcome::Clamped);
  EXPECT_EQ(s.samplesPerSymbol, 16);
  EXPECT_EQ(SetBLEFilterLength(s, 3), SetOutcome::Clamped);
  EXPECT_EQ(s.filterLength, 4);
  EXPECT_EQ(SetBLEFilterLength(s, 33), SetOutcome::Clamped);
  EXPECT_EQ(s.filterLength, 32);
  EXPECT_EQ(SetBLEModulationIndex(s, 1.5), SetOutcome::Clamped);
  EXPECT_EQ(s.modulationIndex, 0.99);
  EXPECT_EQ(SetBLEGaussianBT(s, 0.0), SetOutcome::Clamped);
  EXPECT_EQ(s.gaussianBT, 0.01);
  EXPECT_EQ(SetBLEPduBytes(s, -1), SetOutcome::Clamped);
  EXPECT_EQ(s.pduBytes, 0);
  EXPECT_EQ(SetBLEPduBytes(s, 100000), SetOutcome::Clamped);
  EXPECT_EQ(s.pduBytes, kBLEMaxPduBytes);
  EXPECT_EQ(SetBLEIdleInterval(s, 5.0), SetOutcome::Clamped);
  EXPECT_EQ(s.idleInterval, kBLEMaxIdleInterval);
  EXPECT_EQ(SetBLEIdleInterval(s, 0.0), SetOutcome::Clamped);
  EXPECT_GT(s.idleInterval, 0.0);

  const BLESettings kept = s;
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    EXPECT_EQ(SetBLEModulationIndex(s, bad), SetOutcome::Refused);
    EXPECT_EQ(SetBLEGaussianBT(s, bad), SetOutcome::Refused);
    EXPECT_EQ(SetBLEIdleInterval(s, bad), SetOutcome::Refused);
  }
  EXPECT_EQ(SetBLEPhy(s, 5), SetOutcome::Refused);
  EXPECT_EQ(SetBLETriggerMode(s, 2), SetOutcome::Refused);
  EXPECT_EQ(SetBLEPduSource(s, 21), SetOutcome::Refused);
  EXPECT_EQ(SetBLEAccessAddress(s, QStringLiteral("12G4")), SetOutcome::Refused);
  EXPECT_EQ(SetBLECRCInit(s, QStringLiteral("0x5555")), SetOutcome::Refused);
  EXPECT_EQ(SetBLECustomBits(s, QStringLiteral("0102")), SetOutcome::Refused);
  EXPECT_EQ(SetBLECustomBits(s, QStringLiteral("10 1")), SetOutcome::Refused);
  EXPECT_EQ(SetBLECustomBits(s, QString(kBLEMaxPduBytes * 8 + 1, QLatin1Char('1'))), SetOutcome::Refused);
  EXPECT_EQ(s.modulationIndex, kept.modulationIndex);
  EXPECT_EQ(s.phy, kept.phy);
  EXPECT_EQ(s.pduSource, kept.pduSource);
  EXPECT_EQ(s.accessAddress, kept.accessAddress);
  EXPECT_EQ(s.crcInit, kept.crcInit);
  EXPECT_EQ(s.customBits, kept.customBits);
}

TEST(BLEPattern, HexFieldsReadTheirLastEightDigits) {
  struct Case {
    const char* text;
    std::uint32_t value;
  } cases[] = {{"5A3D2F1E", 0x5A3D2F1Eu}, {"55555555", 0x55555555u}, {"abc", 0xABCu}, {"", 0u},
               {"123456789A", 0x3456789Au}, {"ffffffff", 0xFFFFFFFFu}};
  for (const Case& c : cases) EXPECT_EQ(HexTextToUint32(QString::fromLatin1(c.text)), c.value) << c.text;
  BLESettings s;
  const BLETxConfig c = BLEConfigOf(s);
  EXPECT_EQ(c.accessAddress, 0x5A3D2F1Eu);
  EXPECT_EQ(c.crcInit & 0xFFFFFFu, 0x555555u);
  EXPECT_EQ(c.channelIndex, 37);
  EXPECT_TRUE(c.crcAttached);
  EXPECT_TRUE(c.whitening);
}

TEST(BLEPattern, LargestSettingStaysWithinItsBounds) {
  BLESettings s;
  SetBLEPhy(s, BLEPhy2M);
  SetBLESamplesPerSymbol(s, kBLEMaxSamplesPerSymbol);
  SetBLEFilterLength(s, kBLEMaxFilterSymbols);
  SetBLEPduBytes(s, kBLEMaxPduBytes);
  SetBLEIdleInterval(s, kBLEMaxIdleInterval);
  const BLEPattern p = BuildBLEPattern(s);
  ASSERT_TRUE(p.waveform.valid);
  EXPECT_EQ(p.bits, 16 + 32 + kBLEMaxPduBytes * 8 + 24);
  EXPECT_EQ(p.waveform.sampleRate, 32e6);
  EXPECT_EQ(p.waveform.samples.Size(), p.packetSamples + 3200000);
  for (int k = 0; k < p.packetSamples; ++k) ASSERT_NEAR(std::abs(p.waveform.samples[k + 4]), 1.0f, 2e-6f) << k;
}

TEST(BLEPattern, CancelledBuildSendsNothing) {
  BuildControl stop;
  stop.cancelled = [] { return true; };
  const BLEPattern p = BuildBLEPattern(BLESettings{}, stop);
  EXPECT_FALSE(p.waveform.valid);
  EXPECT_TRUE(p.waveform.cancelled);
}

TEST(BLEPattern, PacketWithoutPowerIsRefusedNotNaN) {
  ErrorQueue::Get().Clear();
  BLESettings s;
  s.phy = 2;  // cannot come from the page; a packet without bits
  BLEPattern p = BuildBLEPattern(s);
  EXPECT_FALSE(p.waveform.valid);
  EXPECT_EQ(p.waveform.samples.Size(), 0);
  EXPECT_EQ(ErrorQueue::Get().Count(), 1);
}

// ---- GFSK -----------------------------------------------------------------------

TEST(BLEGfsk, ImpulsesSitHalfASymbolLate) {
  const DSP::Vec<float> x = BLEFrequencyImpulses(Bits("101"), 3, 0.5);
  ASSERT_EQ(x.Size(), 9);
  const float want[9] = {0, 0.25f, 0, 0, -0.25f, 0, 0, 0.25f, 0};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(x[k], want[k]) << k;
  const DSP::Vec<float> y = BLEFrequencyImpulses(Bits("11"), 4, 0.32);
  EXPECT_EQ(y[2], 0.16f);
  EXPECT_EQ(y[6], 0.16f);
  EXPECT_EQ(BLEGfskModulate({}, 4, 8, 0.5, 0.5).Size(), 0);
  EXPECT_EQ(BLEGfskModulate(Bits("1"), 0, 8, 0.5, 0.5).Size(), 0);
}

// numpy works out the instantaneous frequency from the samples alone: unit
// magnitude; in a run of equal bits the phase turns by pi h per symbol; the
// deviations of the 11110000 and 1010 test patterns at LE 1M.
TEST(BLEGfsk, PhaseDeviationAndModulationCharacteristicsInNumpy) {
  PXG_REQUIRE_PYTHON();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* name;
    int sps;
    double h;
    double bt;
  } cases[] = {{"le1m_os4", 4, 0.5, 0.5}, {"le1m_os8", 8, 0.5, 0.5}, {"h032_os16", 16, 0.32, 0.5},
                 {"bt03_os4", 4, 0.5, 0.3}};
  for (const Case& c : cases) {
    // 16 ones, 16 zeros, then 16 x 11110000 and 32 x 10.
    std::string text = std::string(16, '1') + std::string(16, '0');
    for (int i = 0; i < 16; ++i) text += "11110000";
    for (int i = 0; i < 32; ++i) text += "10";
    const DSP::Vec<c32> y = BLEGfskModulate(Bits(text), c.sps, 8, c.h, c.bt);
    ASSERT_EQ(y.Size(), static_cast<int>(text.size()) * c.sps);
    ASSERT_TRUE(pycheck::WriteComplex(dir.filePath(QStringLiteral("y.bin")), y.ptr(), y.Size()));
    const QString script = QStringLiteral(R"(
import sys, numpy as np
d, sps = sys.argv[1], int(sys.argv[2])
y = np.fromfile(d + '/y.bin', dtype=np.complex64).astype(np.complex128)
print('magerr', np.max(np.abs(np.abs(y) - 1)))
ph = np.unwrap(np.angle(y))
# symbol k spans samples [k sps, (k + 1) sps) after the half-symbol delay
def turn(k):
    a = k * sps + sps // 2
    return ph[a + sps] - ph[a]
print('run1', turn(8))
print('run0', turn(24))
fs = sps * 1e6
f = np.angle(y[1:] * np.conj(y[:-1])) * fs / (2 * np.pi)
# 11110000: mean frequency over the middle two symbols of each run of four
hi, lo = [], []
for b in range(1, 15):
    s0 = 32 + 8 * b
    hi.append(np.mean(f[(s0 + 1) * sps + sps // 2:(s0 + 3) * sps + sps // 2]))
    lo.append(np.mean(f[(s0 + 5) * sps + sps // 2:(s0 + 7) * sps + sps // 2]))
df1 = (np.mean(hi) - np.mean(lo)) / 2
# 1010: the largest deviation within each symbol
peaks = []
for k in range(32 + 128 + 4, 32 + 128 + 60):
    seg = f[k * sps + sps // 2 - sps // 2:k * sps + sps // 2 + sps // 2]
    peaks.append(np.max(np.abs(seg)))
df2 = np.mean(peaks)
print('df1', df1)
print('ratio', df2 / df1)
)");
    const auto r = pycheck::Run(script, dir.path(), {QString::number(c.sps)});
    ASSERT_EQ(r.count("error"), 0u) << c.name;
    EXPECT_LT(r.at("magerr"), 1e-6) << c.name;
    EXPECT_NEAR(r.at("run1"), M_PI * c.h, 2e-3) << c.name;
    EXPECT_NEAR(r.at("run0"), -M_PI * c.h, 2e-3) << c.name;
    // Nominal deviation h / 2 x symbol rate: 250 kHz at h = 0.5.
    // A narrower filter (BT 0.3) keeps the symbols from reaching it.
    if (c.bt >= 0.5) {
      EXPECT_NEAR(r.at("df1"), c.h / 2 * 1e6, 0.02 * c.h / 2 * 1e6) << c.name;
      EXPECT_GE(r.at("ratio"), 0.8) << c.name;
    }
  }
}
