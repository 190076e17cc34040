#include "remote/scpi_server.h"

#include <exception>

#include "dsp/error_queue.h"
#include "remote/scpi.h"

ScpiServer::ScpiServer(Scpi& parser, QObject* parent) : QObject(parent), parser_(parser) {
  connect(&server_, &QTcpServer::newConnection, this, &ScpiServer::handleSCPIConnection);
  // A deferred reply ("*OPC?") is checked a few hundred times a second
  // while it waits; nothing runs otherwise.
  poll_.setInterval(2);
  connect(&poll_, &QTimer::timeout, this, [this] { parser_.Poll(); });
  parser_.SetWaitCallback([this](bool waiting) {
    if (waiting)
      poll_.start();
    else
      poll_.stop();
  });
  parser_.SetOutput([this](const QByteArray& line) {
    if (client_ != nullptr && client_->state() == QAbstractSocket::ConnectedState) client_->write(line);
  });
  // A browser's request to 127.0.0.1 must not drive the instrument.
  parser_.SetHttpCallback([this] {
    DropClient();
    Startup(settings_);
  });
}

ScpiServer::~ScpiServer() {
  Shutdown();
  parser_.SetWaitCallback(nullptr);
  parser_.SetOutput(nullptr);
  parser_.SetHttpCallback(nullptr);
}

void ScpiServer::Startup(const Settings& settings) {
  settings_ = settings;
  Shutdown();
  if (!settings.enabled) return;
  if (settings.port < 1 || settings.port > 65535) {
    SysErr::AddSystemError(ErrInvalidParameter,
                           QStringLiteral("Invalid SCPI port %1: not in 1 to 65535").arg(settings.port));
    return;
  }
  // The loopback interface only: the commands reach files and the device.
  if (!server_.listen(QHostAddress::LocalHost, static_cast<quint16>(settings.port))) {
    // The port is valid but the system refuses it (mostly: another program
    // holds it); the reason is the system's own.
    SysErr::AddSystemError(ErrInvalidOperation,
                           QStringLiteral("SCPI server cannot listen on port %1: %2")
                               .arg(settings.port)
                               .arg(server_.errorString()));
  }
}

void ScpiServer::DropClient() {
  if (client_ != nullptr) {
    disconnect(client_, nullptr, this, nullptr);
    client_->abort();
    client_->deleteLater();
    client_ = nullptr;
  }
  parser_.Reset();
}

void ScpiServer::Shutdown() {
  DropClient();
  server_.close();
}

void ScpiServer::UpdatePort(const Settings& settings) {
  settings_ = settings;
  if (!settings.enabled) {
    Shutdown();
    return;
  }
  if (client_ == nullptr) Startup(settings);
}

void ScpiServer::handleSCPIConnection() {
  QTcpSocket* next = server_.nextPendingConnection();
  if (next == nullptr) return;
  if (client_ != nullptr) DropClient();
  parser_.Reset();
  client_ = next;
  // Replies are small and each one is awaited: send them at once.
  client_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // One client at a time.
  server_.close();
  connect(client_, &QTcpSocket::disconnected, this, &ScpiServer::handleSCPIDisconnect);
  connect(client_, &QTcpSocket::readyRead, this, &ScpiServer::readSCPISocket);
  if (client_->bytesAvailable() > 0) readSCPISocket();
}

void ScpiServer::handleSCPIDisconnect() { Startup(settings_); }

void ScpiServer::readSCPISocket() {
  if (client_ == nullptr) return;
  if (client_->state() != QAbstractSocket::ConnectedState) {
    Startup(settings_);
    return;
  }
  try {
    // The parser may drop the client (or a handler's local event loop may
    // see it leave) while it runs: look again after every read.
    while (client_ != nullptr && client_->bytesAvailable() > 0) parser_.SubmitInput(client_->readAll());
  } catch (const std::exception& e) {
    SysErr::AddSystemError(ErrInvalidOperation, QStringLiteral("Remote input failed: %1").arg(QString::fromUtf8(e.what())));
  } catch (...) {
    SysErr::AddSystemError(ErrInvalidOperation, QStringLiteral("Remote input failed"));
  }
}
