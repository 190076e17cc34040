/*
 * Lets the user edit filter taps in a table beside plots of the impulse and the spectrum, for real
 * pulse-shaping taps and complex channel taps alike. Both editors keep the taps in taps_, and
 * every change, whether from a cell, a row button, a preset or a file, ends in UpdateTable, which
 * rewrites the table and then the plots. The shared work lies in templates over the tap type or
 * the editor class. A third, smaller dialog collects the parameters from which the channel editor
 * generates a multipath filter.
 */
#include "digital/filter_editors.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "dsp/dsp_filters.h"
#include "dsp/signal_utils.h"
#include "generators/digital_mod_settings.h"
#include "widgets/am_plot.h"
#include "widgets/csv_editor.h"
#include "widgets/entry_widgets.h"
#include "widgets/file_dialogs.h"
#include "widgets/small_widgets.h"

namespace {

const char* const kTapFileFilter = "CSV (*.csv *.txt)";
constexpr int kMinTaps = kMinPulseTaps;
constexpr int kMaxTaps = kMaxPulseTaps;
constexpr int kButtonGap = 25;
// A tap file of kMaxFileTaps lines of two long numbers stays far below this;
// anything larger is refused before it is read into memory.
constexpr qint64 kMaxTapFileBytes = 16 * 1024 * 1024;

// The parameters every "Generate Multipath" of this run starts from.
MultiPathParams gMultiPathParams;

QPushButton* MakeButton(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  // Return and Enter belong to the table's cells: no button takes them.
  b->setAutoDefault(false);
  return b;
}

AMPlot* MakePlot(const QString& title, const QString& xLabel, QWidget* parent) {
  auto* plot = new AMPlot(parent);
  plot->SetTitle(title);
  plot->SetXLabel(xLabel);
  return plot;
}

BasicTableWidget* MakeTable(const QStringList& headers, QWidget* parent) {
  auto* table = new BasicTableWidget(0, headers.size(), parent);
  table->setHorizontalHeaderLabels(headers);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->verticalHeader()->setVisible(true);
  // One and a half times the font height, cut to whole pixels: a height of 17 gives 25.
  const int rowHeight = static_cast<int>(1.5 * QFontMetrics(QApplication::font()).height());
  // The minimum is lowered first where it exceeds the wanted height, so that it does not hold the
  // rows taller.
  table->verticalHeader()->setMinimumSectionSize(std::min(rowHeight, table->verticalHeader()->minimumSectionSize()));
  table->verticalHeader()->setDefaultSectionSize(rowHeight);
  return table;
}

// Plots on the left, table and button column on the right, half and half.
void LayOut(QDialog* dialog, AMPlot* impulse, AMPlot* spectrum, BasicTableWidget* table, QVBoxLayout* buttons) {
  auto* plots = new QVBoxLayout;
  plots->addWidget(impulse, 1);
  plots->addWidget(spectrum, 1);
  auto* right = new QHBoxLayout;
  right->addWidget(table, 1);
  right->addLayout(buttons);
  auto* halves = new QHBoxLayout(dialog);
  halves->addLayout(plots, 1);
  halves->addLayout(right, 1);
}

// Sets the row count with signals blocked, giving new rows right-aligned
// cells.
void ResizeRows(BasicTableWidget* table, int rows) {
  // The editors treat itemChanged as a user's edit and rewrite the table in response; unblocked
  // changes from here would start that cycle again.
  const QSignalBlocker block(table);
  const int old = table->rowCount();
  table->setRowCount(rows);
  // Runs only for added rows. Existing items keep their place, and a shrinking table skips the
  // loop.
  for (int r = old; r < rows; ++r) {
    for (int c = 0; c < table->columnCount(); ++c) {
      auto* item = new QTableWidgetItem;
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table->setItem(r, c, item);
    }
  }
}

void WriteCell(BasicTableWidget* table, int row, int column, float value) {
  // Without the block, setText would fire itemChanged, and the read-back that follows would write
  // this cell again without end.
  const QSignalBlocker block(table);
  QTableWidgetItem* item = table->item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->setItem(row, column, item);
  }
  item->setText(QString::asprintf("%f", static_cast<double>(value)));
}

