#pragma once

#include <QString>
#include <QStringList>
#include <string>

class Settings;

// Which control a login attempt came from: the confirm button and the Enter key in the password
// box accept different user names.
enum class LoginPath { Confirm, Enter };

// The login settings: [login] ConfirmUserNames, EnterUserNames and LoginPassword (an argon2id
// hash made by kelvarin-passwd; the password itself is stored nowhere).
class LoginCredentials {
 public:
  static LoginCredentials load(const Settings& settings);

  // False when LoginPassword is absent or not a well-formed argon2id hash within the cost
  // limits, or when both name lists are empty. The login window then reports the settings as
  // missing and accepts nobody.
  bool usable() const;

  // Exact, case-sensitive, untrimmed comparison of the name against the path's list, then the
  // password (UTF-8) against the hash. Copies of the password are wiped before returning.
  bool accepts(LoginPath path, const QString& userName, const QString& password) const;

  const QStringList& confirmUserNames() const { return confirmUserNames_; }
  const QStringList& enterUserNames() const { return enterUserNames_; }

 private:
  QStringList confirmUserNames_;
  QStringList enterUserNames_;
  std::string passwordHash_;
};
