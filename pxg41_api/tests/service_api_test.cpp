// Service calls against the simulated instrument: what each call does to the
// unit's NOR flash, and exactly which pages and sectors it touches, judged by
// the instrument's own flash bytes and counters.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "cal_image.h"
#include "cal_test_util.h"
#include "pxg41_cal_format.h"
#include "pxg_api.h"
#include "pxg_api_service.h"

namespace {

// Drives the service calls on two simulated units and judges them by the simulator's own flash
// bytes and counters, not by what the API reports alone. The fixture attaches the units with a
// fresh cache folder, a test opens handles by serial number, and Touched wraps calls to turn the
// counter change into a Delta of page reads, page writes and sector erases. FlashBytes supplies
// the contents to compare before and after. Flash state carries over between steps of one test, so
// the order of clear, write and read matters: a page write cannot turn 0 bits back to 1. The
// closing tests load the shared library and look up its exported names.
const std::string kSerial41 = "10000001";
const std::string kSerial52 = "20000002";
// Bytes per flash page. With 256 pages to a sector, sector s starts at page s * 256, so sector 2
// starts at page 512, byte 524288.
constexpr int kPage = 1024;

struct Delta {
  // The order reads, writes, erases is relied on by the brace lists in the tests: Delta{1, 2, 0}
  // is one page read and two page writes. The zero defaults make Delta{} mean that the flash was
  // not touched.
  std::uint64_t reads = 0, writes = 0, erases = 0;
  bool operator==(const Delta& o) const { return reads == o.reads && writes == o.writes && erases == o.erases; }
};

// Lets a failed EXPECT_EQ on two Deltas print the three counts by name instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Delta& d) {
  return os << "{reads " << d.reads << ", writes " << d.writes << ", erases " << d.erases << "}";
}

// Runs f and reports the flash pages and sectors it touched on that unit.
Delta Touched(const std::string& serial, const std::function<void()>& f) {
  // Both snapshots are totals for this one unit, so work done on another unit during f does not
  // show in the result. Checks placed inside f still report as usual.
  const devsim::Counters before = apitest::UnitCounters(serial);
  f();
  const devsim::Counters after = apitest::UnitCounters(serial);
  return {after.pageReads - before.pageReads, after.pageWrites - before.pageWrites,
          after.sectorErases - before.sectorErases};
}

// Reads through the simulator, not the API, so it needs no handle and does not depend on the calls
// under test. The check is an EXPECT because gtest's ASSERT macros can't be used in a function
// that returns a value.
std::vector<std::uint8_t> FlashBytes(const std::string& serial, int firstPage, int pages) {
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(devsim::ReadFlashBytes(serial, std::size_t(firstPage) * kPage, std::size_t(pages) * kPage, &out));
  return out;
}

// Erased NOR flash reads as 0xFF. An empty vector also counts as erased, so callers must ask for
// at least one page for the answer to mean anything.
bool AllErased(const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes)
    if (b != 0xFF) return false;
  return true;
}

// Gives a view of the block's raw storage for memcmp against flash bytes. The pointer is borrowed
// and is valid only as long as the block lives.
template <class Block>
const std::uint8_t* BytesOf(const Block& b) {
  return reinterpret_cast<const std::uint8_t*>(&b);
}

// Owns the cache folder and the misuse baseline for one test. Every test starts with one PXG41 and
// one PXG52 attached; a test that needs other units calls Attach again, before it opens the
// handles it will use.
class Service : public ::testing::Test {
 protected:
  void SetUp() override { Attach("PXG41:10000001,PXG52:20000002"); }
  void TearDown() override {
    // Closing comes before the misuse check so that a transfer mishandled during the close itself
    // is counted too.
    apitest::CloseAll();
    EXPECT_EQ(devsim::MisuseCount(), misuse_) << "a transfer was freed or reused while in flight";
  }

  void Attach(const std::string& units) {
    apitest::UseUnits(units);
    // Each test gets its own cache folder, so blocks written by one test never
    // stand in for the flash of the next.
    home_.reset();
    // The old folder object is destroyed by the empty reset before this one is built. A single
    // reset(new ...) would build the new one first and run the old one's destructor last, after
    // the new folder was already set up.
    home_.reset(new caltest::TempHome());
    // The count is compared with this baseline and not with zero, so what was counted before this
    // attach is not blamed on the current test.
    misuse_ = devsim::MisuseCount();
  }

  // The simulator names units by text and the API opens them by number, so the same constant
  // serves both. The text must be numeric, since std::stoi throws otherwise.
  int Open(const std::string& serial) { return apitest::OpenSerial(std::stoi(serial)); }

  std::unique_ptr<caltest::TempHome> home_;
  std::uint64_t misuse_ = 0;
};

// ---- frame -----------------------------------------------------------------------

