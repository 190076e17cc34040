#pragma once
// The warning box and the open and save dialogs. Each dialog starts at the
// path last chosen in any dialog and remembers the new choice (the file
// itself, so the next dialog opens in its folder with it preselected); the
// path lives in "Preferences.ini" (dsp/gennix_lib.h).

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The warning box; while the program runs hidden (the higher layer installs
// the question with SetMessageBoxHiddenProvider) nobody could close it, so
// its text goes to the error log instead (code -6).
void ShowMessageBox(QWidget* parent, const QString& title, const QString& text);
void SetMessageBoxHiddenProvider(std::function<bool()> hidden);

QString GetFileToOpen(const QString& caption, const QString& filter, QWidget* parent = nullptr);
QStringList GetFilesToOpen(const QString& caption, const QString& filter, QWidget* parent = nullptr);
QString GetFileToSave(const QString& caption, const QString& filter, QWidget* parent = nullptr);
