#include "filter_chain.h"

#include <algorithm>

#include "filter.h"
#include "filter_simd.h"
#include "freq_tuner.h"
#include "imbalance_correct_single.h"

static_assert(kFilterTileOutput <= FilterMultiPass::kTileSize, "a tile fits the interpolator's scratch");

void RunFilterChain(FilterMultiPass& interpolator, IQFreqTuner_32fc& tuner, ImageRejectPair* pair,
                    const ImbalanceCorrectSingle* single, c32* in, int inCount, c32* out, int outCount,
                    double scale) {
  const int ratio = interpolator.State().ResampleRatio();
  const int tileIn = std::max(1, kFilterTileOutput / ratio);
  // Each tile is made in the interpolator's cache-resident scratch and then
  // streamed to out, which lies in a ring far larger than the caches: its
  // lines are then written once instead of read, modified and written.
  c32* tile = interpolator.Tile();
  for (int done = 0; done < inCount; done += tileIn) {
    const int k = std::min(tileIn, inCount - done);
    const long at = static_cast<long>(done) * ratio;
    interpolator.Work(in + done, tile, k, scale);
    // A flush sends (and so shifts and corrects) only the first outCount.
    const int n = static_cast<int>(std::min<long>(static_cast<long>(k) * ratio, outCount - at));
    if (n > 0) {
      tuner.Tune_I(tile, n);
      if (single) {
        single->Adjust_I(tile, n);
      } else if (pair) {
        pair->Apply_I(tile, n);
      }
    }
    filter_simd::StreamCopy(reinterpret_cast<const float*>(tile), reinterpret_cast<float*>(out + at),
                            static_cast<long>(k) * ratio);
  }
}
