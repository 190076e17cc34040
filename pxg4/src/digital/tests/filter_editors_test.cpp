/*
 * Drives the pulse-shaping, channel and multipath filter dialogs as a user would, by button
 * clicks, cell edits and file dialogs, and checks the taps, tables, plots and messages that
 * result. Modal steps share one pattern: the answer for a dialog or message box is registered
 * first, then the click or exec() that opens it blocks until the answer has run. Expected taps
 * come from the preset and generator functions, closed forms or Python. Two pieces of state
 * outlive a dialog: the hidden-program provider, which the fixture resets around every test, and
 * the last accepted multipath parameters, which one test covers in a fixed order.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <chrono>
#include <cmath>
#include <complex>
#include <limits>
#include <thread>
#include <vector>

#include "digital/digital_mod_editors.h"
#include "digital/filter_editors.h"
#include "digital/impairment_editor.h"
#include "dsp/dsp_filters.h"
#include "dsp/error_queue.h"
#include "dsp/signal_utils.h"
#include "generators/modulation_editors.h"
#include "generators/tests/python_check.h"
#include "widgets/am_plot.h"
#include "widgets/entry_widgets.h"
#include "widgets/file_dialogs.h"
#include "widgets/small_widgets.h"
#include "widgets/tests/modal_answerer.h"
#include "widgets/tests/widget_test_app.h"
#include "dsp/math_constants.h"

namespace {

using pxgmath::kPi;
// Both editors refuse a wrong tap count with this same title and text, so the pulse and the
// channel tests share them.
const QString kTapCountTitle = QStringLiteral("Invalid Number of Taps");
const QString kTapCountText = QStringLiteral("Number of taps should be between 4 and 256.");

// Searches the whole widget tree for an exact match of the text. A missing button is recorded as a
// failure and gives null, so the test goes on to its other checks instead of stopping here.
QPushButton* ButtonOf(QWidget* w, const QString& text) {
  for (QPushButton* b : w->findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// Sends a real press and release, so a disabled button would not react. When the text is not
// found, ButtonOf has already recorded the failure and nothing is clicked.
void Click(QWidget* w, const QString& text) {
  if (QPushButton* b = ButtonOf(w, text)) QTest::mouseClick(b, Qt::LeftButton);
}

DSP::Vec<float> RealTaps(const std::vector<float>& v) {
  DSP::Vec<float> out(static_cast<int>(v.size()));
  std::copy(v.begin(), v.end(), out.ptr());
  return out;
}

DSP::Vec<c32> ComplexTaps(const std::vector<c32>& v) {
  DSP::Vec<c32> out(static_cast<int>(v.size()));
  std::copy(v.begin(), v.end(), out.ptr());
  return out;
}

// Gives the taps a type with ==, so that whole filters can be compared exactly in one check. The
// size is tested first so that no range is built from the pointer of an empty vector.
template <typename T>
std::vector<T> ToStd(const DSP::Vec<T>& v) {
  return v.Size() > 0 ? std::vector<T>(v.ptr(), v.ptr() + v.Size()) : std::vector<T>();
}

// Truncates, because a test may write the same name several times with shorter content. Success is
// judged by the UTF-8 byte count, which can differ from the length of the QString.
bool WriteText(const QString& path, const QString& text) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(text.toUtf8()) == text.toUtf8().size();
}

// Gives every test its own temporary folder, deleted along with the fixture, so files of one test
// can't be seen by another.
class FilterEditors : public ::testing::Test {
 protected:
  // The application has to exist before any widget is made. A failed folder check here is fatal,
  // so the test body is then not run.
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(dir_.isValid());
    SetMessageBoxHiddenProvider(nullptr);
  }
  // Resets the provider even when a test left early through a failed ASSERT; otherwise later tests
  // would inherit its hidden state and their message boxes would not show.
  void TearDown() override { SetMessageBoxHiddenProvider(nullptr); }
  QString Path(const QString& name) const { return dir_.filePath(name); }

  QTemporaryDir dir_;
};

// ---- pulse-shaping editor --------------------------------------------------------------

TEST_F(FilterEditors, PulseWindowTableAndCaption) {
  PulseShapingFilterEditorDialog d(RealTaps({0.25f, 0.5f, 0.25f}), 8);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Custom Filter"));
  EXPECT_EQ(d.size(), QSize(800, 600));
  EXPECT_EQ(d.Table()->columnCount(), 1);
  EXPECT_EQ(d.Table()->horizontalHeaderItem(0)->text(), QStringLiteral("Filter Tap"));
  EXPECT_FALSE(d.Table()->verticalHeader()->isHidden());
  ASSERT_EQ(d.Table()->rowCount(), 3);
  EXPECT_EQ(d.Table()->item(1, 0)->text(), QStringLiteral("0.500000"));
  EXPECT_TRUE(d.Table()->item(1, 0)->textAlignment() & Qt::AlignRight);
  QLabel* caption = nullptr;
  // The caption is found by the start of its text, so a wrong factor still finds the label and
  // fails in the clearer comparison below.
  for (QLabel* l : d.findChildren<QLabel*>()) {
    if (l->text().startsWith(QStringLiteral("Oversample"))) caption = l;
  }
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), QStringLiteral("Oversample = 8"));
  EXPECT_FALSE(caption->isEnabled());
  for (const char* b : {"Add Row", "Remove Row", "Load Gaussian (0.5)", "Load Rectangular Window", "Load Half Sine",
                        "Load Filter", "Save Filter", "Accept"}) {
    EXPECT_NE(ButtonOf(&d, QString::fromUtf8(b)), nullptr) << b;
  }
  EXPECT_NE(ButtonOf(&d, QStringLiteral("Load RRC (\u03b1 = 0.35)")), nullptr);
}

// A preset spans eight symbols plus one tap, 8 * sps + 1: 8 samples per symbol give 65 taps and 64
// give 513. Lengths above 256 still load, since the limit applies when the dialog is accepted. The
// taps are compared exactly, so a preset must reach GetTaps() without passing through the
// six-decimal text of the table.
TEST_F(FilterEditors, PulsePresetsAreSizedForTheOversampleFactor) {
  struct Row {
    int sps;
    int taps;
  };
  const struct {
    const char* button;
    PulsePreset preset;
  } presets[] = {{"Load RRC (\u03b1 = 0.35)", PulsePreset::RootRaisedCosine},
                 {"Load Gaussian (0.5)", PulsePreset::Gaussian},
                 {"Load Rectangular Window", PulsePreset::Rectangular},
                 {"Load Half Sine", PulsePreset::HalfSine}};
  for (const Row r : {Row{8, 65}, Row{2, 17}, Row{4, 33}, Row{32, 257}, Row{64, 513}}) {
    PulseShapingFilterEditorDialog d(RealTaps({1, 2, 3, 4, 5}), r.sps);
    EXPECT_EQ(d.PresetLength(), r.taps);
    for (const auto& p : presets) {
      Click(&d, QString::fromUtf8(p.button));
      EXPECT_EQ(d.Table()->rowCount(), r.taps) << p.button << " sps " << r.sps;
      EXPECT_EQ(ToStd(d.GetTaps()), PulseShapingPreset(p.preset, r.sps)) << p.button << " sps " << r.sps;
    }
  }
}

// The half sine fills just the first symbol: at 4 samples per symbol the taps start 0, 0.7071, 1,
// 0.7071 and the other 29 are zero.
TEST_F(FilterEditors, PulseHalfSineAndRrcAgainstClosedForms) {
  PulseShapingFilterEditorDialog d(DSP::Vec<float>(), 4);
  Click(&d, QStringLiteral("Load Half Sine"));
  const DSP::Vec<float> hs = d.GetTaps();
  ASSERT_EQ(hs.Size(), 33);
  for (int i = 0; i < 33; ++i) EXPECT_NEAR(hs.ptr()[i], i < 4 ? std::sin(kPi * i / 4) : 0.0, 1e-7) << i;

  // Root raised cosine, roll-off 0.35, 4 samples per symbol, scaled to unit
  // sum: the textbook impulse response away from its special points.
  Click(&d, QStringLiteral("Load RRC (\u03b1 = 0.35)"));
  const DSP::Vec<float> rrc = d.GetTaps();
  ASSERT_EQ(rrc.Size(), 33);
  const double a = 0.35;
  std::vector<double> h(33);
  double sum = 0;
  for (int i = 0; i < 33; ++i) {
    // Time in symbols, counted from the centre tap 16, so t runs from -4 to 4 in steps of 0.25.
    const double t = (i - 16) / 4.0;
    // At t = 0 the general formula is 0 / 0, so its limit is used, here about 1.0956. The other
    // special points, t = 1 / (4a) = 0.714 either side of the centre, fall between the samples and
    // need no case.
    if (i == 16) {
      h[i] = 1 - a + 4 * a / kPi;
    } else {
      h[i] = (std::sin(kPi * t * (1 - a)) + 4 * a * t * std::cos(kPi * t * (1 + a))) /
             (kPi * t * (1 - (4 * a * t) * (4 * a * t)));
    }
    sum += h[i];
  }
  // Dividing by the sum gives the closed form the same unit DC gain as the preset.
  for (int i = 0; i < 33; ++i) EXPECT_NEAR(rrc.ptr()[i], h[i] / sum, 1e-5) << i;
}

// Text that is no finite decimal number leaves the tap at its former 0.75, while a finite number
// outside the range is clamped to 1024 either side of zero. So "-inf" is ignored, but "-1e39",
// which is beyond the range of a float, becomes -1024. Spaces around a number are accepted and
// hexadecimal is not.
TEST_F(FilterEditors, PulseCellEditsKeepFiniteNumbersClampedAndRoundToSixDecimals) {
  struct Row {
    const char* text;
    float want;
  };
  const Row rows[] = {{"0.5", 0.5f},        {"-0.25", -0.25f},   {"abc", 0.75f},      {"", 0.75f},
                      {"nan", 0.75f},       {"inf", 0.75f},      {"-inf", 0.75f},     {"2000", 1024.0f},
                      {"-1e39", -1024.0f},  {"1e-3", 0.001f},    {" 0.125 ", 0.125f}, {"0x10", 0.75f}};
  for (const Row& r : rows) {
    // The first tap is 1/3 because six decimals can't hold it: it turns into 0.333333 as soon as
    // the table is read back.
    PulseShapingFilterEditorDialog d(RealTaps({1.0f / 3.0f, 0.75f, 0.2f, 0.1f}), 4);
    d.Table()->item(1, 0)->setText(QString::fromUtf8(r.text));
    const DSP::Vec<float> t = d.GetTaps();
    ASSERT_EQ(t.Size(), 4);
    EXPECT_FLOAT_EQ(t.ptr()[1], r.want) << r.text;
    // The cell is rewritten with the value that was kept, so "2000" shows as "1024.000000" and
    // "abc" goes back to "0.750000".
    EXPECT_EQ(d.Table()->item(1, 0)->text(), QString::asprintf("%f", static_cast<double>(r.want))) << r.text;
    // The edit reads every cell back: the others come out of their "%f" text.
    EXPECT_EQ(t.ptr()[0], 0.333333f) << r.text;
  }
}

// Adding appends a zero tap and removing takes the last one. With no taps left both plots drop
// their graphs, and a further removal does nothing.
TEST_F(FilterEditors, PulseRowsAddAndRemove) {
  PulseShapingFilterEditorDialog d(RealTaps({0.5f}), 4);
  Click(&d, QStringLiteral("Add Row"));
  EXPECT_EQ(ToStd(d.GetTaps()), (std::vector<float>{0.5f, 0.0f}));
  Click(&d, QStringLiteral("Remove Row"));
  Click(&d, QStringLiteral("Remove Row"));
  EXPECT_EQ(d.GetTaps().Size(), 0);
  EXPECT_EQ(d.Table()->rowCount(), 0);
  EXPECT_EQ(d.ImpulsePlot()->GraphCount(), 0);
  EXPECT_EQ(d.SpectrumPlot()->GraphCount(), 0);
  Click(&d, QStringLiteral("Remove Row"));
  EXPECT_EQ(d.GetTaps().Size(), 0);
}

// Covers both edges of the allowed count: 4 and 256 pass, 3 and 257 don't. Eight zero taps have a
// valid count but sum to zero and get the other title. With no taps the sum is zero too, yet the
// count title is expected, so the count has to be checked first.
TEST_F(FilterEditors, PulseAcceptLetsOnlyFourTo256TapsWithASumOut) {
  struct Row {
    int taps;
    float value;
    bool accepted;
    const char* title;
  };
  const Row rows[] = {{0, 1, false, "Invalid Number of Taps"},   {3, 1, false, "Invalid Number of Taps"},
                      {4, 1, true, ""},                          {256, 1, true, ""},
                      {257, 1, false, "Invalid Number of Taps"}, {513, 1, false, "Invalid Number of Taps"},
                      {8, 0, false, "Invalid Filter Taps"}};
  for (const Row& r : rows) {
    PulseShapingFilterEditorDialog d(RealTaps(std::vector<float>(static_cast<std::size_t>(r.taps), r.value)), 8);
    std::shared_ptr<modaltest::SeenBox> box;
    // A box is expected just for the refused rows. It opens from within the click on "Accept", so
    // its answer must be waiting before exec() starts.
    if (!r.accepted) box = modaltest::AnswerNextBox();
    // This runs while exec() is blocking. A missing reject() after a refusal would leave exec()
    // waiting, as the editor stays open.
    modaltest::AnswerNext<PulseShapingFilterEditorDialog>(
        [r](PulseShapingFilterEditorDialog* e) {
          Click(e, QStringLiteral("Accept"));
          // A refusal keeps the editor open for more edits; close it here.
          if (!r.accepted) {
            EXPECT_TRUE(e->isVisible()) << r.taps;
            e->reject();
          }
        });
    const int result = d.exec();
    EXPECT_EQ(result == QDialog::Accepted, r.accepted) << r.taps;
    if (!r.accepted) {
      EXPECT_EQ(box->count, 1) << r.taps;
      EXPECT_EQ(box->title, QString::fromUtf8(r.title)) << r.taps;
      // A value other than zero marks the rows refused for their count, whose text is known; for
      // the zero sum just the title is compared.
      if (r.value != 0) {
        EXPECT_EQ(box->text, kTapCountText);
      }
    }
  }
}

// At 32 samples per symbol the preset has 257 taps, one too many, so removing a single row is
// enough for the second "Accept" to pass. One box answer is registered, for the first click.
TEST_F(FilterEditors, PulseTooManyPresetTapsPassOnceRowsAreRemoved) {
  PulseShapingFilterEditorDialog d(DSP::Vec<float>(), 32);
  auto box = modaltest::AnswerNextBox();
  modaltest::AnswerNext<PulseShapingFilterEditorDialog>(
      [](PulseShapingFilterEditorDialog* e) {
        Click(e, QStringLiteral("Load Gaussian (0.5)"));
        EXPECT_EQ(e->GetTaps().Size(), 257);
        Click(e, QStringLiteral("Accept"));  // refused, the box is answered
        EXPECT_TRUE(e->isVisible());
        Click(e, QStringLiteral("Remove Row"));
        Click(e, QStringLiteral("Accept"));
      });
  EXPECT_EQ(d.exec(), QDialog::Accepted);
  EXPECT_EQ(box->count, 1);
  EXPECT_EQ(box->title, kTapCountTitle);
  // The preset without its last tap, compared exactly: removing a row must not read the remaining
  // taps back from their rounded "%f" text.
  const std::vector<float> want = [] {
    std::vector<float> g = PulseShapingPreset(PulsePreset::Gaussian, 32);
    g.pop_back();
    return g;
  }();
  EXPECT_EQ(ToStd(d.GetTaps()), want);
}

TEST_F(FilterEditors, PulsePlotsShowTheTapsAndTheirSpectrum) {
  PulseShapingFilterEditorDialog d(DSP::Vec<float>(), 8);
  Click(&d, QStringLiteral("Load RRC (\u03b1 = 0.35)"));
  const DSP::Vec<float> t = d.GetTaps();
  ASSERT_EQ(d.ImpulsePlot()->GraphCount(), 1);
  const QVector<QPointF>& imp = d.ImpulsePlot()->Graph(0)->points;
  ASSERT_EQ(imp.size(), 65);
  // The horizontal axis counts taps from 1, so tap 0 is drawn at x = 1.
  for (int i = 0; i < 65; ++i) EXPECT_EQ(imp[i], QPointF(i + 1, t.ptr()[i])) << i;
  ASSERT_EQ(d.SpectrumPlot()->GraphCount(), 1);
  const QVector<QPointF>& sp = d.SpectrumPlot()->Graph(0)->points;
  // Real taps have a symmetric spectrum, so the plot shows half of the 1024 bins.
  ASSERT_EQ(sp.size(), 512);
  // A unit-sum design passes DC at 0 dB.
  EXPECT_NEAR(sp[0].y(), 0.0, 1e-4);
  // Bin k is drawn at k / 1022, which puts the last one, 511, exactly at 0.5.
  EXPECT_DOUBLE_EQ(sp[511].x(), 511.0 / 1022.0);
  EXPECT_EQ(d.SpectrumPlot()->VerticalLabels().first(), QStringLiteral("10"));
  EXPECT_EQ(d.SpectrumPlot()->VerticalLabels().last(), QStringLiteral("-90"));
  // The impulse plot's axis runs from the smallest to the largest tap.
  const auto [lo, hi] = std::minmax_element(t.ptr(), t.ptr() + t.Size());
  // The limits are formatted with six decimals and stripped of trailing zeros, and just their
  // first four characters are compared with the labels, so a label may show fewer or more digits.
  QString top = QString::number(static_cast<double>(*hi), 'f', 6), bottom = QString::number(static_cast<double>(*lo), 'f', 6);
  TrimTrailingZeros(top);
  TrimTrailingZeros(bottom);
  EXPECT_TRUE(d.ImpulsePlot()->VerticalLabels().first().startsWith(top.left(4)));
  EXPECT_TRUE(d.ImpulsePlot()->VerticalLabels().last().startsWith(bottom.left(4)));
}

// The spectrum against numpy, also for more taps than the transform takes:
// the impulse shows them all, the spectrum only the first 1024.
TEST_F(FilterEditors, PulseSpectrumMatchesNumpy) {
  PXG_REQUIRE_PYTHON();
  // 33 taps are padded with zeros to the transform length of 1024; 1500 taps are cut to it.
  for (int n : {33, 1500}) {
    std::vector<float> taps(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) taps[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(0.37 * i) / (1 + 0.1 * i));
    PulseShapingFilterEditorDialog d(RealTaps(taps), 4);
    EXPECT_EQ(d.ImpulsePlot()->Graph(0)->points.size(), n);
    const QVector<QPointF> sp = d.SpectrumPlot()->Graph(0)->points;
    ASSERT_EQ(sp.size(), 512);
    // The file helper writes complex samples, so the real taps are widened here and the script
    // takes the real part again.
    std::vector<c32> asComplex(taps.begin(), taps.end());
    ASSERT_TRUE(pycheck::WriteComplex(dir_.filePath(QStringLiteral("taps.bin")), asComplex.data(), n));
    // The script repeats the editor's calculation in double precision. The 1e-7 added to each bin
    // keeps the logarithm finite where a bin is zero. Each bin is printed as a name and a value,
    // which become the entries looked up below.
    const auto out = pycheck::Run(QStringLiteral(
                                      "import sys, numpy as np\n"
                                      "t = np.fromfile(sys.argv[1] + '/taps.bin', dtype=np.complex64).real.astype(np.float64)\n"
                                      "x = np.zeros(1024); m = min(len(t), 1024); x[:m] = t[:m]\n"
                                      "X = np.fft.fft(x) + 1e-7\n"
                                      "db = 10 * np.log10(np.abs(X) ** 2)\n"
                                      "for k in range(512): print('b%d %.9g' % (k, db[k]))\n"),
                                  dir_.path());
    // Fatal, because at() would throw on the missing entries if the script had failed.
    ASSERT_EQ(out.count("error"), 0u);
    for (int k = 0; k < 512; ++k) {
      const double want = out.at("b" + std::to_string(k));
      // Below -60 dB a bin is the small remainder of terms that cancel, where single-precision
      // rounding weighs far more, so half a decibel is allowed there instead of 0.002.
      EXPECT_NEAR(sp[k].y(), want, want > -60 ? 2e-3 : 0.5) << "n " << n << " bin " << k;
      EXPECT_DOUBLE_EQ(sp[k].x(), k / 1022.0);
    }
  }
}

TEST_F(FilterEditors, PulseTapFilesRoundTripThroughTheFileDialogs) {
  // Several of these can't survive six decimals: 1e-30 would become 0 and the float just above 1
  // would become 1. The exact comparison after loading therefore demands that the file carries
  // enough digits for every float.
  const std::vector<float> taps = {0.1f, -1.0f / 3.0f, 1e-30f, 1023.75f, std::nextafter(1.0f, 2.0f), 0.0f, -7.5e-8f};
  PulseShapingFilterEditorDialog d(RealTaps(taps), 4);
  const QString file = Path(QStringLiteral("taps.csv"));
  modaltest::AnswerNextFile(file, QStringLiteral("Data File Save Name"));
  Click(&d, QStringLiteral("Save Filter"));
  ASSERT_TRUE(QFile::exists(file));

  // Starts with other taps of another count, so that equality can come from nothing but the loaded
  // file.
  PulseShapingFilterEditorDialog other(RealTaps({1, 2, 3, 4}), 4);
  modaltest::AnswerNextFile(file, QStringLiteral("Data File"));
  Click(&other, QStringLiteral("Load Filter"));
  EXPECT_EQ(ToStd(other.GetTaps()), taps);

  // A cancelled dialog changes nothing.
  modaltest::AnswerNextFile(QString());
  Click(&other, QStringLiteral("Load Filter"));
  EXPECT_EQ(ToStd(other.GetTaps()), taps);
}

// Loading follows other rules than editing a cell. Just the first column counts, so "0.25,7" gives
// 0.25. A line that is no finite float, such as "x", "nan" or "3e39", becomes a zero tap and keeps
// its place, and 2000 is not clamped to 1024. Windows line ends and a last line without one are
// accepted, and an empty file gives no taps.
TEST_F(FilterEditors, PulseTapFilesThatLoadAndThatAreRefused) {
  struct Row {
    QString text;
    bool loads;
    std::vector<float> want;  // when it loads
  };
  QString many;
  // One line above the limit, the smallest file that must be refused for its count.
  for (int i = 0; i < kMaxFileTaps + 1; ++i) many += QStringLiteral("1\n");
  const std::vector<Row> rows = {
      {QStringLiteral("0.25,7\n-0.5\n"), true, {0.25f, -0.5f}},
      {QStringLiteral("1\r\n2\r\n"), true, {1.0f, 2.0f}},
      {QStringLiteral("x\nnan\ninf\n3e39\n0.5\n2000"), true, {0, 0, 0, 0, 0.5f, 2000.0f}},
      {QString(), true, {}},
      {many, false, {}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const QString file = Path(QStringLiteral("in%1.csv").arg(i));
    ASSERT_TRUE(WriteText(file, rows[i].text));
    PulseShapingFilterEditorDialog d(RealTaps({9, 8, 7, 6}), 4);
    std::shared_ptr<modaltest::SeenBox> box;
    if (!rows[i].loads) box = modaltest::AnswerNextBox();
    // Calls the loader directly, so no file dialog has to be answered; a box is expected just for
    // the refused file.
    EXPECT_EQ(d.LoadFile(file), rows[i].loads) << i;
    if (rows[i].loads) {
      EXPECT_EQ(ToStd(d.GetTaps()), rows[i].want) << i;
      EXPECT_EQ(d.Table()->rowCount(), static_cast<int>(rows[i].want.size()));
    } else {
      // A refused file must leave the former taps whole, not replaced by the lines read up to the
      // limit.
      EXPECT_EQ(ToStd(d.GetTaps()), (std::vector<float>{9, 8, 7, 6})) << i;
      EXPECT_EQ(box->title, QStringLiteral("File Warning"));
      EXPECT_TRUE(box->text.contains(QString::number(kMaxFileTaps))) << box->text.toStdString();
    }
  }
}

// Failures of either editor's files show the warning box, or go to the
// error log while the program runs hidden; the taps stay as they were.
TEST_F(FilterEditors, FileFailuresWarnOrLogWhileHidden) {
  const QString missing = Path(QStringLiteral("missing.csv"));
  const QString unwritable = Path(QStringLiteral("no/such/folder/taps.csv"));
  // Set to 17 MiB by resizing, without writing any content, so what is tested is a refusal of the
  // file as a whole.
  const QString huge = Path(QStringLiteral("huge.csv"));
  {
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(17 * 1024 * 1024));
  }
  struct Row {
    const char* what;
    // Takes both editors and a flag for which one to use, so that one table of failures serves
    // both.
    std::function<bool(PulseShapingFilterEditorDialog&, ChannelFilterEditorDialog&, bool pulse)> act;
    // Left empty where the message is not compared; the row then checks just that a warning is
    // given.
    QString text;
  };
  std::vector<Row> rows = {
      {"open", [&](auto& p, auto& c, bool pulse) { return pulse ? p.LoadFile(missing) : c.LoadFile(missing); },
       QStringLiteral("Unable to open file.")},
      {"save", [&](auto& p, auto& c, bool pulse) { return pulse ? p.SaveFile(unwritable) : c.SaveFile(unwritable); },
       QStringLiteral("Unable to save file.")},
      {"huge", [&](auto& p, auto& c, bool pulse) { return pulse ? p.LoadFile(huge) : c.LoadFile(huge); },
       QString()},
  };
  // A file that opens but cannot take the data.
  if (QFile::exists(QStringLiteral("/dev/full"))) {
    // On Linux this device opens for writing but fails every write as if the disk were full, so it
    // exercises the failure after a successful open. The row is left out where the device doesn't
    // exist.
    const QString full = QStringLiteral("/dev/full");
    rows.push_back({"full", [full](auto& p, auto& c, bool pulse) { return pulse ? p.SaveFile(full) : c.SaveFile(full); },
                    QStringLiteral("Unable to save file.")});
  }
  for (bool hidden : {false, true}) {
    // Stands in for the state of the main window. The flag is captured by value, so the provider
    // doesn't depend on the loop variable once it is stored.
    SetMessageBoxHiddenProvider([hidden] { return hidden; });
    for (bool pulse : {true, false}) {
      for (const Row& r : rows) {
        PulseShapingFilterEditorDialog p(RealTaps({1, 2, 3, 4}), 4);
        ChannelFilterEditorDialog c(GetDefaultChannelFilter());
        // The error log is shared by the whole process, so it is emptied to make the count below
        // belong to this one action.
        SysErr::ClearErrors();
        std::shared_ptr<modaltest::SeenBox> box;
        if (!hidden) box = modaltest::AnswerNextBox();
        EXPECT_FALSE(r.act(p, c, pulse)) << r.what;
        EXPECT_EQ(ToStd(p.GetTaps()), (std::vector<float>{1, 2, 3, 4}));
        // The default channel filter has 15 taps; a failed load must not have changed the count.
        EXPECT_EQ(c.GetTaps().Size(), 15);
        if (hidden) {
          ASSERT_EQ(SysErr::GetErrorCount(), 1) << r.what;
          const QString logged = ErrorQueue::Get().Snapshot().first().description;
          if (!r.text.isEmpty()) {
            EXPECT_EQ(logged, r.text) << r.what;
          }
        } else {
          EXPECT_EQ(box->count, 1) << r.what;
          EXPECT_EQ(box->title, QStringLiteral("File Warning")) << r.what;
          if (!r.text.isEmpty()) {
            EXPECT_EQ(box->text, r.text) << r.what;
          }
          // A failure is reported in one place: a warning that was shown must not be logged as
          // well.
          EXPECT_EQ(SysErr::GetErrorCount(), 0);
        }
      }
    }
  }
}

// The files come from Python's repr(), so the loaders are tested against number text that the
// editors' own save code did not produce. The last pulse value, the sine of pi, is about 1.2e-16
// in double precision and so brings exponent notation into the file.
TEST_F(FilterEditors, FilesOfAnIndependentPythonWriterLoad) {
  const QString script = QStringLiteral(
      "import sys, math\n"
      "d = sys.argv[1]\n"
      "with open(d + '/pulse.txt', 'w') as f:\n"
      "    for i in range(17): f.write(repr(math.sin(math.pi * i / 16)) + '\\n')\n"
      "with open(d + '/chan.csv', 'w') as f:\n"
      "    for i in range(6): f.write('%r,%r\\n' % (math.exp(-i / 2.0), -0.5 * i))\n");
  QProcess py;
  py.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, dir_.path()});
  // A failed start, a time-out of 30 seconds, a crash and an error code are treated alike: the
  // test is skipped, not failed.
  if (!py.waitForFinished(30000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
    GTEST_SKIP() << "python3 is missing";
  }
  PulseShapingFilterEditorDialog p(DSP::Vec<float>(), 4);
  modaltest::AnswerNextFile(Path(QStringLiteral("pulse.txt")));
  Click(&p, QStringLiteral("Load Filter"));
  ASSERT_EQ(p.GetTaps().Size(), 17);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(p.GetTaps().ptr()[i], static_cast<float>(std::sin(kPi * i / 16))) << i;

  // The braces matter: with parentheses this line would declare a function instead of making a
  // dialog.
  ChannelFilterEditorDialog c{DSP::Vec<c32>()};
  modaltest::AnswerNextFile(Path(QStringLiteral("chan.csv")));
  Click(&c, QStringLiteral("Load Filter"));
  ASSERT_EQ(c.GetTaps().Size(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(c.GetTaps().ptr()[i], c32(static_cast<float>(std::exp(-i / 2.0)), static_cast<float>(-0.5 * i))) << i;
  }
}

// The entry point edits a copy and reports 1 or 0. On reject the caller's taps must stay untouched
// even though a preset was loaded inside the dialog; on accept they are replaced, here by the 17
// taps for 2 samples per symbol.
TEST_F(FilterEditors, PageEntryPointHandsBackOnlyAcceptedTaps) {
  std::vector<float> taps = {0.25f, 0.25f, 0.25f, 0.25f};
  modaltest::AnswerNext<PulseShapingFilterEditorDialog>(
      [](PulseShapingFilterEditorDialog* e) {
        EXPECT_EQ(e->Oversample(), 2);
        Click(e, QStringLiteral("Load Half Sine"));
        e->reject();
      });
  EXPECT_EQ(EditPulseShapingFilter(nullptr, taps, 2), 0);
  EXPECT_EQ(taps, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));

  modaltest::AnswerNext<PulseShapingFilterEditorDialog>(
      [](PulseShapingFilterEditorDialog* e) {
        Click(e, QStringLiteral("Load Half Sine"));
        Click(e, QStringLiteral("Accept"));
      });
  EXPECT_EQ(EditPulseShapingFilter(nullptr, taps, 2), 1);
  EXPECT_EQ(taps, PulseShapingPreset(PulsePreset::HalfSine, 2));
}

// ---- channel-filter editor -------------------------------------------------------------

TEST_F(FilterEditors, ChannelWindowTableAndDefault) {
  ChannelFilterEditorDialog d(ComplexTaps({c32(0.5f, -0.25f)}));
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Custom Filter"));
  EXPECT_EQ(d.size(), QSize(800, 600));
  ASSERT_EQ(d.Table()->columnCount(), 2);
  EXPECT_EQ(d.Table()->horizontalHeaderItem(0)->text(), QStringLiteral("Real"));
  EXPECT_EQ(d.Table()->horizontalHeaderItem(1)->text(), QStringLiteral("Imag"));
  EXPECT_EQ(d.Table()->item(0, 0)->text(), QStringLiteral("0.500000"));
  EXPECT_EQ(d.Table()->item(0, 1)->text(), QStringLiteral("-0.250000"));
  EXPECT_TRUE(d.Table()->item(0, 1)->textAlignment() & Qt::AlignRight);

  Click(&d, QStringLiteral("Load Default"));
  const DSP::Vec<c32> t = d.GetTaps();
  ASSERT_EQ(t.Size(), 15);
  // The default is a pure delay: 15 taps with a single 1 in the middle, at index 7.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(t.ptr()[i], i == 7 ? c32(1, 0) : c32(0, 0)) << i;
  EXPECT_EQ(d.Table()->item(7, 0)->text(), QStringLiteral("1.000000"));
  // A lone unit tap is flat at 0 dB over the whole band; the axis keeps 2 dB
  // either side.
  ASSERT_EQ(d.SpectrumPlot()->GraphCount(), 1);
  const QVector<QPointF>& sp = d.SpectrumPlot()->Graph(0)->points;
  // Complex taps have no symmetric spectrum, so all 1024 bins are drawn, over -0.5 to 0.5.
  ASSERT_EQ(sp.size(), 1024);
  for (const QPointF& p : sp) EXPECT_NEAR(p.y(), 0.0, 1e-5);
  EXPECT_DOUBLE_EQ(sp.first().x(), -0.5);
  EXPECT_DOUBLE_EQ(sp.last().x(), 0.5);
  const QStringList labels = d.SpectrumPlot()->VerticalLabels();
  EXPECT_TRUE(labels.first().startsWith(QStringLiteral("2"))) << labels.first().toStdString();
  EXPECT_TRUE(labels.last().startsWith(QStringLiteral("-2"))) << labels.last().toStdString();
  // Graph 0 holds the real parts and graph 1 the imaginary parts; tap 7 is drawn at x = 8 in both.
  ASSERT_EQ(d.ImpulsePlot()->GraphCount(), 2);
  EXPECT_EQ(d.ImpulsePlot()->Graph(0)->points[7], QPointF(8, 1));
  EXPECT_EQ(d.ImpulsePlot()->Graph(1)->points[7], QPointF(8, 0));
  // The smallest value is 0, yet the axis reaches down to -1: it is symmetric about zero here,
  // unlike the pulse editor's axis, which ends at the smallest tap.
  EXPECT_EQ(d.ImpulsePlot()->VerticalLabels().first(), QStringLiteral("1"));
  EXPECT_EQ(d.ImpulsePlot()->VerticalLabels().last(), QStringLiteral("-1"));
}

// Column 0 edits the real part and column 1 the imaginary part, and the other part of the same tap
// must stay. The rules for bad and large numbers are those of the pulse editor. The typed 1e-7 is
// expected back in full, although "%f" would show it as 0.000000.
TEST_F(FilterEditors, ChannelCellEditsPerColumn) {
  struct Row {
    int column;
    const char* text;
    c32 want;
  };
  const Row rows[] = {{0, "0.5", c32(0.5f, -0.75f)},      {1, "0.5", c32(0.25f, 0.5f)},
                      {0, "nan", c32(0.25f, -0.75f)},     {1, "-inf", c32(0.25f, -0.75f)},
                      {0, "junk", c32(0.25f, -0.75f)},    {1, "5000", c32(0.25f, 1024.0f)},
                      {0, "-1e300", c32(-1024.0f, -0.75f)}, {1, "1e-7", c32(0.25f, 1e-7f)}};
  for (const Row& r : rows) {
    ChannelFilterEditorDialog d(ComplexTaps({c32(1.0f / 3.0f, 0), c32(0.25f, -0.75f)}));
    d.Table()->item(1, r.column)->setText(QString::fromUtf8(r.text));
    const DSP::Vec<c32> t = d.GetTaps();
    ASSERT_EQ(t.Size(), 2);
    EXPECT_EQ(t.ptr()[1], r.want) << r.text;
    // The edited cell keeps what was typed until the next read-back; the
    // others come out of their "%f" text.
    EXPECT_EQ(t.ptr()[0], c32(0.333333f, 0.0f)) << r.text;
  }
}

TEST_F(FilterEditors, ChannelNormalizeGivesUnitEnergyAndLeavesZeroTapsAlone) {
  ChannelFilterEditorDialog d(ComplexTaps({c32(3, 4), c32(0, 0), c32(-1, 2), c32(0.5f, -0.5f)}));
  Click(&d, QStringLiteral("Normalize"));
  const DSP::Vec<c32> t = d.GetTaps();
  // The energy is the sum of squared magnitudes: 9 + 16, 0, 1 + 4 and 0.25 + 0.25, together 30.5.
  // Each tap is divided by its square root, about 5.523, so the 3 becomes roughly 0.543.
  const double e = 25 + 5 + 0.5;
  const c32 want[] = {c32(3, 4), c32(0, 0), c32(-1, 2), c32(0.5f, -0.5f)};
  double energy = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(t.ptr()[i].real(), want[i].real() / std::sqrt(e), 1e-6);
    EXPECT_NEAR(t.ptr()[i].imag(), want[i].imag() / std::sqrt(e), 1e-6);
    energy += std::norm(std::complex<double>(t.ptr()[i]));
  }
  EXPECT_NEAR(energy, 1.0, 1e-6);

  // All-zero taps have no energy to scale to 1: they stay as they are.
  ChannelFilterEditorDialog z(ComplexTaps(std::vector<c32>(6, c32(0, 0))));
  Click(&z, QStringLiteral("Normalize"));
  EXPECT_EQ(ToStd(z.GetTaps()), std::vector<c32>(6, c32(0, 0)));
  // With no taps there is nothing to scale, and the button must leave the filter empty.
  ChannelFilterEditorDialog empty{DSP::Vec<c32>()};
  Click(&empty, QStringLiteral("Normalize"));
  EXPECT_EQ(empty.GetTaps().Size(), 0);
}

TEST_F(FilterEditors, ChannelSpectrumMatchesNumpyAndShowsTheFirst1024Taps) {
  PXG_REQUIRE_PYTHON();
  // 7 taps are padded to the transform length, 1100 are cut to 1024 for the spectrum while the
  // impulse plot still shows every one.
  for (int n : {7, 1100}) {
    std::vector<c32> taps(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      taps[static_cast<std::size_t>(i)] = c32(static_cast<float>(std::cos(0.9 * i) * std::exp(-0.01 * i)),
                                              static_cast<float>(std::sin(0.4 * i) * std::exp(-0.02 * i)));
    }
    ChannelFilterEditorDialog d(ComplexTaps(taps));
    EXPECT_EQ(d.ImpulsePlot()->Graph(0)->points.size(), n);
    EXPECT_EQ(d.ImpulsePlot()->Graph(1)->points.size(), n);
    const QVector<QPointF> sp = d.SpectrumPlot()->Graph(0)->points;
    ASSERT_EQ(sp.size(), 1024);
    ASSERT_TRUE(pycheck::WriteComplex(dir_.filePath(QStringLiteral("taps.bin")), taps.data(), n));
    // The shift moves the negative frequencies to the front to match the order of the plot. The
    // script also prints the lowest and highest level, from which the expected axis limits are
    // derived.
    const auto out = pycheck::Run(QStringLiteral(
                                      "import sys, numpy as np\n"
                                      "t = np.fromfile(sys.argv[1] + '/taps.bin', dtype=np.complex64).astype(np.complex128)\n"
                                      "x = np.zeros(1024, dtype=np.complex128); m = min(len(t), 1024); x[:m] = t[:m]\n"
                                      "X = np.fft.fftshift(np.fft.fft(x)) + 1e-7\n"
                                      "db = 10 * np.log10(np.abs(X) ** 2)\n"
                                      "for k in range(1024): print('b%d %.9g' % (k, db[k]))\n"
                                      "print('lo %.9g' % db.min()); print('hi %.9g' % db.max())\n"),
                                  dir_.path());
    ASSERT_EQ(out.count("error"), 0u);
    for (int k = 0; k < 1024; ++k) {
      const double want = out.at("b" + std::to_string(k));
      EXPECT_NEAR(sp[k].y(), want, want > -60 ? 2e-3 : 0.5) << "n " << n << " bin " << k;
      // The bins are spread so that both ends land on -0.5 and 0.5. Zero frequency, bin 512 after
      // the shift, is therefore drawn slightly right of the centre, at about 0.0005.
      EXPECT_NEAR(sp[k].x(), -0.5 + k / 1023.0, 1e-12);
    }
    // The axis: 2 dB beyond the lowest and the highest point.
    const QStringList labels = d.SpectrumPlot()->VerticalLabels();
    EXPECT_NEAR(labels.first().toDouble(), out.at("hi") + 2, 0.01);
    EXPECT_NEAR(labels.last().toDouble(), out.at("lo") - 2, 0.01);
  }
}

TEST_F(FilterEditors, ChannelTapFilesRoundTripAndCountsAreCheckedOnAccept) {
  std::vector<c32> taps;
  // 300 taps are more than "Accept" allows but may be saved and loaded. Values such as 1/7 need
  // more than six decimals, so the exact comparison below also tests the digits in the file.
  for (int i = 0; i < 300; ++i) taps.emplace_back(1.0f / static_cast<float>(i + 3), -static_cast<float>(i) * 1e-3f);
  ChannelFilterEditorDialog d(ComplexTaps(taps));
  const QString file = Path(QStringLiteral("chan.csv"));
  modaltest::AnswerNextFile(file, QStringLiteral("Data File Save Name"));
  Click(&d, QStringLiteral("Save Filter"));

  ChannelFilterEditorDialog other(GetDefaultChannelFilter());
  auto box = modaltest::AnswerNextBox();
  modaltest::AnswerNext<ChannelFilterEditorDialog>(
      [file](ChannelFilterEditorDialog* e) {
        // Registered inside the answer for the editor, because the file dialog opens on top of it
        // from the next click.
        modaltest::AnswerNextFile(file, QStringLiteral("Data File"));
        Click(e, QStringLiteral("Load Filter"));
        EXPECT_EQ(e->Table()->rowCount(), 300);
        Click(e, QStringLiteral("Accept"));  // 300 taps: refused
        EXPECT_TRUE(e->isVisible());
        e->reject();
      });
  EXPECT_EQ(other.exec(), QDialog::Rejected);
  // Rejecting closes the editor but doesn't restore the taps it was opened with, so the loaded
  // ones can still be read.
  EXPECT_EQ(ToStd(other.GetTaps()), taps);  // every tap back exactly
  EXPECT_EQ(box->title, kTapCountTitle);
  EXPECT_EQ(box->text, kTapCountText);

  struct Row {
    int taps;
    bool accepted;
  };
  for (const Row r : {Row{3, false}, Row{4, true}, Row{256, true}, Row{257, false}, Row{0, false}}) {
    // Each row overwrites the same file. Zero repeats make an empty file, which loads as a filter
    // without taps and is refused just on "Accept".
    ASSERT_TRUE(WriteText(Path(QStringLiteral("n.csv")), QString(QStringLiteral("0.5,0.25\n")).repeated(r.taps)));
    ChannelFilterEditorDialog e(GetDefaultChannelFilter());
    ASSERT_TRUE(e.LoadFile(Path(QStringLiteral("n.csv"))));
    EXPECT_EQ(e.GetTaps().Size(), r.taps);
    std::shared_ptr<modaltest::SeenBox> refusal;
    if (!r.accepted) refusal = modaltest::AnswerNextBox();
    modaltest::AnswerNext<ChannelFilterEditorDialog>(
        [r](ChannelFilterEditorDialog* x) {
          Click(x, QStringLiteral("Accept"));
          if (!r.accepted) x->reject();
        });
    EXPECT_EQ(e.exec() == QDialog::Accepted, r.accepted) << r.taps;
    if (!r.accepted) {
      EXPECT_EQ(refusal->title, kTapCountTitle) << r.taps;
    }
  }
}

// ---- multipath ---------------------------------------------------------------------------

void FillMultipath(MultiPathEditorDialog* m, double rate, double spread, int length, bool random, int seed) {
  // The fields are set through their widgets, so the dialog takes the values on the same path as
  // typed input. The box is clicked only when its state differs, since a click toggles it. The
  // seed is set last, and also while its field is disabled.
  m->SampleRateEdit()->SetFrequency(rate);
  m->DelaySpreadEdit()->SetTime(spread);
  m->FilterLengthEdit()->SetInt(length);
  if (m->RandomSeedBox()->isChecked() != random) QTest::mouseClick(m->RandomSeedBox(), Qt::LeftButton);
  m->SeedEdit()->SetInt(seed);
}

// Needs a dialog with a standard button box that has an Ok button.
void PressOk(QDialog* d) { d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); }

// Builds the taps the channel editor should hold after a generation: the generator's output, then
// scaled to unit energy. It is repeatable just for parameters with a fixed seed.
DSP::Vec<c32> Normalised(MultiPathParams p) {
  DSP::Vec<c32> t = GenerateMultiPathFilter(p);
  DSP::NormalizeFilter_32fc(t.ptr(), t.Size());
  return t;
}

// Everything that accepts a multipath dialog through the channel editor is
// in this one test: the parameters last accepted stay for the whole run,
// and the defaults are checked first.
TEST_F(FilterEditors, MultipathGenerationRemembersTheParametersOfTheRun) {
  ChannelFilterEditorDialog d(GetDefaultChannelFilter());
  // Defaults; a cancel changes nothing.
  modaltest::AnswerNext<MultiPathEditorDialog>(
      [](MultiPathEditorDialog* m) {
        EXPECT_EQ(m->windowTitle(), QStringLiteral("Generate Multipath Channel"));
        const MultiPathParams p = m->GetParams();
        EXPECT_EQ(p.sampleRate, 40e6);
        EXPECT_EQ(p.delaySpread, 1e-7);
        EXPECT_EQ(p.filterLength, 31);
        EXPECT_TRUE(p.randomSeed);
        EXPECT_EQ(p.seed, 19);
        EXPECT_FALSE(m->SeedEdit()->isEnabled());
        // Changes every field before the cancel, so that a dialog which applied edits on reject
        // would alter the taps compared below.
        FillMultipath(m, 10e6, 5e-7, 63, false, 7);
        m->reject();
      });
  Click(&d, QStringLiteral("Generate Multipath"));
  EXPECT_EQ(ToStd(d.GetTaps()), ToStd(GetDefaultChannelFilter()));

  // A fixed seed: the taps are the generator's, scaled to unit energy, and
  // the same seed gives the same taps again.
  MultiPathParams fixed;
  fixed.sampleRate = 20e6;
  fixed.delaySpread = 2e-7;
  fixed.filterLength = 63;
  fixed.randomSeed = false;
  fixed.seed = 1234;
  std::vector<c32> first;
  // The first round stores the parameters, the second checks that the reopened dialog shows them
  // and that the same seed repeats the same taps.
  for (int round = 0; round < 2; ++round) {
    modaltest::AnswerNext<MultiPathEditorDialog>(
        [fixed, round](MultiPathEditorDialog* m) {
          if (round == 1) {
            // Reopened: what was accepted last.
            const MultiPathParams p = m->GetParams();
            EXPECT_EQ(p.filterLength, 63);
            EXPECT_EQ(p.sampleRate, 20e6);
            EXPECT_EQ(p.delaySpread, 2e-7);
            EXPECT_FALSE(p.randomSeed);
            EXPECT_EQ(p.seed, 1234);
            EXPECT_TRUE(m->SeedEdit()->isEnabled());
          }
          FillMultipath(m, fixed.sampleRate, fixed.delaySpread, fixed.filterLength, false, fixed.seed);
          PressOk(m);
        });
    Click(&d, QStringLiteral("Generate Multipath"));
    const DSP::Vec<c32> t = d.GetTaps();
    ASSERT_EQ(t.Size(), 63);
    EXPECT_EQ(d.Table()->rowCount(), 63);
    // An exact match is possible because the expected taps go through the same two functions with
    // the same seed.
    EXPECT_EQ(ToStd(t), ToStd(Normalised(fixed)));
    double energy = 0;
    for (int i = 0; i < 63; ++i) energy += std::norm(std::complex<double>(t.ptr()[i]));
    EXPECT_NEAR(energy, 1.0, 1e-5);
    if (round == 0) first = ToStd(t);
    else EXPECT_EQ(ToStd(t), first);
  }

  // Cancelled after a change: taps and remembered values stay.
  modaltest::AnswerNext<MultiPathEditorDialog>(
      [](MultiPathEditorDialog* m) {
        FillMultipath(m, 1e6, 1e-6, 9, true, 3);
        m->reject();
      });
  Click(&d, QStringLiteral("Generate Multipath"));
  EXPECT_EQ(ToStd(d.GetTaps()), first);
  modaltest::AnswerNext<MultiPathEditorDialog>(
      [](MultiPathEditorDialog* m) {
        // The dialog must open with the accepted 63 and 1234, not with the 9 and 3 typed before
        // the cancel.
        EXPECT_EQ(m->GetParams().filterLength, 63);
        EXPECT_EQ(m->GetParams().seed, 1234);
        m->reject();
      });
  Click(&d, QStringLiteral("Generate Multipath"));

  // A length of 1 or less leaves no taps, normalised or not.
  for (int length : {1, 0, -4}) {
    // The dialog accepts these lengths, and each becomes the remembered one. The other fields keep
    // the values accepted before.
    modaltest::AnswerNext<MultiPathEditorDialog>(
        [length](MultiPathEditorDialog* m) {
          m->FilterLengthEdit()->SetInt(length);
          PressOk(m);
        });
    Click(&d, QStringLiteral("Generate Multipath"));
    EXPECT_EQ(d.GetTaps().Size(), 0) << length;
    EXPECT_EQ(d.Table()->rowCount(), 0);
    EXPECT_EQ(d.SpectrumPlot()->GraphCount(), 0);
  }

  // The clock seed: generations a few milliseconds apart differ.
  std::vector<c32> clocked;
  for (int round = 0; round < 2; ++round) {
    modaltest::AnswerNext<MultiPathEditorDialog>(
        [](MultiPathEditorDialog* m) {
          // Every field is set again because the length remembered from the loop above is -4.
          FillMultipath(m, 40e6, 1e-7, 31, true, 19);
          EXPECT_FALSE(m->SeedEdit()->isEnabled());
          PressOk(m);
        });
    Click(&d, QStringLiteral("Generate Multipath"));
    ASSERT_EQ(d.GetTaps().Size(), 31);
    if (round == 0) {
      clocked = ToStd(d.GetTaps());
      // Lets the clock move on, so that the second generation gets another seed than the first.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
      EXPECT_NE(ToStd(d.GetTaps()), clocked);
    }
  }
}

// The sample rate must be above zero and the length at most kMaxMultiPathTaps, the limit itself
// included. A length of 1 is accepted although it gives no taps, and a rate of 1 Hz is valid too.
// After a refusal the dialog stays open, so the answer has to reject it for exec() to return.
TEST_F(FilterEditors, MultipathDialogRefusesWhatCannotMakeAChannel) {
  struct Row {
    double rate, spread;
    int length;
    bool ok;
  };
  const Row rows[] = {{40e6, 1e-7, 31, true},        {0, 1e-7, 31, false},         {-1e6, 1e-7, 31, false},
                      {40e6, 1e-7, kMaxMultiPathTaps, true}, {40e6, 1e-7, kMaxMultiPathTaps + 1, false},
                      {40e6, 1e-7, 1, true},         {1, 1e-9, 63, true}};
  for (const Row& r : rows) {
    MultiPathParams start;
    MultiPathEditorDialog m(start);
    std::shared_ptr<modaltest::SeenBox> box;
    if (!r.ok) box = modaltest::AnswerNextBox();
    modaltest::AnswerNext<MultiPathEditorDialog>(
        [r](MultiPathEditorDialog* x) {
          FillMultipath(x, r.rate, r.spread, r.length, false, 5);
          PressOk(x);
          if (!r.ok) {
            EXPECT_TRUE(x->isVisible());
            x->reject();
          }
        });
    EXPECT_EQ(m.exec() == QDialog::Accepted, r.ok) << r.rate << " " << r.length;
    if (!r.ok) {
      EXPECT_EQ(box->count, 1);
      EXPECT_EQ(box->title, QStringLiteral("Invalid Multipath Parameters"));
    }
  }
}

// A QDialog normally presses its default button on Return or Enter. Here the keys must leave the
// dialog open, so that it is accepted by the Ok button alone.
TEST_F(FilterEditors, MultipathDialogIgnoresReturnAndEnterAndTogglesTheSeed) {
  MultiPathParams start;
  start.randomSeed = false;
  // A negative seed is valid and must come back unchanged.
  start.seed = -77;
  MultiPathEditorDialog m(start);
  EXPECT_TRUE(m.SeedEdit()->isEnabled());
  EXPECT_EQ(m.GetParams().seed, -77);
  QTest::mouseClick(m.RandomSeedBox(), Qt::LeftButton);
  EXPECT_TRUE(m.GetParams().randomSeed);
  EXPECT_FALSE(m.SeedEdit()->isEnabled());
  modaltest::AnswerNext<MultiPathEditorDialog>(
      [](MultiPathEditorDialog* x) {
        QTest::keyClick(x, Qt::Key_Return);
        QTest::keyClick(x, Qt::Key_Enter);
        EXPECT_TRUE(x->isVisible());
        PressOk(x);
      });
  EXPECT_EQ(m.exec(), QDialog::Accepted);
}

// ---- the impairments panel's button ------------------------------------------------------

TEST_F(FilterEditors, PanelTakesTheEditorsTapsOnlyWhenAccepted) {
  ImpairmentWidget panel;
  QSignalSpy changed(&panel, &ImpairmentWidget::impairmentsChanged);
  auto* button = panel.findChild<QPushButton*>(QStringLiteral("DefineChannelFilter"));
  ASSERT_NE(button, nullptr);

  modaltest::AnswerNext<ChannelFilterEditorDialog>(
      [](ChannelFilterEditorDialog* e) {
        EXPECT_EQ(e->GetTaps().Size(), 15);  // the panel's taps
        Click(e, QStringLiteral("Add Row"));
        e->reject();
      });
  QTest::mouseClick(button, Qt::LeftButton);
  // The signal is counted once per press of the button, even when the editor was rejected; what
  // must stay the same is the filter itself.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(ToStd(panel.GetChannelFilter()), ToStd(GetDefaultChannelFilter()));

  modaltest::AnswerNext<ChannelFilterEditorDialog>(
      [](ChannelFilterEditorDialog* e) {
        // Ten removals cut the 15 default taps to 5, still within the allowed 4 to 256, and take
        // the 1 at index 7 with them. The edit then gives tap 0 an imaginary part of 0.5, which
        // makes the filter easy to tell from the default.
        for (int i = 0; i < 10; ++i) Click(e, QStringLiteral("Remove Row"));
        e->Table()->item(0, 1)->setText(QStringLiteral("0.5"));
        Click(e, QStringLiteral("Accept"));
      });
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(ToStd(panel.GetChannelFilter()),
            (std::vector<c32>{c32(0, 0.5f), c32(0, 0), c32(0, 0), c32(0, 0), c32(0, 0)}));
}

}  // namespace
