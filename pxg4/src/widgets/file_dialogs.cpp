#include "widgets/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

#include "dsp/error_queue.h"
#include "dsp/gennix_lib.h"

namespace {
std::function<bool()>& HiddenProvider() {
  static std::function<bool()> provider;
  return provider;
}

// The suffix of a filter that names exactly one file type ("Preset File
// (*.ini)" gives "ini"); empty for several types or any other pattern.
QString SingleSuffix(const QString& filter) {
  if (filter.contains(QLatin1String(";;"))) return QString();
  const int open = filter.lastIndexOf(QLatin1Char('('));
  const int close = filter.lastIndexOf(QLatin1Char(')'));
  const QString inner = open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter;
  const QStringList patterns = inner.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (patterns.size() != 1) return QString();
  static const QRegularExpression kOneType(QStringLiteral("^\\*\\.([A-Za-z0-9_]+)$"));
  const QRegularExpressionMatch m = kOneType.match(patterns.first());
  return m.hasMatch() ? m.captured(1) : QString();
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
  QFileDialog dialog(parent, caption, GetDefaultSaveDirectory(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // A name typed without a suffix gets the one type's suffix, so that the
  // matching open dialog lists the file; the dialog adds it before it asks
  // about replacing a file of that name.
  dialog.setDefaultSuffix(SingleSuffix(filter));
  const QString chosen = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
  if (!chosen.isEmpty()) SetDefaultSaveDirectory(QFileInfo(chosen).absoluteFilePath());
  return chosen;
}