// The cell's tap when it holds a finite number (clamped), else `current`.
float ReadCell(const BasicTableWidget* table, int row, int column, float current) {
  const QTableWidgetItem* item = table->item(row, column);
  float v = current;
  // The parsed value counts only when the parser reports success; otherwise v is ignored and the
  // caller's current value is returned, so a mistyped cell cannot alter a tap.
  if (item != nullptr && ParseTapCell(item->text(), &v)) return v;
  return current;
}

// The rows of a tap file; false, with the editor's warning shown, when the
// file cannot be read or is too large to be a tap file.
bool ReadTapFile(QWidget* parent, const QString& path, std::vector<QStringList>& rows) {
  const QFileInfo info(path);
  // A file that does not exist passes this test and is reported by the failed read below instead.
  if (info.exists() && info.size() > kMaxTapFileBytes) {
    ShowMessageBox(parent, QObject::tr("File Warning"),
                   QObject::tr("The file is too large for a filter (more than %1 taps).").arg(kMaxFileTaps));
    return false;
  }
  CSVEditor csv;
  if (!csv.ReadInFile(path)) {
    ShowMessageBox(parent, QObject::tr("File Warning"), QObject::tr("Unable to open file."));
    return false;
  }
  // The caller's rows are cleared only after the file was read, so a failed read leaves them as
  // they were.
  rows.clear();
  rows.reserve(static_cast<std::size_t>(csv.RowCount()));
  const int columns = csv.ColumnCount();
  for (int r = 0; r < csv.RowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < columns; ++c) {
      const QVariant v = csv.GetValue(r, c, QVariant());
      // The first missing value ends the row, so a short line yields a short list rather than one
      // padded to the widest line. Values after a gap are dropped: with cell 1 missing, only cell
      // 0 is kept.
      if (!v.isValid()) break;
      cells << v.toString();
    }
    rows.push_back(cells);
  }
  return true;
}

bool WriteTapFile(QWidget* parent, const QString& path, const std::vector<QStringList>& rows) {
  CSVEditor csv;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Each row is written with its own number of cells; the rows need not be equally long.
    for (int c = 0; c < rows[r].size(); ++c) csv.SetValue(static_cast<int>(r), c, rows[r][c]);
  }
  if (csv.WriteToFile(path)) return true;
  ShowMessageBox(parent, QObject::tr("File Warning"), QObject::tr("Unable to save file."));
  return false;
}

bool CheckTapCount(QWidget* parent, int n) {
  // Both limits are allowed values. The row buttons and file loading do not call this check; it
  // runs when the user accepts.
  if (n >= kMinTaps && n <= kMaxTaps) return true;
  ShowMessageBox(parent, QObject::tr("Invalid Number of Taps"),
                 QObject::tr("Number of taps should be between %1 and %2.").arg(kMinTaps).arg(kMaxTaps));
  return false;
}

template <typename T>
DSP::Vec<T> ToVec(const std::vector<T>& v) {
  DSP::Vec<T> out(static_cast<int>(v.size()));
  std::copy(v.begin(), v.end(), out.ptr());
  return out;
}

template <typename T>
std::vector<T> ToStd(const DSP::Vec<T>& v) {
  // An empty filter returns here, before its pointer is used.
  if (v.Size() < 1) return {};
  return std::vector<T>(v.ptr(), v.ptr() + v.Size());
}

// Reads a tap file into `taps` through the editor's row parser; the taps
// change only when the whole file is good.
template <typename T, typename Parse>
bool LoadTapFile(QWidget* parent, const QString& path, Parse parse, DSP::Vec<T>& taps) {
  // The tap type follows from `taps`, and `parse` must fill a std::vector of that type and explain
  // a refusal in its last argument. Every way to fail shows a message before false is returned, so
  // callers need not report anything.
  std::vector<QStringList> rows;
  if (!ReadTapFile(parent, path, rows)) return false;
  std::vector<T> parsed;
  QString why;
  if (!parse(rows, parsed, &why)) {
    ShowMessageBox(parent, QObject::tr("File Warning"), why);
    return false;
  }
  // Reached only with a fully parsed file; until here the results sit in a local vector.
  taps = ToVec(parsed);
  return true;
}

QString AskTapFileToOpen(QWidget* parent) {
  return GetFileToOpen(QObject::tr("Data File"), QLatin1String(kTapFileFilter), parent);
}

