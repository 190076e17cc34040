#pragma once
// Files a remote client names. The client is not the user at the screen:
// a name it sends may point anywhere the program can write or read, at a
// device or a FIFO that never ends, or at a file too large to hold. So a
// remote name is resolved inside the program's data folder only (a
// relative name from there, an absolute one only when it lies there once
// links are followed), must be a regular file of bounded size, and a
// preset may only be an ".ini" file. What is refused is recorded (-2) and
// nothing is created, cleared or loaded.

#include <QString>
#include <QtGlobal>

// Largest file a remote load reads whole, unless the preferences say
// otherwise ("SCPIMaxFileBytes").
constexpr qint64 kDefaultRemoteMaxFileBytes = qint64(1) << 30;

struct RemoteFileRules {
  QString folder;  // the data folder
  qint64 maxFileBytes = kDefaultRemoteMaxFileBytes;
};

enum class RemoteFileUse {
  Load,        // read whole: regular, at most maxFileBytes
  Stream,      // read block by block while it plays: regular, any size
  LoadPreset,  // an existing ".ini" file, at most maxFileBytes
  SavePreset,  // an ".ini" file that may not exist yet; never a link
};

// The path to use for `name`, or false with the reason in `why`.
bool ResolveRemoteFile(const QString& name, RemoteFileUse use, const RemoteFileRules& rules, QString& path,
                       QString& why);
