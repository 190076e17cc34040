#pragma once
// The "About" box: program and device-library versions and the outcome of
// the update check at the moment it is opened.

#include <QDialog>

class QLabel;
class VersionChecker;

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  AboutDialog(const VersionChecker& checker, QWidget* parent = nullptr);

  // The two lines reporting the update check (for the owner's tests).
  QLabel* StatusLabel() const { return status_; }
  QLabel* StatusDetailLabel() const { return detail_; }

 private:
  QLabel* status_ = nullptr;
  QLabel* detail_ = nullptr;
};
