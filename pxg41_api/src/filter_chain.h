#pragma once
// The filter thread's work on one block of submitted samples: interpolation
// to the output rate, the digital frequency shift, then the imbalance
// correction (the image-reject pair, or the single-point correction).

#include "pxk/types.h"

class FilterMultiPass;
class IQFreqTuner_32fc;
class ImageRejectPair;
class ImbalanceCorrectSingle;

// Output samples per tile: 256 KiB of samples, which together with the
// interpolator's intermediate stages and the filters' histories stays well
// inside a core's L2 cache.
constexpr int kFilterTileOutput = 32768;

// Interpolates inCount samples of in (scaled in place by scale x ratio) into
// inCount x ratio samples of out, then shifts and corrects the first
// outCount of them; pair or single (exactly one given, or neither for no
// correction). The block goes through all stages tile by tile, one pass over
// memory; every stage keeps its state across calls, so the result does not
// depend on the tiling.
void RunFilterChain(FilterMultiPass& interpolator, IQFreqTuner_32fc& tuner, ImageRejectPair* pair,
                    const ImbalanceCorrectSingle* single, c32* in, int inCount, c32* out, int outCount,
                    double scale);
