#pragma once
// User impairment vectors applied cyclically to the outgoing samples: one
// multiplied in, one added, each continuing where the last block stopped.

#include <vector>

#include "pxk/types.h"

class Impairments {
 public:
  // A null vector or n <= 0 changes nothing (true); a vector with a value
  // that is not finite is refused (false, nothing changed). The position is
  // kept, unless it lies at or past the end of a shorter new vector.
  bool SetMul(const c32* v, int n);
  bool SetAdd(const c32* v, int n);
  void Clear();
  // Multiplies, then adds; null buf or n <= 0 does nothing.
  void Impair(c32* buf, int n);

  int MulPosition() const { return mulPos; }
  int AddPosition() const { return addPos; }
  int MulSize() const { return static_cast<int>(mul.size()); }
  int AddSize() const { return static_cast<int>(add.size()); }

 private:
  std::vector<c32> mul;
  std::vector<c32> add;
  int mulPos = 0;
  int addPos = 0;
};

// buf[i] op= vec[(pos + i) mod size] for i < n; pos advances and wraps.
void ImpairSignal(c32* buf, const std::vector<c32>& vec, int& pos, int n, bool multiply);
