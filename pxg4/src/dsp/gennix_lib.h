#pragma once
// Where the program keeps its files, the warning box, and the open and save
// dialogs that remember the last file chosen. Nothing is cached in memory:
// folders are recomputed (and re-created) on every call and the last path
// lives in "Preferences.ini".

#include <QString>
#include <QStringList>

class QWidget;

// Top-level key of "Preferences.ini" holding the last path chosen in a dialog.
extern const char* const DEFAULT_DATA_SAVE_DIR_KEY;

QString GetProgramDataPath();
// The device library's calibration-cache folder, found by the library's own
// rule (the password-database home, not $HOME); empty when the library has
// no cache folder. Creates nothing.
QString GetCalFilesPath();
QString GetMyDocumentsPath();
QString GetPreferencesIniPath();
QString GetPresetFileName(int n);
QString GetPowerOnPresetFileName();

void ShowMessageBox(QWidget* parent, const QString& title, const QString& text);

QString GetDefaultSaveDirectory();
void SetDefaultSaveDirectory(const QString& path);
void SetDefaultSaveDirFromFileName(const QString& filePath);

QString GetFileToOpen(const QString& caption, const QString& filter, QWidget* parent = nullptr);
QStringList GetFilesToOpen(const QString& caption, const QString& filter, QWidget* parent = nullptr);
QString GetFileToSave(const QString& caption, const QString& filter, QWidget* parent = nullptr);
