#pragma once
#include <complex>

// Complex samples as the hardware and both deliverables see them: two adjacent
// IEEE values, real (I) first. std::complex guarantees exactly that layout.
using c32 = std::complex<float>;
using c64 = std::complex<double>;
