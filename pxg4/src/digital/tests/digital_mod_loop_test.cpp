// The digital-modulation page's loops over the recording device: what the
// page's settings make the device receive (pattern length between trigger
// markers, sample rate, level, triggered bursts, continuous FSK seams) and
// an independent numpy receiver over one captured repetition.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "digital_test_support.h"
#include "dsp/error_queue.h"
#include "generators/digital_mod.h"
#include "generators/fsk.h"
#include "generators/tests/python_check.h"
#include "dsp/math_constants.h"

namespace {

using digitest::PumpUntil;
using digitest::Refusals;
using digitest::Rig;

using pxgmath::kTwoPi;

double MeanPowerDb(const std::vector<c32>& x, std::size_t from, std::size_t n) {
  double e = 0.0;
  for (std::size_t k = from; k < from + n; ++k) e += std::norm(std::complex<double>(x[k].real(), x[k].imag()));
  return 10.0 * std::log10(e / static_cast<double>(n));
}

QString DemodScript() {
  return QStringLiteral(PXG_TEST_SOURCE_DIR "/../../generators/tests/digital_demod.py");
}

// Exponents of the O.150 connection polynomials x^n + x^k + 1.
QString O150(int order) {
  switch (order) {
    case 7:
      return "7 6";
    case 9:
      return "9 5";
    case 15:
      return "15 14";
    default:
      return "";
  }
}

template <typename T>
QString Join(const std::vector<T>& v) {
  QStringList parts;
  for (const T& x : v) parts << QString::number(static_cast<double>(x), 'g', 10);
  return parts.join(QLatin1Char(' '));
}

struct Case {
  const char* name;
  DigitalMod mod;
  FilterType filter;
  int order;  // PN order
  int os;
  double symbolRate;
  int span = 8;
  double idle = 0.0;  // s
  double evmMin = 0.0;
  double evmMax = 1e-4;
};

// One repetition as the receiver reads it; the reported power is the page
// level minus the device level, so the receiver checks the level too.
void WriteCase(const QString& dir, const Case& c, const ModeViewDigitalMod& page, const std::vector<c32>& rep,
               int burst, double powerFromLevel) {
  QFile iq(dir + "/" + c.name + ".iq");
  ASSERT_TRUE(iq.open(QIODevice::WriteOnly));
  iq.write(reinterpret_cast<const char*>(rep.data()), static_cast<qint64>(sizeof(c32) * rep.size()));
  iq.close();
  QFile txt(dir + "/" + c.name + ".txt");
  ASSERT_TRUE(txt.open(QIODevice::WriteOnly | QIODevice::Text));
  QTextStream t(&txt);
  const CustomIQMod mod = page.GetSelectedMod();
  std::vector<float> re, im;
  for (const c32& p : mod.points) {
    re.push_back(p.real());
    im.push_back(p.imag());
  }
  const bool fsk = IsFSKModulation(page.GetModulationType());
  t << "kind = " << (fsk ? "fsk" : "mod") << "\n";
  t << "os = " << page.GetOversample() << "\n";
  t << "symbols = " << burst / page.GetOversample() << "\n";
  t << "burst = " << burst << "\n";
  t << "idle = " << static_cast<int>(rep.size()) - burst << "\n";
  t << "b = " << (fsk ? FskBitsPerSymbol(page.GetModulationType()) : BitsPerSymbol(mod)) << "\n";
  t << "power_db = " << QString::number(powerFromLevel, 'g', 12) << "\n";
  t << "order = " << c.order << "\n";
  t << "poly = " << O150(c.order) << "\n";
  t << "filter = " << (c.filter == FilterTypeRaisedCosine ? "rc" : "rrc") << "\n";
  t << "alpha = " << page.GetFilterAlpha() << "\n";
  t << "span = " << page.GetFilterLength() << "\n";
  t << "evm_min = " << c.evmMin << "\n";
  t << "evm_max = " << c.evmMax << "\n";
  t << "iq_scaling = " << page.GetIQScaling() << "\n";
  t << "points_re = " << Join(re) << "\n";
  t << "points_im = " << Join(im) << "\n";
  t << "differential = " << (mod.differential ? 1 : 0) << "\n";
  t << "offsets = " << Join(mod.offsets) << "\n";
  t << "offset_q = " << (mod.offsetQ ? 1 : 0) << "\n";
  t << "dev_over_fs = " << QString::number(page.GetFskDeviation() / (page.GetSymbolRate() * page.GetOversample()), 'g', 17)
    << "\n";
}

class DigitalLoop : public testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    SysErr::ClearErrors();
  }
};

