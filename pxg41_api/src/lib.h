#pragma once
// Process helpers of the device library: sleeping, the monotonic clock, files,
// thread priority and the calibration cache files in the user's home.

#include <cstdint>
#include <string>
#include <thread>

struct Pxg41CalData;
struct Pxg52CalData;

// Sleeps ms milliseconds (nothing for ms <= 0).
void SystemSleep(int ms);
// Milliseconds of the monotonic clock.
std::uint64_t GetSystemTicks();

bool FileExists(const std::string& path);
bool SystemDeleteFile(const char* path);

// Real-time FIFO scheduling, priority 10; a refusal by the system is ignored.
void IncreaseThreadPriority(std::thread& thread);
void OpenConsole();

// The cache folder with a trailing "/", or "" when the process has none (no
// home directory, the folder cannot be created or is not safe to use, or the
// path is longer than 255 characters). Looked up once per process.
std::string GetCorrectionFilePath();

// Cache files: the raw calibration block of one unit, named after its serial
// number. Only regular files owned by this user in a private folder are used;
// a file of any other size than the block counts as absent.
bool CorrectionFileExists41(int serial);
bool CorrectionFileExists52(int serial);
bool SaveCorrectionFile(int serial, const Pxg41CalData* block);
bool SaveCorrectionFile(int serial, const Pxg52CalData* block);
// On failure the caller's block is left as it was.
bool GetCorrectionsFromFile(int serial, Pxg41CalData* block);
bool GetCorrectionsFromFile(int serial, Pxg52CalData* block);
// Deletes the PXG41 cache file of that serial number.
bool RemoveCorrectionFile(int serial);

// Internal seams for the library's own tests; never exported.
namespace libseam {
// Replaces the home directory the cache folder is derived from ("" returns to
// the password database). The remembered folder is looked up again.
void SetHomeDirectory(const std::string& home);
std::string HomeDirectory();
// With virtual sleep on, SystemSleep returns at once and advances the clock of
// GetSystemTicks by the requested time instead, so timeouts still expire.
void SetVirtualSleep(bool on);
// Milliseconds slept virtually since the process started.
std::uint64_t VirtualSleptMs();
}  // namespace libseam
