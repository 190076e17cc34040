#pragma once
// The remote-control parser as the controller holds it: it receives the
// client's bytes and calls the controller's handler for each command. This
// stand-in accepts the input and matches nothing yet; the command table and
// the line assembly replace it.

#include <QByteArray>

#include <functional>

class QTcpSocket;

class Scpi {
 public:
  using Callback = std::function<void(Scpi*)>;

  Scpi() = default;
  Scpi(const Scpi&) = delete;
  Scpi& operator=(const Scpi&) = delete;

  void SetCallbackFunction(Callback callback) { callback_ = std::move(callback); }
  // The client whose replies the parser writes; null when none is connected.
  void SetSocket(QTcpSocket* socket) { socket_ = socket; }
  QTcpSocket* Socket() const { return socket_; }
  void SubmitInput(const QByteArray& input) { (void)input; }

 private:
  Callback callback_;
  QTcpSocket* socket_ = nullptr;
};
