#include "filter_chain.h"

#include <algorithm>

#include "filter.h"
#include "freq_tuner.h"
#include "imbalance_correct_single.h"

void RunFilterChain(FilterMultiPass& interpolator, IQFreqTuner_32fc& tuner, ImageRejectPair* pair,
                    const ImbalanceCorrectSingle* single, c32* in, int inCount, c32* out, int outCount,
                    double scale) {
  const int ratio = interpolator.State().ResampleRatio();
  const int tileIn = std::max(1, kFilterTileOutput / ratio);
  for (int done = 0; done < inCount; done += tileIn) {
    const int k = std::min(tileIn, inCount - done);
    const long at = static_cast<long>(done) * ratio;
    c32* tile = out + at;
    interpolator.Work(in + done, tile, k, scale);
    // A flush sends (and so shifts and corrects) only the first outCount.
    const int n = static_cast<int>(std::min<long>(static_cast<long>(k) * ratio, outCount - at));
    if (n <= 0) continue;
    tuner.Tune_I(tile, n);
    if (single) {
      single->Adjust_I(tile, n);
    } else if (pair) {
      pair->Apply_I(tile, n);
    }
  }
}
