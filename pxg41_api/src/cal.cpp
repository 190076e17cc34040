#include "cal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filter.h"
#include "lib.h"
#include "pxg41_cmds.h"
#include "pxk/assert.h"

namespace {

// Two runs of equal steps, in Hz.
std::vector<double> MakeGrid(int firstMHz, int stepMHz, int lastMHz, int secondFirstMHz,
                             int secondStepMHz, int endMHz) {
  std::vector<double> grid;
  for (int f = firstMHz; f <= lastMHz; f += stepMHz) grid.push_back(f * 1e6);
  for (int f = secondFirstMHz; f <= endMHz; f += secondStepMHz) grid.push_back(f * 1e6);
  return grid;
}

void AppendRun(std::vector<RFConfig>& t, int gain, int firstAtten, int lastAtten, double scale) {
  for (int a = firstAtten; a <= lastAtten; ++a) t.push_back({gain, a, scale});
}

const std::vector<RFConfig>& ConfigsMain() {
  // Never destroyed: a device closed during exit may still look levels up.
  static const std::vector<RFConfig>* t = new std::vector<RFConfig>(GetRFLevelConfigs());
  return *t;
}
const std::vector<RFConfig>& ConfigsBand0() {
  // Never destroyed: a device closed during exit may still look levels up.
  static const std::vector<RFConfig>* t = new std::vector<RFConfig>(GetRFLevelConfigsBand0());
  return *t;
}
const std::vector<RFConfig>& ConfigsBand3() {
  // Never destroyed: a device closed during exit may still look levels up.
  static const std::vector<RFConfig>* t = new std::vector<RFConfig>(GetRFLevelConfigsBand3());
  return *t;
}

// Between a (index) and b (index + 1); a negative fraction extrapolates.
double Interp(double a, double b, double u) {
  if (u == 0.0) return a;
  if (u == 1.0) return b;
  return (1.0 - u) * a + u * b;
}

// Saturating conversion, truncating toward zero.
std::int16_t TruncSat16(double v) {
  if (!(v == v)) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<std::int16_t>(static_cast<int>(v));
}

double ClampRange(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;  // NaN as well
  return v > hi ? hi : v;
}

// Baseband point and fraction of an offset. Offsets at or below the first
// point take point 0, at or above the last take point 32; nothing beyond the
// grid is extrapolated, so the tables' limits hold for every lookup.
void BasebandPosition(double offsetHz, int& k, double& frac) {
  const double p = (offsetHz - kBasebandFirstHz) / kBasebandStepHz;
  if (!(p > 0.0)) {
    k = 0;
    frac = 0.0;
  } else if (p >= PXG_BB_POINTS - 1) {
    k = PXG_BB_POINTS - 1;
    frac = 0.0;
  } else {
    k = static_cast<int>(p);
    frac = p - k;
  }
}

}  // namespace

std::vector<double> GetRFFreqMap41() { return MakeGrid(50, 10, 250, 260, 20, 6000); }
std::vector<double> GetRFFreqMap52() { return MakeGrid(10, 10, 200, 220, 20, 20000); }

std::vector<int> GetPathSwitchIndices41() {
  return {3, 6, 13, 25, 43, 55, 93, 118, 153, 183, 227, 258};
}
std::vector<int> GetPathSwitchIndices52() {
  return {7, 10, 17, 26, 44, 56, 94, 119, 154, 184, 228, 259, 309, 409, 709};
}

std::vector<RFConfig> GetRFLevelConfigs() {
  std::vector<RFConfig> t = {{2, 0, 0.9}, {2, 0, 0.7}, {2, 0, 0.5}};
  AppendRun(t, 2, 1, 11, 0.5);
  AppendRun(t, 1, 1, 11, 0.5);
  AppendRun(t, 0, 1, 15, 0.5);
  return t;
}

std::vector<RFConfig> GetRFLevelConfigsBand3() {
  std::vector<RFConfig> t = {{3, 0, 0.9}, {3, 0, 0.7}, {3, 0, 0.5}};
  AppendRun(t, 3, 1, 9, 0.5);
  AppendRun(t, 2, 0, 9, 0.5);
  AppendRun(t, 1, 1, 9, 0.5);
  AppendRun(t, 0, 1, 9, 0.5);
  return t;
}

