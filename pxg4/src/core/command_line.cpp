/*
 * Reads the arguments in one pass into a CommandLineOptions value; an argument it cannot use
 * becomes an error record and the loop goes on.
 */
#include "core/command_line.h"

#include "dsp/error_queue.h"

namespace {
const QString kHidden = QStringLiteral("--hidden");
const QString kScpiPort = QStringLiteral("--scpi-port=");
}  // namespace

CommandLineOptions ParseCommandLine(const QStringList& arguments) {
  CommandLineOptions options;
  for (const QString& argument : arguments) {
    if (argument == kHidden) {
      options.hidden = true;
    } else if (argument.startsWith(kScpiPort)) {
      QString value = argument;
      value.remove(kScpiPort);
      bool ok = false;
      const int port = value.toInt(&ok, 10);
      // A bad value leaves an earlier port in place: "--scpi-port=5025 --scpi-port=abc" yields
      // 5025 and one record. The range is not checked here, so 70000 passes.
      if (ok)
        options.scpiPort = port;
      else
        SysErr::AddSystemError(static_cast<ErrorNum>(kCommandLineError), QStringLiteral("Invalid SCPI port number"));
    } else {
      SysErr::AddSystemError(static_cast<ErrorNum>(kCommandLineError), QStringLiteral("Unknown command line parameter"));
    }
  }
  return options;
}
