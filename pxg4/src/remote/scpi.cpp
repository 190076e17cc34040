/*
 * Bytes from a client are cut into lines, lines into commands at ';', and a command's header is
 * matched against a keyword table; the callback then reads parameters through the getters and
 * answers through SubmitReply. Input passes SubmitInput, Drain, RunLine and ContinueLine to
 * RunCommand, and replies collect per command, then per line, and leave together. A command may
 * defer its reply: the line then stops at linePos_ until Poll finds the result ready and resumes.
 * Reset raises generation_, by which a line still running learns that it was dropped.
 */
#include "remote/scpi.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>

#include "dsp/error_queue.h"
#include "remote/scpi_commands.h"

namespace {

// Only ASCII digits count. QChar::isDigit would also accept digits of other scripts, which
// LiteralToDouble could not narrow to char.
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool IsLowerLetter(QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); }

// The end of the decimal literal [-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)? that
// starts at `i`, or -1 when none starts there. An "e" without digits after
// it is not part of the literal.
int ScanNumber(const QChar* s, int n, int i, bool allowSign) {
  if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
    if (!allowSign) return -1;
    ++i;
  }
  int intDigits = 0;
  while (i < n && IsDigit(s[i])) ++i, ++intDigits;
  int fracDigits = 0;
  if (i < n && s[i] == QLatin1Char('.')) {
    ++i;
    while (i < n && IsDigit(s[i])) ++i, ++fracDigits;
  }
  // One digit on either side of the point is enough: "5." and ".5" are numbers, while a lone "."
  // or a lone sign is not.
  if (intDigits == 0 && fracDigits == 0) return -1;
  if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
    int j = i + 1;
    if (j < n && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-'))) ++j;
    const int digitsFrom = j;
    while (j < n && IsDigit(s[j])) ++j;
    if (j > digitsFrom) i = j;
  }
  return i;
}

// Reads the whole of s as one finite double. On failure value keeps what it held, which the
// parameter getters pass on to their callers.
bool LiteralToDouble(const QChar* s, int n, double& value) {
  // The literal is ASCII (checked by ScanNumber); from_chars reads it
  // exactly, whatever the process locale.
  char buffer[128];
  // Literals too long for the buffer, and empty ones, take the slower Qt conversion. fromRawData
  // does not copy, so s must stay alive for the call.
  if (n <= 0 || n > static_cast<int>(sizeof buffer)) {
    bool ok = false;
    const double v = QString::fromRawData(s, n).toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;
    value = v;
    return true;
  }
  int start = 0;
  if (s[0] == QLatin1Char('+')) start = 1;  // from_chars takes no plus sign
  int len = 0;
  for (int i = start; i < n; ++i) buffer[len++] = static_cast<char>(s[i].unicode());
  double v = 0;
  const std::from_chars_result r = std::from_chars(buffer, buffer + len, v);
  // The end pointer has to reach the end of the text, or trailing characters would be ignored
  // silently. A literal outside the range of double, such as 1e999, comes back with an error code
  // and is refused.
  if (r.ec != std::errc() || r.ptr != buffer + len || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// The text without white space, lower-cased.
QString Compact(QStringRef text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text)
    if (!c.isSpace()) out.append(c.toLower());
  return out;
}

// A number followed by a unit of `units`; the unit moves the decimal
// exponent, so that "2.4GHz" reads as exactly the double of 2.4e9.
struct Unit {
  const char* text;
  int exponent;
};

// The number is scanned first and whatever follows must be a unit. The result is not computed by
// multiplying: the unit's power of ten is added to the written exponent and the new literal is
// converted once, so only one rounding takes place.
template <std::size_t N>
bool NumberWithUnit(const QString& compact, bool allowSign, const Unit (&units)[N], double& value,
                    ScpiParamError* error) {
  auto fail = [error](ScpiParamError e) {
    if (error) *error = e;
    return false;
  };
  const int n = compact.size();
  const int end = ScanNumber(compact.constData(), n, 0, allowSign);
  if (end < 0) return fail(ScpiParamError::Invalid);
  const QStringRef unit = compact.midRef(end);
  const Unit* found = nullptr;
  // The rest of the text must equal a unit completely, so "5mhzx" is an unknown unit and not 5
  // MHz.
  for (const Unit& u : units)
    if (unit == QLatin1String(u.text)) found = &u;
  if (found == nullptr) return fail(ScpiParamError::UnknownUnit);
  int mantissaEnd = compact.indexOf(QLatin1Char('e'));
  if (mantissaEnd < 0 || mantissaEnd >= end) mantissaEnd = end;
  int exponent = 0;
  if (mantissaEnd < end) {
    bool ok = false;
    // An exponent with too many digits for an int is reported as invalid.
    exponent = compact.midRef(mantissaEnd + 1, end - mantissaEnd - 1).toInt(&ok, 10);
    if (!ok) return fail(ScpiParamError::Invalid);
  }
  // For "1.5e3khz" the mantissa is "1.5" and the exponents 3 and 3 add up to the literal "1.5e6".
  // The sum is formed in 64 bits because a written exponent near the int limit would overflow.
  const QString text = compact.left(mantissaEnd) + QLatin1Char('e') + QString::number(qint64(exponent) + found->exponent);
  double v = 0;
  if (!LiteralToDouble(text.constData(), text.size(), v)) return fail(ScpiParamError::Invalid);
  value = v;
  if (error) *error = ScpiParamError::None;
  return true;
}

// Compact() has lower-cased the text, so M and m are the same: "5m" is 5 MHz as a frequency but 5
// ms in kTimeUnits. The empty entry accepts a bare number.
constexpr Unit kFrequencyUnits[] = {
    {"", 0}, {"h", 0}, {"hz", 0}, {"k", 3}, {"kh", 3}, {"khz", 3},
    {"m", 6}, {"mh", 6}, {"mhz", 6}, {"g", 9}, {"gh", 9}, {"ghz", 9},
};

constexpr Unit kTimeUnits[] = {
    {"", 0}, {"s", 0}, {"m", -3}, {"ms", -3}, {"u", -6}, {"us", -6},
};

}  // namespace

