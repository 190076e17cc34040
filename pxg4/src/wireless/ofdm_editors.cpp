/*
 * Edits a list of OFDM resources and paints which cells of the symbol and subcarrier grid they
 * fill. The list editor ties each row to a resource by ID and builds a fresh form for the selected
 * one; the form writes its controls back into the resource on each edit. Editor and form share the
 * caller's vector by reference, so it must outlive both. The mapping view keeps a pointer to a
 * configuration, turns it into an image with one pixel per cell and stretches that into the plot
 * at each paint.
 */
#include "wireless/ofdm_editors.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "digital/custom_iq_dialog.h"
#include "digital/symbol_editor.h"
#include "widgets/entry_widgets.h"
#include "widgets/iq_line_editor.h"
#include "widgets/range_editor.h"
#include "widgets/small_widgets.h"
#include "widgets/widget_theme.h"

// ---- one resource --------------------------------------------------------------------------

OFDMResourceView::OFDMResourceView(std::vector<OFDMResource>& list, std::size_t index, QWidget* parent)
    : QWidget(parent), list_(list), index_(index) {
  auto* form = new MyFormLayout(this);
  form->setVerticalSpacing(QFontMetrics(font()).descent());

  enabled_ = new MyCheckBox(this);
  name_ = new QLineEdit(this);
  symbols_ = new RangeEditor(this);
  subcarriers_ = new RangeEditor(this);
  modulation_ = new MyComboBox(this);
  // The second number is the code stored in the resource. Entries can be reordered freely, but
  // changing a code changes what stored resources mean.
  static const std::pair<const char*, int> kMods[] = {{"BPSK", 0},   {"QPSK", 2},   {"8PSK", 6},    {"16PSK", 8},
                                                      {"QAM16", 11}, {"QAM64", 12}, {"QAM256", 13}, {"Custom", 21}};
  for (const auto& m : kMods) modulation_->addItem(QString::fromLatin1(m.first), m.second);
  modulation_->SetIndexByData(2);
  auto* defineMod = new QPushButton(QStringLiteral("Define Modulation"), this);
  scalar_ = new DoubleEdit(this);
  scalar_->SetPrecision(3);
  dataType_ = new MyComboBox(this);
  dataType_->addItem(QStringLiteral("Bits"), 0);
  dataType_->addItem(QStringLiteral("I/Q values"), 1);
  iq_ = new IQLineEdit(this);
  iqCount_ = new MyLabel(this);
  iqCount_->setEnabled(false);
  bitType_ = new MyComboBox(this);
  static const std::pair<const char*, int> kBits[] = {{"PN9", 9}, {"PN15", 15}, {"PN23", 23}, {"Custom Bits", -1}};
  for (const auto& b : kBits) bitType_->addItem(QString::fromLatin1(b.first), b.second);
  bitType_->SetIndexByData(23);
  bits_ = new SymbolLineEdit(this);

  form->addRow(QStringLiteral("Enabled"), enabled_);
  form->addRow(QStringLiteral("Name"), name_);
  form->addRow(QStringLiteral("Symbol Range"), symbols_);
  form->addRow(QStringLiteral("Subcarrier Indices"), subcarriers_);
  form->addRow(QStringLiteral("Modulation Type"), modulation_);
  form->addRow(QString(), defineMod);
  form->addRow(QStringLiteral("Scalar"), scalar_);
  form->addRow(QStringLiteral("Data Type"), dataType_);
  form->addRow(QStringLiteral("Custom I/Q"), iq_);
  form->addRow(QString(), iqCount_);
  form->addRow(QStringLiteral("Bit Type"), bitType_);
  form->addRow(QStringLiteral("Custom Bits"), bits_);

  // Filled before the connections below exist, so opening a resource neither writes to it nor
  // emits nameChanged.
  PopulateView();

  connect(enabled_, &QCheckBox::clicked, this, &OFDMResourceView::updateResource);
  // textEdited comes from typing and stores the name; textChanged also follows setText, and feeds
  // the row label through nameChanged.
  connect(name_, &QLineEdit::textEdited, this, &OFDMResourceView::updateResource);
  connect(name_, &QLineEdit::textChanged, this, &OFDMResourceView::nameChanged);
  connect(symbols_, &RangeEditor::rangeChanged, this, &OFDMResourceView::updateResource);
  connect(subcarriers_, &RangeEditor::rangeChanged, this, &OFDMResourceView::updateResource);
  connect(modulation_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &OFDMResourceView::updateResource);
  connect(defineMod, &QPushButton::clicked, this, &OFDMResourceView::defineCustomModulation);
  connect(scalar_, &DoubleEdit::editUpdated, this, &OFDMResourceView::updateResource);
  connect(dataType_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &OFDMResourceView::updateResource);
  connect(iq_, &IQLineEdit::valuesChanged, this, &OFDMResourceView::updateResource);
  connect(bitType_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &OFDMResourceView::updateResource);
  connect(bits_, &SymbolLineEdit::dataUpdated, this, &OFDMResourceView::updateResource);
}

