#pragma once
// The custom constellation editor: a modal dialog on its own copy of a
// CustomIQMod, shown as a table (symbol, data bits, I, Q) beside a
// constellation plot, with the built-in maps, the APSK ring editor, the
// differential-offset editor, the differential and offset-Q switches and the
// custom-modulation file (generators/modulation_editors.h). The caller takes
// GetMod() only when exec() returned non-zero.
//
// Every constellation loaded into the dialog, and every edit, passes the
// table read-back: coordinates clamped to [-1, 1] and rounded to the six
// decimals the cells show. Accept needs 2 .. 4096 points, a power of two
// (and as many offsets, when differential), what the page's setter accepts.

#include <QDialog>
#include <QPainter>
#include <QString>
#include <QWidget>

#include "dsp/custom_iq_state.h"

class BasicTableWidget;
class MyComboBox;
class QCheckBox;
class QPaintEvent;
class QTableWidgetItem;

// A painter that places text by its baseline: centred (exactly
// Qt::AlignCenter) it starts half its width left of x, right-aligned
// (exactly Qt::AlignRight) a whole width left of x, otherwise at x.
class MyPainter : public QPainter {
 public:
  using QPainter::QPainter;
  void DrawText(const QString& text, int x, int y, Qt::Alignment alignment);
};

// The points of a constellation in a square spanning -1.2 .. 1.2 on both
// axes, Q upwards. Keeps only a pointer to the constellation, which its
// owner keeps alive; colours from CurrentPlotColors() at every paint.
class CustomIQPlot : public QWidget {
  Q_OBJECT

 public:
  explicit CustomIQPlot(const CustomIQMod* mod, QWidget* parent = nullptr);

  // The plot square inside a widget of this size: side min(w, h) - 20,
  // centred (integer halves).
  static QRect PlotSquare(const QSize& size);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const CustomIQMod* mod_;
};

class CustomIQDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CustomIQDialog(const CustomIQMod& mod, QWidget* parent = nullptr);

  const CustomIQMod& GetMod() const { return mod_; }
  // Replaces the working constellation, refreshes and reads back the table,
  // sets the two switches from its flags and repaints.
  void LoadCustomMod(const CustomIQMod& mod);
  void UpdateTable();
  void ValidateTable();

  // What "Import Custom Mod" and "Export Custom Mod" do once a file is
  // chosen. An unreadable file or one of another version changes nothing
  // silently; a file declaring more than 4096 points or offsets is refused
  // with a warning, as is a failed write. True on success.
  bool LoadFile(const QString& path);
  bool SaveFile(const QString& path);

  BasicTableWidget* Table() const { return table_; }
  CustomIQPlot* Plot() const { return plot_; }
  MyComboBox* DefaultList() const { return defaults_; }
  QCheckBox* DifferentialBox() const { return differential_; }
  QCheckBox* OffsetQBox() const { return offsetQ_; }

 public slots:
  void addRow();
  void removeRow();
  void diffEncodingBtnPressed();
  void defineDiffEncoding();
  void defineAPSKEncoding();
  void qOffsetBtnPressed();
  void loadDefaultMod();
  void loadModulation();
  void saveModulation();
  void clearTable();
  void tableUpdated(QTableWidgetItem* item);
  void finalCheck();

 private:
  void ShowFlags();

  CustomIQMod mod_;
  BasicTableWidget* table_ = nullptr;
  CustomIQPlot* plot_ = nullptr;
  MyComboBox* defaults_ = nullptr;
  QCheckBox* differential_ = nullptr;
  QCheckBox* offsetQ_ = nullptr;
};