// ---------------------------------------------------------------------------
// Patterns and matching

QList<ScpiKeyword> buildCommandTree(const QString& pattern) {
  // In a pattern '&' marks a keyword that may be left out, '#' one that may carry a number, and
  // the capitals spell the short form. "&SOURce#:FREQuency?" gives an optional "sour"/"source"
  // with a number, then "freq"/"frequency", then "?".
  QString text = pattern;
  const bool query = text.endsWith(QLatin1Char('?'));
  if (query) text.chop(1);
  QList<ScpiKeyword> keywords;
  for (QString piece : text.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    ScpiKeyword k;
    if (piece.startsWith(QLatin1Char('&'))) {
      k.optional = true;
      piece.remove(0, 1);
    }
    if (piece.endsWith(QLatin1Char('#'))) {
      k.suffix = true;
      piece.chop(1);
    }
    for (QChar c : piece)
      if (!IsLowerLetter(c)) k.shortForm.append(c.toLower());
    k.longForm = piece.toLower();
    keywords.append(k);
  }
  if (query) {
    // The question mark becomes a required keyword of its own, so the setting and the query of one
    // header are separate rows and cannot match each other.
    ScpiKeyword q;
    q.shortForm = q.longForm = QStringLiteral("?");
    keywords.append(q);
  }
  return keywords;
}

QVector<ScpiHeaderPart> scpiHeaderParts(const QStringList& path, const QString& header) {
  // The path left by the previous command goes in front, so "FREQ:STAR 1;STOP 2" reads its second
  // header below FREQ.
  QStringList texts = path;
  texts.append(header.split(QLatin1Char(':'), Qt::SkipEmptyParts));
  bool query = false;
  if (!texts.isEmpty() && texts.last().endsWith(QLatin1Char('?'))) {
    texts.last().chop(1);
    // A header that is just "?" would leave an empty part that matches no keyword.
    if (texts.last().isEmpty()) texts.removeLast();
    query = true;
  }
  QVector<ScpiHeaderPart> parts;
  parts.reserve(texts.size() + 1);
  for (const QString& t : texts) {
    ScpiHeaderPart p;
    p.text = t.toLower();
    // Trailing digits are split off as the number of the part: "OUT2" becomes the text "out" with
    // suffix 2. The number must be read before the text is truncated, since it is taken from the
    // same string.
    int cut = p.text.size();
    while (cut > 0 && IsDigit(p.text.at(cut - 1))) --cut;
    if (cut < p.text.size()) {
      p.hadDigits = true;
      bool ok = false;
      p.suffix = p.text.midRef(cut).toInt(&ok, 10);
      if (!ok) p.suffix = -1;
      p.text.truncate(cut);
    }
    parts.append(p);
  }
  if (query) {
    ScpiHeaderPart q;
    q.text = QStringLiteral("?");
    parts.append(q);
  }
  return parts;
}

