/*
 * Lets the user assemble a playback sequence from waveform, constant and frequency entries, with
 * one list row and one editing page per entry, tied together by the entry's id. An edit runs from
 * the widget to its view, which limits the value, stores it in the entry and signals the editor;
 * the editor then recounts the samples and marks the sequence as unsaved. Views hold plain
 * pointers into the editor's sequence list, so a page must be deleted before its entry. The
 * visible row order, not the order in the sequence list, decides what is saved.
 */
#include "modes/arb_sequence_editor.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "generators/user_file.h"
#include "widgets/file_dialogs.h"

namespace {

const QString kSeqCaption = QStringLiteral("Custom Sequence File");
const QString kSeqFilter = QStringLiteral("Arb Sequence (*.seq)");

}  // namespace

// ---- views

ArbSequenceView::ArbSequenceView(ArbSequence* entry, QWidget* parent) : QWidget(parent), entry_(entry) {
  // The entry is borrowed and has to outlive the view. The form starts with the name row, and
  // derived views append their own rows below it.
  form_ = new MyFormLayout(this);
  nameEdit_ = new QLineEdit(entry_->name);
  form_->addRow(QStringLiteral("Name"), nameEdit_);
  connect(nameEdit_, &QLineEdit::textChanged, this, &ArbSequenceView::nameChanged);
}

// Refresh comes first so that the boxes show what was stored, not what was typed: a value outside
// its range jumps to the limit before anyone hears of the change.
void ArbSequenceView::Changed() {
  Refresh();
  emit updated();
}

// Runs on every keystroke. The Refresh overrides leave the name box alone, so the cursor is not
// disturbed, and the extra signal makes the editor retitle the matching row.
void ArbSequenceView::nameChanged(const QString& text) {
  entry_->name = text;
  Changed();
  emit updateNameList(this);
}

ArbSequenceIQView::ArbSequenceIQView(ArbSequence* entry, QWidget* parent) : ArbSequenceView(entry, parent) {
  repetitionsEdit_ = new IntLineEdit;
  repetitionsEdit_->SetIncrement(true, 1);
  repetitionsEdit_->SetInt(1);
  loadBox_ = new MyComboBox;
  // The blank item is the resting state of a combo box used as a menu. Item data carries the file
  // type passed on to ReadSequenceEntryFile, which differs from the position: WAV is item 5 but
  // type 7.
  loadBox_->addItem(QString(), 0);
  loadBox_->addItem(QStringLiteral("I/Q CSV"), 1);
  loadBox_->addItem(QStringLiteral("I/Q binary (16-bit int complex)"), 2);
  loadBox_->addItem(QStringLiteral("I/Q binary (32-bit float complex)"), 3);
  loadBox_->addItem(QStringLiteral("Midas Blue"), 4);
  loadBox_->addItem(QStringLiteral("WAV file"), 7);
  fileNameLabel_ = new MyLabel;
  samplesLabel_ = new MyLabel;
  form_->addRow(QStringLiteral("Repetitions"), repetitionsEdit_);
  form_->addRow(QStringLiteral("Load"), loadBox_);
  form_->addRow(QStringLiteral("File Name"), fileNameLabel_);
  form_->addRow(QStringLiteral("Samples In File"), samplesLabel_);
  connect(repetitionsEdit_, &IntLineEdit::valueChanged, this, &ArbSequenceIQView::repetitionsChanged);
  // activated fires for a user's choice only, even if the same item is picked again, so resetting
  // the box in code does not start another load.
  connect(loadBox_, QOverload<int>::of(&QComboBox::activated), this, &ArbSequenceIQView::loadWaveformPressed);
  // Each derived constructor refreshes for itself once its widgets exist. The base constructor
  // could not do it, because a virtual call made there does not reach the derived class.
  Refresh();
}

void ArbSequenceIQView::Refresh() {
  repetitionsEdit_->SetInt(entry_->repetitions);
  fileNameLabel_->setText(entry_->fileName);
  samplesLabel_->setText(QStringLiteral("%L1").arg(static_cast<qulonglong>(entry_->iq.size())));
}

