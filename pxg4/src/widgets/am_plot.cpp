#include "widgets/am_plot.h"

#include <QFontMetrics>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <pxk/assert.h>

#include "widgets/widget_theme.h"

namespace {

// How long a repaint waits for a writer on another thread before it draws
// the previous copy and tries again a little later.
constexpr int kPaintLockWaitMs = 50;
constexpr int kPaintRetryMs = 30;

QString LabelText(double value) {
  QString text = QString::asprintf("%f", value);
  TrimTrailingZeros(text);
  return text;
}

// Clips the segment a-b to r (Liang-Barsky) in doubles. Points far outside
// the plot are cut here rather than handed to the rasteriser, whose fixed
// point coordinates overflow for them.
bool ClipSegment(const QRectF& r, QPointF& a, QPointF& b) {
  const double dx = b.x() - a.x();
  const double dy = b.y() - a.y();
  double t0 = 0;
  double t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  const QPointF start = a;
  a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
  b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
  return true;
}

bool Finite(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

}  // namespace

void TrimTrailingZeros(QString& text) {
  if (!text.contains(QLatin1Char('.'))) return;
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
}

AMPlot::AMPlot(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }

AMPlot::~AMPlot() { ClearGraphs(); }

void AMPlot::SetXRange(double minimum, double maximum) {
  xMin_ = minimum;
  xMax_ = maximum;
}

void AMPlot::SetYRange(double minimum, double maximum) {
  yMin_ = minimum;
  yMax_ = maximum;
}

AMGraph* AMPlot::AddGraph() {
  auto* graph = new AMGraph;
  graphs_.append(graph);
  return graph;
}

AMGraph* AMPlot::Graph(int index) const {
  PXG_ASSERT(index >= 0 && index < graphs_.size());
  return graphs_[index];
}

void AMPlot::ClearGraphs() {
  qDeleteAll(graphs_);
  graphs_.clear();
}

void AMPlot::LockData() const {
  // Locking twice from one thread would wait forever on a plain mutex.
  PXG_ASSERT_MSG(lockOwner_.load() != QThread::currentThread(), "plot data locked twice by one thread");
  dataMutex_.lock();
  lockOwner_.store(QThread::currentThread());
}

void AMPlot::UnlockData() const {
  lockOwner_.store(nullptr);
  dataMutex_.unlock();
}

bool AMPlot::TryLockFor(int milliseconds) const {
  // Polled rather than a timed lock: the waits are short (a frame at most)
  // and the timed forms of the standard mutex are invisible to
  // ThreadSanitizer on this toolchain.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
  while (!dataMutex_.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

bool AMPlot::TryLockData(int milliseconds) const {
  if (lockOwner_.load() == QThread::currentThread()) return false;
  if (!TryLockFor(milliseconds)) return false;
  lockOwner_.store(QThread::currentThread());
  return true;
}

QStringList AMPlot::VerticalLabels() const {
  QStringList labels;
  double tenth = (yMax_ - yMin_) / 10;
  // Ends of opposite sign near the largest double: their difference alone
  // overflows.
  if (!std::isfinite(tenth)) tenth = yMax_ / 10 - yMin_ / 10;
  for (int i = 0; i < 11; ++i) labels << LabelText(yMax_ - tenth * i);
  return labels;
}

bool AMPlot::TakeSeriesCopy() {
  // This thread is in the middle of changing the series: keep the last copy.
  if (lockOwner_.load() == QThread::currentThread()) return true;
  if (!TryLockFor(kPaintLockWaitMs)) return false;
  paintCopy_.clear();
  paintCopy_.reserve(graphs_.size());
  for (const AMGraph* g : graphs_) paintCopy_.append(SeriesCopy{g->points, g->lineWidth, g->graphType});
  dataMutex_.unlock();
  return true;
}

void AMPlot::paintEvent(QPaintEvent*) {
  if (!TakeSeriesCopy()) QTimer::singleShot(kPaintRetryMs, this, [this] { update(); });

  const PlotColors colors = CurrentPlotColors();
  background_ = colors.background;
  textColor_ = colors.text;

  QPainter painter(this);
  painter.fillRect(rect(), background_);

  const int w = width();
  const int h = height();
  double left = 20;
  double top = 5;
  double plotWidth = w - 40;
  double plotHeight = h - 5 - painter.fontMetrics().boundingRect(QStringLiteral("0123456789")).height();

  painter.setFont(font_);
  painter.setPen(QPen(textColor_));
  const QFontMetrics fm(font_);

  if (!title_.isEmpty()) {
    QRect titleRect;
    painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, title_, &titleRect);
    const double newTop = titleRect.bottom() - titleRect.top() + 1;
    plotHeight -= newTop - top;
    top = newTop;
  }

  const QStringList yLabels = VerticalLabels();
  int labelWidth = 0;
  for (const QString& label : yLabels) labelWidth = std::max(labelWidth, fm.boundingRect(label).width());
  const double newLeft = labelWidth + 20;
  plotWidth -= newLeft - left;
  left = newLeft;

  for (int i = 0; i < 11; ++i) {
    const int x = static_cast<int>(left) - fm.horizontalAdvance(yLabels[i]);
    const int y = static_cast<int>(top + plotHeight / 10 * i + fm.height() / 2);
    painter.drawText(x, y, yLabels[i]);
  }

  const int baseline = static_cast<int>(top + plotHeight + fm.ascent());
  painter.drawText(static_cast<int>(left), baseline, LabelText(xMin_));
  const QString xMaxText = LabelText(xMax_);
  painter.drawText(static_cast<int>(left + plotWidth) - fm.horizontalAdvance(xMaxText), baseline, xMaxText);
  painter.drawText(static_cast<int>(left + plotWidth / 2) - fm.horizontalAdvance(xLabel_) / 2, baseline, xLabel_);

  if (plotWidth <= 0 || plotHeight <= 0) return;
  const QRectF plot(left, top, plotWidth, plotHeight);
  painter.fillRect(plot, background_);
  painter.setPen(QPen(colors.graticule));
  painter.drawRect(plot);

  // An empty or non-finite range has no scale: frame and labels only. The
  // scale is taken on halved values so that finite ends of opposite sign
  // near the largest double still have one.
  const double xHalfSpan = xMax_ / 2 - xMin_ / 2;
  const double yHalfSpan = yMax_ / 2 - yMin_ / 2;
  const double sx = plotWidth / xHalfSpan;
  const double sy = plotHeight / yHalfSpan;
  if (!std::isfinite(sx) || !std::isfinite(sy) || sx == 0 || sy == 0) return;
  auto toPixel = [&](const QPointF& p) {
    return QPointF(left + (p.x() / 2 - xMin_ / 2) * sx, top + (yMax_ / 2 - p.y() / 2) * sy);
  };

  painter.setClipRect(plot);
  if (grid_) {
    QPen grid(colors.graticule);
    grid.setCosmetic(true);
    grid.setWidth(1);
    grid.setStyle(Qt::DashLine);
    painter.setPen(grid);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 1; i <= 9; ++i) {
      const double y = top + plotHeight * i / 10;
      const double x = left + plotWidth * i / 10;
      painter.drawLine(QLineF(left, y, left + plotWidth, y));
      painter.drawLine(QLineF(x, top, x, top + plotHeight));
    }
  }

  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const SeriesCopy& series : paintCopy_) {
    if (series.points.isEmpty()) continue;
    const bool line = series.graphType == AMGraph::Line || series.graphType == AMGraph::LineAndMarkers;
    const bool markers = series.graphType == AMGraph::Markers || series.graphType == AMGraph::LineAndMarkers;
    if (!line && !markers) continue;
    const double lineWidth =
        std::isfinite(series.lineWidth) && series.lineWidth >= 0 ? std::min(series.lineWidth, 100.0f) : 1.0;
    QPen pen(colors.trace);
    pen.setStyle(Qt::SolidLine);
    pen.setCosmetic(true);
    pen.setWidthF(lineWidth);
    painter.setPen(pen);
    painter.setBrush(colors.trace);
    // Anything beyond this margin is invisible under the clip.
    const double margin = lineWidth + 4;
    const QRectF visible = plot.adjusted(-margin, -margin, margin, margin);

    if (line) {
      // Runs of finite points; a non-finite point breaks the line.
      QPolygonF run;
      auto flush = [&] {
        if (run.size() >= 2) painter.drawPolyline(run);
        run.clear();
      };
      for (int i = 1; i < series.points.size(); ++i) {
        const QPointF& p0 = series.points[i - 1];
        const QPointF& p1 = series.points[i];
        if (!Finite(p0) || !Finite(p1)) {
          flush();
          continue;
        }
        QPointF a = toPixel(p0);
        QPointF b = toPixel(p1);
        const QPointF bIn = b;
        // Finite data can still leave the doubles once scaled.
        if (!Finite(a) || !Finite(b) || !ClipSegment(visible, a, b)) {
          flush();
          continue;
        }
        if (run.isEmpty() || run.last() != a) {
          flush();
          run << a;
        }
        run << b;
        if (b != bIn) flush();
      }
      flush();
    }
    if (markers) {
      for (const QPointF& p : series.points) {
        if (!Finite(p)) continue;
        const QPointF c = toPixel(p);
        if (!visible.contains(c)) continue;
        painter.drawLine(QLineF(c.x() - 2, c.y() - 2, c.x() + 2, c.y() + 2));
        painter.drawLine(QLineF(c.x() - 2, c.y() + 2, c.x() + 2, c.y() - 2));
      }
    }
  }
  painter.setClipping(false);
}
