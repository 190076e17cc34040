#include "pxk/random.h"

#include <cmath>

namespace pxk {

void Xoshiro256::Seed(std::uint32_t seed) {
  // splitmix64 spreads the seed over the whole state and never yields the
  // all-zero state the generator cannot leave.
  std::uint64_t x = seed;
  for (auto& s : s_) {
    x += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    s = z ^ (z >> 31);
  }
}

bool UniformSource::Init(double low, double high, std::uint32_t seed) {
  ready_ = std::isfinite(low) && std::isfinite(high) && std::isfinite(high - low);
  rng_.Seed(seed);
  low_ = low;
  high_ = high;
  return ready_;
}

void UniformSource::Fill(double* dst, int n) {
  if (!ready_ || !dst) return;
  const double w = high_ - low_;
  for (int i = 0; i < n; ++i) {
    double v = low_ + w * rng_.NextDouble();
    // Rounding may land on the excluded upper bound.
    if (v >= high_ && high_ > low_) v = std::nextafter(high_, low_);
    dst[i] = v;
  }
}

void UniformSource::Fill(float* dst, int n) {
  if (!ready_ || !dst) return;
  const double w = high_ - low_;
  const float hi = static_cast<float>(high_);
  const float lo = static_cast<float>(low_);
  for (int i = 0; i < n; ++i) {
    float v = static_cast<float>(low_ + w * rng_.NextDouble());
    if (v >= hi && hi > lo) v = std::nextafter(hi, lo);
    dst[i] = v;
  }
}

namespace {

// Ziggurat of 128 layers (Marsaglia and Tsang, with Doornik's use of
// independent bits for the layer and the abscissa).
constexpr int kLayers = 128;
constexpr double kR = 3.442619855899;
constexpr double kV = 9.91256303526217e-3;

struct ZigTables {
  double x[kLayers + 1];
  double ratio[kLayers];
  ZigTables() {
    double f = std::exp(-0.5 * kR * kR);
    x[0] = kV / f;  // the base layer, tail included, as a rectangle
    x[1] = kR;
    x[kLayers] = 0.0;
    for (int i = 2; i < kLayers; ++i) {
      x[i] = std::sqrt(-2.0 * std::log(kV / x[i - 1] + f));
      f = std::exp(-0.5 * x[i] * x[i]);
    }
    for (int i = 0; i < kLayers; ++i) ratio[i] = x[i + 1] / x[i];
  }
};

const ZigTables& Tables() {
  static const ZigTables t;
  return t;
}

}  // namespace

bool GaussSource::Init(double mean, double stdDev, std::uint32_t seed) {
  Tables();
  ready_ = std::isfinite(mean) && std::isfinite(stdDev);
  rng_.Seed(seed);
  mean_ = mean;
  sd_ = stdDev;
  return ready_;
}

double GaussSource::Tail(bool negative) {
  double x, y;
  do {
    // 1 - u lies in (0, 1], so the logarithms stay finite.
    x = std::log(1.0 - rng_.NextDouble()) / kR;
    y = std::log(1.0 - rng_.NextDouble());
  } while (-2.0 * y < x * x);
  return negative ? x - kR : kR - x;
}

double GaussSource::Next() {
  const ZigTables& t = Tables();
  const std::uint64_t r = rng_.Next();
  const unsigned i = static_cast<unsigned>(r & (kLayers - 1));
  const double u = static_cast<double>(static_cast<std::int64_t>(r) >> 11) * 0x1.0p-52;
  if (std::fabs(u) < t.ratio[i]) return u * t.x[i];
  return Slow(i, u);
}

// Outside the rectangle of layer i (about 1.2 % of draws): the tail or the
// wedge test, then fresh draws until one is accepted.
double GaussSource::Slow(unsigned i, double u) {
  const ZigTables& t = Tables();
  for (;;) {
    if (i == 0) return Tail(u < 0.0);
    const double x = u * t.x[i];
    const double f0 = std::exp(-0.5 * (t.x[i] * t.x[i] - x * x));
    const double f1 = std::exp(-0.5 * (t.x[i + 1] * t.x[i + 1] - x * x));
    if (f1 + rng_.NextDouble() * (f0 - f1) < 1.0) return x;
    const std::uint64_t r = rng_.Next();
    i = static_cast<unsigned>(r & (kLayers - 1));
    // The top 53 bits, taken as signed, give u in [-1, 1); the layer comes
    // from the low bits, so the two are independent.
    u = static_cast<double>(static_cast<std::int64_t>(r) >> 11) * 0x1.0p-52;
    if (std::fabs(u) < t.ratio[i]) return u * t.x[i];
  }
}

void GaussSource::Fill(double* dst, int n) {
  if (!ready_ || !dst) return;
  for (int i = 0; i < n; ++i) dst[i] = mean_ + sd_ * Next();
}

void GaussSource::Fill(float* dst, int n) {
  if (!ready_ || !dst) return;
  for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(mean_ + sd_ * Next());
}

}  // namespace pxk
