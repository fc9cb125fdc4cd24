#include "platform/Credentials.h"

#include <sodium.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QVariant>
#include <algorithm>
#include <optional>

#include "platform/Settings.h"

namespace {

// The one algorithm and version libsodium's crypto_pwhash_str writes; memory in KiB follows.
constexpr std::string_view kHashHead = "$argon2id$v=19$m=";
constexpr std::size_t kMinSaltBytes = crypto_pwhash_SALTBYTES;
constexpr std::size_t kMinHashBytes = crypto_pwhash_BYTES_MIN;
constexpr std::uint32_t kMinMemoryKiB = crypto_pwhash_MEMLIMIT_MIN / 1024U;

static_assert(LoginCredentials::kMaxMemoryKiB == crypto_pwhash_MEMLIMIT_MODERATE / 1024U);
static_assert(LoginCredentials::kMaxPasses == crypto_pwhash_OPSLIMIT_SENSITIVE);

// Reads the text up to the first occurrence of `end`, or to the end of the text when `end` is
// empty, and moves past both.
std::optional<std::string_view> takeUntil(std::string_view& rest, std::string_view end) {
  if (end.empty()) {
    const std::string_view field = rest;
    rest = {};
    return field;
  }
  const std::size_t at = rest.find(end);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view field = rest.substr(0, at);
  rest.remove_prefix(at + end.size());
  return field;
}

// A decimal number without sign, blanks or leading zeros, small enough for 32 bits.
std::optional<std::uint32_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 10 || text.front() == '0') {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  if (c == '+') {
    return 62;
  }
  if (c == '/') {
    return 63;
  }
  return -1;
}

// The number of bytes an unpadded standard base64 text holds, or nothing when it is not the
// canonical encoding of whole bytes (wrong alphabet, padding, a dangling sixth of a byte, or
// unused low bits set in the last digit).
std::optional<std::size_t> base64Length(std::string_view text) {
  for (const char c : text) {
    if (base64Digit(c) < 0) {
      return std::nullopt;
    }
  }
  const std::size_t tail = text.size() % 4;
  if (tail == 1) {
    return std::nullopt;
  }
  if (tail != 0) {
    const int unusedBits = tail == 2 ? 4 : 2;
    if ((base64Digit(text.back()) & ((1 << unusedBits) - 1)) != 0) {
      return std::nullopt;
    }
  }
  return text.size() / 4 * 3 + (tail == 0 ? 0 : tail - 1);
}

bool sodiumReady() {
  // sodium_init() may be called again and again; the static keeps it to one call anyway.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

QString hashText(const QVariant& value) {
  // Unquoted, the hash's commas make QSettings split it into a list; nothing inside a
  // well-formed hash is a blank, so joining the parts gives the text back as written.
  if (value.metaType().id() == QMetaType::QStringList) {
    return value.toStringList().join(QLatin1Char(','));
  }
  return value.toString();
}

}  // namespace

LoginCredentials::HashShape LoginCredentials::hashShape(std::string_view encoded) {
  const std::size_t first = encoded.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return HashShape::Absent;
  }
  if (encoded[first] != '$') {
    // Every stored hash starts with "$"; a value that does not is taken for the password.
    return HashShape::ClearText;
  }
  if (encoded.size() >= crypto_pwhash_STRBYTES || !encoded.starts_with(kHashHead)) {
    return HashShape::NotAHash;
  }
  std::string_view rest = encoded.substr(kHashHead.size());
  const auto memory = takeUntil(rest, ",t=");
  const auto passes = memory ? takeUntil(rest, ",p=") : std::nullopt;
  const auto lanes = passes ? takeUntil(rest, "$") : std::nullopt;
  const auto salt = lanes ? takeUntil(rest, "$") : std::nullopt;
  const auto hash = salt ? takeUntil(rest, {}) : std::nullopt;
  if (!hash) {
    return HashShape::NotAHash;
  }

  const auto memoryKiB = decimal(*memory);
  const auto passCount = decimal(*passes);
  const auto laneCount = decimal(*lanes);
  if (!memoryKiB || *memoryKiB < kMinMemoryKiB) {
    return HashShape::NotAHash;
  }
  if (!passCount || *passCount < crypto_pwhash_OPSLIMIT_MIN) {
    return HashShape::NotAHash;
  }
  if (!laneCount || *laneCount != 1) {
    return HashShape::NotAHash;
  }
  const auto saltBytes = base64Length(*salt);
  const auto hashBytes = base64Length(*hash);
  if (!saltBytes || *saltBytes < kMinSaltBytes || !hashBytes || *hashBytes < kMinHashBytes) {
    return HashShape::NotAHash;
  }
  // The cost is judged last: "too costly" is only said of what is otherwise a hash.
  if (*memoryKiB > kMaxMemoryKiB || *passCount > kMaxPasses) {
    return HashShape::TooCostly;
  }
  return HashShape::WellFormed;
}

bool LoginCredentials::wellFormedHash(std::string_view encoded) {
  return hashShape(encoded) == HashShape::WellFormed;
}

LoginFiles LoginFiles::standard() {
  LoginFiles files;
  files.systemFiles = Settings::systemFilePaths();
  files.userFile = Settings::userFilePath();
  files.shippedFiles = Settings::shippedFilePaths();
  // Installed, the system file is the administrator's: the first one there, or the first of
  // all when the package's own was removed. A panel run from its build tree has its user's.
  const auto present = std::find_if(files.systemFiles.begin(), files.systemFiles.end(),
                                    [](const QString& f) { return QFileInfo::exists(f); });
  const bool sharedDefault =
      files.shippedFiles.size() > 1 && QFileInfo::exists(files.shippedFiles.last());
  if (present != files.systemFiles.end()) {
    files.administratorsFile = *present;
  } else if (sharedDefault && !files.systemFiles.isEmpty()) {
    files.administratorsFile = files.systemFiles.constFirst();
  } else {
    files.administratorsFile = files.userFile;
  }
  return files;
}

