#include "core/quit_signals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};
struct sigaction gOldTerm;
struct sigaction gOldInt;
sem_t gArrived;
std::atomic<int> gFirstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

void OnSignal(int signalNumber) {
  const int saved = errno;
  int none = 0;
  if (gFirstSignal.compare_exchange_strong(none, signalNumber)) sem_post(&gArrived);
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // A full pipe already holds a request; nothing is lost by dropping this one.
  [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

QuitSignalHandler::QuitSignalHandler(QObject* parent) : QObject(parent) {
  if (gPipe[0] >= 0) return;  // one handler per process
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gPipe) != 0) return;
  ::fcntl(gPipe[1], F_SETFL, O_NONBLOCK);
  sem_init(&gArrived, 0, 0);
  gFirstSignal.store(0);
  notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &QuitSignalHandler::readSignal);
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &gOldTerm);
  ::sigaction(SIGINT, &action, &gOldInt);
  installed_ = true;
}

QuitSignalHandler::~QuitSignalHandler() {
  if (!installed_) return;
  ::sigaction(SIGTERM, &gOldTerm, nullptr);
  ::sigaction(SIGINT, &gOldInt, nullptr);
  if (watcher_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    cancelled_.notify_all();
    sem_post(&gArrived);  // wakes a watcher still waiting for a first signal
    watcher_.join();
  }
  delete notifier_;
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
  sem_destroy(&gArrived);
  gFirstSignal.store(0);
}

bool QuitSignalHandler::Requested() { return gFirstSignal.load() != 0; }

void QuitSignalHandler::ArmExitDeadline(int graceMs, int lastActionMs,
                                        std::function<void(std::chrono::steady_clock::time_point)> lastAction) {
  if (!installed_ || watcher_.joinable()) return;
  graceMs_ = graceMs;
  lastActionMs_ = lastActionMs;
  lastAction_ = std::move(lastAction);
  watcher_ = std::thread([this] { Watch(); });
}

void QuitSignalHandler::Watch() {
  while (sem_wait(&gArrived) != 0 && errno == EINTR) {
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (cancelled_.wait_for(lock, std::chrono::milliseconds(graceMs_), [this] { return stopping_; })) return;
  lock.unlock();
  // The event loop did not end the program in time. The last action runs on
  // its own thread (it may wait for a lock the stuck thread holds) and gets
  // its bounded time.
  const int signalNumber = gFirstSignal.load();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(lastActionMs_);
  auto done = std::make_shared<std::atomic<bool>>(false);
  // A small margin of the bound for the close itself after any wait.
  const auto actionDeadline = until - std::chrono::milliseconds(lastActionMs_ / 4);
  std::thread([action = lastAction_, done, actionDeadline] {
    if (action) action(actionDeadline);
    done->store(true);
  }).detach();
  while (!done->load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::_exit(128 + signalNumber);
}

void QuitSignalHandler::readSignal() {
  unsigned char byte = 0;
  if (::read(gPipe[0], &byte, 1) == 1) emit quitRequested(byte);
}
