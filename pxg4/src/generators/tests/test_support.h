#pragma once
// Measuring tools of the impairment tests: a Welch power spectral density
// estimate and a way to ask numpy/scipy for a reference.

#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dsp/dsp_filters.h"
#include "pxk/types.h"

namespace impair_test {

// Two-sided power spectral density (units^2 / Hz) by Welch's method: Hann
// segments of 2^order samples with half overlap, bins in transform order
// (bin k is k fs / N for k < N / 2, (k - N) fs / N above).
class Welch {
 public:
  Welch(int order, double fs) : n_(1 << order), fs_(fs), fft_(order, DSP::FFT_NODIV_BY_ANY, DSP::AlgHintAccurate) {
    psd_.assign(static_cast<std::size_t>(n_), 0.0);
    w_.resize(static_cast<std::size_t>(n_));
    double wp = 0;
    for (int k = 0; k < n_; ++k) {
      w_[k] = 0.5 - 0.5 * std::cos(2.0 * M_PI * k / n_);
      wp += w_[k] * w_[k];
    }
    norm_ = 1.0 / (fs_ * wp);
  }

  // Adds every whole segment of x (complex samples).
  template <typename Sample>
  void Add(const Sample* x, long count) {
    std::vector<c64> seg(static_cast<std::size_t>(n_)), spec(static_cast<std::size_t>(n_));
    for (long start = 0; start + n_ <= count; start += n_ / 2) {
      for (int k = 0; k < n_; ++k) seg[k] = c64(x[start + k]) * w_[k];
      fft_.Fwd(seg.data(), spec.data());
      for (int k = 0; k < n_; ++k) psd_[k] += std::norm(spec[k]);
      ++segments_;
    }
  }

  int Size() const { return n_; }
  double BinHz() const { return fs_ / n_; }
  // Density of bin k (negative k counts from the top).
  double Density(int k) const {
    const int b = ((k % n_) + n_) % n_;
    return psd_[b] * norm_ / static_cast<double>(segments_);
  }
  // Mean density of the bins whose frequency lies in [lo, hi] Hz (lo <= hi,
  // either sign).
  double MeanDensity(double lo, double hi) const {
    const int a = static_cast<int>(std::ceil(lo / BinHz()));
    const int b = static_cast<int>(std::floor(hi / BinHz()));
    double acc = 0;
    int count = 0;
    for (int k = a; k <= b; ++k, ++count) acc += Density(k);
    return count ? acc / count : NAN;
  }

 private:
  int n_;
  double fs_;
  DSP::FFT_64fc fft_;
  std::vector<double> w_;
  std::vector<double> psd_;
  double norm_ = 0;
  long segments_ = 0;
};

inline double Db(double x) { return 10.0 * std::log10(x); }

// Runs a python3 script (numpy and scipy imported by the caller's text) with
// the given arguments and returns what it printed; nothing when python3 or
// scipy is missing or the script fails.
inline std::optional<std::string> RunPython(const std::string& script, const std::string& args = "") {
  QTemporaryDir dir;
  if (!dir.isValid()) return std::nullopt;
  const QString path = dir.filePath("ref.py");
  if (FILE* f = std::fopen(path.toLocal8Bit().constData(), "w")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  } else {
    return std::nullopt;
  }
  // The first interpreter on the path may lack scipy while the system's has it.
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    const std::string cmd = std::string(python) + " '" + path.toStdString() + "' " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) continue;
    std::string out;
    char buf[4096];
    while (std::size_t got = std::fread(buf, 1, sizeof buf, p)) out.append(buf, got);
    if (pclose(p) == 0 && !out.empty()) return out;
  }
  return std::nullopt;
}

// Whitespace-separated numbers of a text.
inline std::vector<double> Numbers(const std::string& text) {
  std::vector<double> v;
  const char* s = text.c_str();
  char* end = nullptr;
  for (;;) {
    const double x = std::strtod(s, &end);
    if (end == s) break;
    v.push_back(x);
    s = end;
  }
  return v;
}

}  // namespace impair_test
