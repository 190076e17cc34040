#pragma once
// The notice that the program is under remote control: a modal box whose
// one button ("   Return to Local   ") closes it. Closing it changes
// nothing else; the next remote command shows it again.

#include <QMessageBox>

class SCPIRemoteDialog : public QMessageBox {
  Q_OBJECT

 public:
  explicit SCPIRemoteDialog(QWidget* parent = nullptr);
};
