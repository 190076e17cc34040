/*
 * Turns what the modulation editors hold into results: ring lists into constellation points, bit
 * files into strings of 0 and 1, presets and channel parameters into filter taps, and taps into
 * spectra. It also converts modulations, rings and taps to rows of text cells and back. Parsers
 * that return false on failure build their result locally and assign it only after the checks
 * pass, so the caller's target keeps its old content. The reason for a refusal goes to an optional
 * text pointer. Row readers find values by position, so each must match the order its writer uses.
 */
#include "generators/modulation_editors.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

#include "dsp/custom_iq_state.h"
#include "dsp/dsp_filters.h"
#include "dsp/pulse_shaping.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInvSqrt2 = 0.7071067811865475;
constexpr int kMaxApskPoints = 4096;

// Lets every check report its reason without testing whether the caller asked for one.
void Say(QString* why, const QString& text) {
  if (why) *why = text;
}

}  // namespace

namespace APSK {

std::vector<APSKRingConfig> Default16APSKRings() { return {{0, 4, 1.0, kPi / 4.0}, {1, 12, 2.57, kPi / 12.0}}; }

std::vector<APSKRingConfig> Default32APSKRings() {
  return {{0, 4, 1.0, kPi / 4.0}, {1, 12, 2.53, kPi / 12.0}, {2, 16, 4.3, 0.0}};
}

bool CheckAPSKRings(const std::vector<APSKRingConfig>& rings, QString* why) {
  const QString notPow2 = QStringLiteral("Total Number of symbols must be power of 2");
  if (rings.empty()) {
    Say(why, notPow2);
    return false;
  }
  long long total = 0;
  for (const APSKRingConfig& r : rings) {
    if (r.numStates < 0) {
      Say(why, QStringLiteral("A ring cannot have a negative number of states"));
      return false;
    }
    if (!std::isfinite(r.radiusRatio) || !std::isfinite(r.phase)) {
      Say(why, QStringLiteral("Ring ratios and phases must be finite numbers"));
      return false;
    }
    // The limit is tested after each ring, so the sum cannot overflow however many rings are
    // listed, and GenerateAPSKPoints can add the same counts in an int.
    total += r.numStates;
    if (total > kMaxApskPoints) {
      Say(why, QStringLiteral("Total Number of symbols must be at most %1").arg(kMaxApskPoints));
      return false;
    }
  }
  // A power of two shares no bit with the number below it: 16 & 15 is 0, but 20 & 19 is 16. Zero
  // needs its own test, since 0 & -1 is also 0.
  if (total < 1 || (total & (total - 1)) != 0) {
    Say(why, notPow2);
    return false;
  }
  // GenerateAPSKPoints divides every ratio by this one.
  if (rings.back().radiusRatio == 0.0) {
    Say(why, QStringLiteral("The last ring's R#/R0 must not be zero"));
    return false;
  }
  return true;
}

std::vector<c32> GenerateAPSKPoints(const std::vector<APSKRingConfig>& rings, QString* why) {
  std::vector<c32> points;
  if (!CheckAPSKRings(rings, why)) return points;
  int total = 0;
  for (const APSKRingConfig& r : rings) total += r.numStates;
  points.assign(static_cast<std::size_t>(total), c32(0.0f, 0.0f));
  const double ref = rings.back().radiusRatio;
  int s = 0;
  for (const APSKRingConfig& r : rings) {
    // The last ring gets radius 0.7071 whatever its ratio. With the 16APSK defaults the inner ring
    // gets 0.7071 / 2.57, about 0.275.
    const double a = (r.radiusRatio / ref) * kInvSqrt2;
    for (int k = 0; k < r.numStates; ++k) {
      // A ring with no states never reaches this division.
      const double theta = k * (2.0 * kPi / r.numStates) + r.phase;
      const int x = s + k;
      // x ^ (x >> 1) is the Gray code, so points that follow each other, even from one ring to the
      // next, differ in one bit: x = 4 goes to slot 6 and x = 5 to slot 7. It fills each slot
      // exactly once only because the total is a power of two; with 12 points, x = 9 would go to
      // slot 13, past the end.
      points[static_cast<std::size_t>(x ^ (x >> 1))] =
          c32(static_cast<float>(a * std::cos(theta)), static_cast<float>(a * std::sin(theta)));
    }
    s += r.numStates;
  }
  return points;
}

}  // namespace APSK