std::vector<RFConfig> GetRFLevelConfigsBand0() {
  std::vector<RFConfig> t = {{1, 2, 0.9}, {1, 2, 0.7}, {1, 2, 0.5}};
  AppendRun(t, 1, 3, 15, 0.5);
  AppendRun(t, 0, 4, 15, 0.5);
  for (double s : {0.446, 0.397, 0.354, 0.315, 0.281, 0.251, 0.223, 0.199, 0.177, 0.158, 0.141,
                   0.126}) {
    t.push_back({0, 15, s});
  }
  return t;
}

Calibration::Calibration()
    : cal41(new Pxg41CalData()),
      cal52(new Pxg52CalData()),
      rfConfigs(GetRFLevelConfigs()),
      rfFreqMap(GetRFFreqMap41()),
      pathSwitches(GetPathSwitchIndices41()) {
  view = model->calView(*cal41, *cal52);
  // The prototype of both image-reject filters and its spectrum, halves
  // swapped so that bin i belongs to offset -rate/2 + i rate/16.
  c64 h[kImageRejectTaps];
  GetLowpassFIRTaps_64fc(h, kImageRejectTaps, 0.47, pxk::Window::Hamming, true);
  const bool planned = dft16.Init(kImageRejectTaps, pxk::kFftDivForward);
  PXG_ASSERT(planned);
  c64 spectrum[kImageRejectTaps];
  dft16.Forward(h, spectrum);
  protoSpectrum.resize(kImageRejectTaps);
  for (int i = 0; i < kImageRejectTaps; ++i) {
    protoSpectrum[i] = spectrum[(i + kImageRejectTaps / 2) % kImageRejectTaps];
  }
  CalculateNewTempIndex();
  CalculateNewRFIndex();
}

void Calibration::SetDeviceType(PxgDeviceType type) {
  model = &pxg::Traits(type);
  view = model->calView(*cal41, *cal52);
  rfConfigs = GetRFLevelConfigs();
  rfFreqMap = IsPxg52() ? GetRFFreqMap52() : GetRFFreqMap41();
  pathSwitches = IsPxg52() ? GetPathSwitchIndices52() : GetPathSwitchIndices41();
  CalculateNewRFIndex();
}

int Calibration::SetCalData(const Pxg41CalData& block) {
  if (IsPxg52()) return PXG_STATUS_INVALID_PARAMETER;
  *cal41 = block;
  SanitizeCalData(*cal41);
  if (!adjustMode) CalculateNewTempIndex();
  return 0;
}

int Calibration::SetCalData(const Pxg52CalData& block) {
  if (!IsPxg52()) return PXG_STATUS_INVALID_PARAMETER;
  *cal52 = block;
  SanitizeCalData(*cal52);
  if (!adjustMode) CalculateNewTempIndex();
  return 0;
}

int Calibration::GetCalData(Pxg41CalData& block) const {
  block = *cal41;
  return 0;
}

int Calibration::GetCalData(Pxg52CalData& block) const {
  block = *cal52;
  return 0;
}

void Calibration::SetTemp(float degreesC) {
  measuredTemp = degreesC;
  if (!adjustMode) CalculateNewTempIndex();
}

int Calibration::SetAdjustMode(bool on, int index) {
  adjustMode = on;
  if (!on) {
    CalculateNewTempIndex();
    return 0;
  }
  if (index < 0) {
    tempIndex = 0;
    tempFraction = 0.0f;
    return PXG_STATUS_SETTINGS_ADJUSTED;
  }
  if (index >= PXG_CAL_TEMPS - 1) {
    tempIndex = PXG_CAL_TEMPS - 2;
    tempFraction = 1.0f;
    return index > PXG_CAL_TEMPS - 1 ? PXG_STATUS_SETTINGS_ADJUSTED : 0;
  }
  tempIndex = index;
  tempFraction = 0.0f;
  return 0;
}

void Calibration::SetFrequency(double hz) {
  frequency = hz;
  CalculateNewRFIndex();
}

void Calibration::CalculateNewTempIndex() {
  const float x = measuredTemp;
  int first = -1;
  for (int i = 0; i < PXG_CAL_TEMPS - 1; ++i) {
    if (FetchMeasuredTemp(i) > x) {
      first = i;
      break;
    }
  }
  if (first < 0) {
    tempIndex = PXG_CAL_TEMPS - 2;
    tempFraction = 1.0f;
  } else if (first == 0) {
    tempIndex = 0;
    tempFraction = 0.0f;
  } else {
    const float lo = FetchMeasuredTemp(first - 1);
    const float hi = FetchMeasuredTemp(first);
    tempIndex = first - 1;
    tempFraction = (x - lo) / (hi - lo);  // lo <= x < hi, so hi > lo
  }
}

