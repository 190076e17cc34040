/*
 * Corrects I/Q samples with a 2x2 real matrix built from a gain and a phase. SetImbalance computes
 * the matrix once, and Adjust only reads it, so one setting serves any number of blocks.
 */
#include "imbalance_correct_single.h"

#include <cmath>
#include <cstring>

bool ImbalanceCorrectSingle::SetImbalance(float a, float p) {
  const bool usable = std::isfinite(a) && a > 0.0f && std::isfinite(p) && std::fabs(p) < 1.5707963267948966;
  if (!usable) a = 1.0f, p = 0.0f;
  a_ = a;
  p_ = p;
  m00_ = static_cast<float>(1.0 / a);
  m01_ = 0.0f;
  m10_ = static_cast<float>(-std::tan(static_cast<double>(p)) / a);
  m11_ = static_cast<float>(1.0 / std::cos(static_cast<double>(p)));
  // A phase just below pi/2 still overflows float.
  if (!std::isfinite(m10_) || !std::isfinite(m11_) || !std::isfinite(m00_)) {
    // A gain such as 1e-39 passes the first test, yet 1 / a exceeds the float range. The identity
    // has finite entries, so this nested call goes no deeper.
    SetImbalance(1.0f, 0.0f);
    return false;
  }
  return usable;
}

namespace {
typedef float v4sf __attribute__((vector_size(16)));
typedef int v4si __attribute__((vector_size(16)));

inline v4sf SwapPairs(v4sf x) {
#if defined(__clang__)
  return __builtin_shufflevector(x, x, 1, 0, 3, 2);
#else
  return __builtin_shuffle(x, v4si{1, 0, 3, 2});
#endif
}
}  // namespace

void ImbalanceCorrectSingle::Adjust(const c32* in, c32* out, int n) const {
  if (n <= 0) return;
  const float* src = reinterpret_cast<const float*>(in);
  float* dst = reinterpret_cast<float*>(out);
  // Two samples per vector: [I0 Q0 I1 Q1] x diag + [Q0 I0 Q1 I1] x cross.
  const v4sf diag = {m00_, m11_, m00_, m11_};
  const v4sf cross = {m01_, m10_, m01_, m10_};
  int i = 0;
  // With n = 5, two vectors cover samples 0 to 3 and the scalar loop takes sample 4.
  for (; i + 2 <= n; i += 2) {
    v4sf x;
    std::memcpy(&x, src + 2 * i, sizeof x);
    const v4sf y = diag * x + cross * SwapPairs(x);
    std::memcpy(dst + 2 * i, &y, sizeof y);
  }
  for (; i < n; ++i) {
    // Both inputs are read before either store, which keeps in-place use correct.
    const float I = src[2 * i], Q = src[2 * i + 1];
    dst[2 * i] = m00_ * I + m01_ * Q;
    dst[2 * i + 1] = m11_ * Q + m10_ * I;
  }
}
