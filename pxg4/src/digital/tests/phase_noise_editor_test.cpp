/*
 * Drives a phase noise editing dialog through table cells, buttons, keys and files, and checks
 * that the table, the stored points and the plot stay in step. Points hold offsets in Hz while the
 * table shows kHz, so expected values differ by a factor of 1000 between the two. Message boxes
 * and file dialogs are modal, so their answers must be set up before the call that opens them. The
 * last two tests paint the plot into an image without showing it and look for the curve's red
 * pixels.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "digital/phase_noise_editor.h"
#include "widgets/small_widgets.h"
#include "digital/tests/editor_test_support.h"
#include "widgets/tests/modal_answerer.h"
#include "widgets/tests/widget_test_app.h"

namespace {

class PhaseNoiseEditorTest : public testing::Test {
 protected:
  // Runs before each test body because Qt widgets can't be constructed without an application
  // object.
  void SetUp() override { TestApp(); }

  // Finds a button by its exact caption. The tests click the result directly, so pass a caption
  // the dialog really has; no match records a failure and yields null.
  static QPushButton* Button(QWidget& w, const char* text) {
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
      if (b->text() == QLatin1String(text)) return b;
    }
    ADD_FAILURE() << "no button " << text;
    return nullptr;
  }

  static QString Cell(const PhaseNoiseEditor& e, int r, int c) { return e.Table()->item(r, c)->text(); }

  QString Write(const QString& name, const QByteArray& content) {
    return editortest::WriteTestFile(dir_, name, content);
  }

  QTemporaryDir dir_;
};

TEST_F(PhaseNoiseEditorTest, TableShowsKHzAndDbc) {
  PhaseNoiseEditor e(GetDefaultPhaseNoiseCurve());
  EXPECT_EQ(e.windowTitle(), QStringLiteral("Phase Noise Editor"));
  EXPECT_EQ(e.Table()->horizontalHeaderItem(0)->text(), QStringLiteral("Offset (kHz)"));
  EXPECT_EQ(e.Table()->horizontalHeaderItem(1)->text(), QStringLiteral("dBc"));
  ASSERT_EQ(e.Table()->rowCount(), 10);
  EXPECT_EQ(Cell(e, 0, 0), QStringLiteral("1.000"));
  EXPECT_EQ(Cell(e, 0, 1), QStringLiteral("-80.00"));
  EXPECT_EQ(Cell(e, 9, 0), QStringLiteral("2000.000"));
  EXPECT_TRUE(e.Table()->item(0, 0)->textAlignment() & Qt::AlignRight);
  EXPECT_EQ(e.Plot()->Points().size(), 10);
  EXPECT_EQ(e.size(), QSize(1000, 500));
}

// Typed values are held to the curve's limits; text that is not a finite
// number takes back the stored value.
TEST_F(PhaseNoiseEditorTest, CellEditsAreClampedAndValidated) {
  // Each case starts from 10 kHz and -100 dBc, so "10.000" or "-100.00" in the last column means
  // the typed text was refused. Numbers outside 1 to 2000 kHz or -145 to -10 dBc move to the
  // nearer limit. 1e999 is refused rather than clamped, as it is too large for a double.
  const struct {
    int column;
    const char* typed;
    const char* shown;
  } cases[] = {
      {0, "0.5", "1.000"},      {0, "5000", "2000.000"}, {0, "-3", "1.000"},  {0, "12.5", "12.500"},
      {1, "-200", "-145.00"},   {1, "0", "-10.00"},       {1, "-99.5", "-99.50"},
      {0, "abc", "10.000"},     {0, "nan", "10.000"},     {0, "inf", "10.000"}, {0, "1e999", "10.000"},
      {1, "nan", "-100.00"},    {1, "-inf", "-100.00"},   {1, "", "-100.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in column " + std::to_string(c.column));
    PhaseNoiseEditor e({{10000.0, -100.0}});
    // Setting an item's text makes the table widget emit its change signal, so the editor reacts
    // as it does to typing.
    e.Table()->item(0, c.column)->setText(QString::fromLatin1(c.typed));
    EXPECT_EQ(Cell(e, 0, c.column), QString::fromLatin1(c.shown));
    const auto points = e.GetPoints();
    ASSERT_EQ(points.size(), 1);
    EXPECT_TRUE(std::isfinite(points[0].offset) && std::isfinite(points[0].level));
  }
}

TEST_F(PhaseNoiseEditorTest, EditThatPassesANeighbourReordersAtOnce) {
  PhaseNoiseEditor e({{1e3, -80.0}, {1e4, -100.0}, {1e5, -120.0}});
  // 50 kHz passes the neighbour at 10 kHz but not the one at 100 kHz, so the edited point moves
  // from row 0 to row 1 and takes its -80 dBc along.
  e.Table()->item(0, 0)->setText("50");
  EXPECT_EQ(Cell(e, 0, 0), QStringLiteral("10.000"));
  EXPECT_EQ(Cell(e, 1, 0), QStringLiteral("50.000"));
  EXPECT_EQ(Cell(e, 1, 1), QStringLiteral("-80.00"));
  EXPECT_EQ(e.GetPoints()[1].offset, 50000.0);
  EXPECT_EQ(e.Plot()->Points()[1].offset, 50000.0);
}

TEST_F(PhaseNoiseEditorTest, AddDeleteClearAndDefaultButtons) {
  PhaseNoiseEditor e({});
  Button(e, "Add Point")->click();
  ASSERT_EQ(e.Table()->rowCount(), 1);
  EXPECT_EQ(Cell(e, 0, 0), QStringLiteral("10.000"));
  EXPECT_EQ(Cell(e, 0, 1), QStringLiteral("-100.00"));
  Button(e, "Add Point")->click();
  EXPECT_EQ(e.GetPoints().size(), 2);
  EXPECT_EQ(e.GetPoints()[1].level, -100.0);

  // Replaces the two added points instead of appending to them: ten rows, not twelve.
  Button(e, "Load Default")->click();
  EXPECT_EQ(e.Table()->rowCount(), 10);
  // The bottom row goes, whatever is selected.
  e.Table()->setCurrentCell(2, 0);
  Button(e, "Delete Points")->click();
  EXPECT_EQ(e.Table()->rowCount(), 9);
  EXPECT_EQ(e.GetPoints().back().offset, GetDefaultPhaseNoiseCurve()[8].offset);
  EXPECT_EQ(e.GetPoints()[2].offset, GetDefaultPhaseNoiseCurve()[2].offset);

  Button(e, "Clear Points")->click();
  EXPECT_EQ(e.Table()->rowCount(), 0);
  Button(e, "Delete Points")->click();  // nothing to delete
  EXPECT_TRUE(e.GetPoints().isEmpty());
  EXPECT_TRUE(e.Plot()->Points().isEmpty());
}

TEST_F(PhaseNoiseEditorTest, ExportedDefaultCurveImportsBackTheSame) {
  PhaseNoiseEditor e(GetDefaultPhaseNoiseCurve());
  const QString path = dir_.path() + "/pn.csv";
  ASSERT_TRUE(e.ExportFile(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  ASSERT_EQ(lines.size(), 11);  // ten lines and the empty rest after the last line feed
  EXPECT_TRUE(lines.last().isEmpty());
  // The file holds offsets in Hz and starts with data, not a heading: the first line reads as 1000
  // and -80.
  const QList<QByteArray> first = lines[0].split(',');
  ASSERT_EQ(first.size(), 2);
  EXPECT_EQ(first[0].toDouble(), 1000.0);
  EXPECT_EQ(first[1].toDouble(), -80.0);

  PhaseNoiseEditor back({});
  ASSERT_TRUE(back.ImportFile(path));
  const auto want = GetDefaultPhaseNoiseCurve();
  const auto got = back.GetPoints();
  ASSERT_EQ(got.size(), want.size());
  for (int k = 0; k < want.size(); ++k) {
    // Exact comparison: the exported text must carry enough digits to read back as the same
    // double.
    EXPECT_EQ(got[k].offset, want[k].offset) << k;
    EXPECT_EQ(got[k].level, want[k].level) << k;
  }
}

TEST_F(PhaseNoiseEditorTest, ImportKeepsNumericLinesSortedAndClamped) {
  PhaseNoiseEditor e({});
  // Four of the eight lines survive. The heading, the line with one field and the lines with nan
  // and inf are dropped. 500 Hz rises to 1000, 5 MHz at -200 comes down to 2 MHz at -145, and the
  // result is sorted by offset.
  ASSERT_TRUE(e.ImportFile(Write("pn.csv",
                                 "Offset,Level\n"
                                 "100000,-120\n"
                                 "500,-90\n"
                                 "5000000,-200\n"
                                 "20000\n"
                                 "nan,-100\n"
                                 "30000,inf\n"
                                 "10000,-95\n")));
  const auto got = e.GetPoints();
  ASSERT_EQ(got.size(), 4);
  EXPECT_EQ(got[0].offset, 1000.0);
  EXPECT_EQ(got[0].level, -90.0);
  EXPECT_EQ(got[1].offset, 10000.0);
  EXPECT_EQ(got[2].offset, 100000.0);
  EXPECT_EQ(got[3].offset, 2e6);
  EXPECT_EQ(got[3].level, -145.0);
  EXPECT_EQ(e.Table()->rowCount(), 4);
}

TEST_F(PhaseNoiseEditorTest, FailedImportAndExportAreReportedAndChangeNothing) {
  PhaseNoiseEditor e(GetDefaultPhaseNoiseCurve());
  auto boxes = modaltest::ModalAnswerer::All();
  EXPECT_FALSE(e.ImportFile(dir_.path() + "/missing.csv"));
  EXPECT_EQ(e.GetPoints().size(), 10);
  EXPECT_FALSE(e.ExportFile(dir_.path() + "/no/folder/pn.csv"));
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Unable to open file."));
  EXPECT_EQ(boxes.Boxes()[1].title, QStringLiteral("File Warning"));
  EXPECT_EQ(boxes.Boxes()[1].text, QStringLiteral("Unable to save file."));
}

// "Export" and "Import" go through the save and open dialogs; a cancelled
// dialog changes nothing.
TEST_F(PhaseNoiseEditorTest, ButtonsAskForTheFile) {
  const QString target = dir_.path() + "/exported.csv";
  PhaseNoiseEditor e({{2e4, -95.0}, {3e5, -120.5}});
  modaltest::AnswerNextFile(target, QStringLiteral("Save Phase Noise"));
  Button(e, "Export")->click();
  ASSERT_TRUE(QFile::exists(target));

  PhaseNoiseEditor back(GetDefaultPhaseNoiseCurve());
  // An empty name is what Qt's file dialogs return when the user cancels.
  modaltest::AnswerNextFile(QString());
  Button(back, "Import")->click();
  EXPECT_EQ(back.GetPoints().size(), 10);
  modaltest::AnswerNextFile(target);
  Button(back, "Import")->click();
  const auto got = back.GetPoints();
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(got[0].offset, 2e4);
  EXPECT_EQ(got[1].level, -120.5);
}

TEST_F(PhaseNoiseEditorTest, ReturnAndEnterNeverCloseCancelAndEscapeReject) {
  PhaseNoiseEditor e(GetDefaultPhaseNoiseCurve());
  e.show();
  QTest::keyClick(&e, Qt::Key_Return);
  QTest::keyClick(&e, Qt::Key_Enter);
  // Nor from the table, where the user types.
  e.Table()->setFocus();
  // A key the table does not accept is passed on to its parent, so the dialog must ignore it by
  // this route as well.
  QTest::keyClick(e.Table(), Qt::Key_Return);
  QTest::keyClick(e.Table(), Qt::Key_Enter);
  EXPECT_TRUE(e.isVisible());
  QTest::keyClick(&e, Qt::Key_Escape);
  EXPECT_FALSE(e.isVisible());
  EXPECT_EQ(e.result(), QDialog::Rejected);

  PhaseNoiseEditor c(GetDefaultPhaseNoiseCurve());
  c.show();
  c.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
  EXPECT_EQ(c.result(), QDialog::Rejected);
}

// Pixels of the user's curve: pure red on a white background.
int RedPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // On white, a red cover of a leaves green and blue at 255 * (1 - a), so a pixel counts from
      // about 69 % cover and the faint edges of antialiased lines are left out.
      if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++n;
    }
  }
  return n;
}

// The size is fixed so that pixel counts and positions from separate calls compare. A new QImage
// holds undefined pixels, hence the white fill before painting.
QImage Render(PhaseNoisePlot& plot) {
  plot.resize(500, 400);
  QImage image(plot.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  plot.render(&image);
  return image;
}

TEST_F(PhaseNoiseEditorTest, PlotDrawsSegmentsBetweenConsecutivePointsOnly) {
  PhaseNoisePlot plot;
  plot.SetImpairment({});
  const int legendOnly = RedPixels(Render(plot));  // "User phase noise" in red
  EXPECT_GT(legendOnly, 0);
  // One point has no partner to form a segment, so the red count must equal the legend's exactly.
  plot.SetImpairment({{1e4, -100.0}});
  EXPECT_EQ(RedPixels(Render(plot)), legendOnly);
  plot.SetImpairment({{1e3, -80.0}, {2e6, -140.0}});
  EXPECT_GT(RedPixels(Render(plot)), legendOnly + 200);
}

// The curve's points land where the axes put them: a horizontal segment at
// -105 dBc/Hz (between grid lines) from 10 kHz to 100 kHz runs at 55 % of
// the plot's height and spans log10(1e4) .. log10(1e5) of the 1 kHz .. 2 MHz
// axis.
TEST_F(PhaseNoiseEditorTest, PlotMapsOffsetsLogarithmically) {
  PhaseNoisePlot plot;
  plot.SetImpairment({{1e4, -105.0}, {1e5, -105.0}});
  const QImage image = Render(plot);
  // The margins repeat the plot's own layout, measured with its font; a change to the plot's
  // margins must be made here too.
  const QFontMetrics fm(plot.font());
  const int left = fm.horizontalAdvance(QStringLiteral("  -100.0  "));
  const int top = fm.height();
  const int right = plot.width() - 1 - fm.height();
  const int bottom = plot.height() - 1 - fm.height();
  // With a font height of 16, top is 16 and bottom 383, so 0.55 * 368 rounds to 202 and midY is
  // 218.
  const int midY = top + static_cast<int>(std::lround(0.55 * (bottom - top + 1)));
  // log10 of 1 kHz is 3 and the span is 3.301, so 10 kHz lies at 30.3 % of the width and 100 kHz
  // at 60.6 %. On a linear axis they would lie at about 0.5 % and 5 %, and the check halfway
  // between them would find no red.
  const double span = std::log10(2e6) - 3.0;
  const int x10k = left + static_cast<int>(std::lround((4.0 - 3.0) / span * (right - left)));
  const int x100k = left + static_cast<int>(std::lround((5.0 - 3.0) / span * (right - left)));
  auto redNear = [&](int x, int y) {
    for (int dy = -2; dy <= 2; ++dy) {
      const QColor c = image.pixelColor(x, y + dy);
      // Antialiased: the line may cover two rows at half strength.
      if (c.red() - std::max(c.green(), c.blue()) > 100) return true;
    }
    return false;
  };
  EXPECT_TRUE(redNear((x10k + x100k) / 2, midY));
  // The probes stay 3 pixels inside and 6 outside the ends, which leaves room for rounding and the
  // width of the pen.
  EXPECT_TRUE(redNear(x10k + 3, midY));
  EXPECT_FALSE(redNear(x10k - 6, midY));
  EXPECT_FALSE(redNear(x100k + 6, midY));
}

}  // namespace