TEST_F(Service, EveryHandleCallRefusesABadHandle) {
  // A handle that was valid once and is now closed is the third kind of bad handle, next to one
  // below the range and one that was never opened.
  const int closed = Open(kSerial41);
  ASSERT_EQ(pxgCloseDevice(closed), 0);
  std::unique_ptr<Pxg41CalData> b41(new Pxg41CalData());
  std::unique_ptr<Pxg52CalData> b52(new Pxg52CalData());
  std::unique_ptr<PxgCBBData> cbb(new PxgCBBData());
  std::vector<std::uint8_t> page(kPage, 0);
  int date = 0, count = 0;
  uint16_t dac = 0;
  bool has = false;
  // All other arguments are valid, such as page 600 and sector 4 which both models have, so a -2
  // can come only from the handle. The lambdas hold the buffers above by reference. A new service
  // call that takes a handle belongs in this table.
  const std::vector<std::pair<const char*, std::function<PxgStatus(int)>>> calls = {
      {"SetAdjustMode", [&](int h) { return pxgSetAdjustMode(h, true, 1); }},
      {"SetCalData41", [&](int h) { return pxgSetCalData(h, *b41); }},
      {"SetCalData52", [&](int h) { return pxgSetCalData(h, *b52); }},
      {"GetCalData41", [&](int h) { return pxgGetCalData(h, *b41); }},
      {"GetCalData52", [&](int h) { return pxgGetCalData(h, *b52); }},
      {"GetCalDate", [&](int h) { return pxgGetCalDate(h, &date); }},
      {"CalSetDAC", [&](int h) { return pxgCalSetDAC(h, 42000); }},
      {"CalGetDAC", [&](int h) { return pxgCalGetDAC(h, &dac); }},
      {"GetAvailableDACWrites", [&](int h) { return pxgGetAvailableDACWrites(h, count); }},
      {"CalSetGainAtten", [&](int h) { return pxgCalSetGainAtten(h, 1, 1); }},
      {"CalSetGainAttenScale", [&](int h) { return pxgCalSetGainAttenScale(h, 1, 1, 0.5); }},
      {"MemSetSpiMode", [&](int h) { return pxgMemSetSpiMode(h, true); }},
      {"MemReadFlashPage", [&](int h) { return pxgMemReadFlashPage(h, 600, page.data()); }},
      {"MemWriteFlashPage", [&](int h) { return pxgMemWriteFlashPage(h, 600, page.data()); }},
      {"MemClearFlashPage", [&](int h) { return pxgMemClearFlashPage(h, 4); }},
      {"WriteNewDACToFlash", [&](int h) { return pxgWriteNewDACToFlash(h, 42000); }},
      {"MemClearFX3", [&](int h) { return pxgMemClearFX3(h); }},
      {"MemHasFX3", [&](int h) { return pxgMemHasFX3(h, has); }},
      {"MemWriteFX3", [&](int h) { return pxgMemWriteFX3(h, "x", 1); }},
      {"MemClearAdjustments", [&](int h) { return pxgMemClearAdjustments(h); }},
      {"MemHasAdjustments", [&](int h) { return pxgMemHasAdjustments(h, has); }},
      {"MemReadAdjustments41", [&](int h) { return pxgMemReadAdjustments(h, *b41); }},
      {"MemReadAdjustments52", [&](int h) { return pxgMemReadAdjustments(h, *b52); }},
      {"MemWriteAdjustments41", [&](int h) { return pxgMemWriteAdjustments(h, *b41); }},
      {"MemWriteAdjustments52", [&](int h) { return pxgMemWriteAdjustments(h, *b52); }},
      {"MemClearCBB", [&](int h) { return pxgMemClearCBB(h); }},
      {"MemHasCBB", [&](int h) { return pxgMemHasCBB(h, has); }},
      {"MemWriteCBB", [&](int h) { return pxgMemWriteCBB(h, *cbb); }},
  };
  // 4096 pages are the whole flash of a PXG41. The byte comparison at the end complements the
  // counters.
  const std::vector<std::uint8_t> flash = FlashBytes(kSerial41, 0, 4096);
  for (const auto& call : calls)
    for (int h : {-1, 8, closed}) {
      // The counters are checked after each call and handle, so a stray flash access is pinned to
      // the call that made it. The loop variable call is named in the message for the same reason.
      const Delta d = Touched(kSerial41, [&] { EXPECT_EQ(call.second(h), -2) << call.first << " handle " << h; });
      EXPECT_EQ(d, Delta{}) << call.first;
    }
  EXPECT_EQ(FlashBytes(kSerial41, 0, 4096), flash);
}

TEST_F(Service, NullPointersAreRefusedBeforeAnythingHappens) {
  // The handle is valid here, so -3 shows that the null pointer is what was refused. The other
  // arguments are in range as well.
  const int h = Open(kSerial41);
  const Delta d = Touched(kSerial41, [&] {
    EXPECT_EQ(pxgGetCalDate(h, nullptr), -3);
    EXPECT_EQ(pxgCalGetDAC(h, nullptr), -3);
    EXPECT_EQ(pxgMemReadFlashPage(h, 600, nullptr), -3);
    EXPECT_EQ(pxgMemWriteFlashPage(h, 600, nullptr), -3);
    EXPECT_EQ(pxgMemWriteFX3(h, nullptr, 4), -3);
    bool ok = true;
    EXPECT_EQ(pxgBootStrapDevice(nullptr, ok), -3);
  });
  EXPECT_EQ(d, Delta{});
}

TEST_F(Service, PresenceCountsOpenUnitsToo) {
  EXPECT_TRUE(pxgDeviceIsPresent());
  const int a = Open(kSerial41);
  const int b = Open(kSerial52);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Both attached units are open at this point, so a presence test that looked only for units
  // still free to open would answer false.
  EXPECT_TRUE(pxgDeviceIsPresent());
  // The handles are closed before the unit list is replaced, so none of them outlives its
  // simulated unit.
  apitest::CloseAll();
  Attach("none");
  EXPECT_FALSE(pxgDeviceIsPresent());
}

TEST_F(Service, BootstrapIsNotSupported) {
  bool ok = true;
  // The call itself succeeds with 0 and the outcome is in the second argument. ok starts as true,
  // so finding false proves that the call wrote it.
  EXPECT_EQ(pxgBootStrapDevice("/nonexistent/boot.img", ok), 0);
  EXPECT_FALSE(ok);
}

// ---- raw pages and sectors ----------------------------------------------------------

struct RangeCase {
  const char* what;
  // Points at one of the two serial constants, and the test picks the handle by comparing this
  // address. A pointer to a copy of the text would be taken for the PXG52.
  const std::string* serial;
  int pageOrSector;
  // Tells whether pageOrSector is a sector number, which goes to the clear call, or a page number,
  // which goes to both the read and the write call.
  bool sector;
};

TEST_F(Service, PagesAndSectorsOutsideTheFlashAreRefusedWithoutWrapping) {
  const int h41 = Open(kSerial41);
  const int h52 = Open(kSerial52);
  // The values sit just outside each flash or wrap into it when cut short. Page 65536 + 512 cut to
  // 16 bits is 512, the first calibration page, and sector 258 cut to 8 bits is 2, the sector that
  // holds that page.
  const RangeCase cases[] = {
      {"PXG41 page -1", &kSerial41, -1, false},
      {"PXG41 page 4096", &kSerial41, 4096, false},
      {"PXG41 page 65536 (cut to 0)", &kSerial41, 65536, false},
      {"PXG41 page 65536+512 (cut to 512)", &kSerial41, 65536 + 512, false},
      {"PXG41 sector 16", &kSerial41, 16, true},
      {"PXG41 sector 256 (wraps to 0)", &kSerial41, 256, true},
      {"PXG41 sector -1", &kSerial41, -1, true},
      {"PXG52 page 8192", &kSerial52, 8192, false},
      {"PXG52 sector 32", &kSerial52, 32, true},
      {"PXG52 sector 258 (wraps to 2)", &kSerial52, 258, true},
  };
  // Zeros are the most visible data for a write that lands by mistake: programming clears bits, so
  // zeros would change any byte that is not already 0.
  std::vector<std::uint8_t> page(kPage, 0x00);
  for (const RangeCase& c : cases) {
    const int h = c.serial == &kSerial41 ? h41 : h52;
    // Only the first 8 pages are compared byte for byte, where values wrapped to 0 would land.
    // Accesses elsewhere are caught by the counters.
    const std::vector<std::uint8_t> before = FlashBytes(*c.serial, 0, 8);
    const Delta d = Touched(*c.serial, [&] {
      if (c.sector) {
        EXPECT_EQ(pxgMemClearFlashPage(h, c.pageOrSector), -4) << c.what;
      } else {
        EXPECT_EQ(pxgMemReadFlashPage(h, c.pageOrSector, page.data()), -4) << c.what;
        EXPECT_EQ(pxgMemWriteFlashPage(h, c.pageOrSector, page.data()), -4) << c.what;
      }
    });
    EXPECT_EQ(d, Delta{}) << c.what;
    EXPECT_EQ(FlashBytes(*c.serial, 0, 8), before) << c.what;
  }
  // A refused argument must not be recorded as a connection error, so both units still report
  // status 0.
  EXPECT_EQ(pxgGetUSBStatus(h41), 0);
  EXPECT_EQ(pxgGetUSBStatus(h52), 0);
}