// Page -> loop -> device over modulation x filter x bit source: each
// repetition is one pattern between two trigger markers, of (2^n - 1) x os
// samples (+ os when differential) + idle, at symbol rate x os, sent at the
// page level minus its average power; the receiver recovers the PN register.
TEST_F(DigitalLoop, PatternsReachTheDeviceWhole) {
  const std::vector<Case> cases = {
      {"bpsk_rc_pn7", DigitalModBPSK, FilterTypeRaisedCosine, 7, 4, 100e3},
      {"qpsk_rc_pn9_idle", DigitalModQPSK, FilterTypeRaisedCosine, 9, 8, 250e3, 8, 2e-4},
      {"qpsk_rrc8_pn9", DigitalModQPSK, FilterTypeRootRaisedCosine, 9, 4, 100e3, 8, 0.0, 0.008, 0.03},
      {"qpsk_rrc32_pn9", DigitalModQPSK, FilterTypeRootRaisedCosine, 9, 4, 100e3, 32, 0.0, 0.0, 0.003},
      {"qam16_rc_pn9", DigitalModQAM16, FilterTypeRaisedCosine, 9, 4, 200e3},
      {"2ask_rc_pn7", DigitalMod2ASK, FilterTypeRaisedCosine, 7, 8, 100e3},
      {"dqpsk_rc_pn9", DigitalModDQPSK, FilterTypeRaisedCosine, 9, 4, 100e3},
      {"pi4dqpsk_rc_pn7", DigitalModPi4DQPSK, FilterTypeRaisedCosine, 7, 8, 50e3},
      {"oqpsk_rc_pn9", DigitalModOQPSK, FilterTypeRaisedCosine, 9, 8, 100e3},
      {"8psk_rc_pn15", DigitalMod8PSK, FilterTypeRaisedCosine, 15, 2, 1e6},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModeViewDigitalMod page;
    page.Preset();
    page.setModulationType(c.mod);
    page.setFilterType(c.filter);
    page.setData(c.order);
    page.setOversample(c.os);
    page.setSymbolRate(c.symbolRate);
    page.setFilterLength(c.span);
    page.setIdleInterval(c.idle);

    const int diff = page.GetSelectedMod().differential ? 1 : 0;
    const int burst = ((1 << c.order) - 1 + diff) * c.os;
    const double fs = c.symbolRate * c.os;
    const int idle = static_cast<int>(std::floor(c.idle / (1.0 / fs)));
    const int length = burst + idle;

    Rig r;
    r.device.SetCaptureSamples(true, static_cast<std::size_t>(4 * length));
    ASSERT_TRUE(r.Run(page, [&] { return r.device.Markers().size() >= 3; }));
    EXPECT_EQ(r.LastArg("pxgSetSampleRate"), fs);
    EXPECT_EQ(r.LastArg("pxgSetFrequency"), 1.5e9);
    const std::vector<long long> markers = r.device.Markers();
    ASSERT_GE(markers.size(), 3u);
    EXPECT_EQ(markers[0], 0);
    EXPECT_EQ(markers[1] - markers[0], length);
    EXPECT_EQ(markers[2] - markers[1], length);
    const std::vector<c32> x = r.device.Samples();
    ASSERT_GE(x.size(), static_cast<std::size_t>(2 * length));
    // Repetitions are identical.
    for (int k = 0; k < length; ++k) ASSERT_EQ(x[static_cast<std::size_t>(k)], x[static_cast<std::size_t>(k + length)]);
    const double sent = r.LastArg("pxgSetLevel");
    EXPECT_NEAR(sent, -10.0 - MeanPowerDb(x, 0, static_cast<std::size_t>(burst)), 0.01);
    WriteCase(dir.path(), c, page, std::vector<c32>(x.begin(), x.begin() + length), burst, -10.0 - sent);
  }
  if (!pycheck::Available()) GTEST_SKIP() << "python3 with numpy and scipy is missing";
  QProcess py;
  py.setProcessChannelMode(QProcess::MergedChannels);
  py.start(pycheck::Interpreter(), {DemodScript(), dir.path()});
  ASSERT_TRUE(py.waitForFinished(600000));
  const QString out = QString::fromUtf8(py.readAll());
  EXPECT_EQ(py.exitCode(), 0) << out.toStdString();
}

