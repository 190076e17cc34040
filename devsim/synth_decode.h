#pragma once
// What the simulated unit's LMX2594 makes of its registers, decoded the way
// the chip's data sheet describes them (and nothing else): the VCO runs at
// PFD x (N + NUM / DEN), each output takes either the VCO or the channel
// divider, and the unit's RF path then scales the active output.

#include <cstdint>

// RF frequency in Hz of a unit of `model` (0 PXG41, 1 PXG52) with these
// registers R0..R112; -1.0 when they describe no output (powered down, zero
// denominator, numerator not below the denominator, an unknown divider code,
// no output or both outputs enabled).
//
// A PXG41 is fully described by its registers: output A feeds the RF path
// directly, output B through the band-0 halving stage. On a PXG52 the band
// is chosen by the RF path frames, not the synthesiser, so this gives the
// active output's frequency (bands 2 and 3 below 14 GHz); use
// devsim_synth_frequency52_hz for the other paths.
double devsim_synth_frequency_hz(const uint16_t regs[113], int model);

// PXG52 with its path: `halfBand` for band 1 (the output runs at twice the RF
// frequency), `doubler` for the path above 14 GHz.
double devsim_synth_frequency52_hz(const uint16_t regs[113], bool halfBand, bool doubler);

// The VCO frequency in Hz; -1.0 when the fraction is not valid.
double devsim_synth_vco_hz(const uint16_t regs[113]);

// Frequency in Hz at output A (0) or B (1), whether or not it is powered;
// -1.0 when that output's source is not valid.
double devsim_synth_output_hz(const uint16_t regs[113], int output);

// Applies one 24-bit frame (address in bits 16..22, data in bits 0..15, bit
// 23 clear for a write) to the register file; reads and addresses above 112
// change nothing.
void devsim_synth_write_frame(uint16_t regs[113], uint32_t frame);