// Walks both lists once, without going back: an optional keyword that does not match is skipped,
// while a required one ends the match. Text is compared with the short or the long form only, so a
// spelling between the two fails.
bool matchHeaderParts(const QVector<ScpiHeaderPart>& parts, const QList<ScpiKeyword>& keywords, QList<int>& suffixes) {
  int p = 0;
  int k = 0;
  const int np = parts.size();
  const int nk = keywords.size();
  const int suffixesBefore = suffixes.size();
  // A failed match removes the suffixes it added, so callers can try row after row with the same
  // list.
  auto fail = [&] {
    while (suffixes.size() > suffixesBefore) suffixes.removeLast();
    return false;
  };
  for (;;) {
    if (p == np) {
      // When the header is used up, what remains of the pattern must be optional. The final "?" is
      // not, so a header without it cannot match a query row.
      for (; k < nk; ++k)
        if (!keywords[k].optional) return fail();
      return true;
    }
    if (k == nk) return fail();
    const ScpiHeaderPart& part = parts[p];
    const ScpiKeyword& keyword = keywords[k];
    // This test comes before the names are compared, so a part with digits ends the match at a
    // keyword without '#', even an optional one.
    if (part.hadDigits && !keyword.suffix) return fail();
    if (part.text == keyword.shortForm || part.text == keyword.longForm) {
      // A keyword that takes a number adds an entry even when none was written, -1 then standing
      // for "not given". A skipped optional keyword adds none.
      if (keyword.suffix) suffixes.append(part.hadDigits ? part.suffix : -1);
      ++p;
      ++k;
    } else if (keyword.optional) {
      ++k;
    } else {
      return fail();
    }
  }
}

bool matchCommand(const QString& header, const QList<ScpiKeyword>& keywords, const QStringList& path,
                  QList<int>& suffixes) {
  return matchHeaderParts(scpiHeaderParts(path, header), keywords, suffixes);
}

// Gives the level at which the next command of the line starts: all keywords but the last, with
// the "?" not counted. A row of a, b, c and "?" yields the path a, b.
QStringList scpiCommandToPath(const QList<ScpiKeyword>& keywords) {
  QStringList path;
  int n = keywords.size();
  if (n > 0 && keywords.last().longForm == QLatin1String("?")) --n;
  for (int i = 0; i < n - 1; ++i) path.append(keywords[i].shortForm);
  return path;
}

// Splits at the first blank. Without a blank the second entry is a null string; otherwise it is
// the rest with its own leading blanks kept.
QStringList separateParameters(const QString& command) {
  const QString text = command.trimmed();
  const int blank = text.indexOf(QLatin1Char(' '));
  if (blank < 0) return {text, QString()};
  return {text.left(blank).trimmed(), text.mid(blank + 1)};
}

// ---------------------------------------------------------------------------
// Conversions

bool scpiParameterToBool(QStringRef text, bool& value) {
  const QString t = text.trimmed().toString().toLower();
  if (t == QLatin1String("on") || t == QLatin1String("1")) {
    value = true;
    return true;
  }
  if (t == QLatin1String("off") || t == QLatin1String("0")) {
    value = false;
    return true;
  }
  return false;
}

