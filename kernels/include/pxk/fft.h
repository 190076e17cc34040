#pragma once
// Complex discrete Fourier transforms of any length over FFTW3.

#include <complex>
#include <mutex>
#include <string>

#include "pxk/types.h"

namespace pxk {

// Scaling of a transform pair. The numeric values are part of the DSP layer's
// contract (callers store and pass them as plain ints).
enum FftNorm : int {
  kFftDivForward = 1,  // forward divided by N
  kFftDivInverse = 2,  // inverse divided by N
  kFftDivSqrt = 4,     // both divided by sqrt(N)
  kFftNoDiv = 8,       // neither divided
};

// FFTW's planner keeps process-wide state and is not thread-safe, while
// executing a finished plan is. Every plan creation and destruction in the
// process holds this one lock; code that calls FFTW directly must take it too.
std::mutex& FftPlannerMutex();

// How transforms are planned. By default every plan is FFTW's estimate:
// deterministic, instant, and what tests use. A program may instead use
// measured plans (up to about twice as fast at 8192 points and above), kept
// as FFTW wisdom files in a private folder of the user's:
//
// UseMeasuredFftPlans loads the wisdom from `folder` (true when it was there
// and readable). From then on a plan whose size the wisdom holds is the
// measured one; a size it lacks gets the estimate at once and, with
// measureMissing, is measured in the background the first time it is asked
// for: a process of its own at the lowest priority, forked by this call
// while the program is still small, measures it (never the calling thread,
// so a GUI or output thread may plan) and writes the wisdom files, and plans
// made after it has finished use them. Call it early (before large buffers
// exist) for the fork to stay cheap. Each size is measured at
// most once per process. Only a real directory of this user that nobody
// else can write, and regular files of this user in it, are read; the
// folder is created 0700 and the files 0600. UseEstimatedFftPlans forgets
// all wisdom and returns to estimates. Both take effect for plans made
// afterwards.
bool UseMeasuredFftPlans(const std::string& folder, bool measureMissing = true);
void UseEstimatedFftPlans();
// True when a plan made now for n points would be the measured one (picks
// up a finished background measurement first).
bool MeasuredFftPlanReady(int n, bool doublePrecision = false);
// Measures plans for 2^minOrder .. 2^maxOrder points in both precisions on
// the calling thread and writes the wisdom files into `folder` (created 0700
// when missing); true when both were written. Blocks every planner for the
// whole time: meant for benchmarks and tests.
bool MeasureFftWisdom(const std::string& folder, int minOrder, int maxOrder);
// The usual folder: $XDG_DATA_HOME/pxg, else $HOME/.local/share/pxg ("" when
// neither is set).
std::string DefaultFftWisdomFolder();

// An n-point complex transform (any n >= 1), planned once by Init and then
// executed without allocation. Source and destination may be the same array,
// and either may be any element pointer (an offset into a larger buffer):
// misaligned arrays go through the object's aligned work buffer.
// Not copyable; one object must not be executed by two threads at once.
template <typename R>
class Dft {
 public:
  using Complex = std::complex<R>;

  Dft() = default;
  Dft(int n, int norm) { Init(n, norm); }
  ~Dft() { Release(); }
  Dft(const Dft&) = delete;
  Dft& operator=(const Dft&) = delete;

  // Plans the transform. False, leaving the object empty, for n < 1 or a norm
  // that is not one of FftNorm.
  bool Init(int n, int norm);
  void Release();

  int Size() const { return n_; }
  int Norm() const { return norm_; }
  bool Ready() const { return n_ > 0; }

  // Both do nothing on an empty object.
  void Forward(const Complex* src, Complex* dst);
  void Inverse(const Complex* src, Complex* dst);

 private:
  void Run(bool forward, const Complex* src, Complex* dst);

  int n_ = 0;
  int norm_ = 0;
  R fwdScale_ = 1;
  R invScale_ = 1;
  // Plans are kept as opaque pointers so this header needs no FFTW include.
  void* fwdOop_ = nullptr;
  void* fwdIp_ = nullptr;
  void* invOop_ = nullptr;
  void* invIp_ = nullptr;
  Complex* work_ = nullptr;
  Complex* work2_ = nullptr;
};

using Dft32 = Dft<float>;
using Dft64 = Dft<double>;

extern template class Dft<float>;
extern template class Dft<double>;

}  // namespace pxk
