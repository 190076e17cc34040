// Measured plans kept as wisdom files: written privately, read only from the
// user's own regular files, used for later plans, and forgotten again so the
// rest of the suite keeps its deterministic estimate plans.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pxk/fft.h"

namespace {

struct TempFolder {
  std::string path;
  TempFolder() {
    char tmpl[] = "/tmp/pxk_wisdom_XXXXXX";
    if (const char* d = mkdtemp(tmpl)) path = d;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Forward transform of n random points against a direct sum.
double WorstError(int n) {
  std::mt19937 g(9);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<c32> x(static_cast<std::size_t>(n)), y(x.size());
  for (c32& v : x) v = c32(d(g), d(g));
  pxk::Dft32 dft(n, pxk::kFftNoDiv);
  dft.Forward(x.data(), y.data());
  double worst = 0;
  for (int k = 0; k < n; k += 7) {
    std::complex<long double> s = 0;
    for (int i = 0; i < n; ++i) {
      const long double a = -2.0L * 3.141592653589793238462643383279502884L * k * i / n;
      s += std::complex<long double>(x[i].real(), x[i].imag()) * std::complex<long double>(std::cos(a), std::sin(a));
    }
    worst = std::max(worst, static_cast<double>(std::abs(s - std::complex<long double>(y[k].real(), y[k].imag()))));
  }
  return worst;
}

TEST(FftWisdom, MeasuredPlansAreKeptPrivatelyAndUsed) {
  TempFolder t;
  const std::string folder = t.path + "/data/pxg";
  ASSERT_TRUE(pxk::MeasureFftWisdom(folder, 6, 7));
  for (const char* name : {"/fftw-wisdom-f32", "/fftw-wisdom-f64"}) {
    struct stat st {};
    ASSERT_EQ(lstat((folder + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  struct stat dir {};
  ASSERT_EQ(stat(folder.c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  pxk::UseEstimatedFftPlans();  // measuring left wisdom in the planner

  EXPECT_TRUE(pxk::UseMeasuredFftPlans(folder, false));
  EXPECT_LT(WorstError(128), 1e-4);
  EXPECT_LT(WorstError(1000), 1e-3);  // not in the wisdom: an estimate
  pxk::UseEstimatedFftPlans();
  EXPECT_LT(WorstError(256), 1e-4);
}

// A size the wisdom lacks: an estimate at once, measured in the background
// (a child process), then measured plans for it, also in a new process that
// reads the files; sizes measured earlier stay in them.
TEST(FftWisdom, AMissingSizeIsMeasuredInTheBackgroundAndKept) {
  TempFolder t;
  const std::string folder = t.path + "/data/pxg";
  ASSERT_TRUE(pxk::MeasureFftWisdom(folder, 6, 6));
  pxk::UseEstimatedFftPlans();
  ASSERT_TRUE(pxk::UseMeasuredFftPlans(folder));
  EXPECT_TRUE(pxk::MeasuredFftPlanReady(64));
  EXPECT_FALSE(pxk::MeasuredFftPlanReady(512));
  EXPECT_LT(WorstError(512), 1e-3);  // the estimate, and 512 is asked for
  const auto t0 = std::chrono::steady_clock::now();
  while (!pxk::MeasuredFftPlanReady(512) && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(pxk::MeasuredFftPlanReady(512));
  EXPECT_TRUE(pxk::MeasuredFftPlanReady(64));
  EXPECT_FALSE(pxk::MeasuredFftPlanReady(512, true));  // only the precision asked for
  EXPECT_LT(WorstError(512), 1e-3);
  for (const char* name : {"/fftw-wisdom-f32", "/fftw-wisdom-f64"}) {
    struct stat st {};
    ASSERT_EQ(lstat((folder + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  // As the next start of the program finds them.
  pxk::UseEstimatedFftPlans();
  ASSERT_TRUE(pxk::UseMeasuredFftPlans(folder, false));
  EXPECT_TRUE(pxk::MeasuredFftPlanReady(512));
  EXPECT_TRUE(pxk::MeasuredFftPlanReady(64));
  pxk::UseEstimatedFftPlans();
}

// The children of the calling thread, by process id.
std::set<int> Children() {
  std::set<int> pids;
  std::ifstream f("/proc/thread-self/children");
  int pid = 0;
  while (f >> pid) pids.insert(pid);
  return pids;
}

// The measuring process is forked by the request for measured plans (while
// a program is still small), not at a later first use of a size: sizes
// asked for later go to the same process, and it ends when estimates are
// asked for again.
TEST(FftWisdom, OneMeasurerForkedWhenMeasuredPlansAreAskedFor) {
  TempFolder t;
  const std::string folder = t.path + "/data/pxg";
  const std::set<int> before = Children();
  EXPECT_FALSE(pxk::UseMeasuredFftPlans(folder));  // nothing measured yet
  std::set<int> added;
  for (int pid : Children())
    if (!before.count(pid)) added.insert(pid);
  ASSERT_EQ(added.size(), 1u);
  const int measurer = *added.begin();
  EXPECT_LT(WorstError(256), 1e-4);  // estimates, and both sizes are asked for
  EXPECT_LT(WorstError(1024), 1e-3);
  const auto t0 = std::chrono::steady_clock::now();
  while (!(pxk::MeasuredFftPlanReady(256) && pxk::MeasuredFftPlanReady(1024)) &&
         std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(pxk::MeasuredFftPlanReady(256));
  EXPECT_TRUE(pxk::MeasuredFftPlanReady(1024));
  for (int pid : Children()) EXPECT_TRUE(before.count(pid) || pid == measurer) << "another fork: " << pid;
  EXPECT_TRUE(Children().count(measurer));
  pxk::UseEstimatedFftPlans();
  // It ends on its own and is reaped by a later planner call.
  while (Children().count(measurer) && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120)) {
    pxk::MeasuredFftPlanReady(64);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(Children().count(measurer));
}

// A folder others may write is tightened before its wisdom is trusted.
TEST(FftWisdom, AFolderOthersMayWriteIsMadePrivate) {
  TempFolder t;
  const std::string folder = t.path + "/shared";
  ASSERT_TRUE(pxk::MeasureFftWisdom(folder, 6, 6));
  pxk::UseEstimatedFftPlans();
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_TRUE(pxk::UseMeasuredFftPlans(folder, false));
  struct stat dir {};
  ASSERT_EQ(stat(folder.c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 0077, 0u);
  pxk::UseEstimatedFftPlans();
}

TEST(FftWisdom, MissingOrPlantedFilesMeanEstimates) {
  TempFolder t;
  // Missing.
  EXPECT_FALSE(pxk::UseMeasuredFftPlans(t.path + "/none", false));
  // A link in place of one file, or a pipe, is not read.
  const std::string good = t.path + "/good";
  ASSERT_TRUE(pxk::MeasureFftWisdom(good, 6, 6));
  pxk::UseEstimatedFftPlans();
  const std::string planted = t.path + "/planted";
  ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
  ASSERT_EQ(symlink((good + "/fftw-wisdom-f32").c_str(), (planted + "/fftw-wisdom-f32").c_str()), 0);
  std::filesystem::copy_file(good + "/fftw-wisdom-f64", planted + "/fftw-wisdom-f64");
  EXPECT_FALSE(pxk::UseMeasuredFftPlans(planted, false));
  ASSERT_EQ(unlink((planted + "/fftw-wisdom-f32").c_str()), 0);
  ASSERT_EQ(mkfifo((planted + "/fftw-wisdom-f32").c_str(), 0600), 0);
  EXPECT_FALSE(pxk::UseMeasuredFftPlans(planted, false));
  // Garbage is refused by FFTW's reader and forgotten.
  ASSERT_EQ(unlink((planted + "/fftw-wisdom-f32").c_str()), 0);
  { std::ofstream(planted + "/fftw-wisdom-f32") << "(not wisdom"; }
  EXPECT_FALSE(pxk::UseMeasuredFftPlans(planted, false));
  EXPECT_LT(WorstError(256), 1e-4);
  pxk::UseEstimatedFftPlans();
}

}  // namespace
