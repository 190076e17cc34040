#include "core/hidden.h"

#include <QMessageBox>

std::atomic<bool> Hidden::isHidden{false};

void ShowInformationBox(QWidget* parent, const QString& title, const QString& text, ErrorNum code) {
  if (Hidden::Get()) {
    SysErr::AddSystemError(code, text);
    return;
  }
  QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void ShowWarningBox(QWidget* parent, const QString& title, const QString& text, ErrorNum code) {
  if (Hidden::Get()) {
    SysErr::AddSystemError(code, text);
    return;
  }
  QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}
