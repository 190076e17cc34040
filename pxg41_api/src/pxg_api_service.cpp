// Service calls: calibration block access, adjust mode, reference DAC and
// gain forcing, raw flash pages, the flash areas and the reference DAC log.
//
// Calls that send flash requests need a quiet pipeline: they switch the unit
// into flash access mode and hold its control pipe for seconds, which output
// still on its way would run into (a failed transfer ends the connection for
// good). They refuse with -11 while output is queued or a pattern runs, after
// the usual handle, pointer and value checks. The test and the work both run
// under the handle's pattern lock, so no pattern or submission another thread
// starts meanwhile reaches the unit before the work is done.

#include "pxg_api_service.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "device.h"
#include "device_lookup.h"
#include "flash_service.h"
#include "lib.h"
#include "pxg41_cal_format.h"
#include "pxg_api.h"
#include "usb.h"

namespace {

using pxg::Device;
namespace flash = pxg::flash;

constexpr int kAttenIndexMax = 15;  // the control word's attenuator field is 4 bits

int GainIndexMax(PxgDeviceType model) { return pxg::Traits(model).gainIndexMax; }

bool PatternRunning(int handle) {
  PxgBool active = PxgFalse;
  return pxgIsWaveformActive(handle, &active) == 0 && active == PxgTrue;
}

// A unit may be asked for flash work only while nothing is on its way out
// (the caller holds the pattern lock, so it stays so).
bool Quiet(int handle, Device& dev) { return !PatternRunning(handle) && dev.IsIdle(); }

PxgDeviceType ModelOf(const Pxg41CalData&) { return PXG41; }
PxgDeviceType ModelOf(const Pxg52CalData&) { return PXG52; }

// Blocks are megabytes: they live on the heap, and running out of memory is
// a status, not an exception.
template <class Block>
std::unique_ptr<Block> NewBlock() {
  return std::unique_ptr<Block>(new (std::nothrow) Block());
}

// The flash-area calls share their frame: an open handle, a quiet pipeline,
// then the work with SPI mode around it.
template <class Op>
PxgStatus SpiCall(int handle, Op op) {
  return pxg::WithPattern(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (!Quiet(handle, *dev)) return -11;
    return flash::WithSpiMode(*dev, [&] { return op(*dev); });
  });
}

// The VCO-table calls return a failure at once, leaving SPI mode as it is
// (the connection is gone by then).
template <class Op>
PxgStatus SpiCallNoUnwind(int handle, Op op) {
  return pxg::WithPattern(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (!Quiet(handle, *dev)) return -11;
    PxgStatus status = dev->SetSpiMode(true);
    if (status != 0) return status;
    status = op(*dev);
    if (status != 0) return status;
    return dev->SetSpiMode(false);
  });
}

PxgStatus HasAnyPage(int handle, const std::vector<int>& pages, bool& has) {
  return SpiCall(handle, [&](Device& dev) { return flash::AnyPageUsed(dev, pages, has); });
}

template <class Block>
PxgStatus SetCalDataOf(int handle, const Block& block) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (ModelOf(block) != dev->GetDeviceType()) return -4;
    return dev->SetCalData(block);
  });
}

template <class Block>
PxgStatus GetCalDataOf(int handle, Block& block) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    return dev->GetCalData(block);
  });
}

template <class Block>
PxgStatus ReadAdjustmentsOf(int handle, Block& block) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (ModelOf(block) != dev->GetDeviceType()) return -4;
    const PxgDeviceType model = ModelOf(block);
    return SpiCall(handle, [&](Device& d) {
      return flash::ReadPages(d, PXG_CAL_FIRST_PAGE, flash::CalPages(model), flash::Bytes(block));
    });
  });
}

template <class Block>
PxgStatus WriteAdjustmentsOf(int handle, const Block& block) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (ModelOf(block) != dev->GetDeviceType()) return -4;
    const PxgDeviceType model = ModelOf(block);
    return SpiCall(handle, [&](Device& d) {
      return flash::WritePages(d, PXG_CAL_FIRST_PAGE, flash::CalPages(model), flash::Bytes(block));
    });
  });
}

