#include "remote/scpi_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <climits>

namespace {

bool InsideFolder(const QString& canonicalPath, const QString& canonicalFolder) {
  return canonicalPath.startsWith(canonicalFolder + QLatin1Char('/'));
}

bool IsPresetName(const QString& path) { return path.endsWith(QStringLiteral(".ini"), Qt::CaseInsensitive); }

// A name the system refuses for its length (a component over NAME_MAX bytes,
// the whole over PATH_MAX): such a name can neither exist nor be made, and
// the lookups below would otherwise call it missing, not regular or outside.
bool NameTooLong(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (native.size() >= PATH_MAX) return true;
  for (const QByteArray& part : native.split('/'))
    if (part.size() > NAME_MAX) return true;
  return false;
}

}  // namespace

bool ResolveRemoteFile(const QString& name, RemoteFileUse use, const RemoteFileRules& rules, QString& path,
                       QString& why) {
  if (name.isEmpty()) {
    why = QStringLiteral("No file name given");
    return false;
  }
  const QString folder = QFileInfo(rules.folder).canonicalFilePath();
  if (folder.isEmpty() || folder == QLatin1String("/")) {
    why = QStringLiteral("No data folder for remote files");
    return false;
  }
  const QString requested = QDir::isAbsolutePath(name) ? name : QDir(folder).filePath(name);
  if (NameTooLong(requested)) {
    why = QStringLiteral("File name too long: %1").arg(name);
    return false;
  }
  if ((use == RemoteFileUse::LoadPreset || use == RemoteFileUse::SavePreset) && !IsPresetName(requested)) {
    why = QStringLiteral("A preset file name must end in .ini: %1").arg(name);
    return false;
  }

  if (use == RemoteFileUse::SavePreset) {
    const QFileInfo target(requested);
    const QString dir = QFileInfo(target.absolutePath()).canonicalFilePath();
    if (dir.isEmpty() || (dir != folder && !InsideFolder(dir, folder))) {
      why = QStringLiteral("Outside the data folder: %1").arg(name);
      return false;
    }
    const QString candidate = dir + QLatin1Char('/') + target.fileName();
    // The name itself may not be a link (it could lead anywhere, now or
    // later); an existing file must be a regular one.
    struct stat st {};
    const int found = ::lstat(QFile::encodeName(candidate).constData(), &st);
    if (found != 0 && errno == ENAMETOOLONG) {
      why = QStringLiteral("File name too long: %1").arg(name);
      return false;
    }
    if (found == 0 && !S_ISREG(st.st_mode)) {
      why = QStringLiteral("Not a regular file: %1").arg(name);
      return false;
    }
    path = candidate;
    return true;
  }

  const QString canonical = QFileInfo(requested).canonicalFilePath();
  if (canonical.isEmpty()) {
    why = QStringLiteral("File not found: %1").arg(name);
    return false;
  }
  if (!InsideFolder(canonical, folder)) {
    why = QStringLiteral("Outside the data folder: %1").arg(name);
    return false;
  }
  struct stat st {};
  const int found = ::stat(QFile::encodeName(canonical).constData(), &st);
  // A link may lead to a name longer than the one given.
  if (found != 0 && errno == ENAMETOOLONG) {
    why = QStringLiteral("File name too long: %1").arg(name);
    return false;
  }
  if (found != 0 || !S_ISREG(st.st_mode)) {
    why = QStringLiteral("Not a regular file: %1").arg(name);
    return false;
  }
  if (use != RemoteFileUse::Stream && static_cast<qint64>(st.st_size) > rules.maxFileBytes) {
    why = QStringLiteral("Larger than %1 bytes: %2").arg(rules.maxFileBytes).arg(name);
    return false;
  }
  path = canonical;
  return true;
}
