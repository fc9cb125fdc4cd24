#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "input/remote/RemoteCommand.h"

class QTcpSocket;
class TokenCheck;

using RemoteClientId = std::uint64_t;

// What the server hands the panel: the commands of clients that gave the token, and their ends.
class RemoteHandler {
 public:
  virtual ~RemoteHandler() = default;
  // Runs one command (never Auth) and returns the answer line without its newline: "ok", or
  // "error " and a reason.
  virtual std::string run(RemoteClientId client, const RemoteCommand& command) = 0;
  // The client is gone (closed, reset, thrown out) or sent a line that is no command: whatever
  // it holds ends now.
  virtual void ended(RemoteClientId client) = 0;
};

// The remote-control socket: a QTcpServer on one loopback address, plain text lines.
//
// - A connection's first line must be `auth TOKEN`. The token is checked by TokenCheck, one
//   check at a time; until the answer comes nothing more is read from that client (its next
//   lines wait in the socket). A wrong token, any other first line, or no line within
//   kAuthTimeout closes the connection after one `error` line.
// - The tokenless cannot hold the socket: at most kMaxPendingChecks checks wait at once (one
//   more `auth` is answered `error busy` and closed), a check is dropped when its client goes,
//   and clients that have not authenticated hold at most kMaxUnauthenticated slots.
// - At most kMaxClients at once. A newcomer beyond either limit takes the place of the client
//   that has waited longest without sending `auth`, which is told `error too many clients` and
//   closed; with no such client, the newcomer is told so.
// - A line is at most kMaxLineBytes (a CR before the LF is dropped). A longer one, more than
//   kMaxBadLines bad lines in a row, more lines than the rate allows, or more than
//   kMaxUnsentBytes of answers the client does not read, closes the connection: the client gets
//   `error ...` where it still reads, and the handler hears of its end at once.
// - Memory stays bounded whatever arrives: each socket buffers at most kReadBufferBytes.
class RemoteServer : public QObject {
 public:
  static constexpr int kMaxClients = 8;
  static constexpr int kMaxUnauthenticated = kMaxClients / 2;
  // Each check costs a good part of a second at the real cost: a client with the token waits
  // for at most these before its own.
  static constexpr std::size_t kMaxPendingChecks = 3;
  static constexpr qsizetype kMaxLineBytes = 256;
  static constexpr int kMaxBadLines = 4;
  static constexpr qint64 kReadBufferBytes = 4096;
  static constexpr qint64 kMaxUnsentBytes = qint64{64} * 1024;
  // The line rate: a burst of kBurstLines, then kLinesPerSecond. A button repeated every 100 ms
  // is far within it.
  static constexpr double kBurstLines = 64;
  static constexpr double kLinesPerSecond = 50;
  static constexpr std::chrono::milliseconds kAuthTimeout{10000};
  // A closing client that will not read its last answer is cut off after this.
  static constexpr std::chrono::milliseconds kCloseGrace{1000};

  RemoteServer(RemoteHandler& handler, TokenCheck& tokens, QObject* parent = nullptr);
  ~RemoteServer() override;
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;

  // Listens on `address` (which the caller has checked is loopback); port 0 picks one. False
  // with the reason in `error` when the socket cannot be had.
  bool listen(const QHostAddress& address, std::uint16_t port, QString* error = nullptr);
  std::uint16_t serverPort() const;
  // For clients that connect from now on (kAuthTimeout unless set).
  void setAuthTimeout(std::chrono::milliseconds timeout) { authTimeout_ = timeout; }
  // Connections open now, authenticated or not, closing ones included.
  int clientCount() const { return static_cast<int>(clients_.size()); }

 private:
  enum class Stage : std::uint8_t { Greeting, Checking, Ready, Closing };
  struct Client {
    RemoteClientId id = 0;
    QPointer<QTcpSocket> socket;
    Stage stage = Stage::Greeting;
    int badLines = 0;
    double lineBudget = kBurstLines;
    QElapsedTimer sinceBudget;
    QTimer authDeadline;
    std::uint64_t check = 0;  // the token check asked for, while Checking
  };

  void accept();
  // Makes room for a newcomer within the limits on slots; false when there is none to make.
  bool makeRoom(const Client& newcomer);
  void checkToken(Client& client, const RemoteCommand& auth);
  void readLines(Client& client);
  void oneLine(Client& client, std::string& line);
  void authenticated(RemoteClientId id, bool verdict);
  void answer(Client& client, const std::string& text);
  void close(Client& client, const std::string& lastWord);
  // The client counts as gone from now on: its check is dropped and its holds end.
  void leave(Client& client);
  void gone(RemoteClientId id);
  bool withinRate(Client& client);
  Client* find(RemoteClientId id);

  RemoteHandler& handler_;
  TokenCheck& tokens_;
  QTcpServer server_;
  std::map<RemoteClientId, std::unique_ptr<Client>> clients_;
  RemoteClientId nextId_ = 1;
  std::chrono::milliseconds authTimeout_ = kAuthTimeout;
};