PxgStatus GainAtten(int handle, int gain, int atten, double scale) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (gain < 0 || gain > GainIndexMax(dev->GetDeviceType())) return -4;
    if (atten < 0 || atten > kAttenIndexMax) return -4;
    if (!std::isfinite(scale) || scale < 0.0) return -4;
    return pxg::UnderPatternLock(handle, dev, [&] {
      if (PatternRunning(handle)) return -10;
      return dev->SetGainAttenScale(gain, atten, scale);
    });
  });
}

}  // namespace

extern "C" {

bool pxgDeviceIsPresent(void) {
  std::lock_guard<std::mutex> lock(pxg::UsbRegistryMutex());
  return !GetAllUSBDevices(false).empty();
}

PxgStatus pxgSetAdjustMode(int handle, bool on, int index) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    return dev->SetAdjustMode(on, index);
  });
}

PxgStatus pxgGetCalDate(int handle, int* date) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (date == nullptr) return -3;
    // A PXG52 keeps its date in its own layout.
    if (dev->GetDeviceType() == PXG52) {
      std::unique_ptr<Pxg52CalData> block = NewBlock<Pxg52CalData>();
      if (!block) return -999;
      dev->GetCalData(*block);
      *date = block->calDate;
      return 0;
    }
    std::unique_ptr<Pxg41CalData> block = NewBlock<Pxg41CalData>();
    if (!block) return -999;
    dev->GetCalData(*block);
    *date = block->calDate;
    return 0;
  });
}

PxgStatus pxgCalSetDAC(int handle, uint16_t value) {
  return pxg::WithPattern(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (PatternRunning(handle)) return -10;
    return dev->SetDAC(value);
  });
}

PxgStatus pxgCalGetDAC(int handle, uint16_t* value) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (value == nullptr) return -3;
    return dev->GetDAC(value);
  });
}

PxgStatus pxgGetAvailableDACWrites(int handle, int& count) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    count = dev->GetAvailableDACSlots();
    return 0;
  });
}

PxgStatus pxgCalSetGainAtten(int handle, int gain, int atten) { return GainAtten(handle, gain, atten, 0.5); }

PxgStatus pxgCalSetGainAttenScale(int handle, int gain, int atten, double scale) {
  return GainAtten(handle, gain, atten, scale);
}

PxgStatus pxgMemSetSpiMode(int handle, bool on) {
  return pxg::WithPattern(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (!Quiet(handle, *dev)) return -11;
    return dev->SetSpiMode(on);
  });
}

PxgStatus pxgMemReadFlashPage(int handle, int page, uint8_t* buf) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (buf == nullptr) return -3;
    if (!flash::ValidPage(dev->GetDeviceType(), page)) return -4;
    return pxg::UnderPatternLock(handle, dev, [&] {
      if (!Quiet(handle, *dev)) return -11;
      return dev->ReadFlash(page, buf);
    });
  });
}

PxgStatus pxgMemWriteFlashPage(int handle, int page, const uint8_t* buf) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (buf == nullptr) return -3;
    if (!flash::ValidPage(dev->GetDeviceType(), page)) return -4;
    return pxg::UnderPatternLock(handle, dev, [&] {
      if (!Quiet(handle, *dev)) return -11;
      return dev->WriteFlash(page, buf);
    });
  });
}

PxgStatus pxgMemClearFlashPage(int handle, int sector) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    if (!flash::ValidSector(dev->GetDeviceType(), sector)) return -4;
    return pxg::UnderPatternLock(handle, dev, [&] {
      if (!Quiet(handle, *dev)) return -11;
      return dev->ClearFlash(sector);
    });
  });
}