int DataBitsForRows(int rows) {
  if (rows <= 1) return 0;
  // Finds the smallest b with 2^b >= rows: 4 rows need 2 digits, 5 rows need 3.
  int b = 0;
  while (b < 31 && (1LL << b) < rows) ++b;
  return b;
}

// For k = 5 and 4 bits the text is "0101"; bits of k above the requested width are dropped. The
// width must not exceed the 32 bits of an int, or the shift is undefined.
QString SymbolDataText(int k, int bits) {
  QString t;
  t.reserve(bits);
  for (int i = bits - 1; i >= 0; --i) t.append(((k >> i) & 1) ? QLatin1Char('1') : QLatin1Char('0'));
  return t;
}

// Clamps while still 64 bits wide, so a file value of 5000000000 becomes 4096 instead of wrapping
// in the conversion to int.
int ClampDiffOffset(long long offset) { return static_cast<int>(std::min(std::max(offset, -4096LL), 4096LL)); }

bool ParseBitTextFile(const QByteArray& bytes, QString& bits, QString* why, int maxBits) {
  const QString invalid =
      QStringLiteral("Data in file loaded does not match acceptable input. Acceptable values are zeros and ones only");
  // Without a zero byte indexOf gives -1 and the whole array is read.
  const int end = bytes.indexOf('\0');
  const int len = end < 0 ? bytes.size() : end;
  QByteArray text;
  text.reserve(len);
  bool hex = false;
  for (int i = 0; i < len; ++i) {
    // The character tests below need a non-negative value; a plain char above 127 may be negative.
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // White space of Latin-1, as QChar::isSpace sees it.
    if (QChar(QLatin1Char(static_cast<char>(c))).isSpace()) continue;
    const bool bit = c == '0' || c == '1';
    const bool hexDigit = std::isxdigit(c) != 0;
    // An "0x" prefix fails here, because x is not a hexadecimal digit.
    if (!bit && !hexDigit) {
      Say(why, invalid);
      return false;
    }
    // One such digit changes the meaning of the whole text, so conversion waits until the loop has
    // seen everything: "10" is two bits, but "10A" is twelve, 000100001010.
    if (!bit) hex = true;
    text.append(static_cast<char>(c));
  }
  // The bit count is known before any output is built, so an oversized file costs no large string.
  // The 64-bit product cannot overflow.
  const long long count = hex ? 4LL * text.size() : text.size();
  if (count > maxBits) {
    Say(why, QStringLiteral("The file holds more than %1 bits").arg(maxBits));
    return false;
  }
  QString out;
  out.reserve(static_cast<int>(count));
  if (!hex) {
    out = QString::fromLatin1(text);
  } else {
    for (char c : text) {
      // Both letter cases are accepted: 'b' and 'B' give 11, written as 1011.
      const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
      for (int i = 3; i >= 0; --i) out.append(((v >> i) & 1) ? QLatin1Char('1') : QLatin1Char('0'));
    }
  }
  bits = out;
  return true;
}

bool BinaryBytesToBits(const QByteArray& bytes, QString& bits, QString* why, int maxBits) {
  // Multiplied in 64 bits; once this test has passed, the int product in reserve below is at most
  // maxBits. A file of exactly maxBits is accepted.
  if (8LL * bytes.size() > maxBits) {
    Say(why, QStringLiteral("The file holds more than %1 bits").arg(maxBits));
    return false;
  }
  QString out;
  out.reserve(8 * bytes.size());
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    for (int i = 7; i >= 0; --i) out.append(((c >> i) & 1) ? QLatin1Char('1') : QLatin1Char('0'));
  }
  bits = out;
  return true;
}

