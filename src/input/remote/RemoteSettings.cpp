/*
 * Reads the [remote] group from one chosen file and checks each value, adding one sentence to
 * `problems` for each value it refuses. groupFile picks that file: a system file that exists but
 * cannot be read stops the search; otherwise the first file with the group wins, searching system
 * files, then the user file, then shipped files. Address, port and hash are stored only once
 * Listen and TokenHash both pass, so a fault in either leaves the address null and nothing
 * listening. MoveLeaseMs is checked separately, and a refused value keeps its default.
 */
#include "input/remote/RemoteSettings.h"

#include <QFileInfo>
#include <QMetaType>
#include <QVariant>
#include <algorithm>

#include "platform/Credentials.h"
#include "platform/Settings.h"

namespace {

const QString kGroup = QStringLiteral("remote");

// Empty text is refused, so "" never passes as a number; only ASCII 0 to 9 count, so a sign, a
// space or a digit from another script is refused too.
bool isDigits(const QString& text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
  });
}

// Strictly four decimal parts of at most three digits each: the resolver's own reading of
// "127.1" or "0x7f.0.0.1" is not asked for.
bool dottedQuad(const QString& host) {
  const QStringList parts = host.split(QLatin1Char('.'));
  return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](const QString& p) {
           return isDigits(p) && p.size() <= 3 && p.toInt() <= 255;
         });
}

// Unquoted, a value with commas reads as a list; join it back as written.
QString plainValue(const QVariant& value) {
  // The list is joined with a bare comma, so "1,5" comes back as "1,5". It then fails every number
  // check, and the report shows it as it was written.
  if (value.metaType().id() == QMetaType::QStringList) {
    return value.toStringList().join(QLatin1Char(','));
  }
  return value.toString().trimmed();
}

// The first file, in the login's order, that has a [remote] group; empty when none does. A
// system file that is there but cannot be read is returned as it is, for the report.
QString groupFile(const LoginFiles& files, bool& unreadable) {
  unreadable = false;
  // The readability check runs before any group is looked for. If an unreadable system file were
  // skipped instead, the user file could supply the whole group.
  for (const QString& system : files.systemFiles) {
    const QFileInfo info(system);
    if (info.exists() && (!info.isFile() || !info.isReadable())) {
      unreadable = true;
      return system;
    }
  }
  // Files are searched in this order: system files, the user file, then shipped files. The group
  // is read whole from the first file that has it, never merged.
  const Settings all(files.systemFiles + QStringList{files.userFile} + files.shippedFiles);
  QString chosen = all.firstFileWithGroup(kGroup);
  // The warning is given only when a system file wins and the user file also has the group. The
  // user's group is then ignored entirely.
  if (!chosen.isEmpty() && files.systemFiles.contains(chosen) &&
      !Settings({files.userFile}).firstFileWithGroup(kGroup).isEmpty()) {
    qWarning("kelvarin: the [remote] group in %s is ignored: the system file %s sets it",
             qPrintable(Settings::shownName(files.userFile)), qPrintable(chosen));
  }
  return chosen;
}

}  // namespace

bool parseLoopbackListen(const QString& text, QHostAddress& address, std::uint16_t& port) {
  // The last colon is used so that "[::1]:4610" splits before the port. A colon at 0 (":4610") or
  // no colon at all (-1) gives no host and is refused.
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  if (colon <= 0) {
    return false;
  }
  const QString host = text.left(colon);
  const QString portText = text.mid(colon + 1);
  // The length limit runs before toInt, so a long run of digits cannot overflow. "65536" passes
  // this check but fails the range check below, and so does "0".
  if (portText.size() > 5 || !isDigits(portText)) {
    return false;
  }
  const int value = portText.toInt();
  if (value < 1 || value > 65535) {
    return false;
  }
  QHostAddress parsed;
  // Only this exact spelling of the IPv6 loopback is taken; any other written form of it falls to
  // the dotted-quad branch and is refused.
  if (host == QLatin1String("[::1]")) {
    parsed = QHostAddress::LocalHostIPv6;
  } else if (dottedQuad(host) && parsed.setAddress(host) &&
             parsed.protocol() == QAbstractSocket::IPv4Protocol && parsed.isLoopback()) {
    // parsed holds it
  } else {
    return false;
  }
  // The outputs are written only on success; on false the caller's address and port are left as
  // they were.
  address = parsed;
  port = static_cast<std::uint16_t>(value);
  return true;
}

