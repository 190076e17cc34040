#pragma once
// What sets the two models apart, in one table. A unit takes its row when it
// is opened (from its USB product id), and the code asks the row instead of
// asking which model it talks to.

#include <cstdint>

#include "pxg_api.h"

struct Pxg41CalData;
struct Pxg52CalData;
struct PxgCalIQ;

namespace pxg {

// Read-only pointers into the calibration block of a model. Tables are laid
// out [temperature][RF step][...] with rfSteps steps.
struct CalView {
  int rfSteps = 0;
  const std::uint16_t* dacLog = nullptr;           // PXG_DAC_LOG_ENTRIES
  const std::uint16_t* dacCountsPerPPM = nullptr;  // one value
  const float* measuredTemp = nullptr;             // PXG_CAL_TEMPS
  const float* rfAmpl = nullptr;                   // [t][r][PXG41_RF_CONFIGS]
  const PxgCalIQ* iqOffset = nullptr;              // [t][r]
  const PxgCalIQ* iqOffsetAtten = nullptr;         // [r][PXG52_ATTEN_STEPS]; null: none
  const float* iqAmpFlatness = nullptr;            // [t][r][PXG_BB_POINTS]
  const float* iqImbalanceAmp = nullptr;
  const float* iqImbalancePhase = nullptr;
};

// The inputs of the control word(s) sent with every path change.
struct ControlWordInputs {
  bool dac3x = false;
  int atten = 0;
  bool internalRef = true;
  double freqHz = 0.0;
  int gain = 0;
  bool rfOff = false;
  bool lowFreqUpper = false;
};

struct ModelTraits {
  PxgDeviceType type;
  std::uint16_t productId;
  double minFrequencyHz;
  double maxFrequencyHz;
  int flashPages;
  int calPages;      // pages of the calibration block in flash
  int cbbFirstPage;  // first page of the synthesiser band table
  int gainIndexMax;
  // The synthesiser-free path at and below 17.5 MHz.
  bool lowFrequencyPath;
  // The carrier-leak correction depends on the attenuator step, so a level
  // change carries its offset.
  bool iqOffsetPerAttenuator;
  // The reference DAC's history lives on its own flash page.
  bool dacLogPage;
  // Timer that holds the samples around a level change, in seconds.
  double levelChangeSeconds;
  // Writes the control words into words (at most 16); returns their count.
  int (*controlWords)(std::uint32_t* words, const ControlWordInputs& in);
  CalView (*calView)(const Pxg41CalData& pxg41, const Pxg52CalData& pxg52);
};

// The row of a model (PXG41 for any value that is not PXG52).
const ModelTraits& Traits(PxgDeviceType type);
// The row of a USB product id; null for a product that is not one of ours.
const ModelTraits* TraitsOfProduct(std::uint16_t productId);

}  // namespace pxg