bool scpiParameterToInt(QStringRef text, int& value) {
  const QStringRef t = text.trimmed();
  if (t.isEmpty()) return false;
  for (int i = 0; i < t.size(); ++i) {
    const QChar c = t.at(i);
    // Restricts the text to ASCII decimal digits after an optional sign. A lone sign gets past
    // this loop and is refused by toInt, as is a number too large for int.
    if (!(IsDigit(c) || (i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-'))))) return false;
  }
  bool ok = false;
  const int v = t.toInt(&ok, 10);
  if (!ok) return false;
  value = v;
  return true;
}

bool scpiParameterToDouble(QStringRef text, double& value) {
  const QStringRef t = text.trimmed();
  const int end = ScanNumber(t.unicode(), t.size(), 0, true);
  // The literal has to fill the whole parameter. Empty text fails here too, because ScanNumber
  // returns -1 against a size of 0.
  if (end != t.size()) return false;
  return LiteralToDouble(t.unicode(), t.size(), value);
}

bool scpiParameterToFreq(QStringRef text, double& value, ScpiParamError* error) {
  return NumberWithUnit(Compact(text), true, kFrequencyUnits, value, error);
}

bool scpiParameterToTime(QStringRef text, double& value, ScpiParamError* error) {
  // Signs are not allowed for a time, so "-1ms" and also "+1ms" are invalid, while a frequency may
  // carry either.
  return NumberWithUnit(Compact(text), false, kTimeUnits, value, error);
}

bool scpiParameterToFileName(QStringRef text, QString& name) {
  const QStringRef t = text.trimmed();
  if (t.isEmpty() || !t.startsWith(QLatin1Char('"')) || !t.endsWith(QLatin1Char('"'))) return false;
  // Two quotes, or a single one that is both first and last character, give an empty name and
  // still succeed. Whether an empty name is acceptable is left to the caller.
  name = t.size() <= 2 ? QString() : t.mid(1, t.size() - 2).toString();
  return true;
}

// Reads a block made of '#', one digit n, n digits of length, and the data. For "#15hello" n is 1,
// the length 5, and the data starts at byte 3. The length counts bytes of the UTF-8 form, not
// characters.
bool scpiParameterToBinary(QStringRef text, std::vector<unsigned char>& data) {
  const QByteArray bytes = text.trimmed().toUtf8();
  if (bytes.isEmpty() || bytes.at(0) != '#') return false;
  if (bytes.size() < 2) {
    data.clear();
    return true;
  }
  const char d = bytes.at(1);
  const int n = (d >= '0' && d <= '9') ? d - '0' : 0;
  // "#0", or '#' followed by anything but a digit, succeeds with empty data instead of failing.
  if (n == 0) {
    data.clear();
    return true;
  }
  if (bytes.size() < 2 + n) return false;
  // With at most nine digits the length stays below 10^9, so it cannot overflow.
  qint64 length = 0;
  for (int i = 0; i < n; ++i) {
    const char c = bytes.at(2 + i);
    if (c < '0' || c > '9') return false;
    length = length * 10 + (c - '0');
  }
  // Too little data is an error; bytes beyond the stated length are ignored.
  if (bytes.size() - (2 + n) < length) return false;
  data.assign(bytes.constData() + 2 + n, bytes.constData() + 2 + n + length);
  return true;
}

// ---------------------------------------------------------------------------
// Scpi

Scpi::Scpi() { SetCommands(scpiCommands, scpiCommandCount()); }

Scpi::Scpi(const ScpiCommand* commands, int count) { SetCommands(commands, count); }

// Rows are appended, not replaced, and their order matters: the first row that matches a header is
// taken.
void Scpi::SetCommands(const ScpiCommand* commands, int count) {
  if (commands == nullptr || count <= 0) return;
  table_.reserve(table_.size() + count);
  for (int i = 0; i < count; ++i) {
    ScpiCallbackList row;
    row.keywords = buildCommandTree(QString::fromUtf8(commands[i].pattern));
    row.id = commands[i].id;
    row.path = scpiCommandToPath(row.keywords);
    table_.append(row);
  }
}

void Scpi::Reset() {
  partial_.clear();
  discarding_ = false;
  lines_.clear();
  // A ContinueLine further up the call stack compares this number after a command and stops when
  // it has changed.
  ++generation_;
  // Taken before the deferred functions are cleared, so that waitChanged_ is told false only if a
  // wait was really cut short.
  const bool wasWaiting = Waiting();
  deferredReady_ = nullptr;
  deferredComplete_ = nullptr;
  // While a command runs, its parameters are ranges into line_ and the callback may still read
  // them. The line is therefore left alone here, and ContinueLine calls Reset again once the
  // command has returned.
  if (!running_) {
    line_.clear();
    linePos_ = 0;
    path_.clear();
    params_.clear();
    nextParam_ = 0;
    commandReply_.clear();
    commandReplied_ = false;
    lineReply_.clear();
    lineStarted_ = false;
  }
  if (wasWaiting && waitChanged_) waitChanged_(false);
}

void Scpi::SubmitInput(const QByteArray& bytes) {
  const char* data = bytes.constData();
  const qsizetype n = bytes.size();
  qsizetype pos = 0;
  while (pos < n) {
    const void* hit = std::memchr(data + pos, '\n', static_cast<std::size_t>(n - pos));
    const qsizetype lf = hit ? static_cast<const char*>(hit) - data : -1;
    const qsizetype end = lf >= 0 ? lf : n;
    // The tail of an overlong line is dropped up to its line feed, and normal reading starts right
    // after it.
    if (discarding_) {
      if (lf < 0) return;
      discarding_ = false;
      pos = lf + 1;
      continue;
    }
    // Bytes kept from earlier calls count as well, so a line cannot exceed the limit by arriving
    // in small pieces.
    if (partial_.size() + (end - pos) > maxLineLength_) {
      SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Input line longer than %1 bytes discarded").arg(maxLineLength_));
      partial_ = QByteArray();
      if (lf < 0) {
        // The line has not ended yet, so the bytes still to come belong to it and must be dropped
        // in later calls too.
        discarding_ = true;
        return;
      }
      pos = lf + 1;
      continue;
    }
    partial_.append(data + pos, static_cast<int>(end - pos));
    // What follows the last line feed stays in partial_ until more bytes complete it.
    if (lf < 0) break;
    lines_.push_back(std::move(partial_));
    partial_ = QByteArray();
    pos = lf + 1;
  }
  Drain();
}

void Scpi::Input(const QString& line) {
  lines_.push_back(line.toUtf8());
  Drain();
}

void Scpi::Drain() {
  // A callback may let new input arrive while it runs. Such lines are only queued; the loop
  // already active, or Poll after a wait, takes them up, so commands keep their order.
  if (running_ || Waiting()) return;
  while (!lines_.empty() && !Waiting()) {
    QByteArray bytes = std::move(lines_.front());
    // The line is taken off the queue before it runs, because a Reset during the run empties the
    // queue.
    lines_.pop_front();
    RunLine(std::move(bytes));
  }
}

// Recognises a web request by a "Host:" header in any case, or by a method at the start together
// with " HTTP/" later in the line. Both parts are needed, so a command that merely begins with
// "GET " is not caught.
bool Scpi::LooksLikeHttp(const QByteArray& line) {
  static const char* const kMethods[] = {"GET ",    "POST ",    "PUT ",   "HEAD ", "DELETE ",
                                         "OPTIONS ", "CONNECT ", "PATCH ", "TRACE "};
  if (line.size() >= 5 && qstrnicmp(line.constData(), "host:", 5) == 0) return true;
  for (const char* m : kMethods)
    if (line.startsWith(m) && line.contains(" HTTP/")) return true;
  return false;
}

void Scpi::RunLine(QByteArray bytes) {
  // Carriage returns are removed wherever they stand, not just before the line feed. The bytes
  // move down in place, which works because keep cannot overtake c.
  if (std::memchr(bytes.constData(), '\r', static_cast<std::size_t>(bytes.size())) != nullptr) {
    char* out = bytes.data();
    const char* end = out + bytes.size();
    char* keep = out;
    for (const char* c = out; c != end; ++c)
      if (*c != '\r') *keep++ = *c;
    bytes.truncate(static_cast<int>(keep - out));
  }
  if (std::memchr(bytes.constData(), '\0', static_cast<std::size_t>(bytes.size())) != nullptr) {
    SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Input line holding a NUL character discarded"));
    return;
  }
  if (LooksLikeHttp(bytes)) {
    // The handler is copied so that it stays alive if http_ is replaced during the calls below.
    // Reset goes first: it drops the queued lines, so the rest of the request is not run as
    // commands.
    const std::function<void()> http = http_;
    Reset();
    if (http) http();
    return;
  }
  QString line = QString::fromUtf8(bytes);
  bytes = QByteArray();
  StartLine(std::move(line));
}

void Scpi::StartLine(QString line) {
  line_ = std::move(line);
  linePos_ = 0;
  // A path carries over between the commands of one line only; a new line starts at the root.
  path_.clear();
  ContinueLine();
}

// Runs the line from linePos_ onwards, which makes it usable both for a new line and for the rest
// of one that was waiting.
void Scpi::ContinueLine() {
  running_ = true;
  const quint64 generation = generation_;
  const int n = line_.size();
  while (linePos_ <= n && !Waiting()) {
    int end = line_.indexOf(QLatin1Char(';'), linePos_);
    if (end < 0) end = n;
    const int start = linePos_;
    // The position moves on before the command runs. After a deferred reply the line then resumes
    // with the next command, and RunCommand can end the line by setting a position of its own.
    linePos_ = end + 1;
    RunCommand(start, end);
    if (generation != generation_) {
      // The client went away while the command ran.
      running_ = false;
      Reset();
      return;
    }
  }
  running_ = false;
  // The line, its path and the replies so far are kept, because Poll continues from them.
  if (Waiting()) return;
  FlushReply();
  line_.clear();
  linePos_ = 0;
  path_.clear();
}

void Scpi::RunCommand(int start, int end) {
  const QChar* s = line_.constData();
  while (start < end && s[start].isSpace()) ++start;
  while (end > start && s[end - 1].isSpace()) --end;
  // An empty command, as after a closing ';', does nothing and takes no place in the reply.
  if (start == end) return;

  int headerEnd = start;
  while (headerEnd < end && s[headerEnd] != QLatin1Char(' ')) ++headerEnd;
  const QString header = QString(s + start, headerEnd - start);
  // A leading ':' or a '*' command is looked up from the root, whatever the command before it left
  // as path.
  if (header.startsWith(QLatin1Char(':')) || header.startsWith(QLatin1Char('*'))) path_.clear();

  const QVector<ScpiHeaderPart> parts = scpiHeaderParts(path_, header);
  suffixes_.clear();
  const ScpiCallbackList* row = nullptr;
  for (const ScpiCallbackList& candidate : table_) {
    if (matchHeaderParts(parts, candidate.keywords, suffixes_)) {
      row = &candidate;
      break;
    }
  }
  // Set before the unknown header is dealt with, so that an unknown query still takes its place in
  // the reply, with empty text, and the later answers stay in position.
  currentIsQuery_ = header.endsWith(QLatin1Char('?'));
  currentHeader_ = header;
  if (row == nullptr) {
    SysErr::AddSystemError(ErrUndefinedHeader, header);
    EndCommand();
    return;
  }

  params_.clear();
  nextParam_ = 0;
  int p = headerEnd < end ? headerEnd + 1 : end;
  while (p < end && s[p].isSpace()) ++p;
  if (p < end) {
    for (;;) {
      int comma = p;
      while (comma < end && s[comma] != QLatin1Char(',')) ++comma;
      int a = p;
      int b = comma;
      while (a < b && s[a].isSpace()) ++a;
      while (b > a && s[b - 1].isSpace()) --b;
      // Parameters are kept as ranges into line_, not as copies. Empty ones count: "a,,b" gives
      // three and "a," gives two, while a command with nothing after the header has none.
      params_.append({a, b - a});
      if (comma == end) break;
      p = comma + 1;
    }
  }
  currentId_ = row->id;
  lastError_ = ScpiParamError::None;
  // Held by value, since row points into table_ and the callback might add commands, which can
  // move the rows.
  const QStringList nextPath = row->path;
  bool abandon = false;
  try {
    // An exception must not leave ContinueLine with running_ still set, or no further line would
    // run; it becomes an error entry instead.
    if (callback_) callback_(this);
  } catch (const std::exception& e) {
    SysErr::AddSystemError(ErrInvalidOperation, QStringLiteral("%1 failed: %2").arg(header, QString::fromUtf8(e.what())));
    abandon = true;
  } catch (...) {
    SysErr::AddSystemError(ErrInvalidOperation, QStringLiteral("%1 failed").arg(header));
    abandon = true;
  }
  path_ = nextPath;
  // The parameters are gone once the callback returns, so a deferred completion must bring along
  // what it needs.
  params_.clear();
  nextParam_ = 0;
  if (abandon) {
    deferredReady_ = nullptr;
    deferredComplete_ = nullptr;
    // One past the end of the text stops the loop in ContinueLine, so the commands after a failed
    // one are not run.
    linePos_ = line_.size() + 1;
  }
  // The reply is not complete yet; Poll commits it in place of EndCommand.
  if (Waiting()) return;
  EndCommand();
}

void Scpi::EndCommand() { CommitReply(); }

void Scpi::DeferReply(std::function<bool()> ready, std::function<void(Scpi*)> complete) {
  if (!ready) return;
  // A result that is already there is answered at once, inside the command, without entering the
  // waiting state.
  if (ready()) {
    if (complete) complete(this);
    return;
  }
  deferredReady_ = std::move(ready);
  deferredComplete_ = std::move(complete);
  if (waitChanged_) waitChanged_(true);
}

void Scpi::Poll() {
  if (!Waiting() || running_) return;
  if (!deferredReady_()) return;
  const std::function<void(Scpi*)> complete = std::move(deferredComplete_);
  // The wait is ended before the completion runs, so that ContinueLine below finds Waiting() false
  // and goes on with the line.
  deferredReady_ = nullptr;
  deferredComplete_ = nullptr;
  if (waitChanged_) waitChanged_(false);
  if (complete) complete(this);
  // The deferred answer is committed first, then the rest of its line runs, then the queued lines,
  // which keeps the replies in the order of the commands.
  CommitReply();
  ContinueLine();
  Drain();
}

// ---------------------------------------------------------------------------
// Getters

QStringRef Scpi::Param(int index) const {
  const Range r = params_[index];
  return QStringRef(&line_, r.start, r.length);
}

// Records the error and returns false so a getter can end in one statement. The parameter is not
// used up, so a callback can try it again as another type.
bool Scpi::Fail(ScpiParamError error) {
  lastError_ = error;
  return false;
}

void Scpi::Consume() {
  ++nextParam_;
  lastError_ = ScpiParamError::None;
}

// Empty when no parameter is left, which makes the min, max, up and down tests below false in that
// case.
QString Scpi::PeekLower() const { return ParameterCount() > 0 ? Param(nextParam_).trimmed().toString().toLower() : QString(); }

bool Scpi::GetNextParameterString(QString& value, bool lowerCase) {
  if (ParameterCount() <= 0) return Fail(ScpiParamError::Missing);
  value = Param(nextParam_).toString();
  if (lowerCase) value = value.toLower();
  Consume();
  return true;
}

// Only looks: neither the position nor the last error changes.
bool Scpi::GetNextParameterStringNoError(QString& value) const {
  if (ParameterCount() <= 0) return false;
  value = Param(nextParam_).toString();
  return true;
}

bool Scpi::GetNextParameterBool(bool& value) {
  if (ParameterCount() <= 0) return Fail(ScpiParamError::Missing);
  if (!scpiParameterToBool(Param(nextParam_), value)) return Fail(ScpiParamError::Invalid);
  Consume();
  return true;
}

bool Scpi::GetNextParameterInt(int& value) {
  if (ParameterCount() <= 0) return Fail(ScpiParamError::Missing);
  if (!scpiParameterToInt(Param(nextParam_), value)) return Fail(ScpiParamError::Invalid);
  Consume();
  return true;
}

bool Scpi::GetNextParameterDouble(double& value) {
  if (ParameterCount() <= 0) return Fail(ScpiParamError::Missing);
  if (!scpiParameterToDouble(Param(nextParam_), value)) return Fail(ScpiParamError::Invalid);
  Consume();
  return true;
}

bool Scpi::GetNextParameterFreq(double& value) {
  if (ParameterCount() <= 0) return Fail(ScpiParamError::Missing);
  ScpiParamError error = ScpiParamError::None;
  // Passes on whether the number or its unit was at fault.
  if (!scpiParameterToFreq(Param(nextParam_), value, &error)) return Fail(error);
  Consume();
  return true;
}

bool Scpi::GetNextParameterTime(double& value) {
  if (ParameterCount() <= 0) return Fail(ScpiParamError::Missing);
  ScpiParamError error = ScpiParamError::None;
  if (!scpiParameterToTime(Param(nextParam_), value, &error)) return Fail(error);
  Consume();
  return true;
}

bool Scpi::GetNextParameterFileName(QString& value) {
  if (ParameterCount() <= 0) return Fail(ScpiParamError::Missing);
  if (!scpiParameterToFileName(Param(nextParam_), value)) return Fail(ScpiParamError::Invalid);
  Consume();
  return true;
}

bool Scpi::GetNextParameterBinary(std::vector<unsigned char>& value) {
  if (ParameterCount() <= 0) return Fail(ScpiParamError::Missing);
  if (!scpiParameterToBinary(Param(nextParam_), value)) return Fail(ScpiParamError::Invalid);
  Consume();
  return true;
}

bool Scpi::GetNextParameterHexString(QString& value) {
  if (ParameterCount() <= 0) return Fail(ScpiParamError::Missing);
  value = Param(nextParam_).toString().toUpper();
  // Consumed before the check, unlike in the other getters, so a wrong string is used up and value
  // already holds it in upper case. Consume also clears the last error, so it has to come before
  // Fail.
  Consume();
  for (QChar c : value)
    if (!(IsDigit(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) return Fail(ScpiParamError::Invalid);
  return true;
}

QStringList Scpi::GetParameters() {
  QStringList list;
  list.reserve(ParameterCount());
  for (int i = nextParam_; i < params_.size(); ++i) list.append(Param(i).toString());
  // The remaining parameters count as read, so a later getter reports that one is missing.
  nextParam_ = params_.size();
  return list;
}

QList<int> Scpi::GetIntParameters() {
  QList<int> list;
  for (int i = nextParam_; i < params_.size(); ++i) {
    bool ok = false;
    const int v = Param(i).toInt(&ok, 10);
    // Entries that are not integers are left out without an error: "1,x,3" gives 1 and 3.
    if (ok) list.append(v);
  }
  nextParam_ = params_.size();
  return list;
}

// Hands out the numbers of the header from left to right. An entry of -1 yields the default and
// still returns true; false means that no entry is left.
bool Scpi::GetNextCommandSuffix(int& value, int defaultValue) {
  value = defaultValue;
  if (suffixes_.isEmpty()) return false;
  if (suffixes_.first() != -1) value = suffixes_.first();
  suffixes_.removeFirst();
  return true;
}

bool Scpi::IsNextParameterMin() const {
  const QString t = PeekLower();
  return t == QLatin1String("min") || t == QLatin1String("minimum");
}

bool Scpi::IsNextParameterMax() const {
  const QString t = PeekLower();
  return t == QLatin1String("max") || t == QLatin1String("maximum");
}

bool Scpi::IsNextParameterUp() const { return PeekLower() == QLatin1String("up"); }
bool Scpi::IsNextParameterDown() const { return PeekLower() == QLatin1String("down"); }

// ---------------------------------------------------------------------------
// Replies

void Scpi::SubmitReply(const QString& text) {
  // The flag decides, not the length of the text, so an empty first value is still followed by its
  // comma.
  if (commandReplied_) commandReply_.append(',');
  commandReply_.append(text.toUtf8());
  commandReplied_ = true;
}

void Scpi::SubmitReply(int value) { SubmitReply(QString::number(value)); }

void Scpi::SubmitReply(bool value) { SubmitReply(value ? QStringLiteral("1") : QStringLiteral("0")); }

void Scpi::SubmitReply(double value) {
  // The sign of a negative zero survives, so that every reply reads back
  // to the value it came from.
  if (value == 0 && std::signbit(value)) {
    SubmitReply(QStringLiteral("-0"));
    return;
  }
  // The shortest digits that read back to the same double: 0.1 is sent as "0.1".
  SubmitReply(QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void Scpi::SubmitIQ(const DSP::Vec<c32>& samples) {
  const int n = samples.Size();
  // Without samples nothing is submitted, so the command does not count as having replied.
  if (n == 0) return;
  QByteArray text;
  text.reserve(n * 24);
  for (int i = 0; i < n; ++i) {
    if (i > 0) text.append(',');
    text.append(QByteArray::number(static_cast<double>(samples[i].real()), 'g', 10));
    text.append(',');
    text.append(QByteArray::number(static_cast<double>(samples[i].imag()), 'g', 10));
  }
  // The whole block of alternating real and imaginary parts joins the reply as one submission,
  // after any values sent before it.
  if (commandReplied_) commandReply_.append(',');
  commandReply_.append(text);
  commandReplied_ = true;
}

// Joins the command's reply to the line. Commands before the first answer leave no trace; from
// then on each one adds a ';', even with empty text. If A? answers 1 and C? answers 3, "A?;B 1;C?"
// gives "1;;3".
void Scpi::CommitReply() {
  const bool slot = commandReplied_ || currentIsQuery_;
  if (lineStarted_) {
    lineReply_.append(';');
    lineReply_.append(commandReply_);
  } else if (slot) {
    lineReply_ = commandReply_;
    lineStarted_ = true;
  }
  commandReply_.clear();
  commandReplied_ = false;
  currentIsQuery_ = false;
}

void Scpi::FlushReply() {
  // A line holding only settings that answered nothing sends no bytes at all. A query without an
  // answer still sends its line feed.
  if (lineStarted_) {
    lineReply_.append('\n');
    if (output_) output_(lineReply_);
  }
  lineReply_.clear();
  lineStarted_ = false;
}

// Looks a header up without running it, taking the first match as RunCommand does. It returns -1
// when no row fits; suffixes may be null if the numbers are not wanted.
int Scpi::FindRow(const QStringList& path, const QString& header, QList<int>* suffixes) const {
  const QVector<ScpiHeaderPart> parts = scpiHeaderParts(path, header);
  QList<int> local;
  QList<int>& out = suffixes ? *suffixes : local;
  for (int i = 0; i < table_.size(); ++i)
    if (matchHeaderParts(parts, table_[i].keywords, out)) return i;
  return -1;
}
