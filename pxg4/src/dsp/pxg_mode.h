#pragma once
// The signal modes. The number is each mode page's identity (list item data,
// stacked-widget id, enable-box id in the controller's button group), the
// key of the output thread's dispatch and the value stored in presets.
// Mode 0, carrier only, has no page; 10, 12 and 22 have no page that is
// ever built.

enum PXGMode : int {
  PXG_MODE_CW = 0,
  PXG_MODE_AM = 1,
  PXG_MODE_FM = 2,
  PXG_MODE_PULSE = 3,
  PXG_MODE_MULTITONE = 4,
  PXG_MODE_STEP_SWEEP = 5,
  PXG_MODE_RAMP_SWEEP = 6,
  PXG_MODE_AWGN = 7,
  PXG_MODE_DIGITAL_MOD = 8,
  PXG_MODE_OFDM = 9,
  PXG_MODE_WLAN_DSSS = 10,
  PXG_MODE_WLAN_NON_HT = 11,
  PXG_MODE_BLUETOOTH = 12,
  PXG_MODE_ARB = 13,
  PXG_MODE_DEBUG = 14,
  PXG_MODE_WLAN_HT = 16,
  PXG_MODE_BLE = 17,
  PXG_MODE_WLAN_VHT = 18,
  PXG_MODE_STREAMING = 19,
  PXG_MODE_WLAN_HE = 20,
  PXG_MODE_LTE = 21,
  PXG_MODE_NR = 22,
};

// The mode's name as the mode list, its page and the messages show it.
const char* PXGModeName(PXGMode mode);