void ArbSequenceIQView::repetitionsChanged(int value) {
  // The limited value goes into the entry, and Changed then puts it back into the box.
  entry_->repetitions = std::clamp(value, kArbSeqMinRepetitions, kArbSeqMaxRepetitions);
  Changed();
}

void ArbSequenceIQView::loadWaveformPressed(int index) {
  const int type = loadBox_->itemData(index).toInt();
  // Back to the blank item at once, whatever the dialog brings. The type has to be read first, as
  // index refers to the choice just made.
  loadBox_->setCurrentIndex(0);
  QString caption, filter;
  switch (type) {
    case 1:
      caption = QStringLiteral("CSV I/Q File");
      filter = QStringLiteral("CSV I/Q File (*.csv *.txt)");
      break;
    case 2:
      caption = QStringLiteral("Binary 16-bit complex int I/Q File");
      filter = QStringLiteral("Binary (*.bin *.dat *.iq *.raw)");
      break;
    case 3:
      caption = QStringLiteral("Binary 32-bit complex float I/Q File");
      filter = QStringLiteral("Binary (*.bin *.dat *.iq *.raw)");
      break;
    case 4:
      caption = QStringLiteral("Blue Files");
      filter = QStringLiteral("Blue Files (*.tmp *.prm)");
      break;
    case 7:
      caption = QStringLiteral("WAV File");
      filter = QStringLiteral("WAV Files (*.wav)");
      break;
    default:
      return;
  }
  const QString path = GetFileToOpen(caption, filter, this);
  // An empty path means the dialog was cancelled, and the entry keeps its old waveform.
  if (!path.isEmpty()) LoadFile(type, path);
}

bool ArbSequenceIQView::LoadFile(int type, const QString& path) {
  // Reading goes into a local vector, so a failed load leaves the entry's samples and file name as
  // they were. A failure without an error text returns false silently.
  std::vector<c32> samples;
  ArbFileError error;
  if (!ReadSequenceEntryFile(type, path, samples, &error)) {
    if (!error.text.isEmpty()) ShowMessageBox(this, error.title, error.text);
    return false;
  }
  entry_->iq = std::move(samples);
  entry_->fileName = FileNameOf(path);
  Changed();
  return true;
}

ArbSequenceConstantView::ArbSequenceConstantView(ArbSequence* entry, QWidget* parent)
    : ArbSequenceView(entry, parent) {
  iEdit_ = new DoubleEdit;
  iEdit_->SetPrecision(3);
  qEdit_ = new DoubleEdit;
  qEdit_->SetPrecision(3);
  lengthEdit_ = new IntLineEdit;
  form_->addRow(QStringLiteral("I Val"), iEdit_);
  form_->addRow(QStringLiteral("Q Val"), qEdit_);
  form_->addRow(QStringLiteral("Sample Count"), lengthEdit_);
  connect(iEdit_, &DoubleEdit::editUpdated, this, &ArbSequenceConstantView::iChanged);
  connect(qEdit_, &DoubleEdit::editUpdated, this, &ArbSequenceConstantView::qChanged);
  connect(lengthEdit_, &IntLineEdit::valueChanged, this, &ArbSequenceConstantView::lengthChanged);
  Refresh();
}

void ArbSequenceConstantView::Refresh() {
  iEdit_->SetValue(entry_->i);
  qEdit_->SetValue(entry_->q);
  lengthEdit_->SetInt(entry_->length);
}

// NaN is tested separately because std::clamp lets it through: both of its comparisons are false.
// A NaN leaves the entry alone, and Changed restores the stored number in the box; 1.5 is stored
// as 1.0.
void ArbSequenceConstantView::iChanged(double value) {
  if (!std::isnan(value)) entry_->i = static_cast<float>(std::clamp(value, -1.0, 1.0));
  Changed();
}

void ArbSequenceConstantView::qChanged(double value) {
  if (!std::isnan(value)) entry_->q = static_cast<float>(std::clamp(value, -1.0, 1.0));
  Changed();
}

void ArbSequenceConstantView::lengthChanged(int value) {
  entry_->length = std::clamp(value, kArbSeqMinConstantLength, kArbSeqMaxConstantLength);
  Changed();
}

