/*
 * Builds the flash contents that give a simulated unit its calibration: a large block of tables
 * indexed by temperature, frequency and configuration or offset, and a small separate block of VCO
 * tables. ParseCalOption collects option words into a CalImageOptions, and WriteCalImage then
 * copies the matching images into the flash. The table values come from the closed formulas of the
 * Sim functions, so a reader of the flash can be checked against the same functions. Calibration
 * images are cached per model and options behind a mutex, while the VCO block is built on each
 * call.
 */
#include "cal_image.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "devsim.h"

namespace devsim {
namespace {

constexpr int kTemps = 6;
constexpr int kConfigs = 40;
constexpr int kBbPoints = 33;
constexpr int kAttens = 16;

// Byte offsets of the two block layouts.
struct Layout {
  int rfSteps;
  std::size_t checksum;  // PXG52 only
  // For the PXG52 the date follows the checksum word and so counts in the sum; the PXG41 block has
  // no checksum and starts with the date.
  std::size_t date;
  std::size_t temps;
  std::size_t rfAmpl;
  std::size_t iqOffset;
  std::size_t iqOffsetAtten;  // PXG52 only
  std::size_t flatness;
  std::size_t unused;
  std::size_t imbAmp;
  std::size_t imbPhase;
  std::size_t filler;
  std::size_t countsPerPPM;
  std::size_t dacLog;
};

// Tables lie back to back, so each offset is the previous one plus its table's size: rfAmpl takes
// 6 * 309 * 40 * 4 = 296640 bytes, and 28 + 296640 = 296668 is iqOffset. Changing a dimension
// moves every later offset.
constexpr Layout kLayout41{309,     0,      0,       4,       28,      296668, 0,
                           311500,  556228, 800956,  1045684, 1290412, 1571838, 1571840};
// The last two offsets lie beyond the 5242880 bytes of a PXG52 image, so they must not be used to
// write into it.
constexpr Layout kLayout52{1010,    0,       4,       8,       32,      969632,  1018112,
                           1147392, 1947312, 2747232, 3547152, 4347072, 5503996, 5503998};

const Layout& LayoutOf(int model) { return model == kModelPxg52 ? kLayout52 : kLayout41; }

// Little-endian whatever the host. The caller must keep at + 3 inside the vector, as nothing is
// checked here.
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = std::uint8_t(v >> (8 * k));
}
void PutU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
// Narrows to float first, then stores the bit pattern: 1.0 becomes the bytes 00 00 80 3F.
void PutF32(std::vector<std::uint8_t>& b, std::size_t at, double v) {
  const float f = float(v);
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  PutU32(b, at, u);
}

// 33 points from -25 MHz (k = 0) through 0 (k = 16) to +25 MHz (k = 32).
double BbOffsetMHz(int k) { return -25.0 + 1.5625 * k; }

}  // namespace

bool ParseCalOption(const std::string& option, CalImageOptions* out) {
  if (option == "nocal") {
    out->calibrated = false;
  } else if (option == "novco") {
    out->vcoTable = false;
  } else if (option == "date0") {
    out->date = 0;
  } else if (option == "badsum") {
    out->badChecksum = true;
  } else if (option.compare(0, 5, "date=") == 0 && option.size() > 5) {
    char* end = nullptr;
    // Base 0 also takes hexadecimal. Trailing characters and values above 32 bits are refused
    // before out is touched; 0xFFFFFFFF is accepted and stored as -1.
    const unsigned long long v = std::strtoull(option.c_str() + 5, &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFull) return false;
    out->date = std::int32_t(std::uint32_t(v));
  } else {
    return false;
  }
  return true;
}

std::size_t SimCalFlashBytes(int model) {
  return model == kModelPxg52 ? std::size_t(5120) * 1024 : std::size_t(1536) * 1024;
}

std::size_t SimCbbFlashOffset(int model) {
  return model == kModelPxg52 ? std::size_t(5632) * 1024 : std::size_t(2048) * 1024;
}

double SimCalTemp(int t) { return 20.0 + 5.0 * t; }

