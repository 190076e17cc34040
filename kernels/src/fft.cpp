#include "pxk/fft.h"

#include <fftw3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pxk/memory.h"

namespace pxk {

std::mutex& FftPlannerMutex() {
  // Never destroyed: plans held by static objects are released during exit,
  // possibly after a function-local mutex would already be gone.
  static std::mutex* m = [] {
    // FFTW's planner state is one per process, but a program may hold two
    // copies of these kernels (the application's and the device library's),
    // each with a mutex of its own. FFTW's own planner lock keeps the two
    // copies from planning at the same time.
    fftwf_make_planner_thread_safe();
    fftw_make_planner_thread_safe();
    return new std::mutex;
  }();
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
  static bool Import(const char* text) { return fftwf_import_wisdom_from_string(text) != 0; }
  static bool Export(const char* path) { return fftwf_export_wisdom_to_filename(path) != 0; }
  static void Forget() { fftwf_forget_wisdom(); }
  static constexpr const char* kFile = "fftw-wisdom-f32";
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
  static bool Import(const char* text) { return fftw_import_wisdom_from_string(text) != 0; }
  static bool Export(const char* path) { return fftw_export_wisdom_to_filename(path) != 0; }
  static void Forget() { fftw_forget_wisdom(); }
  static constexpr const char* kFile = "fftw-wisdom-f64";
};

// Planning state, guarded by the planner mutex. Estimates unless a program
// asked for measured plans (see UseMeasuredFftPlans).
struct Planning {
  bool measured = false;
  bool wisdomLoaded = false;
  std::string folder;
  // The measuring process: sizes go to it through `requests`, and a byte
  // comes back through `done` for each size measured and written.
  pid_t child = -1;
  int requests = -1;
  int done = -1;
  std::string childFolder;
  int inFlight = 0;  // sizes sent and not yet answered
  std::vector<pid_t> retired;  // measurers told to stop, still to be reaped
  // Sizes whose plans the wisdom lacks, every one ever asked for (each is
  // measured at most once per process).
  std::set<std::pair<int, int>> asked;  // (precision: 0 float, 1 double; points)
  bool measureMissing = true;
};

Planning& ThePlanning() {
  static Planning* p = new Planning;  // never destroyed, like the mutex
  return *p;
}

// Wisdom files steer FFTW's planner; only a small regular file of this user
// is read, opened without following links or blocking on a planted pipe,
// and checked on the open descriptor (no window between check and read).
bool ReadWisdomFile(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size > 0 &&
            st.st_size < (4 << 20);
  if (ok) {
    text->assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (ok && got < text->size()) {
      const ssize_t r = read(fd, &(*text)[got], text->size() - got);
      if (r < 0 && errno == EINTR) continue;
      ok = r > 0;
      if (ok) got += static_cast<std::size_t>(r);
    }
  }
  close(fd);
  return ok;
}

// Only a real directory of this user that nobody else can write holds
// wisdom; one left writable to others is tightened rather than trusted.
bool FolderIsPrivate(const std::string& folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && chmod(folder.c_str(), S_IRWXU) != 0) return false;
  return true;
}

bool ImportBoth(const std::string& folder) {
  if (!FolderIsPrivate(folder)) return false;
  std::string f, d;
  if (!ReadWisdomFile(folder + "/" + Fftw<float>::kFile, &f) ||
      !ReadWisdomFile(folder + "/" + Fftw<double>::kFile, &d))
    return false;
  if (!Fftw<float>::Import(f.c_str()) || !Fftw<double>::Import(d.c_str())) {
    Fftw<float>::Forget();
    Fftw<double>::Forget();
    return false;
  }
  return true;
}

bool StartMeasurer(Planning& p);
void StopMeasurer(Planning& p);

// Caller holds the planner mutex: imports the wisdom of every size the
// measurer finished since the last look, and reaps measurers that ended.
void Collect(Planning& p) {
  for (auto it = p.retired.begin(); it != p.retired.end();) {
    int status = 0;
    const pid_t r = waitpid(*it, &status, WNOHANG);
    // r < 0: reaped elsewhere (SIGCHLD ignored).
    it = r == 0 ? it + 1 : p.retired.erase(it);
  }
  if (p.done < 0) return;
  bool measured = false;
  for (;;) {
    char answers[64];
    const ssize_t r = read(p.done, answers, sizeof answers);
    if (r > 0) {
      p.inFlight -= static_cast<int>(r);
      for (ssize_t i = 0; i < r; ++i) measured = measured || answers[i] == 1;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) StopMeasurer(p);  // it ended: the sizes it had left stay estimates
    break;
  }
  // Importing adds to the wisdom in memory, which the measurer's files hold
  // as well (it started from it).
  if (measured && p.measured && p.folder == p.childFolder && ImportBoth(p.folder)) p.wisdomLoaded = true;
}