// FSK through the loop with a flat pulse of os taps: the receiver reads
// deviation x L(s) / (M - 1) at every symbol and inverts the Gray table.
TEST_F(DigitalLoop, SingleFskBurstsDemodulate) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (DigitalMod m : {DigitalMod2FSK, DigitalMod4FSK, DigitalMod8FSK, DigitalMod16FSK}) {
    ModeViewDigitalMod page;
    page.Preset();
    page.setModulationType(m);
    page.setOversample(8);
    page.setSymbolRate(100e3);
    page.setFskDeviation(150e3);
    page.setData(9);
    page.setTriggerMode(DigitalModTriggerSingle);
    page.setFilterType(FilterTypeCustom);
    // A flat pulse one symbol long, as the filter editor would hand it over.
    DigitalModSettings s = page.Settings();
    ASSERT_TRUE(SetCustomTaps(s, std::vector<float>(8, 0.25f)));
    const TransmitLoop loop = MakeDigitalModLoop(s);

    Rig r;
    const int length = 511 * 8;
    r.device.SetCaptureSamples(true, static_cast<std::size_t>(3 * length));
    auto snap = std::make_shared<RunSnapshot>();
    snap->modulationOn = true;
    snap->mode = 8;
    snap->level = -5.0;
    snap->loop = loop;
    r.engine->StartStreaming(snap);
    ASSERT_TRUE(PumpUntil([&] { return r.engine->Opc().WaveformActive(); }));
    EXPECT_EQ(r.device.AcceptedSamples(), 0);  // waits for a trigger
    r.engine->TriggerPressed();
    ASSERT_TRUE(PumpUntil([&] { return r.device.Flushes().size() >= 1; }));
    r.engine->StopStreaming();
    ASSERT_TRUE(r.engine->WaitIdle());
    EXPECT_EQ(r.device.Markers(), std::vector<long long>{0});
    const std::vector<c32> x = r.device.Samples();
    ASSERT_EQ(x.size(), static_cast<std::size_t>(length));
    const double sent = r.LastArg("pxgSetLevel");
    EXPECT_NEAR(sent, -5.0 - MeanPowerDb(x, 0, x.size()), 0.01);
    Case c{"fsk", m, FilterTypeCustom, 9, 8, 100e3};
    const QString name = QStringLiteral("fsk_%1").arg(FskBitsPerSymbol(m));
    QByteArray n8 = name.toLatin1();
    c.name = n8.constData();
    WriteCase(dir.path(), c, page, x, length, -5.0 - sent);
  }
  if (!pycheck::Available()) GTEST_SKIP() << "python3 with numpy and scipy is missing";
  QProcess py;
  py.setProcessChannelMode(QProcess::MergedChannels);
  py.start(pycheck::Interpreter(), {DemodScript(), dir.path()});
  ASSERT_TRUE(py.waitForFinished(600000));
  EXPECT_EQ(py.exitCode(), 0) << QString::fromUtf8(py.readAll()).toStdString();
}