void OFDMResourceView::PopulateView() {
  // This refers to the list element itself. An unblocked signal would run updateResource during
  // the fill and overwrite fields not yet read with the old contents of their controls.
  const OFDMResource& r = Resource();
  // Writing the controls must not write them back half-done.
  const QSignalBlocker b1(enabled_), b2(name_), b3(symbols_), b4(subcarriers_), b5(modulation_), b6(scalar_),
      b7(dataType_), b8(iq_), b9(bitType_), b10(bits_);
  enabled_->setChecked(r.Enabled);
  name_->setText(r.Name);
  symbols_->SetRange(r.SymbolRange.text);
  subcarriers_->SetRange(r.SubcarrierIndices.text);
  modulation_->SetIndexByData(r.Modulation);
  scalar_->SetValue(r.Scalar);
  dataType_->SetIndexByData(r.DataType);
  std::vector<c32> iq = r.UserIQ;
  iq_->SetValues(iq);
  // With the edit's signals blocked updateResource does not run, so the count has to be written
  // here too.
  iqCount_->setText(QString::asprintf("%d I/Q values", static_cast<int>(r.UserIQ.size())));
  bitType_->SetIndexByData(r.BitSelect);
  bits_->SetData(r.UserBits);
}

// Copies all the controls, whichever one changed. That is right only while each control already
// mirrors the resource, which PopulateView establishes. ID and CustomMod have no control here and
// stay untouched.
void OFDMResourceView::updateResource() {
  OFDMResource& r = Resource();
  r.Enabled = enabled_->isChecked();
  r.Name = name_->text();
  // A range holds both its text, which refills the edit, and its values, which MakeImage walks.
  r.SymbolRange = symbols_->GetRange();
  r.SubcarrierIndices = subcarriers_->GetRange();
  r.Modulation = modulation_->currentData().toInt();
  r.Scalar = scalar_->GetValue();
  r.DataType = dataType_->currentData().toInt();
  r.UserIQ = iq_->GetValues();
  r.BitSelect = bitType_->currentData().toInt();
  r.UserBits = bits_->GetData();
  iqCount_->setText(QString::asprintf("%d I/Q values", static_cast<int>(r.UserIQ.size())));
}

void OFDMResourceView::defineCustomModulation() {
  CustomIQDialog dialog(Resource().CustomMod, this);
  // The resource is looked up again after the dialog closes rather than held by reference while it
  // runs. Defining a constellation does not switch the modulation type to Custom.
  if (dialog.exec() == QDialog::Accepted) Resource().CustomMod = dialog.GetMod();
}

// ---- the list ------------------------------------------------------------------------------

