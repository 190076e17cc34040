#include "widgets/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "dsp/error_queue.h"
#include "dsp/gennix_lib.h"

namespace {
std::function<bool()>& HiddenProvider() {
  static std::function<bool()> provider;
  return provider;
}
}  // namespace

void SetMessageBoxHiddenProvider(std::function<bool()> hidden) { HiddenProvider() = std::move(hidden); }

void ShowMessageBox(QWidget* parent, const QString& title, const QString& text) {
  const std::function<bool()>& hidden = HiddenProvider();
  if (hidden && hidden()) {
    SysErr::AddSystemError(ErrInvalidOperation, text);
    return;
  }
  QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

QString GetFileToOpen(const QString& caption, const QString& filter, QWidget* parent) {
  const QString chosen = QFileDialog::getOpenFileName(parent, caption, GetDefaultSaveDirectory(), filter);
  // The file itself, not its folder, so the next dialog also preselects it.
  if (!chosen.isEmpty()) SetDefaultSaveDirectory(QFileInfo(chosen).absoluteFilePath());
  return chosen;
}

QStringList GetFilesToOpen(const QString& caption, const QString& filter, QWidget* parent) {
  const QStringList chosen = QFileDialog::getOpenFileNames(parent, caption, GetDefaultSaveDirectory(), filter);
  if (!chosen.isEmpty()) SetDefaultSaveDirectory(QFileInfo(chosen.first()).absoluteFilePath());
  return chosen;
}

QString GetFileToSave(const QString& caption, const QString& filter, QWidget* parent) {
  const QString chosen = QFileDialog::getSaveFileName(parent, caption, GetDefaultSaveDirectory(), filter);
  if (!chosen.isEmpty()) SetDefaultSaveDirectory(QFileInfo(chosen).absoluteFilePath());
  return chosen;
}
