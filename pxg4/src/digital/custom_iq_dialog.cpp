/*
 * Edits a constellation held in mod_, which the table and the plot both display. Replacing it goes
 * through LoadCustomMod, which fills the table and then reads it back, so the stored points equal
 * what the cells show. Cell edits follow the second half of that path through tableUpdated and
 * ValidateTable. Adding or removing a point changes mod_ first and then redraws both views.
 * finalCheck tests the counts before the dialog can be accepted, and the caller then reads mod_.
 */
#include "digital/custom_iq_dialog.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "digital/apsk_dialog.h"
#include "digital/diff_encoding_dialog.h"
#include "digital/editor_table.h"
#include "generators/digital_mod_settings.h"
#include "generators/modulation_editors.h"
#include "widgets/csv_editor.h"
#include "widgets/file_dialogs.h"
#include "widgets/small_widgets.h"
#include "widgets/widget_theme.h"

namespace {

const char* const kModFilter = "CSV File (*.csv)";
// Half the width of the plotted range. Being above 1, it keeps points at the clamp limit inside
// the frame. The axis labels in paintEvent are fixed text and have to change with it.
constexpr double kPlotSpan = 1.2;

// Limits a coordinate to the unit range: 1.5 becomes 1 and -3 becomes -1.
float ClampUnit(double v) { return static_cast<float>(std::min(std::max(v, -1.0), 1.0)); }

}  // namespace

// ---- MyPainter ----------------------------------------------------------------------------

void MyPainter::DrawText(const QString& text, int x, int y, Qt::Alignment alignment) {
  // For a text 30 pixels wide at x = 100, centring starts it at 85 and right alignment at 70.
  const int width = fontMetrics().horizontalAdvance(text);
  int start = x;
  if (alignment == Qt::AlignCenter) {
    start = x - width / 2;
  } else if (alignment == Qt::AlignRight) {
    start = x - width;
  }
  drawText(start, y, text);
}

// ---- CustomIQPlot -------------------------------------------------------------------------

CustomIQPlot::CustomIQPlot(const CustomIQMod* mod, QWidget* parent) : QWidget(parent), mod_(mod) {
  // At this minimum the plot square still has a side of 100 pixels.
  setMinimumSize(120, 120);
}

// A widget of 800 x 300 gives a side of 280 with its top left corner at (260, 10).
QRect CustomIQPlot::PlotSquare(const QSize& size) {
  const int side = std::min(size.width(), size.height()) - 20;
  return QRect(size.width() / 2 - side / 2, size.height() / 2 - side / 2, side, side);
}

