/*
 * Forwards this layer's aligned allocation and release to the pxk memory functions.
 */
#include "dsp/dsp_vec.h"

namespace DSP {

void* AlignedMalloc(unsigned long bytes) { return pxk::AlignedMalloc(bytes); }
void AlignedFree(void* p) { pxk::AlignedFree(p); }

}  // namespace DSP
