#ifndef PXG4_MODES_TESTS_SIM_UNIT_H
#define PXG4_MODES_TESTS_SIM_UNIT_H

// The one simulated unit the end-to-end tests of the modes open (what it has
// played: engine/testing/unit_capture.h).
namespace modetest {

inline constexpr char kSerial[] = "10000001";

}  // namespace modetest

#endif  // PXG4_MODES_TESTS_SIM_UNIT_H
