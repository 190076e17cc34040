#pragma once
// Files the user names (dialogs, remote commands) may be FIFOs, devices or
// folders. Opening a FIFO for reading blocks until a writer appears, and a
// device never ends, so every loader asks first whether the path is a plain
// file.

#include <QString>

// The path, taken through the file-system encoding (non-ASCII names work),
// names a regular file (symbolic links followed).
bool IsRegularFile(const QString& path);

// The part of the path after the last folder separator.
QString FileNameOf(const QString& path);
