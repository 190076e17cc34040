// Names a remote client gives for files, resolved against a real data
// folder: a name longer than the system allows is reported as such, whatever
// the use, while a name just within the limits is looked up as any other.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

#include <climits>
#include <string>

#include "remote/scpi_files.h"

namespace scpifilestest {

const RemoteFileUse kEveryUse[] = {RemoteFileUse::Load, RemoteFileUse::Stream, RemoteFileUse::LoadPreset,
                                   RemoteFileUse::SavePreset};

struct Resolved {
  bool ok = false;
  QString path;
  QString why;
};

Resolved Resolve(const QString& folder, const QString& name, RemoteFileUse use) {
  Resolved r;
  RemoteFileRules rules;
  rules.folder = folder;
  r.ok = ResolveRemoteFile(name, use, rules, r.path, r.why);
  return r;
}

QString Repeated(const QString& part, int times) {
  QString s;
  for (int k = 0; k < times; ++k) s += part;
  return s;
}

TEST(RemoteFiles, ANameLongerThanTheSystemAllowsIsSaidToBeTooLong) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = QDir(dir.path()).canonicalPath();
  const struct {
    const char* what;
    QString name;
  } cases[] = {
      {"a file name one byte over NAME_MAX", QString(NAME_MAX + 1 - 4, QLatin1Char('a')) + QStringLiteral(".ini")},
      {"a folder name over NAME_MAX", QString(NAME_MAX + 1, QLatin1Char('b')) + QStringLiteral("/p.ini")},
      {"every part short, the whole over PATH_MAX",
       Repeated(QString(200, QLatin1Char('c')) + QLatin1Char('/'), PATH_MAX / 200 + 1) + QStringLiteral("p.ini")},
      {"NAME_MAX counts bytes, not characters",
       Repeated(QString::fromUtf8("\xC3\xA9"), (NAME_MAX - 4) / 2 + 1) + QStringLiteral(".ini")},
      {"an absolute name inside the folder",
       folder + QLatin1Char('/') + QString(NAME_MAX + 1 - 4, QLatin1Char('d')) + QStringLiteral(".ini")},
  };
  for (const auto& c : cases) {
    for (RemoteFileUse use : kEveryUse) {
      SCOPED_TRACE(std::string(c.what) + ", use " + std::to_string(static_cast<int>(use)));
      const Resolved r = Resolve(folder, c.name, use);
      EXPECT_FALSE(r.ok) << r.path.toStdString();
      EXPECT_EQ(r.why, QStringLiteral("File name too long: ") + c.name);
    }
  }
}

// The other answers stay as they were next to the limits: a name of exactly
// NAME_MAX bytes is missing (or may be made), a link is refused for a save;
// a link whose target is too long to follow says so.
TEST(RemoteFiles, NamesWithinTheLimitsAndLinksToOverLongNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = QDir(dir.path()).canonicalPath();
  const QString longest = QString(NAME_MAX - 4, QLatin1Char('e')) + QStringLiteral(".ini");
  ASSERT_EQ(QFile::encodeName(longest).size(), NAME_MAX);
  const QByteArray link = QFile::encodeName(folder + QStringLiteral("/l.ini"));
  ASSERT_EQ(::symlink(std::string(NAME_MAX + 40, 'f').c_str(), link.constData()), 0);
  const struct {
    const char* what;
    QString name;
    RemoteFileUse use;
    bool ok;
    QString why;
  } cases[] = {
      {"longest name, loaded", longest, RemoteFileUse::Load, false, QStringLiteral("File not found: ") + longest},
      {"longest name, preset loaded", longest, RemoteFileUse::LoadPreset, false,
       QStringLiteral("File not found: ") + longest},
      {"longest name, saved", longest, RemoteFileUse::SavePreset, true, QString()},
      {"link to an over-long name, loaded", QStringLiteral("l.ini"), RemoteFileUse::Load, false,
       QStringLiteral("File name too long: l.ini")},
      {"link to an over-long name, streamed", QStringLiteral("l.ini"), RemoteFileUse::Stream, false,
       QStringLiteral("File name too long: l.ini")},
      {"link to an over-long name, saved", QStringLiteral("l.ini"), RemoteFileUse::SavePreset, false,
       QStringLiteral("Not a regular file: l.ini")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Resolved r = Resolve(folder, c.name, c.use);
    EXPECT_EQ(r.ok, c.ok) << r.why.toStdString();
    EXPECT_EQ(r.why, c.why);
    if (c.ok) {
      EXPECT_EQ(r.path, folder + QLatin1Char('/') + c.name);
    }
  }
}

}  // namespace scpifilestest
