#pragma once
// Shared helpers of the calibration tests: blocks filled from the simulated
// instrument's synthetic calibration image, and private home folders.

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cal_image.h"
#include "devsim.h"
#include "lib.h"
#include "pxg41_cal_format.h"

namespace caltest {

// A block holding the synthetic calibration bytes the simulated instrument
// keeps in flash (for a PXG52 the defaults remain in the last 256 KiB).
template <typename Block>
std::unique_ptr<Block> SyntheticBlock(int model, const devsim::CalImageOptions& o = {}) {
  std::unique_ptr<Block> b(new Block());
  const std::vector<std::uint8_t> image = devsim::BuildCalImage(model, o);
  std::memcpy(reinterpret_cast<std::uint8_t*>(b.get()), image.data(), image.size());
  return b;
}
inline std::unique_ptr<Pxg41CalData> Synthetic41(const devsim::CalImageOptions& o = {}) {
  return SyntheticBlock<Pxg41CalData>(devsim::kModelPxg41, o);
}
inline std::unique_ptr<Pxg52CalData> Synthetic52(const devsim::CalImageOptions& o = {}) {
  return SyntheticBlock<Pxg52CalData>(devsim::kModelPxg52, o);
}

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return ::remove(path);
}

inline void RemoveTree(const std::string& path) {
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// A fresh folder under /tmp made the library's home for the object's life.
class TempHome {
 public:
  TempHome() : previous_(libseam::HomeDirectory()) {
    char tmpl[] = "/tmp/pxg_cal_home_XXXXXX";
    const char* made = mkdtemp(tmpl);
    path_ = made ? made : "";
    libseam::SetHomeDirectory(path_);
  }
  ~TempHome() {
    libseam::SetHomeDirectory(previous_);
    if (!path_.empty()) RemoveTree(path_);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& Path() const { return path_; }
  std::string Folder() const { return path_ + "/.dorvane/"; }
  std::string File41(int serial) const { return Folder() + Name(serial, "pxg41a_adjust"); }
  std::string File52(int serial) const { return Folder() + Name(serial, "pxg52_adjust"); }

 private:
  static std::string Name(int serial, const char* suffix) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08d.%s", serial, suffix);
    return buf;
  }
  std::string previous_;
  std::string path_;
};

}  // namespace caltest
