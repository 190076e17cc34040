#pragma once
// Internals of the simulated instrument: the unit model and the process-wide
// state behind the libusb entry points. One mutex (Sim::mu) guards all of it.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cal_image.h"
#include "devsim.h"

namespace devsim {

using Clock = std::chrono::steady_clock;

// Fault injection of one unit, parsed from the PXG_SIM_FAULT text.
struct Faults {
  std::uint64_t bulkFail = 0;     // the Nth bulk OUT transfer fails (0: never)
  std::uint64_t bulkShort = 0;    // ... completes short
  std::uint64_t bulkTimeout = 0;  // ... times out
  std::uint64_t bulkHang = 0;     // ... never completes, not even when cancelled
  bool unplug = false;            // unplug once unplugAfter bulk transfers ran
  std::uint64_t unplugAfter = 0;
  int stallRequest = -1;          // control request that stalls
  std::uint64_t stallNth = 0;     // only its Nth occurrence (0: every one)
  int timeoutRequest = -1;        // control request that times out
  std::uint64_t timeoutNth = 0;
  bool claimBusy = false;
  bool noLock = false;            // the synthesiser never reports lock
};
bool ParseFaults(const std::string& text, Faults* out);

struct UnitSpec {
  int model = kModelPxg41;
  std::string serial;
  CalImageOptions cal;  // calibration written into the unit's flash
};
bool ParseUnits(const std::string& text, std::vector<UnitSpec>* out);

enum class Pace { kInstant, kRealtime };
bool ParsePace(const std::string& text, Pace* out);

struct FileCloser {
  void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Default size limit of each capture file (PXG_SIM_CAPTURE_LIMIT): 2 GiB.
constexpr std::uint64_t kDefaultCaptureLimit = std::uint64_t(2) << 30;
// "2147483648", "64K", "512M", "2G" (1024-based); false for anything else
// (zero included).
bool ParseCaptureLimit(const std::string& text, std::uint64_t* out);

// Outcome of one request or transfer as the USB wire would see it.
enum class Wire { kOk, kStall, kTimeout, kError, kShort, kHang, kNoDevice };

struct Unit {
  Unit(const UnitSpec& spec, const Faults& faults, Pace pace, const std::string& capturePrefix,
       std::uint64_t captureLimit = kDefaultCaptureLimit);

  int model;
  std::string serial;
  Faults faults;
  Pace pace;
  bool unplugged = false;
  void* claimedBy = nullptr;  // handle holding interface 0

  std::vector<std::uint8_t> flash;
  bool spiMode = false;
  std::vector<std::uint8_t> pageOut;  // answer of the last page read request

  std::array<std::uint16_t, kCdceRegisterCount> cdce{};
  std::array<std::uint16_t, kLmxRegisterCount> lmx{};
  std::uint32_t lmxPending = 0;   // read-back pipeline of the SPI bridge
  std::uint32_t lmxReadback = 0;

  // A PXG52's RF path is set by the command words, not by the synthesiser:
  // the last control payload and 0x5D path frame. During a retune the RF is
  // off and the control word no longer tells the band, so a calibration
  // started then waits (registers kept) for the word that turns the RF on.
  std::uint32_t controlPayload = 0;
  std::uint32_t pathFrame52 = 0;
  bool synthCalPending = false;
  std::array<std::uint16_t, kLmxRegisterCount> synthCalRegs{};
  double synthCalVcoHz = 0.0;

  double temperature = 25.0;
  bool statusFlag = false;
  std::uint16_t firmwareVersion = 0x0105;

  // Decoder state.
  std::uint64_t sampleIndex = 0;
  std::uint64_t tick = 0;
  std::uint64_t timerDeadline = 0;
  bool timerRunning = false;
  int ticksPerSample = 2;
  int waveformId = 0;
  bool marker = false;

  Counters counters;
  std::uint64_t bulkSubmitted = 0;  // for fault numbering
  std::uint64_t requestCount[256] = {};

  // Realtime pacing: start and end of the last transfer's play-out.
  bool havePlayed = false;
  Clock::time_point lastStart{}, lastEnd{};
  bool lastEndedInSamples = false;

  // A deque: a vector's doubling moved the whole log while the unit's lock
  // was held, which stalled the sender long enough to underrun a realtime
  // unit in a long run.
  std::deque<Event> events;
  bool keepEvents = true;  // only where a caller reads them (Config::keepEvents)
  std::uint64_t droppedEvents = 0;
  bool recordSamples = false;
  std::vector<std::uint32_t> recorded;
  File iqFile, eventFile;
  // Each capture file stops growing at this many bytes; the sample file's
  // stop is logged as a "capture_limit" event (the event file's own stop as
  // its last line).
  std::uint64_t captureLimit = kDefaultCaptureLimit;
  std::uint64_t iqBytes = 0;
  std::uint64_t eventBytes = 0;
  bool iqFull = false;
  bool eventsFull = false;
  void CaptureSamples(const std::uint8_t* words, int n);

  // Control request (setup fields, data of wLength bytes). Returns the byte
  // count moved or a negative libusb error.
  int Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
              std::uint16_t index, std::uint8_t* data, std::uint16_t length);
  // Executes the command words of one bulk OUT transfer; false when the unit
  // refuses them (it stalls).
  bool ExecuteWords(const std::uint8_t* data, int length);
  bool DecodeWords(const std::uint8_t* data, int length);
  bool inBulk = false;
  // Bulk IN on 0x81: the answer of the last page read request.
  int ReadBulkIn(std::uint8_t* data, int length);
  std::uint16_t StatusWord() const;
  double DacClockHz() const;
  double DurationSeconds(std::uint64_t ticks) const;

  void Log(Event e);
  Event NewEvent(const char* kind) const;
  void LmxFrame(std::uint32_t frame, const char* via);
  void ControlWordEvent(std::uint32_t word);
  void LogSynthCal(double rfHz, double vcoHz);
  void Unplug();
};

// Private part of every libusb_transfer this library allocates.
struct TransferState {
  enum State { kIdle, kQueued, kDone, kInCallback } state = kIdle;
  Wire outcome = Wire::kOk;
  bool cancelled = false;
  std::shared_ptr<Unit> unit;
  Clock::time_point submitted{};
};

struct Sim {
  std::mutex mu;
  std::condition_variable cv;
  bool configured = false;
  Config config;
  Pace pace = Pace::kInstant;
  std::vector<std::shared_ptr<Unit>> units;
  // Submitted transfers in order (bulk transfers of one unit complete in
  // order); entries are libusb_transfer pointers.
  std::list<struct libusb_transfer*> queued;
  std::deque<struct libusb_transfer*> done;
  std::uint64_t misuse = 0;
};

// The process-wide state, configured from the environment on first use.
// Callers hold Sim::mu for everything they touch in it.
Sim& TheSim();
void EnsureConfigured(Sim& sim);
bool ApplyConfig(Sim& sim, const Config& config);
std::shared_ptr<Unit> FindUnit(Sim& sim, const std::string& serial);

}  // namespace devsim