TEST_F(Service, RawPagesFollowNorRulesAtTheLastPageOfEachModel) {
  struct Case {
    const std::string* serial;
    int lastPage;
  };
  for (const Case& c : {Case{&kSerial41, 4095}, Case{&kSerial52, 8191}}) {
    const int h = Open(*c.serial);
    // The last page lies in the last sector: 4095 / 256 = 15 on the PXG41 and 8191 / 256 = 31 on
    // the PXG52.
    const int sector = c.lastPage / 256;
    std::vector<std::uint8_t> a(kPage), b(kPage), got(kPage);
    for (int k = 0; k < kPage; ++k) {
      // The two patterns are chosen so that their AND differs from both at many offsets. For k =
      // 5, a is 0xF5 and b is 0x39, so the page must hold 0x31; a write that replaced the old
      // content would leave 0x39.
      a[k] = std::uint8_t(0xF0 | (k & 0x0F));
      b[k] = std::uint8_t(0x3C ^ k);
    }
    // Raw page and sector access is bracketed by switching this mode on before and off after, and
    // the closing call comes before the handle is closed.
    ASSERT_EQ(pxgMemSetSpiMode(h, true), 0);
    Delta d = Touched(*c.serial, [&] { EXPECT_EQ(pxgMemClearFlashPage(h, sector), 0); });
    // Clearing works on a whole sector and counts as a single erase, with no page writes, although
    // 256 pages change.
    EXPECT_EQ(d, (Delta{0, 0, 1}));
    EXPECT_TRUE(AllErased(FlashBytes(*c.serial, sector * 256, 256)));
    d = Touched(*c.serial, [&] {
      EXPECT_EQ(pxgMemWriteFlashPage(h, c.lastPage, a.data()), 0);
      EXPECT_EQ(pxgMemWriteFlashPage(h, c.lastPage, b.data()), 0);  // no erase between: AND
      EXPECT_EQ(pxgMemReadFlashPage(h, c.lastPage, got.data()), 0);
    });
    EXPECT_EQ(d, (Delta{1, 2, 0}));
    for (int k = 0; k < kPage; ++k) ASSERT_EQ(got[k], std::uint8_t(a[k] & b[k])) << k;
    EXPECT_EQ(FlashBytes(*c.serial, c.lastPage, 1), got);
    EXPECT_EQ(pxgMemSetSpiMode(h, false), 0);
    pxgCloseDevice(h);
  }
}

// ---- flash areas ---------------------------------------------------------------------

struct AreaCase {
  const char* name;
  const std::string* serial;
  // Both ends are included, so the PXG52 calibration area, sectors 2 to 21, is 20 sectors or 5120
  // pages.
  int firstSector, lastSector;
  std::vector<int> presencePages;  // the pages a presence test reads
  std::function<PxgStatus(int)> clear;
  std::function<PxgStatus(int, bool&)> has;
};

TEST_F(Service, HasAndClearOfEveryAreaTouchExactlyTheNamedPagesAndSectors) {
  const int h41 = Open(kSerial41);
  const int h52 = Open(kSerial52);
  // A presence test looks at the first page of each sector of the area. For sectors 2 to 21 that
  // gives pages 512, 768 and so on up to 5376.
  auto cal52First = std::vector<int>();
  for (int s = 2; s <= 21; ++s) cal52First.push_back(s * 256);
  // The areas of one unit do not overlap. That is needed because each case leaves its area erased
  // while the next case on the same unit expects its own area to be filled.
  const AreaCase cases[] = {
      {"PXG41 firmware", &kSerial41, 0, 1, {0, 256}, pxgMemClearFX3, pxgMemHasFX3},
      {"PXG52 firmware", &kSerial52, 0, 1, {0, 256}, pxgMemClearFX3, pxgMemHasFX3},
      {"PXG41 calibration", &kSerial41, 2, 7, {512, 768, 1024, 1280, 1536, 1792}, pxgMemClearAdjustments,
       pxgMemHasAdjustments},
      {"PXG52 calibration", &kSerial52, 2, 21, cal52First, pxgMemClearAdjustments, pxgMemHasAdjustments},
      {"PXG41 VCO table", &kSerial41, 8, 8, {2048}, pxgMemClearCBB, pxgMemHasCBB},
      {"PXG52 VCO table", &kSerial52, 22, 22, {5632}, pxgMemClearCBB, pxgMemHasCBB},
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int h = c.serial == &kSerial41 ? h41 : h52;
    const int pages = (c.lastSector - c.firstSector + 1) * 256;
    const int totalPages = c.serial == &kSerial41 ? 4096 : 8192;
    const std::uint64_t reads = c.presencePages.size();
    // The area must hold data at the start, or the later change from present to absent would prove
    // nothing.
    ASSERT_FALSE(AllErased(FlashBytes(*c.serial, c.presencePages.front(), 1)));

    bool has = false;
    Delta d = Touched(*c.serial, [&] { EXPECT_EQ(c.has(h, has), 0); });
    EXPECT_TRUE(has);
    EXPECT_EQ(d, (Delta{reads, 0, 0}));

    // Everything outside the area must survive the erase.
    const std::vector<std::uint8_t> below = FlashBytes(*c.serial, 0, c.firstSector * 256);
    // For the PXG41 VCO table this begins at page 9 * 256 = 2304 and covers the remaining 1792
    // pages. For the firmware area the lower part is zero pages long, so only this upper part has
    // content to compare.
    const std::vector<std::uint8_t> above =
        FlashBytes(*c.serial, (c.lastSector + 1) * 256, totalPages - (c.lastSector + 1) * 256);
    d = Touched(*c.serial, [&] { EXPECT_EQ(c.clear(h), 0); });
    EXPECT_EQ(d, (Delta{0, 0, std::uint64_t(c.lastSector - c.firstSector + 1)}));
    EXPECT_TRUE(AllErased(FlashBytes(*c.serial, c.firstSector * 256, pages)));
    EXPECT_EQ(FlashBytes(*c.serial, 0, c.firstSector * 256), below);
    EXPECT_EQ(FlashBytes(*c.serial, (c.lastSector + 1) * 256, totalPages - (c.lastSector + 1) * 256), above);

    d = Touched(*c.serial, [&] { EXPECT_EQ(c.has(h, has), 0); });
    EXPECT_FALSE(has);
    // The page count is the same for an empty area as for a filled one: the presence test reads
    // the named pages in both cases and does not stop at the first page with data.
    EXPECT_EQ(d, (Delta{reads, 0, 0}));

    // One non-0xFF byte anywhere in each presence page is enough.
    for (int page : c.presencePages) {
      // The first byte, one in the middle and the last byte of the page, so a scan that covers
      // only the start or stops one byte short is found out.
      for (std::size_t offset : {std::size_t(0), std::size_t(517), std::size_t(1023)}) {
        ASSERT_TRUE(devsim::WriteFlashBytes(*c.serial, std::size_t(page) * kPage + offset, {0x7F}));
        EXPECT_EQ(c.has(h, has), 0);
        EXPECT_TRUE(has) << "page " << page << " byte " << offset;
        // The simulator sets the byte directly. A page write through the API could not bring 0x7F
        // back to 0xFF without erasing the sector.
        ASSERT_TRUE(devsim::WriteFlashBytes(*c.serial, std::size_t(page) * kPage + offset, {0xFF}));
      }
    }
    // Confirms that the loop put each byte back; a leftover would have made the later checks in
    // the loop pass for the wrong reason.
    EXPECT_EQ(c.has(h, has), 0);
    EXPECT_FALSE(has);
    EXPECT_EQ(pxgGetUSBStatus(h), 0);
  }
}

