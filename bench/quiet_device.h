/*
 * Settings are accepted and dropped, and no call waits, so the device side adds next to nothing to
 * a measured time. None of these overrides keeps state or looks at the handle, so they need no
 * order among themselves and a value once set cannot be read back. The queries write straight
 * through their output pointers, which must point at real storage.
 */
#pragma once
// A device that answers every call at once with success, as one PXG41 unit
// (serial 1, firmware 1, 25 °C). Benchmarks of the output path derive from
// it and only say what happens to the samples.

#include "engine/device_api.h"

class QuietDevice : public DeviceApi {
 public:
  // Only the count is written; the two arrays stay as the caller left them.
  PxgStatus pxgGetDeviceList2(int*, PxgDeviceType*, int* count) override {
    *count = 1;
    return 0;
  }
  // Any serial opens, and each open gives the same handle 0.
  PxgStatus pxgOpenDeviceBySerial(int* handle, int) override {
    *handle = 0;
    return 0;
  }
  PxgStatus pxgCloseDevice(int) override { return 0; }
  PxgStatus pxgAbort(int) override { return 0; }
  PxgStatus pxgGetSerialNumber(int, int* s) override {
    *s = 1;
    return 0;
  }
  PxgStatus pxgGetDeviceType(int, PxgDeviceType* t) override {
    *t = PXG41;
    return 0;
  }
  PxgStatus pxgGetFirmwareVersion(int, int* v) override {
    *v = 1;
    return 0;
  }
  PxgStatus pxgReadTemperature(int, float* t) override {
    *t = 25.0f;
    return 0;
  }
  PxgStatus pxgGetUSBStatus(int) override { return 0; }
  PxgStatus pxgSetRFOutputState(int, PxgBool) override { return 0; }
  PxgStatus pxgSetTimebase(int, PxgTimebaseState) override { return 0; }
  PxgStatus pxgSetTimebaseOffset(int, double) override { return 0; }
  PxgStatus pxgSetFrequency(int, double) override { return 0; }
  PxgStatus pxgSetSampleRate(int, double) override { return 0; }
  // Echoes the requested rate, so the caller sees no interpolation: 20e6 in gives 20e6 out.
  PxgStatus pxgGetOutputRate(int, double r, double* out) override {
    *out = r;
    return 0;
  }
  PxgStatus pxgSetLevel(int, double) override { return 0; }
  PxgStatus pxgSetIQOffset(int, int16_t, int16_t) override { return 0; }
  PxgStatus pxgSetDigitalTuning(int, PxgBool) override { return 0; }
  PxgStatus pxgSetImbalanceCorrectionMode(int, PxgImbalanceCorrectionMode) override { return 0; }
  PxgStatus pxgCalSetGainAttenScale(int, int, int, double) override { return 0; }
  PxgStatus pxgSubmitTrigger(int) override { return 0; }
  PxgStatus pxgFlushAndWait(int) override { return 0; }
  PxgStatus pxgSetImpairMul(int, const float*, int) override { return 0; }
  PxgStatus pxgClearImpair(int) override { return 0; }
};
