/*
 * Lets the user edit a string of "0"/"1" characters in a modal dialog, and supplies the read-only
 * line edit that opens it. The text editor's document is the dialog's one copy of the bits:
 * typing, the buttons, PN inserts and file loads all change it, and its signals refresh the count
 * and cursor labels. Nothing restricts the text while it is edited; characters and length are
 * checked on Accept, while a loaded file is checked before it replaces the text. The line edit
 * keeps its own string, gives it to a new dialog on each mouse press and takes the result back
 * only if the dialog was accepted.
 */
#include "digital/symbol_editor.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextCursor>
#include <QVBoxLayout>

#include "dsp/prbs.h"
#include "generators/digital_mod_settings.h"
#include "generators/modulation_editors.h"
#include "widgets/entry_widgets.h"
#include "widgets/file_dialogs.h"
#include "widgets/small_widgets.h"

// Seed shown by the first dialog of the process. The constructor reads it and GetSeed writes it,
// so a seed used for a PN insert reappears in the next dialog, while one merely typed is
// forgotten.
int SymbolEditorDialog::staticSeed = 23;

namespace {

// A text file may hold white space around its digits; more bytes than this
// cannot hold an acceptable bit string and are not read into memory.
constexpr qint64 kMaxTextFileBytes = 4LL * kMaxBitSequenceLength;

QString TooManyBits() { return QStringLiteral("The file holds more than %1 bits").arg(kMaxBitSequenceLength); }

}  // namespace

SymbolEditorDialog::SymbolEditorDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Symbol Editor"));
  setModal(true);

  edit_ = new QPlainTextEdit(this);
  QFont mono(QStringLiteral("Courier New"), 12);
  // Where that face is missing, another fixed-width one keeps bits in columns.
  mono.setStyleHint(QFont::TypeWriter);
  edit_->setFont(mono);
  // Lines wrap between any two characters: nothing to scroll sideways.
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit_->setWordWrapMode(QTextOption::WrapAnywhere);

  count_ = new MyLabel(this);
  cursor_ = new MyLabel(this);
  count_->setMinimumHeight(GetDefaultWidgetSizeHint().height());
  cursor_->setMinimumHeight(GetDefaultWidgetSizeHint().height());
  auto makeButton = [this](const QString& text) {
    auto* b = new QPushButton(text, this);
    // Return and Enter belong to the text, never to a button.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
  };
  QPushButton* zero = makeButton(QStringLiteral("0"));
  QPushButton* one = makeButton(QStringLiteral("1"));
  auto* seedLabel = new QLabel(tr("Seed"), this);
  seed_ = new DoubleEdit(this);
  seed_->SetValue(staticSeed);
  QPushButton* pn9 = makeButton(tr("Insert PN9"));
  QPushButton* pn15 = makeButton(tr("Insert PN15"));
  QPushButton* loadAscii = makeButton(tr("Load Ascii File"));
  QPushButton* loadBinary = makeButton(tr("Load Binary File"));
  QPushButton* save = makeButton(tr("Save Data"));
  QPushButton* clear = makeButton(tr("Clear"));
  QPushButton* accept = makeButton(tr("Accept"));

  // One text line of height, used as the space between the button groups so that it follows the
  // font metrics of the screen.
  const int gap = QFontMetrics(QFont(QStringLiteral("Arial"), 12)).height();
  auto* column = new QVBoxLayout;
  column->addWidget(count_);
  column->addWidget(cursor_);
  column->addWidget(zero);
  column->addWidget(one);
  column->addSpacing(gap);
  column->addWidget(seedLabel);
  column->addWidget(seed_);
  column->addWidget(pn9);
  column->addWidget(pn15);
  column->addSpacing(gap);
  column->addWidget(loadAscii);
  column->addWidget(loadBinary);
  column->addWidget(save);
  column->addSpacing(gap);
  column->addWidget(clear);
  column->addSpacing(gap);
  column->addWidget(accept);
  // The expanding spacer takes up the spare height; without it the buttons would spread out over
  // the whole column.
  column->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(edit_, 1);
  layout->addLayout(column);

  connect(edit_, &QPlainTextEdit::textChanged, this, &SymbolEditorDialog::sizeChanged);
  connect(edit_, &QPlainTextEdit::cursorPositionChanged, this, &SymbolEditorDialog::updateCursorPos);
  connect(clear, &QPushButton::clicked, this, &SymbolEditorDialog::clearEdit);
  connect(zero, &QPushButton::clicked, this, &SymbolEditorDialog::addZero);
  connect(one, &QPushButton::clicked, this, &SymbolEditorDialog::addOne);
  connect(pn9, &QPushButton::clicked, this, &SymbolEditorDialog::addPN9);
  connect(pn15, &QPushButton::clicked, this, &SymbolEditorDialog::addPN15);
  connect(loadAscii, &QPushButton::clicked, this, &SymbolEditorDialog::loadAsciiData);
  connect(loadBinary, &QPushButton::clicked, this, &SymbolEditorDialog::loadBinaryData);
  connect(save, &QPushButton::clicked, this, &SymbolEditorDialog::saveData);
  connect(accept, &QPushButton::clicked, this, &SymbolEditorDialog::acceptWValidation);

  // Nothing has changed since the signals were connected, so both labels need a first fill: an
  // empty document gives "Bits 0" and "Cursor Pos 1".
  sizeChanged();
  updateCursorPos();
}