PxgStatus pxgWriteNewDACToFlash(int handle, uint16_t value) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    // 0xFFFF would read back as a free entry; a PXG52 has no log page (its
    // page 2047 holds calibration tables).
    if (value == PXG_DAC_LOG_FREE || !dev->Model().dacLogPage) return -4;
    return pxg::UnderPatternLock(handle, dev, [&]() -> PxgStatus {
      if (!Quiet(handle, *dev)) return -11;
      std::unique_ptr<Pxg41CalData> block = NewBlock<Pxg41CalData>();
      if (!block) return -999;
      dev->GetCalData(*block);
      const PxgStatus status =
          flash::WithSpiMode(*dev, [&] { return flash::AppendDacLog(*dev, value, block->dacLog); });
      // The held block now carries the unit's own log, the new entry included.
      if (status == 0) dev->SetCalData(*block);
      // The cache may no longer match the flash; the next open reads the flash.
      RemoveCorrectionFile(dev->GetSerialNumber());
      return status;
    });
  });
}

PxgStatus pxgBootStrapDevice(const char* path, bool& ok) {
  if (path == nullptr) return -3;
  ok = LoadBootloaderProgram(path);
  return 0;
}

PxgStatus pxgMemClearFX3(int handle) {
  return SpiCall(handle, [](Device& dev) {
    return flash::ClearSectors(dev, flash::kFirmwareFirstSector,
                               flash::kFirmwareFirstSector + flash::kFirmwareSectors - 1);
  });
}

PxgStatus pxgMemHasFX3(int handle, bool& has) {
  return HasAnyPage(handle, {0, PXG_FLASH_SECTOR_PAGES}, has);
}

PxgStatus pxgMemWriteFX3(int handle, const char* data, int length) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>&) -> PxgStatus {
    if (data == nullptr) return -3;
    if (length < 0) return -4;
    // Writing the controller's firmware is not supported: its image format is
    // unknown, and a wrong image would leave the unit unable to enumerate.
    return SpiCall(handle, [](Device&) { return -11; });
  });
}

PxgStatus pxgMemClearAdjustments(int handle) {
  return SpiCall(handle, [](Device& dev) {
    return flash::ClearSectors(dev, flash::kCalFirstSector, flash::CalLastSector(dev.GetDeviceType()));
  });
}

PxgStatus pxgMemHasAdjustments(int handle, bool& has) {
  return pxg::WithDevice(handle, [&](const std::shared_ptr<Device>& dev) -> PxgStatus {
    return HasAnyPage(handle, flash::CalSectorFirstPages(dev->GetDeviceType()), has);
  });
}

PxgStatus pxgMemClearCBB(int handle) {
  return SpiCallNoUnwind(handle,
                         [](Device& dev) { return dev.ClearFlash(flash::CbbSector(dev.GetDeviceType())); });
}

PxgStatus pxgMemHasCBB(int handle, bool& has) {
  return SpiCallNoUnwind(handle, [&](Device& dev) {
    return flash::AnyPageUsed(dev, {flash::CbbFirstPage(dev.GetDeviceType())}, has);
  });
}

PxgStatus pxgMemWriteCBB(int handle, const PxgCBBData& cbb) {
  return SpiCall(handle, [&](Device& dev) {
    return flash::WritePages(dev, flash::CbbFirstPage(dev.GetDeviceType()), PXG_CBB_PAGES, flash::Bytes(cbb));
  });
}

}  // extern "C"

PxgStatus pxgSetCalData(int handle, const Pxg41CalData& block) { return SetCalDataOf(handle, block); }
PxgStatus pxgSetCalData(int handle, const Pxg52CalData& block) { return SetCalDataOf(handle, block); }
PxgStatus pxgGetCalData(int handle, Pxg41CalData& block) { return GetCalDataOf(handle, block); }
PxgStatus pxgGetCalData(int handle, Pxg52CalData& block) { return GetCalDataOf(handle, block); }
PxgStatus pxgMemReadAdjustments(int handle, Pxg41CalData& block) { return ReadAdjustmentsOf(handle, block); }
PxgStatus pxgMemReadAdjustments(int handle, Pxg52CalData& block) { return ReadAdjustmentsOf(handle, block); }
PxgStatus pxgMemWriteAdjustments(int handle, const Pxg41CalData& block) {
  return WriteAdjustmentsOf(handle, block);
}
PxgStatus pxgMemWriteAdjustments(int handle, const Pxg52CalData& block) {
  return WriteAdjustmentsOf(handle, block);
}