void CustomIQPlot::paintEvent(QPaintEvent*) {
  const QRect square = PlotSquare(size());
  // A widget of 20 pixels or less in either direction has no square. Going on with a side of 0
  // would make the scale 0 and the dot radius 1 / s a division by zero.
  if (square.width() <= 0) return;
  const PlotColors colors = CurrentPlotColors();
  MyPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(square, colors.background);
  p.setPen(QPen(colors.graticule, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(square);

  const double s = (square.width() * 0.5) / kPlotSpan;
  // The origin moves to the centre before scaling, so the offset is in pixels. The negative y
  // factor turns Q upwards, since widget y grows downwards.
  p.translate(width() / 2, height() / 2);
  p.scale(s, -s);
  QPen axis(Qt::gray, 1);
  // A cosmetic pen keeps its width in pixels. Without this, a width of 1 would be scaled to a
  // whole unit of the plot.
  axis.setCosmetic(true);
  p.setPen(axis);
  p.drawLine(QPointF(-kPlotSpan, 0.0), QPointF(kPlotSpan, 0.0));
  p.drawLine(QPointF(0.0, -kPlotSpan), QPointF(0.0, kPlotSpan));

  QPen dot(Qt::red, 4, Qt::SolidLine, Qt::RoundCap);
  dot.setCosmetic(true);
  p.setPen(dot);
  p.setBrush(QBrush(Qt::red, Qt::SolidPattern));
  // One pixel expressed in plot units, 0.01 at 100 pixels per unit. The four-pixel pen around this
  // tiny ellipse makes most of the visible dot.
  const double r = 1.0 / s;
  if (mod_ != nullptr) {
    for (const c32& pt : mod_->points) p.drawEllipse(QRectF(pt.real() - r, pt.imag() - r, 2.0 * r, 2.0 * r));
  }

  // Labels are placed in widget pixels; under the plot transform they would be enlarged and upside
  // down.
  p.resetTransform();
  p.setPen(colors.text);
  p.DrawText(QStringLiteral("1.2"), square.left() - 2, square.top() + p.fontMetrics().height(), Qt::AlignRight);
  p.DrawText(QStringLiteral("-1.2"), square.left() - 2, square.top() + square.height() - 1, Qt::AlignRight);
}

// ---- CustomIQDialog -----------------------------------------------------------------------

CustomIQDialog::CustomIQDialog(const CustomIQMod& mod, QWidget* parent) : QDialog(parent), mod_(mod) {
  setWindowTitle(tr("Custom I/Q Modulation Editor"));
  resize(800, 600);

  table_ = new BasicTableWidget(0, 4, this);
  SetUpSymbolTable(table_, {tr("Symbol"), tr("Data"), tr("I"), tr("Q")});
  // The plot keeps this address, so new constellations are assigned into mod_ and a repaint finds
  // them there.
  plot_ = new CustomIQPlot(&mod_, this);

  auto makeButton = [this](const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* add = makeButton(tr("Add Symbol"));
  QPushButton* remove = makeButton(tr("Remove Symbol"));
  QPushButton* defineDiff = makeButton(tr("Define Differential Encoding"));
  QPushButton* defineApsk = makeButton(tr("Define APSK Mod"));
  QPushButton* import = makeButton(tr("Import Custom Mod"));
  QPushButton* exportMod = makeButton(tr("Export Custom Mod"));
  QPushButton* clear = makeButton(tr("Clear Table"));
  QPushButton* accept = makeButton(tr("Accept"));
  differential_ = new QCheckBox(tr("Differential Encoding"), this);
  offsetQ_ = new QCheckBox(tr("Offset Q"), this);
  differential_->setCheckable(true);
  offsetQ_->setCheckable(true);

  defaults_ = new MyComboBox(this);
  // loadDefaultMod casts these numbers to DigitalMod, so they must stay equal to its enumerators.
  // The exception is -1, the idle entry, which is not cast.
  const struct {
    const char* text;
    int mod;
  } maps[] = {{"Load Default I/Q Map", -1}, {"BPSK", 0},         {"DBPSK", 1},          {"QPSK", 2},   {"DQPSK", 3},
              {"OQPSK", 4},                {"Pi4DQPSK", 5},     {"8PSK", 6},           {"D8PSK", 7},  {"16PSK", 8},
              {"16APSK DVB-S2", 9},        {"32APSK DVB-S2", 10}, {"QAM16", 11},       {"QAM64", 12}, {"QAM256", 13},
              {"QAM1024", 14},             {"2ASK", 16}};
  for (const auto& m : maps) defaults_->addItem(tr(m.text), m.mod);

  auto* left = new QVBoxLayout;
  left->addWidget(table_, 1);
  left->addWidget(plot_, 1);
  auto* column = new QVBoxLayout;
  column->addWidget(add);
  column->addWidget(remove);
  column->addWidget(new MyLabel(this));
  column->addWidget(defineDiff);
  column->addWidget(differential_);
  column->addWidget(offsetQ_);
  column->addWidget(new MyLabel(this));
  column->addWidget(defaults_);
  column->addWidget(defineApsk);
  column->addWidget(new MyLabel(this));
  column->addWidget(import);
  column->addWidget(exportMod);
  column->addWidget(new MyLabel(this));
  column->addWidget(clear);
  column->addWidget(new MyLabel(this));
  column->addWidget(accept);
  column->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(column);

  connect(add, &QPushButton::clicked, this, &CustomIQDialog::addRow);
  connect(remove, &QPushButton::clicked, this, &CustomIQDialog::removeRow);
  // clicked reports user actions and not setChecked, so ShowFlags can set the boxes without these
  // slots writing mod_ back.
  connect(differential_, &QCheckBox::clicked, this, &CustomIQDialog::diffEncodingBtnPressed);
  connect(defineDiff, &QPushButton::clicked, this, &CustomIQDialog::defineDiffEncoding);
  connect(defineApsk, &QPushButton::clicked, this, &CustomIQDialog::defineAPSKEncoding);
  connect(offsetQ_, &QCheckBox::clicked, this, &CustomIQDialog::qOffsetBtnPressed);
  connect(defaults_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CustomIQDialog::loadDefaultMod);
  connect(import, &QPushButton::clicked, this, &CustomIQDialog::loadModulation);
  connect(exportMod, &QPushButton::clicked, this, &CustomIQDialog::saveModulation);
  connect(clear, &QPushButton::clicked, this, &CustomIQDialog::clearTable);
  connect(table_, &QTableWidget::itemChanged, this, &CustomIQDialog::tableUpdated);
  connect(accept, &QPushButton::clicked, this, &CustomIQDialog::finalCheck);

  // Even the constellation given by the caller is clamped and rounded here. The temporary copy
  // keeps the argument apart from mod_, which the call assigns.
  LoadCustomMod(CustomIQMod(mod_));
}

void CustomIQDialog::ShowFlags() {
  differential_->setChecked(mod_.differential);
  offsetQ_->setChecked(mod_.offsetQ);
}

void CustomIQDialog::LoadCustomMod(const CustomIQMod& mod) {
  mod_ = mod;
  // The table is filled before it is read back. In the opposite order ValidateTable would copy the
  // old cells over the new points.
  UpdateTable();
  ValidateTable();
  ShowFlags();
  update();
  plot_->update();
}

void CustomIQDialog::UpdateTable() {
  const int n = static_cast<int>(mod_.points.size());
  ResizeSymbolTable(table_, n);
  // With no points there are no rows to fill and no data width to work out.
  if (n == 0) return;
  const int bits = DataBitsForRows(n);
  for (int k = 0; k < n; ++k) {
    const c32& p = mod_.points[static_cast<std::size_t>(k)];
    SetSymbolCell(table_, k, 0, QString::asprintf("%d", k));
    SetSymbolCell(table_, k, 1, SymbolDataText(k, bits));
    // Six decimals are shown, and the read-back stores what is shown: 0.70710678 appears as
    // 0.707107 and is kept as that.
    SetSymbolCell(table_, k, 2, QString::asprintf("%f", static_cast<double>(p.real())));
    SetSymbolCell(table_, k, 3, QString::asprintf("%f", static_cast<double>(p.imag())));
  }
}

void CustomIQDialog::ValidateTable() {
  for (int k = 0; k < table_->rowCount() && k < static_cast<int>(mod_.points.size()); ++k) {
    c32& p = mod_.points[static_cast<std::size_t>(k)];
    double v = 0.0;
    // Text that is no finite number ("nan", "inf" included) keeps the old value.
    const float i = ParseFiniteNumber(SymbolCellText(table_, k, 2), &v) ? static_cast<float>(v) : p.real();
    const float q = ParseFiniteNumber(SymbolCellText(table_, k, 3), &v) ? static_cast<float>(v) : p.imag();
    p = c32(ClampUnit(i), ClampUnit(q));
  }
  UpdateTable();
}

void CustomIQDialog::addRow() {
  // The table never grows past the largest constellation a page keeps.
  if (mod_.points.size() < static_cast<std::size_t>(kMaxConstellationPoints)) mod_.points.push_back(c32(0.0f, 0.0f));
  // The new point sits at the origin until edited. The redraw covers the whole table because the
  // width of the data bits depends on the number of points.
  UpdateTable();
  plot_->update();
}

void CustomIQDialog::removeRow() {
  // Drops the last point, not the selected one. An empty constellation is left as it is.
  if (!mod_.points.empty()) mod_.points.pop_back();
  UpdateTable();
  plot_->update();
}

void CustomIQDialog::diffEncodingBtnPressed() { mod_.differential = differential_->isChecked(); }

void CustomIQDialog::qOffsetBtnPressed() { mod_.offsetQ = offsetQ_->isChecked(); }

void CustomIQDialog::defineDiffEncoding() {
  DiffEncodingDialog dialog(mod_.offsets, this);
  // A cancelled dialog returns 0 and leaves the offsets unchanged.
  if (dialog.exec() != 0) mod_.offsets = dialog.GetOffsets();
}

void CustomIQDialog::defineAPSKEncoding() {
  APSK::APSKEncodingDialog dialog(mod_, this);
  // Going through LoadCustomMod also updates the two switches, as the ring editor hands back both
  // flags cleared.
  if (dialog.exec() != 0) LoadCustomMod(dialog.GetMod());
}

void CustomIQDialog::loadDefaultMod() {
  const int v = defaults_->currentData().toInt();
  if (v != -1) {
    LoadCustomMod(GetIQModulation(static_cast<DigitalMod>(v)));
    // Returning to the idle entry lets the same map be chosen again, since the list signals a
    // selection only when the index changes. If this step calls the slot again, the -1 test ends
    // it.
    defaults_->SetIndexByData(-1);
  }
}

void CustomIQDialog::clearTable() {
  // The QPSK points as they are, without the six-decimal read-back.
  mod_ = getQPSKMod();
  // mod_ was replaced as a whole, so the boxes must be set from its new flags.
  ShowFlags();
  UpdateTable();
  plot_->update();
}

void CustomIQDialog::tableUpdated(QTableWidgetItem*) {
  ValidateTable();
  plot_->update();
}

void CustomIQDialog::finalCheck() {
  const bool pointsOk = IsUsableStateCount(table_->rowCount());
  // The offsets count only with differential encoding on: three of them do not block acceptance
  // while the box is clear.
  const bool offsetsOk = !differential_->isChecked() || IsUsableStateCount(static_cast<long long>(mod_.offsets.size()));
  if (!pointsOk || !offsetsOk) {
    ShowMessageBox(this, tr("Invalid Number of States"), tr("The number of symbol states should be a power of two."));
    return;
  }
  accept();
}

void CustomIQDialog::loadModulation() {
  const QString path = GetFileToOpen(tr("Load Modulation"), QLatin1String(kModFilter), this);
  if (path.isEmpty()) return;
  LoadFile(path);
}

bool CustomIQDialog::LoadFile(const QString& path) {
  CSVEditor csv;
  if (!csv.ReadInFile(path)) return false;
  std::vector<QStringList> rows;
  rows.reserve(static_cast<std::size_t>(csv.RowCount()));
  for (int r = 0; r < csv.RowCount(); ++r) {
    QStringList cells;
    // Only the first two cells of a row mean anything.
    for (int c = 0; c < 2; ++c) {
      const QVariant v = csv.GetValue(r, c);
      // A row whose first cell is missing still adds an empty list, so the later rows keep their
      // positions for CustomModFromRows.
      if (!v.isValid()) break;
      cells << v.toString();
    }
    rows.push_back(cells);
  }
  // Parsed into a separate object, so a refused file leaves the constellation being edited intact.
  CustomIQMod mod;
  QString why;
  bool tooLarge = false;
  if (!CustomModFromRows(rows, mod, &why, &tooLarge)) {
    if (tooLarge) ShowMessageBox(this, tr("File Warning"), why);
    return false;
  }
  // Imported points pass the same clamping and rounding as typed ones.
  LoadCustomMod(mod);
  return true;
}

void CustomIQDialog::saveModulation() {
  const QString path = GetFileToSave(tr("Save Modulation"), QLatin1String(kModFilter), this);
  if (path.isEmpty()) return;
  SaveFile(path);
}

bool CustomIQDialog::SaveFile(const QString& path) {
  CSVEditor csv;
  // Rows come from mod_ rather than from the cells, unlike the ring editor's save. They may differ
  // in length, so the inner loop asks each row for its size.
  const std::vector<QStringList> rows = CustomModToRows(mod_);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < rows[r].size(); ++c) csv.SetValue(static_cast<int>(r), c, rows[r][c]);
  }
  if (!csv.WriteToFile(path)) {
    ShowMessageBox(this, tr("File Warning"), tr("Unable to save file."));
    return false;
  }
  return true;
}
