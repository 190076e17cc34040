/*
 * Checks the process-wide error log from two sides: the record queue reached through the SysErr
 * functions, and the ErrorLog dialog that displays it. Both fixtures empty the log around each
 * test, because records outlive any single test or dialog. The queue tests fix the text format,
 * the limit of 100 records, the shortening of long texts and the behaviour under several threads.
 * The dialog tests rely on the view being refreshed later by the event loop, so they process
 * events between a change and the check of its effect.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "core/error_log.h"

namespace {

// Reuses a widget application if there is one, and returns null if the existing object is of
// another kind, since a process can hold only one. Otherwise it creates one that is never deleted;
// argc and argv are static because QApplication keeps references to them.
QApplication* ErrorLogApp() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  if (QCoreApplication::instance() != nullptr) return nullptr;
  static int argc = 1;
  static char name[] = "error_log_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// The log is process-wide; every test starts from an empty one.
class ErrorLogQueue : public testing::Test {
 protected:
  void SetUp() override { SysErr::ClearErrors(); }
  void TearDown() override { SysErr::ClearErrors(); }
};

// Reading an empty log yields a fixed text and must not push the count below zero.
TEST_F(ErrorLogQueue, EmptyLogReadsNoError) {
  EXPECT_EQ(SysErr::GetErrorCount(), 0);
  EXPECT_EQ(SysErr::GetNextErrorAsString(), QStringLiteral("0,No Error;"));
  EXPECT_EQ(SysErr::GetErrorCount(), 0);
}

// A record reads as "code,title;description". Codes without a title of their own, here -7 and 42,
// become "Unknown error". The description isn't escaped and may hold commas and semicolons, so
// only the first semicolon separates. A stored record with code 0 says "No error", while an empty
// log says "No Error".
TEST_F(ErrorLogQueue, RecordsReadBackOldestFirstWithTheirTitles) {
  const struct {
    int code;
    const char* description;
    const char* text;
  } cases[] = {
      {-1, "Center frequency clamped", "-1,Setting clamped;Center frequency clamped"},
      {-2, "Expected numeric value", "-2,Invalid parameter;Expected numeric value"},
      {-3, "x", "-3,Too few parameters;x"},
      {-4, "", "-4,Undefined header;"},
      {-5, "y", "-5,Unsupported;y"},
      {-6, "z", "-6,Invalid operation;z"},
      {-100, "Preset1.ini", "-100,Unable to save file;Preset1.ini"},
      {0, "zero", "0,No error;zero"},
      {-7, "Unknown command line parameter", "-7,Unknown error;Unknown command line parameter"},
      {42, "a, b; c", "42,Unknown error;a, b; c"},
  };
  for (const auto& c : cases) SysErr::AddSystemError(static_cast<ErrorNum>(c.code), QString::fromUtf8(c.description));
  EXPECT_EQ(SysErr::GetErrorCount(), static_cast<int>(std::size(cases)));
  for (const auto& c : cases) EXPECT_EQ(SysErr::GetNextErrorAsString().toStdString(), c.text);
  EXPECT_EQ(SysErr::GetErrorCount(), 0);
}

TEST_F(ErrorLogQueue, FullLogKeepsTheOldestAndOverwritesTheNewestSlot) {
  // Records 1 to 100 fill the log, then 101 takes the place of 100. Reading back gives 1 to 99
  // followed by 101.
  for (int k = 1; k <= 101; ++k) SysErr::AddSystemError(ErrSettingClamped, QString::number(k));
  EXPECT_EQ(SysErr::GetErrorCount(), 100);
  for (int k = 1; k <= 99; ++k) {
    ASSERT_EQ(SysErr::GetNextErrorAsString(), QStringLiteral("-1,Setting clamped;") + QString::number(k));
  }
  EXPECT_EQ(SysErr::GetNextErrorAsString(), QStringLiteral("-1,Setting clamped;101"));
  EXPECT_EQ(SysErr::GetErrorCount(), 0);
}

// A record may quote a client's whole line: long texts keep their head and
// their tail, saying between them how long they were, so a record costs
// about the same whatever it quotes and a reason after a long name survives.
TEST_F(ErrorLogQueue, LongTextsKeepTheirHeadAndTailAndSayHowLongTheyWere) {
  // A cut between the two units would leave half a character, which has no valid UTF-8 form; the
  // cases below place the pair on either side of each cut.
  const QString pair = QString::fromUtf8("\xF0\x9D\x84\x9E");  // one character, two UTF-16 units
  ASSERT_EQ(pair.size(), 2);
  const auto run = [](char c, int n) { return QString(n, QLatin1Char(c)); };
  const auto cut = [](int characters) { return QStringLiteral(" ... (%1 characters in all) ... ").arg(characters); };
  // With "preset: " in front, the whole text has 8 + 6 + 400 + 4 + 27 = 445 characters. The head
  // of 100 is 14 characters of prefix and 86 p's; the tail is 69 p's, 4 for ".ini" and 27 for the
  // reason.
  const QString longPath = QStringLiteral("/data/") + run('p', 400) + QStringLiteral(".ini");
  // Head and tail are each at most 100 UTF-16 units, but the length reported counts characters. 99
  // d's, the pair and 400 d's make 501 units and 500 characters; unit 100 is the pair's first
  // half, so the head keeps only the 99 d's. With 98 g's before it, the pair fills units 99 and
  // 100 and stays.
  const struct {
    const char* what;
    QString text;
    QString stored;
  } cases[] = {
      {"short", QStringLiteral("Center frequency clamped"), QStringLiteral("Center frequency clamped")},
      {"300 characters, kept whole", run('a', 300), run('a', 300)},
      {"301 characters", run('b', 301), run('b', 100) + cut(301) + run('b', 100)},
      {"1 MB", run('c', 1 << 20), run('c', 100) + cut(1048576) + run('c', 100)},
      {"the reason after a long name survives",
       QStringLiteral("preset: ") + longPath + QStringLiteral(" not loaded: File not found"),
       QStringLiteral("preset: /data/") + run('p', 86) + cut(445) + run('p', 69) +
           QStringLiteral(".ini not loaded: File not found")},
      {"a pair across the head's cut goes", run('d', 99) + pair + run('d', 400),
       run('d', 99) + cut(500) + run('d', 100)},
      {"a pair just inside the head stays whole", run('g', 98) + pair + run('g', 400),
       run('g', 98) + pair + cut(499) + run('g', 100)},
      {"a pair across the tail's cut goes", run('e', 400) + pair + run('e', 99),
       run('e', 100) + cut(500) + run('e', 99)},
      {"a pair just inside the tail stays whole", run('h', 400) + pair + run('h', 98),
       run('h', 100) + cut(499) + pair + run('h', 98)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SysErr::AddSystemError(ErrUndefinedHeader, c.text);
    EXPECT_EQ(SysErr::GetNextErrorAsString().toStdString(), (QStringLiteral("-4,Undefined header;") + c.stored).toStdString());
  }
}

TEST_F(ErrorLogQueue, ClearEmptiesTheLog) {
  SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("a"));
  SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("b"));
  SysErr::ClearErrors();
  EXPECT_EQ(SysErr::GetErrorCount(), 0);
  EXPECT_EQ(SysErr::GetNextErrorAsString(), QStringLiteral("0,No Error;"));
}

TEST_F(ErrorLogQueue, ManyThreadsAddAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kEach = 10;  // 80 records: below the cap, so none is lost
  // Holds the threads back until all have been created, so that their additions really overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &go]() {
      while (!go.load()) std::this_thread::yield();
      for (int k = 0; k < kEach; ++k) {
        SysErr::AddSystemError(ErrSettingClamped, QStringLiteral("%1:%2").arg(t).arg(k));
        (void)SysErr::GetErrorCount();
      }
    });
  }
  go = true;
  for (std::thread& th : threads) th.join();

  ASSERT_EQ(SysErr::GetErrorCount(), kThreads * kEach);
  std::set<QString> seen;
  // The number expected next from each thread. Threads may interleave freely, but each one's own
  // records must come out as 0, 1, 2 and so on.
  std::vector<int> nextPerThread(kThreads, 0);
  for (int k = 0; k < kThreads * kEach; ++k) {
    const QString text = SysErr::GetNextErrorAsString();
    ASSERT_TRUE(text.startsWith(QStringLiteral("-1,Setting clamped;"))) << text.toStdString();
    // Takes what follows the first semicolon: "-1,Setting clamped;3:7" gives "3:7", that is thread
    // 3, record 7.
    const QStringList parts = text.section(QLatin1Char(';'), 1).split(QLatin1Char(':'));
    ASSERT_EQ(parts.size(), 2);
    const int t = parts[0].toInt();
    // Each thread's records keep their order.
    EXPECT_EQ(parts[1].toInt(), nextPerThread[t]++);
    seen.insert(text);
  }
  // The texts are all different, so a set of 80 shows that no record was returned twice.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

// Six writers add 1200 records while a reader takes up to 300. How many remain depends on the
// timing, so only the upper limit can be checked.
TEST_F(ErrorLogQueue, ManyThreadsPastTheCapStayAtTheCap) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([]() {
      for (int k = 0; k < 200; ++k) SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("x"));
    });
  }
  threads.emplace_back([]() {
    for (int k = 0; k < 300; ++k) (void)SysErr::GetNextErrorAsString();
  });
  for (std::thread& th : threads) th.join();
  EXPECT_LE(SysErr::GetErrorCount(), 100);
}

// ------------------------------------------------------------- dialog

class ErrorLogDialog : public ErrorLogQueue {
 protected:
  // The base set-up clears the log first. A skip raised here keeps the test body from running.
  void SetUp() override {
    ErrorLogQueue::SetUp();
    if (ErrorLogApp() == nullptr) GTEST_SKIP() << "a non-widget application object exists";
  }
  static QString ViewText(ErrorLog& log) { return log.findChild<QPlainTextEdit*>()->toPlainText(); }
};

TEST_F(ErrorLogDialog, IsBuiltAsDescribed) {
  ErrorLog log;
  EXPECT_EQ(log.windowTitle(), QStringLiteral("Error Info"));
  EXPECT_EQ(log.objectName(), QStringLiteral("DV_Page"));
  EXPECT_FALSE(log.isModal());
  EXPECT_EQ(log.size(), QSize(400, 250));
  auto* view = log.findChild<QPlainTextEdit*>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_FALSE(view->textInteractionFlags() & Qt::TextEditable);
  auto* clear = log.findChild<QPushButton*>();
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->text(), QStringLiteral("Clear"));
  EXPECT_EQ(clear->minimumWidth(), 150);
  EXPECT_EQ(clear->maximumWidth(), 150);
  EXPECT_EQ(ViewText(log), QStringLiteral("No Errors"));
}

TEST_F(ErrorLogDialog, ShowsRecordsAddedBeforeItExisted) {
  SysErr::AddSystemError(static_cast<ErrorNum>(-7), QStringLiteral("Unknown command line parameter"));
  ErrorLog log;
  // Taking the record doesn't refresh the view, so it still shows the entry. Using the record's
  // own time avoids a mismatch if the minute changes during the test.
  const SystemError e = log.GetNextError();
  EXPECT_EQ(ViewText(log), e.time.toString(QStringLiteral("MMM dd yyyy  HH:mm")) +
                               QStringLiteral("\n-7,  Unknown error,  Unknown command line parameter\n\n"));
}

// The shown view follows additions and clears (by the end of the event-loop
// turn that made them), but not reads.
TEST_F(ErrorLogDialog, FollowsAdditionsAndClearsButNotReads) {
  ErrorLog log;
  systemErrorLog = &log;
  log.show();
  log.AddError(ErrSettingClamped, QStringLiteral("Center frequency clamped"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(ViewText(log).contains(QStringLiteral("-1,  Setting clamped,  Center frequency clamped")));
  EXPECT_EQ(log.ErrorCount(), 1);

  // A read does not refresh the view.
  EXPECT_EQ(SysErr::GetNextErrorAsString(), QStringLiteral("-1,Setting clamped;Center frequency clamped"));
  // Gives an unwanted refresh the chance to happen before the view is checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(ViewText(log).contains(QStringLiteral("Center frequency clamped")));

  // The new record makes the view rebuild from what the log still holds, so the record read
  // earlier disappears only now.
  SysErr::AddSystemError(ErrInvalidParameter, QStringLiteral("Expected numeric value"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(ViewText(log).contains(QStringLiteral("Center frequency clamped")));
  EXPECT_TRUE(ViewText(log).contains(QStringLiteral("-2,  Invalid parameter,  Expected numeric value")));

  log.findChild<QPushButton*>()->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(log.ErrorCount(), 0);
  EXPECT_EQ(ViewText(log), QStringLiteral("No Errors"));

  // An empty log still returns a usable record: code 0, no description and a valid time.
  const SystemError none = log.GetNextError();
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.title, QStringLiteral("No Error"));
  EXPECT_TRUE(none.description.isEmpty());
  EXPECT_TRUE(none.time.isValid());
}

// Without the reset, the global pointer would refer to a dialog that no longer exists.
TEST_F(ErrorLogDialog, ForgetsItselfWhenDestroyed) {
  {
    ErrorLog log;
    systemErrorLog = &log;
  }
  EXPECT_EQ(systemErrorLog, nullptr);
}

TEST_F(ErrorLogDialog, AdditionsFromOtherThreadsReachTheViewLater) {
  ErrorLog log;
  log.show();
  std::thread worker([]() { SysErr::AddSystemError(ErrSettingClamped, QStringLiteral("Streaming I/Q scale clamped")); });
  // After the join the addition has finished, so the unchanged view below shows the delay of the
  // refresh and not a slow thread.
  worker.join();
  // Queued to the GUI thread: not there until events are processed (the
  // record's signal, then the view's refresh).
  EXPECT_EQ(ViewText(log), QStringLiteral("No Errors"));
  // The signal and the refresh may need separate turns; the limit of 100 makes a lost update fail
  // the check instead of looping forever.
  for (int turn = 0; turn < 100 && !ViewText(log).contains(QStringLiteral("Streaming")); ++turn)
    QCoreApplication::processEvents();
  EXPECT_TRUE(ViewText(log).contains(QStringLiteral("Streaming I/Q scale clamped")));
}

// What an addition costs is the record, not the log: a burst of additions
// in one event-loop turn rebuilds the shown view once, and a hidden view not
// at all until it is shown.
TEST_F(ErrorLogDialog, ABurstOfAdditionsRebuildsTheShownViewOnceAndTheHiddenOneOnShow) {
  ErrorLog log;
  systemErrorLog = &log;
  int rebuilds = 0;
  QObject::connect(log.findChild<QPlainTextEdit*>(), &QPlainTextEdit::textChanged, [&rebuilds] { ++rebuilds; });
  // The view as the records read: the first 99 added and the last one.
  auto expected = [] {
    // Snapshot leaves the records in the log, so the expected text can be built while the view is
    // still to be compared.
    QStringList shown;
    for (const SystemError& r : ErrorQueue::Get().Snapshot())
      shown << r.time.toLocalTime().toString(QStringLiteral("MMM dd yyyy  HH:mm")) + QStringLiteral("\n-4,  Undefined header,  ") +
                   r.description + QStringLiteral("\n\n");
    return shown.join(QString());
  };
  // The shown pass ends by hiding the dialog, which is the state the second pass starts from.
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    SysErr::ClearErrors();
    if (shown) log.show();
    // Lets the refresh caused by the clear, or by showing the dialog, finish before counting
    // starts.
    QCoreApplication::processEvents();
    rebuilds = 0;
    // Ten times the limit: records 1 to 99 remain, and the last slot is overwritten until it holds
    // 1000.
    for (int k = 1; k <= 1000; ++k) SysErr::AddSystemError(ErrUndefinedHeader, QString::number(k));
    QCoreApplication::processEvents();
    if (shown) {
      EXPECT_GE(rebuilds, 1);
      EXPECT_LE(rebuilds, 2);  // a clear and a set at most
      EXPECT_EQ(ViewText(log), expected());
      EXPECT_TRUE(ViewText(log).endsWith(QStringLiteral("Undefined header,  1000\n\n")));
      log.hide();
    } else {
      EXPECT_EQ(rebuilds, 0);
      log.show();
      // No events are processed after show, so the rebuild must be complete when show returns.
      EXPECT_EQ(ViewText(log), expected());
      EXPECT_LE(rebuilds, 2);
      log.hide();
    }
  }
}

}  // namespace
