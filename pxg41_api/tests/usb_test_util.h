#pragma once
// Independent reference of the sample-word packing, for the transport tests.
#include <cmath>
#include <cstdint>

#include "usb.h"

namespace usbtest {

// Round half to even of x * 32768 in double, saturated; NaN gives 0.
inline int RefComponent(float x) {
  if (std::isnan(x)) return 0;
  double v = double(x) * 32768.0;
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32768;
  double r = std::floor(v);
  const double frac = v - r;
  if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2.0) != 0)) r += 1;
  return int(r);
}

inline std::uint32_t RefWord(c32 s, IQ16 off) {
  auto sat = [](int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; };
  const int i = sat(RefComponent(s.real()) + off.i) & ~1;
  const int q = sat(RefComponent(s.imag()) + off.q);
  return std::uint32_t(std::uint16_t(i)) | std::uint32_t(std::uint16_t(q)) << 16;
}

}  // namespace usbtest
