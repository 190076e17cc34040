#include "widgets/small_widgets.h"

#include <QBrush>
#include <QButtonGroup>
#include <QColorDialog>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVariant>

#include <algorithm>

#include "widgets/widget_theme.h"

QSize GetDefaultWidgetSizeHint() {
  static const QSize size = [] {
    QLineEdit edit(QStringLiteral("QAM256 3/4"));
    return edit.sizeHint();
  }();
  return size;
}

void MyComboBox::SetIndexByData(const QVariant& data) {
  for (int i = 0; i < count(); ++i) {
    if (itemData(i, Qt::UserRole) == data) {
      setCurrentIndex(i);
      return;
    }
  }
}

QSize MyCheckBox::sizeHint() const { return GetDefaultWidgetSizeHint(); }

void MyCheckBox::mousePressEvent(QMouseEvent*) {
  // Never marked as pressed, so the release that follows cannot click again.
  click();
}

MyLabel::MyLabel(QWidget* parent) : QLabel(parent) { setMinimumHeight(GetDefaultWidgetSizeHint().height()); }

MyLabel::MyLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setMinimumHeight(GetDefaultWidgetSizeHint().height());
}

QSize MyLabel::sizeHint() const {
  // The common row size lines a label up with the line edits beside it; a
  // note of several lines, or one wider than a line edit, keeps its own
  // size so that none of it is cut off.
  return GetDefaultWidgetSizeHint().expandedTo(QLabel::sizeHint());
}

MyButtonGroup::MyButtonGroup(const QString& onText, const QString& offText, QWidget* parent) : QWidget(parent) {
  group_ = new QButtonGroup(this);
  onButton_ = new QPushButton(onText, this);
  offButton_ = new QPushButton(offText, this);
  onButton_->setCheckable(true);
  offButton_->setCheckable(true);
  group_->addButton(onButton_, kOn);
  group_->addButton(offButton_, kOff);
  group_->setExclusive(true);
  offButton_->setChecked(true);
  resize(50, 70);
  connect(group_, &QButtonGroup::idClicked, this, &MyButtonGroup::buttonClicked);
}

void MyButtonGroup::buttonClicked(int id) {
  if (id == state_) return;
  state_ = id;
  emit stateChanged();
}

void MyButtonGroup::SetOn(bool on) {
  (on ? onButton_ : offButton_)->setChecked(true);
  state_ = on ? kOn : kOff;
  emit stateChanged();
}

namespace {

// Paints the rows as the style does. The style's selected and pointer
// colours paint over an item's own background, so the active mode's row
// keeps a frame of its colour in those states: the running mode stays
// visible wherever the selection or the pointer is.
class ActiveRowDelegate : public QStyledItemDelegate {
 public:
  explicit ActiveRowDelegate(MyListWidget* list) : QStyledItemDelegate(list), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    if (!(option.state & (QStyle::State_Selected | QStyle::State_MouseOver))) return;
    if (index.row() != list_->ActiveRow()) return;
    // A frame thin enough to leave the text alone, and a block at the
    // right end, clear of the (left-aligned, short) names.
    constexpr int kFrame = 2;
    const int block = option.rect.height() / 2;
    const QColor mark = index.data(Qt::BackgroundRole).value<QBrush>().color();
    const QRect r = option.rect;
    painter->save();
    painter->fillRect(QRect(r.left(), r.top(), r.width(), kFrame), mark);
    painter->fillRect(QRect(r.left(), r.bottom() - kFrame + 1, r.width(), kFrame), mark);
    painter->fillRect(QRect(r.left(), r.top(), kFrame, r.height()), mark);
    painter->fillRect(QRect(r.right() - block + 1, r.top(), block, r.height()), mark);
    painter->restore();
  }

 private:
  MyListWidget* list_;
};

}  // namespace

MyListWidget::MyListWidget(QWidget* parent) : QListWidget(parent) { setItemDelegate(new ActiveRowDelegate(this)); }

int MyListWidget::ActiveRow() const {
  // -1 is no mode (the mode list's header row carries it).
  if (activeMode_ < 0) return -1;
  for (int i = 0; i < count(); ++i)
    if (item(i)->data(Qt::UserRole) == QVariant(activeMode_)) return i;
  return -1;
}

void MyListWidget::setActiveModeColored(int mode) {
  for (int i = 0; i < count(); ++i) {
    if (item(i)->data(Qt::UserRole).toInt() == mode) {
      activeMode_ = mode;
      break;
    }
  }
  updateColors();
}

void MyListWidget::updateColors() {
  const bool light = CurrentProgramStyle() == kProgramStyleLight;
  const QColor background = light ? QColor(255, 255, 255) : QColor(17, 17, 17);
  const QColor foreground = light ? QColor(0, 0, 0) : QColor(221, 221, 221);
  for (int i = 0; i < count(); ++i) {
    item(i)->setData(Qt::BackgroundRole, QBrush(background));
    item(i)->setData(Qt::ForegroundRole, QBrush(foreground));
  }
  if (QListWidgetItem* active = item(ActiveRow())) {
    active->setData(Qt::BackgroundRole, QBrush(QColor(119, 215, 255)));
    active->setData(Qt::ForegroundRole, QBrush(QColor(0, 0, 0)));
  }
}

bool MyListWidget::TakesHighlight(int row) const {
  const QListWidgetItem* it = item(row);
  if (it == nullptr || isRowHidden(row)) return false;
  const Qt::ItemFlags needed = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return (it->flags() & needed) == needed;
}

