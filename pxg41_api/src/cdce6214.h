#pragma once
// Planning of the CDCE6214 clock generator that makes the DAC clock: the
// power-up register table and the registers of a DAC rate. The USB layer
// writes them; nothing here talks to the unit.

#include <array>
#include <cstdint>

struct CdceRegisterWrite {
  std::uint16_t reg;
  std::uint16_t value;
};
// The CDCE6214 power-up table, in the order it is written.
extern const std::array<CdceRegisterWrite, 12> CDCEConfigTable;

struct CdcePlan {
  int prescaler;  // P
  int divider;    // D
  std::uint32_t den, n, num;
  std::array<CdceRegisterWrite, 8> writes;
};
// Clock-generator settings for a DAC clock of rateHz (finite and positive).
CdcePlan PlanDACClock(double rateHz);