void Calibration::CalculateNewRFIndex() {
  const double f = frequency;
  if (model->lowFrequencyPath && f < 20e6) {
    rfIndex = f < 17.5e6 ? 0 : 1;
    rfFraction = 0.0f;
    return;
  }
  const int n = static_cast<int>(rfFreqMap.size());
  if (!(f >= rfFreqMap[0])) {  // NaN as well
    rfIndex = 0;
    rfFraction = 0.0f;
    return;
  }
  const int k = static_cast<int>(std::upper_bound(rfFreqMap.begin(), rfFreqMap.end(), f) -
                                 rfFreqMap.begin()) - 1;
  if (k + 1 < n - 1) {
    rfIndex = k;
    rfFraction = static_cast<float>((f - rfFreqMap[k]) / (rfFreqMap[k + 1] - rfFreqMap[k]));
  } else {
    rfIndex = n - 2;
    rfFraction = 1.0f;
  }
  if (rfFraction > 0.0f &&
      std::find(pathSwitches.begin(), pathSwitches.end(), rfIndex) != pathSwitches.end()) {
    // The far side of a path switch is extrapolated from its own two points.
    rfIndex += 1;
    rfFraction -= 1.0f;
  }
}

int Calibration::RFSteps() const { return view.rfSteps; }

const std::vector<RFConfig>& Calibration::LevelTable() const {
  if (!IsPxg52()) return rfConfigs;
  const int band = GetBand52(frequency / 1e6);
  return band == 0 ? ConfigsBand0() : band == 3 ? ConfigsBand3() : ConfigsMain();
}

double Calibration::PathLevel(int i) const {
  // Interpolated over frequency and temperature alike, so that above the
  // fifth table temperature the sixth set applies, as it does for the
  // baseband tables.
  const int t = tempIndex;
  const int r = rfIndex;
  const double u = rfFraction;
  const double lo = Interp(FetchRFAmpl(t, r, i), FetchRFAmpl(t, r + 1, i), u);
  const double hi = Interp(FetchRFAmpl(t + 1, r, i), FetchRFAmpl(t + 1, r + 1, i), u);
  return Interp(lo, hi, tempFraction);
}

RFConfig Calibration::GetRFConfig(double levelDbm, double* wantedScale) const {
  const std::vector<RFConfig>& table = LevelTable();
  int i = PXG41_RF_CONFIGS - 1;
  while (i > 0 && levelDbm > FetchRFAmpl(tempIndex, rfIndex, i)) --i;
  const double ampl = PathLevel(i);
  const RFConfig& entry = table[static_cast<std::size_t>(i)];
  const double scale = std::pow(10.0, (levelDbm - ampl) / 20.0) * entry.digitalScale;
  if (wantedScale != nullptr) *wantedScale = scale;
  return {entry.gainIndex, entry.attenIndex, ClampRange(scale, 0.0, 1.0)};
}

RFConfig Calibration::TopConfig() const { return LevelTable().front(); }

double Calibration::TopLevelAt(double scale) const {
  const RFConfig& top = LevelTable().front();
  return PathLevel(0) + 20.0 * std::log10(scale / top.digitalScale);
}

namespace {

// The grid of the peak search and its twiddles e^(-i w_j k), each worked out
// exactly as the search would (w_j = 2 pi j / m, then w_j k), made once: a
// step sweep asks for the peak at every point, and the sines and cosines
// were nearly all of its cost.
constexpr int kPeakGrid = 512;

struct PeakTwiddles {
  double c[kPeakGrid][kImageRejectTaps];
  double s[kPeakGrid][kImageRejectTaps];
  PeakTwiddles() {
    for (int j = 0; j < kPeakGrid; ++j) {
      const double w = 2.0 * M_PI * j / kPeakGrid;
      for (int k = 0; k < kImageRejectTaps; ++k) {
        c[j][k] = std::cos(w * k);
        s[j][k] = -std::sin(w * k);
      }
    }
  }
};

const PeakTwiddles& Twiddles() {
  static const PeakTwiddles table;
  return table;
}

}  // namespace

