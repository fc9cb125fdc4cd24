#include "platform/CameraNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QVariant>

#include "platform/Settings.h"

namespace {

constexpr int kMaxNumber = 255;
// Long enough for another panel's write to finish; a lock left by a process that died is
// taken over at once (QLockFile knows its owner is gone).
constexpr int kLockWaitMs = 2000;

const QString kFileName = QStringLiteral("cameras.conf");

bool isControl(char32_t c) {
  // C0, DEL, C1, and the Unicode line and paragraph separators: each would break the line.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

std::optional<int> number(QStringView text) {
  if (text.isEmpty() || text.size() > 3) {
    return std::nullopt;
  }
  int n = 0;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
      return std::nullopt;
    }
    n = n * 10 + (c.unicode() - '0');
  }
  if (n < 1 || n > kMaxNumber) {
    return std::nullopt;
  }
  return n;
}

// Line `n` of the file in the refusals.
struct Reader {
  ParsedNames& out;
  const QString& file;
  void refuse(int line, const QString& why) const { out.refusals.push_back({file, line, why}); }
};

QString folderOf(const QString& kelvarinConf) {
  return QFileInfo(kelvarinConf).path() + QLatin1Char('/') + kFileName;
}

}  // namespace

QString NameRefusal::text() const {
  if (line <= 0) {
    return QStringLiteral("%1: %2").arg(file, why);
  }
  return QStringLiteral("%1 line %2: %3").arg(file).arg(line).arg(why);
}

std::optional<QString> nameProblem(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    return QStringLiteral("the name is empty");
  }
  // Characters, not UTF-16 units: a pair of surrogates is one.
  qsizetype characters = 0;
  for (const QChar c : name) {
    if (isControl(c.unicode())) {
      return QStringLiteral("the name holds a line break or a control character");
    }
    characters += c.isLowSurrogate() ? 0 : 1;
  }
  if (characters - (name.size() - trimmed.size()) > kMaxNameLength) {
    return QStringLiteral("the name is longer than %1 characters").arg(kMaxNameLength);
  }
  return std::nullopt;
}

std::optional<CameraKey> parseCameraKey(const QString& text) {
  static const QRegularExpression shape(QStringLiteral("^COM([0-9]{1,3})\\.([0-9]{1,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = shape.match(text.trimmed());
  if (!m.hasMatch()) {
    return std::nullopt;
  }
  const auto port = number(m.captured(1));
  const auto address = number(m.captured(2));
  if (!port || !address) {
    return std::nullopt;
  }
  return CameraKey{*port, *address};
}

ParsedNames parseCameraNames(const QByteArray& text, const QString& file) {
  ParsedNames out;
  const Reader reader{out, file};
  QByteArray bytes = text;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    bytes.remove(0, 3);
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString all = utf8(bytes);
  if (utf8.hasError()) {
    reader.refuse(0, QStringLiteral("the file is not UTF-8 text"));
    return out;
  }

  const QStringList lines = all.split(QLatin1Char('\n'));
  std::optional<CameraKey> camera;
  bool haveName = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int lineNo = static_cast<int>(i + 1);
    QString line = lines[i];
    if (line.endsWith(QLatin1Char('\r'))) {
      line.chop(1);
    }
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) ||
        trimmed.startsWith(QLatin1Char('#'))) {
      continue;
    }
    if (trimmed.startsWith(QLatin1Char('['))) {
      camera.reset();
      if (!trimmed.endsWith(QLatin1Char(']'))) {
        reader.refuse(lineNo, QStringLiteral("a group must be written [PORT.ADDRESS]"));
        continue;
      }
      const QString inside = trimmed.mid(1, trimmed.size() - 2);
      const auto key = parseCameraKey(inside);
      if (!key) {
        reader.refuse(lineNo, QStringLiteral("bad number: \"%1\" is not COMn.ADDRESS with n and "
                                             "ADDRESS 1 to 255")
                                  .arg(inside.left(kMaxNameLength)));
        continue;
      }
      if (out.book.contains(*key)) {
        reader.refuse(lineNo, QStringLiteral("duplicate camera %1").arg(key->text()));
        continue;
      }
      camera = key;
      haveName = false;
      out.book[*key];
      continue;
    }
    const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
    if (eq < 0) {
      reader.refuse(lineNo, QStringLiteral("not a group, a KEY=VALUE line or a comment"));
      continue;
    }
    const QString key = trimmed.left(eq).trimmed();
    const QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (!camera) {
      // Also a key under a group that was refused: it belongs to no camera.
      reader.refuse(lineNo, QStringLiteral("%1 is outside a camera's group").arg(key.left(16)));
      continue;
    }
    CameraEntry& entry = out.book[*camera];
    std::optional<int> preset;
    if (key.compare(QStringLiteral("Name"), Qt::CaseInsensitive) != 0) {
      if (!key.startsWith(QLatin1String("preset"), Qt::CaseInsensitive)) {
        reader.refuse(lineNo, QStringLiteral("unknown key %1 (Name or PresetN)").arg(key.left(16)));
        continue;
      }
      preset = number(QStringView(key).mid(6));
      if (!preset) {
        reader.refuse(
            lineNo,
            QStringLiteral("bad number: %1 needs a preset number 1 to 255").arg(key.left(16)));
        continue;
      }
    }
    if (preset ? entry.presets.contains(*preset) : haveName) {
      reader.refuse(lineNo, QStringLiteral("duplicate %1 in %2").arg(key, camera->text()));
      continue;
    }
    if (const auto problem = nameProblem(value)) {
      reader.refuse(lineNo, *problem);
      continue;
    }
    if (preset) {
      entry.presets[*preset] = value;
    } else {
      entry.name = value;
      haveName = true;
    }
  }
  return out;
}

