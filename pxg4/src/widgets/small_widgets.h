#pragma once
// Thin subclasses of Qt widgets that give the forms of the pages, the
// controller and the dialogs a common row height and behaviour.

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSize>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVariant>
#include <QWidget>

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

class QButtonGroup;
class QKeyEvent;
class QMouseEvent;

// Size hint of a line edit holding "QAM256 3/4": the height every form row
// shares. Computed on the first call and kept for the rest of the run, so
// rows built after a font change still line up with the earlier ones.
QSize GetDefaultWidgetSizeHint();

class MyComboBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
  // Makes current the first item whose Qt::UserRole data equals `data`;
  // leaves the selection (and emits nothing) when no item carries it.
  void SetIndexByData(const QVariant& data);
};

// Toggles when a mouse button goes down anywhere on it, label included.
class MyCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  using QCheckBox::QCheckBox;
  QSize sizeHint() const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// A label at least as tall as a form row; empty ones serve as row spacers.
class MyLabel : public QLabel {
  Q_OBJECT

 public:
  explicit MyLabel(QWidget* parent = nullptr);
  explicit MyLabel(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;
};

// A two-button on/off switch. The owner may lay the buttons out itself.
class MyButtonGroup : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kOn = 0;
  static constexpr int kOff = 1;

  MyButtonGroup(const QString& onText, const QString& offText, QWidget* parent = nullptr);

  void SetOn(bool on);
  int State() const { return state_; }
  bool IsOn() const { return state_ == kOn; }
  QPushButton* OnButton() const { return onButton_; }
  QPushButton* OffButton() const { return offButton_; }
  QButtonGroup* Group() const { return group_; }

 signals:
  void stateChanged();

 public slots:
  void buttonClicked(int id);

 private:
  int state_ = kOff;
  QButtonGroup* group_ = nullptr;
  QPushButton* onButton_ = nullptr;
  QPushButton* offButton_ = nullptr;
};

// The mode list: items carry their mode number as Qt::UserRole data; the
// active mode's item is highlighted over the theme's item colours. Rows
// without item flags (the header) take no highlight: a key that would land
// on one stops at the nearest row that takes it instead.
class MyListWidget : public QListWidget {
  Q_OBJECT

 public:
  explicit MyListWidget(QWidget* parent = nullptr);
  int ActiveMode() const { return activeMode_; }
  // The row of the active mode's item; -1 with no active mode or no item
  // carrying it.
  int ActiveRow() const;

 signals:
  // The user moved the current item other than by pressing it (that is
  // itemPressed): by a key (arrows, Home/End, page keys, typing a name) or
  // by dragging with the button held, reported when the button is released.
  void currentItemMovedByUser(QListWidgetItem* item);

 public slots:
  void setActiveModeColored(int mode);
  void updateColors();

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool TakesHighlight(int row) const;
  void ReportMoveFrom(int row);

  int activeMode_ = -1;
  // The current row a press on the list left, until its release.
  std::optional<int> rowAfterPress_;
};

class ColorButton : public QPushButton {
  Q_OBJECT

 public:
  explicit ColorButton(QWidget* parent = nullptr);
  void SetColor(const QColor& color);
  QColor GetColor() const { return color_; }

 public slots:
  void onClick(bool checked);

 private:
  QColor color_{0, 0, 0, 255};
};

class MyFormLayout : public QFormLayout {
  Q_OBJECT

 public:
  explicit MyFormLayout(QWidget* parent = nullptr);
};

// Forms stacked in one column (a page's rows and a panel of further rows
// below them) line up their fields: every label gets the widest one's width.
void AlignLabelColumns(std::initializer_list<QFormLayout*> forms);

class BasicTableWidget : public QTableWidget {
  Q_OBJECT

 public:
  BasicTableWidget(int rows, int columns, QWidget* parent = nullptr) : QTableWidget(rows, columns, parent) {}
};

// A stacked widget whose pages are found by an id of the owner's choosing
// (a mode number, an entry id) rather than by position.
class MyStackedWidget : public QStackedWidget {
  Q_OBJECT

 public:
  using QStackedWidget::QStackedWidget;
  // The pages are deleted by QWidget's destructor after pages_ is gone.
  ~MyStackedWidget() override;

  void AddPage(int id, QWidget* page);
  // Shows the page of `id`; false (nothing changes) when there is none.
  bool ShowPage(int id);
  // Removes the page of `id` from the stack (not deleted: the caller owns
  // it again); false when there is none.
  bool RemovePage(int id);
  QWidget* Page(int id) const;
  const std::vector<std::pair<int, QWidget*>>& Pages() const { return pages_; }

 private:
  void FitToCurrentPage();

  std::vector<std::pair<int, QWidget*>> pages_;
  bool fitsCurrentPage_ = false;
};