int ClampEditorSeed(double value) {
  if (!std::isfinite(value) || value < 0.0) return 0;
  const double t = std::trunc(value);
  // The limit is applied before the cast, because converting a double beyond the range of int is
  // undefined. 3.9 gives 3 and 2e9 gives 1073741824.
  return t > static_cast<double>(1 << 30) ? (1 << 30) : static_cast<int>(t);
}

std::vector<float> PulseShapingPreset(PulsePreset preset, int sps) {
  sps = std::max(sps, 1);
  // The length is odd, so there is a middle tap: sps = 4 gives 33 taps with tap 16 in the centre.
  const int L = 8 * sps + 1;
  std::vector<float> taps(static_cast<std::size_t>(L));
  switch (preset) {
    case PulsePreset::RootRaisedCosine:
      DSP::GetRRCFilter_32f(taps.data(), L, 0.35, sps);
      break;
    case PulsePreset::Gaussian:
      DSP::GetGaussianFilter_32f(taps.data(), L, 0.5, sps);
      break;
    case PulsePreset::Rectangular:
      DSP::GetRectangularFilter_32f(taps.data(), L, 1.0 / sps, sps);
      break;
    case PulsePreset::HalfSine:
      DSP::GetHalfSineFilter_32f(taps.data(), L, sps);
      break;
  }
  return taps;
}

namespace {

// The unscaled 1024-point transform of the first taps, each bin's real part
// raised by 1e-7, as 10 log10 |X|^2.
std::vector<float> SpectrumDb(const c32* taps, int n) {
  constexpr int kLen = kFilterSpectrumLength;
  DSP::Vec<c32> in(kLen), out(kLen);
  // Taps shorter than the transform are padded with these zeros; taps beyond the transform length
  // are left out.
  std::fill(in.ptr(), in.ptr() + kLen, c32(0.0f, 0.0f));
  const int used = std::clamp(n, 0, kLen);
  if (taps != nullptr && used > 0) std::copy(taps, taps + used, in.ptr());
  // The order 10 stands for 2^10 = 1024 points and must change together with
  // kFilterSpectrumLength. Without scaling, bin 0 is the plain sum of the taps: a sum of 8 shows
  // as about 18 dB.
  DSP::FFT_32fc fft(10, DSP::FFT_NODIV_BY_ANY, DSP::AlgHintNone);
  fft.FwdFFT(in.ptr(), out.ptr());
  std::vector<float> db(static_cast<std::size_t>(kLen));
  for (int k = 0; k < kLen; ++k) {
    const float re = out.ptr()[k].real() + 1e-7f;
    const float im = out.ptr()[k].imag();
    db[static_cast<std::size_t>(k)] = 10.0f * std::log10(re * re + im * im);
  }
  return db;
}

}  // namespace

// Unlike the complex version, this reads taps directly, so the pointer must be valid whenever n is
// above 0.
std::vector<float> PulseFilterSpectrumDb(const float* taps, int n) {
  std::vector<c32> complexTaps(static_cast<std::size_t>(std::clamp(n, 0, kFilterSpectrumLength)));
  for (std::size_t i = 0; i < complexTaps.size(); ++i) complexTaps[i] = c32(taps[i], 0.0f);
  std::vector<float> db = SpectrumDb(complexTaps.data(), static_cast<int>(complexTaps.size()));
  // Real taps have a mirrored spectrum, so the upper half would only repeat the lower.
  db.resize(kFilterSpectrumLength / 2);
  return db;
}

std::vector<float> ChannelFilterSpectrumDb(const c32* taps, int n) {
  const std::vector<float> db = SpectrumDb(taps, n);
  std::vector<float> shifted(db.size());
  // Swapping the halves puts zero frequency, bin 0, at index 512 in the middle of the plot.
  const std::size_t half = db.size() / 2;
  std::copy(db.begin() + static_cast<std::ptrdiff_t>(half), db.end(), shifted.begin());
  std::copy(db.begin(), db.begin() + static_cast<std::ptrdiff_t>(half), shifted.begin() + static_cast<std::ptrdiff_t>(half));
  return shifted;
}

