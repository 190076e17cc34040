#ifndef PXG4_DSP_MATH_CONSTANTS_H
#define PXG4_DSP_MATH_CONSTANTS_H

#include <limits>

// The constants every signal file needs, defined once. Files bring them in with
// `using pxgmath::kPi;`: a using-declaration may repeat, so files compiled
// together in one unity batch do not clash as their own definitions would.
namespace pxgmath {
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace pxgmath

#endif  // PXG4_DSP_MATH_CONSTANTS_H
