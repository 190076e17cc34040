#pragma once
// Scpi: turns the byte stream of the one remote client into command
// invocations. It assembles lines, splits each line into commands at ";",
// matches each header against the compiled command table (short and long
// keyword forms, optional keywords, a path carried from one command to the
// next within a line, numeric suffixes), splits the parameters at ",", calls
// one callback per matched command and gathers the replies of a line into
// one reply line, which leaves through the output callback. No I/O here.
//
// Framing: every query (a header ending in "?") owns exactly one reply slot,
// empty when it had nothing to say, so that the positions of the replies in
// a compound line always follow the positions of the queries; set commands
// before the first reply add nothing, after it an empty slot.
//
// Re-entrancy: a line is taken out of the input before it runs. Input that
// arrives while a line runs (a handler that runs a local event loop or
// shows a modal box) is queued and runs after it, in order.
//
// Everything runs on the GUI thread; no locks.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringRef>
#include <QVector>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "dsp/dsp_vec.h"

// One row of the command table.
struct ScpiCommand {
  const char* pattern;
  int id;
};

// One keyword of a compiled pattern: forms in lower case.
struct ScpiKeyword {
  QString shortForm;
  QString longForm;
  bool optional = false;
  bool suffix = false;
};

// One compiled row.
struct ScpiCallbackList {
  QList<ScpiKeyword> keywords;
  int id = 0;
  QStringList path;  // the path this row leaves for the next command
};

// One part of a header as the matcher compares it: lower case, trailing
// digits cut into the suffix (-1 when there were none).
struct ScpiHeaderPart {
  QString text;
  int suffix = -1;
  bool hadDigits = false;
};

QList<ScpiKeyword> buildCommandTree(const QString& pattern);
// The header's parts after the path: split at ":", a final "?" as a part of
// its own, lower-cased, suffix digits cut.
QVector<ScpiHeaderPart> scpiHeaderParts(const QStringList& path, const QString& header);
bool matchHeaderParts(const QVector<ScpiHeaderPart>& parts, const QList<ScpiKeyword>& keywords, QList<int>& suffixes);
bool matchCommand(const QString& header, const QList<ScpiKeyword>& keywords, const QStringList& path,
                  QList<int>& suffixes);
QStringList scpiCommandToPath(const QList<ScpiKeyword>& keywords);
// {header, parameter text}.
QStringList separateParameters(const QString& command);

// Why a parameter was not read.
enum class ScpiParamError {
  None,
  Missing,      // no parameter left
  Invalid,      // not a value of the asked type (or not finite)
  UnknownUnit,  // a number followed by a unit the type does not know
};

// The conversions behind the getters. Non-finite numbers are never
// accepted. `error` (when given) tells why a text was refused.
bool scpiParameterToBool(QStringRef text, bool& value);
bool scpiParameterToInt(QStringRef text, int& value);
bool scpiParameterToDouble(QStringRef text, double& value);
// Hz; units h/hz, k/kh/khz, m/mh/mhz (mega), g/gh/ghz; blanks anywhere.
bool scpiParameterToFreq(QStringRef text, double& value, ScpiParamError* error = nullptr);
// Seconds; units s, ms/m, us/u; no sign; blanks anywhere.
bool scpiParameterToTime(QStringRef text, double& value, ScpiParamError* error = nullptr);
bool scpiParameterToFileName(QStringRef text, QString& name);
bool scpiParameterToBinary(QStringRef text, std::vector<unsigned char>& data);

class Scpi {
 public:
  using Callback = std::function<void(Scpi*)>;
  using Output = std::function<void(const QByteArray&)>;

  static constexpr qsizetype kDefaultMaxLineLength = qsizetype(64) * 1024 * 1024;

  // Compiles the application's command table.
  Scpi();
  // Compiles the given table instead (tests); null or empty: nothing.
  Scpi(const ScpiCommand* commands, int count);
  Scpi(const Scpi&) = delete;
  Scpi& operator=(const Scpi&) = delete;

  void SetCommands(const ScpiCommand* commands, int count);
  void SetCallbackFunction(Callback callback) { callback_ = std::move(callback); }
  // Where finished reply lines go (with their line feed); none: dropped.
  void SetOutput(Output output) { output_ = std::move(output); }
  // Called once with a line that opens an HTTP request or carries a
  // "Host:" field; the rest of the input is dropped.
  void SetHttpCallback(std::function<void()> callback) { http_ = std::move(callback); }
  // Called when a deferred reply starts (true) and ends (false) waiting.
  void SetWaitCallback(std::function<void(bool)> callback) { waitChanged_ = std::move(callback); }
  // Bytes of one line without its line feed; longer lines are discarded up
  // to their line feed and recorded (-2).
  void SetMaxLineLength(qsizetype bytes) { maxLineLength_ = bytes; }
  qsizetype MaxLineLength() const { return maxLineLength_; }
  // Forgets partial and queued input, a waiting reply and the reply being
  // built (the client went away).
  void Reset();

