#pragma once
// The OFDM page's resource editors: the form of one resource, the list of
// resources with Add, Remove and Copy beside it, and the painted occupancy
// of the symbol x subcarrier grid with a legend. They edit the page's
// resource list in place (no cancel); the page emits updated() when their
// dialog closes. GUI thread only.

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

#include "generators/ofdm_config.h"

class DoubleEdit;
class IQLineEdit;
class MyCheckBox;
class MyComboBox;
class MyLabel;
class MyListWidget;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class RangeEditor;
class SymbolLineEdit;

// The form of one resource of a list. It holds the list and the resource's
// position, not a reference to the element: Add and Copy append to the list
// while the view is shown, and a reference would then point into freed
// storage.
class OFDMResourceView : public QWidget {
  Q_OBJECT

 public:
  OFDMResourceView(std::vector<OFDMResource>& list, std::size_t index, QWidget* parent = nullptr);

  OFDMResource& Resource() { return list_[index_]; }
  const OFDMResource& Resource() const { return list_[index_]; }

  void PopulateView();

  MyCheckBox* EnabledBox() const { return enabled_; }
  QLineEdit* NameEdit() const { return name_; }
  RangeEditor* SymbolRangeEdit() const { return symbols_; }
  RangeEditor* SubcarrierEdit() const { return subcarriers_; }
  MyComboBox* ModulationBox() const { return modulation_; }
  DoubleEdit* ScalarEdit() const { return scalar_; }
  MyComboBox* DataTypeBox() const { return dataType_; }
  IQLineEdit* IQEdit() const { return iq_; }
  MyLabel* IQCountLabel() const { return iqCount_; }
  MyComboBox* BitTypeBox() const { return bitType_; }
  SymbolLineEdit* BitsEdit() const { return bits_; }

 signals:
  void nameChanged(const QString& name);

 public slots:
  void updateResource();
  void defineCustomModulation();

 private:
  std::vector<OFDMResource>& list_;
  std::size_t index_;
  MyCheckBox* enabled_ = nullptr;
  QLineEdit* name_ = nullptr;
  RangeEditor* symbols_ = nullptr;
  RangeEditor* subcarriers_ = nullptr;
  MyComboBox* modulation_ = nullptr;
  DoubleEdit* scalar_ = nullptr;
  MyComboBox* dataType_ = nullptr;
  IQLineEdit* iq_ = nullptr;
  MyLabel* iqCount_ = nullptr;
  MyComboBox* bitType_ = nullptr;
  SymbolLineEdit* bits_ = nullptr;
};

class OFDMSymbolEditor : public QWidget {
  Q_OBJECT

 public:
  OFDMSymbolEditor(std::vector<OFDMResource>& list, QWidget* parent = nullptr);

  MyListWidget* List() const { return list_; }
  // The view of the selected resource; null when the list is empty.
  OFDMResourceView* View() const { return view_; }
  QPushButton* AddButton() const { return add_; }
  QPushButton* RemoveButton() const { return remove_; }
  QPushButton* CopyButton() const { return copy_; }
  QPushButton* DoneButton() const { return done_; }

 signals:
  void acceptPressed();

 public slots:
  void resourceIndexChanged(int row);
  void currentNameChanged(const QString& name);
  void addPressed();
  void removePressed();
  void copyPressed();

 private:
  // Position of the first resource with the current item's ID; the list's
  // size when there is no current item or no such resource.
  std::size_t CurrentIndex() const;
  void ShowView(std::size_t index);

  std::vector<OFDMResource>& resources_;
  MyListWidget* list_ = nullptr;
  QHBoxLayout* middle_ = nullptr;
  OFDMResourceView* view_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* done_ = nullptr;
};

struct OFDMLegendItem {
  QString name;
  QColor colour;
};

class OFDMMappingView : public QWidget {
  Q_OBJECT

 public:
  explicit OFDMMappingView(QWidget* parent = nullptr);

  void Update(const OFDMConfiguration* config);
  static QColor GetNextColor(int n);

  // What the last paint drew: the grid image and the legend.
  const QImage& Image() const { return image_; }
  const std::vector<OFDMLegendItem>& Legend() const { return legend_; }
  // The image and legend of a configuration, as a paint draws them.
  static QImage MakeImage(const OFDMConfiguration& config, std::vector<OFDMLegendItem>* legend);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const OFDMConfiguration* config_ = nullptr;
  QImage image_;
  std::vector<OFDMLegendItem> legend_;
};

// Dialogs that Return and Enter never close (Escape still does).
class OFDMSymbolEditorDialog : public QDialog {
  Q_OBJECT

 public:
  using QDialog::QDialog;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class OFDMMappingViewDialog : public QDialog {
  Q_OBJECT

 public:
  using QDialog::QDialog;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
