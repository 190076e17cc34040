#pragma once
// Test interface of the simulated instrument. The libusb-1.0 entry points of
// this library see the same units; everything here is thread-safe.
//
// Units are found by their serial text (for example "10000001").

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace devsim {

// The maker's USB vendor id and the two product ids.
constexpr std::uint16_t kVendorId = 0x3F5A;
constexpr std::uint16_t kProductIdPxg41 = 8;
constexpr std::uint16_t kProductIdPxg52 = 15;

// Model numbers as the device library counts them: 0 PXG41, 1 PXG52.
constexpr int kModelPxg41 = 0;
constexpr int kModelPxg52 = 1;

constexpr int kFlashPageBytes = 1024;
constexpr int kFlashSectorPages = 256;
constexpr int kFirmwarePages = 512;
constexpr int kPageReadBytes = 8192;
constexpr int kLmxRegisterCount = 113;
constexpr int kCdceRegisterCount = 128;

// Pages of the whole flash of a model (4 MiB on a PXG41, 8 MiB on a PXG52).
int FlashPages(int model);

// The environment's text, one field per variable (see README.md).
struct Config {
  std::string units;    // PXG_SIM_UNITS; empty means the default unit
  std::string capture;  // PXG_SIM_CAPTURE; empty: no files
  std::string pace;     // PXG_SIM_PACE: "", "instant" or "realtime"
  std::string fault;    // PXG_SIM_FAULT, applied to every unit
  // Decoded events kept in memory for Events(). A program that never reads
  // them (one configured from the environment) keeps none: a long run would
  // otherwise grow by hundreds of MB. Counters and capture files are kept
  // either way.
  bool keepEvents = true;
};
// Keeps no events in memory.
Config ConfigFromEnvironment();

// Replaces the attached units (handles still open keep their old unit, which
// then behaves as unplugged). False, and nothing changed, for text that does
// not parse.
bool Reset(const Config& config);

struct Counters {
  std::uint64_t bulkTransfers = 0;   // bulk OUT transfers executed
  std::uint64_t bulkBytes = 0;
  std::uint64_t samples = 0;         // I/Q sample words played
  std::uint64_t ticks = 0;           // DAC clock ticks elapsed
  std::uint64_t fillerWords = 0;     // wait-0 words
  std::uint64_t controlRequests = 0;
  std::uint64_t pageReads = 0;
  std::uint64_t pageWrites = 0;
  std::uint64_t sectorErases = 0;
  std::uint64_t decodeErrors = 0;
  std::uint64_t underruns = 0;
  std::uint64_t refusedRequests = 0;  // control requests answered with a stall
};

// False when no unit has that serial.
bool GetCounters(const std::string& serial, Counters* out);

// Raw access to a unit's flash, as a programmer would have it (no NOR rule).
bool ReadFlashBytes(const std::string& serial, std::size_t offset, std::size_t n,
                    std::vector<std::uint8_t>* out);
bool WriteFlashBytes(const std::string& serial, std::size_t offset,
                     const std::vector<std::uint8_t>& bytes);

bool LmxRegisters(const std::string& serial, std::array<std::uint16_t, kLmxRegisterCount>* out);
bool CdceRegisters(const std::string& serial, std::array<std::uint16_t, kCdceRegisterCount>* out);
// DAC clock made by the current clock-generator registers; 0 when they do not
// describe one.
double DacClockHz(const std::string& serial);

// One decoded non-sample event, stamped with the index of the next DAC sample
// and the DAC tick count. `json` is the line written to the capture file.
struct Event {
  std::string kind;
  std::uint64_t sample = 0;
  std::uint64_t tick = 0;
  std::vector<std::pair<std::string, double>> fields;
  std::string json;
  // The named field, or `fallback` when the event has none of that name.
  double Field(const std::string& name, double fallback = -1.0) const;
  bool Has(const std::string& name) const;
};
std::vector<Event> Events(const std::string& serial);
void ClearEvents(const std::string& serial);

// Sample words (I in the low, Q in the high 16 bits) kept in memory while on.
void RecordSamples(const std::string& serial, bool on);
std::vector<std::uint32_t> TakeSamples(const std::string& serial);

void SetTemperature(const std::string& serial, double celsius);
void SetStatusFlag(const std::string& serial, bool on);  // status bit 15
void SetFirmwareVersion(const std::string& serial, std::uint16_t version);
// Replaces the unit's faults with the PXG_SIM_FAULT text; false if it does not
// parse.
bool SetFaults(const std::string& serial, const std::string& faults);
// The unit disappears from the bus; pending transfers complete with no-device.
void Unplug(const std::string& serial);

// Transfers submitted and not yet handed back through their callback.
int TransfersInFlight();
// Misuse of the libusb contract seen so far (a transfer freed or resubmitted
// while in flight, a handle closed with transfers pending, ...).
std::uint64_t MisuseCount();

}  // namespace devsim
