#pragma once
// A small self-drawn line plot: framed area, dashed 10 x 10 grid, eleven
// value labels on the left, the ends of the horizontal range and its label
// underneath, an optional title, and any number of series drawn as lines
// and/or cross markers. No zoom, cursor or interaction.
//
// Colours: the plot asks CurrentPlotColors() (widgets/widget_theme.h) at
// every repaint, so a change of the program's plot colours shows at the next
// one. Every series is drawn in the trace colour.
//
// Threads: the plot lives on the GUI thread. A user that fills series on
// another thread holds LockData()/UnlockData() (or TryLockData with a
// time-out to skip a frame) around its changes and then asks the GUI thread
// for UpdatePlot(). The repaint takes the lock only to copy the series (the
// point arrays are shared, not copied) and paints from that copy, so the
// lock is never held while painting and a repaint that happens while the
// painting thread itself holds the lock draws the previous copy instead of
// waiting on itself. Ranges, labels and title are set on the GUI thread.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <atomic>
#include <mutex>

class QPaintEvent;
class QThread;

class AMGraph {
 public:
  enum GraphType : int {
    Markers = 0,
    Line = 1,
    LineAndMarkers = 2,
  };

  void SetLineWidth(float width) { lineWidth = width; }
  void SetGraphType(GraphType type) { graphType = type; }

  QString name;              // not drawn
  QVector<QPointF> points;   // data coordinates, filled by the plot's user
  QColor color;              // not used: series take the trace colour
  float lineWidth = 1.0f;    // device pixels
  GraphType graphType = Line;  // any other value draws nothing
};

// "2.500000" -> "2.5", "10.000000" -> "10"; texts without "." stay as they are.
void TrimTrailingZeros(QString& text);

class AMPlot : public QWidget {
  Q_OBJECT

 public:
  explicit AMPlot(QWidget* parent = nullptr);
  ~AMPlot() override;

  void SetTitle(const QString& title) { title_ = title; }
  void ClearTitle() { title_.clear(); }
  void SetXLabel(const QString& label) { xLabel_ = label; }
  void SetYLabel(const QString& label) { yLabel_ = label; }
  void SetLegend(bool on) { legend_ = on; }
  void SetXRange(double minimum, double maximum);
  void SetYRange(double minimum, double maximum);

  AMGraph* AddGraph();
  AMGraph* Graph(int index) const;
  int GraphCount() const { return graphs_.size(); }
  void ClearGraphs();

  void LockData() const;
  void UnlockData() const;
  bool TryLockData(int milliseconds) const;

  void UpdatePlot() { update(); }

  // The eleven texts of the vertical axis, top (ymax) to bottom (ymin).
  QStringList VerticalLabels() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct SeriesCopy {
    QVector<QPointF> points;
    float lineWidth;
    int graphType;
  };

  bool TakeSeriesCopy();

  QColor background_;
  QColor textColor_;
  double xMin_ = 0;
  double xMax_ = 0;
  double yMin_ = 0;
  double yMax_ = 0;
  QString xLabel_;
  QString yLabel_;  // stored, not drawn
  QList<AMGraph*> graphs_;
  bool legend_ = false;  // stored, no legend is drawn
  bool grid_ = true;
  QFont font_;
  QString title_;

  // Tries to lock for up to `milliseconds`.
  bool TryLockFor(int milliseconds) const;

  // A plain (non-recursive) mutex; the standard one, so that
  // ThreadSanitizer sees its hand-overs.
  mutable std::mutex dataMutex_;
  mutable std::atomic<QThread*> lockOwner_{nullptr};
  QVector<SeriesCopy> paintCopy_;  // GUI thread only
};