QString AskTapFileToSave(QWidget* parent) {
  return GetFileToSave(QObject::tr("Data File Save Name"), QLatin1String(kTapFileFilter), parent);
}

// One column of the table per real part of a tap: the tap itself for
// pulse-shaping taps, real and imaginary for channel taps.
float TapPart(float tap, int) { return tap; }
float TapPart(c32 tap, int column) { return column == 0 ? tap.real() : tap.imag(); }
void SetTapPart(float& tap, int, float value) { tap = value; }
void SetTapPart(c32& tap, int column, float value) {
  // Builds a new complex value from the changed part and the kept one: writing 0.3 to column 1 of
  // (0.5, 0.2) gives (0.5, 0.3).
  tap = column == 0 ? c32(value, tap.imag()) : c32(tap.real(), value);
}

// Rewrites the table from the taps.
template <typename T>
void WriteTaps(BasicTableWidget* table, const DSP::Vec<T>& taps) {
  const int n = taps.Size();
  // The rows must match the taps before the cells are written; this also removes rows left over
  // from a longer filter.
  ResizeRows(table, n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < table->columnCount(); ++c) WriteCell(table, r, c, TapPart(taps.ptr()[r], c));
}

// Reads the table back into the taps: a cell that is not a finite number
// keeps its part of the tap.
template <typename T>
void ReadTaps(const BasicTableWidget* table, DSP::Vec<T>& taps) {
  // Taking the smaller count keeps both the tap index and the row index in range should table and
  // taps differ in length.
  const int n = std::min(taps.Size(), table->rowCount());
  for (int r = 0; r < n; ++r) {
    T& tap = taps.ptr()[r];
    // The tap's present part is handed in as the fallback, so a bad imaginary cell keeps the old
    // imaginary value while the real cell beside it still takes effect.
    for (int c = 0; c < table->columnCount(); ++c) SetTapPart(tap, c, ReadCell(table, r, c, TapPart(tap, c)));
  }
}

template <typename T>
void AppendZeroTap(DSP::Vec<T>& taps) {
  taps.Resize(taps.Size() + 1);
  // The new last tap is set to zero explicitly, so its value does not depend on what Resize leaves
  // there.
  taps.ptr()[taps.Size() - 1] = T();
}

template <typename T>
void DropLastTap(DSP::Vec<T>& taps) {
  // Removing from an empty filter does nothing; without the test the size would become -1.
  if (taps.Size() > 0) taps.Resize(taps.Size() - 1);
}

// "Load Filter" and "Save Filter": the editor's LoadFile or SaveFile on the
// file the user chose, nothing when the prompt was cancelled.
template <typename Editor>
void LoadChosenFile(Editor* editor) {
  const QString path = AskTapFileToOpen(editor);
  if (!path.isEmpty()) editor->LoadFile(path);
}

template <typename Editor>
void SaveChosenFile(Editor* editor) {
  const QString path = AskTapFileToSave(editor);
  if (!path.isEmpty()) editor->SaveFile(path);
}

// Clears both plots, lets `draw` add the graphs of the taps when there are
// any, and repaints them.
template <typename T, typename Draw>
void Replot(AMPlot* impulse, AMPlot* spectrum, const DSP::Vec<T>& taps, Draw draw) {
  impulse->ClearGraphs();
  spectrum->ClearGraphs();
  // `draw` can count on at least one tap. An empty filter leaves both plots cleared, and they are
  // still repainted so that old curves vanish.
  if (taps.Size() > 0) draw(taps.ptr(), taps.Size());
  impulse->UpdatePlot();
  spectrum->UpdatePlot();
}

// One button as its caption and the member function it calls. The slot takes no argument; Qt drops
// the checked flag that clicked carries.
template <typename Editor>
struct EditorButton {
  QString text;
  void (Editor::*slot)();
};

// The outer list holds the groups from top to bottom, with a gap between them; each inner list
// holds the buttons of one group in order.
template <typename Editor>
using ButtonGroups = std::vector<std::vector<EditorButton<Editor>>>;

