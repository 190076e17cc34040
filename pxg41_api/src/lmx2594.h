#pragma once
// LMX2594 frequency planning: the synthesiser's power-up list, the register
// frames of a retune and the frequency those frames really produce.
// Frequencies are in MHz here (GetHWFrequency alone takes and gives Hz).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pxg41_cal_format.h"

// The table counts unless the first byte of all three tables is erased.
bool CBBTablePresent(const PxgCBBData& cbb);

// 24-bit synthesiser frame: address in bits 16..22, data in bits 0..15.
constexpr std::uint32_t LMXFrame(int reg, int data) {
  return (static_cast<std::uint32_t>(reg & 0x7F) << 16) | static_cast<std::uint32_t>(data & 0xFFFF);
}

constexpr int kLMXConfigTable2Size = 19;
extern const std::uint32_t LMXConfigTable2[kLMXConfigTable2Size];
// The power-up list with the multiplexed output switched to read-back, sent
// before the factory VCO sweep.
extern const std::uint32_t LMXCBBSweepConfig[kLMXConfigTable2Size];

// Data-sheet VCO core table, index = core 1..7 (index 0 unused).
extern const double VCO_FCoreMinTable[8];
extern const double VCO_FCoreMaxTable[8];
extern const double VCO_CCoreMinTable[8];
extern const double VCO_CCoreMaxTable[8];
extern const double VCO_ACoreMinTable[8];
extern const double VCO_ACoreMaxTable[8];
extern const double VCOCoreBoundaryTable[6];

// Index 1..395 of the VCO table entry used for a VCO frequency.
int CBBEntryIndex(double vcoMHz);

// Division selected by an R75 channel-divider code; 0 for codes the chip
// does not have.
int LMXChannelDivision(int code);

// Everything a retune decides, kept so that the frames and the produced
// frequency come from one computation.
struct LMXPlan {
  bool valid = false;        // false: request not finite, not positive or not plannable
  bool frames = false;       // false: PXG52 low-frequency path (no synthesiser frames)
  int band = 0;
  double outMHz = 0.0;       // output stage frequency h
  double vcoMHz = 0.0;       // v
  int divider = 0;           // d, as passed to GetBestDenominator
  int chanDivCode = 0;       // c
  bool vcoDirect = false;    // PXG52 band 3 with the output taken straight from the VCO
  int core = 0;
  int vcoSel = 0, capCtrl = 0, dacISet = 0;
  bool fromCBB = false;
  std::uint32_t n = 0, num = 0, den = 0;
  double producedMHz = 0.0;  // what the synthesiser makes (digital tuning on: also the reported value)
};

// Plans a retune of f MHz; cbb may be null (data-sheet VCO presets).
LMXPlan PlanLMX2594(double fMHz, bool digitalTuning, bool isPxg52, const PxgCBBData* cbb);

// Smallest-error denominator for a fractional-N fraction (13 up to a limit
// that grows with the divider and the frequency).
int GetBestDenominator(double fraction, int divider, double freqMHz);

class LMX2594 {
 public:
  static constexpr int kInitializeWords = 2 + kLMXConfigTable2Size;
  static constexpr int kMaxRetuneWords = 14;

  static void AddInitialize(int& index, std::uint32_t* words);
  static void AddLMXCommand(int& index, std::uint32_t* words, std::uint32_t frame);
  // Appends the retune frames (13 on PXG41, 14 on PXG52, none on PXG52 at or
  // below 17.5 MHz) and, with digital tuning on, replaces freqMHz by the
  // frequency produced. A request that is not finite, not positive or beyond
  // what the synthesiser can make appends nothing and returns false.
  static bool SetFrequency(int& index, std::uint32_t* words, double& freqMHz, bool digitalTuning,
                           bool isPxg52, const PxgCBBData& cbb);
  // Hz in, Hz out: the frequency the unit really produces for a request
  // (the request itself when it cannot be planned).
  static double GetHWFrequency(double freqHz, bool digitalTuning, bool isPxg52, const PxgCBBData& cbb);

 private:
  static bool _SetFrequencyCBB(int& index, std::uint32_t* words, double& freqMHz, bool digitalTuning,
                               bool isPxg52, const PxgCBBData& cbb);
  static bool _SetFrequencyNoCBB(int& index, std::uint32_t* words, double& freqMHz, bool digitalTuning,
                                 bool isPxg52);
};

// Appends the frames of a plan (used by both retune forms).
void AppendLMXPlanFrames(const LMXPlan& plan, bool isPxg52, int& index, std::uint32_t* words);

// Factory sweep: the fractional setting of row m (VCO at 4 m MHz), found by
// bisection of the fraction to within 2^-8.
struct CBBSweepSetting {
  std::uint32_t n, num, den;
};
constexpr int kCBBSweepRows = 396;
constexpr std::uint32_t CBBSweepRowMHz(int row) { return 1870u + 5u * static_cast<std::uint32_t>(row); }
CBBSweepSetting CBBSweepFraction(std::uint32_t m);
// Rows above this m are beyond the VCO and are recorded as zeros.
constexpr std::uint32_t kCBBSweepLastMeasured = 3755;

// Exported (factory use): measures the per-unit VCO table on the unit with
// serial number 11111111. 0 on success, -1 when no such unit connects. Rows
// whose synthesiser does not lock carry zeros.
constexpr int kCBBSweepSerial = 11111111;
int pxgGetCBBTable(std::vector<std::vector<std::uint32_t>>& rows);
