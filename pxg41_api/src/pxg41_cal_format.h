#pragma once
// Byte layouts of the calibration blocks and of the VCO table record.
//
// The same bytes are the flash image and the cache file, so every field sits
// at a fixed byte offset; the static_asserts below pin each one. The layouts
// need no packing pragma: every field already lies on its natural alignment,
// and the asserts prove there is no padding. All values are little-endian
// IEEE floats and integers, which is also the host's byte order.

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the calibration blocks are read and written in host byte order");

constexpr int PXG_CAL_TEMPS = 6;          // table sets, one per measured temperature
constexpr int PXG41_RF_STEPS = 309;       // RF grid points of a PXG41
constexpr int PXG52_RF_STEPS = 1010;      // RF grid points of a PXG52
constexpr int PXG41_RF_CONFIGS = 40;      // RF path configurations, both models
constexpr int PXG_BB_POINTS = 33;         // baseband points, -25 MHz .. +25 MHz
constexpr int PXG52_ATTEN_STEPS = 16;     // attenuator indices of the extra offset
constexpr int PXG_DAC_LOG_ENTRIES = 512;  // one flash page of uint16 entries

constexpr std::uint16_t PXG_DAC_LOG_FREE = 0xFFFF;
constexpr std::uint16_t PXG_DEFAULT_DAC_COUNTS_PER_PPM = 4196;
constexpr std::uint16_t PXG_DEFAULT_DAC_VALUE = 42654;

// One complex calibration value: I then Q (two IEEE singles).
struct PxgCalIQ {
  float i;
  float q;
};
static_assert(sizeof(PxgCalIQ) == 8, "PxgCalIQ is two floats");

struct Pxg41CalData {
  std::int32_t calDate;
  float measuredTemp[PXG_CAL_TEMPS];
  float rfAmpl[PXG_CAL_TEMPS][PXG41_RF_STEPS][PXG41_RF_CONFIGS];
  PxgCalIQ iqOffset[PXG_CAL_TEMPS][PXG41_RF_STEPS];
  float iqAmpFlatness[PXG_CAL_TEMPS][PXG41_RF_STEPS][PXG_BB_POINTS];
  float unused[PXG_CAL_TEMPS][PXG41_RF_STEPS][PXG_BB_POINTS];
  float iqImbalanceAmp[PXG_CAL_TEMPS][PXG41_RF_STEPS][PXG_BB_POINTS];
  float iqImbalancePhase[PXG_CAL_TEMPS][PXG41_RF_STEPS][PXG_BB_POINTS];
  std::uint8_t filler[281426];
  std::uint16_t dacCountsPerPPM;
  std::uint16_t dacLog[PXG_DAC_LOG_ENTRIES];

  // A freshly constructed block is the "no calibration" block. It is large:
  // allocate it on the heap.
  Pxg41CalData() noexcept;
};

struct Pxg52CalData {
  std::uint32_t checksum;
  std::int32_t calDate;
  float measuredTemp[PXG_CAL_TEMPS];
  float rfAmpl[PXG_CAL_TEMPS][PXG52_RF_STEPS][PXG41_RF_CONFIGS];
  PxgCalIQ iqOffset[PXG_CAL_TEMPS][PXG52_RF_STEPS];
  PxgCalIQ iqOffsetAtten[PXG52_RF_STEPS][PXG52_ATTEN_STEPS];
  float iqAmpFlatness[PXG_CAL_TEMPS][PXG52_RF_STEPS][PXG_BB_POINTS];
  float unused[PXG_CAL_TEMPS][PXG52_RF_STEPS][PXG_BB_POINTS];
  float iqImbalanceAmp[PXG_CAL_TEMPS][PXG52_RF_STEPS][PXG_BB_POINTS];
  float iqImbalancePhase[PXG_CAL_TEMPS][PXG52_RF_STEPS][PXG_BB_POINTS];
  std::uint8_t filler[1156924];
  std::uint16_t dacCountsPerPPM;
  std::uint16_t dacLog[PXG_DAC_LOG_ENTRIES];
  std::uint8_t tail[2];

  Pxg52CalData() noexcept;
};

// Per-unit LMX2594 VCO table. Only the first PXG_CBB_STORED_BYTES are kept in
// flash; entry i of each table belongs to the VCO frequency 7480 + 20 i MHz.
constexpr int PXG_CBB_ENTRIES = 396;
constexpr int PXG_CBB_STORED_BYTES = 2048;

struct PxgCBBData {
  std::uint32_t word;
  std::uint8_t vcoSel[PXG_CBB_ENTRIES];
  std::uint8_t capCtrl[PXG_CBB_ENTRIES];
  std::uint8_t dacISet[PXG_CBB_ENTRIES];
  std::uint8_t rest[262144 - 4 - 3 * PXG_CBB_ENTRIES];

  // Every byte 0xFF (no table), then the first word set to 1.
  PxgCBBData() noexcept;
};

// ---- layout checks -----------------------------------------------------------
static_assert(sizeof(Pxg41CalData) == 1572864, "Pxg41CalData is 1536 flash pages");
static_assert(offsetof(Pxg41CalData, calDate) == 0, "");
static_assert(offsetof(Pxg41CalData, measuredTemp) == 4, "");
static_assert(offsetof(Pxg41CalData, rfAmpl) == 28, "");
static_assert(offsetof(Pxg41CalData, iqOffset) == 296668, "");
static_assert(offsetof(Pxg41CalData, iqAmpFlatness) == 311500, "");
static_assert(offsetof(Pxg41CalData, unused) == 556228, "");
static_assert(offsetof(Pxg41CalData, iqImbalanceAmp) == 800956, "");
static_assert(offsetof(Pxg41CalData, iqImbalancePhase) == 1045684, "");
static_assert(offsetof(Pxg41CalData, filler) == 1290412, "");
static_assert(offsetof(Pxg41CalData, dacCountsPerPPM) == 1571838, "");
static_assert(offsetof(Pxg41CalData, dacLog) == 1571840, "");

