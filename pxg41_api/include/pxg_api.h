#ifndef PXG_API_H
#define PXG_API_H
/* Public interface of libpxg_api, the driver of the PXG41 and PXG52 USB
 * vector signal generators.
 *
 * A device handle is a slot 0..7 of the library's device table. Every call
 * that takes a handle checks it first (-2), then its pointer arguments (-3),
 * then its values (-4); nothing changes when a check fails. Sample buffers are
 * arrays of interleaved 32-bit float I and Q pairs, full scale 1.0, copied
 * before the call returns. Frequencies are in Hz, levels in dBm, sample rates
 * in samples per second, times in seconds. */

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#define PXG_ENUM(name) enum name : int
#else
#include <stdint.h>
#define PXG_ENUM(name) enum name
#endif

#if defined(__GNUC__)
#define PXG_EXPORT __attribute__((visibility("default")))
#else
#define PXG_EXPORT
#endif

typedef int PxgStatus;

#define PXG_STATUS_SETTINGS_ADJUSTED 2
#define PXG_STATUS_NOTHING_TO_FLUSH 1
#define PXG_STATUS_SUCCESS 0
#define PXG_STATUS_OPEN_FAILED (-1)
#define PXG_STATUS_INVALID_DEVICE (-2)
#define PXG_STATUS_NULL_POINTER (-3)
#define PXG_STATUS_INVALID_PARAMETER (-4)
#define PXG_STATUS_USB_ERROR (-5)
#define PXG_STATUS_WAVEFORM_INACTIVE (-9)
#define PXG_STATUS_WAVEFORM_ACTIVE (-10)
#define PXG_STATUS_INVALID_OPERATION (-11)
#define PXG_STATUS_MEMORY_ERROR (-999)
#define PXG_STATUS_FILE_IO_ERROR (-1000)

/* The enumerations are int-sized so that any int a caller passes arrives
 * unchanged and can be refused. */
typedef PXG_ENUM(PxgDeviceType) { PXG41 = 0, PXG52 = 1 } PxgDeviceType;
typedef PXG_ENUM(PxgTimebaseState) { PxgTimebaseInternal = 0, PxgTimebaseExternal = 1 } PxgTimebaseState;
typedef PXG_ENUM(PxgImbalanceCorrectionMode) {
  PxgImbalanceCorrectionFull = 0,   /* image-reject filter pair */
  PxgImbalanceCorrectionSingle = 1  /* single-point gain and phase */
} PxgImbalanceCorrectionMode;
typedef PXG_ENUM(PxgBool) { PxgFalse = 0, PxgTrue = 1 } PxgBool;

/* Discovery, open and close. */
PXG_EXPORT const char* pxgGetAPIVersion(void);
PXG_EXPORT PxgStatus pxgGetDeviceList(int* serialNumbers, int* count);
PXG_EXPORT PxgStatus pxgGetDeviceList2(int* serialNumbers, PxgDeviceType* types, int* count);
PXG_EXPORT PxgStatus pxgOpenDevice(int* handle);
PXG_EXPORT PxgStatus pxgOpenDeviceBySerial(int* handle, int serialNumber);
PXG_EXPORT PxgStatus pxgCloseDevice(int handle);
PXG_EXPORT PxgStatus pxgPreset(int handle);
PXG_EXPORT PxgStatus pxgAbort(int handle);

/* Identity and status. */
PXG_EXPORT PxgStatus pxgGetSerialNumber(int handle, int* serialNumber);
PXG_EXPORT PxgStatus pxgGetDeviceType(int handle, PxgDeviceType* type);
PXG_EXPORT PxgStatus pxgGetFirmwareVersion(int handle, int* version);
PXG_EXPORT PxgStatus pxgReadTemperature(int handle, float* degreesC);
PXG_EXPORT PxgStatus pxgGetUSBStatus(int handle);

