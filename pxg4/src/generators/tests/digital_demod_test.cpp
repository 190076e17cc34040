// Patterns of the digital-modulation and FSK builders demodulated by an
// independent numpy/scipy receiver (digital_demod.py beside this file): own
// matched filter, own decisions, differential decoding, Berlekamp-Massey on
// the recovered bits, spectrum and level. Skipped without python3 and numpy.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <string>
#include <vector>

#include "generators/digital_mod.h"
#include "generators/fsk.h"
#include "generators/tests/python_check.h"

namespace {

// The first interpreter that has numpy: the one on the path, else the
// system's (a per-user Python on the path may lack the system's packages).
QString PythonWithNumpy() {
  // An interpreter that fails to start, times out, or exits non-zero because the import fails is
  // passed over. The empty string at the end tells the caller to skip the test.
  for (const QString& exe : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
    QProcess p;
    p.start(exe, {QStringLiteral("-c"), QStringLiteral("import numpy")});
    if (p.waitForFinished(pycheck::kCheckerTimeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return exe;
  }
  return QString();
}

// The directory macro is a string literal joined to the file name at compile time, so the script
// is found whatever the working directory is.
QString ScriptPath() { return QStringLiteral(PXG_TEST_SOURCE_DIR "/digital_demod.py"); }

// Exponents of the O.150 connection polynomials, highest first: x^n + x^k + 1.
std::vector<int> O150(int order) {
  // An order that is not listed gives an empty vector, which leaves the poly entry in the
  // description file blank.
  switch (order) {
    case 7:
      return {7, 6};
    case 9:
      return {9, 5};
    case 15:
      return {15, 14};
    case 21:
      return {21, 19};
    default:
      return {};
  }
}

// One pattern to build and the error bounds its receiver must meet. The defaults suit a raised
// cosine pulse, which has almost no interference at the symbol instants, so evmMax is tight. Root
// raised cosine rows widen it, and the 8-symbol ones also set evmMin, so an error that is
// suspiciously small fails too.
struct Case {
  const char* name;
  DigitalMod mod;
  FilterType filter;
  int order;
  int os;
  int span = 8;
  double alpha = 0.35;
  double idle = 0.0;
  double evmMin = 0.0;
  double evmMax = 1e-4;
};

// Going through double lets int and float lists share one path, and ten significant digits are
// enough to restore a float exactly.
template <typename T>
QString Join(const std::vector<T>& v) {
  QStringList parts;
  for (const T& x : v) parts << QString::number(static_cast<double>(x), 'g', 10);
  return parts.join(QLatin1Char(' '));
}

// Writes one pattern as a pair of files with a common base name: raw samples in .iq and "key =
// value" lines in .txt. The function returns void because ASSERT macros need that, and a failed
// ASSERT leaves this function but not the calling test.
void WriteCase(const QString& dir, const QString& name, const ModPattern& pat, const DigitalModSettings& s,
               const Case& c) {
  QFile iq(dir + QLatin1Char('/') + name + QStringLiteral(".iq"));
  ASSERT_TRUE(iq.open(QIODevice::WriteOnly));
  // The idle tail is written along with the burst; the burst and idle entries in the text file
  // tell the two apart.
  iq.write(reinterpret_cast<const char*>(pat.samples.ptr()), static_cast<qint64>(sizeof(c32)) * pat.samples.Size());
  iq.close();
  QFile txt(dir + QLatin1Char('/') + name + QStringLiteral(".txt"));
  ASSERT_TRUE(txt.open(QIODevice::WriteOnly | QIODevice::Text));
  QTextStream t(&txt);
  const CustomIQMod mod = SelectedMod(s);
  std::vector<float> re, im;
  for (const c32& p : mod.points) {
    re.push_back(p.real());
    im.push_back(p.imag());
  }
  t << "kind = " << (IsFSKModulation(s.modulation) ? "fsk" : "mod") << "\n";
  t << "os = " << s.oversample << "\n";
  t << "symbols = " << pat.symbols << "\n";
  t << "burst = " << pat.burstSamples << "\n";
  t << "idle = " << pat.idleSamples << "\n";
  t << "b = " << pat.bitsPerSymbol << "\n";
  t << "power_db = " << QString::number(pat.PowerDb(), 'g', 12) << "\n";
  t << "order = " << c.order << "\n";
  t << "poly = " << Join(O150(c.order)) << "\n";
  t << "filter = " << (c.filter == FilterTypeRaisedCosine ? "rc" : "rrc") << "\n";
  t << "alpha = " << c.alpha << "\n";
  t << "span = " << c.span << "\n";
  t << "evm_min = " << c.evmMin << "\n";
  t << "evm_max = " << c.evmMax << "\n";
  t << "iq_scaling = " << s.iqScaling << "\n";
  t << "points_re = " << Join(re) << "\n";
  t << "points_im = " << Join(im) << "\n";
  t << "differential = " << (mod.differential ? 1 : 0) << "\n";
  t << "offsets = " << Join(mod.offsets) << "\n";
  t << "offset_q = " << (mod.offsetQ ? 1 : 0) << "\n";
  // The deviation is given as a fraction of the sample rate because the description holds no rate
  // in hertz. Seventeen digits carry a double without loss.
  t << "dev_over_fs = " << QString::number(s.fskDeviation / SampleRate(s), 'g', 17) << "\n";
}

}  // namespace

// All patterns are written to one temporary directory first, then a single run of the script
// judges them, so its exit code is the verdict for the whole set.
TEST(GenDigitalDemod, IndependentReceiverRecoversEveryCase) {
  const QString python = PythonWithNumpy();
  if (python.isEmpty()) GTEST_SKIP() << "python3 with numpy is missing";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  // Modulation x filter x bit source. Root raised cosine after a matched
  // filter leaves the truncation's ISI: about 1.6 % at 8 symbols, 0.1 % at 32.
  const std::vector<Case> cases = {
      {"bpsk_rc_pn7", DigitalModBPSK, FilterTypeRaisedCosine, 7, 4},
      {"qpsk_rc_pn9_idle", DigitalModQPSK, FilterTypeRaisedCosine, 9, 8, 8, 0.35, 1e-4},
      {"qpsk_rrc8_pn15", DigitalModQPSK, FilterTypeRootRaisedCosine, 15, 4, 8, 0.35, 0.0, 0.008, 0.03},
      {"qpsk_rrc32_pn15", DigitalModQPSK, FilterTypeRootRaisedCosine, 15, 4, 32, 0.35, 0.0, 0.0, 0.003},
      {"8psk_rc_pn9", DigitalMod8PSK, FilterTypeRaisedCosine, 9, 4},
      {"16psk_rc_pn9", DigitalMod16PSK, FilterTypeRaisedCosine, 9, 2, 8, 0.5},
      {"qam16_rrc8_pn9", DigitalModQAM16, FilterTypeRootRaisedCosine, 9, 8, 8, 0.35, 0.0, 0.008, 0.03},
      {"qam64_rc_pn15", DigitalModQAM64, FilterTypeRaisedCosine, 15, 4},
      {"qam256_rc_pn15", DigitalModQAM256, FilterTypeRaisedCosine, 15, 2},
      {"qam1024_rc_pn15", DigitalModQAM1024, FilterTypeRaisedCosine, 15, 2},
      {"2ask_rc_pn9", DigitalMod2ASK, FilterTypeRaisedCosine, 9, 4},
      {"dbpsk_rc_pn9", DigitalModDBPSK, FilterTypeRaisedCosine, 9, 4},
      {"dqpsk_rc_pn15", DigitalModDQPSK, FilterTypeRaisedCosine, 15, 4},
      {"pi4dqpsk_rc_pn9", DigitalModPi4DQPSK, FilterTypeRaisedCosine, 9, 8},
      {"d8psk_rrc32_pn9", DigitalModD8PSK, FilterTypeRootRaisedCosine, 9, 4, 32, 0.35, 0.0, 0.0, 0.003},
      {"oqpsk_rc_pn9", DigitalModOQPSK, FilterTypeRaisedCosine, 9, 8},
      {"oqpsk_rc_pn7_os2", DigitalModOQPSK, FilterTypeRaisedCosine, 7, 2},
      {"qpsk_rc_pn21_os2", DigitalModQPSK, FilterTypeRaisedCosine, 21, 2},
  };
  // The counter also varies the PN seed: the first case starts from 23, the next from 24, and the
  // last of the eighteen from 40.
  int written = 0;
  for (const Case& c : cases) {
    DigitalModSettings s;
    ASSERT_TRUE(SetModulationType(s, c.mod)) << c.name;
    ASSERT_TRUE(SetFilterType(s, c.filter));
    ASSERT_TRUE(SetBitSource(s, c.order));
    SetOversample(s, c.os);
    SetFilterLength(s, c.span);
    SetFilterAlpha(s, c.alpha);
    SetSequenceSeed(s, 23 + written);
    SetIdleInterval(s, c.idle);
    const ModPattern pat = BuildDigitalModPattern(s);
    ASSERT_TRUE(pat.Ready()) << c.name << ": " << pat.refusal.toStdString();
    const int diff = SelectedMod(s).differential ? 1 : 0;
    // The burst holds 2^order - 1 symbols whatever the bits per symbol, so a whole number of PN
    // periods fits and the pattern repeats without a seam. Differential modulations add one
    // reference symbol: DBPSK with order 9 and 4 samples per symbol gives (511 + 1) x 4 = 2048.
    EXPECT_EQ(pat.burstSamples, ((1 << c.order) - 1 + diff) * c.os) << c.name;
    EXPECT_DOUBLE_EQ(pat.sampleRate / c.os, s.symbolRate) << c.name;
    WriteCase(dir.path(), QString::fromLatin1(c.name), pat, s, c);
    ++written;
  }

  // FSK with a flat pulse one symbol long: the discriminator shows
  // deviation x L(s) / (M - 1) in every symbol's middle.
  const DigitalMod fsk[] = {DigitalMod2FSK, DigitalMod4FSK, DigitalMod8FSK, DigitalMod16FSK};
  for (DigitalMod m : fsk) {
    DigitalModSettings s;
    SetModulationType(s, m);
    SetOversample(s, 8);
    SetSymbolRate(s, 100e3);
    SetFskDeviation(s, 150e3);
    SetFilterType(s, FilterTypeCustom);
    // Eight equal taps at eight samples per symbol fill exactly one symbol, so neighbouring pulses
    // do not overlap.
    ASSERT_TRUE(SetCustomTaps(s, std::vector<float>(8, 0.25f)));
    SetBitSource(s, 9);
    const ModPattern pat = BuildFskPattern(s);
    ASSERT_TRUE(pat.Ready()) << pat.refusal.toStdString();
    Case c{"fsk", m, FilterTypeCustom, 9, 8};
    // Naming the files by bits per symbol keeps the four FSK patterns from overwriting one
    // another.
    WriteCase(dir.path(), QStringLiteral("fsk_%1").arg(FskBitsPerSymbol(m)), pat, s, c);
  }

  QProcess py;
  // Merging the channels puts a Python traceback into the same text that the failure message
  // shows.
  py.setProcessChannelMode(QProcess::MergedChannels);
  py.start(python, {ScriptPath(), dir.path()});
  // Ten minutes replaces Qt's default wait of 30 seconds, since one run works through all the
  // patterns.
  ASSERT_TRUE(py.waitForFinished(600000));
  const QString out = QString::fromUtf8(py.readAll());
  EXPECT_EQ(py.exitCode(), 0) << out.toStdString();
  // The report is printed on success as well, so the measured figures stay in the test log.
  std::printf("%s", out.toUtf8().constData());
}
