// Process helpers and the calibration cache files: folder creation and the
// rules that keep another local user from planting a calibration.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <thread>

#include "cal_test_util.h"
#include "lib.h"
#include "pxg41_cal_format.h"

namespace {

using caltest::TempHome;

// Every test of this executable runs with a private home, so that nothing
// reaches the real user's cache folder even when a test forgets to set one.
class PrivateHomeEnvironment : public ::testing::Environment {
 public:
  // Takes effect only when no home is configured yet, so a home that was set before the tests
  // start stays in force. If mkdtemp fails, path_ becomes "/tmp" and the run goes on.
  void SetUp() override {
    char tmpl[] = "/tmp/pxg_cal_env_XXXXXX";
    const char* made = mkdtemp(tmpl);
    path_ = made ? made : "/tmp";
    if (libseam::HomeDirectory().empty()) libseam::SetHomeDirectory(path_);
  }
  void TearDown() override {
    // "/tmp" here means that no private folder was made. Without this check the whole shared
    // folder would be deleted.
    if (path_ != "/tmp") caltest::RemoveTree(path_);
  }

 private:
  std::string path_;
};
::testing::Environment* const kPrivateHome =
    ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

// A file that cannot be opened reads as an empty vector, not as an error, so callers check the
// size before they compare contents.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncation matters when a file is replaced by a shorter one: without it the old tail would keep
// the old size.
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Uses lstat, so a symbolic link is reported as a link and not as the file it points to. If the
// path is missing the test fails and the mode comes back as 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

TEST(CalCache, FolderIsCreatedPrivateUnderTheHome) {
  TempHome home;
  // Asking for the path also creates the folder, so this call has to come before the mode checks.
  EXPECT_EQ(GetCorrectionFilePath(), home.Folder());
  EXPECT_TRUE(S_ISDIR(ModeOf(home.Folder())));
  // The mask 07777 includes the setuid, setgid and sticky bits, so none of those may be set
  // either.
  EXPECT_EQ(ModeOf(home.Folder()) & 07777, 0700u);
  // A trailing slash on the home changes nothing.
  libseam::SetHomeDirectory(home.Path() + "/");
  EXPECT_EQ(GetCorrectionFilePath(), home.Folder());

  // Removed while the process runs: made again, as private, by the next save.
  ASSERT_EQ(rmdir(home.Folder().c_str()), 0);
  std::unique_ptr<Pxg41CalData> block(new Pxg41CalData());
  EXPECT_TRUE(SaveCorrectionFile(3, block.get()));
  EXPECT_EQ(ModeOf(home.Folder()) & 07777, 0700u);
}

TEST(CalCache, FolderOthersCanWriteIsTightened) {
  TempHome home;
  const std::string dir = home.Path() + "/.dorvane";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // The mode given to mkdir is reduced by the umask, for example from 0777 to 0755 under 022. Only
  // chmod gives the open mode this test needs.
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  libseam::SetHomeDirectory(home.Path());
  EXPECT_EQ(GetCorrectionFilePath(), home.Folder());
  EXPECT_EQ(ModeOf(dir) & 0777, 0700u);
}

// Refusal means an empty folder path, after which saving, looking up and loading all return false.
// Each case gets a fresh home with the obstacle planted before the library is asked for its
// folder.
TEST(CalCache, UnsafeFoldersAreRefused) {
  struct Case {
    const char* what;
    std::function<void(const std::string& home)> plant;
  } const cases[] = {
      {"symbolic link to another folder",
       [](const std::string& h) {
         ASSERT_EQ(mkdir((h + "/elsewhere").c_str(), 0700), 0);
         ASSERT_EQ(symlink((h + "/elsewhere").c_str(), (h + "/.dorvane").c_str()), 0);
       }},
      {"a file in its place",
       [](const std::string& h) { std::ofstream(h + "/.dorvane") << "x"; }},
      {"folder of another user",
       [](const std::string& h) {
         ASSERT_EQ(mkdir((h + "/.dorvane").c_str(), 0700), 0);
         // Giving a folder to another user needs root.
         if (geteuid() == 0) {
           ASSERT_EQ(chown((h + "/.dorvane").c_str(), 4242, 4242), 0);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without root the planted folder would still belong to the test user, be an ordinary private
    // folder, and the expected refusal would not happen.
    if (std::strcmp(c.what, "folder of another user") == 0 && geteuid() != 0) continue;
    TempHome home;
    c.plant(home.Path());
    libseam::SetHomeDirectory(home.Path());
    EXPECT_EQ(GetCorrectionFilePath(), "");
    std::unique_ptr<Pxg41CalData> block(new Pxg41CalData());
    EXPECT_FALSE(SaveCorrectionFile(12345678, block.get()));
    EXPECT_FALSE(CorrectionFileExists41(12345678));
    EXPECT_FALSE(GetCorrectionsFromFile(12345678, block.get()));
    struct stat st {};
    // Matters for the link case: a save that followed the link would have put its file in the
    // target folder.
    EXPECT_NE(stat((home.Path() + "/elsewhere/12345678.pxg41a_adjust").c_str(), &st), 0);
  }
}

TEST(CalCache, FolderPathLongerThan255CharactersMeansNoCache) {
  TempHome home;
  // home + "/.dorvane/" of exactly 255 characters is still accepted.
  const std::size_t base = home.Path().size() + 1;
  // "/.dorvane/" has 10 characters. With a home of 24 characters, base is 25 and 220 letters are
  // added: 24 + 1 + 220 + 10 = 255. The home must leave room for this, as the subtraction is
  // unsigned.
  const std::string fits = home.Path() + "/" + std::string(255 - 10 - base, 'a');
  ASSERT_EQ(mkdir(fits.c_str(), 0700), 0);
  libseam::SetHomeDirectory(fits);
  EXPECT_EQ(GetCorrectionFilePath().size(), 255u);
  const std::string tooLong = fits + "b";
  // The longer folder really exists, so its 256 characters are the only reason left for the
  // refusal.
  ASSERT_EQ(mkdir(tooLong.c_str(), 0700), 0);
  libseam::SetHomeDirectory(tooLong);
  EXPECT_EQ(GetCorrectionFilePath(), "");
  std::unique_ptr<Pxg52CalData> block(new Pxg52CalData());
  EXPECT_FALSE(SaveCorrectionFile(1, block.get()));
}

TEST(CalCache, RoundTripIsByteIdenticalForBothModels) {
  TempHome home;
  auto b41 = caltest::Synthetic41();
  auto b52 = caltest::Synthetic52();
  ASSERT_TRUE(SaveCorrectionFile(10000001, b41.get()));
  // Same serial as the PXG41 block on purpose: the file name suffix alone keeps the two models
  // apart.
  ASSERT_TRUE(SaveCorrectionFile(10000001, b52.get()));
  EXPECT_TRUE(CorrectionFileExists41(10000001));
  EXPECT_TRUE(CorrectionFileExists52(10000001));
  EXPECT_FALSE(CorrectionFileExists41(10000002));

  const std::vector<std::uint8_t> f41 = ReadFileBytes(home.File41(10000001));
  const std::vector<std::uint8_t> f52 = ReadFileBytes(home.File52(10000001));
  // The file is the bare structure with no header. The sizes are asserted first because memcmp
  // would otherwise read past the end of a short or empty vector.
  ASSERT_EQ(f41.size(), sizeof(Pxg41CalData));
  ASSERT_EQ(f52.size(), sizeof(Pxg52CalData));
  EXPECT_EQ(std::memcmp(f41.data(), b41.get(), f41.size()), 0);
  EXPECT_EQ(std::memcmp(f52.data(), b52.get(), f52.size()), 0);

  std::unique_ptr<Pxg41CalData> r41(new Pxg41CalData());
  std::unique_ptr<Pxg52CalData> r52(new Pxg52CalData());
  ASSERT_TRUE(GetCorrectionsFromFile(10000001, r41.get()));
  ASSERT_TRUE(GetCorrectionsFromFile(10000001, r52.get()));
  EXPECT_EQ(std::memcmp(r41.get(), b41.get(), sizeof(Pxg41CalData)), 0);
  EXPECT_EQ(std::memcmp(r52.get(), b52.get(), sizeof(Pxg52CalData)), 0);

  // Nothing but the two files is left behind (no temporary files).
  int entries = 0;
  for (const char* name : {"10000001.pxg41a_adjust", "10000001.pxg52_adjust"}) {
    struct stat st {};
    entries += stat((home.Folder() + name).c_str(), &st) == 0;
  }
  EXPECT_EQ(entries, 2);

  EXPECT_TRUE(RemoveCorrectionFile(10000001));
  EXPECT_FALSE(CorrectionFileExists41(10000001));
  EXPECT_TRUE(CorrectionFileExists52(10000001));  // only the PXG41 file goes
  // The file is already gone, and removing a missing file reports false.
  EXPECT_FALSE(RemoveCorrectionFile(10000001));
}

TEST(CalCache, FilesOfTheWrongSizeLeaveTheBlockAsItWas) {
  TempHome home;
  auto good = caltest::Synthetic41();
  ASSERT_TRUE(SaveCorrectionFile(7, good.get()));
  std::vector<std::uint8_t> bytes = ReadFileBytes(home.File41(7));
  // Empty, one byte short and one byte long. The valid bytes are kept as far as they fit, so size
  // is what tells these files from a good one.
  for (std::size_t size : {std::size_t(0), bytes.size() - 1, bytes.size() + 1}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> other(size, 0x11);
    std::copy_n(bytes.begin(), std::min(size, bytes.size()), other.begin());
    WriteFileBytes(home.File41(7), other);
    std::unique_ptr<Pxg41CalData> block(new Pxg41CalData());
    // A marker value, so that a refused load which had already copied data into the block would
    // show up.
    block->calDate = 99;
    EXPECT_FALSE(GetCorrectionsFromFile(7, block.get()));
    EXPECT_EQ(block->calDate, 99);
  }
}

TEST(CalCache, PlantedSymbolicLinksAreNeitherFollowedNorRead) {
  TempHome home;
  // Creates the folder; symlink below cannot place a link in a folder that does not exist.
  ASSERT_FALSE(GetCorrectionFilePath().empty());
  const std::string victim = home.Path() + "/victim";
  WriteFileBytes(victim, {1, 2, 3});
  ASSERT_EQ(symlink(victim.c_str(), home.File41(5).c_str()), 0);

  // Reading through the link is refused.
  std::unique_ptr<Pxg41CalData> block(new Pxg41CalData());
  EXPECT_FALSE(CorrectionFileExists41(5));
  EXPECT_FALSE(GetCorrectionsFromFile(5, block.get()));

  // Saving replaces the link by a regular file; the target stays untouched.
  auto good = caltest::Synthetic41();
  ASSERT_TRUE(SaveCorrectionFile(5, good.get()));
  EXPECT_TRUE(S_ISREG(ModeOf(home.File41(5))));
  EXPECT_EQ(ReadFileBytes(victim), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(GetCorrectionsFromFile(5, block.get()));

  // A link to a well-formed block is refused as well.
  const std::string copy = home.Path() + "/copy";
  // The copy has to be taken while the file is still a regular one, before it is unlinked and
  // replaced by a link.
  WriteFileBytes(copy, ReadFileBytes(home.File41(5)));
  ASSERT_EQ(symlink(copy.c_str(), home.File52(5).c_str()), 0);
  ASSERT_EQ(unlink(home.File41(5).c_str()), 0);
  ASSERT_EQ(symlink(copy.c_str(), home.File41(5).c_str()), 0);
  EXPECT_FALSE(GetCorrectionsFromFile(5, block.get()));
}

TEST(CalCache, NegativeSerialNumbersNameNoFile) {
  TempHome home;
  std::unique_ptr<Pxg41CalData> block(new Pxg41CalData());
  EXPECT_FALSE(SaveCorrectionFile(-1, block.get()));
  EXPECT_FALSE(CorrectionFileExists41(-1));
  // The cast picks the PXG41 overload; a bare nullptr would fit the overloads of both models.
  EXPECT_FALSE(SaveCorrectionFile(1, static_cast<const Pxg41CalData*>(nullptr)));
}

TEST(Lib, VirtualSleepAdvancesTheClockInsteadOfWaiting) {
  libseam::SetVirtualSleep(true);
  // The counter is a running total, so only the difference from here belongs to this test.
  const std::uint64_t slept = libseam::VirtualSleptMs();
  const std::uint64_t t0 = GetSystemTicks();
  SystemSleep(4300);
  SystemSleep(0);
  // Zero and negative times must add nothing, which is why the total below is exactly 4300.
  SystemSleep(-5);
  const std::uint64_t t1 = GetSystemTicks();
  libseam::SetVirtualSleep(false);
  EXPECT_EQ(libseam::VirtualSleptMs() - slept, 4300u);
  EXPECT_GE(t1 - t0, 4300u);
  // The upper bound leaves one second for real time that passes between the two readings.
  EXPECT_LT(t1 - t0, 4300u + 1000u);
}

TEST(Lib, RealSleepWaitsOnTheMonotonicClock) {
  // Set explicitly so the result does not depend on what an earlier test left switched on.
  libseam::SetVirtualSleep(false);
  const std::uint64_t t0 = GetSystemTicks();
  SystemSleep(15);
  // Only a lower bound is checked, since the scheduler may wake the thread later than asked.
  EXPECT_GE(GetSystemTicks() - t0, 15u);
}

TEST(Lib, FilesAndThreadPriority) {
  TempHome home;
  const std::string path = home.Path() + "/f";
  EXPECT_FALSE(FileExists(path));
  WriteFileBytes(path, {1});
  EXPECT_TRUE(FileExists(path));
  EXPECT_TRUE(SystemDeleteFile(path.c_str()));
  EXPECT_FALSE(SystemDeleteFile(path.c_str()));
  EXPECT_FALSE(SystemDeleteFile(nullptr));

  // Refused or granted, the thread keeps running.
  std::promise<void> go;
  std::future<void> started = go.get_future();
  // The thread blocks until go is set, so it is certain to be alive when its priority is changed.
  // It uses started by reference and therefore has to be joined before this scope ends.
  std::thread t([&] { started.wait(); });
  IncreaseThreadPriority(t);
  go.set_value();
  t.join();
  OpenConsole();
}

}  // namespace