void SymbolEditorDialog::SetData(const QString& text) { edit_->setPlainText(text); }

QString SymbolEditorDialog::GetData() const { return edit_->toPlainText(); }

// Clamps what the field holds and writes the result back, so the user sees the seed that was
// really used and not the one typed.
int SymbolEditorDialog::GetSeed() {
  const int seed = ClampEditorSeed(seed_->GetValue());
  seed_->SetValue(seed);
  staticSeed = seed;
  return seed;
}

// Line breaks come back from the editor as characters too, so text split by Enter is not valid bit
// text.
bool SymbolEditorDialog::validateText() const { return IsBitText(GetData()); }

// A QTextDocument counts its final paragraph separator as a character, hence the minus one.
// Whatever else was typed is counted as well, line breaks and invalid characters included.
void SymbolEditorDialog::sizeChanged() { count_->setText(tr("Bits %1").arg(edit_->document()->characterCount() - 1)); }

void SymbolEditorDialog::updateCursorPos() {
  // Qt counts positions from 0 and the label from 1: with "0110" the cursor reads 1 before the
  // first bit and 5 after the last.
  cursor_->setText(tr("Cursor Pos %1").arg(edit_->textCursor().position() + 1));
}

void SymbolEditorDialog::clearEdit() {
  edit_->clear();
  edit_->setFocus();
}

// Inserts at the cursor and replaces a selection, if there is one. The click moved the focus to a
// button, so it is handed back to let typing go on.
void SymbolEditorDialog::Insert(const QString& text) {
  edit_->insertPlainText(text);
  edit_->setFocus();
}

void SymbolEditorDialog::addZero() { Insert(QStringLiteral("0")); }

void SymbolEditorDialog::addOne() { Insert(QStringLiteral("1")); }

// The register holds `order` bits, so a seed beyond them is taken modulo
// 2^order (a multiple of 2^order inserts the single "0" of seed 0).
void SymbolEditorDialog::addPN9() { Insert(buildPRBSString(9, GetSeed())); }

// Here the modulus is 2^15 = 32768: seed 512 counts as 0 for PN9 but stays 512 for PN15.
void SymbolEditorDialog::addPN15() { Insert(buildPRBSString(15, GetSeed())); }

void SymbolEditorDialog::loadAsciiData() {
  const QString path = GetFileToOpen(tr("Data File"), QStringLiteral("Text (*.txt)"), this);
  if (path.isEmpty()) return;
  LoadAsciiFile(path);
}

bool SymbolEditorDialog::LoadAsciiFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ShowMessageBox(this, tr("Error"), tr("Unable to open file selected"));
    return false;
  }
  // Only the bytes before a zero byte count, so a large file may still be
  // read when one comes early.
  const QByteArray bytes = file.read(kMaxTextFileBytes + 1);
  // The read asked for one byte more than the limit, so a size above it proves the file is larger.
  // Such a file is refused here unless a zero byte ends its text early; then the parser decides on
  // the part before it.
  if (bytes.size() > kMaxTextFileBytes && !bytes.contains('\0')) {
    ShowMessageBox(this, tr("Invalid Data"), TooManyBits());
    return false;
  }
  QString bits, why;
  if (!ParseBitTextFile(bytes, bits, &why, kMaxBitSequenceLength)) {
    ShowMessageBox(this, tr("Invalid Data"), why);
    return false;
  }
  // The text is replaced only after every check has passed, which is what keeps the old bits on a
  // failure.
  SetData(bits);
  return true;
}