TEST_F(Service, FirmwareWritingIsRefusedAndWritesNothing) {
  for (const std::string* serial : {&kSerial41, &kSerial52}) {
    const int h = Open(*serial);
    const std::vector<std::uint8_t> firmware = FlashBytes(*serial, 0, 512);
    const std::vector<char> image(4096, 0x12);
    // Drops the events from opening the unit, so the mode switches collected below belong to the
    // refused write alone.
    devsim::ClearEvents(*serial);
    const Delta d = Touched(*serial, [&] {
      EXPECT_EQ(pxgMemWriteFX3(h, image.data(), int(image.size())), -11);
    });
    EXPECT_EQ(d, Delta{});
    EXPECT_EQ(FlashBytes(*serial, 0, 512), firmware);
    // SPI mode was switched on and off again.
    std::vector<double> spi;
    for (const devsim::Event& e : devsim::Events(*serial))
      if (e.kind == "spi_mode") spi.push_back(e.Field("on"));
    EXPECT_EQ(spi, (std::vector<double>{1, 0}));
    // A negative size gets the argument error -4, not the -11 of a refused write, so the size is
    // judged on its own.
    EXPECT_EQ(pxgMemWriteFX3(h, image.data(), -1), -4);
    EXPECT_EQ(pxgGetUSBStatus(h), 0);
    pxgCloseDevice(h);
  }
}

TEST_F(Service, FirmwareAreaRoundTripThroughRawPagesOnBothModels) {
  for (const std::string* serial : {&kSerial41, &kSerial52}) {
    const int h = Open(*serial);
    const std::vector<std::uint8_t> firmware = FlashBytes(*serial, 0, 512);
    // The erase must come first. Writing the image over other content would leave the AND of old
    // and new bytes.
    ASSERT_EQ(pxgMemClearFX3(h), 0);
    bool has = true;
    ASSERT_EQ(pxgMemHasFX3(h, has), 0);
    EXPECT_FALSE(has);
    ASSERT_EQ(pxgMemSetSpiMode(h, true), 0);
    const Delta d = Touched(*serial, [&] {
      // The 512 pages are sectors 0 and 1. ASSERT_EQ leaves only the lambda, so a failed write
      // ends this loop and the test goes on to the comparisons below.
      for (int p = 0; p < 512; ++p) ASSERT_EQ(pxgMemWriteFlashPage(h, p, firmware.data() + p * kPage), 0);
    });
    ASSERT_EQ(pxgMemSetSpiMode(h, false), 0);
    EXPECT_EQ(d, (Delta{0, 512, 0}));
    EXPECT_EQ(FlashBytes(*serial, 0, 512), firmware);
    ASSERT_EQ(pxgMemHasFX3(h, has), 0);
    EXPECT_TRUE(has);
    pxgCloseDevice(h);
  }
}

// Reads the stored block, compares it with the flash, erases the area, writes the block back and
// reads it again. calPages must be the full page count of the area for that model, and the raw
// comparison needs Block to be at least calPages * 1024 bytes long. A failed ASSERT returns from
// this helper, not from the calling test.
template <class Block>
void CalibrationRoundTrip(const std::string& serial, int handle, int calPages) {
  std::unique_ptr<Block> block(new Block());
  Delta d = Touched(serial, [&] { EXPECT_EQ(pxgMemReadAdjustments(handle, *block), 0); });
  EXPECT_EQ(d, (Delta{std::uint64_t(calPages), 0, 0}));
  const std::vector<std::uint8_t> flash = FlashBytes(serial, 512, calPages);
  ASSERT_EQ(std::memcmp(BytesOf(*block), flash.data(), flash.size()), 0);

  // Without this erase the write would meet identical bytes, and a write that did nothing would
  // pass the comparison.
  ASSERT_EQ(pxgMemClearAdjustments(handle), 0);
  d = Touched(serial, [&] { EXPECT_EQ(pxgMemWriteAdjustments(handle, *block), 0); });
  EXPECT_EQ(d, (Delta{0, std::uint64_t(calPages), 0}));
  EXPECT_EQ(FlashBytes(serial, 512, calPages), flash) << "the block came back byte for byte";

  std::unique_ptr<Block> again(new Block());
  ASSERT_EQ(pxgMemReadAdjustments(handle, *again), 0);
  EXPECT_EQ(std::memcmp(BytesOf(*block), BytesOf(*again), sizeof(Block)), 0);
}

TEST_F(Service, CalibrationAreaRoundTripsByteForByteOnBothModels) {
  const int h41 = Open(kSerial41);
  const int h52 = Open(kSerial52);
  // The counts are sectors times 256: 6 sectors give 1536 pages here, 20 sectors give 5120 for the
  // PXG52.
  CalibrationRoundTrip<Pxg41CalData>(kSerial41, h41, 1536);
  CalibrationRoundTrip<Pxg52CalData>(kSerial52, h52, 5120);
  EXPECT_EQ(pxgGetUSBStatus(h41), 0);
  EXPECT_EQ(pxgGetUSBStatus(h52), 0);
}

TEST_F(Service, ABlockOfTheOtherModelIsRefusedBeforeTheFlashIsTouched) {
  const int h41 = Open(kSerial41);
  const int h52 = Open(kSerial52);
  std::unique_ptr<Pxg41CalData> b41(new Pxg41CalData());
  std::unique_ptr<Pxg52CalData> b52(new Pxg52CalData());
  const std::vector<std::uint8_t> flash41 = FlashBytes(kSerial41, 0, 4096);
  Delta d = Touched(kSerial41, [&] {
    // Writing 5120 pages from page 512 would run over a PXG41's VCO table.
    EXPECT_EQ(pxgMemWriteAdjustments(h41, *b52), -4);
    EXPECT_EQ(pxgMemReadAdjustments(h41, *b52), -4);
    EXPECT_EQ(pxgSetCalData(h41, *b52), -4);
  });
  EXPECT_EQ(d, Delta{});
  EXPECT_EQ(FlashBytes(kSerial41, 0, 4096), flash41);
  // The other direction is refused too, although a PXG41 block with its 1536 pages would fit in
  // the larger area. The rule is a matching layout, not merely enough room.
  d = Touched(kSerial52, [&] {
    EXPECT_EQ(pxgMemWriteAdjustments(h52, *b41), -4);
    EXPECT_EQ(pxgMemReadAdjustments(h52, *b41), -4);
    EXPECT_EQ(pxgSetCalData(h52, *b41), -4);
  });
  EXPECT_EQ(d, Delta{});
}