RemoteOptionsRead readRemoteOptions(const LoginFiles& files) {
  RemoteOptionsRead read;
  bool unreadable = false;
  const QString file = groupFile(files, unreadable);
  // The returned options keep a null address, so nothing listens, and no other key is read.
  if (unreadable) {
    read.problems << QStringLiteral(
                         "The settings in %1 cannot be read: remote control listens on nothing")
                         .arg(file);
    return read;
  }
  // No file has the group: default options and no problems.
  if (file.isEmpty()) {
    return read;
  }
  const Settings group({file});
  RemoteOptions& o = read.options;
  const QString shown = Settings::shownName(file);

  const QVariant leaseValue = group.value(kGroup + QStringLiteral("/MoveLeaseMs"));
  // The lease is checked before Listen, so a bad MoveLeaseMs is reported even when Listen is
  // empty.
  if (leaseValue.isValid()) {
    const QString text = plainValue(leaseValue);
    // The length limit keeps toInt within range. "1500" gives 1500 ms; "150" and "99999" fall
    // outside 200..5000; "-5" is not all digits and becomes -1. Each refused value leaves o.lease
    // at its default.
    const int ms = isDigits(text) && text.size() <= 5 ? text.toInt() : -1;
    if (ms >= RemoteOptions::kMinLease.count() && ms <= RemoteOptions::kMaxLease.count()) {
      o.lease = std::chrono::milliseconds(ms);
    } else {
      read.problems << QStringLiteral(
                           "MoveLeaseMs under [remote] in %1 is \"%2\", not a number of "
                           "milliseconds from 200 to 5000: the default 1000 is used")
                           .arg(shown, text);
    }
  }

  const QString listen = plainValue(group.value(kGroup + QStringLiteral("/Listen")));
  // With Listen empty or absent, the lease is all that is kept, and TokenHash is not examined.
  if (listen.isEmpty()) {
    return read;
  }
  QHostAddress address;
  std::uint16_t port = 0;
  if (!parseLoopbackListen(listen, address, port)) {
    read.problems << QStringLiteral(
                         "Listen under [remote] in %1 is \"%2\", not a loopback address and "
                         "port such as 127.0.0.1:4610 or [::1]:4610: remote control listens on "
                         "nothing")
                         .arg(shown, listen);
    return read;
  }
  const std::string hash =
      plainValue(group.value(kGroup + QStringLiteral("/TokenHash"))).toStdString();
  // Every shape except WellFormed returns early, so the fields below are set only for a
  // well-formed hash.
  switch (LoginCredentials::hashShape(hash)) {
    case LoginCredentials::HashShape::WellFormed:
      break;
    case LoginCredentials::HashShape::Absent:
      read.problems << QStringLiteral(
                           "TokenHash under [remote] in %1 is absent: remote control listens "
                           "on nothing (kelvarin-passwd --token makes one)")
                           .arg(shown);
      return read;
    case LoginCredentials::HashShape::TooCostly:
      read.problems << QStringLiteral(
                           "TokenHash under [remote] in %1 costs more to check than the limit "
                           "of 256 MiB and 4 passes: remote control listens on nothing")
                           .arg(shown);
      return read;
    case LoginCredentials::HashShape::ClearText:
    case LoginCredentials::HashShape::NotAHash:
      // The value itself is never shown: it may be the token.
      read.problems << QStringLiteral(
                           "TokenHash under [remote] in %1 is not a token hash made by "
                           "kelvarin-passwd --token: remote control listens on nothing")
                           .arg(shown);
      return read;
  }
  // This is the only place address, port and hash are set, and all three are set together.
  o.address = address;
  o.port = port;
  o.tokenHash = hash;
  return read;
}
