#pragma once
// SignalGenerator: the application's only path to the device library. It
// holds the handle of the one device the application works with and turns a
// transmit loop's settings into library calls, adding the corrections of the
// impairment settings of the run.
//
// Threads: the handle, the open-under-way flag and the imbalance-correction
// mode are atomics, so the GUI thread may ask IsOpen() and Opening() while an
// open worker or the output side works.
// Everything else is called by one thread at a time: the open worker for
// Open, the output engine's control and output threads for the rest (the
// engine never lets them overlap). lastSettings is the output thread's.

#include <QString>

#include <atomic>
#include <set>
#include <utility>
#include <chrono>
#include <vector>

#include "engine/device_api.h"
#include "generators/impairments.h"
#include "pxk/types.h"

// What a transmit loop asks of the device for its run.
struct GeneratorSettings {
  double frequency = 0.0;   // Hz
  double level = 0.0;       // dBm
  double sampleRate = 0.0;  // samples per second
  int gain = 0;             // forced gain index (debug mode only)
  int atten = 0;            // forced attenuator index (debug mode only)
  float iqScale = 0.0f;     // forced I/Q scale (debug mode only)
};

struct DeviceListEntry {
  int serialNumber = 0;
  PxgDeviceType type = PXG41;
};

// I in the low 16 bits, Q in the high 16 bits, both signed.
using ci16 = std::uint32_t;

// "PXG41", "PXG52", anything else "Unknown".
QString DeviceTypeToString(PxgDeviceType type);

class SignalGenerator {
 public:
  // The library itself unless a test passes its own device.
  explicit SignalGenerator(DeviceApi& api = LibraryDeviceApi::Get());
  ~SignalGenerator();
  SignalGenerator(const SignalGenerator&) = delete;
  SignalGenerator& operator=(const SignalGenerator&) = delete;

  DeviceApi& Api() { return api_; }

  // Identity and discovery.
  std::vector<DeviceListEntry> GetDeviceList();
  // True when the unit is open afterwards. A warning status (> 0) opens the
  // unit all the same and is written to the error log.
  bool Open(int serialNumber);
  void Close();
  // Closes the unit of every generator of the process (its RF goes off),
  // from any thread: the last act of a process that must end at once while
  // its GUI thread cannot get to it. An open under way is waited for until
  // the deadline, so the unit it opens is closed too. Each unit is closed
  // once (the handle is taken atomically).
  static void CloseAllForExit(std::chrono::steady_clock::time_point openDeadline);
  bool IsOpen() const { return handle_.load() != -1; }
  // An open under way as its owner runs it: set before Open and cleared when
  // the owner takes up the result, on the thread that also serves the remote
  // side, so that side sees either the open or what followed it (for a unit
  // found, its run started). Set by the owner only.
  void SetOpening(bool opening) { opening_.store(opening); }
  bool Opening() const { return opening_.load(); }
  int Handle() const { return handle_.load(); }
  // Counts successful opens, so a report about an earlier connection can be
  // told from one about the current one.
  int ConnectionGeneration() const { return generation_.load(); }
  bool DeviceConnectionIssues();
  QString GetDeviceName();
  QString GetSerialNumberString();
  QString GetFirmwareString();
  double GetTemp();
  QString GetTempString();
  double GetMinFreq();
  double GetMaxFreq();

  // The preference the next Configure passes to the library.
  void SetImbalanceCorrectionMode(PxgImbalanceCorrectionMode mode) { imbalanceMode_.store(mode); }
  PxgImbalanceCorrectionMode ImbalanceCorrectionMode() const { return imbalanceMode_.load(); }

  // Output side. Every rate sent is held to the library's range first (the
  // error log says "... clamped", once per rate asked for). A rate the device
  // refuses all the same is recorded, and the set-up returns false: until a
  // later rate is accepted nothing is submitted, since the device would play
  // it at the rate an earlier run left.
  bool Configure(const GeneratorSettings& s, const ImpairmentSettings& impairments);
  bool ConfigureDebug(const GeneratorSettings& s, const ImpairmentSettings& impairments);
  const GeneratorSettings& LastSettings() const { return lastSettings_; }
  bool SetSampleRate(double rate);
  // False while the last rate sent was refused, or the last set-up sent
  // nothing because a number in it was not finite.
  bool RateInForce() const { return rateInForce_.load(); }
  void SetFrequency(double frequency, const ImpairmentSettings& impairments);
  void SetLevel(double level, double frequency, const ImpairmentSettings& impairments);
  void SetIQOffset(ci16 offset);
  void SetTimebase(PxgTimebaseState state);
  void SetTimebaseOffset(double ppm);
  void SetOutputState(bool on);
  void StartStreaming() {}
  void SubmitIQ(const c32* samples, int n);
  void SubmitTrigger();
  void FlushAndWait();
  // Ends a run: queued output discarded, impairment vectors cleared.
  void StopStreaming();

 private:
  void ConfigurePhaseNoise(double sampleRate, double correctedRate, const ImpairmentSettings& impairments);
  // After a frequency or level reached the device: a level above what the
  // unit makes there without clipping is made at that maximum, and the
  // error log says so once per setting (frequency and level).
  void NoteLevelLimit();
  // The rate held to the library's range, recorded as `text` when that
  // changed it.
  double ClampedRate(double rate, const QString& text);
  void NoteRateClamped(double asked, const QString& text);
  // pxgSetSampleRate; a refusal is recorded and stops submission.
  bool SendSampleRate(double rate);

  DeviceApi& api_;
  std::atomic<int> handle_{-1};
  std::atomic<int> generation_{0};
  std::atomic<bool> opening_{false};
  std::atomic<PxgImbalanceCorrectionMode> imbalanceMode_{PxgImbalanceCorrectionFull};
  GeneratorSettings lastSettings_;
  double deviceFrequency_ = 0.0;
  std::set<std::pair<double, double>> levelLimitsNoted_;
  std::set<double> ratesClampedNoted_;
  // Read by SubmitIQ on the output thread, reset by Open on the open worker.
  std::atomic<bool> rateInForce_{true};
};