TEST_F(Service, VcoTableAreaRoundTripOnBothModels) {
  struct Case {
    const std::string* serial;
    int firstPage;
  };
  for (const Case& c : {Case{&kSerial41, 2048}, Case{&kSerial52, 5632}}) {
    const int h = Open(*c.serial);
    std::unique_ptr<PxgCBBData> cbb(new PxgCBBData());
    ASSERT_EQ(pxgMemSetSpiMode(h, true), 0);
    // The table is fetched as two raw pages straight into the struct, the second 1024 bytes
    // further on, so PxgCBBData has to span at least 2048 bytes. First pages 2048 and 5632 are the
    // starts of sectors 8 and 22.
    ASSERT_EQ(pxgMemReadFlashPage(h, c.firstPage, reinterpret_cast<std::uint8_t*>(cbb.get())), 0);
    ASSERT_EQ(pxgMemReadFlashPage(h, c.firstPage + 1, reinterpret_cast<std::uint8_t*>(cbb.get()) + kPage), 0);
    ASSERT_EQ(pxgMemSetSpiMode(h, false), 0);
    const std::vector<std::uint8_t> table = FlashBytes(*c.serial, c.firstPage, 2);
    ASSERT_EQ(std::memcmp(cbb.get(), table.data(), table.size()), 0);

    // The area calls from here on are made with SPI mode switched off by the test, unlike the raw
    // page reads above.
    ASSERT_EQ(pxgMemClearCBB(h), 0);
    const Delta d = Touched(*c.serial, [&] { EXPECT_EQ(pxgMemWriteCBB(h, *cbb), 0); });
    EXPECT_EQ(d, (Delta{0, 2, 0}));
    EXPECT_EQ(FlashBytes(*c.serial, c.firstPage, 2), table);
    // Only the two stored pages; the rest of the sector stays erased.
    EXPECT_TRUE(AllErased(FlashBytes(*c.serial, c.firstPage + 2, 254)));
    bool has = false;
    ASSERT_EQ(pxgMemHasCBB(h, has), 0);
    EXPECT_TRUE(has);
    pxgCloseDevice(h);
  }
}

TEST_F(Service, WrittenCalibrationIsUsedByTheNextOpen) {
  int h = Open(kSerial41);
  std::unique_ptr<Pxg41CalData> block(new Pxg41CalData());
  ASSERT_EQ(pxgMemReadAdjustments(h, *block), 0);
  // A newer calibration: the cache of the first open is older than the flash.
  block->calDate = devsim::kSimCalDate + 1;
  // A marked table entry makes the new block differ in its data and not only in its date.
  block->rfAmpl[2][100][7] = -33.25f;
  ASSERT_EQ(pxgMemClearAdjustments(h), 0);
  ASSERT_EQ(pxgMemWriteAdjustments(h, *block), 0);
  ASSERT_EQ(pxgCloseDevice(h), 0);

  const Delta d = Touched(kSerial41, [&] { h = Open(kSerial41); });
  ASSERT_GE(h, 0);
  // A lower bound, because an open reads pages besides the block; the open from the cache further
  // down still reads three.
  EXPECT_GE(d.reads, 1536u) << "the newer flash block was read";
  std::unique_ptr<Pxg41CalData> held(new Pxg41CalData());
  ASSERT_EQ(pxgGetCalData(h, *held), 0);
  EXPECT_EQ(std::memcmp(held.get(), block.get(), sizeof(Pxg41CalData)), 0);
  int date = 0;
  ASSERT_EQ(pxgGetCalDate(h, &date), 0);
  EXPECT_EQ(date, devsim::kSimCalDate + 1);
  ASSERT_EQ(pxgCloseDevice(h), 0);

  // Same date as the cache now: the open takes the cache, three pages only.
  const Delta again = Touched(kSerial41, [&] { h = Open(kSerial41); });
  EXPECT_EQ(again.reads, 3u);
  ASSERT_EQ(pxgGetCalData(h, *held), 0);
  EXPECT_EQ(std::memcmp(held.get(), block.get(), sizeof(Pxg41CalData)), 0);
}

// ---- held calibration -----------------------------------------------------------

TEST_F(Service, HeldBlocksDatesAndAdjustMode) {
  const int h41 = Open(kSerial41);
  const int h52 = Open(kSerial52);
  int date = 0;
  EXPECT_EQ(pxgGetCalDate(h41, &date), 0);
  EXPECT_EQ(date, devsim::kSimCalDate);
  date = 0;
  EXPECT_EQ(pxgGetCalDate(h52, &date), 0);
  EXPECT_EQ(date, devsim::kSimCalDate);

  std::unique_ptr<Pxg41CalData> b41(new Pxg41CalData());
  ASSERT_EQ(pxgGetCalData(h41, *b41), 0);
  // This changes only the block held by the open handle. The date call must then report the held
  // value, not the one in flash.
  b41->calDate = 20991231;
  ASSERT_EQ(pxgSetCalData(h41, *b41), 0);
  std::unique_ptr<Pxg41CalData> back(new Pxg41CalData());
  ASSERT_EQ(pxgGetCalData(h41, *back), 0);
  EXPECT_EQ(std::memcmp(back.get(), b41.get(), sizeof(Pxg41CalData)), 0);
  EXPECT_EQ(pxgGetCalDate(h41, &date), 0);
  EXPECT_EQ(date, 20991231);

  // The other model's layout is that layout's untouched default block.
  std::unique_ptr<Pxg52CalData> other(new Pxg52CalData());
  // The fill pattern exposes any byte the call leaves unwritten. Status 0 with a default block is
  // particular to this getter; the set and flash calls refuse the other model's layout with -4.
  std::memset(static_cast<void*>(other.get()), 0x5A, sizeof(Pxg52CalData));
  ASSERT_EQ(pxgGetCalData(h41, *other), 0);
  std::unique_ptr<Pxg52CalData> fresh(new Pxg52CalData());
  // The comparison stops where the member tail begins, so nothing is claimed about the bytes from
  // there on.
  EXPECT_EQ(std::memcmp(other.get(), fresh.get(), offsetof(Pxg52CalData, tail)), 0);

  struct AdjustCase {
    bool on;
    int index;
    PxgStatus want;
  };
  // An index outside the range gives status 2, a positive value unlike the negative error codes.
  // When the mode is being switched off the index is not judged, so 99 is accepted.
  for (const AdjustCase& c : {AdjustCase{true, 7, 2}, AdjustCase{true, -1, 2}, AdjustCase{true, 3, 0},
                              AdjustCase{true, 5, 0}, AdjustCase{false, 99, 0}})
    EXPECT_EQ(pxgSetAdjustMode(h41, c.on, c.index), c.want) << c.on << " " << c.index;
}

