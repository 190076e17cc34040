#pragma once
// A remote-control client inside a benchmark: lines go straight into the
// controller's parser and its replies come back, as a client on the socket
// would see them. Shared by the benchmarks that drive the program remotely.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "core/central_widget.h"

namespace benchremote {

using Clock = std::chrono::steady_clock;

// The client's side of the controller's parser: lines in, reply lines out.
class Client {
 public:
  explicit Client(CentralWidget& controller) : controller_(controller) {
    controller_.RemoteParser().SetOutput([this](const QByteArray& line) { last_ = line.trimmed(); });
  }
  ~Client() { controller_.RemoteParser().SetOutput({}); }

  QByteArray Query(const QByteArray& line) {
    last_.clear();
    controller_.RemoteParser().SubmitInput(line + '\n');
    return last_;
  }
  void Send(const QByteArray& line) { controller_.RemoteParser().SubmitInput(line + '\n'); }

  // Polls "*ESR?" until it replies 1; false after `limit`.
  bool WaitComplete(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = Clock::now() + limit;
    while (Query("*ESR?") != "1") {
      if (Clock::now() > end) return false;
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Keeps the event loop going for `d`.
  static void Pump(std::chrono::milliseconds d) {
    const auto end = Clock::now() + d;
    while (Clock::now() < end) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  CentralWidget& controller_;
  QByteArray last_;
};

// A run that left records in the error queue did not do what it measured:
// the first record names why.
inline void ReportErrorRecords(Client& client, benchmark::State& state) {
  if (client.Query(":SYST:ERR:COUN?") == "0") return;
  static std::string why;
  why = "error record: " + client.Query(":SYST:ERR?").toStdString();
  state.SkipWithError(why.c_str());
}

// A 256-sample tone for the arb page.
inline QByteArray ArbUpload() {
  QByteArray line = ":RAD:ARB:WAV:LOAD:IQ:ASCII ";
  for (int k = 0; k < 256; ++k) {
    const double phase = 2 * M_PI * k / 16;
    line += QByteArray::number(0.8 * std::cos(phase), 'f', 6) + ',' + QByteArray::number(0.8 * std::sin(phase), 'f', 6);
    if (k != 255) line += ',';
  }
  return line;
}

}  // namespace benchremote
