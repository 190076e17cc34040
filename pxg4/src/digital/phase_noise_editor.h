#pragma once
// The phase-noise editor: a modal dialog on a copy of the curve (offset in
// Hz, level in dBc/Hz), shown as a table in kHz / dBc beside a log-frequency
// plot, with import and export of the points file
// (generators/phase_noise_file.h). After every edit and import the curve
// holds offsets in [1 kHz, 2 MHz] and levels in [-145, -10] dBc/Hz, sorted by
// offset. The caller takes GetPoints() only when the dialog was accepted;
// Escape and Cancel reject, Return and Enter never close it.

#include <QDialog>
#include <QString>
#include <QVector>
#include <QWidget>

#include "dsp/phase_noise_generator.h"

class BasicTableWidget;
class QKeyEvent;
class QPaintEvent;
class QTableWidgetItem;

// The curve over 1 kHz .. 2 MHz on a log axis, -50 .. -150 dBc/Hz, against
// a fixed reference curve. Colours from CurrentPlotColors() at every paint.
class PhaseNoisePlot : public QWidget {
  Q_OBJECT

 public:
  explicit PhaseNoisePlot(QWidget* parent = nullptr);

  // Keeps a copy and repaints.
  void SetImpairment(const QVector<PhaseNoiseImpairmentPoint>& curve);
  const QVector<PhaseNoiseImpairmentPoint>& Points() const { return points_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVector<PhaseNoiseImpairmentPoint> points_;
};

class PhaseNoiseEditor : public QDialog {
  Q_OBJECT

 public:
  explicit PhaseNoiseEditor(const QVector<PhaseNoiseImpairmentPoint>& curve, QWidget* parent = nullptr);

  QVector<PhaseNoiseImpairmentPoint> GetPoints() const { return curve_; }
  BasicTableWidget* Table() const { return table_; }
  PhaseNoisePlot* Plot() const { return plot_; }

  // What "Export" and "Import" do once a file is chosen; failures are
  // reported with a warning box and change nothing.
  bool ExportFile(const QString& path);
  bool ImportFile(const QString& path);

 public slots:
  void tableUpdated(QTableWidgetItem* item);
  void addRow();
  void deleteRow();
  void clearPoints();
  void loadDefaultPoints();
  void exportPoints();
  void importPoints();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Rewrites the table and the plot from the curve.
  void ResizeTable();
  // Reads the table back into the curve: text that is not a finite number
  // keeps the stored value; then clamps and sorts.
  void ValidateTable();

  QVector<PhaseNoiseImpairmentPoint> curve_;
  BasicTableWidget* table_ = nullptr;
  PhaseNoisePlot* plot_ = nullptr;
};
