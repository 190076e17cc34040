/*
 * Exercises playback of a list of sample files as an endless sequence of blocks, along with the
 * settings and the file listing that feed it. A StreamingSource gets the listed files, a rate and
 * a scale in percent; Start opens what it can, and each Next returns one block with the position
 * reached in the list, wrapping to the first file after the last. Most tests write small files
 * with known values, so that a block's first sample shows which file and offset it came from.
 * Errors go to a shared record that the tests read with TakeErrors.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <unistd.h>

#include "arb_test_support.h"
#include "generators/streaming_source.h"

using arbtest::Bytes;
using arbtest::Clamped;
using arbtest::TempFiles;

namespace {

// The error record outlives a single test, so it is cleared on both sides to keep one test's
// messages out of the next. The aliases of this fixture only give groups of tests their own suite
// names.
class StreamingTest : public ::testing::Test {
 protected:
  void SetUp() override { SysErr::ClearErrors(); }
  void TearDown() override { SysErr::ClearErrors(); }
};

// A 16-bit file whose sample k is (base + k, -(base + k)) / 32768.
std::string Numbered16(int n, int base) {
  Bytes b;
  for (int k = 0; k < n; ++k) b.I16(base + k).I16(-(base + k));
  return b.b;
}

// The sample count is taken as given and not checked against the file, which lets tests list files
// that are missing or whose contents differ.
StreamingFileInfo Listed(int id, const QString& path, int type, std::int64_t samples) {
  StreamingFileInfo f;
  f.id = id;
  f.path = path;
  f.type = type;
  f.samples = samples;
  return f;
}

using StreamingSettingsTest = StreamingTest;

TEST_F(StreamingSettingsTest, ClampsWithTheirTextsAndRefusesNonFinite) {
  StreamingSettings s;
  // A setter returns true even when it clamps; the clamp shows in the stored value and in one
  // error text. False means the value was refused and the old one kept, without an error text.
  EXPECT_TRUE(StreamingSetSampleRate(s, 60e6));
  EXPECT_EQ(s.sampleRate, 54e6);
  EXPECT_TRUE(StreamingSetSampleRate(s, 100));
  EXPECT_EQ(s.sampleRate, 12500);
  EXPECT_TRUE(StreamingSetSampleRate(s, 1e6));
  EXPECT_TRUE(StreamingSetIQScale(s, 0));
  EXPECT_EQ(s.iqScale, 0.001);
  EXPECT_TRUE(StreamingSetIQScale(s, 2e7));
  EXPECT_EQ(s.iqScale, 1e7);
  EXPECT_TRUE(StreamingSetIQScale(s, 100));
  EXPECT_EQ(arbtest::TakeErrors(),
            (QStringList{Clamped("Streaming sample rate clamped"), Clamped("Streaming sample rate clamped"),
                         Clamped("Streaming I/Q scale clamped"), Clamped("Streaming I/Q scale clamped")}));
  EXPECT_FALSE(StreamingSetSampleRate(s, std::nan("")));
  EXPECT_FALSE(StreamingSetIQScale(s, INFINITY));
  EXPECT_EQ(s.sampleRate, 1e6);
  EXPECT_EQ(s.iqScale, 100);
  EXPECT_TRUE(arbtest::TakeErrors().isEmpty());
}

TEST(StreamingChunk, FortyMillisecondsTruncated) {
  EXPECT_EQ(StreamingChunkSize(50e6), 2000000);
  EXPECT_EQ(StreamingChunkSize(12500), 500);
  // 12524 x 0.04 is 500.96, which is cut to 500. A rate that is not a number still gives a size of
  // 1, not zero.
  EXPECT_EQ(StreamingChunkSize(12524), 500);
  EXPECT_EQ(StreamingChunkSize(54e6), 2160000);
  EXPECT_EQ(StreamingChunkSize(std::nan("")), 1);
}

using StreamingSourceTest = StreamingTest;

TEST_F(StreamingSourceTest, FilesInListOrderWithThePosition) {
  // Two files of 1000 samples at 12500 samples per second: blocks of 500,
  // positions 25, 50, 75, then 0 as the list starts again.
  TempFiles tmp;
  const QString a = tmp.Write("a.iq", Numbered16(1000, 0));
  const QString b = tmp.Write("b.iq", Numbered16(1000, 5000));
  // The ids run against the list order on purpose: file b with id 7 comes first, so playback must
  // follow the list and not the ids.
  StreamingSource src({Listed(7, b, StreamingBinary16sc, 1000), Listed(3, a, StreamingBinary16sc, 1000)}, 12500, 100);
  ASSERT_TRUE(src.Start());
  EXPECT_EQ(src.ChunkSize(), 500);
  EXPECT_EQ(src.TotalSamples(), 2000);

  // The position is the percentage reached after the block: 500 of 2000 samples is 25. The block
  // that finishes the list reports 0, not 100.
  const double positions[] = {25, 50, 75, 0, 25, 50, 75, 0};
  const int firsts[] = {5000, 5500, 0, 500, 5000, 5500, 0, 500};
  for (int k = 0; k < 8; ++k) {
    const StreamingBlock blk = src.Next();
    ASSERT_EQ(blk.count, 500) << k;
    EXPECT_EQ(blk.position, positions[k]) << k;
    EXPECT_EQ(blk.samples[0], c32(firsts[k] / 32768.0f, -firsts[k] / 32768.0f)) << k;
    EXPECT_EQ(blk.samples[499], c32((firsts[k] + 499) / 32768.0f, -(firsts[k] + 499) / 32768.0f)) << k;
  }
  EXPECT_TRUE(arbtest::TakeErrors().isEmpty());
}

TEST_F(StreamingSourceTest, LongFilesGoInWholeChunksThenTheRest) {
  // 5,000,000 samples at 50 MS/s: 2,000,000, 2,000,000, 1,000,000.
  TempFiles tmp;
  // A 16-bit I/Q sample takes 4 bytes, so the sparse file gets its full length without 20 MB being
  // written.
  const QString big = tmp.Sparse(QStringLiteral("big.iq"), 5000000LL * 4);
  const QString small = tmp.Write("small.iq", Numbered16(10, 1));
  StreamingSource src({Listed(0, big, StreamingBinary16sc, 5000000), Listed(1, small, StreamingBinary16sc, 10)}, 50e6,
                      100);
  ASSERT_TRUE(src.Start());
  std::vector<int> counts;
  for (int k = 0; k < 5; ++k) counts.push_back(src.Next().count);
  // A block does not run over into the next file: the remaining 1,000,000 samples and the 10 of
  // the small file come separately, although both would fit in one chunk.
  EXPECT_EQ(counts, (std::vector<int>{2000000, 2000000, 1000000, 10, 2000000}));
}

TEST_F(StreamingSourceTest, ScaleAppliesToEveryComponent) {
  TempFiles tmp;
  const QString f = tmp.Write("f.bin", Bytes().F32(0.5f).F32(-1.0f).F32(2.0f).F32(0.25f).b);
  const QString w = tmp.Write("w.iq", Numbered16(2, 16384));
  StreamingSource half({Listed(0, f, StreamingBinary32fc, 2)}, 12500, 50);
  ASSERT_TRUE(half.Start());
  const StreamingBlock b = half.Next();
  ASSERT_EQ(b.count, 2);
  EXPECT_EQ(b.samples[0], c32(0.25f, -0.5f));
  EXPECT_EQ(b.samples[1], c32(1.0f, 0.125f));

  StreamingSource same({Listed(0, w, StreamingBinary16sc, 2)}, 12500, 100);
  ASSERT_TRUE(same.Start());
  const StreamingBlock s = same.Next();
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(s.samples[0], c32(0.5f, -0.5f));
}

TEST_F(StreamingSourceTest, FilesThatNoLongerOpenAreLeftOutButCounted) {
  TempFiles tmp;
  const QString a = tmp.Write("a.iq", Numbered16(100, 0));
  const QString fifo = tmp.Fifo(QStringLiteral("pipe.iq"));
  ASSERT_FALSE(fifo.isEmpty());
  QElapsedTimer t;
  t.start();
  // Four kinds of entry: a missing path, a FIFO, a good file and a directory listed as a WAV.
  // Opening a FIFO for reading can block until a writer appears, which the time limit below would
  // reveal.
  StreamingSource src({Listed(0, tmp.Path("gone.iq"), StreamingBinary16sc, 100), Listed(1, fifo, StreamingBinary16sc, 0),
                       Listed(2, a, StreamingBinary16sc, 100), Listed(3, tmp.Dir(), StreamingWav, 0)},
                      12500, 100);
  ASSERT_TRUE(src.Start());
  EXPECT_LT(t.elapsed(), 5000);  // the FIFO was not opened
  EXPECT_EQ(src.OpenFiles(), 1);
  const StreamingBlock b = src.Next();
  EXPECT_EQ(b.count, 100);
  // Counting alone would give 100 of 200, or 50; the wrap to 0 comes from reaching the last file
  // that opened.
  EXPECT_EQ(b.position, 0.0);  // end of the list; the total counted 200 samples
  EXPECT_EQ(src.Next().count, 100);
}

TEST_F(StreamingSourceTest, AListWithoutSamplesStopsWithARecord) {
  TempFiles tmp;
  const QString e1 = tmp.Write("e1.iq", "");
  const QString e2 = tmp.Write("e2.iq", "abc");  // less than one sample
  StreamingSource none({Listed(0, e1, StreamingBinary16sc, 0), Listed(1, e2, StreamingBinary16sc, 0)}, 1e6, 100);
  // A failed Start leaves the source usable: Next returns an empty block, and the two calls
  // together leave a single error.
  EXPECT_FALSE(none.Start());
  EXPECT_EQ(none.Next().count, 0);
  EXPECT_EQ(arbtest::TakeErrors(),
            QStringList{QStringLiteral("-6,Invalid operation;Streaming stopped: the listed files hold no samples")});

  StreamingSource missing({Listed(0, tmp.Path("none.iq"), StreamingBinary16sc, 10)}, 1e6, 100);
  EXPECT_FALSE(missing.Start());
  EXPECT_EQ(arbtest::TakeErrors().size(), 1);
}

TEST_F(StreamingSourceTest, EmptyFilesAmongOthersAreSkipped) {
  TempFiles tmp;
  const QString e = tmp.Write("e.iq", "");
  const QString a = tmp.Write("a.iq", Numbered16(3, 0));
  StreamingSource src({Listed(0, e, StreamingBinary16sc, 0), Listed(1, a, StreamingBinary16sc, 3)}, 12500, 100);
  ASSERT_TRUE(src.Start());
  // Every round gives the 3 samples directly, with no empty block for the skipped file, since a
  // count of 0 is what a stopped source returns.
  for (int k = 0; k < 4; ++k) {
    const StreamingBlock b = src.Next();
    EXPECT_EQ(b.count, 3);
    EXPECT_EQ(b.position, 0.0);
  }
  EXPECT_TRUE(arbtest::TakeErrors().isEmpty());
}

TEST_F(StreamingSourceTest, AWavPromisingMoreThanItHoldsPlaysWhatItHolds) {
  TempFiles tmp;
  // The data chunk claims 1,000,000 frames; 6 are written.
  Bytes wav;
  // The header describes 16-bit PCM in two channels at 48000 frames per second, 4 bytes a frame,
  // so the 4000000 bytes claimed for the data stand for 1,000,000 frames.
  wav.Text("RIFF").U32(0).Text("WAVE").Text("fmt ").U32(16).U16(1).U16(2).U32(48000).U32(192000).U16(4).U16(16);
  wav.Text("data").U32(4000000);
  for (int k = 0; k < 6; ++k) wav.I16(k * 1000).I16(0);
  const QString path = tmp.Write("short.wav", wav.b);
  StreamingSource src({Listed(0, path, StreamingWav, 6)}, 12500, 100);
  ASSERT_TRUE(src.Start());
  // Several rounds show that the source returns to the first frame after the real end of the data,
  // and does not wait for the promised frames.
  for (int round = 0; round < 3; ++round) {
    const StreamingBlock b = src.Next();
    ASSERT_EQ(b.count, 6);
    EXPECT_EQ(b.samples[5], c32(5000 / 32768.0f, 0));
    EXPECT_EQ(b.position, 0.0);
  }
}

TEST_F(StreamingSourceTest, FilesEmptiedDuringARunEndItInsteadOfSpinning) {
  TempFiles tmp;
  const QString a = tmp.Write("a.iq", Numbered16(1000, 0));
  StreamingSource src({Listed(0, a, StreamingBinary16sc, 1000)}, 12500, 100);
  ASSERT_TRUE(src.Start());
  EXPECT_EQ(src.Next().count, 500);
  // The file is emptied while the source has it open and half played. The next call finds nothing
  // to read even after wrapping, so it must record one error and return, and later calls stay
  // empty.
  ASSERT_EQ(::truncate(QFile::encodeName(a).constData(), 0), 0);
  EXPECT_EQ(src.Next().count, 0);
  EXPECT_EQ(arbtest::TakeErrors().size(), 1);
  EXPECT_EQ(src.Next().count, 0);
}

}  // namespace

namespace {

TEST(StreamingFileList, ListsWhatOpensAndFollowsTheRows) {
  TempFiles tmp;
  const QString a = tmp.Write("a.iq", Numbered16(10, 0));
  const QString c = tmp.Write("c.iq", Numbered16(30, 0));
  QStringList failed;
  // A path that does not open is reported in the failed list and takes no place in the result; the
  // list pointer may be null, as in the second call.
  const auto files = ListStreamingFiles(StreamingBinary16sc, {a, tmp.Path("b.iq"), c}, &failed);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(failed, QStringList{tmp.Path("b.iq")});
  EXPECT_EQ(files[0].path, a);
  EXPECT_EQ(files[0].samples, 10);
  EXPECT_EQ(files[1].samples, 30);
  EXPECT_EQ(files[1].type, StreamingBinary16sc);
  EXPECT_GT(files[1].id, files[0].id);
  const auto more = ListStreamingFiles(StreamingBinary16sc, {a}, nullptr);
  ASSERT_EQ(more.size(), 1u);
  EXPECT_GT(more[0].id, files[1].id);  // the counter is never reset

  // Rows are given as ids in display order. The unknown id -7 is dropped, and the other two come
  // back swapped, c before a.
  const auto rows = StreamingFilesInRowOrder(files, {files[1].id, -7, files[0].id});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].path, c);
  EXPECT_EQ(rows[1].path, a);
}

}  // namespace
