/*
 * Builds, rescales, saves and loads constellation records. Each getter lists its points or
 * computes them and passes them to Make, which adds differential steps and the Q offset flag;
 * GetIQModulation picks the getter for an enumerator. In a plain record the index of a point is
 * its symbol value, so reordering points changes the bit mapping. Differential records keep their
 * points in circle order and put the mapping into the steps instead. Nothing is cached: each call
 * builds a new record.
 */
#include "dsp/custom_iq_state.h"

#include <cfloat>
#include <cmath>

#include <QSettings>

namespace {

// Single-precision 1/sqrt(2), the corner value of the QPSK family.
constexpr float kA = 0.70710677f;
constexpr double kPi = 3.14159265358979323846;

// Gray code to binary: s ^ (s >> 1) ^ (s >> 2) ^ ...
int GrayToBinary(int s) {
  // Folds in every shifted copy of s: 6 (110) gives 6 ^ 3 ^ 1 = 4. Needs s >= 0, because
  // right-shifting a negative int normally settles at -1 and the loop would not end.
  int b = 0;
  for (; s != 0; s >>= 1) b ^= s;
  return b;
}

c32 Polar(double radians) {
  return c32(static_cast<float>(std::cos(radians)), static_cast<float>(std::sin(radians)));
}

// Counter-clockwise from 1 + 0j in plain, not Gray, order: the differential records built on it
// move by index steps, and one step must mean 45 degrees.
std::vector<c32> EightPhases() {
  std::vector<c32> points;
  for (int k = 0; k < 8; ++k) points.push_back(Polar(k * kPi / 4.0));
  return points;
}

// PSK of 2^bits points, Gray-mapped around the circle.
std::vector<c32> GrayPSK(int count) {
  // Neighbours on the circle differ in one bit. With count 8, s = 2 takes position 3 (135 degrees)
  // and s = 3 position 2 (90 degrees).
  std::vector<c32> points;
  for (int s = 0; s < count; ++s) points.push_back(Polar(GrayToBinary(s) * 2.0 * kPi / count));
  return points;
}

// Axis level of a square QAM of side m: Gray-coded index g to -(m-1)..(m-1).
int QamLevel(int g, int m) { return -(m - 1) + 2 * GrayToBinary(g); }

// i % m picks the real level and i / m the imaginary one, each Gray-coded by itself. For m = 4,
// index 6 splits into 2 and 1, giving levels 3 and -1 before scaling.
std::vector<c32> SquareQamDouble(int m, double scale) {
  std::vector<c32> points;
  points.reserve(static_cast<std::size_t>(m * m));
  for (int i = 0; i < m * m; ++i) {
    points.emplace_back(static_cast<float>(QamLevel(i % m, m) * scale),
                        static_cast<float>(QamLevel(i / m, m) * scale));
  }
  return points;
}

// Same layout as SquareQamDouble, but the product is formed in float, so the last bit of a
// coordinate can differ.
std::vector<c32> SquareQamFloat(int m, float scale) {
  std::vector<c32> points;
  points.reserve(static_cast<std::size_t>(m * m));
  for (int i = 0; i < m * m; ++i) {
    points.emplace_back(static_cast<float>(QamLevel(i % m, m)) * scale,
                        static_cast<float>(QamLevel(i / m, m)) * scale);
  }
  return points;
}

CustomIQMod Make(std::vector<c32> points, bool differential = false, std::vector<int> offsets = {},
                 bool offsetQ = false) {
  CustomIQMod mod;
  mod.points = std::move(points);
  mod.differential = differential;
  mod.offsets = std::move(offsets);
  mod.offsetQ = offsetQ;
  return mod;
}

// A coordinate read from a settings file, or the fallback when the file's
// value is not a number a float can hold.
float CoordinateOr(const QVariant& v, float fallback) {
  bool ok = false;
  const double d = v.toDouble(&ok);
  // Tested before the cast, since converting a double beyond the float range is undefined: 1e39
  // gives the fallback, FLT_MAX passes.
  if (!ok || !std::isfinite(d) || std::fabs(d) > static_cast<double>(FLT_MAX)) return fallback;
  return static_cast<float>(d);
}

}  // namespace

CustomIQMod getBPSKIQMod() { return Make({c32(1.0f, 0.0f), c32(-1.0f, 0.0f)}); }

CustomIQMod getDBPSKIQMod() { return Make(getBPSKIQMod().points, true, {0, 1}); }

CustomIQMod getQPSKMod() { return Make({c32(kA, kA), c32(-kA, kA), c32(kA, -kA), c32(-kA, -kA)}); }

