// Page and sector work of the service calls, on a recording stand-in for a
// unit's flash requests (failure orders the instrument cannot be made to
// produce) and on a real connection to the simulated instrument.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "devsim.h"
#include "flash_service.h"
#include "lib.h"
#include "usb.h"

namespace {

namespace flash = pxg::flash;

// Flash requests as a device would answer them, with a log of every call and
// a status to fail a chosen request with.
struct FakeFlash {
  std::vector<std::string> calls;
  // The key must match the logged text exactly, such as "erase 4". A request with no entry
  // succeeds with 0, and an entry fails every request with that text, not just the first.
  std::map<std::string, int> failOn;  // call text -> status
  // Filled on first use, so a page that no test has touched reads as erased.
  std::map<int, std::vector<std::uint8_t>> pages;
  // Pages that keep their old content whatever is written (a worn cell).
  std::map<int, bool> stuck;

  // The call is logged before its status is looked up, so a failed request still appears as the
  // last entry. The tests use that to see where a run stopped.
  int Result(const std::string& call) {
    calls.push_back(call);
    auto it = failOn.find(call);
    return it == failOn.end() ? 0 : it->second;
  }
  // An empty vector means the map has just created the entry, so it becomes a full page of 0xFF.
  // The reference stays valid while other pages are added, because a std::map does not move its
  // elements.
  std::vector<std::uint8_t>& Page(int page) {
    auto& p = pages[page];
    if (p.empty()) p.assign(PXG_FLASH_PAGE_BYTES, 0xFF);
    return p;
  }
  int SetSpiMode(bool on) { return Result(on ? "spi on" : "spi off"); }
  // On a failure dst is left untouched.
  int ReadFlash(int page, std::uint8_t* dst) {
    const int s = Result("read " + std::to_string(page));
    if (s == 0) std::memcpy(dst, Page(page).data(), PXG_FLASH_PAGE_BYTES);
    return s;
  }
  // Bits can only be cleared, as in NOR flash: writing 0x11 over 0xFF stores 0x11, but writing
  // 0xFF over 0x11 changes nothing. A stuck page still returns 0, so only reading it back shows
  // that the write did not take.
  int WriteFlash(int page, const std::uint8_t* src) {
    const int s = Result("write " + std::to_string(page));
    if (s == 0 && !stuck[page])
      for (int k = 0; k < PXG_FLASH_PAGE_BYTES; ++k) Page(page)[k] &= src[k];
    return s;
  }
  // Only logs the request and leaves the stored pages as they are, so erases are judged by their
  // order in the log.
  int ClearFlash(int sector) { return Result("erase " + std::to_string(sector)); }
};

using Calls = std::vector<std::string>;

TEST(FlashService, SpiModeWrapsTheWorkAndTheFirstFailureWins) {
  struct Case {
    const char* name;
    std::map<std::string, int> failOn;
    int opStatus;
    int want;
    Calls calls;
  };
  const Case cases[] = {
      {"all well", {}, 0, 0, {"spi on", "op", "spi off"}},
      {"switching on fails: nothing else happens", {{"spi on", -5}}, 0, -5, {"spi on"}},
      {"the work fails: still switched off", {}, -11, -11, {"spi on", "op", "spi off"}},
      {"switching off fails after good work", {{"spi off", -5}}, 0, -5, {"spi on", "op", "spi off"}},
      {"both fail: the work's status", {{"spi off", -5}}, -4, -4, {"spi on", "op", "spi off"}},
  };
  for (const Case& c : cases) {
    FakeFlash f;
    f.failOn = c.failOn;
    const int status = flash::WithSpiMode(f, [&] {
      // The work writes to the same log as the requests, which fixes its place between "spi on"
      // and "spi off".
      f.calls.push_back("op");
      return c.opStatus;
    });
    EXPECT_EQ(status, c.want) << c.name;
    EXPECT_EQ(f.calls, c.calls) << c.name;
  }
}

TEST(FlashService, SectorsAreErasedInOrderUpToTheFirstFailure) {
  FakeFlash ok;
  // Both bounds are inclusive: 2 to 7 gives six erases.
  EXPECT_EQ(flash::ClearSectors(ok, 2, 7), 0);
  EXPECT_EQ(ok.calls, (Calls{"erase 2", "erase 3", "erase 4", "erase 5", "erase 6", "erase 7"}));

  FakeFlash firstFails;
  firstFails.failOn = {{"erase 0", -5}};
  EXPECT_EQ(flash::ClearSectors(firstFails, 0, 1), -5);
  EXPECT_EQ(firstFails.calls, (Calls{"erase 0"})) << "the second sector only after the first";

  FakeFlash midFails;
  midFails.failOn = {{"erase 4", -5}};
  EXPECT_EQ(flash::ClearSectors(midFails, 2, 7), -5);
  EXPECT_EQ(midFails.calls, (Calls{"erase 2", "erase 3", "erase 4"}));
}

TEST(FlashService, PresenceReadsEveryNamedPageAndStopsAtAFailure) {
  FakeFlash f;
  // One cleared bit is enough to make a page used. This is the last byte of the middle page, so
  // the scan has to reach the end of a page, and page 1024 is still read after the hit.
  f.Page(768)[1023] = 0x00;
  bool has = false;
  EXPECT_EQ(flash::AnyPageUsed(f, {512, 768, 1024}, has), 0);
  EXPECT_TRUE(has);
  EXPECT_EQ(f.calls, (Calls{"read 512", "read 768", "read 1024"}));

  FakeFlash erased;
  // has is still true from the check above, so the call itself must set it to false.
  EXPECT_EQ(flash::AnyPageUsed(erased, {0, 256}, has), 0);
  EXPECT_FALSE(has);

  FakeFlash failing;
  // Page 512 is used and has starts out true, yet the failure at page 768 must still leave has
  // false.
  failing.Page(512)[0] = 0x00;
  failing.failOn = {{"read 768", -5}};
  has = true;
  EXPECT_EQ(flash::AnyPageUsed(failing, {512, 768, 1024}, has), -5);
  EXPECT_FALSE(has) << "a failed test reports nothing present";
  EXPECT_EQ(failing.calls, (Calls{"read 512", "read 768"}));
}

TEST(FlashService, PageRunsStopAtTheFirstFailure) {
  std::vector<std::uint8_t> buf(4 * PXG_FLASH_PAGE_BYTES, 0x11);
  FakeFlash w;
  w.failOn = {{"write 602", -5}};
  EXPECT_EQ(flash::WritePages(w, 600, 4, buf.data()), -5);
  EXPECT_EQ(w.calls, (Calls{"write 600", "write 601", "write 602"}));
  FakeFlash r;
  r.failOn = {{"read 601", -5}};
  EXPECT_EQ(flash::ReadPages(r, 600, 4, buf.data()), -5);
  EXPECT_EQ(r.calls, (Calls{"read 600", "read 601"}));
}

TEST(FlashService, PageMapOfBothModels) {
  struct Case {
    PxgDeviceType model;
    int pages, sectors, calPages, calLastSector, cbbPage, cbbSector;
    std::vector<int> calFirstPages;
  };
  std::vector<int> first52;
  for (int s = 2; s <= 21; ++s) first52.push_back(s * 256);
  // The columns agree at 256 pages to a sector. For PXG41, 4096 / 256 is 16 sectors, calibration
  // fills sectors 2 to 7 (6 * 256 = 1536 pages), and page 2048 starts sector 8. For PXG52, sectors
  // 2 to 21 give 20 * 256 = 5120 pages, and 5632 / 256 is 22.
  const Case cases[] = {
      {PXG41, 4096, 16, 1536, 7, 2048, 8, {512, 768, 1024, 1280, 1536, 1792}},
      {PXG52, 8192, 32, 5120, 21, 5632, 22, first52},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flash::PageCount(c.model), c.pages);
    EXPECT_EQ(flash::SectorCount(c.model), c.sectors);
    EXPECT_EQ(flash::CalPages(c.model), c.calPages);
    EXPECT_EQ(flash::CalLastSector(c.model), c.calLastSector);
    EXPECT_EQ(flash::CbbFirstPage(c.model), c.cbbPage);
    EXPECT_EQ(flash::CbbSector(c.model), c.cbbSector);
    EXPECT_EQ(flash::CalSectorFirstPages(c.model), c.calFirstPages);
    // Cut to 16 bits, 65536 would become page 0 and 65536 + 512 page 512, so the range check has
    // to see the full int.
    for (int page : {-1, c.pages, 65536, 65536 + 512}) EXPECT_FALSE(flash::ValidPage(c.model, page)) << page;
    for (int page : {0, c.pages - 1}) EXPECT_TRUE(flash::ValidPage(c.model, page)) << page;
    // Likewise 256 and 258 would become sectors 0 and 2 if cut to 8 bits.
    for (int sector : {-1, c.sectors, 256, 258}) EXPECT_FALSE(flash::ValidSector(c.model, sector)) << sector;
    for (int sector : {0, c.sectors - 1}) EXPECT_TRUE(flash::ValidSector(c.model, sector)) << sector;
  }
}

