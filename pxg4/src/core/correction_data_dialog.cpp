/*
 * Shows and erases the cached adjustment files of one folder. Both buttons work on folder_, which
 * the constructor takes from the device library; the erase asks first, then lists the files and
 * hands each path to remove_. With an empty folder viewing does nothing, and a confirmed erase
 * finds no files.
 */
#include "core/correction_data_dialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "dsp/gennix_lib.h"

CorrectionDataDialog::CorrectionDataDialog(QWidget* parent)
    : QDialog(parent), folder_(GetCalFilesPath()), remove_([](const QString& path) { return QFile::remove(path); }) {
  setWindowTitle(tr("Manage Correction Data"));
  auto* layout = new QVBoxLayout(this);

  view_ = new QPushButton(tr("View Correction Data"), this);
  clear_ = new QPushButton(tr("Clear Correction Data"), this);
  // Return and Enter do nothing in this dialog, also on a focused button.
  for (QPushButton* button : {view_, clear_}) {
    // Push buttons inside a QDialog are auto-default, and a focused one would click itself on
    // Return before the dialog's keyPressEvent saw the key.
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  connect(view_, &QPushButton::clicked, this, &CorrectionDataDialog::viewData);
  connect(clear_, &QPushButton::clicked, this, &CorrectionDataDialog::clearData);

  layout->addWidget(view_);
  layout->addWidget(new QLabel(tr("Explore directory storing cached correction files for Dorvane devices."), this));
  layout->addSpacing(15);
  layout->addWidget(clear_);
  layout->addWidget(new QLabel(tr("Remove all cached correction files. Use only if instructed."), this));
}

QStringList CorrectionDataDialog::CacheFiles() const {
  // An empty path would name the working directory.
  if (folder_.isEmpty()) return {};
  const QDir dir(folder_);
  if (!dir.exists()) return {};
  // Both the ending and its case must match: "a.pxg52_adjust" is listed, "a.PXG52_ADJUST" is not.
  // Subfolders are not searched.
  const QStringList names = dir.entryList(
      {QStringLiteral("*.pxg41a_adjust"), QStringLiteral("*.pxg52_adjust")}, QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
  QStringList paths;
  paths.reserve(names.size());
  // entryList gives bare names; without the folder in front, the removal would look in the working
  // directory.
  for (const QString& name : names) paths.append(dir.filePath(name));
  return paths;
}

void CorrectionDataDialog::viewData() {
  if (folder_.isEmpty()) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder_));
}

void CorrectionDataDialog::clearData() {
  QMessageBox confirm(this);
  confirm.setIcon(QMessageBox::Warning);
  confirm.setWindowTitle(tr("Warning"));
  confirm.setText(tr("This will erase correction data for all PXG devices."));
  confirm.setInformativeText(tr("Correction data will be regenerated the next time the PXG device is opened."));
  confirm.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  // Return, Escape and closing the box all count as Cancel, so erasing takes a deliberate choice.
  confirm.setDefaultButton(QMessageBox::Cancel);
  confirm.setEscapeButton(QMessageBox::Cancel);
  // Only the label changes; the button still returns Ok, which the test after exec relies on.
  confirm.button(QMessageBox::Ok)->setText(tr("Erase"));
  confirm.setModal(true);
  if (confirm.exec() != QMessageBox::Ok) return;

  bool failed = false;
  for (const QString& path : CacheFiles()) {
    // A failure does not end the loop: if the second of three files cannot be removed, the third
    // is still tried and one report follows.
    if (!remove_(path)) failed = true;
  }
  if (!failed) return;

  QMessageBox report(this);
  report.setIcon(QMessageBox::Warning);
  report.setWindowTitle(tr("Remove Failed"));
  // The folder comes from the password database: shown as it stands, never
  // read as markup.
  report.setTextFormat(Qt::PlainText);
  report.setText(tr("Failed to remove 1 or more files.."));
  report.setInformativeText(QStringLiteral("You may manually delete the files in\n") + folder_);
  report.setStandardButtons(QMessageBox::Ok);
  report.setModal(true);
  report.exec();
}

// Stops QDialog from acting on Return or Enter; other keys pass on, so Escape still closes the
// dialog.
void CorrectionDataDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}
