#pragma once
// "Manage Correction Data": opens the device library's calibration-cache
// folder in the desktop's file browser and erases the cached files, so that
// the library reads the calibration from the device again at its next open.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QPushButton;

class CorrectionDataDialog : public QDialog {
  Q_OBJECT

 public:
  // Removes one file; true when it is gone.
  using RemoveFile = std::function<bool(const QString& path)>;

  explicit CorrectionDataDialog(QWidget* parent = nullptr);

  // The cache folder (GetCalFilesPath() unless set); empty when the library
  // has none, in which case there is nothing to show or erase.
  QString Folder() const { return folder_; }
  void SetFolder(const QString& folder) { folder_ = folder; }
  // Seam for the removal of a cache file (QFile::remove unless set).
  void SetRemoveFile(RemoveFile remove) { remove_ = std::move(remove); }

  // The cache files the erase would remove, in no particular order.
  QStringList CacheFiles() const;

  QPushButton* ViewButton() const { return view_; }
  QPushButton* ClearButton() const { return clear_; }

 public slots:
  void viewData();
  void clearData();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString folder_;
  RemoveFile remove_;
  QPushButton* view_ = nullptr;
  QPushButton* clear_ = nullptr;
};