// Caller holds the planner mutex. Measured plans come from wisdom only
// (never measured in this process); a size the wisdom lacks gets the
// estimate now and is measured in the background for plans made later.
template <typename R>
void* PlanOne(int n, void* in, void* out, int sign) {
  Planning& p = ThePlanning();
  if (p.measured) {
    if (p.wisdomLoaded) {
      if (void* plan = Fftw<R>::Plan(n, in, out, sign, FFTW_MEASURE | FFTW_WISDOM_ONLY)) return plan;
    }
    const std::pair<int, int> key(std::is_same<R, float>::value ? 0 : 1, n);
    if (p.measureMissing && !p.folder.empty() && p.asked.insert(key).second) {
      if (p.child < 0 || p.childFolder != p.folder) StartMeasurer(p);
      if (p.requests >= 0) {
        const int request[2] = {key.first, key.second};
        ssize_t w;
        do {
          w = write(p.requests, request, sizeof request);
        } while (w < 0 && errno == EINTR);
        if (w == static_cast<ssize_t>(sizeof request)) ++p.inFlight;
      }
    }
  }
  return Fftw<R>::Plan(n, in, out, sign, FFTW_ESTIMATE);
}

bool MakeFolder(const std::string& folder) {
  if (folder.empty()) return false;
  std::string partial;
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = folder.find('/', at + 1);
    partial = folder.substr(0, at);
    if (!partial.empty()) mkdir(partial.c_str(), S_IRWXU);
  }
  return FolderIsPrivate(folder);
}

template <typename R>
void MeasureSize(int n) {
  using C = typename Fftw<R>::Cplx;
  {
    auto* a = static_cast<C*>(AlignedMalloc(sizeof(C) * static_cast<std::size_t>(n)));
    auto* b = static_cast<C*>(AlignedMalloc(sizeof(C) * static_cast<std::size_t>(n)));
    if (a && b) {
      // The four shapes Dft::Init asks for.
      for (int sign : {FFTW_FORWARD, FFTW_BACKWARD}) {
        for (void* out : {static_cast<void*>(b), static_cast<void*>(a)}) {
          if (void* plan = Fftw<R>::Plan(n, a, out, sign, FFTW_MEASURE)) Fftw<R>::Destroy(plan);
        }
      }
    }
    AlignedFree(a);
    AlignedFree(b);
  }
}

template <typename R>
void MeasureSizes(int minOrder, int maxOrder) {
  for (int order = minOrder; order <= maxOrder; ++order) MeasureSize<R>(1 << order);
}

