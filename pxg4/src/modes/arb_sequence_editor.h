#pragma once
// The arb sequence editor: builds a sequence of I/Q-data, constant and
// frequency-change entries, one form per entry, ordered by drag and drop,
// loaded from and saved to ".seq" files.

#include <QDialog>
#include <QWidget>

#include "generators/arb_sequence.h"
#include "widgets/entry_widgets.h"
#include "widgets/small_widgets.h"

class QLineEdit;
class QPushButton;

// One entry's form. The entry belongs to the editor's list; the view is
// removed together with it.
class ArbSequenceView : public QWidget {
  Q_OBJECT

 public:
  explicit ArbSequenceView(ArbSequence* entry, QWidget* parent = nullptr);
  ArbSequence* GetSequence() const { return entry_; }
  QLineEdit* NameEdit() const { return nameEdit_; }

 signals:
  void updated();
  void updateNameList(ArbSequenceView* view);

 protected slots:
  void nameChanged(const QString& text);

 protected:
  virtual void Refresh() = 0;
  void Changed();

  ArbSequence* entry_;
  MyFormLayout* form_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
};

class ArbSequenceIQView : public ArbSequenceView {
  Q_OBJECT

 public:
  explicit ArbSequenceIQView(ArbSequence* entry, QWidget* parent = nullptr);
  IntLineEdit* RepetitionsEdit() const { return repetitionsEdit_; }
  MyComboBox* LoadBox() const { return loadBox_; }
  // Loads the file into the entry by the "Load" box's item data; false when
  // it does not open (a reason, if any, is shown).
  bool LoadFile(int type, const QString& path);

 public slots:
  void repetitionsChanged(int value);
  void loadWaveformPressed(int index);

 protected:
  void Refresh() override;

 private:
  IntLineEdit* repetitionsEdit_ = nullptr;
  MyComboBox* loadBox_ = nullptr;
  MyLabel* fileNameLabel_ = nullptr;
  MyLabel* samplesLabel_ = nullptr;
};

class ArbSequenceConstantView : public ArbSequenceView {
  Q_OBJECT

 public:
  explicit ArbSequenceConstantView(ArbSequence* entry, QWidget* parent = nullptr);
  DoubleEdit* IEdit() const { return iEdit_; }
  DoubleEdit* QEdit() const { return qEdit_; }
  IntLineEdit* LengthEdit() const { return lengthEdit_; }

 public slots:
  void iChanged(double value);
  void qChanged(double value);
  void lengthChanged(int value);

 protected:
  void Refresh() override;

 private:
  DoubleEdit* iEdit_ = nullptr;
  DoubleEdit* qEdit_ = nullptr;
  IntLineEdit* lengthEdit_ = nullptr;
};

class ArbSequenceFreqChangeView : public ArbSequenceView {
  Q_OBJECT

 public:
  explicit ArbSequenceFreqChangeView(ArbSequence* entry, QWidget* parent = nullptr);
  FrequencyEdit* FrequencyField() const { return freqEdit_; }

 public slots:
  void freqChanged(double value);

 protected:
  void Refresh() override;

 private:
  FrequencyEdit* freqEdit_ = nullptr;
};

class ArbSequenceEditor : public QDialog {
  Q_OBJECT

 public:
  explicit ArbSequenceEditor(QWidget* parent = nullptr);
  ~ArbSequenceEditor() override;

  const ArbSequenceList& List() const { return list_; }
  bool ChangesPending() const { return pending_; }
  MyListWidget* EntryList() const { return entryList_; }
  MyStackedWidget* Pages() const { return pages_; }
  QString SampleCountText() const;
  ArbSequenceView* ViewFor(int id) const;

  // Loads / saves without a file dialog (the slots ask for the path).
  bool LoadFrom(const QString& path);
  bool SaveTo(const QString& path);

 signals:
  void updated();

 public slots:
  void addSequenceArb();
  void addSequenceConstant();
  void addSequenceFreqChange();
  void clearSelectedPressed();
  void clearAllPressed();
  void loadSequence();
  void saveSequence();
  void sequenceIndexChanged(int row);
  void updateNameList(ArbSequenceView* view);
  void sequenceDataChanged();
  void changesOccurred();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Insert(int kind, const QString& name);
  void AddView(ArbSequence* entry);
  void RefreshCount();

  ArbSequenceList list_;
  bool pending_ = false;
  MyLabel* countLabel_ = nullptr;
  MyListWidget* entryList_ = nullptr;
  MyStackedWidget* pages_ = nullptr;
};
