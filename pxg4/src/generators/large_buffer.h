#pragma once
// Waveforms of hundreds of megabytes are written page by page right after
// they are allocated (file loads, a run's padded copy, a flattened sequence).
// Asking for 2 MB pages makes that 512 times fewer page faults, which
// dominate such a load otherwise. Only a hint: the memory works either way.

#include "pxk/types.h"

void AdviseHugePages(c32* samples, int n);
