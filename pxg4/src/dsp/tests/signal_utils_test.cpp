/*
 * Pins the exact numbers returned by the complex-sample helpers and the exact bytes they store in
 * 16-bit IQ files. The in-memory tests call a helper and compare its result directly. The file
 * tests share a fixture that provides a temporary directory and raw byte access. Saving and
 * reading are first checked separately against hand-written hex, so the later round trip cannot
 * hide an error that both directions share.
 */
#include "dsp/signal_utils.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace {

TEST(AveragePowerDBM, DecibelsRelativeToFullScale) {
  // Power is the squared magnitude, so phase does not matter: 1 and i both give 1, which is 0 dB.
  const c32 unit[2] = {c32(1, 0), c32(0, 1)};
  EXPECT_DOUBLE_EQ(AveragePowerDBM(unit, 2), 0.0);
  // Each sample has power 0.25 + 0.25 = 0.5, and 10*log10(0.5) is about -3.0103 dB.
  const std::vector<c32> half(10, c32(0.5f, 0.5f));
  EXPECT_NEAR(AveragePowerDBM(half.data(), 10), 10 * std::log10(0.5), 1e-12);
  EXPECT_NEAR(AveragePowerDBM(half.data(), 10), -3.0103, 1e-4);
  const c32 mixed[2] = {c32(1, 1), c32(0, 0)};  // mean power 1
  EXPECT_NEAR(AveragePowerDBM(mixed, 2), 0.0, 1e-15);
  // There is no mean over zero or fewer samples, so the result is NaN rather than a level.
  EXPECT_TRUE(std::isnan(AveragePowerDBM(unit, 0)));
  EXPECT_TRUE(std::isnan(AveragePowerDBM(unit, -3)));
}

TEST(ApplyRiseFallTime, FourRampSamplesEachSide) {
  const auto out = ApplyRiseFallTime({c32(1, 1)});
  // One sample grows to 4 + 1 + 4 = 9, because both ramps scale copies of that same sample.
  const float f[9] = {0.309f, 0.587f, 0.809f, 0.951f, 1.0f, 0.951f, 0.809f, 0.587f, 0.309f};
  ASSERT_EQ(out.size(), 9u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], c32(f[i], f[i]));

  // Distinct first and last samples show which one feeds each ramp: outputs 0-3 scale block[0],
  // 4-6 are the block unchanged, and 7-10 scale block[2] downwards.
  const std::vector<c32> block = {c32(2, -1), c32(5, 5), c32(-4, 3)};
  const auto o2 = ApplyRiseFallTime(block);
  ASSERT_EQ(o2.size(), 11u);
  EXPECT_EQ(o2[0], c32(2 * 0.309f, -1 * 0.309f));
  EXPECT_EQ(o2[3], c32(2 * 0.951f, -1 * 0.951f));
  EXPECT_EQ(o2[4], block[0]);
  EXPECT_EQ(o2[6], block[2]);
  EXPECT_EQ(o2[7], c32(-4 * 0.951f, 3 * 0.951f));
  EXPECT_EQ(o2[10], c32(-4 * 0.309f, 3 * 0.309f));
  // Without an edge sample to scale, no ramp is added.
  EXPECT_TRUE(ApplyRiseFallTime({}).empty());
}

TEST(DoubleVectorSize, AppendsACopy) {
  std::vector<c32> v = {c32(1, 0), c32(2, 0), c32(3, 0)};
  doubleVectorSize(v);
  EXPECT_EQ(v, (std::vector<c32>{c32(1, 0), c32(2, 0), c32(3, 0), c32(1, 0), c32(2, 0), c32(3, 0)}));
  // The size doubles per call, so two calls take one element to four.
  std::vector<float> f = {7};
  doubleVectorSize(f);
  doubleVectorSize(f);
  EXPECT_EQ(f, (std::vector<float>{7, 7, 7, 7}));
  std::vector<float> e;
  doubleVectorSize(e);
  EXPECT_TRUE(e.empty());
}

TEST(GetDefaultChannelFilter, FifteenTapsWithUnitTapSeven) {
  const auto t = GetDefaultChannelFilter();
  ASSERT_EQ(t.Size(), 15);
  // Tap 7 is the centre of 15, with seven zeros on each side.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(t[i], i == 7 ? c32(1, 0) : c32(0, 0));
}

// GoogleTest builds a new fixture object for each test, so files written by one test are not
// visible to another.
class IQFile : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return dir_.filePath(name); }
  // Uses EXPECT because ASSERT can only be used in functions returning void.
  static QByteArray ReadAll(const QString& p) {
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }
  // A failed ASSERT here leaves only this helper; the calling test continues.
  static void WriteAll(const QString& p, const QByteArray& b) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(b), b.size());
  }
  QTemporaryDir dir_;
};

TEST_F(IQFile, SaveWritesLittleEndianSixteenBitPairs) {
  const c32 s[1] = {c32(0.5f, -0.5f)};
  ASSERT_TRUE(SaveIQAsBinary_16sc(Path("a.bin"), s, 1));
  // 0.5 * 32768 = 16384 = 0x4000, stored low byte first as 00 40; -0.5 gives 0xC000, stored as 00
  // C0. The real part comes first.
  EXPECT_EQ(ReadAll(Path("a.bin")), QByteArray::fromHex("0040 00C0"));
}

