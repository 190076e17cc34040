#pragma once
// Synthetic factory calibration of a simulated unit.
//
// Written byte by byte from the block layout's offsets (it does not use the
// device library's structures), with values that follow closed forms: every
// table is affine in the RF frequency, the temperature and the configuration
// or baseband offset, so interpolation and extrapolation reproduce the closed
// form exactly, and tests can compare lookups with these functions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devsim.h"  // model numbers kModelPxg41, kModelPxg52

namespace devsim {

constexpr std::int32_t kSimCalDate = 20240115;

struct CalImageOptions {
  bool calibrated = true;   // false: the calibration pages stay erased
  bool vcoTable = true;     // false: the VCO table pages stay erased
  std::int32_t date = kSimCalDate;
  bool badChecksum = false;  // PXG52: the stored checksum is off by one
};

// Applies one unit option of PXG_SIM_UNITS ("nocal", "novco", "date0",
// "date=N", "badsum"); false for an unknown one.
bool ParseCalOption(const std::string& option, CalImageOptions* out);

// Flash layout of the calibration (byte offsets into the unit's flash).
constexpr std::size_t kSimCalFlashOffset = 512 * 1024;
std::size_t SimCalFlashBytes(int model);   // calibration bytes kept in flash
std::size_t SimCbbFlashOffset(int model);  // first of the two VCO table pages

// Temperature of table set t (0..5), degrees C: 20, 25, ... 45.
double SimCalTemp(int t);
// RF grid of the model in MHz (309 or 1010 points).
std::vector<double> SimRFGridMHz(int model);

// Closed forms at any RF frequency (MHz) and temperature (degrees C).
double SimRFAmpl(double fMHz, double tempC, int config);
double SimFlatness(double fMHz, double tempC, double offsetMHz);
double SimImbalanceAmp(double fMHz, double tempC, double offsetMHz);
double SimImbalancePhase(double fMHz, double tempC, double offsetMHz);
// I/Q offsets per table set and RF grid index; the PXG52 adds a term per
// RF grid index and attenuator index. All carry fractional parts.
double SimIQOffsetI(int t, int r);
double SimIQOffsetQ(int t, int r);
double SimIQOffsetAttenI(int r, int atten);
double SimIQOffsetAttenQ(int r, int atten);

constexpr std::uint16_t kSimDacCountsPerPPM = 4200;
// The PXG41 reference DAC log holds these three values, then free entries.
constexpr std::uint16_t kSimDacLog[3] = {42000, 42100, 42250};

// VCO table entry i (VCO frequency 7480 + 20 i MHz).
std::uint8_t SimVcoSel(int i);
std::uint8_t SimCapCtrl(int i);
std::uint8_t SimDacISet(int i);

// The calibration bytes as the flash holds them (SimCalFlashBytes long; for a
// PXG52 the block without its last 256 KiB).
std::vector<std::uint8_t> BuildCalImage(int model, const CalImageOptions& options);
// The 2048 stored bytes of the VCO table.
std::vector<std::uint8_t> BuildCbbImage();

// Writes both into a unit's whole flash (erased areas stay 0xFF).
void WriteCalImage(int model, const CalImageOptions& options, std::vector<std::uint8_t>& flash);

}  // namespace devsim
