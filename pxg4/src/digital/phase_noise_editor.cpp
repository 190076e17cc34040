/*
 * Edits a phase noise curve as a table of offset and level beside a live plot. `curve_` is the
 * working copy: the buttons and the import change it, then ResizeTable() writes it to the table
 * and passes it to the plot. A cell edit runs the other way, from the table through
 * ValidateTable() into `curve_`, and then back out the same way so that the corrected values are
 * shown. The table's signals have to be blocked while the code writes it, or each write would
 * count as a user edit.
 */
#include "digital/phase_noise_editor.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "generators/phase_noise_file.h"
#include "widgets/file_dialogs.h"
#include "widgets/small_widgets.h"
#include "widgets/widget_theme.h"

namespace {

const char* const kPointsFilter = "CSV File (*.csv)";
// The scale labels and grid levels in paintEvent() are written out as numbers for this 100 dB
// span, so they have to change along with these limits.
constexpr double kPlotTopDbc = -50.0;
constexpr double kPlotBottomDbc = -150.0;

// The reference the user's curve is drawn against: a typical synthesiser
// at 1 GHz.
constexpr PhaseNoiseImpairmentPoint kReferenceCurve[] = {
    {1e3, -114.0}, {1e4, -125.0}, {1e5, -127.0}, {1e6, -136.0}, {2e6, -138.0}};

// Text that reads as a finite float, else `fallback`.
float ReadCell(const QTableWidgetItem* item, float fallback) {
  // The table returns null for a cell that was never given an item.
  if (item == nullptr) return fallback;
  bool ok = false;
  const float v = item->text().toFloat(&ok);
  // Qt also parses words such as "nan" and "inf" as numbers, so a successful parse is not enough.
  // Parsing follows the C locale: "12.5" is read, while "12,5" gives the fallback.
  return ok && std::isfinite(v) ? v : fallback;
}

}  // namespace

// ---------------------------------------------------------------------------

PhaseNoisePlot::PhaseNoisePlot(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }

void PhaseNoisePlot::SetImpairment(const QVector<PhaseNoiseImpairmentPoint>& curve) {
  points_ = curve;
  // Paints at once instead of queueing an update, so a visible plot already matches the curve when
  // this returns.
  repaint();
}

