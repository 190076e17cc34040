#include "dsp/gennix_lib.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

const char* const DEFAULT_DATA_SAVE_DIR_KEY = "DefaultDataSaveDirectory";

QString GetProgramDataPath() {
  return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

QString GetCalFilesPath() {
  // The device library locates its cache through the password database of
  // the real user, not $HOME; both sides must agree or the correction-data
  // dialog shows and erases the wrong folder (e.g. under sudo or a changed
  // HOME).
  const passwd* pw = getpwuid(getuid());
  if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] != '\0') {
    return QString::fromLocal8Bit(pw->pw_dir) + QStringLiteral("/.dorvane/");
  }
  return GetProgramDataPath() + QStringLiteral("/.dorvane/");
}

QString GetMyDocumentsPath() {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                       QStringLiteral("/Dorvane/") + QStringLiteral("pxg41/");
  // The whole chain: on a headless machine the documents folder itself is
  // often missing, and a one-level make would leave settings unsaveable.
  QDir().mkpath(path);
  return path;
}

QString GetPreferencesIniPath() { return GetMyDocumentsPath() + QStringLiteral("Preferences.ini"); }

QString GetPresetFileName(int n) {
  return GetMyDocumentsPath() + QStringLiteral("Preset") + QString::number(n) + QStringLiteral(".ini");
}

QString GetPowerOnPresetFileName() { return GetMyDocumentsPath() + QStringLiteral("PowerOnPreset.ini"); }

QString GetDefaultSaveDirectory() {
  const QSettings settings(GetPreferencesIniPath(), QSettings::IniFormat);
  return settings.value(QLatin1String(DEFAULT_DATA_SAVE_DIR_KEY), GetMyDocumentsPath()).toString();
}

void SetDefaultSaveDirectory(const QString& path) {
  QSettings settings(GetPreferencesIniPath(), QSettings::IniFormat);
  settings.setValue(QLatin1String(DEFAULT_DATA_SAVE_DIR_KEY), path);
}

void SetDefaultSaveDirFromFileName(const QString& filePath) {
  SetDefaultSaveDirectory(QFileInfo(filePath).absolutePath());
}