// Continuous FSK: a trigger marker per repetition, repetitions of the grown
// pattern in blocks of fs / 100, and no phase step where one repetition
// meets the next -- also with I/Q imbalance and the channel filter on, which
// act after the rotation.
TEST_F(DigitalLoop, ContinuousFskJoinsRepetitionsWithoutPhaseSteps) {
  struct Row {
    const char* name;
    bool impaired;
  };
  for (const Row& row : {Row{"clean", false}, Row{"imbalance and channel filter", true}}) {
    SCOPED_TRACE(row.name);
    ModeViewDigitalMod page;
    page.Preset();
    page.setModulationType(DigitalMod4FSK);
    page.setFilterType(FilterTypeGaussian);
    page.setFilterAlpha(0.5);
    page.setOversample(8);
    page.setSymbolRate(50e3);
    page.setFskDeviation(40e3);
    page.setData(7);
    const double fs = 400e3;
    const int block = 4000;
    // 127 x 8 = 1016 samples doubled to 4064 (at least one block).
    const int grown = 4064;
    ImpairmentSettings imp;
    if (row.impaired) {
      imp.amplImbalanceDb = 0.5;
      imp.phaseImbalanceDeg = 3.0;
      imp.channelFilterEnabled = true;
      imp.channelFilter = {c32(0.05f, 0.02f), c32(0.9f, 0.0f), c32(0.08f, -0.03f)};
    }
    Rig r;
    r.device.SetCaptureSamples(true, static_cast<std::size_t>(6 * grown));
    ASSERT_TRUE(r.Run(page, [&] { return r.device.Markers().size() >= 7; }, 1e9, -10.0, imp));
    EXPECT_EQ(r.LastArg("pxgSetSampleRate"), fs);
    const std::vector<long long> markers = r.device.Markers();
    for (std::size_t k = 1; k < markers.size(); ++k) EXPECT_EQ(markers[k] - markers[k - 1], grown);
    for (int n : r.device.SubmitSizes()) EXPECT_LE(n, block);
    const std::vector<c32> x = r.device.Samples();
    ASSERT_EQ(x.size(), static_cast<std::size_t>(6 * grown));  // the capture's limit
    auto step = [&](std::size_t k) {
      return std::abs(std::complex<double>(x[k].real(), x[k].imag()) -
                      std::complex<double>(x[k - 1].real(), x[k - 1].imag()));
    };
    double inner = 0.0;
    for (std::size_t k = 1; k < static_cast<std::size_t>(grown); ++k) inner = std::max(inner, step(k));
    // The largest possible step of a unit phasor at this deviation.
    EXPECT_LT(inner, 1.2 * kTwoPi * 40e3 / fs);
    for (int rep = 1; rep < 6; ++rep) {
      EXPECT_LE(step(static_cast<std::size_t>(rep * grown)), inner * 1.001) << "seam " << rep;
    }
    if (!row.impaired) {
      // The step into each repetition turns by the pattern's own first
      // increment, as inside it.
      for (int rep = 1; rep < 6; ++rep) {
        const std::size_t k = static_cast<std::size_t>(rep * grown);
        const double turn = std::arg(std::complex<double>(x[k].real(), x[k].imag()) *
                                     std::conj(std::complex<double>(x[k - 1].real(), x[k - 1].imag())));
        EXPECT_NEAR(turn, std::arg(std::complex<double>(x[0].real(), x[0].imag())), 2e-3);
      }
      for (const c32& v : x) ASSERT_NEAR(std::abs(v), 1.0, 1e-3);
    }
  }
}