TEST_F(Service, ReferenceDacSetGetAndAvailableWrites) {
  const int h = Open(kSerial41);
  int count = -1;
  ASSERT_EQ(pxgGetAvailableDACWrites(h, count), 0);
  // The log has 512 entries, and 512 - 3 = 509 remain.
  EXPECT_EQ(count, 509);  // three entries used in the unit's log
  uint16_t dac = 0;
  ASSERT_EQ(pxgCalGetDAC(h, &dac), 0);
  EXPECT_EQ(dac, devsim::kSimDacLog[2]);  // the last used entry, written at open
  // Opening already sent a DAC value, so the events are cleared to leave only the frames caused by
  // the set call.
  devsim::ClearEvents(kSerial41);
  ASSERT_EQ(pxgCalSetDAC(h, 40000), 0);
  ASSERT_EQ(pxgCalGetDAC(h, &dac), 0);
  EXPECT_EQ(dac, 40000);
  bool sent = false;
  for (const devsim::Event& e : devsim::Events(kSerial41))
    if (e.kind == "dac_frame" && e.Field("channel") == 0x18 && e.Field("value") == 40000) sent = true;
  EXPECT_TRUE(sent);
}

// ---- gain and attenuator forcing --------------------------------------------------

TEST_F(Service, GainAndAttenuatorIndicesOutsideTheModelAreRefused) {
  const int h41 = Open(kSerial41);
  const int h52 = Open(kSerial52);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    int handleOf52;
    int gain, atten;
    double scale;
    PxgStatus want;
  };
  // Gain index runs to 2 on the PXG41 and to 3 on the PXG52, and the attenuator index runs from 0
  // to 15 on both. The scale must be finite and not negative; 0.0 is allowed.
  const Case cases[] = {
      {0, 0, 0, 0.5, 0},   {0, 2, 15, 0.5, 0},  {0, 3, 0, 0.5, -4},  {0, -1, 0, 0.5, -4},
      {0, 0, 16, 0.5, -4}, {0, 0, -1, 0.5, -4}, {0, 1, 1, nan, -4},   {0, 1, 1, inf, -4},
      {0, 1, 1, -inf, -4}, {0, 1, 1, -0.1, -4}, {0, 1, 1, 0.0, 0},    {0, 1, 1, 0.75, 0},
      {1, 3, 15, 0.5, 0},  {1, 4, 0, 0.5, -4},  {1, 0, 16, 0.5, -4},  {1, 0, 255, 0.5, -4},
  };
  for (const Case& c : cases) {
    const int h = c.handleOf52 ? h52 : h41;
    double before = 0;
    ASSERT_EQ(pxgGetIQScale(h, &before), 0);
    EXPECT_EQ(pxgCalSetGainAttenScale(h, c.gain, c.atten, c.scale), c.want)
        << c.handleOf52 << " " << c.gain << " " << c.atten << " " << c.scale;
    double after = 0;
    ASSERT_EQ(pxgGetIQScale(h, &after), 0);
    // A refused call must leave the scale as it was. An accepted one must be visible at once,
    // without submitting samples.
    EXPECT_EQ(after, c.want == 0 ? c.scale : before);
  }
  EXPECT_EQ(pxgCalSetGainAtten(h41, 3, 0), -4);
  EXPECT_EQ(pxgCalSetGainAtten(h41, 0, 16), -4);
  EXPECT_EQ(pxgCalSetGainAtten(h41, 2, 15), 0);
  double scale = 0;
  ASSERT_EQ(pxgGetIQScale(h41, &scale), 0);
  // The last accepted case on this unit left the scale at 0.75, so reading 0.5 shows that the call
  // without a scale argument sets it.
  EXPECT_EQ(scale, 0.5);
}

TEST_F(Service, ForcedAttenuatorReachesTheControlWordWithoutSpilling) {
  const int h = Open(kSerial41);
  // Settings from the open are drained first, so control events seen later stem from the forced
  // attenuator or the samples after it.
  ASSERT_EQ(pxgFlushAndWait(h), 0);
  devsim::ClearEvents(kSerial41);
  ASSERT_EQ(pxgCalSetGainAtten(h, 2, 15), 0);
  const float iq[8] = {0.1f, 0, 0.1f, 0, 0.1f, 0, 0.1f, 0};
  // A few samples and a flush follow the setting so that it has travelled to the unit before the
  // events are read.
  ASSERT_EQ(pxgSubmitIQ(h, iq, 4), 0);
  ASSERT_EQ(pxgFlushAndWait(h), 0);
  double atten = -1, dac3x = -1;
  for (const devsim::Event& e : devsim::Events(kSerial41))
    if (e.kind == "control") {
      // The loop keeps the values of the last control event. The start value -1 makes the test
      // fail if there was none.
      atten = e.Field("atten");
      dac3x = e.Field("dac3x");
    }
  EXPECT_EQ(atten, 15);
  EXPECT_EQ(dac3x, 0);  // 50 MS/s runs the DAC at twice the output rate
}

// ---- the reference DAC log ------------------------------------------------------

std::vector<std::uint16_t> FlashLog(const std::string& serial) {
  // On a PXG41 the log fills page 2047, the last page of calibration sector 7: 512 entries of 2
  // bytes are exactly 1024 bytes. memcpy takes them in the byte order of the host.
  const std::vector<std::uint8_t> bytes = FlashBytes(serial, 2047, 1);
  std::vector<std::uint16_t> log(512);
  std::memcpy(log.data(), bytes.data(), kPage);
  return log;
}