bool ParseTapCell(const QString& text, float* value) {
  double v = 0.0;
  if (!ParseFiniteNumber(text, &v)) return false;
  // Clamped as a double before narrowing, so 1e300 becomes 1024 rather than an infinite float.
  if (value) *value = static_cast<float>(std::clamp(v, -kMaxEditorTap, kMaxEditorTap));
  return true;
}

bool CheckMultiPathParams(const MultiPathParams& p, QString* why) {
  if (!std::isfinite(p.sampleRate) || !(p.sampleRate > 0.0)) {
    Say(why, QStringLiteral("The sample rate must be above 0"));
    return false;
  }
  if (!std::isfinite(p.delaySpread) || !(p.delaySpread > 0.0)) {
    Say(why, QStringLiteral("The delay spread must be above 0"));
    return false;
  }
  // A length of 1 or less passes this check; GenerateMultiPathFilter then returns no taps.
  if (p.filterLength > kMaxMultiPathTaps) {
    Say(why, QStringLiteral("The filter length must be at most %1").arg(kMaxMultiPathTaps));
    return false;
  }
  return true;
}

DSP::Vec<c32> GenerateMultiPathFilter(MultiPathParams p) {
  DSP::Vec<c32> taps;
  const int L = p.filterLength;
  // The reason is not passed on here, so a caller that wants a message must call
  // CheckMultiPathParams itself.
  if (L <= 1 || !CheckMultiPathParams(p)) return taps;
  const double ts = 1.0 / p.sampleRate;
  unsigned seed = static_cast<unsigned>(p.seed);
  if (p.randomSeed) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = static_cast<long long>(now.tv_sec) * 1000LL + now.tv_nsec / 1000000L;
    // The seed changes once per millisecond, so two calls within the same millisecond produce the
    // same taps.
    seed = static_cast<unsigned>(ms & 0xffffffffLL);
  }
  DSP::RandGauss_64f gen(0.0, 1.0, seed);
  taps = DSP::Vec<c32>(L);
  for (int i = 0; i < L; ++i) {
    // The exponential describes power, hence the root for amplitude. At the default 40 MHz and
    // 1e-7 s, tap 4 lies one time constant in: power factor 0.368, amplitude factor 0.607. The
    // taps are not normalised afterwards.
    const double amp = std::sqrt(std::exp(-(i * ts) / p.delaySpread));
    double g[2];
    gen.Exec(g, 2);
    taps.ptr()[i] = c32(static_cast<float>(g[0] * amp), static_cast<float>(g[1] * amp));
  }
  return taps;
}

bool ParseFiniteNumber(const QString& text, double* value) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return false;
  if (value) *value = v;
  return true;
}

QString ShortestFloatText(float value) {
  // Tries ever more digits until the text reads back equal, so 0.1f is written "0.1". Nine
  // significant digits identify any float, which makes the fallback exact; a NaN equals nothing
  // and also ends there.
  for (int digits = 1; digits < 9; ++digits) {
    const QString t = QString::number(static_cast<double>(value), 'g', digits);
    if (t.toFloat() == value) return t;
  }
  return QString::number(static_cast<double>(value), 'g', 9);
}

