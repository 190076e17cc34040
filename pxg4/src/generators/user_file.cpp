/*
 * Classifies a path through stat, which opens nothing and so cannot block on a FIFO, and extracts
 * file names.
 */
#include "generators/user_file.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

bool IsRegularFile(const QString& path) {
  if (path.isEmpty()) return false;
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString FileNameOf(const QString& path) { return QFileInfo(path).fileName(); }