TEST_F(Service, DacLogAppendsToTheUnitsOwnLogEvenWhenTheHeldOneIsStale) {
  const int h = Open(kSerial41);
  const std::string cache = home_->File41(10000001);
  // The file has to exist now, or its absence at the end of the test would say nothing about the
  // append.
  ASSERT_TRUE(FileExists(cache));
  // The held log believes only one entry is used; the unit has three.
  std::unique_ptr<Pxg41CalData> stale(new Pxg41CalData());
  ASSERT_EQ(pxgGetCalData(h, *stale), 0);
  // With entry 0 kept, an append that trusted the held log would go to entry 1, which the unit
  // already uses. The right place is entry 3.
  for (int k = 1; k < 512; ++k) stale->dacLog[k] = 0xFFFF;
  ASSERT_EQ(pxgSetCalData(h, *stale), 0);

  const Delta d = Touched(kSerial41, [&] { EXPECT_EQ(pxgWriteNewDACToFlash(h, 43001), 0); });
  EXPECT_EQ(d, (Delta{2, 1, 0})) << "read, write, read back; no erase";
  std::vector<std::uint16_t> want(512, 0xFFFF);
  want[0] = devsim::kSimDacLog[0];
  want[1] = devsim::kSimDacLog[1];
  want[2] = devsim::kSimDacLog[2];
  want[3] = 43001;
  EXPECT_EQ(FlashLog(kSerial41), want);

  // The held block now carries the unit's log; the cache file is gone.
  std::unique_ptr<Pxg41CalData> held(new Pxg41CalData());
  ASSERT_EQ(pxgGetCalData(h, *held), 0);
  EXPECT_EQ(std::vector<std::uint16_t>(held->dacLog, held->dacLog + 512), want);
  // All bytes ahead of the log are unchanged: the append refreshes the log in the held block and
  // leaves the other calibration data there alone.
  EXPECT_EQ(std::memcmp(held.get(), stale.get(), offsetof(Pxg41CalData, dacLog)), 0);
  int count = 0;
  ASSERT_EQ(pxgGetAvailableDACWrites(h, count), 0);
  EXPECT_EQ(count, 508);
  EXPECT_FALSE(FileExists(cache));
}

TEST_F(Service, DacLogOnADefaultBlockGoesToEntryOne) {
  Attach("PXG41:10000003:nocal");
  const int h = Open("10000003");
  // The unit's log page carries what a default block holds: 42654, then free.
  std::unique_ptr<Pxg41CalData> def(new Pxg41CalData());
  ASSERT_EQ(pxgMemSetSpiMode(h, true), 0);
  ASSERT_EQ(pxgMemWriteFlashPage(h, 2047, reinterpret_cast<const std::uint8_t*>(def->dacLog)), 0);
  ASSERT_EQ(pxgMemSetSpiMode(h, false), 0);
  // Entry 0 is used and entry 1 is the first free one, so the new value must land at index 1 with
  // index 2 still free.
  ASSERT_EQ(pxgWriteNewDACToFlash(h, 41000), 0);
  const std::vector<std::uint16_t> log = FlashLog("10000003");
  EXPECT_EQ(log[0], 42654);
  EXPECT_EQ(log[1], 41000);
  EXPECT_EQ(log[2], 0xFFFF);
}

TEST_F(Service, DacLogRefusals) {
  const int h41 = Open(kSerial41);
  const int h52 = Open(kSerial52);
  const std::vector<std::uint8_t> page52 = FlashBytes(kSerial52, 2047, 1);
  // 0xFFFF is the free marker; a PXG52 has calibration in page 2047.
  Delta d = Touched(kSerial41, [&] { EXPECT_EQ(pxgWriteNewDACToFlash(h41, 0xFFFF), -4); });
  EXPECT_EQ(d, Delta{});
  d = Touched(kSerial52, [&] { EXPECT_EQ(pxgWriteNewDACToFlash(h52, 42000), -4); });
  EXPECT_EQ(d, Delta{});
  EXPECT_EQ(FlashBytes(kSerial52, 2047, 1), page52);

  // A full log in the unit: -11 and nothing written, whatever the held copy says.
  std::vector<std::uint8_t> full(kPage);
  for (int k = 0; k < 512; ++k) {
    full[2 * k] = std::uint8_t(k);
    // A high byte of 0xA0 keeps each entry away from the free marker 0xFFFF, so no room is left.
    // The low byte repeats after 256 entries, which does not matter here.
    full[2 * k + 1] = 0xA0;
  }
  ASSERT_TRUE(devsim::WriteFlashBytes(kSerial41, 2047 * std::size_t(kPage), full));
  d = Touched(kSerial41, [&] { EXPECT_EQ(pxgWriteNewDACToFlash(h41, 42000), -11); });
  // Only writes are required to be zero. Finding out that the unit's log is full takes a read of
  // the page.
  EXPECT_EQ(d.writes, 0u);
  EXPECT_EQ(FlashBytes(kSerial41, 2047, 1), full);
  int count = 0;
  ASSERT_EQ(pxgGetAvailableDACWrites(h41, count), 0);
  EXPECT_EQ(count, 509) << "the held block is left alone";
}

TEST_F(Service, DacLogWriteFailureLeavesTheHeldBlockAlone) {
  const int h = Open(kSerial41);
  ASSERT_TRUE(devsim::SetFaults(kSerial41, "stall=0xC2"));
  EXPECT_EQ(pxgWriteNewDACToFlash(h, 43001), -5);
  int count = 0;
  ASSERT_EQ(pxgGetAvailableDACWrites(h, count), 0);
  // The held count stays at 509 and does not drop to 508, because the held log may change only
  // once the unit has the new entry.
  EXPECT_EQ(count, 509);
  EXPECT_EQ(pxgGetUSBStatus(h), -5);
  // Every later flash call reports the dead connection.
  bool has = true;
  std::vector<std::uint8_t> page(kPage);
  EXPECT_EQ(pxgMemReadFlashPage(h, 600, page.data()), -5);
  EXPECT_EQ(pxgMemHasCBB(h, has), -5);
  EXPECT_EQ(pxgMemClearCBB(h), -5);
  EXPECT_EQ(pxgMemHasAdjustments(h, has), -5);
}

// ---- a busy pipeline ----------------------------------------------------------------

