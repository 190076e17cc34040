// The calibration load at open against the simulated instrument: which pages
// are read, when the cache file is used, written or refused, and what the
// Calibration ends up holding.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <initializer_list>
#include <iterator>

#include "api_test_support.h"
#include "cal.h"
#include "cal_test_util.h"
#include "usb.h"

namespace {

using caltest::TempHome;

// Each number must equal the one in the unit text below it: Load connects and reads the counters
// by serial, while Attach hands the simulator only the text.
const int kCal41 = 10000001;
const int kCal52 = 20000002;
const int kErased41 = 10000003;
const int kBadSum52 = 20000004;
const int kDate041 = 10000005;
const int kNoVco41 = 10000006;
const int kErased52 = 20000007;
const int kHighDate41 = 10000008;

// Unit texts of PXG_SIM_UNITS; each test attaches only the units it uses,
// since every attached unit carries a whole flash image.
const char* kUnitCal41 = "PXG41:10000001";
const char* kUnitCal52 = "PXG52:20000002";
const char* kUnitErased41 = "PXG41:10000003:nocal";
const char* kUnitBadSum52 = "PXG52:20000004:badsum";
const char* kUnitDate041 = "PXG41:10000005:date0";
const char* kUnitNoVco41 = "PXG41:10000006:novco";
const char* kUnitErased52 = "PXG52:20000007:nocal";
// With the top bit set, this date is -2147483648 when read as signed and 2147483648 when read as
// unsigned, which is the difference DatesCompareUnsigned relies on.
const char* kUnitHighDate41 = "PXG41:10000008:date=0x80000000";

// A file that cannot be opened gives an empty vector, not an error, so a size check has to come
// before a comparison that walks the bytes.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct LoadResult {
  int status = 0;
  std::uint64_t pageReads = 0;
};

// SetUp attaches no unit. A test calls Attach with the units it needs and then goes through Load,
// which expects the serial to be attached already.
class CalLoad : public ::testing::Test {
 protected:
  void SetUp() override { libseam::SetVirtualSleep(true); }

  static void Attach(std::initializer_list<const char*> units) {
    std::string text;
    // The std::string around u makes the plus a string concatenation instead of pointer
    // arithmetic. The emptiness test runs before the append, so two units give
    // "PXG41:10000001,PXG52:20000002" with no leading comma.
    for (const char* u : units) text += (text.empty() ? "" : ",") + std::string(u);
    ASSERT_TRUE(devsim::Reset(devsim::Config{text, "", "instant", ""})) << text;
  }
  void TearDown() override { libseam::SetVirtualSleep(false); }

  // One open's worth of loading: connect, SPI mode on, load, disconnect.
  LoadResult Load(int serial, PxgDeviceType model, Calibration& cal, PxgCBBData& cbb) {
    LoadResult r;
    USBDevice usb;
    EXPECT_TRUE(usb.Connect(serial));
    EXPECT_EQ(usb.SetSpiMode(true), 0);
    // The model has to be set before the load, because a Calibration refuses a block of the other
    // model and starts out as a PXG41.
    cal.SetDeviceType(model);
    // The counter is sampled after the connect and the SPI switch, so the difference covers
    // LoadCalibration alone, and earlier loads of the same unit do not add to it.
    const std::uint64_t before = apitest::UnitCounters(std::to_string(serial)).pageReads;
    r.status = LoadCalibration(usb, cal, cbb, model, serial);
    r.pageReads = apitest::UnitCounters(std::to_string(serial)).pageReads - before;
    usb.SetSpiMode(false);
    usb.Disconnect();
    return r;
  }

  // For tests that look only at the status and the page count; the loaded tables are dropped on
  // return.
  LoadResult Load(int serial, PxgDeviceType model) {
    Calibration cal;
    std::unique_ptr<PxgCBBData> cbb(new PxgCBBData());
    return Load(serial, model, cal, *cbb);
  }

  // GoogleTest builds a new fixture for each test, so this member is new each time too. The page
  // counts below rely on starting without a cache file.
  TempHome home;
};

