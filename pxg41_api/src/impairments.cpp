/*
 * Applies two repeating vectors to a sample stream, one as a factor and one as an offset. Each
 * read position carries over between calls, so the pattern continues across block boundaries.
 */
#include "impairments.h"

#include <algorithm>
#include <cmath>

#include "pxk/vector.h"

namespace {
bool AllFinite(const c32* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i].real()) || !std::isfinite(v[i].imag())) return false;
  return true;
}

bool Replace(std::vector<c32>& dst, int& pos, const c32* v, int n) {
  // Null or empty input counts as success and keeps the current vector; Clear is what removes it.
  if (!v || n <= 0) return true;
  if (!AllFinite(v, n)) return false;
  dst.assign(v, v + n);
  // A position from a longer vector would index past the new end.
  if (pos >= n) pos = 0;
  return true;
}
}  // namespace

bool Impairments::SetMul(const c32* v, int n) { return Replace(mul, mulPos, v, n); }
bool Impairments::SetAdd(const c32* v, int n) { return Replace(add, addPos, v, n); }

void Impairments::Clear() {
  mul.clear();
  add.clear();
  mulPos = 0;
  addPos = 0;
}

void Impairments::Impair(c32* buf, int n) {
  if (!buf || n <= 0) return;
  // Multiplying first leaves the added vector unscaled by the factors.
  if (!mul.empty()) ImpairSignal(buf, mul, mulPos, n, true);
  if (!add.empty()) ImpairSignal(buf, add, addPos, n, false);
}

void ImpairSignal(c32* buf, const std::vector<c32>& vec, int& pos, int n, bool multiply) {
  const int size = static_cast<int>(vec.size());
  if (size == 0 || n <= 0) return;
  if (pos < 0 || pos >= size) pos = 0;
  for (int done = 0; done < n;) {
    // Each chunk stops at the vector's end: size 5, pos 3 and n 9 give chunks of 2, 5 and 2,
    // leaving pos at 2.
    const int chunk = std::min(n - done, size - pos);
    if (multiply)
      pxk::Mul(buf + done, vec.data() + pos, buf + done, chunk);
    else
      pxk::Add(buf + done, vec.data() + pos, buf + done, chunk);
    pos += chunk;
    if (pos == size) pos = 0;
    done += chunk;
  }
}