// Written beside the target and renamed into place: a reader never sees half
// a file, and a link planted at the name is replaced, not followed.
template <typename R>
bool ExportTo(const std::string& folder) {
  const std::string path = folder + "/" + Fftw<R>::kFile;
  std::string tmp = path + ".XXXXXX";
  const int fd = mkstemp(&tmp[0]);
  if (fd < 0) return false;
  close(fd);
  bool ok = Fftw<R>::Export(tmp.c_str());
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

// Caller holds the planner mutex.
bool MeasureLocked(const std::string& folder, int minOrder, int maxOrder) {
  if (!MakeFolder(folder) || minOrder < 1 || maxOrder > 24 || minOrder > maxOrder) return false;
  MeasureSizes<float>(minOrder, maxOrder);
  MeasureSizes<double>(minOrder, maxOrder);
  const bool f = ExportTo<float>(folder);
  const bool d = ExportTo<double>(folder);
  return f && d;
}

// Caller holds the planner mutex (so no thread is inside FFTW's planner at
// the fork). Measuring takes from a fraction of a second to seconds of CPU
// per size: a process of its own at the lowest priority does it, so no
// thread of this process waits for the planner meanwhile. It is forked once,
// when a program asks for measured plans -- early, while the process is
// small: a fork made later, with the output's rings and patterns in place,
// would share every one of their pages copy-on-write, and the output
// threads' next writes to them would each take a fault and a page copy for
// as long as the child lives (underruns at the start of a run). It measures
// the sizes it is sent, one after the other, writes the wisdom it started
// with plus the new sizes after each, answers a byte per size, and ends when
// the request pipe closes (this process stopped it, or ended).
bool StartMeasurer(Planning& p) {
  StopMeasurer(p);
  if (p.folder.empty()) return false;
  int req[2], ans[2];
  if (pipe2(req, O_CLOEXEC) != 0) return false;
  if (pipe2(ans, O_CLOEXEC) != 0) {
    close(req[0]);
    close(req[1]);
    return false;
  }
  const std::string folder = p.folder;
  const pid_t pid = fork();
  if (pid == 0) {
    close(req[1]);
    close(ans[0]);
    if (nice(19) == -1) {
      // Priority is a courtesy; measuring goes on at the normal one.
    }
    for (;;) {
      int request[2];
      std::size_t got = 0;
      while (got < sizeof request) {
        const ssize_t r = read(req[0], reinterpret_cast<char*>(request) + got, sizeof request - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) _exit(0);
        got += static_cast<std::size_t>(r);
      }
      bool ok = request[1] >= 1 && request[1] <= (1 << 24) && MakeFolder(folder);
      if (ok) {
        if (request[0] == 0) {
          MeasureSize<float>(request[1]);
        } else {
          MeasureSize<double>(request[1]);
        }
      }
      ok = ok && ExportTo<float>(folder);
      ok = ok && ExportTo<double>(folder);
      const char answer = ok ? 1 : 0;
      ssize_t w;
      do {
        w = write(ans[1], &answer, 1);
      } while (w < 0 && errno == EINTR);
      if (w != 1) _exit(1);
    }
  }
  close(req[0]);
  close(ans[1]);
  if (pid < 0) {  // estimates for these sizes
    close(req[1]);
    close(ans[0]);
    return false;
  }
  fcntl(ans[0], F_SETFL, fcntl(ans[0], F_GETFL) | O_NONBLOCK);
  p.child = pid;
  p.requests = req[1];
  p.done = ans[0];
  p.childFolder = folder;
  p.inFlight = 0;
  return true;
}

// Closes the request pipe: the measurer ends after the size in hand (its
// files stay whole), and is reaped once it has.
void StopMeasurer(Planning& p) {
  if (p.child < 0) return;
  close(p.requests);
  close(p.done);
  p.retired.push_back(p.child);
  p.child = -1;
  p.requests = p.done = -1;
  p.inFlight = 0;
  p.childFolder.clear();
}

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
    Collect(ThePlanning());
    fwdOop_ = PlanOne<R>(n, work_, work2_, FFTW_FORWARD);
    fwdIp_ = PlanOne<R>(n, work_, work_, FFTW_FORWARD);
    invOop_ = PlanOne<R>(n, work_, work2_, FFTW_BACKWARD);
    invIp_ = PlanOne<R>(n, work_, work_, FFTW_BACKWARD);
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

bool UseMeasuredFftPlans(const std::string& folder, bool measureMissing) {
  std::lock_guard<std::mutex> lock(FftPlannerMutex());
  Planning& p = ThePlanning();
  Collect(p);
  p.measured = true;
  p.measureMissing = measureMissing;
  if (!p.wisdomLoaded || p.folder != folder) {
    p.folder = folder;
    p.asked.clear();
    p.wisdomLoaded = !folder.empty() && ImportBoth(folder);
  }
  // Now, while the caller is young (see StartMeasurer), and after the
  // import, so the measurer starts from the same wisdom.
  if (measureMissing && !folder.empty() && (p.child < 0 || p.childFolder != folder)) StartMeasurer(p);
  return p.wisdomLoaded;
}

void UseEstimatedFftPlans() {
  std::lock_guard<std::mutex> lock(FftPlannerMutex());
  Planning& p = ThePlanning();
  Collect(p);
  StopMeasurer(p);
  p.measured = false;
  p.wisdomLoaded = false;
  p.asked.clear();
  // FFTW would otherwise keep using loaded wisdom, even for estimates.
  Fftw<float>::Forget();
  Fftw<double>::Forget();
}

bool MeasureFftWisdom(const std::string& folder, int minOrder, int maxOrder) {
  std::lock_guard<std::mutex> lock(FftPlannerMutex());
  return MeasureLocked(folder, minOrder, maxOrder);
}

bool MeasuredFftPlanReady(int n, bool doublePrecision) {
  if (n < 1) return false;
  std::lock_guard<std::mutex> lock(FftPlannerMutex());
  Planning& p = ThePlanning();
  Collect(p);
  if (!p.measured || !p.wisdomLoaded) return false;
  const std::size_t bytes = (doublePrecision ? sizeof(c64) : sizeof(c32)) * static_cast<std::size_t>(n);
  void* a = AlignedMalloc(bytes);
  void* b = AlignedMalloc(bytes);
  bool ready = false;
  if (a && b) {
    void* plan = doublePrecision ? Fftw<double>::Plan(n, a, b, FFTW_FORWARD, FFTW_MEASURE | FFTW_WISDOM_ONLY)
                                 : Fftw<float>::Plan(n, a, b, FFTW_FORWARD, FFTW_MEASURE | FFTW_WISDOM_ONLY);
    ready = plan != nullptr;
    if (plan) (doublePrecision ? Fftw<double>::Destroy : Fftw<float>::Destroy)(plan);
  }
  AlignedFree(a);
  AlignedFree(b);
  return ready;
}

std::string DefaultFftWisdomFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/pxg";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/pxg";
  return std::string();
}

}  // namespace pxk
