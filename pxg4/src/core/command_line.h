#pragma once
// The command line of pxg_software: "--hidden" and "--scpi-port=<port>".
// Anything else, and a port that is no decimal number, is written to the
// error log (code -7) and start-up goes on.

#include <QStringList>

// Code of the command-line records; it has no title of its own.
constexpr int kCommandLineError = -7;

struct CommandLineOptions {
  bool hidden = false;
  // -1: none given. The last valid "--scpi-port=" wins.
  int scpiPort = -1;
};

// `arguments` excludes the program name.
CommandLineOptions ParseCommandLine(const QStringList& arguments);
