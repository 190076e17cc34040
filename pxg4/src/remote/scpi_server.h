#pragma once
// The remote-control server: one TCP client at a time on the loopback
// interface, its bytes fed to the parser and the parser's reply lines
// written back. While a client is served nothing listens, so a second
// client is refused by the system; when the client goes, listening starts
// again with the latest settings. GUI thread only.

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class Scpi;

class ScpiServer : public QObject {
  Q_OBJECT

 public:
  struct Settings {
    bool enabled = true;
    int port = 5024;
  };

  explicit ScpiServer(Scpi& parser, QObject* parent = nullptr);
  ~ScpiServer() override;

  // Drops a client and listens again with `settings` (only drops when
  // they say disabled). A port outside 1..65535 is recorded as an invalid
  // parameter, a failed listen as an invalid operation, each with the port
  // and the reason; nothing listens then.
  void Startup(const Settings& settings);
  // Drops the client and stops listening.
  void Shutdown();
  // Disabled: shuts down at once. Otherwise listens with the new settings
  // now when no client is served, or when the served client leaves.
  void UpdatePort(const Settings& settings);

  bool IsListening() const { return server_.isListening(); }
  QHostAddress ServerAddress() const { return server_.serverAddress(); }
  quint16 ServerPort() const { return server_.serverPort(); }
  QTcpSocket* Client() const { return client_.data(); }

 public slots:
  void handleSCPIConnection();
  void handleSCPIDisconnect();
  void readSCPISocket();

 private:
  void DropClient();

  Scpi& parser_;
  QTcpServer server_;
  QPointer<QTcpSocket> client_;
  Settings settings_;
  QTimer poll_;
};