TEST_F(IQFile, SaveRoundsSaturatesAndWritesNaNAsZero) {
  const c32 s[3] = {c32(1.0f, -1.0f), c32(2.0f, -3.0f), c32(std::nanf(""), 1.0f / 65536)};
  ASSERT_TRUE(SaveIQAsBinary_16sc(Path("b.bin"), s, 3));
  // 1.0 -> 32767, -1.0 -> -32768, beyond full scale saturates, NaN -> 0,
  // half an LSB rounds to even (0).
  EXPECT_EQ(ReadAll(Path("b.bin")), QByteArray::fromHex("FF7F 0080 FF7F 0080 0000 0000"));
}

TEST_F(IQFile, SaveTruncatesAnExistingFile) {
  // One sample takes 4 bytes, so a final size of 4 proves that the 100 old bytes are gone.
  WriteAll(Path("c.bin"), QByteArray(100, 'x'));
  const c32 s[1] = {c32(0, 0)};
  ASSERT_TRUE(SaveIQAsBinary_16sc(Path("c.bin"), s, 1));
  EXPECT_EQ(ReadAll(Path("c.bin")).size(), 4);
}

TEST_F(IQFile, SaveReportsFailures) {
  const c32 s[2] = {c32(0.1f, 0.2f), c32(0.3f, 0.4f)};
  EXPECT_FALSE(SaveIQAsBinary_16sc(Path("no/such/dir/x.bin"), s, 2));
  // A full device: every write fails with ENOSPC, which must not be reported
  // as a saved file.
  if (QFile::exists("/dev/full")) {
    // These 8 bytes can sit in QFile's buffer, so the error may only appear when the data is
    // flushed.
    EXPECT_FALSE(SaveIQAsBinary_16sc("/dev/full", s, 2));
  }
}

TEST_F(IQFile, ReadAppliesScaleAndRoundTrips) {
  WriteAll(Path("d.bin"), QByteArray::fromHex("0040 00C0"));
  std::vector<c32> out;
  ASSERT_TRUE(ReadBinaryIQFromFile_16sc(Path("d.bin"), out, 1.0));
  EXPECT_EQ(out, (std::vector<c32>{c32(0.5f, -0.5f)}));
  // The vector still holds the previous result, so this also shows that reading replaces the
  // content instead of appending.
  ASSERT_TRUE(ReadBinaryIQFromFile_16sc(Path("d.bin"), out, 2.0));
  EXPECT_EQ(out, (std::vector<c32>{c32(1.0f, -1.0f)}));

  std::vector<c32> many;
  // Amplitudes of 0.9 and 0.7 stay below full scale, so saturation cannot add to the rounding
  // error.
  for (int i = 0; i < 1000; ++i) many.push_back(c32(std::sin(i * 0.01f) * 0.9f, std::cos(i * 0.02f) * -0.7f));
  ASSERT_TRUE(SaveIQAsBinary_16sc(Path("e.bin"), many.data(), 1000));
  ASSERT_TRUE(ReadBinaryIQFromFile_16sc(Path("e.bin"), out, 1.0));
  ASSERT_EQ(out.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    // Rounding to the nearest step of 1/32768 is off by at most half a step; 1e-9 is slack for
    // floating-point arithmetic.
    EXPECT_NEAR(out[i].real(), many[i].real(), 0.5 / 32768 + 1e-9);
    EXPECT_NEAR(out[i].imag(), many[i].imag(), 0.5 / 32768 + 1e-9);
  }
}

TEST_F(IQFile, ReadEmptyFileGivesEmptyVector) {
  WriteAll(Path("f.bin"), QByteArray());
  // Starts non-empty so that an untouched vector would fail the check.
  std::vector<c32> out = {c32(1, 1)};
  ASSERT_TRUE(ReadBinaryIQFromFile_16sc(Path("f.bin"), out, 1.0));
  EXPECT_TRUE(out.empty());
}

TEST_F(IQFile, ReadIgnoresTrailingPartialSample) {
  // A sample is 4 bytes, so 1 to 3 extra bytes cover every possible partial length.
  for (int extra = 1; extra <= 3; ++extra) {
    WriteAll(Path("g.bin"), QByteArray::fromHex("0040 00C0") + QByteArray(extra, '\x7f'));
    std::vector<c32> out;
    ASSERT_TRUE(ReadBinaryIQFromFile_16sc(Path("g.bin"), out, 1.0));
    EXPECT_EQ(out, (std::vector<c32>{c32(0.5f, -0.5f)}));
  }
}

TEST_F(IQFile, ReadFailuresLeaveOutputUnchanged) {
  WriteAll(Path("h.bin"), QByteArray::fromHex("0040 00C0"));
  const std::vector<c32> before = {c32(3, 3), c32(4, 4)};
  std::vector<c32> out = before;
  EXPECT_FALSE(ReadBinaryIQFromFile_16sc(Path("missing.bin"), out, 1.0));
  // The file itself is readable here, so the refusal comes from the scale alone.
  EXPECT_FALSE(ReadBinaryIQFromFile_16sc(Path("h.bin"), out, std::nan("")));
  EXPECT_FALSE(ReadBinaryIQFromFile_16sc(Path("h.bin"), out, INFINITY));
  EXPECT_FALSE(ReadBinaryIQFromFile_16sc(Path("h.bin"), out, 1e300));  // overflows float
  EXPECT_FALSE(ReadBinaryIQFromFile_16sc(dir_.path(), out, 1.0));      // a folder
  EXPECT_EQ(out, before);
}

}  // namespace
