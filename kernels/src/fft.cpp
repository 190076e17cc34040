#include "pxk/fft.h"

#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "pxk/memory.h"

namespace pxk {

std::mutex& FftPlannerMutex() {
  // Never destroyed: plans held by static objects are released during exit,
  // possibly after a function-local mutex would already be gone.
  static std::mutex* m = new std::mutex;
  return *m;
}

namespace {

template <typename R>
struct Fftw;

template <>
struct Fftw<float> {
  using Cplx = fftwf_complex;
  static void* Plan(int n, void* in, void* out, int sign, unsigned flags) {
    return fftwf_plan_dft_1d(n, static_cast<Cplx*>(in), static_cast<Cplx*>(out), sign, flags);
  }
  static void Destroy(void* p) { fftwf_destroy_plan(static_cast<fftwf_plan>(p)); }
  static void Execute(void* p, const void* in, void* out) {
    // FFTW's new-array execute takes non-const input; out-of-place complex
    // plans never write their input.
    fftwf_execute_dft(static_cast<fftwf_plan>(p), static_cast<Cplx*>(const_cast<void*>(in)),
                      static_cast<Cplx*>(out));
  }
  static int AlignmentOf(const void* p) {
    return fftwf_alignment_of(reinterpret_cast<float*>(const_cast<void*>(p)));
  }
};

template <>
struct Fftw<double> {
  using Cplx = fftw_complex;
  static void* Plan(int n, void* in, void* out, int sign, unsigned flags) {
    return fftw_plan_dft_1d(n, static_cast<Cplx*>(in), static_cast<Cplx*>(out), sign, flags);
  }
  static void Destroy(void* p) { fftw_destroy_plan(static_cast<fftw_plan>(p)); }
  static void Execute(void* p, const void* in, void* out) {
    fftw_execute_dft(static_cast<fftw_plan>(p), static_cast<Cplx*>(const_cast<void*>(in)),
                     static_cast<Cplx*>(out));
  }
  static int AlignmentOf(const void* p) {
    return fftw_alignment_of(reinterpret_cast<double*>(const_cast<void*>(p)));
  }
};

// Estimated plans: on this class of machine measuring found no faster plan
// for the sizes in use, costs 50 ms to a second per new size, and would make
// the arithmetic (and so the last bits of results) vary from run to run.
constexpr unsigned kPlanFlags = FFTW_ESTIMATE;

template <typename C>
bool Overlaps(const C* a, const C* b, int n) {
  const auto pa = reinterpret_cast<std::uintptr_t>(a);
  const auto pb = reinterpret_cast<std::uintptr_t>(b);
  const std::uintptr_t bytes = sizeof(C) * static_cast<std::uintptr_t>(n);
  return pa < pb + bytes && pb < pa + bytes;
}

template <typename R>
void Scale(std::complex<R>* p, int n, R s) {
  R* f = reinterpret_cast<R*>(p);
  const long m = 2L * n;
  for (long i = 0; i < m; ++i) f[i] *= s;
}

}  // namespace

template <typename R>
bool Dft<R>::Init(int n, int norm) {
  Release();
  if (n < 1) return false;
  R fwd = 1, inv = 1;
  switch (norm) {
    case kFftDivForward: fwd = R(1) / R(n); break;
    case kFftDivInverse: inv = R(1) / R(n); break;
    case kFftDivSqrt: fwd = inv = static_cast<R>(1.0 / std::sqrt(static_cast<double>(n))); break;
    case kFftNoDiv: break;
    default: return false;
  }
  const std::size_t bytes = sizeof(Complex) * static_cast<std::size_t>(n);
  work_ = static_cast<Complex*>(AlignedMalloc(bytes));
  work2_ = static_cast<Complex*>(AlignedMalloc(bytes));
  if (!work_ || !work2_) {
    Release();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(FftPlannerMutex());
    const unsigned flags = kPlanFlags;
    fwdOop_ = Fftw<R>::Plan(n, work_, work2_, FFTW_FORWARD, flags);
    fwdIp_ = Fftw<R>::Plan(n, work_, work_, FFTW_FORWARD, flags);
    invOop_ = Fftw<R>::Plan(n, work_, work2_, FFTW_BACKWARD, flags);
    invIp_ = Fftw<R>::Plan(n, work_, work_, FFTW_BACKWARD, flags);
  }
  if (!fwdOop_ || !fwdIp_ || !invOop_ || !invIp_) {
    Release();
    return false;
  }
  n_ = n;
  norm_ = norm;
  fwdScale_ = fwd;
  invScale_ = inv;
  return true;
}

template <typename R>
void Dft<R>::Release() {
  if (fwdOop_ || fwdIp_ || invOop_ || invIp_) {
    std::lock_guard<std::mutex> lock(FftPlannerMutex());
    for (void** p : {&fwdOop_, &fwdIp_, &invOop_, &invIp_}) {
      if (*p) Fftw<R>::Destroy(*p);
      *p = nullptr;
    }
  }
  AlignedFree(work_);
  AlignedFree(work2_);
  work_ = work2_ = nullptr;
  n_ = 0;
  norm_ = 0;
}

template <typename R>
void Dft<R>::Run(bool forward, const Complex* src, Complex* dst) {
  if (n_ < 1 || !src || !dst) return;
  void* oop = forward ? fwdOop_ : invOop_;
  void* ip = forward ? fwdIp_ : invIp_;
  const bool aligned = Fftw<R>::AlignmentOf(src) == 0 && Fftw<R>::AlignmentOf(dst) == 0;
  if (aligned && src == dst) {
    Fftw<R>::Execute(ip, dst, dst);
  } else if (aligned && !Overlaps(src, dst, n_)) {
    Fftw<R>::Execute(oop, src, dst);
  } else {
    std::memmove(work_, src, sizeof(Complex) * static_cast<std::size_t>(n_));
    Fftw<R>::Execute(ip, work_, work_);
    std::memmove(dst, work_, sizeof(Complex) * static_cast<std::size_t>(n_));
  }
  const R s = forward ? fwdScale_ : invScale_;
  if (s != R(1)) Scale(dst, n_, s);
}

template <typename R>
void Dft<R>::Forward(const Complex* src, Complex* dst) {
  Run(true, src, dst);
}

template <typename R>
void Dft<R>::Inverse(const Complex* src, Complex* dst) {
  Run(false, src, dst);
}

template class Dft<float>;
template class Dft<double>;

}  // namespace pxk