namespace {

// An absent row or cell reads as empty text, which the number helpers turn into 0 or a failure and
// BoolCell into false, so short files need no bounds checks.
QString Cell(const std::vector<QStringList>& rows, std::size_t r, int c) {
  if (r >= rows.size() || c >= rows[r].size()) return QString();
  return rows[r][c];
}

double NumberOrZero(const QString& text) {
  double v = 0.0;
  return ParseFiniteNumber(text, &v) ? v : 0.0;
}

// A tap from a file: a number that does not fit a float is as invalid as
// text that is not a number.
float TapOrZero(const QString& text) {
  const auto v = static_cast<float>(NumberOrZero(text));
  return std::isfinite(v) ? v : 0.0f;
}

// On failure the value is left alone, so callers set their default first. Only whole numbers
// convert: "16.0" fails.
bool IntCell(const QString& text, long long* value) {
  bool ok = false;
  const long long v = text.trimmed().toLongLong(&ok);
  if (ok && value) *value = v;
  return ok;
}

// Anything but empty, "0" or "false" in any letter case counts as true, even "no".
bool BoolCell(const QString& text) {
  const QString t = text.trimmed().toLower();
  return !(t.isEmpty() || t == QLatin1String("0") || t == QLatin1String("false"));
}

QString BoolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// Row positions depend on the counts. With 4 points, "Differential" is row 6 and "OffsetQ" row 7;
// with 4 offsets as well, "Diff States" is row 7, the offsets are rows 8 to 11 and "OffsetQ" moves
// to row 12. CustomModFromRows repeats this arithmetic, so both must change together.
std::vector<QStringList> CustomModToRows(const CustomIQMod& mod) {
  std::vector<QStringList> rows;
  rows.push_back({QStringLiteral("Version"), QStringLiteral("1")});
  rows.push_back({QStringLiteral("States"), QString::number(mod.points.size())});
  for (const c32& p : mod.points) rows.push_back({ShortestFloatText(p.real()), ShortestFloatText(p.imag())});
  rows.push_back({QStringLiteral("Differential"), BoolText(mod.differential)});
  if (mod.differential) {
    rows.push_back({QStringLiteral("Diff States"), QString::number(mod.offsets.size())});
    for (int o : mod.offsets) rows.push_back({QString::number(o)});
  }
  rows.push_back({QStringLiteral("OffsetQ"), BoolText(mod.offsetQ)});
  return rows;
}

// The labels in the first column are never compared; only the position of a row decides what it
// means.
bool CustomModFromRows(const std::vector<QStringList>& rows, CustomIQMod& mod, QString* why, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  long long version = 0, n = 0;
  if (!IntCell(Cell(rows, 0, 1), &version) || version != 1) {
    Say(why, QStringLiteral("Unsupported file version"));
    return false;
  }
  // An unreadable count is not an error: n stays 0, and the differential flag is then expected in
  // row 2.
  IntCell(Cell(rows, 1, 1), &n);
  // Checked before the resize below, so a file cannot request a huge allocation just by declaring
  // a large count.
  if (n < 0 || n > kMaxFileStates) {
    if (tooLarge) *tooLarge = n > kMaxFileStates;
    Say(why, QStringLiteral("The file declares %1 states; at most %2 are allowed").arg(n).arg(kMaxFileStates));
    return false;
  }
  CustomIQMod out;
  out.points.resize(static_cast<std::size_t>(n));
  for (long long k = 0; k < n; ++k) {
    const auto r = static_cast<std::size_t>(k + 2);
    out.points[static_cast<std::size_t>(k)] =
        c32(static_cast<float>(NumberOrZero(Cell(rows, r, 0))), static_cast<float>(NumberOrZero(Cell(rows, r, 1))));
  }
  const auto dr = static_cast<std::size_t>(n + 2);
  out.differential = BoolCell(Cell(rows, dr, 1));
  // Without differential states the offset flag follows directly; the branch below moves it past
  // the count row and the offsets.
  std::size_t qr = dr + 1;
  if (out.differential) {
    long long m = 0;
    IntCell(Cell(rows, dr + 1, 1), &m);
    // The points are already read here, but only into the local record, so refusing still leaves
    // mod unchanged.
    if (m < 0 || m > kMaxFileStates) {
      if (tooLarge) *tooLarge = m > kMaxFileStates;
      Say(why, QStringLiteral("The file declares %1 differential states; at most %2 are allowed").arg(m).arg(kMaxFileStates));
      return false;
    }
    out.offsets.resize(static_cast<std::size_t>(m));
    for (long long k = 0; k < m; ++k) {
      long long o = 0;
      IntCell(Cell(rows, dr + 2 + static_cast<std::size_t>(k), 0), &o);
      out.offsets[static_cast<std::size_t>(k)] = ClampDiffOffset(o);
    }
    qr = dr + 2 + static_cast<std::size_t>(m);
  }
  out.offsetQ = BoolCell(Cell(rows, qr, 1));
  mod = out;
  return true;
}

std::vector<QStringList> RingsToRows(const std::vector<APSK::APSKRingConfig>& rings) {
  std::vector<QStringList> rows;
  for (const APSK::APSKRingConfig& r : rings) {
    // "%f" keeps six decimals, so a phase of pi/12 comes back as 0.261799 rather than the full
    // double, unlike taps, which survive the round trip exactly.
    rows.push_back({QString::asprintf("%d", r.ringId), QString::asprintf("%d", r.numStates),
                    QString::asprintf("%f", r.radiusRatio), QString::asprintf("%f", r.phase)});
  }
  return rows;
}

// A bad row ends the list without an error, and the rings before it are kept. Whether they form a
// usable constellation is left to CheckAPSKRings.
std::vector<APSK::APSKRingConfig> RingsFromRows(const std::vector<QStringList>& rows) {
  std::vector<APSK::APSKRingConfig> rings;
  for (std::size_t i = 0; i < rows.size() && i < static_cast<std::size_t>(APSK::kMaxApskRings); ++i) {
    long long id = 0, states = 0;
    double ratio = 0.0, phase = 0.0;
    if (!IntCell(Cell(rows, i, 0), &id) || !IntCell(Cell(rows, i, 1), &states) ||
        !ParseFiniteNumber(Cell(rows, i, 2), &ratio) || !ParseFiniteNumber(Cell(rows, i, 3), &phase)) {
      break;
    }
    // Tested before narrowing, so an oversized number ends the list instead of wrapping. A
    // negative state count passes here and is refused by CheckAPSKRings.
    if (id < INT_MIN || id > INT_MAX || states < INT_MIN || states > INT_MAX) break;
    rings.push_back({static_cast<int>(id), static_cast<int>(states), ratio, phase});
  }
  return rings;
}

std::vector<QStringList> PulseTapsToRows(const std::vector<float>& taps) {
  std::vector<QStringList> rows;
  for (float t : taps) rows.push_back({ShortestFloatText(t)});
  return rows;
}

bool PulseTapsFromRows(const std::vector<QStringList>& rows, std::vector<float>& taps, QString* why) {
  // Counts rows up to the first one without cells; rows after it are ignored. A row holding one
  // empty text still counts, as a tap of 0. This also guarantees that rows[i][0] exists below.
  std::size_t n = 0;
  while (n < rows.size() && !rows[n].isEmpty()) ++n;
  if (n > static_cast<std::size_t>(kMaxFileTaps)) {
    Say(why, QStringLiteral("The file holds more than %1 taps").arg(kMaxFileTaps));
    return false;
  }
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = TapOrZero(rows[i][0]);
  taps = out;
  return true;
}

std::vector<QStringList> ChannelTapsToRows(const std::vector<c32>& taps) {
  std::vector<QStringList> rows;
  for (const c32& t : taps) rows.push_back({ShortestFloatText(t.real()), ShortestFloatText(t.imag())});
  return rows;
}

bool ChannelTapsFromRows(const std::vector<QStringList>& rows, std::vector<c32>& taps, QString* why) {
  std::size_t n = 0;
  while (n < rows.size() && !rows[n].isEmpty()) ++n;
  if (n > static_cast<std::size_t>(kMaxFileTaps)) {
    Say(why, QStringLiteral("The file holds more than %1 taps").arg(kMaxFileTaps));
    return false;
  }
  std::vector<c32> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A row with only one cell is a real tap: the missing imaginary part reads as 0.
    out[i] = c32(TapOrZero(Cell(rows, i, 0)), TapOrZero(Cell(rows, i, 1)));
  }
  taps = out;
  return true;
}