// Settings the builders cannot turn into a pattern send nothing and say why;
// the run configures nothing, so no level computed from nothing reaches the
// device.
TEST_F(DigitalLoop, RefusedPatternsSendNothing) {
  struct Row {
    const char* name;
    std::function<void(DigitalModSettings&)> edit;
  };
  const std::vector<Row> rows = {
      {"zero-sum custom taps",
       [](DigitalModSettings& s) {
         s.filterType = FilterTypeCustom;
         s.customTaps = {1.0f, -1.0f, 1.0f, -1.0f};
       }},
      {"no custom taps",
       [](DigitalModSettings& s) {
         s.filterType = FilterTypeCustom;
         s.customTaps.clear();
       }},
      {"bits shorter than a symbol",
       [](DigitalModSettings& s) {
         s.sequence = kBitSourceCustom;
         s.customBits = "1";
       }},
      {"custom constellation of 3 points",
       [](DigitalModSettings& s) {
         s.modulation = DigitalModCustom;
         s.customMod.points = {c32(1, 0), c32(0, 1), c32(-1, 0)};
       }},
      {"pattern above the size limit",
       [](DigitalModSettings& s) {
         s.modulation = DigitalModBPSK;
         s.oversample = 64;
         s.symbolRate = 54e6 / 64;
         s.sequence = kBitSourceCustom;
         s.customBits = QString(kMaxBitSequenceLength, QLatin1Char('1'));
       }},
      {"empty FSK pattern",
       [](DigitalModSettings& s) {
         s.modulation = DigitalMod16FSK;
         s.sequence = kBitSourceCustom;
         s.customBits = "101";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DigitalModSettings s = DigitalModPreset(getQPSKMod());
    row.edit(s);
    Rig r;
    Refusals refusals(*r.engine);
    auto snap = std::make_shared<RunSnapshot>();
    snap->modulationOn = true;
    snap->mode = 8;
    snap->loop = MakeDigitalModLoop(s);
    r.engine->StartStreaming(snap);
    ASSERT_TRUE(PumpUntil([&] { return !refusals.Texts().isEmpty(); }));
    r.engine->StopStreaming();
    ASSERT_TRUE(r.engine->WaitIdle());
    EXPECT_EQ(refusals.Texts().size(), 1);
    EXPECT_EQ(r.device.CallCount("pxgSetLevel"), 0);
    EXPECT_EQ(r.device.AcceptedSamples(), 0);
  }
}

// The refusal is a run event: it reaches the GUI thread through the engine's
// signal with the run's origin, and the loop shows nothing itself (the
// controller turns it into the box or the error-log record).
TEST_F(DigitalLoop, RefusalIsARunEventWithTheRunsOrigin) {
  DigitalModSettings s = DigitalModPreset(getQPSKMod());
  s.sequence = kBitSourceCustom;
  s.customBits = "1";
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote);
    Rig r;
    Refusals refusals(*r.engine);
    auto snap = std::make_shared<RunSnapshot>();
    snap->modulationOn = true;
    snap->mode = 8;
    snap->remote = remote;
    snap->loop = MakeDigitalModLoop(s);
    r.engine->StartStreaming(snap);
    ASSERT_TRUE(PumpUntil([&] { return !refusals.Texts().isEmpty(); }));
    r.engine->StopStreaming();
    ASSERT_TRUE(r.engine->WaitIdle());
    ASSERT_EQ(refusals.Texts().size(), 1);
    EXPECT_TRUE(refusals.Texts()[0].contains("shorter than one symbol")) << refusals.Texts()[0].toStdString();
    EXPECT_EQ(refusals.remotes[0], remote);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<QMessageBox*>(w)) << "a box was shown";
  }
}

// 2ASK from a PN seed whose register bits are all zero would be silence and
// an infinite level: the register starts from 1 instead, the clamp is
// logged, and the level sent is finite.
TEST_F(DigitalLoop, DegenerateSeedStillSendsAFiniteLevel) {
  ModeViewDigitalMod page;
  page.Preset();
  page.setModulationType(DigitalMod2ASK);
  page.setData(7);
  page.setSequenceSeed(128);
  page.setSymbolRate(100e3);
  Rig r;
  ASSERT_TRUE(r.Run(page, [&] { return r.device.Markers().size() >= 2; }));
  EXPECT_TRUE(std::isfinite(r.LastArg("pxgSetLevel")));
  EXPECT_GE(SysErr::GetErrorCount(), 1);
}

// A deviation at or above half the sample rate would fold over: the run
// clamps it below fs / 2, logs that and still sends.
TEST_F(DigitalLoop, FskDeviationAboveHalfTheSampleRateIsClampedAndLogged) {
  ModeViewDigitalMod page;
  page.Preset();
  page.setModulationType(DigitalMod2FSK);
  page.setOversample(2);
  page.setSymbolRate(100e3);
  page.setFskDeviation(5e6);
  EXPECT_EQ(page.GetFskDeviation(), 5e6);  // the page keeps what was asked
  Rig r;
  r.device.SetCaptureSamples(true, 20000);
  ASSERT_TRUE(r.Run(page, [&] { return r.device.Markers().size() >= 2; }));
  ASSERT_GE(SysErr::GetErrorCount(), 1);
  EXPECT_TRUE(SysErr::GetNextErrorAsString().contains("FSK deviation clamped"));
  const std::vector<c32> x = r.device.Samples();
  ASSERT_GT(x.size(), 100u);
  for (const c32& v : x) ASSERT_NEAR(std::abs(v), 1.0, 1e-3);
}

}  // namespace