// Builds what both editors are made of: the plots on the left; on the right
// the table (a column a header) and the button column: Add Row and Remove
// Row, the editor's `lead` widget (when given), its own button groups, Load
// Filter and Save Filter, Accept, each part set apart from the next. Every
// button goes to its slot. Returns the impulse plot, the spectrum plot and
// the table.
template <typename Editor>
std::tuple<AMPlot*, AMPlot*, BasicTableWidget*> BuildTapEditor(Editor* editor, const QStringList& headers,
                                                               QWidget* lead, const ButtonGroups<Editor>& own) {
  editor->setWindowTitle(Editor::tr("Custom Filter"));
  AMPlot* impulse = MakePlot(Editor::tr("Impulse"), Editor::tr("Samples"), editor);
  AMPlot* spectrum = MakePlot(Editor::tr("Spectrum"), Editor::tr("Freq"), editor);
  BasicTableWidget* table = MakeTable(headers, editor);
  // Connected while the table is still empty and before the editor has stored its pointer. That
  // works because no cell is written in this function, so tableUpdated cannot run before the
  // constructor has set its members.
  QObject::connect(table, &QTableWidget::itemChanged, editor, &Editor::tableUpdated);

  ButtonGroups<Editor> groups = {
      {{Editor::tr("Add Row"), &Editor::addRow}, {Editor::tr("Remove Row"), &Editor::removeRow}}};
  // The final order is the row buttons, the editor's own groups, the file buttons, then Accept.
  // The row buttons must stay at index 0, since the lead widget is placed by index below.
  groups.insert(groups.end(), own.begin(), own.end());
  groups.push_back(
      {{Editor::tr("Load Filter"), &Editor::loadFilter}, {Editor::tr("Save Filter"), &Editor::saveFilter}});
  groups.push_back({{Editor::tr("Accept"), &Editor::finalCheck}});
  auto* column = new QVBoxLayout;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) column->addSpacing(kButtonGap);
    // The lead widget goes between the row buttons and the group after them. The gap before it was
    // added just above, and this one separates it from the buttons that follow.
    if (g == 1 && lead != nullptr) {
      column->addWidget(lead);
      column->addSpacing(kButtonGap);
    }
    for (const EditorButton<Editor>& entry : groups[g]) {
      QPushButton* button = MakeButton(entry.text, editor);
      column->addWidget(button);
      QObject::connect(button, &QPushButton::clicked, editor, entry.slot);
    }
  }
  // Takes up the spare height, so the buttons stay together at the top.
  column->addStretch();
  LayOut(editor, impulse, spectrum, table, column);
  editor->resize(800, 600);
  // The order must match the std::tie calls in both constructors: the two plots have the same
  // type, so swapping them would still compile.
  return {impulse, spectrum, table};
}

}  // namespace

// ---- pulse-shaping taps ------------------------------------------------------------------

PulseShapingFilterEditorDialog::PulseShapingFilterEditorDialog(const DSP::Vec<float>& taps, int sps, QWidget* parent)
    : QDialog(parent), taps_(taps), sps_(sps) {
  // The presets are built for at least one sample per symbol; the caption
  // still shows the factor as given.
  presetLength_ = 8 * std::clamp(sps, 1, 65536) + 1;
  // The caption has to exist before the layout is built, because it is passed on as the lead
  // widget.
  caption_ = new QLabel(QString::asprintf("Oversample = %d", sps), this);
  caption_->setEnabled(false);
  caption_->setMinimumHeight(GetDefaultWidgetSizeHint().height());
  using Self = PulseShapingFilterEditorDialog;
  // Fills the three widget members in one step. They are needed by UpdateTable, which therefore
  // comes last in the constructor.
  std::tie(impulse_, spectrum_, table_) =
      BuildTapEditor<Self>(this, {tr("Filter Tap")}, caption_,
                           {{{QStringLiteral("Load RRC (\u03b1 = 0.35)"), &Self::loadRRC},
                             {tr("Load Gaussian (0.5)"), &Self::loadGaussian},
                             {tr("Load Rectangular Window"), &Self::loadRectFilter},
                             {tr("Load Half Sine"), &Self::loadHalfSine}}});
  UpdateTable();
}

PulseShapingFilterEditorDialog::~PulseShapingFilterEditorDialog() = default;

void PulseShapingFilterEditorDialog::UpdateTable() {
  WriteTaps(table_, taps_);
  UpdatePlots();
}

// Reading back and then rewriting the whole table is what restores a refused cell: its tap kept
// the old value, and the rewrite shows it again. The plots follow in the same call.
void PulseShapingFilterEditorDialog::ValidateTable() {
  ReadTaps(table_, taps_);
  UpdateTable();
}