CorrectionPeak ImageRejectPeak(const c32* a, const c32* b, int taps) {
  // A trigonometric polynomial of degree n sampled at m points has its peak
  // at most 1 / cos(pi n / (2 m)) above the largest sample.
  constexpr int m = kPeakGrid;
  PXG_ASSERT(taps > 0 && taps <= kImageRejectTaps);
  const PeakTwiddles& t = Twiddles();
  double peakA = 0.0, peakB = 0.0;
  for (int j = 0; j < m; ++j) {
    c64 sa(0.0, 0.0), sb(0.0, 0.0);
    for (int k = 0; k < taps; ++k) {
      const c64 e(t.c[j][k], t.s[j][k]);
      sa += c64(a[k].real(), a[k].imag()) * e;
      sb += c64(b[k].real(), b[k].imag()) * e;
    }
    peakA = std::max(peakA, std::abs(sa));
    peakB = std::max(peakB, std::abs(sb));
  }
  const double bound = 1.0 / std::cos(M_PI * (taps - 1) / (2.0 * m));
  return {peakA * bound, peakB * bound};
}

CorrectionPeak SinglePointPeak(double amplitudeRatio, double phase) {
  // The matrix of the single-point correction (its unusable values fall back
  // to no correction there too).
  const bool usable = std::isfinite(amplitudeRatio) && amplitudeRatio > 0.0 && std::isfinite(phase) &&
                      std::fabs(phase) < 1.5707963267948966;
  if (!usable) return {1.0, 1.0};
  const double m00 = 1.0 / amplitudeRatio;
  const double m10 = -std::tan(phase) / amplitudeRatio;
  const double m11 = 1.0 / std::cos(phase);
  if (!std::isfinite(m10) || !std::isfinite(m11)) return {1.0, 1.0};
  return {std::fabs(m00), std::hypot(m10, m11)};
}

c32 Calibration::GetIQOffset32fc(int atten) const {
  const int t = tempIndex + (tempFraction >= 0.5f ? 1 : 0);
  const int r = rfIndex + (rfFraction >= 0.5f ? 1 : 0);
  return FetchIQOffset(t, r, atten);
}

IQ16 Calibration::GetIQOffset16sc(int atten) const {
  const c32 v = GetIQOffset32fc(atten);
  return {TruncSat16(v.real()), TruncSat16(v.imag())};
}

float Calibration::FetchTable(Table table, int t, int r, int k) const {
  switch (table) {
    case Table::kFlatness:
      return FetchIQAmpFlatness(t, r, k);
    case Table::kImbalanceAmp:
      return FetchIQImbalanceAmp(t, r, k);
    case Table::kImbalancePhase:
      break;
  }
  return FetchIQImbalancePhase(t, r, k);
}

double Calibration::BasebandLookup(Table table, double offsetHz) const {
  int k;
  double fk;
  BasebandPosition(offsetHz, k, fk);
  const int t = tempIndex;
  const int r = rfIndex;
  auto point = [&](int tt, int rr) {
    const double a = FetchTable(table, tt, rr, k);
    return fk == 0.0 ? a : Interp(a, FetchTable(table, tt, rr, k + 1), fk);
  };
  const double u = rfFraction;
  const double lo = Interp(point(t, r), point(t, r + 1), u);
  const double hi = Interp(point(t + 1, r), point(t + 1, r + 1), u);
  return Interp(lo, hi, tempFraction);
}

// Extrapolation past a path switch can leave the range of the measured
// values; the results are held to the plausible range so that nothing
// downstream divides by zero or takes the root of a negative ratio.
double Calibration::GetAmplFlatness(double offsetHz) const {
  const double clamped = ClampRange(offsetHz, -16e6, 16e6);
  return ClampRange(BasebandLookup(Table::kFlatness, clamped), kCalFlatnessMin, kCalFlatnessMax);
}

double Calibration::GetImbalanceAmp(double offsetHz) const {
  return ClampRange(BasebandLookup(Table::kImbalanceAmp, offsetHz), kCalImbalanceAmpMin,
                    kCalImbalanceAmpMax);
}

double Calibration::GetImbalancePhase(double offsetHz) const {
  return ClampRange(BasebandLookup(Table::kImbalancePhase, offsetHz), -kCalImbalancePhaseLimit,
                    kCalImbalancePhaseLimit);
}

