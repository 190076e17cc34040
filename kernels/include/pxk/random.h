#pragma once
// Seeded random sources. The generators are our own (xoshiro256** with a
// splitmix64 seeding, ziggurat normals), so a seed gives the same numbers with
// every standard library and compiler.

#include <cstdint>

namespace pxk {

// xoshiro256**: 64 random bits per step, state seeded from a 32-bit seed.
class Xoshiro256 {
 public:
  explicit Xoshiro256(std::uint32_t seed = 0) { Seed(seed); }
  void Seed(std::uint32_t seed);
  std::uint64_t Next() {
    const std::uint64_t r = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return r;
  }
  // Uniform in [0, 1) with 53 random bits.
  double NextDouble() { return static_cast<double>(static_cast<std::int64_t>(Next() >> 11)) * 0x1.0p-53; }

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4];
};

// Uniform numbers in [low, high). Fill continues the sequence; Init restarts
// it. A source whose bounds are not finite is not ready and fills nothing.
class UniformSource {
 public:
  UniformSource() = default;
  UniformSource(double low, double high, std::uint32_t seed) { Init(low, high, seed); }
  bool Init(double low, double high, std::uint32_t seed);
  bool Ready() const { return ready_; }
  void Fill(float* dst, int n);
  void Fill(double* dst, int n);

 private:
  Xoshiro256 rng_;
  double low_ = 0.0;
  double high_ = 1.0;
  bool ready_ = false;
};

// Normal numbers of a mean and a standard deviation (ziggurat method).
class GaussSource {
 public:
  GaussSource() = default;
  GaussSource(double mean, double stdDev, std::uint32_t seed) { Init(mean, stdDev, seed); }
  bool Init(double mean, double stdDev, std::uint32_t seed);
  bool Ready() const { return ready_; }
  void Fill(float* dst, int n);
  void Fill(double* dst, int n);
  // One standard normal number.
  double Next();

 private:
  double Slow(unsigned layer, double u);
  double Tail(bool negative);
  Xoshiro256 rng_;
  double mean_ = 0.0;
  double sd_ = 1.0;
  bool ready_ = false;
};

}  // namespace pxk