std::vector<double> SimRFGridMHz(int model) {
  std::vector<double> g;
  if (model == kModelPxg52) {
    // The step widens from 10 to 20 MHz after 200 MHz, and the last point is 220 + 20 * 989 =
    // 20000 MHz. The count must equal rfSteps of the layout, since BuildCalImage indexes the grid
    // up to it.
    for (int i = 0; i < 1010; ++i) g.push_back(i < 20 ? 10.0 + 10.0 * i : 220.0 + 20.0 * (i - 20));
  } else {
    for (int i = 0; i < 309; ++i) g.push_back(i < 21 ? 50.0 + 10.0 * i : 260.0 + 20.0 * (i - 21));
  }
  return g;
}

// Linear in each argument, like the three functions below, so linear interpolation between grid
// points gives the formula's value again, up to rounding.
double SimRFAmpl(double fMHz, double tempC, int config) {
  return 12.0 - 3.5 * config - 0.001 * fMHz - 0.05 * (tempC - 20.0);
}
double SimFlatness(double fMHz, double tempC, double offsetMHz) {
  return 1.0 + 0.003 * offsetMHz + 1e-5 * fMHz + 0.002 * (tempC - 20.0);
}
double SimImbalanceAmp(double fMHz, double tempC, double offsetMHz) {
  return 1.0 + 0.002 * offsetMHz - 4e-6 * fMHz + 0.001 * (tempC - 20.0);
}
double SimImbalancePhase(double fMHz, double tempC, double offsetMHz) {
  return 0.001 * offsetMHz + 2e-6 * fMHz - 0.0005 * (tempC - 20.0);
}
// The value shows which entry was read: t = 2, r = 3 gives I = 2003.75 and, below, Q = -2003.5.
double SimIQOffsetI(int t, int r) { return 0.75 + 1000.0 * t + r; }
double SimIQOffsetQ(int t, int r) { return -(0.5 + 1000.0 * t + r); }
double SimIQOffsetAttenI(int r, int atten) { return 0.125 + 7.0 * atten + 100.0 * (r % 4); }
double SimIQOffsetAttenQ(int r, int atten) { return -(0.25 + 3.0 * atten + 10.0 * (r % 3)); }

std::uint8_t SimVcoSel(int i) {
  static const double bounds[6] = {8600, 9800, 10800, 11960, 12900, 13900};
  const double v = 7480.0 + 20.0 * i;
  int core = 7;
  for (int c = 0; c < 6; ++c) {
    // The comparison is strict, so a frequency on a bound belongs to the next core: i = 56 gives
    // 8600 and core 2. From 13900 up no bound matches and core stays 7.
    if (bounds[c] > v) {
      core = c + 1;
      break;
    }
  }
  return std::uint8_t(core);
}
// Stays within 11 to 180, so the cast loses nothing.
std::uint8_t SimCapCtrl(int i) { return std::uint8_t(180 - (i * 37) % 170); }
std::uint8_t SimDacISet(int i) { return std::uint8_t(100 + i % 150); }