// Later steps cover earlier ones, so the order is background, frame and labels, grid, reference
// curve, user curve and finally the legend.
void PhaseNoisePlot::paintEvent(QPaintEvent*) {
  const PlotColors colors = CurrentPlotColors();
  QPainter p(this);
  const QFontMetrics fm(p.font());
  const int fh = fm.height();
  // The margins come from the font, so they grow with it: the left one from a sample label, the
  // others one text line each, which leaves room for the title above and the start and stop texts
  // below.
  const int left = fm.horizontalAdvance(QStringLiteral("  -100.0  "));
  const QRect r(QPoint(left, fh), QPoint(width() - 1 - fh, height() - 1 - fh));
  // A very small widget leaves an empty or inverted rectangle, in which nothing can be drawn.
  if (r.width() <= 1 || r.height() <= 1) return;

  p.fillRect(r, colors.background);
  QPen frame(colors.graticule, 1);
  frame.setCosmetic(true);
  p.setPen(frame);
  p.drawRect(r);

  p.setPen(colors.text);
  p.drawText(QRect(r.left(), 0, r.width(), fh), Qt::AlignHCenter | Qt::AlignVCenter, tr("SSB Phase Noise"));
  const QRect bottomLine(r.left(), r.bottom() + 1, r.width(), fh);
  p.drawText(bottomLine, Qt::AlignLeft | Qt::AlignVCenter, tr("Start 1kHz"));
  p.drawText(bottomLine, Qt::AlignRight | Qt::AlignVCenter, tr("Stop 2MHz"));
  for (int k = 0; k <= 10; ++k) {
    // Label k sits k tenths of the way down: k = 3 gives -80.00 at 30 % of the height, the same
    // place toPoint() gives a level of -80.
    const int y = r.top() + static_cast<int>(std::lround(r.height() * k / 10.0));
    const QRect label(0, y - fh / 2, r.left() - 2, fh);
    p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, QString::asprintf("%.2f", -50.0 - 10.0 * k));
  }

  // Levels and offsets outside the axes are not clamped to the frame. Their lines keep their true
  // slope and are cut off here.
  p.setClipRect(r);
  const double xMin = 3.0;
  const double xMax = std::log10(2e6);
  // Maps offset logarithmically and level linearly. For 10 kHz at -100 dBc, x is (4 - 3) / (6.301
  // - 3), about 0.30 of the width, and y is 50 / 100, half the height.
  auto toPoint = [&](double offset, double level) {
    // Offsets are held to the axis before the logarithm, so no point maps
    // to an infinite coordinate.
    const double x = std::log10(std::clamp(offset, 1.0, 1e12));
    const double px = r.left() + (x - xMin) / (xMax - xMin) * r.width();
    const double py = r.top() + (kPlotTopDbc - level) / (kPlotTopDbc - kPlotBottomDbc) * r.height();
    return QPointF(px, py);
  };

  QPen grid(colors.graticule, 1, Qt::DotLine);
  grid.setCosmetic(true);
  p.setPen(grid);
  // The levels -50 and -150 are left out because the frame already draws them. Only y is used, so
  // the offset passed in has no effect.
  for (int level = -140; level <= -60; level += 10) {
    const double y = toPoint(1e3, level).y();
    p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
  }
  for (double decade : {1e3, 1e4, 1e5}) {
    // Multiples of a decade crowd together towards its end, as usual on a logarithmic axis: 2 kHz
    // lies 0.30 of a decade in, 9 kHz 0.95.
    for (int m = 2; m <= 9; ++m) {
      const double x = toPoint(decade * m, -100).x();
      p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    }
  }
  {
    const double x = toPoint(2e6, -100).x();
    p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
  }

  p.setRenderHint(QPainter::Antialiasing, true);
  QPen reference(QColor(Qt::gray), 2);
  reference.setCosmetic(true);
  p.setPen(reference);
  for (std::size_t k = 1; k < std::size(kReferenceCurve); ++k) {
    p.drawLine(toPoint(kReferenceCurve[k - 1].offset, kReferenceCurve[k - 1].level),
               toPoint(kReferenceCurve[k].offset, kReferenceCurve[k].level));
  }
  QPen user(QColor(Qt::red), 1);
  user.setCosmetic(true);
  p.setPen(user);
  // Each pass joins a point to the one before it, so a curve of no points or one point draws no
  // line.
  for (int k = 1; k < points_.size(); ++k) {
    const PhaseNoiseImpairmentPoint& a = points_[k - 1];
    const PhaseNoiseImpairmentPoint& b = points_[k];
    // A point that is not finite drops the segments on both sides of it, leaving a gap.
    if (!std::isfinite(a.offset) || !std::isfinite(a.level) || !std::isfinite(b.offset) || !std::isfinite(b.level)) {
      continue;
    }
    p.drawLine(toPoint(a.offset, a.level), toPoint(b.offset, b.level));
  }

  // The legend goes on last so that no grid line or curve runs through it.
  p.setClipping(false);
  QFont legendFont = p.font();
  legendFont.setBold(true);
  // A font set in pixels reports a point size of -1, so the legend is enlarged in whichever unit
  // the font uses.
  if (legendFont.pointSizeF() > 0) {
    legendFont.setPointSizeF(legendFont.pointSizeF() + 2);
  } else {
    legendFont.setPixelSize(legendFont.pixelSize() + 2);
  }
  {
    p.save();
    p.setFont(legendFont);
    const QFontMetrics lfm(legendFont);
    const int lh = lfm.height();
    const QString texts[2] = {tr("User phase noise"), tr("Ideal @ 1GHz")};
    const QColor pens[2] = {QColor(Qt::red), QColor(Qt::gray)};
    for (int line = 0; line < 2; ++line) {
      const QRect box(r.left(), r.top() + 2 + line * lh, r.width() - 4, lh);
      const int w = lfm.horizontalAdvance(texts[line]) + 4;
      // QRect::right() is the last column inside the rectangle, so a width of w + 1 starting at
      // right - w ends exactly at the edge of the box.
      p.fillRect(QRect(box.right() - w, box.top(), w + 1, lh), colors.background);
      p.setPen(pens[line]);
      p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, texts[line]);
    }
    p.restore();
  }
}

