// The model table: rows found by the simulated instrument's product ids, and
// each row's calibration view reading the fields of its own block at the
// right place.

#include "model.h"

#include <gtest/gtest.h>

#include <memory>

#include "devsim.h"
#include "pxg41_cal_format.h"

namespace {

TEST(ModelTable, RowsByProductId) {
  const pxg::ModelTraits* a = pxg::TraitsOfProduct(devsim::kProductIdPxg41);
  const pxg::ModelTraits* b = pxg::TraitsOfProduct(devsim::kProductIdPxg52);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->type, PXG41);
  EXPECT_EQ(b->type, PXG52);
  EXPECT_EQ(&pxg::Traits(PXG41), a);
  EXPECT_EQ(&pxg::Traits(PXG52), b);
  EXPECT_EQ(pxg::TraitsOfProduct(0), nullptr);
  EXPECT_EQ(pxg::TraitsOfProduct(9), nullptr);
  // The frequency range each model is clamped to.
  EXPECT_EQ(a->minFrequencyHz, 30e6);
  EXPECT_EQ(a->maxFrequencyHz, 6e9);
  EXPECT_EQ(b->minFrequencyHz, 100e3);
  EXPECT_EQ(b->maxFrequencyHz, 20e9);
}

// Marks one element of every table with a value of its own and checks the
// view finds it through its flat indexing.
template <class Block>
void CheckView(const pxg::ModelTraits& m, int rfSteps, bool attenTable) {
  auto a = std::make_unique<Pxg41CalData>();
  auto b = std::make_unique<Pxg52CalData>();
  Block& blk = *[&]() -> Block* {
    if constexpr (std::is_same_v<Block, Pxg41CalData>)
      return a.get();
    else
      return b.get();
  }();
  const int t = PXG_CAL_TEMPS - 2, r = rfSteps - 3, c = 7, k = PXG_BB_POINTS - 1;
  blk.measuredTemp[t] = 41.5f;
  blk.rfAmpl[t][r][c] = -12.25f;
  blk.iqOffset[t][r] = {3.0f, -4.0f};
  blk.iqAmpFlatness[t][r][k] = 0.5f;
  blk.iqImbalanceAmp[t][r][k] = 1.5f;
  blk.iqImbalancePhase[t][r][k] = -0.125f;
  blk.dacCountsPerPPM = 321;
  blk.dacLog[5] = 4242;
  const pxg::CalView v = m.calView(*a, *b);
  EXPECT_EQ(v.rfSteps, rfSteps);
  EXPECT_EQ(v.measuredTemp[t], 41.5f);
  EXPECT_EQ(v.rfAmpl[(static_cast<long>(t) * rfSteps + r) * PXG41_RF_CONFIGS + c], -12.25f);
  EXPECT_EQ(v.iqOffset[static_cast<long>(t) * rfSteps + r].q, -4.0f);
  const long bb = (static_cast<long>(t) * rfSteps + r) * PXG_BB_POINTS + k;
  EXPECT_EQ(v.iqAmpFlatness[bb], 0.5f);
  EXPECT_EQ(v.iqImbalanceAmp[bb], 1.5f);
  EXPECT_EQ(v.iqImbalancePhase[bb], -0.125f);
  EXPECT_EQ(*v.dacCountsPerPPM, 321);
  EXPECT_EQ(v.dacLog[5], 4242);
  EXPECT_EQ(v.iqOffsetAtten != nullptr, attenTable);
}

TEST(ModelTable, CalibrationViewReadsItsOwnBlock) {
  CheckView<Pxg41CalData>(pxg::Traits(PXG41), PXG41_RF_STEPS, false);
  CheckView<Pxg52CalData>(pxg::Traits(PXG52), PXG52_RF_STEPS, true);
}

}  // namespace