std::vector<std::uint8_t> BuildCalImage(int model, const CalImageOptions& o) {
  const Layout& L = LayoutOf(model);
  const bool is52 = model == kModelPxg52;
  // Whatever is not written below keeps 0xFF, and an uncalibrated image is 0xFF throughout.
  std::vector<std::uint8_t> b(SimCalFlashBytes(model), 0xFF);
  if (!o.calibrated) return b;
  const std::vector<double> grid = SimRFGridMHz(model);
  const int R = L.rfSteps;

  PutU32(b, L.date, std::uint32_t(o.date));
  for (int t = 0; t < kTemps; ++t) PutF32(b, L.temps + 4 * t, SimCalTemp(t));
  for (int t = 0; t < kTemps; ++t) {
    const double T = SimCalTemp(t);
    for (int r = 0; r < R; ++r) {
      // Row number with temperature as the outer index. On the PXG41, t = 1, r = 2 gives 311, and
      // configuration 5 then lies at 28 + 4 * (311 * 40 + 5) = 49808.
      const std::size_t tr = std::size_t(t) * R + r;
      for (int c = 0; c < kConfigs; ++c)
        PutF32(b, L.rfAmpl + 4 * (tr * kConfigs + c), SimRFAmpl(grid[r], T, c));
      PutF32(b, L.iqOffset + 8 * tr, SimIQOffsetI(t, r));
      PutF32(b, L.iqOffset + 8 * tr + 4, SimIQOffsetQ(t, r));
      for (int k = 0; k < kBbPoints; ++k) {
        const std::size_t at = 4 * (tr * kBbPoints + k);
        const double off = BbOffsetMHz(k);
        PutF32(b, L.flatness + at, SimFlatness(grid[r], T, off));
        PutF32(b, L.unused + at, 0.0);
        PutF32(b, L.imbAmp + at, SimImbalanceAmp(grid[r], T, off));
        PutF32(b, L.imbPhase + at, SimImbalancePhase(grid[r], T, off));
      }
    }
  }
  if (is52) {
    for (int r = 0; r < R; ++r) {
      for (int a = 0; a < kAttens; ++a) {
        const std::size_t at = L.iqOffsetAtten + 8 * (std::size_t(r) * kAttens + a);
        PutF32(b, at, SimIQOffsetAttenI(r, a));
        PutF32(b, at + 4, SimIQOffsetAttenQ(r, a));
      }
    }
    // Wrapping sum of the words from offset 4 up to the filler.
    std::uint32_t sum = 0;
    // Must run after all the tables and the date are written, since it reads them back from the
    // image.
    for (std::size_t at = 4; at < L.filler; at += 4) {
      sum += std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
             std::uint32_t(b[at + 3]) << 24;
    }
    PutU32(b, L.checksum, o.badChecksum ? sum + 1 : sum);
  } else {
    // The PXG41 block ends with its reference DAC fields, inside the flash.
    PutU16(b, L.countsPerPPM, kSimDacCountsPerPPM);
    // 512 entries of two bytes end exactly at the image's last byte, 1571840 + 1024 = 1572864.
    for (int k = 0; k < 512; ++k)
      PutU16(b, L.dacLog + 2 * k, k < 3 ? kSimDacLog[k] : std::uint16_t(0xFFFF));
  }
  return b;
}

std::vector<std::uint8_t> BuildCbbImage() {
  std::vector<std::uint8_t> b(2048, 0xFF);
  PutU32(b, 0, 1);
  // Three tables of 396 bytes follow the leading word without gaps, at 4, 400 and 796.
  for (int i = 0; i < 396; ++i) {
    b[4 + i] = SimVcoSel(i);
    b[400 + i] = SimCapCtrl(i);
    b[796 + i] = SimDacISet(i);
  }
  return b;
}

namespace {

// Units are created on every reset of the simulation; the images of equal
// options are built once per process.
std::shared_ptr<const std::vector<std::uint8_t>> CachedCalImage(int model,
                                                                const CalImageOptions& o) {
  using Key = std::tuple<int, bool, std::int32_t, bool>;
  // Held during the build too, so simultaneous callers never build the same image twice.
  static std::mutex mu;
  static std::map<Key, std::shared_ptr<const std::vector<std::uint8_t>>> images;
  // Must hold every option BuildCalImage reads, or different images would share a slot. vcoTable
  // is left out because only WriteCalImage uses it.
  const Key key{model, o.calibrated, o.date, o.badChecksum};
  std::lock_guard<std::mutex> lock(mu);
  auto& slot = images[key];
  if (!slot) slot = std::make_shared<const std::vector<std::uint8_t>>(BuildCalImage(model, o));
  return slot;
}

}  // namespace

void WriteCalImage(int model, const CalImageOptions& options, std::vector<std::uint8_t>& flash) {
  const auto image = CachedCalImage(model, options);
  const std::vector<std::uint8_t>& cal = *image;
  // A flash too small for a block is left unchanged there, without an error; the two blocks are
  // tested separately.
  if (flash.size() >= kSimCalFlashOffset + cal.size())
    std::memcpy(flash.data() + kSimCalFlashOffset, cal.data(), cal.size());
  if (options.vcoTable) {
    const std::vector<std::uint8_t> cbb = BuildCbbImage();
    const std::size_t at = SimCbbFlashOffset(model);
    if (flash.size() >= at + cbb.size()) std::memcpy(flash.data() + at, cbb.data(), cbb.size());
  }
}

}  // namespace devsim
