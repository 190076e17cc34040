#ifndef PXG_API_SERVICE_H
#define PXG_API_SERVICE_H
/* Service calls of libpxg_api for factory and service tools: presence test,
 * calibration block access, adjust mode, reference DAC and gain forcing, raw
 * flash pages, the firmware, calibration and VCO-table areas and the
 * reference DAC log. Applications do not need them.
 *
 * Frame as in pxg_api.h: handle checks first (-2), then null pointers (-3),
 * then values (-4). Calls that talk to the unit's flash refuse with -11 while
 * output is queued or a repeating pattern runs. "SPI" calls switch the unit's
 * flash access mode on first and off again at the end; their status is that
 * of the first failed step, 0 when all succeeded.
 *
 * Flash: 1024-byte pages, 256-page sectors; 4096 pages on a PXG41, 8192 on a
 * PXG52. Writing a page does not erase it: erase its sector first.
 *
 * Writing the USB controller's firmware is not supported: pxgMemWriteFX3
 * writes nothing and returns -11. */

#include "pxg_api.h"

#ifdef __cplusplus
#include <cstdint>
#include <vector>
#else
#include <stdbool.h>
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* True when any unit of either model is attached, open ones included. */
PXG_EXPORT bool pxgDeviceIsPresent(void);

/* Pins the calibration's temperature set (index 0..5) or, with on false,
 * returns to the measured temperature; 2 when the index was clamped. */
PXG_EXPORT PxgStatus pxgSetAdjustMode(int handle, bool on, int index);
/* Date word of the held calibration block. */
PXG_EXPORT PxgStatus pxgGetCalDate(int handle, int* date);

/* Reference DAC; -10 while a repeating pattern runs. */
PXG_EXPORT PxgStatus pxgCalSetDAC(int handle, uint16_t value);
PXG_EXPORT PxgStatus pxgCalGetDAC(int handle, uint16_t* value);

/* Forces gain index (0..2 on a PXG41, 0..3 on a PXG52) and attenuator index
 * (0..15), with I/Q scale 0.5 or the given finite, non-negative scale, until
 * the next level setting; -10 while a repeating pattern runs. */
PXG_EXPORT PxgStatus pxgCalSetGainAtten(int handle, int gain, int atten);
PXG_EXPORT PxgStatus pxgCalSetGainAttenScale(int handle, int gain, int atten, double scale);

/* Flash access mode and raw pages (no SPI handling of their own). */
PXG_EXPORT PxgStatus pxgMemSetSpiMode(int handle, bool on);
PXG_EXPORT PxgStatus pxgMemReadFlashPage(int handle, int page, uint8_t* buf);
PXG_EXPORT PxgStatus pxgMemWriteFlashPage(int handle, int page, const uint8_t* buf);
/* Erases one sector (the argument is a sector number). */
PXG_EXPORT PxgStatus pxgMemClearFlashPage(int handle, int sector);

/* Appends a value to a PXG41's reference DAC log in flash; 0xFFFF (the free
 * marker) and a PXG52 (no log in flash) give -4, a full log -11. */
PXG_EXPORT PxgStatus pxgWriteNewDACToFlash(int handle, uint16_t value);

/* SPI: firmware area (sectors 0 and 1). */
PXG_EXPORT PxgStatus pxgMemClearFX3(int handle);
PXG_EXPORT PxgStatus pxgMemWriteFX3(int handle, const char* data, int length);

/* SPI: calibration area (sectors 2..7 on a PXG41, 2..21 on a PXG52). */
PXG_EXPORT PxgStatus pxgMemClearAdjustments(int handle);

/* SPI: VCO-table area (sector 8 on a PXG41, 22 on a PXG52). */
PXG_EXPORT PxgStatus pxgMemClearCBB(int handle);

#ifdef __cplusplus
} /* extern "C" */

/* Calibration blocks and the VCO table record (byte layouts in the library's
 * calibration format header). */
struct Pxg41CalData;
struct Pxg52CalData;
struct PxgCBBData;

extern "C" {
PXG_EXPORT PxgStatus pxgGetAvailableDACWrites(int handle, int& count);
/* Loading a bootloader is not supported: ok becomes false. */
PXG_EXPORT PxgStatus pxgBootStrapDevice(const char* path, bool& ok);
PXG_EXPORT PxgStatus pxgMemHasFX3(int handle, bool& has);
PXG_EXPORT PxgStatus pxgMemHasAdjustments(int handle, bool& has);
PXG_EXPORT PxgStatus pxgMemHasCBB(int handle, bool& has);
/* The 2048 stored bytes of the record to the two VCO-table pages. */
PXG_EXPORT PxgStatus pxgMemWriteCBB(int handle, const PxgCBBData& cbb);
}

/* The block's type names the model. Setting, reading or writing a block of
 * the other model gives -4; getting the other model's layout copies that
 * layout's default block. */
PXG_EXPORT PxgStatus pxgSetCalData(int handle, const Pxg41CalData& block);
PXG_EXPORT PxgStatus pxgSetCalData(int handle, const Pxg52CalData& block);
PXG_EXPORT PxgStatus pxgGetCalData(int handle, Pxg41CalData& block);
PXG_EXPORT PxgStatus pxgGetCalData(int handle, Pxg52CalData& block);
/* SPI: the calibration pages to and from the block (a PXG52 block's last
 * 256 KiB have no flash pages and are left alone). */
PXG_EXPORT PxgStatus pxgMemReadAdjustments(int handle, Pxg41CalData& block);
PXG_EXPORT PxgStatus pxgMemReadAdjustments(int handle, Pxg52CalData& block);
PXG_EXPORT PxgStatus pxgMemWriteAdjustments(int handle, const Pxg41CalData& block);
PXG_EXPORT PxgStatus pxgMemWriteAdjustments(int handle, const Pxg52CalData& block);

/* Factory: measures the VCO table on the unit with serial 11111111, one row
 * {frequency in MHz, VCO_SEL, CAPCTRL, DACISET} per step; -1 without it. */
PXG_EXPORT PxgStatus pxgGetCBBTable(std::vector<std::vector<std::uint32_t>>& rows);
#endif /* __cplusplus */

#endif
