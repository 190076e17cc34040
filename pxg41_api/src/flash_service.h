#pragma once
// Flash areas of a unit and the page and sector work of the service calls.
//
// The operations take any object that offers a connection's four flash
// requests (SetSpiMode, ReadFlash, WriteFlash, ClearFlash, each returning a
// status), so the same code serves an open device and a bare connection.
// Callers check page and sector numbers against the model first: the wire
// carries them in 16 bits (sectors in the high byte), so a number past the
// chip would wrap onto another area, usually the controller's firmware.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model.h"
#include "pxg41_cal_format.h"
#include "pxg_api.h"
#include "usb.h"

namespace pxg {
namespace flash {

// Sectors 0 and 1: the USB controller's firmware (pages 0..511).
constexpr int kFirmwareFirstSector = 0;
constexpr int kFirmwareSectors = 2;
constexpr int kCalFirstSector = PXG_CAL_FIRST_PAGE / PXG_FLASH_SECTOR_PAGES;

inline int PageCount(PxgDeviceType model) { return FlashPageCount(model); }
inline int SectorCount(PxgDeviceType model) { return PageCount(model) / PXG_FLASH_SECTOR_PAGES; }
inline bool ValidPage(PxgDeviceType model, int page) { return page >= 0 && page < PageCount(model); }
inline bool ValidSector(PxgDeviceType model, int sector) {
  return sector >= 0 && sector < SectorCount(model);
}

// Pages of the calibration block that live in flash.
inline int CalPages(PxgDeviceType model) { return pxg::Traits(model).calPages; }
inline int CalLastSector(PxgDeviceType model) {
  return kCalFirstSector + CalPages(model) / PXG_FLASH_SECTOR_PAGES - 1;
}
inline int CbbFirstPage(PxgDeviceType model) { return pxg::Traits(model).cbbFirstPage; }
inline int CbbSector(PxgDeviceType model) { return CbbFirstPage(model) / PXG_FLASH_SECTOR_PAGES; }

// The first page of each calibration sector, the pages a presence test reads.
inline std::vector<int> CalSectorFirstPages(PxgDeviceType model) {
  std::vector<int> pages;
  for (int s = kCalFirstSector; s <= CalLastSector(model); ++s) pages.push_back(s * PXG_FLASH_SECTOR_PAGES);
  return pages;
}

inline bool PageErased(const std::uint8_t* page) {
  return std::all_of(page, page + PXG_FLASH_PAGE_BYTES, [](std::uint8_t b) { return b == 0xFF; });
}

// Switches SPI mode on, runs op and switches it off again. A failed switch
// returns at once; otherwise the first failure wins, so a connection lost
// while leaving SPI mode is not reported as success.
template <class Flash, class Op>
int WithSpiMode(Flash& f, Op op) {
  const int on = f.SetSpiMode(true);
  if (on != 0) return on;
  const int status = op();
  const int off = f.SetSpiMode(false);
  return status != 0 ? status : off;
}

// Erases sectors first..last in order, stopping at the first failure.
template <class Flash>
int ClearSectors(Flash& f, int first, int last) {
  for (int s = first; s <= last; ++s) {
    const int status = f.ClearFlash(s);
    if (status != 0) return status;
  }
  return 0;
}

// Reads every listed page; has is set when any of them holds a byte other
// than 0xFF. Every page is read, so the work done does not depend on the
// content; a failed read ends the test with its status and has false.
template <class Flash>
int AnyPageUsed(Flash& f, const std::vector<int>& pages, bool& has) {
  has = false;
  std::vector<std::uint8_t> buf(PXG_FLASH_PAGE_BYTES);
  bool used = false;
  for (int page : pages) {
    const int status = f.ReadFlash(page, buf.data());
    if (status != 0) return status;
    used = used || !PageErased(buf.data());
  }
  has = used;
  return 0;
}

// count consecutive pages from firstPage into consecutive 1024-byte parts of
// dst, stopping at the first failure.
template <class Flash>
int ReadPages(Flash& f, int firstPage, int count, std::uint8_t* dst) {
  for (int k = 0; k < count; ++k) {
    const int status = f.ReadFlash(firstPage + k, dst + std::size_t(k) * PXG_FLASH_PAGE_BYTES);
    if (status != 0) return status;
  }
  return 0;
}

template <class Flash>
int WritePages(Flash& f, int firstPage, int count, const std::uint8_t* src) {
  for (int k = 0; k < count; ++k) {
    const int status = f.WriteFlash(firstPage + k, src + std::size_t(k) * PXG_FLASH_PAGE_BYTES);
    if (status != 0) return status;
  }
  return 0;
}

template <class Block>
std::uint8_t* Bytes(Block& b) {
  return reinterpret_cast<std::uint8_t*>(&b);
}
template <class Block>
const std::uint8_t* Bytes(const Block& b) {
  return reinterpret_cast<const std::uint8_t*>(&b);
}

// Appends value to the PXG41 reference DAC log in flash (SPI mode on). The
// log is taken from the unit itself, not from a copy that may be stale:
// programming an entry already used would store the AND of both values. The
// page is read back and compared, so a write that did not take is not
// reported as success. On success `log` holds the unit's new log.
// 0; -11 when the log is full or the page did not read back as written;
// a flash failure's status.
template <class Flash>
int AppendDacLog(Flash& f, std::uint16_t value, std::uint16_t (&log)[PXG_DAC_LOG_ENTRIES]) {
  static_assert(sizeof(log) == PXG_FLASH_PAGE_BYTES, "the DAC log is one flash page");
  std::uint16_t current[PXG_DAC_LOG_ENTRIES];
  int status = f.ReadFlash(PXG41_DAC_LOG_PAGE, reinterpret_cast<std::uint8_t*>(current));
  if (status != 0) return status;
  std::uint16_t* const end = current + PXG_DAC_LOG_ENTRIES;
  std::uint16_t* const slot = std::find(current, end, PXG_DAC_LOG_FREE);
  if (slot == end) return -11;
  *slot = value;
  status = f.WriteFlash(PXG41_DAC_LOG_PAGE, reinterpret_cast<const std::uint8_t*>(current));
  if (status != 0) return status;
  std::uint16_t check[PXG_DAC_LOG_ENTRIES];
  status = f.ReadFlash(PXG41_DAC_LOG_PAGE, reinterpret_cast<std::uint8_t*>(check));
  if (status != 0) return status;
  if (std::memcmp(check, current, sizeof check) != 0) return -11;
  std::memcpy(log, current, sizeof current);
  return 0;
}

}  // namespace flash
}  // namespace pxg
