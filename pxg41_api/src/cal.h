#pragma once
// Calibration tables of one device: the model's block, the current
// temperature and RF frequency as table indices with fractions, and the
// answers the device object needs (RF path configuration for a level, I/Q
// offset, baseband flatness and imbalance, image-reject filters, reference DAC).

#include <cstdint>
#include <memory>
#include <vector>

#include "model.h"
#include "pxg41_cal_format.h"
#include "pxg_api.h"
#include "pxk/fft.h"
#include "pxk/types.h"
#include "usb.h"

struct RFConfig {
  int gainIndex;
  int attenIndex;
  double digitalScale;
};

// RF grids in Hz.
std::vector<double> GetRFFreqMap41();
std::vector<double> GetRFFreqMap52();
// Grid points after which the RF path changes.
std::vector<int> GetPathSwitchIndices41();
std::vector<int> GetPathSwitchIndices52();
// Configuration tables, entry 0 the most powerful: PXG41 and PXG52 bands 1
// and 2; PXG52 band 3 (above 6 GHz); PXG52 band 0 (at or below 17.5 MHz).
std::vector<RFConfig> GetRFLevelConfigs();
std::vector<RFConfig> GetRFLevelConfigsBand3();
std::vector<RFConfig> GetRFLevelConfigsBand0();

// The largest amplitude the imbalance correction gives the I and the Q
// output for a complex tone of amplitude 1 at any frequency: the image-reject
// pair keeps Re(A*x) as I and Im(B*x) as Q, so the peaks are max |A(w)| and
// max |B(w)| (bounded from a fine grid); the single-point correction's are
// the norms of its matrix rows.
struct CorrectionPeak {
  double i;
  double q;
};
CorrectionPeak ImageRejectPeak(const c32* a, const c32* b, int taps);
CorrectionPeak SinglePointPeak(double amplitudeRatio, double phase);

// Baseband grid: point k lies at -25 MHz + k * 1.5625 MHz from the carrier.
constexpr double kBasebandFirstHz = -25e6;
constexpr double kBasebandStepHz = 1.5625e6;
constexpr int kImageRejectTaps = 16;

class Calibration {
 public:
  Calibration();
  Calibration(const Calibration&) = delete;
  Calibration& operator=(const Calibration&) = delete;

  void SetDeviceType(PxgDeviceType type);
  bool IsPxg52() const { return model->type == PXG52; }

  // Both copy the block in and replace every implausible value by its
  // default. 0; -4 (nothing changed) for the other model's layout.
  int SetCalData(const Pxg41CalData& block);
  int SetCalData(const Pxg52CalData& block);
  int GetCalData(Pxg41CalData& block) const;
  int GetCalData(Pxg52CalData& block) const;

  void SetTemp(float degreesC);
  int SetAdjustMode(bool on, int index);
  void SetFrequency(double hz);

  // The RF path and digital scale for a level (scale held to 0..1).
  // `wantedScale`, when given, receives the scale the level asks for, which
  // is above 1 beyond the reach of the most powerful path.
  RFConfig GetRFConfig(double levelDbm, double* wantedScale = nullptr) const;
  // The most powerful path, and the level it makes at a digital scale.
  RFConfig TopConfig() const;
  double TopLevelAt(double scale) const;
  c32 GetIQOffset32fc(int atten) const;
  // Truncated toward zero and saturated to 16 bits.
  IQ16 GetIQOffset16sc(int atten) const;

  double GetAmplFlatness(double offsetHz) const;
  double GetImbalanceAmp(double offsetHz) const;
  double GetImbalancePhase(double offsetHz) const;
  // Two 16-tap filters for the current frequency and temperature at an
  // output rate, plus the mean imbalance over the inner half of the band.
  void GetImageRejectFilters(c32* tapsA, c32* tapsB, double outputRateHz, double& avgAmp,
                             double& avgPhase);

  std::uint16_t GetDACSetting() const;
  std::uint16_t GetDACCountsPerPPM() const;
  int DACWritesAvailable() const;
  std::uint16_t FetchDAC(int i) const;

  float FetchMeasuredTemp(int t) const;
  float FetchRFAmpl(int t, int r, int c) const;
  c32 FetchIQOffset(int t, int r, int atten) const;
  float FetchIQAmpFlatness(int t, int r, int k) const;
  float FetchIQImbalanceAmp(int t, int r, int k) const;
  float FetchIQImbalancePhase(int t, int r, int k) const;

  // Current indices, for the device object and its tests.
  double Frequency() const { return frequency; }
  int TempIndex() const { return tempIndex; }
  float TempFraction() const { return tempFraction; }
  int RFIndex() const { return rfIndex; }
  float RFFraction() const { return rfFraction; }

 private:
  enum class Table { kFlatness, kImbalanceAmp, kImbalancePhase };

  void CalculateNewTempIndex();
  void CalculateNewRFIndex();
  int RFSteps() const;
  float FetchTable(Table table, int t, int r, int k) const;
  const std::vector<RFConfig>& LevelTable() const;
  // The calibrated output level of path i at its table scale, interpolated
  // over frequency and temperature.
  double PathLevel(int i) const;
  double BasebandLookup(Table table, double offsetHz) const;

  const pxg::ModelTraits* model = &pxg::Traits(PXG41);
  double frequency = 1e9;
  std::unique_ptr<Pxg41CalData> cal41;
  std::unique_ptr<Pxg52CalData> cal52;
  // The tables of the model's block (which never moves).
  pxg::CalView view;
  std::vector<RFConfig> rfConfigs;
  std::vector<double> rfFreqMap;
  std::vector<int> pathSwitches;
  bool adjustMode = false;
  float measuredTemp = 0.0f;
  int tempIndex = 0;
  float tempFraction = 0.0f;
  int rfIndex = 0;
  float rfFraction = 0.0f;

  // Spectrum of the image-reject prototype (halves swapped) and the 16-point
  // transform that turns corrected spectra back into taps.
  std::vector<c64> protoSpectrum;
  pxk::Dft64 dft16;
};

// The calibration load at open (SPI mode on, after SetDeviceType): reads the
// first calibration page and the VCO table pages, takes the block from the
// cache file when that is whole and not older than the flash, otherwise reads
// the flash block and caches it. 0; 3 for a PXG52 block whose checksum does
// not match; -5 when a flash page could not be read (the connection is gone).
int LoadCalibration(USBDevice& usb, Calibration& cal, PxgCBBData& cbb, PxgDeviceType model,
                    int serial);
