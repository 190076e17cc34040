#pragma once
// A device for tests behind the DeviceApi seam: it journals every call (with
// the calling thread and a monotonic time stamp), keeps the submitted samples
// and trigger markers when asked, and can be scripted: the device list, the
// open status and delay, consumption paced like the library's input ring of
// 10,485,760 samples at the set sample rate (or instant), and a USB failure
// (-5, sticky) once more than N samples have been submitted.
//
// Thread-safe; the hook runs on the calling thread, outside the lock.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/device_api.h"
#include "pxk/types.h"

namespace enginetest {

struct DeviceCall {
  std::string name;           // the export's name, e.g. "pxgSetFrequency"
  std::vector<double> args;   // numeric arguments after the handle
  int handle = -1;
  std::thread::id thread;
  std::chrono::steady_clock::time_point time;
  long long samplesBefore = 0;  // samples accepted before this call
};

struct Unit {
  int serialNumber = 0;
  PxgDeviceType type = PXG41;
};

class RecordingDevice final : public DeviceApi {
 public:
  static constexpr long long kRingSamples = 10485760;

  RecordingDevice();

  // ---- Script ----
  void SetUnits(std::vector<Unit> units);
  void SetOpenResult(PxgStatus status, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // Held: an open waits until ReleaseOpen (at most a minute, so a test that
  // never releases fails instead of hanging), so a test can act while an
  // open is under way whatever the machine's speed.
  void HoldOpen();
  void ReleaseOpen();
  // Paced: submissions wait while the ring would overflow, flushes wait until
  // it has drained, at the set (corrected) sample rate. Instant otherwise.
  void SetPaced(bool paced);
  // USB failure (-5, sticky) once more than n samples have been accepted;
  // a negative n never fails.
  void FailAfterSamples(long long n);
  // Keeps submitted samples, at most `limit` of them.
  void SetCaptureSamples(bool on, std::size_t limit = 50000000);
  void SetTemperature(float degreesC);
  // Output rate reported for a sample rate (default: doubled until >= 22 MS/s).
  void SetOutputRateFunction(std::function<double(double)> f);
  // Called after each journaled call, on the calling thread.
  void SetHook(std::function<void(const DeviceCall&)> hook);
  // Every sample rate refused with this status (negative), as the library
  // does a rate out of its range or on a unit it has lost; 0 for the
  // library's own range check only.
  void SetSampleRateRefusal(PxgStatus status);
  // Keeps at most this many journal entries (later calls are counted only).
  void SetJournalLimit(std::size_t limit);

  // ---- What happened ----
  std::vector<DeviceCall> Calls() const;
  std::vector<std::string> CallNames() const;
  // Names of the calls other than the ones listed.
  std::vector<DeviceCall> CallsExcept(const std::vector<std::string>& names) const;
  std::vector<c32> Samples() const;
  std::vector<long long> Markers() const;   // sample index of each trigger marker
  std::vector<long long> Flushes() const;   // sample index of each flush
  std::vector<int> SubmitSizes() const;
  long long AcceptedSamples() const;
  long long CallCount(const std::string& name) const;
  void ClearJournal();  // journal, samples, markers, flushes; not the device state

  // Device state as the calls left it.
  bool IsOpenHandle(int handle) const;
  double SampleRate() const;
  double Frequency() const;
  double Level() const;
  bool RFOn() const;
  long long Queued() const;  // samples in the modelled ring

  // ---- DeviceApi ----
  PxgStatus pxgGetDeviceList2(int* serialNumbers, PxgDeviceType* types, int* count) override;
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

 private:
  using Lock = std::unique_lock<std::mutex>;
  // Journals a call under the lock; returns the entry for the hook.
  DeviceCall RecordLocked(const char* name, int handle, std::vector<double> args);
  void Finish(Lock& lock, const DeviceCall& call);
  PxgStatus Simple(const char* name, int handle, std::vector<double> args);
  bool ValidLocked(int handle) const;
  void DrainLocked();  // consumption since the last look

  mutable std::mutex mutex_;
  std::function<void(const DeviceCall&)> hook_;
  std::function<double(double)> outputRate_;
  std::vector<Unit> units_;
  PxgStatus openStatus_ = 0;
  std::chrono::milliseconds openDelay_{0};
  bool openHeld_ = false;
  std::condition_variable openReleased_;
  bool paced_ = false;
  PxgStatus rateRefusal_ = 0;
  long long failAfter_ = -1;
  bool capture_ = false;
  std::size_t captureLimit_ = 0;
  float temperature_ = 25.0f;
  std::size_t journalLimit_ = 4000000;

  int openHandle_ = -1;
  int openSerial_ = 0;
  PxgDeviceType openType_ = PXG41;
  bool usbFailed_ = false;
  double sampleRate_ = 50e6;
  double frequency_ = 1e9;
  double level_ = -20.0;
  bool rfOn_ = true;
  double queued_ = 0.0;
  std::chrono::steady_clock::time_point lastDrain_;

  std::vector<DeviceCall> calls_;
  std::map<std::string, long long> counts_;
  std::vector<c32> samples_;
  std::vector<long long> markers_;
  std::vector<long long> flushes_;
  std::vector<int> submitSizes_;
  long long accepted_ = 0;
};

}  // namespace enginetest