QByteArray writeCameraNames(const CameraBook& book) {
  QString text = QStringLiteral(
      "; Names of cameras and presets, written by the panel. Edits made while no panel is\n"
      "; saving are kept; comments are not.\n");
  for (const auto& [key, entry] : book) {
    if (entry.name.isEmpty() && entry.presets.empty()) {
      continue;
    }
    text += QStringLiteral("\n[%1]\n").arg(key.text());
    if (!entry.name.isEmpty()) {
      text += QStringLiteral("Name=%1\n").arg(entry.name);
    }
    for (const auto& [n, name] : entry.presets) {
      text += QStringLiteral("Preset%1=%2\n").arg(n).arg(name);
    }
  }
  return text.toUtf8();
}

CameraBook mergeCameraNames(const CameraBook& lower, const CameraBook& higher) {
  CameraBook out = lower;
  for (const auto& [key, entry] : higher) {
    CameraEntry& into = out[key];
    if (!entry.name.isEmpty()) {
      into.name = entry.name;
    }
    for (const auto& [n, name] : entry.presets) {
      into.presets[n] = name;
    }
  }
  return out;
}

CameraNames::Files CameraNames::standardFiles() {
  Files files;
  // Beside the user's own kelvarin.conf, also when the panel reads a run's copy of it
  // (scripts/run): the names are the user's and outlive the run.
  files.user = folderOf(Settings::shownName(Settings::userFilePath()));
  for (const QString& system : Settings::systemFilePaths()) {
    files.system << folderOf(system);
  }
  return files;
}

CameraNames::CameraNames(Files files) : files_(std::move(files)) {}

namespace {

// The file's text, or why it cannot be had; a missing file is empty and sound.
std::optional<QByteArray> readWhole(const QString& path, std::vector<NameRefusal>& refusals) {
  QFile file(path);
  if (!file.exists()) {
    return QByteArray();
  }
  if (!file.open(QIODevice::ReadOnly)) {
    refusals.push_back({path, 0, QStringLiteral("cannot be read: %1").arg(file.errorString())});
    return std::nullopt;
  }
  return file.readAll();
}

// The user's file as it is now, or why it cannot be used.
std::optional<CameraBook> readUser(const QString& path, std::vector<NameRefusal>& refusals) {
  const auto text = readWhole(path, refusals);
  if (!text) {
    return std::nullopt;
  }
  ParsedNames parsed = parseCameraNames(*text, path);
  if (!parsed.refusals.empty()) {
    refusals.insert(refusals.end(), parsed.refusals.begin(), parsed.refusals.end());
    return std::nullopt;
  }
  return std::move(parsed.book);
}

QString readOnlyText(const QString& path) {
  return QStringLiteral(
             "%1 could not be read whole, so it is not written over; the names are "
             "read-only until it is mended")
      .arg(path);
}

}  // namespace

void CameraNames::load() {
  refusals_.clear();
  system_.clear();
  // The lowest priority first, so each higher one wins key by key.
  for (auto it = files_.system.crbegin(); it != files_.system.crend(); ++it) {
    if (const auto text = readWhole(*it, refusals_)) {
      ParsedNames parsed = parseCameraNames(*text, *it);
      refusals_.insert(refusals_.end(), parsed.refusals.begin(), parsed.refusals.end());
      system_ = mergeCameraNames(system_, parsed.book);
    }
  }
  std::vector<NameRefusal> userRefusals;
  if (auto user = readUser(files_.user, userRefusals)) {
    user_ = std::move(*user);
    readOnlyWhy_.clear();
  } else {
    // What the file still holds that could be read shows, read-only.
    const auto text = readWhole(files_.user, refusals_);
    user_ = text ? parseCameraNames(*text, files_.user).book : CameraBook{};
    readOnlyWhy_ = readOnlyText(files_.user);
    refusals_.insert(refusals_.end(), userRefusals.begin(), userRefusals.end());
  }
  loadedStamps_ = stamps();
  remerge();
}

std::vector<CameraNames::Stamp> CameraNames::stamps() const {
  std::vector<Stamp> out;
  for (const QString& path : QStringList{files_.user} + files_.system) {
    const QFileInfo info(path);
    out.push_back(info.exists() ? Stamp{info.size(), info.lastModified().toMSecsSinceEpoch()}
                                : Stamp{});
  }
  return out;
}

