// Calibration lookups made on every level or frequency change: the RF path
// configuration for a level and the image-reject filter pair.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cal.h"
#include "cal_image.h"

namespace {

// Builds a calibration from a generated image rather than from a unit. The image's bytes are
// copied straight over the data struct of the same device type, and the length comes from the
// image, so the image must be no larger than that struct.
std::unique_ptr<Calibration> SyntheticCalibration(PxgDeviceType type) {
  std::unique_ptr<Calibration> cal(new Calibration());
  cal->SetDeviceType(type);
  const int model = type == PXG52 ? devsim::kModelPxg52 : devsim::kModelPxg41;
  const std::vector<std::uint8_t> image = devsim::BuildCalImage(model, {});
  if (type == PXG52) {
    std::unique_ptr<Pxg52CalData> b(new Pxg52CalData());
    std::memcpy(reinterpret_cast<std::uint8_t*>(b.get()), image.data(), image.size());
    cal->SetCalData(*b);
  } else {
    std::unique_ptr<Pxg41CalData> b(new Pxg41CalData());
    std::memcpy(reinterpret_cast<std::uint8_t*>(b.get()), image.data(), image.size());
    cal->SetCalData(*b);
  }
  cal->SetTemp(31.0f);
  return cal;
}

// A retune followed by the level lookup, across the band.
void BM_GetRFConfig(benchmark::State& state) {
  const PxgDeviceType type = state.range(0) ? PXG52 : PXG41;
  auto cal = SyntheticCalibration(type);
  const double top = type == PXG52 ? 20e9 : 6e9;
  double f = 100e6, level = -60;
  for (auto _ : state) {
    // The retune is inside the timed loop, so its cost is counted with the lookup.
    cal->SetFrequency(f);
    benchmark::DoNotOptimize(cal->GetRFConfig(level));
    f += 97.3e6;
    // Wrapping subtracts the band's width and keeps the overshoot: for PXG41, 6035.3 MHz becomes
    // 135.3 MHz, so the next sweep visits other frequencies than the first.
    if (f > top) f -= top - 100e6;
    level = level > 5 ? -110 : level + 1.7;
  }
  state.SetLabel(type == PXG52 ? "PXG52" : "PXG41");
}
BENCHMARK(BM_GetRFConfig)->Arg(0)->Arg(1);

void BM_GetImageRejectFilters(benchmark::State& state) {
  const PxgDeviceType type = state.range(0) ? PXG52 : PXG41;
  auto cal = SyntheticCalibration(type);
  cal->SetFrequency(2412.3e6);
  c32 a[16], b[16];
  double amp, phase;
  double rate = 40e6;
  for (auto _ : state) {
    cal->GetImageRejectFilters(a, b, rate, amp, phase);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    // The limit is tested before the step: from 40 MHz the rate climbs to 54.3 MHz, is used once
    // there, then restarts at 22.5 MHz.
    rate = rate > 54e6 ? 22.5e6 : rate + 1.1e6;
  }
  state.SetLabel(type == PXG52 ? "PXG52" : "PXG41");
}
BENCHMARK(BM_GetImageRejectFilters)->Arg(0)->Arg(1);

}  // namespace