  // ---- Input ----
  void SubmitInput(const QByteArray& bytes);
  void SubmitInput(const QString& text) { SubmitInput(text.toUtf8()); }
  // Runs one complete line (queued behind a line that is running).
  void Input(const QString& line);
  // Bytes waiting for their line feed.
  qsizetype PendingBytes() const { return partial_.size(); }

  // ---- Deferred reply (for the callback) ----
  // The current command's reply waits until `ready` is true; then
  // `complete` submits it and the line goes on. Input meanwhile is queued.
  void DeferReply(std::function<bool()> ready, std::function<void(Scpi*)> complete);
  bool Waiting() const { return static_cast<bool>(deferredReady_); }
  // Tests the waiting reply's condition once; resumes when it holds.
  void Poll();

  // ---- The command being handled ----
  int CurrentCommandId() const { return currentId_; }
  bool CurrentIsQuery() const { return currentIsQuery_; }
  int ParameterCount() const { return static_cast<int>(params_.size()) - nextParam_; }
  const QList<int>& Suffixes() const { return suffixes_; }
  // The header of the command being handled, as the client wrote it.
  const QString& CurrentHeader() const { return currentHeader_; }
  // Why the last getter failed; None after a success.
  ScpiParamError LastParameterError() const { return lastError_; }

  // Getters: on success they store the value, consume the parameter and
  // return true; on failure they leave it in place and return false.
  bool GetNextParameterString(QString& value, bool lowerCase = false);
  bool GetNextParameterStringNoError(QString& value) const;
  bool GetNextParameterBool(bool& value);
  bool GetNextParameterInt(int& value);
  bool GetNextParameterDouble(double& value);
  bool GetNextParameterFreq(double& value);
  bool GetNextParameterTime(double& value);
  bool GetNextParameterFileName(QString& value);
  bool GetNextParameterBinary(std::vector<unsigned char>& value);
  bool GetNextParameterHexString(QString& value);
  QStringList GetParameters();
  QList<int> GetIntParameters();
  bool GetNextCommandSuffix(int& value, int defaultValue);

  bool IsNextParameterMin() const;
  bool IsNextParameterMax() const;
  bool IsNextParameterUp() const;
  bool IsNextParameterDown() const;

  // ---- Replies ----
  void SubmitReply(const QString& text);
  void SubmitReply(const char* text) { SubmitReply(QString::fromUtf8(text)); }
  void SubmitReply(int value);
  void SubmitReply(bool value);
  void SubmitReply(double value);
  void SubmitIQ(const DSP::Vec<c32>& samples);
  void CommitReply();
  void FlushReply();

  // The compiled table (tests, benchmarks).
  const QVector<ScpiCallbackList>& CompiledTable() const { return table_; }
  // The row index a header matches first under `path`, or -1.
  int FindRow(const QStringList& path, const QString& header, QList<int>* suffixes = nullptr) const;

 private:
  struct Range {
    int start;
    int length;
  };

  void Drain();
  // The next complete line, decoded; false when none is queued.
  void RunLine(QByteArray bytes);
  void StartLine(QString line);
  void ContinueLine();
  void RunCommand(int start, int end);
  void EndCommand();
  QStringRef Param(int index) const;
  QString PeekLower() const;
  bool Fail(ScpiParamError error);
  void Consume();
  static bool LooksLikeHttp(const QByteArray& line);

  Callback callback_;
  Output output_;
  std::function<void()> http_;
  std::function<void(bool)> waitChanged_;
  QVector<ScpiCallbackList> table_;
  qsizetype maxLineLength_ = kDefaultMaxLineLength;

  // Input.
  QByteArray partial_;
  bool discarding_ = false;
  std::deque<QByteArray> lines_;
  bool running_ = false;
  quint64 generation_ = 0;

  // The line being run.
  QString line_;
  int linePos_ = 0;
  QStringList path_;

  // The command being handled.
  QVector<Range> params_;
  int nextParam_ = 0;
  QList<int> suffixes_;
  int currentId_ = 0;
  QString currentHeader_;
  bool currentIsQuery_ = false;
  ScpiParamError lastError_ = ScpiParamError::None;

  // Replies.
  QByteArray commandReply_;
  bool commandReplied_ = false;
  QByteArray lineReply_;
  bool lineStarted_ = false;

  std::function<bool()> deferredReady_;
  std::function<void(Scpi*)> deferredComplete_;
};
