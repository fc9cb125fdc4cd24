#include "input/remote/RemoteServer.h"

#include <sodium.h>

#include <QTcpSocket>
#include <algorithm>
#include <array>
#include <utility>

#include "platform/TokenCheck.h"

RemoteServer::RemoteServer(RemoteHandler& handler, TokenCheck& tokens, QObject* parent)
    : QObject(parent), handler_(handler), tokens_(tokens) {
  connect(&server_, &QTcpServer::newConnection, this, &RemoteServer::accept);
}

RemoteServer::~RemoteServer() {
  server_.close();
  // Every client's holds end before the server goes.
  for (auto& [id, client] : clients_) {
    handler_.ended(id);
    if (client->socket) {
      client->socket->disconnect(this);
      client->socket->abort();
      delete client->socket;
    }
  }
}

bool RemoteServer::listen(const QHostAddress& address, std::uint16_t port, QString* error) {
  if (server_.listen(address, port)) {
    return true;
  }
  if (error != nullptr) {
    *error = server_.errorString();
  }
  return false;
}

std::uint16_t RemoteServer::serverPort() const {
  return server_.serverPort();
}

RemoteServer::Client* RemoteServer::find(RemoteClientId id) {
  const auto it = clients_.find(id);
  return it == clients_.end() ? nullptr : it->second.get();
}

void RemoteServer::accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    // Frames must not wait for Nagle, nor answers; and what a client sends waits in the kernel,
    // not in our memory, once its small buffer is full.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setReadBufferSize(kReadBufferBytes);

    auto client = std::make_unique<Client>();
    client->id = nextId_++;
    client->socket = socket;
    client->sinceBudget.start();
    const RemoteClientId id = client->id;
    Client& c = *client;
    clients_.emplace(id, std::move(client));

    connect(socket, &QTcpSocket::readyRead, this, [this, id] {
      if (Client* found = find(id)) {
        readLines(*found);
      }
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, id] { gone(id); });
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this, id](QAbstractSocket::SocketError) { gone(id); });

    if (!makeRoom(c)) {
      close(c, "error too many clients");
      continue;
    }
    c.authDeadline.setSingleShot(true);
    c.authDeadline.setInterval(authTimeout_);
    connect(&c.authDeadline, &QTimer::timeout, this, [this, id] {
      Client* found = find(id);
      if (found != nullptr && found->stage == Stage::Greeting) {
        close(*found, "error auth timeout");
      }
    });
    c.authDeadline.start();
  }
}

bool RemoteServer::makeRoom(const Client& newcomer) {
  int open = 0;
  int unauthenticated = 0;
  Client* longestSilent = nullptr;
  for (auto& [id, client] : clients_) {
    if (client->stage == Stage::Closing) {
      continue;
    }
    ++open;
    if (client->stage == Stage::Greeting || client->stage == Stage::Checking) {
      ++unauthenticated;
    }
    // The map is in the order of arrival: the first found has waited longest.
    if (client->stage == Stage::Greeting && longestSilent == nullptr && client.get() != &newcomer) {
      longestSilent = client.get();
    }
  }
  if (open <= kMaxClients && unauthenticated <= kMaxUnauthenticated) {
    return true;
  }
  if (longestSilent == nullptr) {
    return false;
  }
  close(*longestSilent, "error too many clients");
  return true;
}

void RemoteServer::readLines(Client& client) {
  // One buffer's worth at a time comes in (kReadBufferBytes), so one call is short.
  std::array<char, kMaxLineBytes + 3> buffer{};
  while (client.socket && (client.stage == Stage::Greeting || client.stage == Stage::Ready)) {
    QTcpSocket& socket = *client.socket;
    if (!socket.canReadLine()) {
      if (socket.bytesAvailable() > kMaxLineBytes + 1) {
        close(client, "error line too long");
      }
      return;
    }
    const qint64 got = socket.readLine(buffer.data(), static_cast<qint64>(buffer.size()));
    if (got <= 0) {
      return;
    }
    std::string line(buffer.data(), static_cast<std::size_t>(got));
    sodium_memzero(buffer.data(), buffer.size());
    if (line.back() != '\n') {
      wipeSecret(line);
      close(client, "error line too long");
      return;
    }
    line.pop_back();
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (static_cast<qsizetype>(line.size()) > kMaxLineBytes) {
      wipeSecret(line);
      close(client, "error line too long");
      return;
    }
    oneLine(client, line);
    wipeSecret(line);
  }
}