/* RF settings. */
PXG_EXPORT PxgStatus pxgSetRFOutputState(int handle, PxgBool on);
PXG_EXPORT PxgStatus pxgGetRFOutputState(int handle, PxgBool* on);
PXG_EXPORT PxgStatus pxgSetTimebase(int handle, PxgTimebaseState state);
PXG_EXPORT PxgStatus pxgGetTimebase(int handle, PxgTimebaseState* state);
PXG_EXPORT PxgStatus pxgSetTimebaseOffset(int handle, double ppm);
PXG_EXPORT PxgStatus pxgGetTimebaseOffset(int handle, double* ppm);
PXG_EXPORT PxgStatus pxgSetFrequency(int handle, double hz);
PXG_EXPORT PxgStatus pxgGetFrequency(int handle, double* hz);
PXG_EXPORT PxgStatus pxgSetSampleRate(int handle, double samplesPerSecond);
PXG_EXPORT PxgStatus pxgGetSampleRate(int handle, double* samplesPerSecond);
/* The rate at which the samples of a sample rate leave the interpolation, at
 * the device's current frequency: the rate the impairment vectors are applied
 * at. -4 for a rate the device does not accept. */
PXG_EXPORT PxgStatus pxgGetOutputRate(int handle, double samplesPerSecond, double* outputRate);
PXG_EXPORT PxgStatus pxgSetLevel(int handle, double dBm);
PXG_EXPORT PxgStatus pxgGetLevel(int handle, double* dBm);
/* The highest level the unit makes at its current frequency, sample rate,
 * temperature and corrections without clipping the I/Q vector at the DAC. A
 * level set above it is made at this level instead. */
PXG_EXPORT PxgStatus pxgGetMaxLevel(int handle, double* dBm);
PXG_EXPORT PxgStatus pxgSetAtten(int handle, int dB);
PXG_EXPORT PxgStatus pxgGetIQScale(int handle, double* scale);
PXG_EXPORT PxgStatus pxgSetIQOffset(int handle, int16_t i, int16_t q);
PXG_EXPORT PxgStatus pxgGetIQOffset(int handle, int16_t* i, int16_t* q);
PXG_EXPORT PxgStatus pxgSetDigitalTuning(int handle, PxgBool on);
PXG_EXPORT PxgStatus pxgGetDigitalTuning(int handle, PxgBool* on);
PXG_EXPORT PxgStatus pxgSetTriggerLength(int handle, double seconds);
PXG_EXPORT PxgStatus pxgGetTriggerLength(int handle, double* seconds);
PXG_EXPORT PxgStatus pxgSetImbalanceCorrectionMode(int handle, PxgImbalanceCorrectionMode mode);
PXG_EXPORT PxgStatus pxgRecal(int handle);

/* Output. */
PXG_EXPORT PxgStatus pxgSubmitIQ(int handle, const float* iq, int n);
PXG_EXPORT PxgStatus pxgSubmitTrigger(int handle);
PXG_EXPORT PxgStatus pxgFlush(int handle);
PXG_EXPORT PxgStatus pxgFlushAndWait(int handle);
PXG_EXPORT PxgStatus pxgOutputWaveform(int handle, const float* iq, int n);
PXG_EXPORT PxgStatus pxgIsWaveformActive(int handle, PxgBool* active);
PXG_EXPORT PxgStatus pxgRepeatWaveform(int handle, const float* iq, int n);
PXG_EXPORT PxgStatus pxgOutputCW(int handle);

/* Impairment vectors, applied cyclically to the outgoing samples. */
PXG_EXPORT PxgStatus pxgSetImpairAdd(int handle, const float* iq, int n);
PXG_EXPORT PxgStatus pxgSetImpairMul(int handle, const float* iq, int n);
PXG_EXPORT PxgStatus pxgClearImpair(int handle);

/* Process-wide calls. */
PXG_EXPORT void pxgEnablePowerSavingCpuMode(int enable);
PXG_EXPORT void pxgIsPowerSavingCpuModeEnabled(int* enabled);
PXG_EXPORT const char* pxgGetErrorString(PxgStatus status);

#undef PXG_ENUM

#ifdef __cplusplus
}
#endif

#endif
