#pragma once

#include <QHostAddress>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <string>

struct LoginFiles;

// The [remote] group: remote control over a line protocol on a loopback socket. Like [login] it
// is read whole from one file, a system file's first, so that a user cannot open a socket the
// administrator did not.
struct RemoteOptions {
  static constexpr std::chrono::milliseconds kDefaultLease{1000};
  static constexpr std::chrono::milliseconds kMinLease{200};
  static constexpr std::chrono::milliseconds kMaxLease{5000};

  // Empty (null address): nothing listens.
  QHostAddress address;
  std::uint16_t port = 0;
  // The token's argon2id hash, well formed and within the login's cost limits.
  std::string tokenHash;
  std::chrono::milliseconds lease = kDefaultLease;

  bool listens() const { return !address.isNull(); }
};

struct RemoteOptionsRead {
  RemoteOptions options;
  // One sentence per fault, naming the key and the file. A fault in Listen or TokenHash leaves
  // the panel listening on nothing; a refused MoveLeaseMs falls back to its default.
  QStringList problems;
};

// Listen: "127.x.y.z:PORT" (dotted quad in 127.0.0.0/8) or "[::1]:PORT", PORT 1..65535; empty
// or absent, nothing listens. TokenHash: required with Listen. MoveLeaseMs: 200..5000.
RemoteOptionsRead readRemoteOptions(const LoginFiles& files);

// The Listen value alone; false for anything but a loopback address and a port.
bool parseLoopbackListen(const QString& text, QHostAddress& address, std::uint16_t& port);