static_assert(sizeof(Pxg52CalData) == 5505024, "Pxg52CalData size");
static_assert(offsetof(Pxg52CalData, checksum) == 0, "");
static_assert(offsetof(Pxg52CalData, calDate) == 4, "");
static_assert(offsetof(Pxg52CalData, measuredTemp) == 8, "");
static_assert(offsetof(Pxg52CalData, rfAmpl) == 32, "");
static_assert(offsetof(Pxg52CalData, iqOffset) == 969632, "");
static_assert(offsetof(Pxg52CalData, iqOffsetAtten) == 1018112, "");
static_assert(offsetof(Pxg52CalData, iqAmpFlatness) == 1147392, "");
static_assert(offsetof(Pxg52CalData, unused) == 1947312, "");
static_assert(offsetof(Pxg52CalData, iqImbalanceAmp) == 2747232, "");
static_assert(offsetof(Pxg52CalData, iqImbalancePhase) == 3547152, "");
static_assert(offsetof(Pxg52CalData, filler) == 4347072, "");
static_assert(offsetof(Pxg52CalData, dacCountsPerPPM) == 5503996, "");
static_assert(offsetof(Pxg52CalData, dacLog) == 5503998, "");
static_assert(offsetof(Pxg52CalData, tail) == 5505022, "");

static_assert(sizeof(PxgCBBData) == 262144, "PxgCBBData size");
static_assert(offsetof(PxgCBBData, word) == 0, "");
static_assert(offsetof(PxgCBBData, vcoSel) == 4, "");
static_assert(offsetof(PxgCBBData, capCtrl) == 400, "");
static_assert(offsetof(PxgCBBData, dacISet) == 796, "");

// ---- flash page map ------------------------------------------------------------
constexpr int PXG_FLASH_PAGE_BYTES = 1024;
constexpr int PXG_FLASH_SECTOR_PAGES = 256;
constexpr int PXG_CAL_FIRST_PAGE = 512;            // both models
constexpr int PXG41_CAL_PAGES = 1536;              // pages 512..2047, the whole block
constexpr int PXG52_CAL_PAGES = 5120;              // pages 512..5631, all but the last 256 KiB
constexpr int PXG41_CBB_FIRST_PAGE = 2048;
constexpr int PXG52_CBB_FIRST_PAGE = 5632;
constexpr int PXG_CBB_PAGES = PXG_CBB_STORED_BYTES / PXG_FLASH_PAGE_BYTES;
constexpr int PXG41_DAC_LOG_PAGE = PXG_CAL_FIRST_PAGE + PXG41_CAL_PAGES - 1;  // 2047

static_assert(PXG41_CAL_PAGES * PXG_FLASH_PAGE_BYTES == sizeof(Pxg41CalData), "");
static_assert(PXG52_CAL_PAGES * PXG_FLASH_PAGE_BYTES == sizeof(Pxg52CalData) - 262144, "");
static_assert(offsetof(Pxg41CalData, dacLog) ==
                  (PXG41_DAC_LOG_PAGE - PXG_CAL_FIRST_PAGE) * PXG_FLASH_PAGE_BYTES,
              "the DAC log is the last flash page of the PXG41 block");

// Words summed by the PXG52 checksum: offsets 4 .. 4347071.
constexpr int PXG52_CHECKSUM_WORDS = 1086767;
static_assert(4 + 4 * PXG52_CHECKSUM_WORDS == offsetof(Pxg52CalData, filler), "");

// 32-bit wrapping sum of the checksummed words of the block, as stored.
std::uint32_t ComputeChecksum52(const Pxg52CalData& block) noexcept;

// The date words, as the unsigned values the load compares.
inline std::uint32_t CalDateOf(const Pxg41CalData& b) noexcept {
  return static_cast<std::uint32_t>(b.calDate);
}
inline std::uint32_t CalDateOf(const Pxg52CalData& b) noexcept {
  return static_cast<std::uint32_t>(b.calDate);
}

// Plausibility limits of calibration values. Anything outside comes from
// erased or corrupted flash or a damaged file, never from a measurement.
constexpr float kCalTempMin = -100.0f;  // degrees C
constexpr float kCalTempMax = 200.0f;
constexpr float kCalRFAmplMin = -200.0f;  // dBm
constexpr float kCalRFAmplMax = 100.0f;
constexpr float kCalIQOffsetLimit = 32767.0f;  // DAC counts
constexpr float kCalFlatnessMin = 1e-3f;       // linear; zero would divide
constexpr float kCalFlatnessMax = 1e3f;
constexpr float kCalImbalanceAmpMin = 1e-2f;   // linear ratio; its root divides
constexpr float kCalImbalanceAmpMax = 1e2f;
constexpr float kCalImbalancePhaseLimit = 3.14159265f;  // radians

// Blocks come from flash and from files: any float that is not finite or not
// in its plausible range is replaced by the field's default, so that no NaN,
// infinity or zero divisor reaches the lookups. The temperatures are replaced
// as a set (they must be finite, plausible and ascending). Returns the number
// of values replaced.
int SanitizeCalData(Pxg41CalData& block) noexcept;
int SanitizeCalData(Pxg52CalData& block) noexcept;
