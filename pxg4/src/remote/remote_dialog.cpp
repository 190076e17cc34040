/*
 * Sets up a modal message box whose Close button carries its own caption, then requests a width of
 * the text's length plus 100 pixels.
 */
#include "remote/remote_dialog.h"

#include <QAbstractButton>
#include <QFontMetrics>

SCPIRemoteDialog::SCPIRemoteDialog(QWidget* parent) : QMessageBox(parent) {
  setWindowTitle(QStringLiteral("SCPI"));
  setText(tr("The software is in remote mode.\r\nClose this dialog to return to local operation."));
  setStandardButtons(QMessageBox::Close);
  button(QMessageBox::Close)->setText(QStringLiteral("   Return to Local   "));
  setModal(true);
  const QFontMetrics fm(font());
  resize(fm.horizontalAdvance(text()) + 100, fm.height());
}