OFDMSymbolEditor::OFDMSymbolEditor(std::vector<OFDMResource>& list, QWidget* parent)
    : QWidget(parent), resources_(list) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(0);
  add_ = new QPushButton(QStringLiteral("Add"), this);
  remove_ = new QPushButton(QStringLiteral("Remove"), this);
  copy_ = new QPushButton(QStringLiteral("Copy"), this);
  buttons->addWidget(add_);
  buttons->addWidget(remove_);
  buttons->addWidget(copy_);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  middle_ = new QHBoxLayout;
  list_ = new MyListWidget(this);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Dragging reorders the rows but not the resource vector, so a row number is no index into the
  // vector. Rows are matched by the ID kept in Qt::UserRole.
  list_->setDragDropMode(QAbstractItemView::InternalMove);
  middle_->addWidget(list_, 40);
  layout->addLayout(middle_);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(90);
  done_ = new QPushButton(QStringLiteral("Done"), this);
  bottom->addWidget(done_, 10);
  layout->addLayout(bottom);

  for (const OFDMResource& r : resources_) {
    // Passing the list as parent appends the item to it.
    auto* item = new QListWidgetItem(r.Name, list_);
    item->setData(Qt::UserRole, r.ID);
  }
  connect(list_, &QListWidget::currentRowChanged, this, &OFDMSymbolEditor::resourceIndexChanged);
  connect(add_, &QPushButton::clicked, this, &OFDMSymbolEditor::addPressed);
  connect(remove_, &QPushButton::clicked, this, &OFDMSymbolEditor::removePressed);
  connect(copy_, &QPushButton::clicked, this, &OFDMSymbolEditor::copyPressed);
  // The click is passed on as a signal; closing the surrounding dialog is left to whoever receives
  // it.
  connect(done_, &QPushButton::clicked, this, &OFDMSymbolEditor::acceptPressed);
  // Must follow the connections: the row change it triggers builds the first form.
  if (list_->count() > 0) list_->setCurrentRow(0);
}

std::size_t OFDMSymbolEditor::CurrentIndex() const {
  const QListWidgetItem* item = list_->currentItem();
  if (item == nullptr) return resources_.size();
  const int id = item->data(Qt::UserRole).toInt();
  const auto it = std::find_if(resources_.begin(), resources_.end(), [id](const OFDMResource& r) { return r.ID == id; });
  // A failed search yields end() and so the vector's size, the same value as for no current item.
  // Callers need just one range check for both cases.
  return static_cast<std::size_t>(it - resources_.begin());
}

// Replaces the form instead of refilling it. The old one is deleted at once, which also takes it
// out of the layout, so this must not be called from a signal of that form. An index past the end
// leaves no form.
void OFDMSymbolEditor::ShowView(std::size_t index) {
  delete view_;
  view_ = nullptr;
  if (index >= resources_.size()) return;
  view_ = new OFDMResourceView(resources_, index, this);
  middle_->addWidget(view_, 60);
  connect(view_, &OFDMResourceView::nameChanged, this, &OFDMSymbolEditor::currentNameChanged);
}

void OFDMSymbolEditor::resourceIndexChanged(int row) {
  // A row of -1 means that no item is current. Otherwise the row's value is not used, since the
  // resource is found by ID.
  if (row < 0 || resources_.empty()) return;
  ShowView(CurrentIndex());
}

void OFDMSymbolEditor::currentNameChanged(const QString& name) {
  if (QListWidgetItem* item = list_->currentItem()) item->setText(name);
}

void OFDMSymbolEditor::addPressed() {
  OFDMResource r;
  // The same ID goes into the resource and its row, which is the link CurrentIndex follows. The
  // new row does not become current, so the form on display stays.
  r.ID = getNextListID(resources_);
  resources_.push_back(r);
  auto* item = new QListWidgetItem(r.Name, list_);
  item->setData(Qt::UserRole, r.ID);
}

void OFDMSymbolEditor::removePressed() {
  QListWidgetItem* item = list_->currentItem();
  if (item == nullptr || !item->isSelected()) return;
  const std::size_t index = CurrentIndex();
  // The form knows its resource by index, so it must go before the erase. With three resources and
  // the last removed, it would otherwise point at index 2 of a list of two.
  delete view_;
  view_ = nullptr;
  // Must precede deleting the item, whose row change looks up the next resource's index. When
  // resource 1 of 0 to 2 goes, the former 2 has to be found at 1 already.
  if (index < resources_.size()) resources_.erase(resources_.begin() + static_cast<std::ptrdiff_t>(index));
  // Deleting the item makes the list select another, whose view follows
  // through currentRowChanged.
  delete item;
  // Runs only if the deletion has not built a form already. When the last resource is gone there
  // is no current item and the view stays null.
  if (view_ == nullptr && list_->currentItem() != nullptr) ShowView(CurrentIndex());
}