// ---------------------------------------------------------------------------

PhaseNoiseEditor::PhaseNoiseEditor(const QVector<PhaseNoiseImpairmentPoint>& curve, QWidget* parent)
    : QDialog(parent), curve_(curve) {
  setWindowTitle(tr("Phase Noise Editor"));

  auto makeButton = [this](const QString& text) {
    auto* b = new QPushButton(text, this);
    // Return and Enter belong to the cells, never to a button.
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* add = makeButton(tr("Add Point"));
  QPushButton* del = makeButton(tr("Delete Points"));
  QPushButton* clear = makeButton(tr("Clear Points"));
  QPushButton* defaults = makeButton(tr("Load Default"));
  QPushButton* exportButton = makeButton(tr("Export"));
  QPushButton* importButton = makeButton(tr("Import"));
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(del);
  buttons->addWidget(new QLabel(this));
  buttons->addWidget(clear);
  buttons->addWidget(new QLabel(this));
  buttons->addWidget(defaults);
  buttons->addWidget(new QLabel(this));
  buttons->addWidget(exportButton);
  buttons->addWidget(importButton);
  buttons->addStretch();

  table_ = new BasicTableWidget(0, 2, this);
  table_->setHorizontalHeaderLabels({tr("Offset (kHz)"), tr("dBc")});
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

  auto* tableAndButtons = new QHBoxLayout;
  tableAndButtons->addWidget(table_, 80);
  tableAndButtons->addLayout(buttons, 20);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // These buttons were not made by makeButton(), so the same setting is repeated for them.
  // keyPressEvent() stops a Return that still reaches the dialog.
  for (QAbstractButton* b : box->buttons()) {
    if (auto* pb = qobject_cast<QPushButton*>(b)) {
      pb->setAutoDefault(false);
      pb->setDefault(false);
    }
  }
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* right = new QVBoxLayout;
  right->addLayout(tableAndButtons);
  right->addWidget(box);

  plot_ = new PhaseNoisePlot(this);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(plot_, 50);
  layout->addLayout(right, 50);

  connect(table_, &QTableWidget::itemChanged, this, &PhaseNoiseEditor::tableUpdated);
  connect(add, &QPushButton::clicked, this, &PhaseNoiseEditor::addRow);
  connect(del, &QPushButton::clicked, this, &PhaseNoiseEditor::deleteRow);
  connect(clear, &QPushButton::clicked, this, &PhaseNoiseEditor::clearPoints);
  connect(defaults, &QPushButton::clicked, this, &PhaseNoiseEditor::loadDefaultPoints);
  connect(exportButton, &QPushButton::clicked, this, &PhaseNoiseEditor::exportPoints);
  connect(importButton, &QPushButton::clicked, this, &PhaseNoiseEditor::importPoints);
  ResizeTable();
  resize(1000, 500);
}

void PhaseNoiseEditor::ResizeTable() {
  {
    // setItem() and setText() emit itemChanged, which would run tableUpdated(), read the
    // half-written table back into `curve_` and call this method again.
    const QSignalBlocker block(table_);
    table_->setRowCount(curve_.size());
    for (int r = 0; r < curve_.size(); ++r) {
      const QString texts[2] = {QString::asprintf("%.3f", curve_[r].offset / 1000.0),
                                QString::asprintf("%.2f", curve_[r].level)};
      for (int c = 0; c < 2; ++c) {
        QTableWidgetItem* item = table_->item(r, c);
        // Rows added by setRowCount() have no items yet. An item is created once, then belongs to
        // the table and is reused by later calls.
        if (item == nullptr) {
          item = new QTableWidgetItem;
          item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
          table_->setItem(r, c, item);
        }
        item->setText(texts[c]);
      }
    }
  }
  plot_->SetImpairment(curve_);
}

void PhaseNoiseEditor::ValidateTable() {
  const int rows = std::min(table_->rowCount(), curve_.size());
  for (int r = 0; r < rows; ++r) {
    PhaseNoiseImpairmentPoint& p = curve_[r];
    // The old value is the fallback, so clearing a cell or typing a word leaves that coordinate as
    // it was, subject to the limits.
    const float kHz = ReadCell(table_->item(r, 0), static_cast<float>(p.offset / 1000.0));
    // An overflow to infinity clamps to the top of the range.
    p.offset = std::clamp(static_cast<double>(kHz * 1000.0f), kPhaseNoiseMinOffsetHz, kPhaseNoiseMaxOffsetHz);
    const float level = ReadCell(table_->item(r, 1), static_cast<float>(p.level));
    p.level = std::clamp(static_cast<double>(level), kPhaseNoiseMinLevelDbc, kPhaseNoiseMaxLevelDbc);
  }
  ClampPhaseNoiseCurve(curve_);
}

void PhaseNoiseEditor::tableUpdated(QTableWidgetItem*) {
  ValidateTable();
  // Replaces the typed text with the stored value, so an entry that was clamped or not readable
  // does not stay in the cell.
  ResizeTable();
}

void PhaseNoiseEditor::addRow() {
  // Repeats the last point for the user to edit; an empty curve starts at 10 kHz and -100 dBc.
  curve_.push_back(curve_.isEmpty() ? PhaseNoiseImpairmentPoint{10000.0, -100.0} : curve_.back());
  ResizeTable();
}

void PhaseNoiseEditor::deleteRow() {
  // Takes the last point, without regard to the selection. The test is needed because pop_back()
  // requires a curve that is not empty.
  if (!curve_.isEmpty()) curve_.pop_back();
  ResizeTable();
}

void PhaseNoiseEditor::clearPoints() {
  curve_.clear();
  ResizeTable();
}

void PhaseNoiseEditor::loadDefaultPoints() {
  curve_ = GetDefaultPhaseNoiseCurve();
  ResizeTable();
}

void PhaseNoiseEditor::exportPoints() {
  const QString path = GetFileToSave(tr("Save Phase Noise"), QLatin1String(kPointsFilter), this);
  if (path.isEmpty()) return;
  ExportFile(path);
}

bool PhaseNoiseEditor::ExportFile(const QString& path) {
  // Writes `curve_` and not the cell text, so the values are not limited to the decimals the table
  // shows.
  if (WritePhaseNoiseFile(path, curve_)) return true;
  ShowMessageBox(this, tr("File Warning"), tr("Unable to save file."));
  return false;
}

void PhaseNoiseEditor::importPoints() {
  const QString path = GetFileToOpen(tr("Open Phase Noise"), QLatin1String(kPointsFilter), this);
  if (path.isEmpty()) return;
  ImportFile(path);
}

bool PhaseNoiseEditor::ImportFile(const QString& path) {
  if (!ReadPhaseNoiseFile(path, curve_)) {
    ShowMessageBox(this, tr("File Warning"), tr("Unable to open file."));
    return false;
  }
  // The reader fills `curve_` directly, so the table and plot still have to be brought into line.
  ResizeTable();
  return true;
}

void PhaseNoiseEditor::keyPressEvent(QKeyEvent* event) {
  // QDialog would pass these keys to its default button, and an Enter meant for a cell could close
  // the dialog. Other keys keep their usual effect, such as Escape to cancel.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}