std::vector<std::uint16_t> LogOf(FakeFlash& f) {
  std::vector<std::uint16_t> log(PXG_DAC_LOG_ENTRIES);
  std::memcpy(log.data(), f.Page(PXG41_DAC_LOG_PAGE).data(), PXG_FLASH_PAGE_BYTES);
  return log;
}

// Sets the page directly, past the call log and the rule that writes only clear bits. The log
// passed in must hold at least a page of entries.
void PutLog(FakeFlash& f, const std::vector<std::uint16_t>& log) {
  std::memcpy(f.Page(PXG41_DAC_LOG_PAGE).data(), log.data(), PXG_FLASH_PAGE_BYTES);
}

TEST(FlashService, DacLogAppendReadsWritesAndVerifies) {
  FakeFlash f;
  std::vector<std::uint16_t> log(PXG_DAC_LOG_ENTRIES, 0xFFFF);
  log[0] = 42000;
  log[1] = 42100;
  PutLog(f, log);
  std::uint16_t out[PXG_DAC_LOG_ENTRIES];
  std::memset(out, 0, sizeof out);
  ASSERT_EQ(flash::AppendDacLog(f, 43000, out), 0);
  // The second read is the check that the write took.
  EXPECT_EQ(f.calls, (Calls{"read 2047", "write 2047", "read 2047"}));
  // 0xFFFF marks a free entry, so the new value goes into the first one, index 2, and the rest
  // stay unchanged.
  log[2] = 43000;
  EXPECT_EQ(LogOf(f), log);
  EXPECT_EQ(std::vector<std::uint16_t>(out, out + PXG_DAC_LOG_ENTRIES), log);
}