TEST_F(CalLoad, FirstOpenReadsTheFlashAndCachesTheBlockByteForByte) {
  Attach({kUnitCal41, kUnitCal52});
  struct Case {
    int serial;
    PxgDeviceType model;
    int devsimModel;
    // Three pages are read on every successful load, and the rest is the block. At 1024 bytes a
    // page, 1536 pages make the 1572864 bytes of the PXG41 file. The 5120 pages of a PXG52 make
    // 5242880 of its 5505024 bytes.
    std::uint64_t pages;
  } const cases[] = {{kCal41, PXG41, devsim::kModelPxg41, 3 + 1536},
                     {kCal52, PXG52, devsim::kModelPxg52, 3 + 5120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    Calibration cal;
    std::unique_ptr<PxgCBBData> cbb(new PxgCBBData());
    const LoadResult r = Load(c.serial, c.model, cal, *cbb);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.pageReads, c.pages);

    const std::vector<std::uint8_t> image = devsim::BuildCalImage(c.devsimModel, {});
    const std::string path = c.model == PXG52 ? home.File52(c.serial) : home.File41(c.serial);
    const std::vector<std::uint8_t> file = ReadWholeFile(path);
    // This has to stop the test on a mismatch, since the comparisons below read the file's bytes
    // up to the image and block lengths without a bound of their own.
    ASSERT_EQ(file.size(), c.model == PXG52 ? 5505024u : 1572864u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin()));
    if (c.model == PXG52) {
      // The part without flash pages keeps the default block's bytes.
      std::unique_ptr<Pxg52CalData> def(new Pxg52CalData());
      const auto* d = reinterpret_cast<const std::uint8_t*>(def.get());
      EXPECT_TRUE(std::equal(file.begin() + image.size(), file.end(), d + image.size()));
      std::unique_ptr<Pxg52CalData> held(new Pxg52CalData());
      cal.GetCalData(*held);
      // The block in memory and the one on disk must agree over their full length, including the
      // part that did not come from flash.
      EXPECT_EQ(std::memcmp(held.get(), file.data(), file.size()), 0);
    } else {
      std::unique_ptr<Pxg41CalData> held(new Pxg41CalData());
      cal.GetCalData(*held);
      EXPECT_EQ(std::memcmp(held.get(), file.data(), file.size()), 0);
      EXPECT_EQ(cal.GetDACSetting(), devsim::kSimDacLog[2]);
    }
    const std::vector<std::uint8_t> vco = devsim::BuildCbbImage();
    EXPECT_EQ(std::memcmp(cbb.get(), vco.data(), vco.size()), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(CalLoad, EqualDatesReadOnlyThreePagesAndDeletingTheCacheReadsAgain) {
  Attach({kUnitCal41, kUnitCal52});
  for (auto [serial, model] : {std::pair<int, PxgDeviceType>{kCal41, PXG41}, {kCal52, PXG52}}) {
    SCOPED_TRACE(serial);
    // The first load only fills the cache; the exact count is checked elsewhere.
    EXPECT_GT(Load(serial, model).pageReads, 3u);
    Calibration cal;
    std::unique_ptr<PxgCBBData> cbb(new PxgCBBData());
    const LoadResult second = Load(serial, model, cal, *cbb);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.pageReads, 3u);
    // 22.5 degrees and 1010 MHz both fall halfway between table points, so a correct value here
    // shows that the tables taken from the cache file interpolate properly, not just that a file
    // was found.
    cal.SetTemp(22.5f);
    cal.SetFrequency(1010e6);
    EXPECT_NEAR(cal.GetAmplFlatness(0), devsim::SimFlatness(1010, 22.5, 0), 1e-6);

    const std::string path = model == PXG52 ? home.File52(serial) : home.File41(serial);
    ASSERT_EQ(unlink(path.c_str()), 0);
    // Without the file there is no date to compare with, so the whole block is read again and the
    // cache is written anew.
    EXPECT_EQ(Load(serial, model).pageReads, model == PXG52 ? 3u + 5120 : 3u + 1536);
    EXPECT_TRUE(model == PXG52 ? CorrectionFileExists52(serial) : CorrectionFileExists41(serial));
  }
}

TEST_F(CalLoad, ErasedCalibrationKeepsTheDefaultsAndWritesNoCache) {
  Attach({kUnitErased41, kUnitErased52});
  for (auto [serial, model, status] : {std::tuple<int, PxgDeviceType, int>{kErased41, PXG41, 0},
                                       {kErased52, PXG52, 3}}) {
    SCOPED_TRACE(serial);
    Calibration cal;
    std::unique_ptr<PxgCBBData> cbb(new PxgCBBData());
    const LoadResult r = Load(serial, model, cal, *cbb);
    EXPECT_EQ(r.status, status);  // a blank PXG52 has no valid checksum either
    // The count stays at three because an erased block is recognised before its pages are read.
    EXPECT_EQ(r.pageReads, 3u);
    // Both names are checked, so a file written under the other model's name would also be caught.
    EXPECT_FALSE(CorrectionFileExists41(serial));
    EXPECT_FALSE(CorrectionFileExists52(serial));
    EXPECT_EQ(cal.GetDACSetting(), 42654);
    EXPECT_DOUBLE_EQ(cal.GetImbalanceAmp(1e6), 1.0);
    EXPECT_EQ(cal.GetRFConfig(-200).attenIndex, 15);
  }
}

TEST_F(CalLoad, BadChecksumGivesStatusThreeAndIsNeverCached) {
  Attach({kUnitBadSum52});
  Calibration cal;
  std::unique_ptr<PxgCBBData> cbb(new PxgCBBData());
  const LoadResult r = Load(kBadSum52, PXG52, cal, *cbb);
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(CorrectionFileExists52(kBadSum52));
  // The unit still works with the block it carries.
  std::unique_ptr<Pxg52CalData> held(new Pxg52CalData());
  cal.GetCalData(*held);
  EXPECT_EQ(held->calDate, devsim::kSimCalDate);
  // With nothing cached, the next open reads the flash again.
  EXPECT_EQ(Load(kBadSum52, PXG52).pageReads, 3u + 5120);
}

TEST_F(CalLoad, CacheFileFailingItsChecksumIsDiscarded) {
  Attach({kUnitCal52});
  ASSERT_EQ(Load(kCal52, PXG52).status, 0);
  const std::string path = home.File52(kCal52);
  std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  // One flipped bit leaves the file's length unchanged and touches no date, so the checksum is all
  // that can reject the file.
  bytes[100000] ^= 0x01;  // inside the summed tables
  {
    // The inner scope closes the stream, which flushes the bytes to disk before the next load
    // opens the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const LoadResult r = Load(kCal52, PXG52);
  // A bad cache file is not reported: the status describes the block read from flash, which is
  // good.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.pageReads, 3u + 5120);
  std::unique_ptr<Pxg52CalData> again(new Pxg52CalData());
  ASSERT_TRUE(GetCorrectionsFromFile(kCal52, again.get()));
  EXPECT_EQ(ComputeChecksum52(*again), again->checksum);
}

TEST_F(CalLoad, DatesCompareUnsigned) {
  Attach({kUnitCal41, kUnitHighDate41});
  // Flash 0x80000000 against a cache of 20240115: the flash is newer.
  std::unique_ptr<Pxg41CalData> older = caltest::Synthetic41();
  // Saving directly plants a cache file without a load, so the two dates can be chosen
  // independently. A signed comparison would call the flash older here and stop after three pages.
  ASSERT_TRUE(SaveCorrectionFile(kHighDate41, older.get()));
  Calibration cal;
  std::unique_ptr<PxgCBBData> cbb(new PxgCBBData());
  EXPECT_EQ(Load(kHighDate41, PXG41, cal, *cbb).pageReads, 3u + 1536);
  std::unique_ptr<Pxg41CalData> cached(new Pxg41CalData());
  ASSERT_TRUE(GetCorrectionsFromFile(kHighDate41, cached.get()));
  EXPECT_EQ(CalDateOf(*cached), 0x80000000u);

  // A cache of 0x80000000 against flash of 20240115: the cache is newer.
  devsim::CalImageOptions high;
  high.date = std::int32_t(0x80000000u);
  std::unique_ptr<Pxg41CalData> newer = caltest::Synthetic41(high);
  // The synthetic log ends at entry 2, so filling entry 3 makes 43000 the last used value and
  // therefore what GetDACSetting returns.
  newer->dacLog[3] = 43000;  // tells the cached block from the flash one
  ASSERT_TRUE(SaveCorrectionFile(kCal41, newer.get()));
  Calibration cal2;
  EXPECT_EQ(Load(kCal41, PXG41, cal2, *cbb).pageReads, 3u);
  EXPECT_EQ(cal2.GetDACSetting(), 43000);
}

TEST_F(CalLoad, MissingOrShortCacheForcesTheFlashReadEvenForDateZero) {
  Attach({kUnitCal41, kUnitDate041});
  // Flash date 0 and no cache: the calibration is read, not left at defaults.
  Calibration cal;
  std::unique_ptr<PxgCBBData> cbb(new PxgCBBData());
  // Zero is newer than no other unsigned date, so the dates alone could not trigger this read; the
  // absence of a file has to do it.
  EXPECT_EQ(Load(kDate041, PXG41, cal, *cbb).pageReads, 3u + 1536);
  cal.SetTemp(20.0f);
  cal.SetFrequency(1000e6);
  EXPECT_NEAR(cal.GetImbalanceAmp(0), devsim::SimImbalanceAmp(1000, 20, 0), 1e-6);
  EXPECT_EQ(Load(kDate041, PXG41).pageReads, 3u);  // now cached, equal dates

  // A short cache file counts as absent.
  const std::string path = home.File41(kCal41);
  ASSERT_EQ(Load(kCal41, PXG41).status, 0);
  // One byte short is enough: the file must have the exact block length to count.
  ASSERT_EQ(truncate(path.c_str(), 1572864 - 1), 0);
  EXPECT_EQ(Load(kCal41, PXG41).pageReads, 3u + 1536);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1572864);
}

TEST_F(CalLoad, NamedPipeAtTheCachePathNeverBlocksAndCountsAsNoCache) {
  Attach({kUnitCal41, kUnitCal52});
  for (auto [serial, model] : {std::pair<int, PxgDeviceType>{kCal41, PXG41}, {kCal52, PXG52}}) {
    SCOPED_TRACE(serial);
    const std::string path = model == PXG52 ? home.File52(serial) : home.File41(serial);
    // mkfifo needs an existing folder, and an empty path would mean that the cache folder cannot
    // be used.
    ASSERT_FALSE(GetCorrectionFilePath().empty());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, so the load runs on its own thread
    // where a hang can be timed. The launch policy forces that thread; a deferred task would not
    // start until get(). The bindings are copied under new names because C++17 lambdas cannot
    // capture structured bindings.
    std::future<LoadResult> r = std::async(std::launch::async, [&, s = serial, m = model] { return Load(s, m); });
    // A blocked load never ends; a slow one (sanitizers, a crowded machine)
    // ends well within the bound.
    if (r.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      ADD_FAILURE() << "the load blocked on the pipe";
      // Give the blocked open a writer so the test can end.
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
    const LoadResult got = r.get();
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.pageReads, model == PXG52 ? 3u + 5120 : 3u + 1536);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the pipe is replaced by the cache file";
  }
}

TEST_F(CalLoad, MissingVcoTableLeavesTheRecordErased) {
  Attach({kUnitNoVco41});
  Calibration cal;
  std::unique_ptr<PxgCBBData> cbb(new PxgCBBData());
  // A missing VCO table is no error: the status is 0 and the calibration is still cached, while
  // the record shows the 0xFF of erased flash.
  EXPECT_EQ(Load(kNoVco41, PXG41, cal, *cbb).status, 0);
  EXPECT_EQ(cbb->vcoSel[0], 0xFF);
  EXPECT_EQ(cbb->capCtrl[0], 0xFF);
  EXPECT_EQ(cbb->dacISet[0], 0xFF);
  EXPECT_TRUE(CorrectionFileExists41(kNoVco41));
}

TEST_F(CalLoad, FlashFailureFailsTheLoadAndLeavesNothingBehind) {
  // The Nth page read stalls: page 512, a VCO page, or one inside the block.
  for (int nth : {1, 2, 3, 700}) {
    SCOPED_TRACE(nth);
    Attach({kUnitCal41});
    ASSERT_TRUE(devsim::SetFaults(std::to_string(kCal41), "stall=0xC3:" + std::to_string(nth)));
    Calibration cal;
    std::unique_ptr<PxgCBBData> cbb(new PxgCBBData());
    const LoadResult r = Load(kCal41, PXG41, cal, *cbb);
    EXPECT_EQ(r.status, PXG_STATUS_USB_ERROR);
    EXPECT_FALSE(CorrectionFileExists41(kCal41));
    // 42654 is the default setting, so the partly read block did not reach the Calibration.
    EXPECT_EQ(cal.GetDACSetting(), 42654);
    EXPECT_EQ(cbb->word, 1u);
  }
}

TEST_F(CalLoad, UnusableCacheFolderMeansTheFlashIsReadEveryTime) {
  Attach({kUnitCal41});
  // A file where the folder should be.
  const std::string home2 = home.Path() + "/other";
  ASSERT_EQ(mkdir(home2.c_str(), 0700), 0);
  { std::ofstream(home2 + "/.dorvane") << "not a folder"; }
  libseam::SetHomeDirectory(home2);
  EXPECT_EQ(GetCorrectionFilePath(), "");
  // The second round shows that the first one cached nothing, and status 0 shows that failing to
  // cache does not fail the load.
  for (int k = 0; k < 2; ++k) {
    const LoadResult r = Load(kCal41, PXG41);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.pageReads, 3u + 1536);
  }
}

TEST_F(CalLoad, CacheFileOfAnotherUserIsIgnored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  Attach({kUnitCal41});
  std::unique_ptr<Pxg41CalData> planted = caltest::Synthetic41();
  planted->calDate = 0x7FFFFFFF;  // would win on its date
  ASSERT_TRUE(SaveCorrectionFile(kCal41, planted.get()));
  // The content is valid and the date would win, so the changed owner is the only ground for
  // ignoring the file.
  ASSERT_EQ(chown(home.File41(kCal41).c_str(), 4242, 4242), 0);
  EXPECT_FALSE(CorrectionFileExists41(kCal41));
  EXPECT_EQ(Load(kCal41, PXG41).pageReads, 3u + 1536);
  struct stat st {};
  ASSERT_EQ(stat(home.File41(kCal41).c_str(), &st), 0);
  // The test runs only as root, so a file written by this process belongs to user 0.
  EXPECT_EQ(st.st_uid, 0u);  // replaced by our own file
}

}  // namespace
