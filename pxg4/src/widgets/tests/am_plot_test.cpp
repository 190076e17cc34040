/*
 * Paints an AMPlot off screen and judges the picture by its pixels: grid and text by exact colour,
 * the trace by how red a pixel is. The fixture builds a plot with known colours and ranges, and
 * Paint() turns its present state into an image. Most tests change the plot or its graph, paint
 * again and compare counts. The last two take the data lock, on the painting thread and on
 * another, and require a repaint to finish quickly with a trace still visible.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "widgets/am_plot.h"
#include "widgets/tests/widget_test_app.h"
#include "widgets/widget_theme.h"

namespace {

// Pure red and pure blue, with green text on white, so that a pixel's colour tells which part of
// the plot drew it.
const QColor kTrace(255, 0, 0);
const QColor kGrid(0, 0, 255);

// Exact matches only: a pixel blended at an edge is not counted.
int CountColour(const QImage& image, const QColor& colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == colour) ++n;
    }
  }
  return n;
}

// Trace pixels count exactly; antialiased edges blend, so count every pixel
// that is mostly red as trace.
int CountTrace(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Red half blended with white, (255, 127, 127), still counts. Grid blue fails on red, and
      // text green (0, 128, 0) or white fails on green.
      if (c.red() > 128 && c.green() < 128 && c.blue() < 128) ++n;
    }
  }
  return n;
}

class Plot : public testing::Test {
 protected:
  void SetUp() override {
    // A QWidget needs a QApplication, so this must come before the plot is built.
    TestApp();
    plot_ = std::make_unique<AMPlot>();
    // The lambda reads colors_ at each call, so a test can change a colour later without
    // registering again.
    SetPlotColorProvider([this] { return colors_; });
    colors_.background = QColor(255, 255, 255);
    colors_.text = QColor(0, 128, 0);
    colors_.graticule = kGrid;
    colors_.trace = kTrace;
    plot_->resize(400, 300);
    plot_->SetXRange(0, 10);
    plot_->SetYRange(-1, 1);
  }
  void TearDown() override {
    // The plot goes first, then the provider, whose captured `this` must not outlive the fixture.
    plot_.reset();
    SetPlotColorProvider(nullptr);
  }

  // Paints synchronously; a hang fails by the test's time-out.
  QImage Paint() {
    QElapsedTimer t;
    t.start();
    // RGB32 makes every pixel opaque, which the exact comparison with opaque QColors relies on.
    QImage image = plot_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Reached only once grab() has returned, so this catches slow painting.
    EXPECT_LT(t.elapsed(), 5000);
    return image;
  }

  PlotColors colors_;
  std::unique_ptr<AMPlot> plot_;
};

TEST_F(Plot, VerticalLabelsFromTopToBottom) {
  plot_->SetYRange(0, 1);
  // Eleven labels for ten equal steps, the maximum first.
  EXPECT_EQ(plot_->VerticalLabels(),
            (QStringList{"1", "0.9", "0.8", "0.7", "0.6", "0.5", "0.4", "0.3", "0.2", "0.1", "0"}));
  plot_->SetYRange(-1.5, 1.5);
  EXPECT_EQ(plot_->VerticalLabels().first(), "1.5");
  // 1.5 - 5 * 0.3 is the middle of the range, and it must read "0", with no rounding residue or
  // minus sign.
  EXPECT_EQ(plot_->VerticalLabels()[5], "0");
  EXPECT_EQ(plot_->VerticalLabels().last(), "-1.5");
  plot_->SetYRange(-100, 100);
  EXPECT_EQ(plot_->VerticalLabels()[1], "80");
}

TEST(PlotText, TrimTrailingZeros) {
  struct Row {
    const char* in;
    const char* out;
  };
  // "100" has no decimal point, so its zeros are part of the number and stay.
  const Row rows[] = {{"2.500000", "2.5"}, {"10.000000", "10"}, {"-0.100000", "-0.1"}, {"100", "100"}, {"nan", "nan"}};
  for (const Row& r : rows) {
    QString s = QString::fromLatin1(r.in);
    TrimTrailingZeros(s);
    EXPECT_EQ(s, QString::fromLatin1(r.out)) << r.in;
  }
}

TEST_F(Plot, EmptyPlotDrawsFrameAndGridOnly) {
  const QImage image = Paint();
  EXPECT_GT(CountColour(image, kGrid), 1000);
  EXPECT_EQ(CountTrace(image), 0);
  EXPECT_GT(CountColour(image, colors_.text), 0);  // labels
}

TEST_F(Plot, SeriesTypes) {
  struct Row {
    // An int, so that the table can also hold 3 and -1, which must draw nothing.
    int type;
    QVector<QPointF> points;
    bool drawn;
  };
  const Row rows[] = {
      {AMGraph::Line, {{5, 0}}, false},  // one point of a line: nothing to see
      {AMGraph::Markers, {{5, 0}}, true},
      {AMGraph::LineAndMarkers, {{5, 0}}, true},
      {AMGraph::Line, {{0, -1}, {10, 1}}, true},
      {3, {{0, -1}, {5, 0}, {10, 1}}, false},
      {-1, {{0, -1}, {10, 1}}, false},
      {AMGraph::Line, {}, false},
  };
  for (const Row& r : rows) {
    // Each row starts without the previous graph, so the trace pixels are its own.
    plot_->ClearGraphs();
    AMGraph* g = plot_->AddGraph();
    g->SetGraphType(static_cast<AMGraph::GraphType>(r.type));
    g->points = r.points;
    EXPECT_EQ(CountTrace(Paint()) > 0, r.drawn) << "type " << r.type << ", " << r.points.size() << " points";
  }
}

TEST_F(Plot, OneMarkerIsASmallCross) {
  AMGraph* g = plot_->AddGraph();
  g->SetGraphType(AMGraph::Markers);
  g->points = {{5, 0}};
  const int n = CountTrace(Paint());
  // Two pixels each way make a cross of about 5 + 5 - 1 = 9 pixels. The bounds leave room for
  // blending but exclude a single dot.
  EXPECT_GT(n, 4);
  EXPECT_LT(n, 40);  // 2 pixels each way, whatever the scale
}

TEST_F(Plot, AwkwardDataPaintsWithoutFaultOrHang) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* what;
    double x0, x1, y0, y1;
    QVector<QPointF> points;
    // Holds for all three graph types, so a drawn row needs a visible point and a visible line. In
    // "nan points" the finite neighbours (3, 0.5) and (4, -0.5) give the line.
    bool drawn;
  };
  const Row rows[] = {
      {"equal x ends", 3, 3, -1, 1, {{3, 0}, {3, 1}}, false},
      {"equal y ends", 0, 10, 2, 2, {{1, 2}, {5, 2}}, false},
      {"all zero", 0, 0, 0, 0, {{0, 0}}, false},
      {"nan range", nan, 10, -1, 1, {{1, 0}, {2, 0}}, false},
      {"infinite range", -inf, inf, -1, 1, {{1, 0}, {2, 0}}, false},
      {"reversed x", 10, 0, -1, 1, {{0, -1}, {10, 1}}, true},
      {"nan points", 0, 10, -1, 1, {{0, 0}, {nan, 0.5}, {2, nan}, {3, 0.5}, {4, -0.5}, {nan, nan}}, true},
      {"infinite points", 0, 10, -1, 1, {{0, 0}, {inf, 0}, {5, -inf}, {6, 0}, {7, 0.5}}, true},
      {"far outside", 0, 10, -1, 1, {{-1e300, -1e300}, {5, 0}, {1e300, 1e300}}, true},
      {"huge x span", -1e308, 1e308, -1, 1, {{-1e308, -1}, {0, 0}, {1e308, 1}}, true},
      // Labels of 300 digits leave no width for the plot itself.
      {"huge y span", 0, 10, -1e308, 1e308, {{0, -1e308}, {5, 0}, {10, 1e308}}, false},
      {"tiny span", 0, 1e-300, 0, 1e-300, {{0, 0}, {1e-300, 1e-300}}, true},
  };
  // In the "huge x span" row, 1e308 - (-1e308) exceeds the largest double, about 1.8e308, yet the
  // trace must still appear.
  for (const Row& r : rows) {
    plot_->SetXRange(r.x0, r.x1);
    plot_->SetYRange(r.y0, r.y1);
    for (int type : {AMGraph::Markers, AMGraph::Line, AMGraph::LineAndMarkers}) {
      plot_->ClearGraphs();
      AMGraph* g = plot_->AddGraph();
      g->SetGraphType(static_cast<AMGraph::GraphType>(type));
      g->points = r.points;
      const QImage image = Paint();
      EXPECT_EQ(CountTrace(image) > 0, r.drawn) << r.what << ", type " << type;
    }
  }
  // Odd line widths and a plot too small for its labels.
  plot_->SetXRange(0, 10);
  plot_->SetYRange(-1, 1);
  plot_->ClearGraphs();
  AMGraph* g = plot_->AddGraph();
  g->points = {{0, 0}, {10, 1}};
  // No pixels are checked here: painting only has to return in time for each width.
  for (float w : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
    g->SetLineWidth(w);
    Paint();
  }
  plot_->resize(30, 20);
  plot_->SetTitle("A title taller than the plot");
  Paint();
}

TEST_F(Plot, TitleMovesThePlotDown) {
  const auto firstGridRow = [](const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // The topmost row with a pure grid pixel marks where the plot area begins; -1 means that
        // no such pixel exists.
        if (image.pixelColor(x, y) == kGrid) return y;
      }
    }
    return -1;
  };
  const int without = firstGridRow(Paint());
  plot_->SetTitle("Filter Response");
  const int with = firstGridRow(Paint());
  EXPECT_GT(with, without + 5);
  plot_->ClearTitle();
  EXPECT_EQ(firstGridRow(Paint()), without);
}

TEST_F(Plot, NewColoursShowAtTheNextRepaint) {
  EXPECT_EQ(Paint().pixelColor(0, 0), QColor(255, 255, 255));
  // The plot is not told of the change; the next paint has to ask the provider again.
  colors_.background = QColor(17, 17, 17);
  colors_.trace = QColor(255, 255, 0);
  EXPECT_EQ(Paint().pixelColor(0, 0), QColor(17, 17, 17));
  SetPlotColorProvider(nullptr);  // the light defaults
  EXPECT_EQ(Paint().pixelColor(0, 0), QColor(255, 255, 255));
}

TEST_F(Plot, PaintingWhileThisThreadHoldsTheLockDrawsTheLastCopy) {
  AMGraph* g = plot_->AddGraph();
  g->points = {{0, -1}, {10, 1}};
  const int before = CountTrace(Paint());
  ASSERT_GT(before, 0);

  plot_->LockData();
  g->points.clear();  // half-way through an edit
  QElapsedTimer t;
  t.start();
  const int during = CountTrace(Paint());
  EXPECT_LT(t.elapsed(), 1000);
  // An equal count shows that the repaint did not use the emptied points.
  EXPECT_EQ(during, before);
  EXPECT_FALSE(plot_->TryLockData(10));  // no second lock from the owner
  plot_->UnlockData();

  // With the lock free again, the repaint takes up the cleared points.
  EXPECT_EQ(CountTrace(Paint()), 0);
}

TEST_F(Plot, WriterOnAnotherThread) {
  AMGraph* g = plot_->AddGraph();
  g->points = {{0, 0}, {10, 1}};
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread writer([&] {
    int n = 0;
    while (!stop.load()) {
      plot_->LockData();
      g->points.clear();
      // 51 points from x = 0 to 50 * 0.2 = 10 fill the whole range, and n shifts the sine so that
      // successive frames differ.
      for (int i = 0; i <= 50; ++i) g->points.append(QPointF(i * 0.2, std::sin(0.1 * (i + n))));
      plot_->UnlockData();
      if (plot_->TryLockData(1)) {
        g->SetGraphType(n % 2 ? AMGraph::Line : AMGraph::LineAndMarkers);
        plot_->UnlockData();
      }
      ++n;
      frames.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // The points are empty for a moment in each round, but only under the lock, so no paint may come
  // out without a trace. EXPECT rather than ASSERT matters here: returning before join() would
  // destroy a running std::thread and end the program.
  for (int i = 0; i < 30; ++i) EXPECT_GT(CountTrace(Paint()), 0);
  stop.store(true);
  writer.join();
  EXPECT_GT(frames.load(), 0);

  // A writer that holds the lock long makes a repaint fall back, not wait.
  std::atomic<bool> locked{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    plot_->LockData();
    // Set only after the lock is taken, so the paint below surely meets a held lock.
    locked.store(true);
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    plot_->UnlockData();
  });
  while (!locked.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  QElapsedTimer t;
  t.start();
  EXPECT_GT(CountTrace(Paint()), 0);
  EXPECT_LT(t.elapsed(), 1000);
  EXPECT_FALSE(plot_->TryLockData(5));
  release.store(true);
  holder.join();
  // The holder has been joined, so the lock is free; a successful try must be paired with an
  // unlock.
  EXPECT_TRUE(plot_->TryLockData(100));
  plot_->UnlockData();
}

}  // namespace