void PulseShapingFilterEditorDialog::UpdatePlots() {
  Replot(impulse_, spectrum_, taps_, [this](const float* t, int n) {
    AMGraph* g = impulse_->AddGraph();
    g->points.reserve(n);
    // Taps are numbered from 1 on the axis, like the row numbers of the table.
    for (int i = 0; i < n; ++i) g->points.append(QPointF(i + 1, t[i]));
    // Dereferencing the two results needs at least one tap, which Replot guarantees by not calling
    // this for an empty filter.
    const auto [lo, hi] = std::minmax_element(t, t + n);
    impulse_->SetXRange(1, n);
    impulse_->SetYRange(*lo, *hi);

    const std::vector<float> db = PulseFilterSpectrumDb(t, n);
    AMGraph* s = spectrum_->AddGraph();
    s->points.reserve(static_cast<int>(db.size()));
    // Maps the index to a frequency as a fraction of the sample rate: index 0 lies at 0 and index
    // 511 at 511 / 1022 = 0.5, the right edge of the plot.
    for (std::size_t k = 0; k < db.size(); ++k) s->points.append(QPointF(static_cast<double>(k) / 1022.0, db[k]));
    spectrum_->SetXRange(0.0, 0.5);
    // The fixed range keeps the scale the same from filter to filter; values under -90 dB fall
    // below the visible part.
    spectrum_->SetYRange(-90.0, 10.0);
  });
}

// The changed item is ignored, since the read-back goes through every cell.
void PulseShapingFilterEditorDialog::tableUpdated(QTableWidgetItem*) { ValidateTable(); }

void PulseShapingFilterEditorDialog::addRow() {
  // No upper limit is applied while editing; too many taps are refused on Accept.
  AppendZeroTap(taps_);
  UpdateTable();
}

void PulseShapingFilterEditorDialog::removeRow() {
  DropLastTap(taps_);
  UpdateTable();
}

void PulseShapingFilterEditorDialog::LoadPreset(PulsePreset preset) {
  // Replaces all taps, edited ones included. The factor is clamped as in the constructor, so 0
  // samples per symbol builds the preset for 1.
  taps_ = ToVec(PulseShapingPreset(preset, std::clamp(sps_, 1, 65536)));
  UpdateTable();
}

void PulseShapingFilterEditorDialog::loadRRC() { LoadPreset(PulsePreset::RootRaisedCosine); }
void PulseShapingFilterEditorDialog::loadGaussian() { LoadPreset(PulsePreset::Gaussian); }
void PulseShapingFilterEditorDialog::loadRectFilter() { LoadPreset(PulsePreset::Rectangular); }
void PulseShapingFilterEditorDialog::loadHalfSine() { LoadPreset(PulsePreset::HalfSine); }

void PulseShapingFilterEditorDialog::loadFilter() { LoadChosenFile(this); }
void PulseShapingFilterEditorDialog::saveFilter() { SaveChosenFile(this); }

bool PulseShapingFilterEditorDialog::LoadFile(const QString& path) {
  // On failure the message has been shown and taps_ is unchanged, so the table and plots still fit
  // and need no redraw.
  if (!LoadTapFile(this, path, PulseTapsFromRows, taps_)) return false;
  UpdateTable();
  return true;
}

bool PulseShapingFilterEditorDialog::SaveFile(const QString& path) {
  // Saves the taps as they stand; neither the count nor the sum is checked first.
  return WriteTapFile(this, path, PulseTapsToRows(ToStd(taps_)));
}

void PulseShapingFilterEditorDialog::finalCheck() {
  // The count comes first, so the sum is examined only for a filter of allowed length. Each
  // refusal shows its reason and leaves the dialog open with the taps intact.
  if (!CheckTapCount(this, taps_.Size())) return;
  // The transmit loop scales the taps by the oversample factor over their
  // sum: taps adding up to zero cannot leave the editor.
  QString why;
  if (!ValidatePulseTaps(taps_.ptr(), taps_.Size(), &why)) {
    ShowMessageBox(this, tr("Invalid Filter Taps"), why);
    return;
  }
  accept();
}

// ---- channel-filter taps -----------------------------------------------------------------