void SymbolEditorDialog::loadBinaryData() {
  const QString path = GetFileToOpen(tr("Data File"), QStringLiteral("Binary (*.bin *.dat)"), this);
  if (path.isEmpty()) return;
  LoadBinaryFile(path);
}

bool SymbolEditorDialog::LoadBinaryFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ShowMessageBox(this, tr("Error"), tr("Unable to open file selected"));
    return false;
  }
  // One byte past the limit is enough to know the file is too large.
  const QByteArray bytes = file.read(kMaxBitSequenceLength / 8 + 1);
  // A read that breaks off returns fewer bytes, or none, and would pass for a short file; the
  // error state tells the two apart.
  if (file.error() != QFileDevice::NoError) {
    ShowMessageBox(this, tr("Error"), tr("Unable to open file selected"));
    return false;
  }
  QString bits, why;
  // With eight bits to a byte, kMaxBitSequenceLength / 8 + 1 bytes hold more bits than the limit
  // whatever the division's remainder, so an oversized file cannot slip through as a cut-off one.
  if (!BinaryBytesToBits(bytes, bits, &why, kMaxBitSequenceLength)) {
    ShowMessageBox(this, tr("Invalid Data"), why);
    return false;
  }
  SetData(bits);
  return true;
}

void SymbolEditorDialog::saveData() {
  const QString path = GetFileToSave(tr("Data File Save Name"), QStringLiteral("Text (*.txt)"), this);
  if (path.isEmpty()) return;
  SaveFile(path);
}

bool SymbolEditorDialog::SaveFile(const QString& path) {
  QFile file(path);
  const QByteArray bytes = GetData().toUtf8();
  // The order matters: open, write, then flush. QFile buffers its writes, so a full disk may show
  // up only in flush(), and close() returns nothing that could report it.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
    ShowMessageBox(this, tr("Warning"), tr("Unable to save to file location"));
    return false;
  }
  file.close();
  return true;
}

// Refusals leave the dialog open with its text, so the user can correct it. Empty text passes both
// checks; SymbolLineEdit turns it into "0" afterwards.
void SymbolEditorDialog::acceptWValidation() {
  if (!validateText()) {
    QMessageBox::information(this, tr("Notification"),
                             tr("You have entered an invalid binary number. Please update and try again."),
                             QMessageBox::Ok);
    return;
  }
  // Typing and PN inserts can grow the text past what a page keeps.
  if (GetData().size() > kMaxBitSequenceLength) {
    QMessageBox::information(this, tr("Notification"),
                             tr("The bit sequence is longer than %1 bits. Please shorten it and try again.")
                                 .arg(kMaxBitSequenceLength),
                             QMessageBox::Ok);
    return;
  }
  accept();
}

// ---- SymbolLineEdit -------------------------------------------------------------------

SymbolLineEdit::SymbolLineEdit(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Does not emit dataUpdated, so an owner can set the string from its own update code without being
// called back.
void SymbolLineEdit::SetData(const QString& bits) {
  data_ = bits;
  ShowCount();
}

void SymbolLineEdit::ShowCount() { setText(QString::asprintf("%d bits", static_cast<int>(data_.size()))); }

void SymbolLineEdit::mousePressEvent(QMouseEvent*) {
  SymbolEditorDialog dialog(this);
  dialog.SetData(data_);
  // exec() returns 0 for a rejected dialog, and the stored string then stays as it was.
  if (dialog.exec() != 0) data_ = dialog.GetData();
  // An empty string is never left behind by a click; this also covers a cancelled dialog on a
  // string that was empty before.
  if (data_.isEmpty()) data_ = QStringLiteral("0");
  ShowCount();
  // Emitted after a cancel as well, so a listener must not take the signal as proof that the bits
  // changed.
  emit dataUpdated();
}
