/*
 * Turns a signal mode's number into display text through one switch; the results are string
 * literals, so the pointers stay valid for the whole run and are not for the caller to free.
 */
#include "dsp/pxg_mode.h"

const char* PXGModeName(PXGMode mode) {
  switch (mode) {
    case PXG_MODE_CW: return "CW";
    case PXG_MODE_AM: return "AM";
    case PXG_MODE_FM: return "FM";
    case PXG_MODE_PULSE: return "Pulse";
    case PXG_MODE_MULTITONE: return "Multitone";
    case PXG_MODE_STEP_SWEEP: return "Step Sweep";
    case PXG_MODE_RAMP_SWEEP: return "Ramp Sweep";
    case PXG_MODE_AWGN: return "AWGN";
    case PXG_MODE_DIGITAL_MOD: return "Digital Mod";
    case PXG_MODE_OFDM: return "OFDM";
    case PXG_MODE_WLAN_DSSS: return "IEEE 802.11b";
    case PXG_MODE_WLAN_NON_HT: return "IEEE 802.11a";
    case PXG_MODE_BLUETOOTH: return "Bluetooth";
    case PXG_MODE_ARB: return "Arb";
    case PXG_MODE_DEBUG: return "Debug";
    case PXG_MODE_WLAN_HT: return "IEEE 802.11n";
    case PXG_MODE_BLE: return "Bluetooth LE";
    case PXG_MODE_WLAN_VHT: return "IEEE 802.11ac";
    case PXG_MODE_STREAMING: return "Streaming";
    case PXG_MODE_WLAN_HE: return "IEEE 802.11ax";
    case PXG_MODE_LTE: return "LTE";
    case PXG_MODE_NR: return "NR";
  }
  // Reached by a number that matches no case, such as 15, which the enum skips; the caller gets an
  // empty string and not a null pointer.
  return "";
}
