/*
 * Holds the process-wide state behind NoOneToAnswer and the two box functions that test it before
 * they would block.
 */
#include "core/hidden.h"

#include <QMessageBox>

std::atomic<bool> Hidden::isHidden{false};
// A count rather than a flag: when the inner of two nested requests ends, 1 remains and boxes stay
// suppressed.
std::atomic<int> Hidden::remoteRequests{0};

void ShowInformationBox(QWidget* parent, const QString& title, const QString& text, ErrorNum code) {
  if (Hidden::NoOneToAnswer()) {
    SysErr::AddSystemError(code, text);
    return;
  }
  QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void ShowWarningBox(QWidget* parent, const QString& title, const QString& text, ErrorNum code) {
  if (Hidden::NoOneToAnswer()) {
    SysErr::AddSystemError(code, text);
    return;
  }
  QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}