ArbSequenceFreqChangeView::ArbSequenceFreqChangeView(ArbSequence* entry, QWidget* parent)
    : ArbSequenceView(entry, parent) {
  freqEdit_ = new FrequencyEdit(1e9);
  form_->addRow(QStringLiteral("Frequency"), freqEdit_);
  // A plain label, not an edit: the switch time is shown for information and is not stored in the
  // entry.
  form_->addRow(QStringLiteral("Switch Time"), new MyLabel(QStringLiteral("200 ") + QChar(0x03BC) + QStringLiteral("s")));
  connect(freqEdit_, &FrequencyEdit::valueChanged, this, &ArbSequenceFreqChangeView::freqChanged);
  Refresh();
}

void ArbSequenceFreqChangeView::Refresh() { freqEdit_->SetFrequency(entry_->frequency); }

void ArbSequenceFreqChangeView::freqChanged(double value) {
  if (!std::isnan(value)) entry_->frequency = std::clamp(value, kArbSeqMinFrequency, kArbSeqMaxFrequency);
  Changed();
}

// ---- editor

ArbSequenceEditor::ArbSequenceEditor(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Arb Sequence Editor"));
  auto* insertArb = new QPushButton(QStringLiteral("Insert Arb"));
  auto* insertConstant = new QPushButton(QStringLiteral("Insert Constant"));
  auto* insertFreq = new QPushButton(QStringLiteral("Insert Freq"));
  auto* clearSelected = new QPushButton(QStringLiteral("Clear Selected"));
  auto* clearAll = new QPushButton(QStringLiteral("Clear All"));
  auto* load = new QPushButton(QStringLiteral("Load Sequence"));
  auto* save = new QPushButton(QStringLiteral("Save Sequence"));
  // In a dialog, push buttons are auto-default, so Enter in an edit field could press one, such as
  // Clear All. Both properties are switched off to prevent that.
  for (QPushButton* b : {insertArb, insertConstant, insertFreq, clearSelected, clearAll, load, save}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(insertArb);
  buttons->addWidget(insertConstant);
  buttons->addWidget(insertFreq);
  buttons->addStretch();
  buttons->addWidget(clearSelected);
  buttons->addWidget(clearAll);
  buttons->addStretch();
  buttons->addWidget(load);
  buttons->addWidget(save);

  entryList_ = new MyListWidget;
  entryList_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Dragging moves rows within this list only. The sequence list keeps its order, which is why
  // SaveTo collects ids from the rows.
  entryList_->setDragEnabled(true);
  entryList_->setDragDropMode(QAbstractItemView::InternalMove);
  entryList_->setDefaultDropAction(Qt::MoveAction);
  pages_ = new MyStackedWidget;
  auto* middle = new QHBoxLayout;
  middle->addWidget(entryList_, 30);
  middle->addWidget(pages_, 70);

  countLabel_ = new MyLabel;
  auto* top = new QVBoxLayout(this);
  top->addLayout(buttons);
  top->addLayout(middle);
  top->addWidget(countLabel_);
  RefreshCount();

  connect(insertArb, &QPushButton::clicked, this, &ArbSequenceEditor::addSequenceArb);
  connect(insertConstant, &QPushButton::clicked, this, &ArbSequenceEditor::addSequenceConstant);
  connect(insertFreq, &QPushButton::clicked, this, &ArbSequenceEditor::addSequenceFreqChange);
  connect(clearSelected, &QPushButton::clicked, this, &ArbSequenceEditor::clearSelectedPressed);
  connect(clearAll, &QPushButton::clicked, this, &ArbSequenceEditor::clearAllPressed);
  connect(load, &QPushButton::clicked, this, &ArbSequenceEditor::loadSequence);
  connect(save, &QPushButton::clicked, this, &ArbSequenceEditor::saveSequence);
  connect(entryList_, &QListWidget::currentRowChanged, this, &ArbSequenceEditor::sequenceIndexChanged);
  // A reordered list is a change to save.
  connect(entryList_->model(), &QAbstractItemModel::rowsMoved, this, &ArbSequenceEditor::updated);
  // The editor listens to its own signal, so every path that emits updated also recounts and marks
  // changes as pending. Being connected in the constructor, this slot runs before those of outside
  // listeners.
  connect(this, &ArbSequenceEditor::updated, this, &ArbSequenceEditor::changesOccurred);
}

ArbSequenceEditor::~ArbSequenceEditor() {
  // Views point into the list's entries: they go first.
  const QSignalBlocker block(this);
  // Done by hand because list_ is a member and would be destroyed before the base class deletes
  // the child widgets. The blocker keeps the final updated signal from reaching listeners of a
  // half-destroyed editor.
  clearAllPressed();
}

QString ArbSequenceEditor::SampleCountText() const { return countLabel_->text(); }

ArbSequenceView* ArbSequenceEditor::ViewFor(int id) const { return qobject_cast<ArbSequenceView*>(pages_->Page(id)); }

void ArbSequenceEditor::RefreshCount() {
  countLabel_->setText(QStringLiteral("Samples in sequence: %L1").arg(static_cast<qlonglong>(list_.GetSamplesInSequence())));
}

// Needs an entry that already sits in list_ with its id set, since both page and row are filed
// under that id. A kind without its own case gets the I/Q view.
void ArbSequenceEditor::AddView(ArbSequence* entry) {
  ArbSequenceView* view = nullptr;
  switch (entry->kind) {
    case ArbSeqConstant:
      view = new ArbSequenceConstantView(entry);
      break;
    case ArbSeqFrequencyChange:
      view = new ArbSequenceFreqChangeView(entry);
      break;
    default:
      view = new ArbSequenceIQView(entry);
      break;
  }
  pages_->AddPage(entry->id, view);
  auto* item = new QListWidgetItem(entry->name);
  // The id travels with the row when it is dragged, so a row can be matched to its entry wherever
  // it ends up.
  item->setData(Qt::UserRole, entry->id);
  entryList_->addItem(item);
  // Connected only after the view is built, so filling its boxes for the first time does not count
  // as a change.
  connect(view, &ArbSequenceView::updated, this, &ArbSequenceEditor::sequenceDataChanged);
  connect(view, &ArbSequenceView::updateNameList, this, &ArbSequenceEditor::updateNameList);
}

void ArbSequenceEditor::Insert(int kind, const QString& name) {
  auto entry = std::make_unique<ArbSequence>();
  entry->kind = kind;
  entry->name = name;
  // Append takes ownership and returns the stored entry. The view needs that pointer because the
  // local one is empty after the move.
  AddView(list_.Append(std::move(entry)));
  emit updated();
}

void ArbSequenceEditor::addSequenceArb() { Insert(ArbSeqIQData, QStringLiteral("I/Q Data")); }
void ArbSequenceEditor::addSequenceConstant() { Insert(ArbSeqConstant, QStringLiteral("Constant")); }
void ArbSequenceEditor::addSequenceFreqChange() { Insert(ArbSeqFrequencyChange, QStringLiteral("Freq Change")); }

void ArbSequenceEditor::clearSelectedPressed() {
  const QList<QListWidgetItem*> selected = entryList_->selectedItems();
  if (selected.size() != 1) return;
  // The id is read while the row still exists; page, row and entry are then removed by it in that
  // order.
  const int id = selected.first()->data(Qt::UserRole).toInt();
  QWidget* page = pages_->Page(id);
  pages_->RemovePage(id);
  delete page;  // before its entry: the view points into it
  // Deleting the item also takes it out of the list widget. This may select a neighbouring row,
  // whose page is still there to be shown.
  delete selected.first();
  list_.Remove(id);
  emit updated();
}

void ArbSequenceEditor::clearAllPressed() {
  // Works on a copy of the page list, because RemovePage alters the original during the loop.
  const auto pairs = pages_->Pages();
  for (const auto& pair : pairs) {
    pages_->RemovePage(pair.first);
    delete pair.second;
  }
  entryList_->clear();
  list_.Clear();
  emit updated();
}

void ArbSequenceEditor::loadSequence() {
  if (pending_) {
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Pending Changes"),
        QStringLiteral("There are unsaved changes, would you still like to load a sequence?"),
        QMessageBox::Yes | QMessageBox::No);
    // Anything but an explicit Yes keeps the current sequence.
    if (answer != QMessageBox::Yes) return;
  }
  clearAllPressed();
  const QString path = GetFileToOpen(kSeqCaption, kSeqFilter, this);
  if (path.isEmpty()) return;
  LoadFrom(path);
}