ChannelFilterEditorDialog::ChannelFilterEditorDialog(const DSP::Vec<c32>& taps, QWidget* parent)
    : QDialog(parent), taps_(taps) {
  using Self = ChannelFilterEditorDialog;
  // The two headings give the table two columns, which TapPart and SetTapPart rely on: column 0 is
  // the real part, column 1 the imaginary one. There is no lead widget, and the two inner lists
  // become separately spaced groups.
  std::tie(impulse_, spectrum_, table_) = BuildTapEditor<Self>(
      this, {tr("Real"), tr("Imag")}, nullptr,
      {{{tr("Load Default"), &Self::loadDefault}, {tr("Normalize"), &Self::normalize}},
       {{tr("Generate Multipath"), &Self::loadMultipath}}});
  UpdateTable();
}

ChannelFilterEditorDialog::~ChannelFilterEditorDialog() = default;

void ChannelFilterEditorDialog::UpdateTable() {
  WriteTaps(table_, taps_);
  UpdatePlots();
}

// Both columns of every row are read before the rewrite, so a refused cell returns to its old
// value while the others are kept.
void ChannelFilterEditorDialog::ValidateTable() {
  ReadTaps(table_, taps_);
  UpdateTable();
}

void ChannelFilterEditorDialog::UpdatePlots() {
  Replot(impulse_, spectrum_, taps_, [this](const c32* t, int n) {
    AMGraph* re = impulse_->AddGraph();
    AMGraph* im = impulse_->AddGraph();
    re->color = QColor(Qt::red);
    im->color = QColor(Qt::green);
    re->points.reserve(n);
    im->points.reserve(n);
    for (int i = 0; i < n; ++i) {
      re->points.append(QPointF(i + 1, t[i].real()));
      im->points.append(QPointF(i + 1, t[i].imag()));
    }
    impulse_->SetXRange(1, n);
    // Fixed limits, unlike the pulse editor, which fits the axis to its taps; parts beyond 1 in
    // magnitude lie outside the view.
    impulse_->SetYRange(-1.0, 1.0);

    const std::vector<float> db = ChannelFilterSpectrumDb(t, n);
    AMGraph* s = spectrum_->AddGraph();
    s->points.reserve(static_cast<int>(db.size()));
    float lo = 0.0f, hi = 0.0f;
    bool any = false;
    for (std::size_t k = 0; k < db.size(); ++k) {
      // Centres the spectrum on zero: index 0 lies at -0.5 and index 1023 at +0.5.
      s->points.append(QPointF(-0.5 + static_cast<double>(k) / 1023.0, db[k]));
      // A level that is not finite, such as minus infinity from a zero magnitude, would ruin the
      // axis limits, so it is left out of them although its point is still added.
      if (!std::isfinite(db[k])) continue;
      // The first finite value replaces the starting zeros; otherwise a spectrum lying wholly
      // below 0 dB would still stretch the axis up to 0.
      lo = any ? std::min(lo, db[k]) : db[k];
      hi = any ? std::max(hi, db[k]) : db[k];
      any = true;
    }
    spectrum_->SetXRange(-0.5, 0.5);
    // Leaves 2 dB of margin: levels from -30 to 1 give an axis from -32 to 3. Without any finite
    // level it runs from -2 to 2.
    spectrum_->SetYRange(lo - 2.0, hi + 2.0);
  });
}

void ChannelFilterEditorDialog::tableUpdated(QTableWidgetItem*) { ValidateTable(); }

void ChannelFilterEditorDialog::addRow() {
  AppendZeroTap(taps_);
  UpdateTable();
}

void ChannelFilterEditorDialog::removeRow() {
  DropLastTap(taps_);
  UpdateTable();
}

void ChannelFilterEditorDialog::loadDefault() {
  taps_ = GetDefaultChannelFilter();
  UpdateTable();
}

void ChannelFilterEditorDialog::loadMultipath() {
  MultiPathEditorDialog dialog(gMultiPathParams, this);
  // Cancelling keeps both the taps and the remembered parameters.
  if (dialog.exec() != QDialog::Accepted) return;
  // Kept for the whole run, so the next dialog, even from another editor, opens with these values.
  // They have passed the parameter check, because the dialog cannot be accepted otherwise.
  gMultiPathParams = dialog.GetParams();
  taps_ = GenerateMultiPathFilter(gMultiPathParams);
  // Also refreshes the table and plots, so no separate UpdateTable is needed.
  normalize();
}