void OFDMSymbolEditor::copyPressed() {
  QListWidgetItem* item = list_->currentItem();
  if (item == nullptr || !item->isSelected()) return;
  const std::size_t index = CurrentIndex();
  if (index >= resources_.size()) return;
  // A full copy rather than a reference, since push_back may move the vector's storage. It needs
  // its own ID, because CurrentIndex stops at the first match and would otherwise lead the new row
  // to the original.
  OFDMResource copy = resources_[index];
  copy.Name += QStringLiteral(" Copy");
  copy.ID = getNextListID(resources_);
  resources_.push_back(copy);
  auto* added = new QListWidgetItem(copy.Name, list_);
  added->setData(Qt::UserRole, copy.ID);
}

// ---- the mapping ---------------------------------------------------------------------------

OFDMMappingView::OFDMMappingView(QWidget* parent) : QWidget(parent) {}

// Keeps the pointer without copying, so the configuration must stay alive until it is replaced
// here. Null makes paintEvent draw nothing.
void OFDMMappingView::Update(const OFDMConfiguration* config) {
  config_ = config;
  update();
}

QColor OFDMMappingView::GetNextColor(int n) {
  static const Qt::GlobalColor kPalette[12] = {Qt::blue,     Qt::green,    Qt::red,        Qt::cyan,
                                               Qt::magenta,  Qt::yellow,   Qt::darkBlue,   Qt::darkGreen,
                                               Qt::darkRed,  Qt::darkCyan, Qt::darkMagenta, Qt::darkYellow};
  // The second modulo keeps negative numbers in the table: 14 gives entry 2, red, and -1 gives
  // entry 11, dark yellow.
  return QColor(kPalette[((n % 12) + 12) % 12]);
}

// Columns are symbols and rows are subcarriers, the lowest at the top. Painting order decides
// overlaps: a later resource covers an earlier one, and guards and the DC row cover them all.
QImage OFDMMappingView::MakeImage(const OFDMConfiguration& c, std::vector<OFDMLegendItem>* legend) {
  const QColor grey(192, 192, 192);
  const int N = std::max(c.FFTSize, 0);
  const int S = std::max(c.SymbolCount, 0);
  if (legend != nullptr) legend->assign(1, OFDMLegendItem{QStringLiteral("Unused"), grey});
  // Without a grid the image is null and the legend holds just the "Unused" entry.
  if (N == 0 || S == 0) return QImage();
  QImage image(S, N, QImage::Format_ARGB32);
  image.fill(grey);
  for (std::size_t i = 0; i < c.resources.size(); ++i) {
    const OFDMResource& r = c.resources[i];
    const QColor colour = GetNextColor(static_cast<int>(i));
    const QRgb rgb = colour.rgba();
    for (int k : r.SymbolRange.values) {
      // Symbols count from 1, hence column k - 1; numbers outside the grid are skipped.
      if (k < 1 || k > S) continue;
      for (int sc : r.SubcarrierIndices.values) {
        // Subcarrier 0 sits at row N / 2. With N = 64, -32 lands on row 0 and 31 on row 63, while
        // 32 falls outside and is skipped. The wider type keeps a very large index from
        // overflowing the sum.
        const long long row = static_cast<long long>(N / 2) + sc;
        if (row >= 0 && row < N) image.setPixel(k - 1, static_cast<int>(row), rgb);
      }
    }
    // Added even if no cell of the resource lies in the grid, so resource i stays at legend entry
    // i + 1.
    if (legend != nullptr) legend->push_back(OFDMLegendItem{r.Name, colour});
  }
  const QRgb g = grey.rgba();
  // Limiting the guards to N keeps the loops below inside the image. With N = 64, left 6 and right
  // 5, rows 0 to 5 and 59 to 63 turn grey.
  const int left = std::clamp(c.GuardCarriersLeft, 0, N);
  const int right = std::clamp(c.GuardCarriersRight, 0, N);
  for (int x = 0; x < S; ++x) {
    if (c.NullDC) image.setPixel(x, N / 2, g);
    for (int y = 0; y < left; ++y) image.setPixel(x, y, g);
    for (int y = N - right; y < N; ++y) image.setPixel(x, y, g);
  }
  return image;
}