bool ArbSequenceEditor::LoadFrom(const QString& path) {
  {
    // Clearing normally emits updated; blocked, it neither marks changes as pending nor alerts
    // listeners in the middle of a load.
    const QSignalBlocker block(this);
    clearAllPressed();
  }
  ArbFileError error;
  const bool ok = list_.LoadArbSequence(path, &error);
  if (!error.text.isEmpty()) ShowMessageBox(this, error.title, error.text);
  // Runs even after an error, so whatever entries the list holds do get a row and a page and the
  // three stay in step.
  for (int k = 0; k < list_.Size(); ++k) AddView(list_.At(k));
  // No updated signal is sent here, so the count is refreshed directly. pending_ is cleared last,
  // since the sequence now mirrors the file.
  RefreshCount();
  pending_ = false;
  return ok;
}

void ArbSequenceEditor::saveSequence() {
  // Asked before the file dialog, so the user does not choose a name for a sequence that cannot be
  // saved.
  const ArbFileError refusal = CheckSequenceForSave(list_);
  if (!refusal.text.isEmpty()) {
    ShowMessageBox(this, refusal.title, refusal.text);
    return;
  }
  const QString path = GetFileToSave(kSeqCaption, kSeqFilter, this);
  if (path.isEmpty()) return;
  SaveTo(path);
}

