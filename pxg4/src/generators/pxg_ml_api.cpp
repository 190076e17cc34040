/*
 * Answers each call of the waveform library binding with a constant: loading reports success while
 * the loaded query stays false, so a successful load does not mean that a generator will deliver
 * samples.
 */
#include "generators/pxg_ml_api.h"

PxgMLFunction pxgMLInitializeFn = nullptr;
PxgMLFunction pxgMLTerminateFn = nullptr;
PxgMLFunction pxgMLInternalGenWLANaxFn = nullptr;
PxgMLFunction pxgMLInternalGenLTETestModelFn = nullptr;
PxgMLFunction pxgMLInternalGenLTEDLRMCFn = nullptr;
PxgMLFunction pxgMLInternalFreeMemoryFn = nullptr;

bool pxgMLLoadDLL() { return true; }

bool pxgMLIsDLLLoaded() { return false; }

// The output is not cleared, so a caller that takes an empty vector as failure must pass in an
// empty one.
bool pxgMLGenWLANax(std::vector<c32>&, const char*, int, const char*, double, int, int, int,
                    const std::vector<std::uint8_t>&, int) {
  return false;
}

bool pxgMLGenLTETestModel(std::vector<c32>&, const char*, const char*, int, const char*, int, int) { return false; }

bool pxgMLGenLTEDLRMC(std::vector<c32>&, double&, const char*, int, const std::vector<std::uint8_t>&, const char*, int,
                      int) {
  return false;
}