void OFDMMappingView::paintEvent(QPaintEvent*) {
  if (config_ == nullptr) return;
  const OFDMConfiguration& c = *config_;
  QPainter painter(this);
  const QColor penColour = CurrentPlotColors().text;
  painter.setPen(penColour);
  // Rebuilt at each paint, so edits to the configuration show at the next repaint; Image() and
  // Legend() hold the previous result until then.
  image_ = MakeImage(c, &legend_);

  const QFontMetrics fm = painter.fontMetrics();
  const int h = fm.height(), a = fm.ascent(), d = fm.descent();
  // The word serves only as a measure for the width of a legend box, as "55555" below does for the
  // row labels at the left.
  const int boxWidth = fm.horizontalAdvance(QStringLiteral("Hello"));
  int legendWidth = 0;
  for (const OFDMLegendItem& item : legend_)
    legendWidth = std::max(legendWidth, fm.horizontalAdvance(item.name) + boxWidth + 50);
  const int x0 = fm.horizontalAdvance(QStringLiteral("55555"));
  const int x1 = width() - legendWidth;
  // One and a half text heights above and below the plot leave room for the symbol labels under
  // it.
  const int y0 = static_cast<int>(1.5 * h);
  const int y1 = static_cast<int>(height() - 1.5 * h);
  const QRect plot(QPoint(x0, y0), QPoint(x1, y1));
  // drawImage scales the image to the rectangle, so a cell's size on screen depends on the widget.
  // Frame and labels are drawn even without an image.
  if (!image_.isNull()) painter.drawImage(plot, image_);
  painter.drawRect(plot);

  const int N = c.FFTSize;
  const int baseline = plot.bottom() + h;
  painter.drawText(plot.left(), baseline, QStringLiteral("1"));
  const QString symbols = QStringLiteral("Symbols");
  painter.drawText(plot.center().x() - fm.horizontalAdvance(symbols) / 2, baseline, symbols);
  const QString last = QString::number(c.SymbolCount);
  painter.drawText(plot.right() - fm.horizontalAdvance(last), baseline, last);
  auto rightAligned = [&](const QString& text, int y) {
    painter.drawText(plot.left() - 2 - fm.horizontalAdvance(text), y, text);
  };
  // The labels match the rows of MakeImage: for an FFT size of 64 they read -32 at the top, 0 in
  // the middle and 31 at the bottom.
  rightAligned(QString::number(-N / 2), plot.top() + a);
  rightAligned(QStringLiteral("0"), plot.center().y() + a / 2);
  rightAligned(QString::number(N / 2 - 1), plot.bottom() + d);

  int y = plot.top();
  for (const OFDMLegendItem& item : legend_) {
    const QRect box(plot.right() + 10, y, boxWidth, h);
    painter.fillRect(box, item.colour);
    painter.drawRect(box);
    painter.drawText(plot.right() + 15 + boxWidth, y + a, item.name);
    y += static_cast<int>(1.2 * h);
  }
}

// ---- dialogs -------------------------------------------------------------------------------

namespace {

// Qt reports the main Return key and the keypad's Enter as different keys.
bool IsOFDMDialogEnterKey(const QKeyEvent* event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

}  // namespace

// QDialog answers these keys by clicking its default button, and push buttons inside a dialog can
// become the default by themselves. Returning early keeps Enter in a text field from pressing one;
// other keys, Escape included, go on to QDialog.
void OFDMSymbolEditorDialog::keyPressEvent(QKeyEvent* event) {
  if (IsOFDMDialogEnterKey(event)) return;
  QDialog::keyPressEvent(event);
}

void OFDMMappingViewDialog::keyPressEvent(QKeyEvent* event) {
  if (IsOFDMDialogEnterKey(event)) return;
  QDialog::keyPressEvent(event);
}