QModelIndex MyListWidget::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  QModelIndex target = QListWidget::moveCursor(action, modifiers);
  const int from = currentRow();
  if (from < 0 || !target.isValid()) return target;
  // The view leaves a page key where it is when less than a page is left
  // that way; it goes as far as the list goes instead.
  if (target.row() == from && (action == MovePageUp || action == MovePageDown))
    target = model()->index(action == MovePageUp ? 0 : count() - 1, modelColumn(), rootIndex());
  if (TakesHighlight(target.row())) return target;
  // The view refuses to land on a row without flags (Home, a page up to the
  // header): back off toward the current row, to the first row on the way
  // that takes the highlight.
  const int step = target.row() < from ? 1 : -1;
  for (int row = target.row(); row != from; row += step)
    if (TakesHighlight(row)) return model()->index(row, modelColumn(), rootIndex());
  return currentIndex();
}

void MyListWidget::keyPressEvent(QKeyEvent* event) {
  const int before = currentRow();
  QListWidget::keyPressEvent(event);
  ReportMoveFrom(before);
}

void MyListWidget::mousePressEvent(QMouseEvent* event) {
  QListWidget::mousePressEvent(event);
  rowAfterPress_ = currentRow();
}

void MyListWidget::mouseReleaseEvent(QMouseEvent* event) {
  QListWidget::mouseReleaseEvent(event);
  // Dragging with the button held moves the current item row by row; the
  // row it ends on counts, not every one it passes.
  if (rowAfterPress_) ReportMoveFrom(*rowAfterPress_);
  rowAfterPress_.reset();
}

void MyListWidget::ReportMoveFrom(int row) {
  if (currentRow() != row && currentItem() != nullptr) emit currentItemMovedByUser(currentItem());
}

ColorButton::ColorButton(QWidget* parent) : QPushButton(parent) {
  setObjectName(QStringLiteral("ColorButton"));
  connect(this, &QPushButton::clicked, this, &ColorButton::onClick);
}

void ColorButton::SetColor(const QColor& color) {
  color_ = color;
  setStyleSheet(QString::asprintf("background: rgb(%d,%d,%d);", color.red(), color.green(), color.blue()));
}

void ColorButton::onClick(bool) {
  const QColor chosen = QColorDialog::getColor(color_, nullptr, QString());
  if (chosen.isValid()) SetColor(chosen);
}

MyFormLayout::MyFormLayout(QWidget* parent) : QFormLayout(parent) {
  setVerticalSpacing(QFontMetrics(QFont()).descent());
}

void AlignLabelColumns(std::initializer_list<QFormLayout*> forms) {
  auto eachLabel = [&](auto&& visit) {
    for (QFormLayout* form : forms)
      for (int row = 0; row < form->rowCount(); ++row)
        if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole))
          if (QWidget* label = item->widget()) visit(label);
  };
  int widest = 0;
  eachLabel([&](QWidget* label) { widest = std::max(widest, label->sizeHint().width()); });
  eachLabel([&](QWidget* label) { label->setMinimumWidth(widest); });
}

MyStackedWidget::~MyStackedWidget() {
  for (const auto& p : pages_) disconnect(p.second, &QObject::destroyed, this, nullptr);
  pages_.clear();
}

namespace {
const char* const kOwnSizePolicy = "pxgOwnSizePolicy";
}  // namespace

void MyStackedWidget::AddPage(int id, QWidget* page) {
  if (!fitsCurrentPage_) {
    fitsCurrentPage_ = true;
    connect(this, &QStackedWidget::currentChanged, this, &MyStackedWidget::FitToCurrentPage);
  }
  pages_.emplace_back(id, page);
  page->setProperty(kOwnSizePolicy, QVariant::fromValue(page->sizePolicy()));
  addWidget(page);
  FitToCurrentPage();
  // A page deleted by its owner must not stay findable by its id.
  connect(page, &QObject::destroyed, this, [this](QObject* gone) {
    pages_.erase(std::remove_if(pages_.begin(), pages_.end(), [gone](const auto& p) { return p.second == gone; }),
                 pages_.end());
  });
}

bool MyStackedWidget::ShowPage(int id) {
  QWidget* page = Page(id);
  if (page == nullptr) return false;
  setCurrentWidget(page);
  return true;
}

// A stack sizes itself for its largest page; a scroll area around it would
// then scroll every page as far as the tallest one. The hidden pages ignore
// their size, so only the shown one counts.
void MyStackedWidget::FitToCurrentPage() {
  for (int i = 0; i < count(); ++i) {
    QWidget* w = widget(i);
    const QVariant own = w->property(kOwnSizePolicy);
    if (w == currentWidget())
      w->setSizePolicy(own.isValid() ? own.value<QSizePolicy>() : w->sizePolicy());
    else
      w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  }
  updateGeometry();
}

bool MyStackedWidget::RemovePage(int id) {
  const auto it = std::find_if(pages_.begin(), pages_.end(), [id](const auto& p) { return p.first == id; });
  if (it == pages_.end()) return false;
  QWidget* page = it->second;
  pages_.erase(it);
  disconnect(page, &QObject::destroyed, this, nullptr);
  removeWidget(page);
  const QVariant own = page->property(kOwnSizePolicy);
  if (own.isValid()) page->setSizePolicy(own.value<QSizePolicy>());
  page->setProperty(kOwnSizePolicy, QVariant());
  return true;
}

QWidget* MyStackedWidget::Page(int id) const {
  for (const auto& p : pages_) {
    if (p.first == id) return p.second;
  }
  return nullptr;
}
