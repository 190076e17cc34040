#pragma once
// The warning box and the open and save dialogs. Each dialog starts at the
// path last chosen in any dialog and remembers the new choice (the file
// itself, so the next dialog opens in its folder with it preselected); the
// path lives in "Preferences.ini" (dsp/gennix_lib.h).

#include <QString>
#include <QStringList>

class QWidget;

void ShowMessageBox(QWidget* parent, const QString& title, const QString& text);

QString GetFileToOpen(const QString& caption, const QString& filter, QWidget* parent = nullptr);
QStringList GetFilesToOpen(const QString& caption, const QString& filter, QWidget* parent = nullptr);
QString GetFileToSave(const QString& caption, const QString& filter, QWidget* parent = nullptr);
