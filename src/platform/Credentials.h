#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <string_view>

class Settings;

// Which control a login attempt came from: the confirm button and the Enter key in the password
// box accept different user names.
enum class LoginPath { Confirm, Enter };

// The login settings: [login] ConfirmUserNames, EnterUserNames and LoginPassword (an argon2id
// hash made by kelvarin-passwd; the password itself is stored nowhere).
class LoginCredentials {
 public:
  // The most a stored hash may cost to check: libsodium's moderate memory limit (256 MiB) and
  // its sensitive number of passes. Anything dearer is treated as malformed, so that a settings
  // file cannot make the login box allocate gigabytes or spin for minutes.
  static constexpr std::uint32_t kMaxMemoryKiB = 256U * 1024U;
  static constexpr std::uint32_t kMaxPasses = 4U;

  static LoginCredentials load(const Settings& settings);

  // True for a libsodium argon2id string, "$argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>$<hash>"
  // with unpadded base64 salt (16 bytes or more) and hash (16 bytes or more), shorter than
  // libsodium's crypto_pwhash_STRBYTES and within the cost limits above. Nothing else is ever
  // handed to the verifier.
  static bool wellFormedHash(std::string_view encoded);

  // False when LoginPassword is absent or not a well-formed argon2id hash within the cost
  // limits, or when both name lists are empty. The login window then reports the settings as
  // missing and accepts nobody. An empty EnterUserNames alone is fine: the Enter key then
  // accepts nobody.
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
  bool hashWellFormed_ = false;
};
