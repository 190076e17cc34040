#pragma once
// Where the program keeps its files and the last path chosen in a file
// dialog. Nothing is cached in memory: folders are recomputed (and
// re-created) on every call and the last path lives in "Preferences.ini".
// The dialogs themselves and the warning box are in widgets/file_dialogs.h,
// so this layer needs QtCore only.

#include <QString>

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

// A settings file the program reads or writes through QSettings must be a
// regular file or not exist yet: on a FIFO QSettings blocks in open(2), on a
// device it reads without end, on a folder it fails unseen. Anything else
// (a link is followed) is treated as missing: false, and the first time for
// each path an error-log record.
bool SettingsFileUsable(const QString& path);

QString GetDefaultSaveDirectory();
void SetDefaultSaveDirectory(const QString& path);
void SetDefaultSaveDirFromFileName(const QString& filePath);