TEST(FlashService, DacLogAppendRefusesAFullLogAndReportsAWriteThatDidNotTake) {
  std::uint16_t out[PXG_DAC_LOG_ENTRIES];
  std::memset(out, 0, sizeof out);

  FakeFlash full;
  // With no 0xFFFF entry left, the append must stop after the read and write nothing.
  PutLog(full, std::vector<std::uint16_t>(PXG_DAC_LOG_ENTRIES, 0x1234));
  EXPECT_EQ(flash::AppendDacLog(full, 43000, out), -11);
  EXPECT_EQ(full.calls, (Calls{"read 2047"}));

  FakeFlash worn;
  // The write reports 0 but the page stays erased, so the failure can only come from the
  // read-back.
  worn.stuck[PXG41_DAC_LOG_PAGE] = true;
  EXPECT_EQ(flash::AppendDacLog(worn, 43000, out), -11);
  EXPECT_EQ(out[0], 0) << "nothing handed back for a failed append";

  for (const char* failing : {"read 2047", "write 2047"}) {
    FakeFlash f;
    f.failOn = {{failing, -5}};
    EXPECT_EQ(flash::AppendDacLog(f, 43000, out), -5) << failing;
  }
}

// The same operations on a real connection: the instrument's own counters
// and NOR flash are the judge.
TEST(FlashService, OperationsOnAConnectionToTheSimulatedInstrument) {
  libseam::SetVirtualSleep(true);
  ASSERT_TRUE(devsim::Reset(devsim::Config{"PXG41:10000001", "", "instant", ""}));
  const std::uint64_t misuse = devsim::MisuseCount();
  {
    USBDevice usb;
    ASSERT_TRUE(usb.Connect(10000001));
    devsim::Counters before, after;
    // Taken after connecting, so the differences below cover only the work in SPI mode.
    ASSERT_TRUE(devsim::GetCounters("10000001", &before));
    const int status = flash::WithSpiMode(usb, [&] {
      // Sector 8 starts at page 8 * 256 = 2048, the first page written below.
      int s = flash::ClearSectors(usb, 8, 8);
      if (s != 0) return s;
      bool has = true;
      s = flash::AnyPageUsed(usb, {2048}, has);
      EXPECT_FALSE(has);
      std::vector<std::uint8_t> table(2 * PXG_FLASH_PAGE_BYTES);
      for (std::size_t k = 0; k < table.size(); ++k) table[k] = std::uint8_t(k * 7);
      // Each step runs only while s is 0, so the first failure is the status handed back through
      // WithSpiMode.
      if (s == 0) s = flash::WritePages(usb, 2048, 2, table.data());
      std::vector<std::uint8_t> back(table.size());
      if (s == 0) s = flash::ReadPages(usb, 2048, 2, back.data());
      EXPECT_EQ(back, table);
      return s;
    });
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(devsim::GetCounters("10000001", &after));
    EXPECT_EQ(after.sectorErases - before.sectorErases, 1u);
    EXPECT_EQ(after.pageWrites - before.pageWrites, 2u);
    // One read for the presence test and two for reading the table back.
    EXPECT_EQ(after.pageReads - before.pageReads, 3u);
    std::vector<std::uint8_t> raw;
    // Page 2048 starts at byte 2048 * 1024, and 2048 bytes cover both written pages. This looks at
    // the simulated flash without going through the connection.
    ASSERT_TRUE(devsim::ReadFlashBytes("10000001", 2048 * 1024, 2048, &raw));
    for (std::size_t k = 0; k < raw.size(); ++k) ASSERT_EQ(raw[k], std::uint8_t(k * 7)) << k;
    usb.Disconnect();
  }
  // Compared after the disconnect, so misuse while closing the connection would count too.
  EXPECT_EQ(devsim::MisuseCount(), misuse);
  libseam::SetVirtualSleep(false);
}

}  // namespace