bool RemoteServer::withinRate(Client& client) {
  const double seconds = static_cast<double>(client.sinceBudget.restart()) / 1000.0;
  client.lineBudget = std::min(kBurstLines, client.lineBudget + seconds * kLinesPerSecond);
  if (client.lineBudget < 1.0) {
    return false;
  }
  client.lineBudget -= 1.0;
  return true;
}

void RemoteServer::oneLine(Client& client, std::string& line) {
  if (!withinRate(client)) {
    close(client, "error flood");
    return;
  }
  const RemoteParse parse = parseRemoteLine(line);

  if (client.stage == Stage::Greeting) {
    client.authDeadline.stop();
    if (!parse.ok || parse.command.verb != RemoteVerb::Auth) {
      close(client, "error auth required");
      return;
    }
    checkToken(client, parse.command);
    return;
  }

  if (!parse.ok) {
    // A client whose lines stop making sense must not leave the camera moving.
    handler_.ended(client.id);
    if (++client.badLines >= kMaxBadLines) {
      close(client, "error too many bad lines");
      return;
    }
    answer(client, "error " + std::string(parse.error));
    return;
  }
  client.badLines = 0;
  if (parse.command.verb == RemoteVerb::Auth) {
    answer(client, "error already authenticated");
    return;
  }
  answer(client, handler_.run(client.id, parse.command));
}

void RemoteServer::checkToken(Client& client, const RemoteCommand& auth) {
  if (tokens_.pending() >= kMaxPendingChecks) {
    close(client, "error busy");
    return;
  }
  client.stage = Stage::Checking;
  std::string token(auth.token);
  const RemoteClientId id = client.id;
  client.check =
      tokens_.check(token, this, [this, id](bool verdict) { authenticated(id, verdict); });
}

void RemoteServer::authenticated(RemoteClientId id, bool verdict) {
  Client* client = find(id);
  if (client == nullptr || client->stage != Stage::Checking) {
    return;
  }
  if (!verdict) {
    close(*client, "error wrong token");
    return;
  }
  client->stage = Stage::Ready;
  answer(*client, "ok");
  // Lines sent behind the auth line waited in the socket.
  readLines(*client);
}

void RemoteServer::answer(Client& client, const std::string& text) {
  if (!client.socket || client.stage == Stage::Closing) {
    return;
  }
  if (client.socket->bytesToWrite() > kMaxUnsentBytes) {
    // It does not read its answers: nothing more is written to it.
    leave(client);
    client.socket->abort();
    return;
  }
  client.socket->write(text.data(), static_cast<qint64>(text.size()));
  client.socket->write("\n", 1);
}

void RemoteServer::close(Client& client, const std::string& lastWord) {
  if (client.stage == Stage::Closing) {
    return;
  }
  answer(client, lastWord);
  leave(client);
  if (!client.socket) {
    return;
  }
  QTcpSocket* socket = client.socket;
  // The last answer is written first; what the client sends from now on is never read, and a
  // peer that does not take the answer is cut off.
  QTimer::singleShot(kCloseGrace, socket, [socket] { socket->abort(); });
  socket->disconnectFromHost();
}

void RemoteServer::leave(Client& client) {
  if (client.stage == Stage::Closing) {
    return;
  }
  if (client.stage == Stage::Checking) {
    // Its check would only keep the next client waiting.
    tokens_.cancel(client.check);
  }
  client.stage = Stage::Closing;
  client.authDeadline.stop();
  handler_.ended(client.id);
}

void RemoteServer::gone(RemoteClientId id) {
  Client* client = find(id);
  if (client == nullptr) {
    return;
  }
  if (client->stage != Stage::Closing) {
    leave(*client);
  }
  // Not at once: the socket may be telling us from inside one of our own calls on it.
  QMetaObject::invokeMethod(
      this,
      [this, id] {
        const auto it = clients_.find(id);
        if (it == clients_.end()) {
          return;
        }
        if (it->second->socket) {
          it->second->socket->disconnect(this);
          it->second->socket->deleteLater();
        }
        clients_.erase(it);
      },
      Qt::QueuedConnection);
}