// Points run around the circle, unlike those of getQPSKMod, so steps are turns: symbols 0 to 3
// turn by 0, 90, -90 and 180 degrees.
CustomIQMod getDQPSKMod() {
  return Make({c32(kA, kA), c32(-kA, kA), c32(-kA, -kA), c32(kA, -kA)}, true, {0, 1, -1, 2});
}

CustomIQMod getOQPSKMod() { return Make(getQPSKMod().points, false, {}, true); }

// All steps are odd multiples of 45 degrees, so the signal alternates between even and odd points
// and never repeats one directly.
CustomIQMod getPi4DQPSKMod() { return Make(EightPhases(), true, {1, 3, -1, -3}); }

CustomIQMod get8PSKMod() { return Make(GrayPSK(8)); }

// Modulo 8 the steps equal GrayToBinary of the symbol, written as the shorter turn: symbol 4 gives
// 7, stored as -1.
CustomIQMod getD8PSKMod() { return Make(EightPhases(), true, {0, 1, 3, 2, -1, -2, 4, -3}); }

CustomIQMod get16PSKMod() { return Make(GrayPSK(16)); }

// Twelve points on the unit circle, then four of radius r * sqrt(2), about 0.202. Within each
// group of four, the two low bits choose the signs.
CustomIQMod get16APSKMod() {
  constexpr float o = 0.707106769f;
  constexpr float c = 0.965925813f;
  constexpr float s = 0.258819044f;
  constexpr float r = 0.142857149f;
  return Make({c32(o, o), c32(o, -o), c32(-o, o), c32(-o, -o),
               c32(c, s), c32(c, -s), c32(-c, s), c32(-c, -s),
               c32(s, c), c32(s, -c), c32(-s, c), c32(-s, -c),
               c32(r, r), c32(r, -r), c32(-r, r), c32(-r, -r)});
}

// Three rings: 16 points of radius 1, 12 of about 0.381 and 4 of about 0.134. The values near
// 1e-16 are rounding residues of zeros on the axes.
CustomIQMod get32APSKMod() {
  constexpr float a = 0.269449711f;
  constexpr float b = 0.0986254439f;
  constexpr float c = 0.368075162f;
  constexpr float d = 0.0948766619f;
  constexpr float e = 0.923879504f;
  constexpr float f = 0.382683426f;
  constexpr float g = 0.707106769f;
  return Make({c32(a, a), c32(b, c), c32(a, -a), c32(b, -c),
               c32(-a, a), c32(-b, c), c32(-a, -a), c32(-b, -c),
               c32(e, f), c32(f, e), c32(g, -g), c32(-1.83697015e-16f, -1.0f),
               c32(-g, g), c32(6.12323426e-17f, 1.0f), c32(-e, -f), c32(-f, -e),
               c32(c, b), c32(d, d), c32(c, -b), c32(d, -d),
               c32(-c, b), c32(-d, d), c32(-c, -b), c32(-d, -d),
               c32(1.0f, -2.44929371e-16f), c32(g, g), c32(e, -f), c32(f, -e),
               c32(-e, f), c32(-f, e), c32(-1.0f, 1.22464685e-16f), c32(-g, -g)});
}

CustomIQMod get16QAM() { return Make(SquareQamDouble(4, 0.2357022603955158)); }
CustomIQMod get64QAM() { return Make(SquareQamDouble(8, 0.10101525445522107)); }
CustomIQMod get256QAM() { return Make(SquareQamFloat(16, 0.047140453f)); }
CustomIQMod get1024QAM() { return Make(SquareQamFloat(32, 0.022809897f)); }

CustomIQMod get4096QAM() {
  constexpr double corner = 0.7071067811865475;
  constexpr float step = 0.022447834f;
  std::vector<c32> points;
  points.reserve(4096);
  // Levels fall in plain order, without Gray coding. The high six bits (r) set the real part and
  // the low six (c) the imaginary: index 1 lowers only the imaginary part by one step.
  for (int r = 0; r < 64; ++r) {
    const double i = corner - static_cast<double>(static_cast<float>(r) * step);
    for (int c = 0; c < 64; ++c) {
      const double q = corner - static_cast<double>(static_cast<float>(c) * step);
      points.emplace_back(static_cast<float>(i), static_cast<float>(q));
    }
  }
  return Make(std::move(points));
}

CustomIQMod get2ASK() { return Make({c32(0.0f, 0.0f), c32(0.707f, 0.0f)}); }

