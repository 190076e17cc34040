#pragma once
// The binding of the external waveform library that makes 802.11ax and LTE
// waveforms. That library exists only for 64-bit Windows: on this platform
// the binding loads nothing and looks for no file; every generator reports
// failure at once and leaves its outputs as they were, and the six
// entry-point slots stay null.
//
// Callers do not read the success flag: an empty output vector is the
// failure. Bit inputs hold one bit (0 or 1) per byte.

#include <cstdint>
#include <vector>

#include "pxk/types.h"

// Entry points a loader fills when the library is present. Nothing sets or
// reads them here.
using PxgMLFunction = void (*)();
extern PxgMLFunction pxgMLInitializeFn;
extern PxgMLFunction pxgMLTerminateFn;
extern PxgMLFunction pxgMLInternalGenWLANaxFn;
extern PxgMLFunction pxgMLInternalGenLTETestModelFn;
extern PxgMLFunction pxgMLInternalGenLTEDLRMCFn;
extern PxgMLFunction pxgMLInternalFreeMemoryFn;

// True: there is nothing to load.
bool pxgMLLoadDLL();
// False: the library is never loaded.
bool pxgMLIsDLLLoaded();

// One 802.11ax HE single-user packet. `bandwidth` "CBW20" or "CBW40",
// `coding` "LDPC" or "BCC", `guardIntervalUs` 0.8, 1.6 or 3.2, `ltfSize` 1, 2
// or 4. False here, `out` untouched.
bool pxgMLGenWLANax(std::vector<c32>& out, const char* bandwidth, int mcs, const char* coding, double guardIntervalUs,
                    int ltfSize, int scramblerInit, int windowLength, const std::vector<std::uint8_t>& payloadBits,
                    int payloadBytes);
// An E-UTRA test model. False here, `out` untouched.
bool pxgMLGenLTETestModel(std::vector<c32>& out, const char* model, const char* bandwidth, int cellId,
                          const char* duplex, int subframes, int windowLength);
// A downlink reference measurement channel; `sampleRate` receives the rate
// of the samples. False here, `out` and `sampleRate` untouched.
bool pxgMLGenLTEDLRMC(std::vector<c32>& out, double& sampleRate, const char* channel, int cellId,
                      const std::vector<std::uint8_t>& dataBits, const char* duplex, int subframes, int windowLength);