void Calibration::GetImageRejectFilters(c32* tapsA, c32* tapsB, double outputRateHz,
                                        double& avgAmp, double& avgPhase) {
  PXG_ASSERT(tapsA != nullptr && tapsB != nullptr);
  constexpr int n = kImageRejectTaps;
  double flat[n], amp[n], ph[n];
  for (int i = 0; i < n; ++i) {
    const double fi = -outputRateHz / 2 + i * outputRateHz / n;
    flat[i] = GetAmplFlatness(fi);
    amp[i] = GetImbalanceAmp(fi);
    ph[i] = GetImbalancePhase(fi);
  }
  double sumAmp = 0.0, sumPhase = 0.0;
  for (int i = 4; i <= 11; ++i) {
    sumAmp += amp[i];
    sumPhase += ph[i];
  }
  avgAmp = sumAmp / 8.0;
  avgPhase = sumPhase / 8.0;

  const double flatCentre = flat[n / 2];
  c64 specA[n], specB[n];
  for (int i = 0; i < n; ++i) {
    const double g = flat[i] / flatCentre;
    const double root = std::sqrt(amp[i]);
    const c64 rot(std::cos(ph[i] / 2), std::sin(ph[i] / 2));
    // Back to natural bin order while writing.
    const int bin = (i + n / 2) % n;
    specA[bin] = protoSpectrum[i] * (g / root) * rot;
    specB[bin] = protoSpectrum[i] * (g * root) * std::conj(rot);
  }
  c64 outA[n], outB[n];
  dft16.Inverse(specA, outA);
  dft16.Inverse(specB, outB);
  for (int i = 0; i < n; ++i) {
    tapsA[i] = c32(static_cast<float>(outA[i].real()), static_cast<float>(outA[i].imag()));
    tapsB[i] = c32(static_cast<float>(outB[i].real()), static_cast<float>(outB[i].imag()));
  }
}

std::uint16_t Calibration::GetDACSetting() const {
  const std::uint16_t* log = view.dacLog;
  for (int i = 0; i < PXG_DAC_LOG_ENTRIES; ++i) {
    if (log[i] == PXG_DAC_LOG_FREE) return i == 0 ? 42000 : log[i - 1];
  }
  return log[PXG_DAC_LOG_ENTRIES - 1];
}

std::uint16_t Calibration::GetDACCountsPerPPM() const {
  return *view.dacCountsPerPPM;
}

int Calibration::DACWritesAvailable() const {
  const std::uint16_t* log = view.dacLog;
  return static_cast<int>(std::count(log, log + PXG_DAC_LOG_ENTRIES, PXG_DAC_LOG_FREE));
}

std::uint16_t Calibration::FetchDAC(int i) const {
  PXG_ASSERT_MSG(i >= 0 && i < PXG_DAC_LOG_ENTRIES, "false");
  return view.dacLog[i];
}

float Calibration::FetchMeasuredTemp(int t) const {
  PXG_ASSERT_MSG(t >= 0 && t < PXG_CAL_TEMPS, "false");
  return view.measuredTemp[t];
}

float Calibration::FetchRFAmpl(int t, int r, int c) const {
  PXG_ASSERT_MSG(t >= 0 && t < PXG_CAL_TEMPS && r >= 0 && r < RFSteps() && c >= 0 &&
                     c < PXG41_RF_CONFIGS,
                 "false");
  return view.rfAmpl[(static_cast<long>(t) * view.rfSteps + r) * PXG41_RF_CONFIGS + c];
}

c32 Calibration::FetchIQOffset(int t, int r, int atten) const {
  PXG_ASSERT_MSG(t >= 0 && t < PXG_CAL_TEMPS && r >= 0 && r < RFSteps(), "false");
  const PxgCalIQ& v = view.iqOffset[static_cast<long>(t) * view.rfSteps + r];
  if (!view.iqOffsetAtten) return {v.i, v.q};
  PXG_ASSERT_MSG(atten >= 0 && atten < PXG52_ATTEN_STEPS, "false");
  const PxgCalIQ& a = view.iqOffsetAtten[static_cast<long>(r) * PXG52_ATTEN_STEPS + atten];
  return {v.i + a.i, v.q + a.q};
}

float Calibration::FetchIQAmpFlatness(int t, int r, int k) const {
  PXG_ASSERT_MSG(t >= 0 && t < PXG_CAL_TEMPS && r >= 0 && r < RFSteps() && k >= 0 &&
                     k < PXG_BB_POINTS,
                 "false");
  return view.iqAmpFlatness[(static_cast<long>(t) * view.rfSteps + r) * PXG_BB_POINTS + k];
}

