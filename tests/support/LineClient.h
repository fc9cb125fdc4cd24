#pragma once

// A remote-control client as a script writes one, on the test's event loop: a socket to
// 127.0.0.1, lines out, answer lines in.
#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <chrono>
#include <cstdint>

#include "support/EventLoop.h"

namespace support {

class LineClient {
 public:
  explicit LineClient(std::uint16_t port) {
    // Connected is seen by its signal: a server that turns the client away at once may have
    // closed it again before the state is looked at.
    bool connected = false;
    QObject::connect(&socket_, &QTcpSocket::connected, [&connected] { connected = true; });
    socket_.connectToHost(QHostAddress::LocalHost, port);
    connected_ = eventually([&] { return connected; });
    socket_.disconnect();
  }
  void send(const QByteArray& bytes) { socket_.write(bytes); }
  // The next answer line, without its newline; empty when none came in time.
  QByteArray answer(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    eventually(
        [&] {
          received_ += socket_.readAll();
          return received_.contains('\n');
        },
        timeout);
    const qsizetype at = received_.indexOf('\n');
    if (at < 0) {
      return {};
    }
    QByteArray line = received_.left(at);
    received_.remove(0, at + 1);
    return line;
  }
  bool closedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return eventually(
        [&] {
          received_ += socket_.readAll();
          return socket_.state() == QAbstractSocket::UnconnectedState;
        },
        timeout);
  }
  QTcpSocket& socket() { return socket_; }
  // Whether the connection was made at all.
  bool connected() const { return connected_; }

 private:
  QTcpSocket socket_;
  QByteArray received_;
  bool connected_ = false;
};

}  // namespace support
