#pragma once
// The one seam between the application and the device library: the library
// calls the application makes, as a small interface. The program runs on
// LibraryDeviceApi, which forwards each call to the library's export of the
// same name; tests put a recording device behind it instead.
//
// Arguments and results are exactly those of the exports (pxg_api.h).

#include <cstdint>

#include "pxg_api.h"

class DeviceApi {
 public:
  virtual ~DeviceApi() = default;

  virtual PxgStatus pxgGetDeviceList2(int* serialNumbers, PxgDeviceType* types, int* count) = 0;
  virtual PxgStatus pxgOpenDeviceBySerial(int* handle, int serialNumber) = 0;
  virtual PxgStatus pxgCloseDevice(int handle) = 0;
  virtual PxgStatus pxgAbort(int handle) = 0;

  virtual PxgStatus pxgGetSerialNumber(int handle, int* serialNumber) = 0;
  virtual PxgStatus pxgGetDeviceType(int handle, PxgDeviceType* type) = 0;
  virtual PxgStatus pxgGetFirmwareVersion(int handle, int* version) = 0;
  virtual PxgStatus pxgReadTemperature(int handle, float* degreesC) = 0;
  virtual PxgStatus pxgGetUSBStatus(int handle) = 0;

  virtual PxgStatus pxgSetRFOutputState(int handle, PxgBool on) = 0;
  virtual PxgStatus pxgSetTimebase(int handle, PxgTimebaseState state) = 0;
  virtual PxgStatus pxgSetTimebaseOffset(int handle, double ppm) = 0;
  virtual PxgStatus pxgSetFrequency(int handle, double hz) = 0;
  virtual PxgStatus pxgSetSampleRate(int handle, double samplesPerSecond) = 0;
  virtual PxgStatus pxgGetOutputRate(int handle, double samplesPerSecond, double* outputRate) = 0;
  virtual PxgStatus pxgSetLevel(int handle, double dBm) = 0;
  virtual PxgStatus pxgSetIQOffset(int handle, int16_t i, int16_t q) = 0;
  virtual PxgStatus pxgSetDigitalTuning(int handle, PxgBool on) = 0;
  virtual PxgStatus pxgSetImbalanceCorrectionMode(int handle, PxgImbalanceCorrectionMode mode) = 0;
  virtual PxgStatus pxgCalSetGainAttenScale(int handle, int gain, int atten, double scale) = 0;

  virtual PxgStatus pxgSubmitIQ(int handle, const float* iq, int n) = 0;
  virtual PxgStatus pxgSubmitTrigger(int handle) = 0;
  virtual PxgStatus pxgFlushAndWait(int handle) = 0;

  virtual PxgStatus pxgSetImpairMul(int handle, const float* iq, int n) = 0;
  virtual PxgStatus pxgClearImpair(int handle) = 0;

  // The level set and the highest the unit makes where it is without
  // clipping. A device that cannot tell answers -5 (nothing is checked).
  virtual PxgStatus pxgGetLevel(int, double*) { return -5; }
  virtual PxgStatus pxgGetMaxLevel(int, double*) { return -5; }
};

// The device library itself.
class LibraryDeviceApi final : public DeviceApi {
 public:
  // The process's one instance (the library is process-wide as well).
  static LibraryDeviceApi& Get();

  PxgStatus pxgGetDeviceList2(int* serialNumbers, PxgDeviceType* types, int* count) override;
  PxgStatus pxgGetLevel(int handle, double* dBm) override;
  PxgStatus pxgGetMaxLevel(int handle, double* dBm) override;
  PxgStatus pxgOpenDeviceBySerial(int* handle, int serialNumber) override;
  PxgStatus pxgCloseDevice(int handle) override;
  PxgStatus pxgAbort(int handle) override;
  PxgStatus pxgGetSerialNumber(int handle, int* serialNumber) override;
  PxgStatus pxgGetDeviceType(int handle, PxgDeviceType* type) override;
  PxgStatus pxgGetFirmwareVersion(int handle, int* version) override;
  PxgStatus pxgReadTemperature(int handle, float* degreesC) override;
  PxgStatus pxgGetUSBStatus(int handle) override;
  PxgStatus pxgSetRFOutputState(int handle, PxgBool on) override;
  PxgStatus pxgSetTimebase(int handle, PxgTimebaseState state) override;
  PxgStatus pxgSetTimebaseOffset(int handle, double ppm) override;
  PxgStatus pxgSetFrequency(int handle, double hz) override;
  PxgStatus pxgSetSampleRate(int handle, double samplesPerSecond) override;
  PxgStatus pxgGetOutputRate(int handle, double samplesPerSecond, double* outputRate) override;
  PxgStatus pxgSetLevel(int handle, double dBm) override;
  PxgStatus pxgSetIQOffset(int handle, int16_t i, int16_t q) override;
  PxgStatus pxgSetDigitalTuning(int handle, PxgBool on) override;
  PxgStatus pxgSetImbalanceCorrectionMode(int handle, PxgImbalanceCorrectionMode mode) override;
  PxgStatus pxgCalSetGainAttenScale(int handle, int gain, int atten, double scale) override;
  PxgStatus pxgSubmitIQ(int handle, const float* iq, int n) override;
  PxgStatus pxgSubmitTrigger(int handle) override;
  PxgStatus pxgFlushAndWait(int handle) override;
  PxgStatus pxgSetImpairMul(int handle, const float* iq, int n) override;
  PxgStatus pxgClearImpair(int handle) override;
};