bool CameraNames::reloadIfChanged() {
  if (stamps() == loadedStamps_) {
    return false;
  }
  load();
  return true;
}

void CameraNames::remerge() {
  merged_ = mergeCameraNames(system_, user_);
}

const CameraEntry* CameraNames::entry(const CameraKey& key) const {
  const auto it = merged_.find(key);
  return it == merged_.end() ? nullptr : &it->second;
}

QStringList CameraNames::problems() const {
  QStringList out;
  for (const NameRefusal& r : refusals_) {
    out << r.text();
  }
  return out;
}

bool CameraNames::fromSystem(const CameraKey& key, int preset) const {
  const auto it = system_.find(key);
  if (it == system_.end()) {
    return false;
  }
  return preset == 0 ? !it->second.name.isEmpty() : it->second.presets.contains(preset);
}

NamesResult CameraNames::setCameraName(const CameraKey& key, const QString& name) {
  if (const auto problem = nameProblem(name)) {
    return {NamesOutcome::Refused, *problem};
  }
  return change([&](CameraBook& book) { book[key].name = name.trimmed(); });
}

NamesResult CameraNames::setPresetName(const CameraKey& key, int number, const QString& name) {
  if (number < 1 || number > kMaxNumber) {
    return {NamesOutcome::Refused, QStringLiteral("a preset number is 1 to 255")};
  }
  if (const auto problem = nameProblem(name)) {
    return {NamesOutcome::Refused, *problem};
  }
  return change([&](CameraBook& book) { book[key].presets[number] = name.trimmed(); });
}

NamesResult CameraNames::removePreset(const CameraKey& key, int number) {
  return change([&](CameraBook& book) {
    const auto it = book.find(key);
    if (it != book.end()) {
      it->second.presets.erase(number);
      if (it->second.name.isEmpty() && it->second.presets.empty()) {
        book.erase(it);
      }
    }
  });
}

NamesResult CameraNames::change(const std::function<void(CameraBook&)>& edit) {
  if (!writable()) {
    return {NamesOutcome::ReadOnly, readOnlyWhy_};
  }
  const QFileInfo info(files_.user);
  if (!QDir().mkpath(info.path())) {
    return {NamesOutcome::Failed, QStringLiteral("cannot make the folder %1").arg(info.path())};
  }
  QLockFile lock(files_.user + QStringLiteral(".lock"));
  if (!lock.tryLock(kLockWaitMs)) {
    const QString why =
        lock.error() == QLockFile::LockFailedError
            ? QStringLiteral("another panel is saving")
            : QStringLiteral("its lock file cannot be made (is the folder read-only?)");
    return {NamesOutcome::Failed, QStringLiteral("%1 was not saved: %2").arg(files_.user, why)};
  }
  // What the file holds now, another panel's change included.
  std::vector<NameRefusal> refusals;
  auto now = readUser(files_.user, refusals);
  if (!now) {
    refusals_.insert(refusals_.end(), refusals.begin(), refusals.end());
    readOnlyWhy_ = readOnlyText(files_.user);
    QString text = readOnlyWhy_;
    if (!refusals.empty()) {
      text += QStringLiteral(" (%1)").arg(refusals.front().text());
    }
    return {NamesOutcome::ReadOnly, text};
  }
  CameraBook book = std::move(*now);
  edit(book);

  QSaveFile file(files_.user);
  const QByteArray bytes = writeCameraNames(book);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    const QString why = file.errorString();
    file.cancelWriting();
    return {NamesOutcome::Failed, QStringLiteral("cannot write %1: %2").arg(files_.user, why)};
  }
  if (beforeRename_) {
    beforeRename_();
  }
  if (!file.commit()) {
    return {NamesOutcome::Failed,
            QStringLiteral("cannot write %1: %2").arg(files_.user, file.errorString())};
  }
  user_ = std::move(book);
  loadedStamps_ = stamps();
  remerge();
  return {};
}

CamerasOptionsRead readCamerasOptions(const Settings& settings) {
  CamerasOptionsRead read;
  const QString key = QStringLiteral("cameras/ShowAtStart");
  const QVariant value = settings.value(key);
  if (!value.isValid()) {
    return read;
  }
  const QString text = value.typeId() == QMetaType::QString
                           ? value.toString().trimmed()
                           : value.toStringList().join(QStringLiteral(", "));
  const QString lower = text.toLower();
  if (lower == QLatin1String("yes") || lower == QLatin1String("true") ||
      lower == QLatin1String("1")) {
    read.showAtStart = true;
  } else if (lower != QLatin1String("no") && lower != QLatin1String("false") &&
             lower != QLatin1String("0")) {
    read.problems << QStringLiteral(
                         "ShowAtStart under [cameras] in %1 is \"%2\", not yes or no: the Cameras "
                         "window opens with F2")
                         .arg(settings.fileOf(key), text);
  }
  return read;
}
