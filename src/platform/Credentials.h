#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <string_view>

class Settings;

// Where the login settings may come from. The [login] group is read whole from the first of
// these that holds one: the system files, then the user's file, then the shipped default. So a
// user's own file cannot override the login an administrator set in a system file.
struct LoginFiles {
  QStringList systemFiles;
  QString userFile;
  QStringList shippedFiles;
  // Named in the report when no file holds a [login] group: where an administrator should put
  // one. The system file once the panel is installed, else the user's.
  QString administratorsFile;

  // From the environment at the moment of the call, as Settings::standard() reads it.
  static LoginFiles standard();
};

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

  // The [login] group of the first of the files that holds one (see LoginFiles). When the
  // user's file holds one too and a system file wins, one line on standard error says so. A
  // system file that is there but cannot be read lets nobody in: it may hold the login.
  static LoginCredentials load(const LoginFiles& files);
  // The [login] group of the first of the settings' files that holds one; when none does, the
  // report names the first file.
  static LoginCredentials load(const Settings& settings);

  // What a stored password value is, as far as the login cares.
  enum class HashShape {
    WellFormed,  // may be handed to the verifier
    Absent,      // no value, or an empty one
    ClearText,   // does not even start like a hash: most likely the password itself
    NotAHash,    // not an argon2id string as kelvarin-passwd writes it
    TooCostly,   // well formed, but dearer to check than the limits below
  };
  static HashShape hashShape(std::string_view encoded);

  // True for a libsodium argon2id string, "$argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>$<hash>"
  // with unpadded base64 salt (16 bytes or more) and hash (16 bytes or more), shorter than
  // libsodium's crypto_pwhash_STRBYTES and within the cost limits above. Nothing else is ever
  // handed to the verifier.
  static bool wellFormedHash(std::string_view encoded);

  // False when LoginPassword is absent or not a well-formed argon2id hash within the cost
  // limits, or when both name lists are empty. The login window then reports fault() and
  // accepts nobody. An empty EnterUserNames alone is fine: the Enter key then
  // accepts nobody.
  bool usable() const;

  // Why the settings are not usable, one sentence for each fault, naming the file that holds
  // the login (never the password value itself); empty when they are usable.
  std::string fault() const;
  // The file the login was read from, or the one to report when none holds it.
  const QString& file() const { return file_; }

  // Exact, case-sensitive, untrimmed comparison of the name against the path's list, then the
  // password (UTF-8) against the hash. Copies of the password are wiped before returning.
  bool accepts(LoginPath path, const QString& userName, const QString& password) const;

  // What the operator is told at the start about where the login came from, a sentence each:
  // a user's [login] ignored beside a system one, a second [login] group in the file read.
  const QStringList& notices() const { return notices_; }
  // The password is still the shipped one (its hash is the shipped default's), and the file a
  // login of one's own goes in (as a message names it).
  bool shippedPassword() const { return shippedPassword_; }
  const QString& ownLoginFile() const { return ownLoginFile_; }

  const QStringList& confirmUserNames() const { return confirmUserNames_; }
  const QStringList& enterUserNames() const { return enterUserNames_; }

 private:
  QStringList confirmUserNames_;
  QStringList enterUserNames_;
  std::string passwordHash_;
  HashShape hashShape_ = HashShape::Absent;
  QString file_;
  bool unreadable_ = false;
  QStringList notices_;
  bool shippedPassword_ = false;
  QString ownLoginFile_;
};