CustomIQMod GetIQModulation(DigitalMod mod) {
  switch (mod) {
    case DigitalModBPSK: return getBPSKIQMod();
    case DigitalModDBPSK: return getDBPSKIQMod();
    case DigitalModQPSK: return getQPSKMod();
    case DigitalModDQPSK: return getDQPSKMod();
    case DigitalModOQPSK: return getOQPSKMod();
    case DigitalModPi4DQPSK: return getPi4DQPSKMod();
    case DigitalMod8PSK: return get8PSKMod();
    case DigitalModD8PSK: return getD8PSKMod();
    case DigitalMod16PSK: return get16PSKMod();
    case DigitalMod16APSK: return get16APSKMod();
    case DigitalMod32APSK: return get32APSKMod();
    case DigitalModQAM16: return get16QAM();
    case DigitalModQAM64: return get64QAM();
    case DigitalModQAM256: return get256QAM();
    case DigitalModQAM1024: return get1024QAM();
    case DigitalModQAM4096: return get4096QAM();
    case DigitalMod2ASK: return get2ASK();
    default: return CustomIQMod();
  }
}

// Relies on the FSK enumerators being consecutive, 17 to 20.
bool IsFSKModulation(DigitalMod mod) { return mod >= DigitalMod2FSK && mod <= DigitalMod16FSK; }

double normalizeConstellation(double scale, CustomIQMod& mod) {
  const std::size_t n = mod.points.size();
  if (n == 0) return 1.0;
  double power = 0.0;
  // The squares are formed in float, so a coordinate of 1e20 already makes the power infinite.
  for (const c32& p : mod.points) power += static_cast<double>(p.real() * p.real() + p.imag() * p.imag());
  // All-zero points have no RMS to reach, and a factor that is not finite
  // would turn every point into NaN: such records stay as they are.
  if (!(power > 0.0) || !std::isfinite(power)) return 1.0;
  // For get2ASK and scale 1 the mean power is about 0.25, so the factor is about 2 and the second
  // point becomes about 1.414.
  const double factor = scale / std::sqrt(power / static_cast<double>(n));
  if (!std::isfinite(factor)) return 1.0;
  for (c32& p : mod.points) {
    p = c32(static_cast<float>(p.real() * factor), static_cast<float>(p.imag() * factor));
  }
  return factor;
}

void SaveCustomMod(const CustomIQMod& mod, QSettings& settings) {
  settings.beginGroup("CustomMod");
  settings.beginWriteArray("States", static_cast<int>(mod.points.size()));
  for (std::size_t i = 0; i < mod.points.size(); ++i) {
    settings.setArrayIndex(static_cast<int>(i));
    settings.setValue("Real", static_cast<double>(mod.points[i].real()));
    settings.setValue("Imag", static_cast<double>(mod.points[i].imag()));
  }
  // Closed before the next key, which would otherwise be stored under the last array entry.
  settings.endArray();
  settings.setValue("DifferentialEncoding", mod.differential);
  settings.beginWriteArray("DifferentialOffsets", static_cast<int>(mod.offsets.size()));
  for (std::size_t i = 0; i < mod.offsets.size(); ++i) {
    settings.setArrayIndex(static_cast<int>(i));
    settings.setValue("Offset", mod.offsets[i]);
  }
  settings.endArray();
  settings.setValue("OffsetQ", mod.offsetQ);
  settings.endGroup();
}

void LoadCustomMod(CustomIQMod& mod, QSettings& settings) {
  settings.beginGroup("CustomMod");

  // A size outside 0..kMaxCustomModEntries is not a list this program wrote;
  // the array is skipped rather than trusted with an allocation.
  const int n = settings.beginReadArray("States");
  if (n >= 0 && n <= kMaxCustomModEntries) {
    // Points already present survive the resize and serve as defaults below; added ones start at
    // the origin.
    mod.points.resize(static_cast<std::size_t>(n), c32(0.0f, 0.0f));
    for (int i = 0; i < n; ++i) {
      settings.setArrayIndex(i);
      c32& p = mod.points[static_cast<std::size_t>(i)];
      const float re = CoordinateOr(settings.value("Real", static_cast<double>(p.real())), p.real());
      const float im = CoordinateOr(settings.value("Imag", static_cast<double>(p.imag())), p.imag());
      p = c32(re, im);
    }
  }
  // Needed for a skipped list too, because beginReadArray has already entered the array.
  settings.endArray();

  mod.differential = settings.value("DifferentialEncoding", mod.differential).toBool();

  const int m = settings.beginReadArray("DifferentialOffsets");
  if (m >= 0 && m <= kMaxCustomModEntries) {
    mod.offsets.resize(static_cast<std::size_t>(m), 0);
    for (int i = 0; i < m; ++i) {
      settings.setArrayIndex(i);
      int& offset = mod.offsets[static_cast<std::size_t>(i)];
      bool ok = false;
      const int v = settings.value("Offset", offset).toInt(&ok);
      if (ok) offset = v;
    }
  }
  settings.endArray();

  mod.offsetQ = settings.value("OffsetQ", mod.offsetQ).toBool();
  settings.endGroup();
}