void ChannelFilterEditorDialog::normalize() {
  // Works on the taps in place, so the unscaled values are gone afterwards.
  DSP::NormalizeFilter_32fc(taps_.ptr(), taps_.Size());
  UpdateTable();
}

void ChannelFilterEditorDialog::loadFilter() { LoadChosenFile(this); }
void ChannelFilterEditorDialog::saveFilter() { SaveChosenFile(this); }

bool ChannelFilterEditorDialog::LoadFile(const QString& path) {
  // The tap type selects the complex version of the loader; a refused file leaves the present taps
  // and the table alone.
  if (!LoadTapFile(this, path, ChannelTapsFromRows, taps_)) return false;
  UpdateTable();
  return true;
}

bool ChannelFilterEditorDialog::SaveFile(const QString& path) {
  return WriteTapFile(this, path, ChannelTapsToRows(ToStd(taps_)));
}

void ChannelFilterEditorDialog::finalCheck() {
  // Only the number of taps is checked here; the test of the sum applies to pulse-shaping taps.
  if (!CheckTapCount(this, taps_.Size())) return;
  accept();
}

// ---- multipath parameters ----------------------------------------------------------------

MultiPathEditorDialog::MultiPathEditorDialog(const MultiPathParams& params, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Generate Multipath Channel"));
  sampleRate_ = new FrequencyEdit(params.sampleRate, this);
  delaySpread_ = new TimeEdit(this);
  delaySpread_->SetTime(params.delaySpread);
  filterLength_ = new IntLineEdit(this);
  filterLength_->SetInt(params.filterLength);
  randomSeed_ = new MyCheckBox(this);
  randomSeed_->setChecked(params.randomSeed);
  seed_ = new IntLineEdit(this);
  seed_->SetInt(params.seed);

  auto* form = new MyFormLayout;
  form->addRow(tr("Sample Rate"), sampleRate_);
  form->addRow(tr("Delay Spread"), delaySpread_);
  form->addRow(tr("Filter Length"), filterLength_);
  form->addRow(tr("Random Seed"), randomSeed_);
  form->addRow(tr("Seed"), seed_);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  for (QAbstractButton* b : box->buttons()) {
    // The box hands out its buttons as QAbstractButton, which has no auto-default setting, hence
    // the cast.
    if (auto* pb = qobject_cast<QPushButton*>(b)) pb->setAutoDefault(false);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(box);

  // clicked fires for the user's action but not for the setChecked call above, so the first state
  // of the seed entry is set by the direct call at the end.
  connect(randomSeed_, &QAbstractButton::clicked, this, &MultiPathEditorDialog::updateSeedEdit);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The entries take any number their widgets allow; what cannot make a
  // channel is refused here, before it reaches the generator.
  connect(box, &QDialogButtonBox::accepted, this, [this]() {
    QString why;
    // Checks the same values the caller later fetches with GetParams. A refusal returns without
    // accept(), so the dialog stays open and the entries can be corrected.
    if (!CheckMultiPathParams(GetParams(), &why)) {
      ShowMessageBox(this, tr("Invalid Multipath Parameters"), why);
      return;
    }
    accept();
  });
  // Brings the seed entry in line with the initial state of the check box.
  updateSeedEdit();
}

MultiPathEditorDialog::~MultiPathEditorDialog() = default;

// Reads the widgets afresh on each call. They live as long as the dialog object, so this still
// works after exec() has returned.
MultiPathParams MultiPathEditorDialog::GetParams() const {
  MultiPathParams p;
  p.sampleRate = sampleRate_->GetFrequency();
  p.delaySpread = delaySpread_->GetTime();
  p.filterLength = filterLength_->GetInt();
  p.randomSeed = randomSeed_->isChecked();
  p.seed = seed_->GetInt();
  return p;
}

// A disabled seed entry keeps its number, and GetParams still returns it together with the
// randomSeed flag.
void MultiPathEditorDialog::updateSeedEdit() { seed_->setEnabled(!randomSeed_->isChecked()); }

void MultiPathEditorDialog::keyPressEvent(QKeyEvent* event) {
  // QDialog would answer these keys by clicking its default button; swallowing them lets the user
  // finish an entry with Return without closing the dialog. Other keys, such as Escape to cancel,
  // go on to QDialog.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}
