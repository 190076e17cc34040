#pragma once
// Small signal helpers shared by transmit loops and editors, and raw 16-bit
// I/Q files (little-endian I then Q per sample, value v meaning v / 32768).

#include <algorithm>
#include <vector>

#include <QString>

#include "dsp/dsp_vec.h"
#include "pxk/types.h"

// 10 log10 of the mean of I^2 + Q^2 (0 dB for unit magnitude); each I^2 + Q^2
// in single precision, summed in double. An empty block gives NaN, so callers
// pass at least one sample.
double AveragePowerDBM(const c32* samples, int n);

// Four ramp samples before the block (its first sample times 0.309, 0.587,
// 0.809, 0.951) and four after it (its last sample times the same factors in
// reverse). An empty block gives an empty vector.
std::vector<c32> ApplyRiseFallTime(const std::vector<c32>& block);

// Appends a copy of the vector to itself; an empty vector stays empty.
template <typename T>
void doubleVectorSize(std::vector<T>& v) {
  const std::size_t n = v.size();
  v.resize(2 * n);
  std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), v.begin() + static_cast<std::ptrdiff_t>(n));
}

// 15 taps, all zero but tap 7 = 1: the identity once the group delay is removed.
DSP::Vec32fc GetDefaultChannelFilter();

// Writes n samples as a raw 16-bit file (values saturated to -32768..32767,
// NaN written as 0). False when the file cannot be opened or not every byte
// reaches it.
bool SaveIQAsBinary_16sc(const QString& path, const c32* samples, int n);

// Reads a raw 16-bit file into out, every value times scale. Trailing bytes
// that make no whole sample are ignored. False, with out unchanged, when the
// file cannot be opened or read completely, holds more samples than an int
// counts, or scale is not finite in single precision.
bool ReadBinaryIQFromFile_16sc(const QString& path, std::vector<c32>& out, double scale);
