/*
 * Measures block power, pads a block with edge ramps, builds the identity channel filter and moves
 * I/Q samples to and from raw 16-bit files. Writing and reading mirror each other: floats are
 * scaled to shorts and split into bytes by PutLE16, and GetLE16 joins the bytes again before the
 * opposite scaling. The functions share no state.
 */
#include "dsp/signal_utils.h"

#include <QFile>

#include <climits>
#include <cmath>
#include <limits>

#include "dsp/dsp.h"

double AveragePowerDBM(const c32* samples, int n) {
  if (n < 1 || !samples) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const float re = samples[i].real(), im = samples[i].imag();
    sum += static_cast<double>(re * re + im * im);
  }
  // A mean of 1 gives 0 dB and a single sample 3 + 4i gives 10 log10(25), about 13.98 dB; a block
  // of zeros gives minus infinity, since log10(0) is not trapped.
  return 10.0 * std::log10(sum / static_cast<double>(n));
}

std::vector<c32> ApplyRiseFallTime(const std::vector<c32>& block) {
  std::vector<c32> out;
  if (block.empty()) return out;
  static const float ramp[4] = {0.309f, 0.587f, 0.809f, 0.951f};
  out.reserve(block.size() + 8);
  const c32 first = block.front(), last = block.back();
  for (float f : ramp) out.push_back(c32(first.real() * f, first.imag() * f));
  out.insert(out.end(), block.begin(), block.end());
  // Runs the factors backwards, so the tail falls 0.951, 0.809, 0.587, 0.309 and the output is
  // always eight samples longer than the block.
  for (int i = 3; i >= 0; --i) out.push_back(c32(last.real() * ramp[i], last.imag() * ramp[i]));
  return out;
}

DSP::Vec32fc GetDefaultChannelFilter() {
  DSP::Vec32fc taps(15);
  DSP::Zero(taps.ptr(), taps.Size());
  taps[7] = c32(1.0f, 0.0f);
  return taps;
}

namespace {

void PutLE16(unsigned char* p, short v) {
  // Going through unsigned gives negative values a defined bit pattern: -2 becomes 0xFFFE and is
  // stored as FE FF whatever the host's byte order.
  const unsigned short u = static_cast<unsigned short>(v);
  p[0] = static_cast<unsigned char>(u & 0xFF);
  p[1] = static_cast<unsigned char>(u >> 8);
}

short GetLE16(const unsigned char* p) {
  return static_cast<short>(static_cast<unsigned short>(p[0] | (p[1] << 8)));
}

}  // namespace

bool SaveIQAsBinary_16sc(const QString& path, const c32* samples, int n) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // The file is already truncated here, so an empty block leaves an empty file behind.
  if (n < 1 || !samples) return file.flush();
  const int values = 2 * n;
  std::vector<short> s(static_cast<std::size_t>(values));
  // The exponent -15 multiplies by 2^15: 0.5 is stored as 16384, and 1.0 would be 32768 and
  // saturates to 32767.
  DSP::Convert(reinterpret_cast<const float*>(samples), s.data(), values, -15);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(values) * 2);
  for (int i = 0; i < values; ++i) PutLE16(&bytes[2 * static_cast<std::size_t>(i)], s[static_cast<std::size_t>(i)]);
  // A full disk or a failing device shows as a short write or a failed flush;
  // the caller must not take a truncated file for a saved one.
  const qint64 want = static_cast<qint64>(bytes.size());
  const qint64 wrote = file.write(reinterpret_cast<const char*>(bytes.data()), want);
  if (wrote != want) return false;
  if (!file.flush()) return false;
  file.close();
  return file.error() == QFileDevice::NoError;
}

bool ReadBinaryIQFromFile_16sc(const QString& path, std::vector<c32>& out, double scale) {
  // The factor is applied in single precision; one that overflows there would
  // turn zero samples into NaN.
  if (!std::isfinite(static_cast<float>(scale))) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const qint64 size = file.size();
  if (size < 0) return false;
  const qint64 count = size / 4;
  // Two values per sample are counted in an int below, so the sample count may be at most half of
  // INT_MAX.
  if (count > INT_MAX / 2) return false;
  const qint64 used = count * 4;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(used));
  qint64 got = 0;
  // A read may deliver fewer bytes than asked for, so it repeats until all are in; an error or an
  // early end fails the whole call.
  while (got < used) {
    const qint64 r = file.read(reinterpret_cast<char*>(bytes.data()) + got, used - got);
    if (r <= 0) return false;
    got += r;
  }
  const int values = static_cast<int>(count) * 2;
  std::vector<short> s(static_cast<std::size_t>(values));
  for (int i = 0; i < values; ++i) s[static_cast<std::size_t>(i)] = GetLE16(&bytes[2 * static_cast<std::size_t>(i)]);
  std::vector<c32> result(static_cast<std::size_t>(count));
  float* f = reinterpret_cast<float*>(result.data());
  DSP::Convert(s.data(), f, values, 15);
  DSP::MulC(f, static_cast<float>(scale), f, values);
  // The caller's vector is touched only here, after every step that can return false.
  out.swap(result);
  return true;
}
