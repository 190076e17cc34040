#include "lib.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "pxg41_cal_format.h"

namespace {

std::atomic<bool> gVirtualSleep{false};
std::atomic<std::uint64_t> gVirtualMs{0};

constexpr std::size_t kMaxFolderPath = 255;
constexpr const char* kFolderName = "/.dorvane/";

struct FolderState {
  std::mutex mutex;
  bool lookedUp = false;
  std::string folder;        // with trailing "/", "" for no cache
  std::string homeOverride;  // seam; "" means the password database
};

FolderState& Folder() {
  static FolderState* state = new FolderState;  // used by devices closed during exit
  return *state;
}

std::string HomeFromPasswordDatabase() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size < 1024) size = 16384;
  std::vector<char> buf(static_cast<std::size_t>(size));
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr ||
      result->pw_dir == nullptr) {
    return std::string();
  }
  return std::string(result->pw_dir);
}

// The folder holds files that set the output level of an instrument, so only a
// real directory of this user that nobody else can write is trusted.
bool FolderIsSafe(const std::string& folder) {
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    // A folder left writable by an older release: tighten it rather than
    // trust it.
    if (chmod(dir.c_str(), S_IRWXU) != 0) return false;
  }
  return true;
}

// Creates the folder private to the user when it is missing (also when it
// was removed while the process runs), then checks it.
bool EnsureFolder(const std::string& folder) {
  const std::string dir = folder.substr(0, folder.size() - 1);
  if (mkdir(dir.c_str(), S_IRWXU) != 0 && errno != EEXIST) return false;
  return FolderIsSafe(folder);
}

std::string LookUpFolder(const std::string& homeOverride) {
  std::string home = homeOverride.empty() ? HomeFromPasswordDatabase() : homeOverride;
  if (home.empty()) return std::string();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  std::string folder = home + kFolderName;
  if (folder.size() > kMaxFolderPath) return std::string();
  if (!EnsureFolder(folder)) return std::string();
  return folder;
}

// The folder for the next file operation, or "" when none may be used.
std::string UsableFolder() {
  std::string folder = GetCorrectionFilePath();
  if (folder.empty() || !EnsureFolder(folder)) return std::string();
  return folder;
}

std::string CacheFileName(const std::string& folder, int serial, const char* suffix) {
  if (folder.empty() || serial < 0) return std::string();
  char name[64];
  std::snprintf(name, sizeof name, "%08d.%s", serial, suffix);
  return folder + name;
}

constexpr const char* kSuffix41 = "pxg41a_adjust";
constexpr const char* kSuffix52 = "pxg52_adjust";

bool IsOwnRegularFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

bool CacheFileExists(int serial, const char* suffix) {
  std::string path = CacheFileName(UsableFolder(), serial, suffix);
  if (path.empty()) return false;
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && IsOwnRegularFile(st);
}

bool WriteAll(int fd, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool ReadAll(int fd, unsigned char* p, std::size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// Writes through a fresh private file beside the target and renames it into
// place: a planted symbolic link is replaced, never followed, and a reader
// never sees a half-written block.
bool SaveBlock(int serial, const char* suffix, const void* block, std::size_t bytes) {
  if (block == nullptr) return false;
  std::string path = CacheFileName(UsableFolder(), serial, suffix);
  if (path.empty()) return false;
  std::string tmp = path + ".XXXXXX";
  std::vector<char> tmpl(tmp.begin(), tmp.end());
  tmpl.push_back('\0');
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, static_cast<const unsigned char*>(block), bytes);
  ok = (fsync(fd) == 0) && ok;
  ok = (close(fd) == 0) && ok;
  if (ok) ok = rename(tmpl.data(), path.c_str()) == 0;
  if (!ok) unlink(tmpl.data());
  return ok;
}

bool ReadBlock(int serial, const char* suffix, void* block, std::size_t bytes) {
  if (block == nullptr) return false;
  std::string path = CacheFileName(UsableFolder(), serial, suffix);
  if (path.empty()) return false;
  // Non-blocking: a named pipe or a device planted at the path must not hold
  // the open; it fails the regular-file test below and counts as no cache.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && IsOwnRegularFile(st) &&
            st.st_size == static_cast<off_t>(bytes);
  std::unique_ptr<unsigned char[]> buf;
  if (ok) {
    buf.reset(new unsigned char[bytes]);
    ok = ReadAll(fd, buf.get(), bytes);
  }
  close(fd);
  if (!ok) return false;
  std::memcpy(block, buf.get(), bytes);
  return true;
}

}  // namespace

void SystemSleep(int ms) {
  if (ms <= 0) return;
  if (gVirtualSleep.load(std::memory_order_relaxed)) {
    gVirtualMs.fetch_add(static_cast<std::uint64_t>(ms));
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint64_t GetSystemTicks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                     static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
  return ms + gVirtualMs.load(std::memory_order_relaxed);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool SystemDeleteFile(const char* path) { return path != nullptr && std::remove(path) == 0; }

void IncreaseThreadPriority(std::thread& thread) {
  sched_param param{};
  param.sched_priority = 10;
  (void)pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
}

void OpenConsole() {}

std::string GetCorrectionFilePath() {
  FolderState& s = Folder();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.lookedUp) {
    s.folder = LookUpFolder(s.homeOverride);
    s.lookedUp = true;
  }
  return s.folder;
}

bool CorrectionFileExists41(int serial) { return CacheFileExists(serial, kSuffix41); }
bool CorrectionFileExists52(int serial) { return CacheFileExists(serial, kSuffix52); }

bool SaveCorrectionFile(int serial, const Pxg41CalData* block) {
  return SaveBlock(serial, kSuffix41, block, sizeof(Pxg41CalData));
}
bool SaveCorrectionFile(int serial, const Pxg52CalData* block) {
  return SaveBlock(serial, kSuffix52, block, sizeof(Pxg52CalData));
}

bool GetCorrectionsFromFile(int serial, Pxg41CalData* block) {
  return ReadBlock(serial, kSuffix41, block, sizeof(Pxg41CalData));
}
bool GetCorrectionsFromFile(int serial, Pxg52CalData* block) {
  return ReadBlock(serial, kSuffix52, block, sizeof(Pxg52CalData));
}

bool RemoveCorrectionFile(int serial) {
  std::string path = CacheFileName(UsableFolder(), serial, kSuffix41);
  return !path.empty() && unlink(path.c_str()) == 0;
}

namespace libseam {

void SetHomeDirectory(const std::string& home) {
  FolderState& s = Folder();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.homeOverride = home;
  s.lookedUp = false;
  s.folder.clear();
}

std::string HomeDirectory() {
  FolderState& s = Folder();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.homeOverride;
}

void SetVirtualSleep(bool on) { gVirtualSleep.store(on); }

std::uint64_t VirtualSleptMs() { return gVirtualMs.load(); }

}  // namespace libseam
