/*
 * Turns a wanted DAC clock rate into register writes for the clock generator and holds the fixed
 * power-up table. PlanDACClock picks prescaler and divider from the rate, then a fraction
 * denominator, then splits the multiplier into whole and fractional parts. Both tables are plain
 * register and value pairs, kept in writing order.
 */
#include "cdce6214.h"

#include <cmath>

#include "pxk/assert.h"

const std::array<CdceRegisterWrite, 12> CDCEConfigTable = {{{78, 0x0000},
                                                            {75, 0x6008},
                                                            {49, 0x000C},
                                                            {48, 0x1484},
                                                            {47, 0x0200},
                                                            {30, 0x001F},
                                                            {29, 0x00C0},
                                                            {27, 0x0007},
                                                            {25, 0x0001},
                                                            {15, 0xA017},
                                                            {2, 0x0002},
                                                            {0, 0x0010}}};

CdcePlan PlanDACClock(double rateHz) {
  PXG_ASSERT_MSG(std::isfinite(rateHz) && rateHz > 0 && rateHz < 1e9, "DAC rate out of range");
  const double m = rateHz / 1e6;
  CdcePlan p{};
  struct Row { double below; int p, d; };
  static const Row rows[] = {{65.14, 4, 10}, {70, 4, 9}, {74, 5, 7}, {80, 4, 8},
                             {85, 5, 6},     {93.6, 4, 7}, {104, 5, 5}};
  p.prescaler = 4;
  p.divider = 6;
  for (const Row& r : rows) {
    if (m < r.below) {
      p.prescaler = r.p;
      p.divider = r.d;
      break;
    }
  }
  auto round = [](double v) { return std::floor(v + 0.5); };
  // Distances in Hz from the nearest multiple of 10, 16 and 50/3 Hz; the closest grid chooses the
  // denominator.
  const double a10 = std::fabs(rateHz - 10 * round(rateHz / 10));
  const double a16 = std::fabs(rateHz - 16 * round(rateHz / 16));
  const double a50 = std::fabs(rateHz - (50.0 / 3.0) * round(rateHz * 3 / 50));
  if (a10 <= a16)
    p.den = a10 > a50 ? 4800000 : 8000000;
  else
    p.den = a16 <= a50 ? 5000000 : 4800000;
  // At 100 MHz the rows give P 5 and D 5, so x = 31.25; with den 8000000 that makes n 31 and num
  // 2000000.
  const double x = m * p.prescaler * p.divider / 80;
  p.n = std::uint32_t(std::floor(x));
  p.num = std::uint32_t(std::floor((x - std::floor(x)) * p.den + 0.5));
  // Rounding can lift the fraction to a full den, which is carried into n to keep num below den.
  if (p.num >= p.den) {
    p.n += 1;
    p.num = 0;
  }
  p.writes = {{{72, std::uint16_t(p.divider)},
               {47, std::uint16_t(p.prescaler == 4 ? 0x0200 : 0x0208)},
               {34, std::uint16_t(p.den >> 16)},
               {33, std::uint16_t(p.den & 0xFFFF)},
               {32, std::uint16_t(p.num >> 16)},
               {31, std::uint16_t(p.num & 0xFFFF)},
               {30, std::uint16_t(p.n & 0xFFFF)},
               {0, 0x0010}}};
  return p;
}