bool ArbSequenceEditor::SaveTo(const QString& path) {
  std::vector<int> ids;
  // Collects ids from top to bottom: if entries 1, 2 and 3 were added and 3 was dragged to the
  // top, the file gets 3, 1, 2.
  for (int row = 0; row < entryList_->count(); ++row) ids.push_back(entryList_->item(row)->data(Qt::UserRole).toInt());
  if (!list_.SaveArbSequence(path, ids)) {
    // The changes exist only here still: say so, and keep asking on close.
    ShowMessageBox(this, QStringLiteral("Save Failed"),
                   QStringLiteral("Unable to write ") + path + QStringLiteral(". The sequence was not saved."));
    return false;
  }
  pending_ = false;
  return true;
}

void ArbSequenceEditor::sequenceIndexChanged(int row) {
  // The row is -1 when nothing is current, for example after the list was cleared; the page shown
  // is then left as it is.
  if (row < 0 || entryList_->count() == 0) return;
  QListWidgetItem* item = entryList_->currentItem();
  if (item) pages_->ShowPage(item->data(Qt::UserRole).toInt());
}

void ArbSequenceEditor::updateNameList(ArbSequenceView* view) {
  const ArbSequence* entry = view->GetSequence();
  for (int row = 0; row < entryList_->count(); ++row) {
    QListWidgetItem* item = entryList_->item(row);
    // Matches by id and not by position, as rows may have been dragged since the entry was added.
    if (item->data(Qt::UserRole).toInt() == entry->id) item->setText(entry->name);
  }
}

void ArbSequenceEditor::sequenceDataChanged() { emit updated(); }

void ArbSequenceEditor::changesOccurred() {
  RefreshCount();
  pending_ = true;
}

void ArbSequenceEditor::closeEvent(QCloseEvent* event) {
  if (pending_) {
    const auto answer = QMessageBox::question(this, QStringLiteral("Pending Changes"),
                                              QStringLiteral("There are unsaved changes, would you still like to close?"),
                                              QMessageBox::Yes | QMessageBox::No);
    // Ignoring the event keeps the dialog open with its changes. After a Yes it closes, with the
    // entries and pending_ left as they are.
    if (answer == QMessageBox::No) {
      event->ignore();
      return;
    }
  }
  QDialog::closeEvent(event);
}

void ArbSequenceEditor::keyPressEvent(QKeyEvent* event) {
  // Enter is swallowed so that finishing an edit does not trigger the dialog's own handling of the
  // key.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  // Escape asks about pending changes like the window's close button.
  if (event->key() == Qt::Key_Escape) {
    // close() delivers a close event, so closeEvent gets to ask and may refuse.
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}