TEST_F(Service, FlashCallsWaitForAQuietPipeline) {
  const int h = Open(kSerial41);
  const float cw[2] = {0.5f, 0.0f};
  // A repeated waveform keeps the pipeline occupied until the abort below, so the refusals do not
  // depend on timing.
  ASSERT_EQ(pxgRepeatWaveform(h, cw, 1), 0);
  std::unique_ptr<Pxg41CalData> b41(new Pxg41CalData());
  std::unique_ptr<PxgCBBData> cbb(new PxgCBBData());
  std::vector<std::uint8_t> page(kPage);
  bool has = false;
  const std::vector<std::pair<const char*, std::function<PxgStatus()>>> busy = {
      {"MemSetSpiMode", [&] { return pxgMemSetSpiMode(h, true); }},
      {"MemReadFlashPage", [&] { return pxgMemReadFlashPage(h, 600, page.data()); }},
      {"MemWriteFlashPage", [&] { return pxgMemWriteFlashPage(h, 600, page.data()); }},
      {"MemClearFlashPage", [&] { return pxgMemClearFlashPage(h, 4); }},
      {"WriteNewDACToFlash", [&] { return pxgWriteNewDACToFlash(h, 42000); }},
      {"MemClearFX3", [&] { return pxgMemClearFX3(h); }},
      {"MemHasFX3", [&] { return pxgMemHasFX3(h, has); }},
      {"MemWriteFX3", [&] { return pxgMemWriteFX3(h, "x", 1); }},
      {"MemClearAdjustments", [&] { return pxgMemClearAdjustments(h); }},
      {"MemHasAdjustments", [&] { return pxgMemHasAdjustments(h, has); }},
      {"MemReadAdjustments", [&] { return pxgMemReadAdjustments(h, *b41); }},
      {"MemWriteAdjustments", [&] { return pxgMemWriteAdjustments(h, *b41); }},
      {"MemClearCBB", [&] { return pxgMemClearCBB(h); }},
      {"MemHasCBB", [&] { return pxgMemHasCBB(h, has); }},
      {"MemWriteCBB", [&] { return pxgMemWriteCBB(h, *cbb); }},
  };
  const devsim::Counters before = apitest::UnitCounters(kSerial41);
  for (const auto& call : busy) EXPECT_EQ(call.second(), -11) << call.first;
  // The two groups answer differently: flash calls return -11 while the pattern runs, and calls
  // that change an output setting return -10.
  EXPECT_EQ(pxgCalSetDAC(h, 40000), -10);
  EXPECT_EQ(pxgCalSetGainAtten(h, 1, 1), -10);
  EXPECT_EQ(pxgCalSetGainAttenScale(h, 1, 1, 0.5), -10);
  const devsim::Counters after = apitest::UnitCounters(kSerial41);
  EXPECT_EQ(after.pageReads, before.pageReads);
  EXPECT_EQ(after.pageWrites, before.pageWrites);
  EXPECT_EQ(after.sectorErases, before.sectorErases);
  PxgBool active = PxgFalse;
  ASSERT_EQ(pxgIsWaveformActive(h, &active), 0);
  EXPECT_EQ(active, PxgTrue) << "the pattern keeps running";
  // The abort comes after the activity check, since it is what stops the pattern and lets the
  // flash calls through again.
  ASSERT_EQ(pxgAbort(h), 0);
  EXPECT_EQ(pxgGetUSBStatus(h), 0);

  // Quiet again: the same calls go through.
  ASSERT_EQ(pxgMemSetSpiMode(h, true), 0);
  EXPECT_EQ(pxgMemReadFlashPage(h, 600, page.data()), 0);
  ASSERT_EQ(pxgMemSetSpiMode(h, false), 0);
  EXPECT_EQ(pxgMemHasCBB(h, has), 0);
  EXPECT_TRUE(has);
  EXPECT_EQ(pxgCalSetDAC(h, 40000), 0);
}

TEST_F(Service, FlashCallsRefuseWhileOutputIsQueued) {
  Attach("PXG41:10000001");
  // A realtime unit plays a second of output at its DAC clock, so the
  // pipeline stays busy for that long after the flush.
  ASSERT_TRUE(devsim::Reset(devsim::Config{"PXG41:10000001", "", "realtime", ""}));
  const int h = Open(kSerial41);
  // 12500 samples at 12500 samples per second last one second, which is ample for the four calls
  // below.
  ASSERT_EQ(pxgSetSampleRate(h, 12500), 0);
  std::vector<float> iq(2 * 12500, 0.25f);
  ASSERT_EQ(pxgSubmitIQ(h, iq.data(), 12500), 0);
  // Flushes without waiting. pxgFlushAndWait would return only with the output drained, and there
  // would be nothing left to refuse.
  ASSERT_EQ(pxgFlush(h), 0);
  std::vector<std::uint8_t> page(kPage);
  bool has = false;
  const Delta d = Touched(kSerial41, [&] {
    EXPECT_EQ(pxgMemSetSpiMode(h, true), -11);
    EXPECT_EQ(pxgMemReadFlashPage(h, 600, page.data()), -11);
    EXPECT_EQ(pxgMemHasCBB(h, has), -11);
    EXPECT_EQ(pxgWriteNewDACToFlash(h, 42000), -11);
  });
  EXPECT_EQ(d, Delta{});
  ASSERT_EQ(pxgAbort(h), 0);
  EXPECT_EQ(pxgGetUSBStatus(h), 0);
  EXPECT_EQ(pxgMemHasCBB(h, has), 0);
  EXPECT_TRUE(has);
}

// ---- the shared library -------------------------------------------------------------

TEST(ServiceExports, SharedLibraryExportsTheServiceCalls) {
  const std::string path = std::string(PXG_BINARY_DIR) + "/pxg41_api/libpxg_api.so.1";
  // RTLD_NOW resolves the library's function references at load, so a missing one fails here and
  // not at a later call. RTLD_LOCAL keeps its symbols from being used to resolve other libraries.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const char* names[] = {
      "pxgDeviceIsPresent", "pxgSetAdjustMode", "pxgGetCalDate", "pxgCalSetDAC", "pxgCalGetDAC",
      "pxgGetAvailableDACWrites", "pxgCalSetGainAtten", "pxgCalSetGainAttenScale", "pxgMemSetSpiMode",
      "pxgMemReadFlashPage", "pxgMemWriteFlashPage", "pxgMemClearFlashPage", "pxgWriteNewDACToFlash",
      "pxgBootStrapDevice", "pxgMemClearFX3", "pxgMemHasFX3", "pxgMemWriteFX3", "pxgMemClearAdjustments",
      "pxgMemHasAdjustments", "pxgMemClearCBB", "pxgMemHasCBB", "pxgMemWriteCBB",
  };
  // These calls are looked up by plain name, which works only while they have C linkage. A change
  // to C++ linkage would alter the names and fail here.
  for (const char* name : names) EXPECT_NE(dlsym(lib, name), nullptr) << name;
  // The table accessor and the device's flash forwards stay internal.
  EXPECT_EQ(dlsym(lib, "_ZN3pxg12LookupDeviceEi"), nullptr);
  EXPECT_EQ(dlsym(lib, "_ZN3pxg6Device9ReadFlashEiPh"), nullptr);
  dlclose(lib);
}

TEST(ServiceExports, SharedLibraryExportsTheTwoLayoutOverloads) {
  const std::string path = std::string(PXG_BINARY_DIR) + "/pxg41_api/libpxg_api.so.1";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // Overloads cannot share one C name, so these are exported with C++ names that encode the
  // parameters. The first reads as pxgSetCalData(int, const Pxg41CalData&). Changing a parameter
  // type or dropping the const changes the name and breaks programs already linked against it.
  const char* names[] = {
      "_Z13pxgSetCalDataiRK12Pxg41CalData", "_Z13pxgSetCalDataiRK12Pxg52CalData",
      "_Z13pxgGetCalDataiR12Pxg41CalData", "_Z13pxgGetCalDataiR12Pxg52CalData",
      "_Z21pxgMemReadAdjustmentsiR12Pxg41CalData", "_Z21pxgMemReadAdjustmentsiR12Pxg52CalData",
      "_Z22pxgMemWriteAdjustmentsiRK12Pxg41CalData", "_Z22pxgMemWriteAdjustmentsiRK12Pxg52CalData",
  };
  for (const char* name : names) EXPECT_NE(dlsym(lib, name), nullptr) << name;
  dlclose(lib);
}

}  // namespace
