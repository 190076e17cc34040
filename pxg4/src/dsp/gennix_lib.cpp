#include "dsp/gennix_lib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dsp/error_queue.h"

const char* const DEFAULT_DATA_SAVE_DIR_KEY = "DefaultDataSaveDirectory";

QString GetProgramDataPath() {
  return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

QString GetCalFilesPath() {
  // The device library keeps its cache in the password-database home of the
  // real user, not $HOME; both sides must use one rule or the correction-data
  // dialog shows and erases the wrong folder (sudo -E, a changed HOME). The
  // rule, as the library applies it: trailing slashes of the home dropped,
  // "/.dorvane/" appended, no folder at all without a home or when the path
  // exceeds 255 characters (the library then keeps no cache).
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size < 1024) size = 16384;
  std::vector<char> buf(static_cast<std::size_t>(size));
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr ||
      result->pw_dir == nullptr) {
    return QString();
  }
  std::string home(result->pw_dir);
  if (home.empty()) return QString();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  const std::string folder = home + "/.dorvane/";
  if (folder.size() > 255) return QString();
  return QString::fromLocal8Bit(folder.c_str());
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

bool SettingsFileUsable(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st = {};
  bool tooLong = false;
  if (::stat(native.constData(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return true;
  } else if (errno == ENOENT && ::lstat(native.constData(), &st) != 0) {
    return true;  // not there yet: made on the first save
  } else {
    tooLong = errno == ENAMETOOLONG;
  }
  // Never destroyed: the preferences are saved by a static destructor.
  static std::mutex* mutex = new std::mutex;
  static std::set<QString>* reported = new std::set<QString>;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(*mutex);
    first = reported->insert(path).second;
  }
  if (first)
    SysErr::AddSystemError(ErrInvalidOperation,
                           (tooLong ? QStringLiteral("Settings file name too long; treated as missing: ")
                                    : QStringLiteral("Settings file is not a regular file; treated as missing: ")) +
                               path);
  return false;
}

QString GetDefaultSaveDirectory() {
  if (!SettingsFileUsable(GetPreferencesIniPath())) return GetMyDocumentsPath();
  const QSettings settings(GetPreferencesIniPath(), QSettings::IniFormat);
  return settings.value(QLatin1String(DEFAULT_DATA_SAVE_DIR_KEY), GetMyDocumentsPath()).toString();
}

void SetDefaultSaveDirectory(const QString& path) {
  if (!SettingsFileUsable(GetPreferencesIniPath())) return;
  QSettings settings(GetPreferencesIniPath(), QSettings::IniFormat);
  settings.setValue(QLatin1String(DEFAULT_DATA_SAVE_DIR_KEY), path);
}

void SetDefaultSaveDirFromFileName(const QString& filePath) {
  SetDefaultSaveDirectory(QFileInfo(filePath).absolutePath());
}