namespace {

// The lines (from 1) of each [login] header of a file: the reader quietly merges two.
QList<int> loginHeaderLines(const QString& file) {
  QList<int> lines;
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
    return lines;
  }
  int number = 0;
  while (!in.atEnd()) {
    ++number;
    if (in.readLine().trimmed() == "[login]") {
      lines << number;
    }
  }
  return lines;
}

}  // namespace

LoginCredentials LoginCredentials::load(const LoginFiles& files) {
  // Passing over a system file the panel cannot read would hand the login to whoever can write
  // the user's file, when that system file may well hold the administrator's login.
  for (const QString& system : files.systemFiles) {
    const QFileInfo info(system);
    if (info.exists() && (!info.isFile() || !info.isReadable())) {
      LoginCredentials nobody;
      nobody.file_ = system;
      nobody.unreadable_ = true;
      return nobody;
    }
  }
  const Settings settings(files.systemFiles + QStringList{files.userFile} + files.shippedFiles);
  const QString chosen = settings.firstFileWithGroup(QStringLiteral("login"));
  if (chosen.isEmpty()) {
    LoginCredentials nobody = load(Settings(QStringList{}));
    nobody.file_ = files.administratorsFile;
    return nobody;
  }
  LoginCredentials c = load(Settings({chosen}));
  if (files.systemFiles.contains(chosen) &&
      !Settings({files.userFile}).firstFileWithGroup(QStringLiteral("login")).isEmpty()) {
    c.notices_ << QStringLiteral(
                      "The [login] group in %1 is ignored: the system file %2 sets the "
                      "login")
                      .arg(Settings::shownName(files.userFile), chosen);
  }
  const QList<int> headers = loginHeaderLines(chosen);
  for (qsizetype i = 1; i < headers.size(); ++i) {
    c.notices_ << QStringLiteral(
                      "%1 line %2: a second [login] group (the first is at line %3); "
                      "the login must be one group: delete the older one")
                      .arg(Settings::shownName(chosen))
                      .arg(headers.at(i))
                      .arg(headers.constFirst());
  }
  const QString shipped = Settings(files.shippedFiles).firstFileWithGroup(QStringLiteral("login"));
  c.shippedPassword_ = !shipped.isEmpty() && !c.passwordHash_.empty() &&
                       c.passwordHash_ == load(Settings({shipped})).passwordHash_;
  // The shipped file is replaced by none: a login of one's own goes where an administrator's
  // would, else where the one read is.
  c.ownLoginFile_ =
      Settings::shownName(files.shippedFiles.contains(chosen) ? files.administratorsFile : chosen);
  return c;
}

LoginCredentials LoginCredentials::load(const Settings& settings) {
  const QString chosen = settings.firstFileWithGroup(QStringLiteral("login"));
  LoginCredentials c;
  if (!chosen.isEmpty()) {
    const Settings group({chosen});
    c.confirmUserNames_ = group.stringList(QStringLiteral("login/ConfirmUserNames"));
    c.enterUserNames_ = group.stringList(QStringLiteral("login/EnterUserNames"));
    c.passwordHash_ = hashText(group.value(QStringLiteral("login/LoginPassword"))).toStdString();
  }
  c.hashShape_ = hashShape(c.passwordHash_);
  c.file_ =
      chosen.isEmpty() && !settings.files().isEmpty() ? settings.files().constFirst() : chosen;
  return c;
}

bool LoginCredentials::usable() const {
  return hashShape_ == HashShape::WellFormed &&
         (!confirmUserNames_.isEmpty() || !enterUserNames_.isEmpty());
}

std::string LoginCredentials::fault() const {
  const std::string in = Settings::shownName(file_).toStdString();
  if (unreadable_) {
    return "The login settings in " + in + " cannot be read.";
  }
  std::string text;
  switch (hashShape_) {
    case HashShape::WellFormed:
      break;
    case HashShape::Absent:
      text = "The login password is absent from " + in + ".";
      break;
    case HashShape::ClearText:
      text = "The login password in " + in +
             " is clear text, not a password hash made by kelvarin-passwd.";
      break;
    case HashShape::NotAHash:
      text = "The login password in " + in + " is not a password hash made by kelvarin-passwd.";
      break;
    case HashShape::TooCostly:
      text = "The login password hash in " + in + " costs more to check than the limit of " +
             std::to_string(kMaxMemoryKiB / 1024U) + " MiB and " + std::to_string(kMaxPasses) +
             " passes.";
      break;
  }
  if (confirmUserNames_.isEmpty() && enterUserNames_.isEmpty()) {
    text += (text.empty() ? "" : " ") + std::string("No user names are configured in ") + in + ".";
  }
  return text;
}

bool LoginCredentials::accepts(LoginPath path, const QString& userName,
                               const QString& password) const {
  if (!usable() || !sodiumReady()) {
    return false;
  }
  const QStringList& names = path == LoginPath::Confirm ? confirmUserNames_ : enterUserNames_;
  if (!names.contains(userName, Qt::CaseSensitive)) {
    return false;
  }
  QByteArray bytes = password.toUtf8();
  const int verdict = crypto_pwhash_str_verify(passwordHash_.c_str(), bytes.constData(),
                                               static_cast<unsigned long long>(bytes.size()));
  sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
  return verdict == 0;
}