float Calibration::FetchIQImbalanceAmp(int t, int r, int k) const {
  PXG_ASSERT_MSG(t >= 0 && t < PXG_CAL_TEMPS && r >= 0 && r < RFSteps() && k >= 0 &&
                     k < PXG_BB_POINTS,
                 "false");
  return view.iqImbalanceAmp[(static_cast<long>(t) * view.rfSteps + r) * PXG_BB_POINTS + k];
}

float Calibration::FetchIQImbalancePhase(int t, int r, int k) const {
  PXG_ASSERT_MSG(t >= 0 && t < PXG_CAL_TEMPS && r >= 0 && r < RFSteps() && k >= 0 &&
                     k < PXG_BB_POINTS,
                 "false");
  return view.iqImbalancePhase[(static_cast<long>(t) * view.rfSteps + r) * PXG_BB_POINTS + k];
}

// ---- calibration load at open ---------------------------------------------------

namespace {

bool PageErased(const std::uint8_t* page) {
  for (int k = 0; k < PXG_FLASH_PAGE_BYTES; ++k)
    if (page[k] != 0xFF) return false;
  return true;
}

int ReadPages(USBDevice& usb, int firstPage, int count, std::uint8_t* dst) {
  for (int p = 0; p < count; ++p) {
    if (usb.ReadFlash(firstPage + p, dst + static_cast<std::size_t>(p) * PXG_FLASH_PAGE_BYTES) != 0)
      return PXG_STATUS_USB_ERROR;
  }
  return 0;
}

// The PXG41 block carries no checksum.
bool ChecksumMatches(const Pxg41CalData&) { return true; }
bool ChecksumMatches(const Pxg52CalData& b) { return ComputeChecksum52(b) == b.checksum; }

template <typename Block>
int LoadBlock(USBDevice& usb, Calibration& cal, PxgCBBData& cbb, int serial, int cbbFirstPage,
              int calPages) {
  std::unique_ptr<Block> block(new Block());
  auto* bytes = reinterpret_cast<std::uint8_t*>(block.get());

  std::uint8_t cbbBytes[PXG_CBB_STORED_BYTES];
  if (ReadPages(usb, PXG_CAL_FIRST_PAGE, 1, bytes) != 0 ||
      ReadPages(usb, cbbFirstPage, PXG_CBB_PAGES, cbbBytes) != 0) {
    return PXG_STATUS_USB_ERROR;
  }
  // Only the stored head of the record comes from flash.
  std::memcpy(reinterpret_cast<std::uint8_t*>(&cbb), cbbBytes, sizeof cbbBytes);

  if (PageErased(bytes)) {
    // No calibration on the unit: the defaults stay, and nothing is cached.
    return ChecksumMatches(*block) ? 0 : 3;
  }

  // Only a whole cache file whose own checksum holds can stand in for the
  // flash; anything else makes the flash be read.
  const std::uint32_t flashDate = CalDateOf(*block);
  std::unique_ptr<Block> cached(new Block());
  if (GetCorrectionsFromFile(serial, cached.get()) && ChecksumMatches(*cached) &&
      CalDateOf(*cached) >= flashDate) {
    cal.SetCalData(*cached);
    return 0;
  }

  if (ReadPages(usb, PXG_CAL_FIRST_PAGE, calPages, bytes) != 0) return PXG_STATUS_USB_ERROR;
  const bool intact = ChecksumMatches(*block);
  // A block that fails its checksum is used for this session but never
  // cached, so it cannot outlive a corrected flash on its date.
  if (intact) SaveCorrectionFile(serial, block.get());
  cal.SetCalData(*block);
  return intact ? 0 : 3;
}

}  // namespace

int LoadCalibration(USBDevice& usb, Calibration& cal, PxgCBBData& cbb, PxgDeviceType model,
                    int serial) {
  PXG_ASSERT(cal.IsPxg52() == (model == PXG52));
  const pxg::ModelTraits& traits = pxg::Traits(model);
  if (model == PXG52) return LoadBlock<Pxg52CalData>(usb, cal, cbb, serial, traits.cbbFirstPage, traits.calPages);
  return LoadBlock<Pxg41CalData>(usb, cal, cbb, serial, traits.cbbFirstPage, traits.calPages);
}
