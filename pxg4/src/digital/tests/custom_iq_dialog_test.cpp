/*
 * Checks the custom I/Q modulation dialog, its constellation plot and the text painter, then the
 * page that opens the dialog and the setters of that page. The dialog is driven as a user would
 * drive it, through table cells, button clicks and list choices, and the result is read from
 * GetMod(). Nested dialogs, file choosers and message boxes are answered by a ModalAnswerer, whose
 * expectations have to be queued before the action that opens them and are used in that order.
 * Many expected values depend on the table's six decimals: a point that has passed through the
 * cells is no longer the exact float it started as.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <vector>

#include "digital/apsk_dialog.h"
#include "digital/custom_iq_dialog.h"
#include "digital/diff_encoding_dialog.h"
#include "digital/mode_digital_mod.h"
#include "widgets/small_widgets.h"
#include "digital/tests/editor_test_support.h"
#include "widgets/tests/modal_answerer.h"
#include "widgets/tests/widget_test_app.h"
#include "widgets/widget_theme.h"

namespace {

using modaltest::ModalAnswerer;

using editortest::Button;
using editortest::Click;

using editortest::Column;

// Only the points are set; the differential flag, the offsets and offsetQ keep the defaults of
// CustomIQMod.
CustomIQMod Points(std::initializer_list<c32> pts) {
  CustomIQMod m;
  m.points = pts;
  return m;
}

// Does what the table does to a coordinate: prints it with six decimals and reads it back as a
// float, so 0.70710678 becomes 0.707107.
float Round6(float v) { return QString::asprintf("%f", static_cast<double>(v)).toFloat(); }

using editortest::ExecAccept;

class CustomIQDialogTest : public testing::Test {
 protected:
  // The application object has to exist before any widget is built. A failed assertion here keeps
  // the test body from running without a folder.
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(dir_.isValid());
  }
  QString Write(const QString& name, const QByteArray& content) {
    return editortest::WriteTestFile(dir_, name, content);
  }
  QTemporaryDir dir_;
};

TEST_F(CustomIQDialogTest, BuildsTheWindowFromACopy) {
  CustomIQMod in = getDQPSKMod();
  // DQPSK already has the differential flag; setting offsetQ too makes both switches start
  // checked, so neither check below can pass on a default.
  in.offsetQ = true;
  CustomIQDialog d(in);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Custom I/Q Modulation Editor"));
  EXPECT_EQ(d.size(), QSize(800, 600));
  EXPECT_EQ(d.Table()->columnCount(), 4);
  EXPECT_EQ(d.Table()->horizontalHeaderItem(1)->text(), QStringLiteral("Data"));
  EXPECT_TRUE(d.Table()->verticalHeader()->isHidden());
  EXPECT_EQ(d.Table()->verticalHeader()->defaultSectionSize(), 20);
  EXPECT_TRUE(d.DifferentialBox()->isChecked());
  EXPECT_TRUE(d.OffsetQBox()->isChecked());
  // The idle entry at index 0 plus sixteen maps at 1 to 16.
  EXPECT_EQ(d.DefaultList()->count(), 17);
  EXPECT_EQ(d.DefaultList()->itemText(0), QStringLiteral("Load Default I/Q Map"));
  EXPECT_EQ(d.DefaultList()->findData(15), -1);  // QAM4096 is not offered
  EXPECT_EQ(d.DefaultList()->itemData(16).toInt(), 16);
  // The Data column is the row index in binary; four points need two digits, so the first row
  // reads "00".
  EXPECT_EQ(Column(d.Table(), 1), (QStringList{"00", "01", "10", "11"}));
  EXPECT_EQ(d.GetMod().offsets, in.offsets);
  // Loaded through the read-back: six decimals.
  EXPECT_EQ(d.GetMod().points[0].real(), Round6(in.points[0].real()));
  EXPECT_EQ(d.Table()->item(0, 2)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
}

TEST_F(CustomIQDialogTest, DataColumnAndAcceptByPointCount) {
  // The digits are those needed for the highest index: 5 points end at index 4, "100", and a
  // single point needs none, hence the empty text. Acceptance asks for a power of two of at least
  // 2, so 1 is refused although it is 2^0.
  const struct {
    int points;
    const char* lastData;
    bool accepted;
  } cases[] = {{1, "", false}, {2, "1", true}, {3, "10", false}, {4, "11", true}, {5, "100", false}, {16, "1111", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    CustomIQMod m;
    m.points.assign(static_cast<std::size_t>(c.points), c32(0.5f, -0.5f));
    CustomIQDialog d(m);
    EXPECT_EQ(d.Table()->item(c.points - 1, 1)->text(), QString::fromLatin1(c.lastData));
    QString box;
    EXPECT_EQ(ExecAccept(d, &box), c.accepted ? 1 : 0);
    if (!c.accepted) {
      EXPECT_EQ(box, QStringLiteral("Invalid Number of States: The number of symbol states should be a power of two."));
    }
  }
}

TEST_F(CustomIQDialogTest, CellReadBack) {
  // Finite numbers are clamped to [-1, 1], so 2.5 gives 1. Text that is no finite number keeps the
  // old coordinate: "inf" in column 3 gives back -0.5 and not the limit 1. "stored" and "shown"
  // differ for 0.1234567, where the float keeps the typed digits but the cell shows six decimals.
  const struct {
    int column;
    const char* typed;
    float stored;
    const char* shown;
  } cases[] = {
      {2, "abc", 0.25f, "0.250000"},  {2, "2.5", 1.0f, "1.000000"},   {3, "-7", -1.0f, "-1.000000"},
      {2, "nan", 0.25f, "0.250000"},  {3, "inf", -0.5f, "-0.500000"}, {2, "-inf", 0.25f, "0.250000"},
      {2, "0.1234567", 0.1234567f, "0.123457"}, {3, " 0.5 ", 0.5f, "0.500000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    CustomIQDialog d(Points({{0.25f, -0.5f}, {0.75f, 0.125f}}));
    d.Table()->item(0, 0)->setText("x");  // never read back
    d.Table()->item(0, c.column)->setText(QString::fromLatin1(c.typed));
    const c32 p = d.GetMod().points[0];
    EXPECT_EQ(c.column == 2 ? p.real() : p.imag(), c.stored);
    EXPECT_EQ(d.Table()->item(0, c.column)->text(), QString::fromLatin1(c.shown));
    // The "x" put into the index column is gone, because the table is rewritten after an edit.
    EXPECT_EQ(d.Table()->item(0, 0)->text(), QStringLiteral("0"));
  }
  // The typed precision lasts until the next read-back of any cell.
  CustomIQDialog d(Points({{0.25f, -0.5f}, {0.75f, 0.125f}}));
  d.Table()->item(0, 2)->setText("0.1234567");
  d.Table()->item(1, 3)->setText("0.5");
  // The first edit left "0.123457" in the cell. The edit in row 1 reads the whole table again, so
  // the shorter text now becomes the value of row 0.
  EXPECT_EQ(d.GetMod().points[0].real(), 0.123457f);
}

TEST_F(CustomIQDialogTest, AddRemoveAndClear) {
  CustomIQDialog d(getDBPSKIQMod());
  EXPECT_TRUE(d.DifferentialBox()->isChecked());
  Click(d, "Add Symbol");
  EXPECT_EQ(d.GetMod().points.size(), 3u);
  EXPECT_EQ(d.GetMod().points[2], c32(0.0f, 0.0f));
  // The third point widens every label: two points read "0" and "1", three need two digits.
  EXPECT_EQ(Column(d.Table(), 1), (QStringList{"00", "01", "10"}));
  Click(d, "Remove Symbol");
  Click(d, "Remove Symbol");
  Click(d, "Remove Symbol");
  // Three clicks empty the table; this fourth one finds no row and must do nothing.
  Click(d, "Remove Symbol");
  EXPECT_TRUE(d.GetMod().points.empty());
  EXPECT_EQ(d.Table()->rowCount(), 0);
  // Clearing does not leave an empty table: it puts back the QPSK map and resets both flags and
  // the offsets.
  Click(d, "Clear Table");
  const CustomIQMod& m = d.GetMod();
  const CustomIQMod q = getQPSKMod();
  EXPECT_EQ(m.points, q.points);  // nearest floats to 1/sqrt(2), not six decimals
  EXPECT_FALSE(m.differential);
  EXPECT_FALSE(m.offsetQ);
  EXPECT_TRUE(m.offsets.empty());
  EXPECT_FALSE(d.DifferentialBox()->isChecked());
  EXPECT_FALSE(d.OffsetQBox()->isChecked());
}

TEST_F(CustomIQDialogTest, DefaultMapsLoadAndTheListReturnsToIdle) {
  // The list covers maps with and without the differential flag, offsets and offsetQ, so a flag
  // left over from the starting points or never copied would show.
  const struct {
    int index;
    DigitalMod mod;
  } cases[] = {{1, DigitalModBPSK}, {2, DigitalModDBPSK}, {5, DigitalModOQPSK}, {6, DigitalModPi4DQPSK},
               {10, DigitalMod16APSK}, {11, DigitalMod32APSK}, {15, DigitalModQAM1024}, {16, DigitalMod2ASK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    CustomIQDialog d(Points({{0.1f, 0.1f}, {0.2f, 0.2f}}));
    d.DefaultList()->setCurrentIndex(c.index);
    const CustomIQMod want = GetIQModulation(c.mod);
    const CustomIQMod& got = d.GetMod();
    // Fatal on purpose: the loop below indexes both vectors by the expected size.
    ASSERT_EQ(got.points.size(), want.points.size());
    for (std::size_t k = 0; k < want.points.size(); ++k) {
      // A loaded map passes through the table, so the exact coordinates have to be rounded before
      // they are compared.
      EXPECT_EQ(got.points[k], c32(Round6(want.points[k].real()), Round6(want.points[k].imag())));
    }
    EXPECT_EQ(got.differential, want.differential);
    EXPECT_EQ(got.offsets, want.offsets);
    EXPECT_EQ(got.offsetQ, want.offsetQ);
    EXPECT_EQ(d.DifferentialBox()->isChecked(), want.differential);
    EXPECT_EQ(d.OffsetQBox()->isChecked(), want.offsetQ);
    // Back at the idle entry, the same map can be chosen twice in a row; a combo box reports no
    // index change when the current entry is set again.
    EXPECT_EQ(d.DefaultList()->currentIndex(), 0);
  }
}

TEST_F(CustomIQDialogTest, SwitchesSetTheFlagsAndDifferentialNeedsOffsets) {
  // The number of offsets must be a power of two of at least 2. It need not match the number of
  // points: two offsets are accepted for the four QPSK points.
  const struct {
    std::vector<int> offsets;
    bool accepted;
  } cases[] = {{{}, false}, {{1}, false}, {{0, 1}, true}, {{0, 1, 3}, false}, {{0, 1, 3, 2}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offsets.size());
    CustomIQMod m = getQPSKMod();
    m.offsets = c.offsets;
    CustomIQDialog d(m);
    // Five pixels from the left edge hits the indicator. The middle of a wide check box can lie
    // outside the area that reacts to clicks.
    QTest::mouseClick(d.DifferentialBox(), Qt::LeftButton, {}, QPoint(5, d.DifferentialBox()->height() / 2));
    QTest::mouseClick(d.OffsetQBox(), Qt::LeftButton, {}, QPoint(5, d.OffsetQBox()->height() / 2));
    EXPECT_TRUE(d.GetMod().differential);
    EXPECT_TRUE(d.GetMod().offsetQ);
    QString box;
    EXPECT_EQ(ExecAccept(d, &box), c.accepted ? 1 : 0);
  }
}

TEST_F(CustomIQDialogTest, DifferentialOffsetsFromTheirEditor) {
  CustomIQDialog d(getQPSKMod());
  ModalAnswerer answer;
  answer.Expect<DiffEncodingDialog>([](DiffEncodingDialog* e) {
    EXPECT_TRUE(e->GetOffsets().empty());
    Click(*e, "Add Row");
    Click(*e, "Add Row");
    // Row 1, column 2 is the second offset. Row 0 is left alone and comes back as 0, which gives
    // {0, 3}.
    e->Table()->item(1, 2)->setText("3");
    Click(*e, "Accept");
  });
  answer.Expect<DiffEncodingDialog>([](DiffEncodingDialog* e) {
    // This editor is changed before it is rejected, so the final check shows that the edit was
    // dropped and not that there was none.
    Click(*e, "Remove Row");
    e->reject();
  });
  Click(d, "Define Differential Encoding");
  EXPECT_EQ(d.GetMod().offsets, (std::vector<int>{0, 3}));
  EXPECT_FALSE(d.GetMod().differential);  // the switch is the user's
  Click(d, "Define Differential Encoding");
  EXPECT_TRUE(answer.AllAnswered());
  EXPECT_EQ(d.GetMod().offsets, (std::vector<int>{0, 3}));
}

TEST_F(CustomIQDialogTest, APSKRingsReplaceThePoints) {
  CustomIQMod in = getDQPSKMod();
  CustomIQDialog d(in);
  ModalAnswerer answer;
  answer.Expect<APSK::APSKEncodingDialog>([](APSK::APSKEncodingDialog* e) {
    EXPECT_EQ(e->Rings().size(), 0u);
    e->DefaultList()->setCurrentIndex(1);
    Click(*e, "Accept");
  });
  Click(d, "Define APSK Mod");
  EXPECT_TRUE(answer.AllAnswered());
  const CustomIQMod& m = d.GetMod();
  ASSERT_EQ(m.points.size(), 16u);
  // The magnitude is compared, not the coordinates, so the angle of the first point plays no part.
  // The expected value is about 0.2751.
  EXPECT_NEAR(std::abs(m.points[0]), 0.7071067811865475 / 2.57, 1e-6);
  // The dialog began with a differential map: taking over the rings clears that flag but keeps the
  // offsets.
  EXPECT_FALSE(m.differential);
  EXPECT_FALSE(d.DifferentialBox()->isChecked());
  EXPECT_EQ(m.offsets, in.offsets);
  EXPECT_EQ(d.Table()->rowCount(), 16);
}

TEST_F(CustomIQDialogTest, ExportedFileLayoutAndRoundTrip) {
  {
    // These coordinates are exact in binary, so the file text is short and can be compared byte
    // for byte.
    CustomIQDialog d(Points({{0.5f, 0.5f}, {-0.5f, 0.5f}, {0.5f, -0.5f}, {-0.25f, -0.125f}}));
    const QString path = dir_.path() + "/four.csv";
    ModalAnswerer answer;
    answer.ExpectFile(path);
    Click(d, "Export Custom Mod");
    EXPECT_TRUE(answer.AllAnswered());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // With Differential false no offset rows are written; the OffsetQ line follows at once.
    EXPECT_EQ(f.readAll(),
              QByteArray("Version,1\nStates,4\n0.5,0.5\n-0.5,0.5\n0.5,-0.5\n-0.25,-0.125\nDifferential,false\n"
                         "OffsetQ,false\n"));
  }
  CustomIQMod in = getPi4DQPSKMod();
  in.offsetQ = true;
  CustomIQDialog out(in);
  const QString path = dir_.path() + "/pi4.csv";
  ModalAnswerer answer;
  answer.ExpectFile(path);
  // Two answers with one path: the first serves the export, the second the import.
  answer.ExpectFile(path);
  Click(out, "Export Custom Mod");
  // Starts from BPSK, which has other points than the exported map, so a match has to come from
  // the file.
  CustomIQDialog back(getBPSKIQMod());
  Click(back, "Import Custom Mod");
  EXPECT_TRUE(answer.AllAnswered());
  const CustomIQMod& m = back.GetMod();
  ASSERT_EQ(m.points.size(), in.points.size());
  for (std::size_t k = 0; k < m.points.size(); ++k) {
    // Export and import lose nothing compared with the exporting dialog. Against the original map
    // the difference may reach half a unit of the sixth decimal, 5e-7, from the rounding when that
    // dialog was filled.
    EXPECT_EQ(m.points[k], out.GetMod().points[k]);
    EXPECT_NEAR(m.points[k].real(), in.points[k].real(), 5e-7);
  }
  EXPECT_TRUE(m.differential);
  EXPECT_EQ(m.offsets, in.offsets);
  EXPECT_TRUE(m.offsetQ);
  EXPECT_TRUE(back.DifferentialBox()->isChecked());
  EXPECT_TRUE(back.OffsetQBox()->isChecked());
}

TEST_F(CustomIQDialogTest, ImportedFilesThatAreIgnoredOrRefused) {
  // No point rows follow: the count 4097 alone has to be enough for the refusal.
  QByteArray big = "Version,1\nStates,4097\n";
  // Two kinds of refusal: another version or a negative count returns false without a box, while a
  // count above 4096 also warns. Either way the points stay as they were.
  const struct {
    const char* what;
    QByteArray content;
    bool warned;
  } cases[] = {
      {"version 2", "Version,2\nStates,2\n1,0\n-1,0\nDifferential,false\nOffsetQ,false\n", false},
      {"negative states", "Version,1\nStates,-2\nDifferential,false\nOffsetQ,false\n", false},
      {"more than 4096 states", big, true},
      {"more than 4096 offsets",
       "Version,1\nStates,2\n1,0\n-1,0\nDifferential,true\nDiff States,100000\n0\n1\nOffsetQ,false\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CustomIQDialog d(getQPSKMod());
    const CustomIQMod before = d.GetMod();
    ModalAnswerer answer;
    if (c.warned) answer.ExpectBox();
    EXPECT_FALSE(d.LoadFile(Write("m.csv", c.content)));
    EXPECT_TRUE(answer.AllAnswered());
    if (c.warned) {
      ASSERT_EQ(answer.Boxes().size(), 1u);
      EXPECT_EQ(answer.Boxes()[0].title, QStringLiteral("File Warning"));
    }
    EXPECT_EQ(d.GetMod().points, before.points);
  }
  CustomIQDialog d(getQPSKMod());
  EXPECT_FALSE(d.LoadFile(dir_.path() + "/missing.csv"));
  EXPECT_EQ(d.GetMod().points.size(), 4u);
}

TEST_F(CustomIQDialogTest, ImportedNumbersAreClampedAndNonFiniteOnesAreInvalid) {
  CustomIQDialog d(getQPSKMod());
  // An import has no earlier coordinate to fall back on, so text that is no finite number becomes
  // 0, where a cell edit would keep the old value. A row with a single number gets 0 for its
  // second coordinate, and 2,-3 is clamped to (1, -1).
  ASSERT_TRUE(d.LoadFile(Write("m.csv", "Version,1\nStates,4\n2,-3\nnan,inf\nx,0.25\n0.1234567\n"
                                        "Differential,FALSE\nOffsetQ,1\n")));
  const CustomIQMod& m = d.GetMod();
  ASSERT_EQ(m.points.size(), 4u);
  EXPECT_EQ(m.points[0], c32(1.0f, -1.0f));
  EXPECT_EQ(m.points[1], c32(0.0f, 0.0f));
  EXPECT_EQ(m.points[2], c32(0.0f, 0.25f));
  EXPECT_EQ(m.points[3], c32(0.123457f, 0.0f));
  // Flags are read without regard to case, and "1" counts as true.
  EXPECT_FALSE(m.differential);
  EXPECT_TRUE(m.offsetQ);
}

TEST_F(CustomIQDialogTest, AFailedExportIsReported) {
  CustomIQDialog d(getQPSKMod());
  ModalAnswerer answer;
  answer.ExpectBox();
  // The folder does not exist, and QFile creates none, so opening the file fails.
  EXPECT_FALSE(d.SaveFile(dir_.path() + "/no/folder/m.csv"));
  ASSERT_EQ(answer.Boxes().size(), 1u);
  EXPECT_EQ(answer.Boxes()[0].title, QStringLiteral("File Warning"));
  EXPECT_EQ(answer.Boxes()[0].text, QStringLiteral("Unable to save file."));
}

TEST_F(CustomIQDialogTest, FileFromAnIndependentWriterLoads) {
  // Another program's idea of the format: CRLF line ends, nine significant digits and Python's
  // capitalised "True", none of which the dialog's own export produces in the layout test.
  const QString script = QStringLiteral(
      "import sys, csv, math\n"
      "d = sys.argv[1]\n"
      "pts = [(math.cos(2 * math.pi * k / 8), math.sin(2 * math.pi * k / 8)) for k in range(8)]\n"
      "with open(d + '/py_mod.csv', 'w', newline='') as f:\n"
      "    w = csv.writer(f, lineterminator='\\r\\n')\n"
      "    w.writerow(['Version', 1]); w.writerow(['States', len(pts)])\n"
      "    for p in pts: w.writerow(['%.9g' % p[0], '%.9g' % p[1]])\n"
      "    w.writerow(['Differential', 'True']); w.writerow(['Diff States', 4])\n"
      "    for o in (0, 2, 6, 4): w.writerow([o])\n"
      "    w.writerow(['OffsetQ', 'false'])\n");
  QProcess py;
  py.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, dir_.path()});
  // No start, no finish within 30 seconds or a non-zero exit code skips the test instead of
  // failing it.
  if (!py.waitForFinished(30000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
    GTEST_SKIP() << "python3 is missing";
  }
  CustomIQDialog d(getQPSKMod());
  ModalAnswerer answer;
  answer.ExpectFile(dir_.path() + "/py_mod.csv");
  Click(d, "Import Custom Mod");
  EXPECT_TRUE(answer.AllAnswered());
  const CustomIQMod& m = d.GetMod();
  ASSERT_EQ(m.points.size(), 8u);
  for (int k = 0; k < 8; ++k) {
    const double a = 2.0 * 3.14159265358979323846 * k / 8.0;
    // The tolerance leaves room for the six-decimal rounding, at most 5e-7, and for float
    // precision.
    EXPECT_NEAR(m.points[static_cast<std::size_t>(k)].real(), std::cos(a), 1e-6);
    EXPECT_NEAR(m.points[static_cast<std::size_t>(k)].imag(), std::sin(a), 1e-6);
  }
  EXPECT_TRUE(m.differential);
  EXPECT_EQ(m.offsets, (std::vector<int>{0, 2, 6, 4}));
  EXPECT_FALSE(m.offsetQ);
}

TEST_F(CustomIQDialogTest, PlotSquareAndPoints) {
  // The side is the shorter edge less 10 pixels on both sides, centred: 300 x 200 gives 200 - 20 =
  // 180, with left (300 - 180) / 2 = 60 and top 10.
  const struct {
    QSize size;
    QRect square;
  } cases[] = {{{300, 200}, {60, 10, 180, 180}}, {{200, 300}, {10, 60, 180, 180}}, {{121, 121}, {10, 10, 101, 101}}};
  for (const auto& c : cases) EXPECT_EQ(CustomIQPlot::PlotSquare(c.size), c.square) << c.size.width();

  // Points land where the scale puts them: (0.5, 0.5) a quarter of the
  // span right of and above the centre.
  SetPlotColorProvider(nullptr);
  CustomIQMod m = Points({{0.5f, 0.5f}, {-1.0f, 0.0f}});
  CustomIQPlot plot(&m);
  plot.resize(260, 260);
  const QImage img = plot.grab().toImage();
  // Pixels per unit: the 240 pixel square spans -1.2 to 1.2, so 120 / 1.2 = 100. Around the centre
  // (130, 130) the point (0.5, 0.5) lands at (180, 80) and (-1, 0) at (30, 130).
  const double s = (240 * 0.5) / 1.2;
  auto isRed = [&img](int x, int y) {
    const QColor c = img.pixelColor(x, y);
    return c.red() > 200 && c.green() < 80 && c.blue() < 80;
  };
  EXPECT_TRUE(isRed(130 + static_cast<int>(0.5 * s), 130 - static_cast<int>(0.5 * s)));
  EXPECT_TRUE(isRed(130 - static_cast<int>(1.0 * s), 130));
  // The mirror image below the axis must be empty; a plot with its y axis upside down would fail
  // here.
  EXPECT_FALSE(isRed(130 + static_cast<int>(0.5 * s), 130 + static_cast<int>(0.5 * s)));
  EXPECT_EQ(img.pixelColor(20, 20), QColor(255, 255, 255));
}

TEST_F(CustomIQDialogTest, MyPainterPlacesTextByAlignment) {
  QImage img(200, 50, QImage::Format_ARGB32);
  // Offsets count half text widths from x = 100: centred text starts at 100 - w/2, right-aligned
  // text at 100 - w. AlignRight combined with AlignTop is expected to start at 100, just like
  // AlignLeft.
  const struct {
    Qt::Alignment align;
    int startOffset;  // in text widths times 2
  } cases[] = {{Qt::AlignCenter, -1}, {Qt::AlignRight, -2}, {Qt::AlignLeft, 0}, {Qt::AlignRight | Qt::AlignTop, 0}};
  for (const auto& c : cases) {
    img.fill(Qt::white);
    MyPainter p(&img);
    p.setPen(Qt::black);
    const int w = p.fontMetrics().horizontalAdvance(QStringLiteral("MMMM"));
    p.DrawText(QStringLiteral("MMMM"), 100, 30, c.align);
    p.end();
    int left = -1;
    // Walks the columns from the left and stops at the first one with a dark pixel. If nothing was
    // drawn, left stays -1 and the check fails.
    for (int x = 0; x < img.width() && left < 0; ++x) {
      for (int y = 0; y < img.height(); ++y) {
        if (qGray(img.pixel(x, y)) < 128) {
          left = x;
          break;
        }
      }
    }
    // Three pixels of slack allow for the blank margin that a font leaves beside its first letter.
    EXPECT_NEAR(left, 100 + c.startOffset * w / 2, 3) << int(c.align);
  }
}

TEST_F(CustomIQDialogTest, ThePageTakesTheAcceptedConstellation) {
  ModeViewDigitalMod page;
  int updates = 0;
  QObject::connect(&page, &ModeWidget::updated, [&updates]() { ++updates; });
  ModalAnswerer answer;
  answer.Expect<CustomIQDialog>([](CustomIQDialog* d) {
    d->DefaultList()->setCurrentIndex(4);  // DQPSK
    Click(*d, "Accept");
  });
  answer.Expect<CustomIQDialog>([](CustomIQDialog* d) {
    // Clearing would switch the differential flag off, so finding it still set at the end proves
    // that the rejected copy never reached the page.
    Click(*d, "Clear Table");
    d->reject();
  });
  page.defineCustomModulation();
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(page.GetCustomMod().differential);
  EXPECT_EQ(page.GetCustomMod().offsets, getDQPSKMod().offsets);
  page.defineCustomModulation();
  EXPECT_TRUE(answer.AllAnswered());
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(page.GetCustomMod().differential);
}

}  // namespace

namespace {

// What a remote client reaches: the page's setters refuse what the editors
// never hand back, and leave the stored value and the output alone.
TEST(DigitalPageSetters, RefuseWhatTheEditorsRefuse) {
  TestApp();
  ModeViewDigitalMod page;
  page.Preset();
  int updates = 0;
  QObject::connect(&page, &ModeWidget::updated, [&updates]() { ++updates; });
  // Each refused variant starts from a valid QPSK map and breaks one rule, so the refusal can be
  // traced to that rule.
  CustomIQMod nan = getQPSKMod();
  nan.points[1] = c32(std::nanf(""), 0.0f);
  CustomIQMod inf = getQPSKMod();
  inf.points[3] = c32(0.0f, -INFINITY);
  CustomIQMod diffNoOffsets = getQPSKMod();
  diffNoOffsets.differential = true;
  CustomIQMod diffThree = diffNoOffsets;
  diffThree.offsets = {0, 1, 2};
  CustomIQMod diffFar = diffNoOffsets;
  // Two offsets are a valid count; only the value 5000 can be the reason for the refusal.
  diffFar.offsets = {0, 5000};
  CustomIQMod big;
  // 8192 is a power of two, so only the upper limit can refuse it; 4096 below is the largest size
  // taken.
  big.points.assign(8192, c32(0.5f, 0.5f));
  CustomIQMod max;
  max.points.assign(4096, c32(0.5f, 0.5f));
  const struct {
    const char* what;
    CustomIQMod mod;
    bool taken;
  } cases[] = {
      {"one point", Points({{1.0f, 0.0f}}), false},
      {"three points", Points({{1.0f, 0.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}}), false},
      {"NaN coordinate", nan, false},
      {"infinite coordinate", inf, false},
      {"differential without offsets", diffNoOffsets, false},
      {"three offsets", diffThree, false},
      {"offset beyond 4096", diffFar, false},
      {"8192 points", big, false},
      {"4096 points", max, true},
      {"2 points", Points({{1.0f, 0.0f}, {-1.0f, 0.0f}}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken again for every case, because the accepted ones change the stored map and the update
    // count.
    const CustomIQMod before = page.GetCustomMod();
    const int updatesBefore = updates;
    QString why;
    EXPECT_EQ(page.setCustomMod(c.mod, &why), c.taken);
    if (c.taken) {
      EXPECT_EQ(page.GetCustomMod().points.size(), c.mod.points.size());
      EXPECT_EQ(updates, updatesBefore + 1);
    } else {
      EXPECT_FALSE(why.isEmpty());
      EXPECT_EQ(page.GetCustomMod().points, before.points);
      EXPECT_EQ(updates, updatesBefore);
    }
  }
  // Empty text is accepted. A space is refused here, although a text file may hold white space
  // around its digits.
  const struct {
    QString bits;
    bool taken;
  } bitCases[] = {{"0110", true}, {"", true}, {"01a", false}, {"0 1", false},
                  {QString(kMaxBitSequenceLength + 1, QLatin1Char('1')), false}};
  for (const auto& c : bitCases) {
    // Puts a known value in place first, so that a refused sequence can be seen to have left it
    // alone.
    page.setDataSequence(QStringLiteral("1"));
    EXPECT_EQ(page.setDataSequence(c.bits), c.taken) << c.bits.left(8).toStdString();
    EXPECT_EQ(page.GetDataSequence(), c.taken ? c.bits : QStringLiteral("1"));
  }
}

}  // namespace
