/*
 * Holds one row of limits, flash layout and function pointers per model, and finds the row by
 * device type or USB product id. The function pointers give both models one signature for building
 * control words and for viewing their calibration block.
 */
#include "model.h"

#include "pxg41_cal_format.h"
#include "pxg41_cmds.h"
#include "usb.h"

namespace pxg {
namespace {

int ControlWords41(std::uint32_t* words, const ControlWordInputs& in) {
  words[0] = BuildControlValue41(in.dac3x, in.atten, in.internalRef, in.freqHz, in.gain, in.rfOff);
  return 1;
}

int ControlWords52(std::uint32_t* words, const ControlWordInputs& in) {
  int index = 0;
  AddControlValues52(index, words, in.dac3x, in.atten, in.internalRef, in.freqHz, in.gain, in.rfOff,
                     in.lowFreqUpper);
  return index;
}

// The view only points into b, so b must outlive it. iqOffsetAtten stays null unless the caller
// sets it.
template <class Block>
CalView ViewOf(const Block& b, int rfSteps) {
  CalView v;
  v.rfSteps = rfSteps;
  v.dacLog = b.dacLog;
  v.dacCountsPerPPM = &b.dacCountsPerPPM;
  v.measuredTemp = b.measuredTemp;
  v.rfAmpl = &b.rfAmpl[0][0][0];
  v.iqOffset = &b.iqOffset[0][0];
  v.iqAmpFlatness = &b.iqAmpFlatness[0][0][0];
  v.iqImbalanceAmp = &b.iqImbalanceAmp[0][0][0];
  v.iqImbalancePhase = &b.iqImbalancePhase[0][0][0];
  return v;
}

CalView View41(const Pxg41CalData& b, const Pxg52CalData&) { return ViewOf(b, PXG41_RF_STEPS); }

CalView View52(const Pxg41CalData&, const Pxg52CalData& b) {
  CalView v = ViewOf(b, PXG52_RF_STEPS);
  v.iqOffsetAtten = &b.iqOffsetAtten[0][0];
  return v;
}

// Values are positional and must follow the member order of ModelTraits; Traits relies on PXG41
// being row 0 and PXG52 row 1.
const ModelTraits kModels[] = {
    {PXG41, kPxg41ProductId, 30e6, 6e9, 4096, PXG41_CAL_PAGES, PXG41_CBB_FIRST_PAGE, 2, false, false, true, 0.00001,
     ControlWords41, View41},
    {PXG52, kPxg52ProductId, 100e3, 20e9, 8192, PXG52_CAL_PAGES, PXG52_CBB_FIRST_PAGE, 3, true, true, false, 0.00025,
     ControlWords52, View52},
};

}  // namespace

const ModelTraits& Traits(PxgDeviceType type) { return type == PXG52 ? kModels[1] : kModels[0]; }

const ModelTraits* TraitsOfProduct(std::uint16_t productId) {
  for (const ModelTraits& m : kModels)
    if (m.productId == productId) return &m;
  return nullptr;
}

}  // namespace pxg
