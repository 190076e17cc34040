#pragma once
// Single-point I/Q gain and phase correction: the inverse of an I branch
// with gain a and a Q branch whose phase is off by p.

#include "pxk/types.h"

class ImbalanceCorrectSingle {
 public:
  ImbalanceCorrectSingle() { SetImbalance(1.0f, 0.0f); }

  // False, and the identity correction, for a gain that is not finite and
  // positive or a phase that is not finite and below pi/2 in magnitude
  // (those have no inverse and would send infinities to the unit).
  bool SetImbalance(float a, float p);
  float Amplitude() const { return a_; }
  float PhaseRad() const { return p_; }

  // I' = I / a, Q' = -tan(p) I / a + Q / cos(p). in and out may be the same.
  void Adjust(const c32* in, c32* out, int n) const;
  void Adjust_I(c32* buf, int n) const { Adjust(buf, buf, n); }

 private:
  float a_ = 1.0f;
  float p_ = 0.0f;
  float m00_ = 1.0f, m01_ = 0.0f, m10_ = 0.0f, m11_ = 1.0f;
};
