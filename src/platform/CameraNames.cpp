/*
 * Reads, merges and writes the camera names file: text in `[COMn.ADDRESS]` groups, each holding a
 * Name, PresetN names, PresetNPosition triples and the camera's facts. parseCameraNames turns
 * bytes into a CameraBook plus refusals with line numbers. writeCameraNames writes a book back in
 * a fixed order, and mergeCameraNames lays one book over another key by key. CameraNames loads the
 * system files lowest priority first, then the user's file, and keeps the merged view. It notices
 * outside edits by comparing file contents. Every setter passes through change, which locks,
 * rereads the user's file, applies the edit and replaces the file through QSaveFile.
 */
#include "platform/CameraNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QVariant>
#include <array>
#include <set>

#include "command/CameraLists.h"
#include "platform/Settings.h"

namespace {

// Upper bound for ports, addresses and preset numbers alike. number() also caps the text at three
// digits, so "0255" is refused although its value fits.
constexpr int kMaxNumber = 255;

const QString kFileName = QStringLiteral("cameras.conf");

// Called once per UTF-16 unit from nameProblem. Surrogate halves fall outside every range tested
// here, so characters beyond the basic plane pass.
bool isControl(char32_t c) {
  // C0, DEL, C1, and the Unicode line and paragraph separators: each would break the line.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Only ASCII digits count, one to three of them, with a value from 1 to kMaxNumber. For example
// "007" gives 7, while "0", "256" and "+5" each give nothing.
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

// Returns the path of cameras.conf in the same folder as the given configuration file.
QString folderOf(const QString& kelvarinConf) {
  return QFileInfo(kelvarinConf).path() + QLatin1Char('/') + kFileName;
}

// A camera's facts, one bit each, so a group names each at most once.
enum FactKey : unsigned {
  // Protocol and Baud have bits of their own, used only in the parser's `seen` mask. The four
  // position facts reuse the positionKeys bit values, so readFact can OR them straight into the
  // entry.
  kProtocolFact = 0x10,
  kBaudFact = 0x20,
  kPositionFact = kPositionModeKey,
  kTiltUpFact = kTiltUpKey,
  kPanOffsetFact = kPanOffsetKey,
  kPresetsFact = kPresetsKey,
};

struct FactName {
  const char* key;
  FactKey fact;
};
constexpr std::array<FactName, 6> kFacts{{
    {"Protocol", kProtocolFact},
    {"Baud", kBaudFact},
    {"Position", kPositionFact},
    {"TiltUp", kTiltUpFact},
    {"PanOffset", kPanOffsetFact},
    {"Presets", kPresetsFact},
}};

// Matches without regard to case, so "baud", "Baud" and "BAUD" all name the same fact. Keys not in
// kFacts give nothing and are tried as Name or Preset keys.
std::optional<FactKey> factKey(const QString& key) {
  for (const FactName& row : kFacts) {
    if (key.compare(QLatin1String(row.key), Qt::CaseInsensitive) == 0) {
      return row.fact;
    }
  }
  return std::nullopt;
}

// A number with an optional sign and a decimal point (never a comma or an exponent).
std::optional<double> decimal(const QString& text) {
  // Allows up to six digits before and after the point. "12.", ".5" and "-0.25" pass; "1e3", "1,5"
  // and "1234567" do not.
  static const QRegularExpression shape(
      QStringLiteral("^[+-]?([0-9]{1,6}(\\.[0-9]{0,6})?|\\.[0-9]{1,6})$"));
  if (!shape.match(text).hasMatch()) {
    return std::nullopt;
  }
  return text.toDouble();  // C locale: a decimal point whatever the locale
}

// The file's way of writing a decimal: no exponent, no trailing zeros.
QString decimalText(double value) {
  // Example: 12.5 becomes "12.500000" and then "12.5". 90 becomes "90.000000", then "90.", then
  // "90". A tiny negative such as -0.0000001 becomes "-0.000000", then "-0", and the last line
  // turns that into "0".
  QString text = QString::number(value, 'f', 6);
  while (text.endsWith(QLatin1Char('0'))) {
    text.chop(1);
  }
  if (text.endsWith(QLatin1Char('.'))) {
    text.chop(1);
  }
  return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// The whole value must equal the word, ignoring case; a prefix or a longer text does not match.
bool isWord(const QString& value, const char* word) {
  return value.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Takes the fact's value into `entry`; why not, when refused.
std::optional<QString> readFact(FactKey fact, const QString& value, CameraEntry& entry) {
  PositionSetup& setup = entry.position;
  switch (fact) {
    case kProtocolFact: {
      const QByteArray latin = value.toLatin1();
      const auto index = protocolIndexNamed(std::string_view(latin.constData(), latin.size()));
      if (!index) {
        return QStringLiteral("not Pelco-D, Pelco-P, B01 or SL");
      }
      entry.protocol = *index;
      return std::nullopt;
    }
    case kBaudFact: {
      bool ok = false;
      const int rate = value.toInt(&ok);
      // toInt accepts a leading plus sign, so "+9600" is refused here on its own account.
      if (!ok || !baudIndexOf(rate) || value.startsWith(QLatin1Char('+'))) {
        return QStringLiteral("not 1200, 2400, 4800 or 9600");
      }
      entry.baud = rate;
      return std::nullopt;
    }
    case kPositionFact:
      // yes and no in every file's words for a switch.
      if (isWord(value, "pelco-p")) {
        setup.mode = PositionMode::PelcoDInP;
      } else if (const auto on = parseSwitch(value)) {
        setup.mode = *on ? PositionMode::PelcoD : PositionMode::Off;
      } else {
        return QStringLiteral("not yes, no or pelco-p");
      }
      break;
    case kTiltUpFact:
      if (!isWord(value, "negative") && !isWord(value, "positive")) {
        return QStringLiteral("not negative or positive");
      }
      setup.tiltUpNegative = isWord(value, "negative");
      break;
    case kPanOffsetFact: {
      const auto degrees = decimal(value);
      // Both ends are inclusive: -360 and 360 are taken, 360.5 is not.
      if (!degrees || *degrees < -360 || *degrees > 360) {
        return QStringLiteral("not degrees from -360 to 360 with a decimal point");
      }
      setup.panOffset = *degrees;
      break;
    }
    case kPresetsFact:
      if (!isWord(value, "positions") && !isWord(value, "numbers")) {
        return QStringLiteral("not positions or numbers");
      }
      setup.presetsAsPositions = isWord(value, "positions");
      break;
  }
  // Only the four position facts reach this line. Protocol and Baud return inside their cases, so
  // their bits never enter positionKeys.
  entry.positionKeys |= static_cast<std::uint8_t>(fact);
  return std::nullopt;
}

// PAN,TILT,ZOOM in the operator's units, or nothing with why in `why`.
std::optional<PresetPosition> presetPositionText(const QString& value, QString& why) {
  // Splits on every comma, so "10,5" gives two parts and is refused. Spaces around each part are
  // trimmed, so "10, -5, 50" passes the shape check.
  const QStringList parts = value.split(QLatin1Char(','));
  if (parts.size() != 3) {
    why = QStringLiteral("not PAN,TILT,ZOOM");
    return std::nullopt;
  }
  std::array<double, 3> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto n = decimal(parts[static_cast<qsizetype>(i)].trimmed());
    if (!n) {
      why = QStringLiteral("not PAN,TILT,ZOOM in decimals with a decimal point");
      return std::nullopt;
    }
    numbers[i] = *n;
  }
  const PresetPosition position{numbers[0], numbers[1], numbers[2]};
  // The same range check guards setPresetPosition, so the file and the panel accept the same
  // positions.
  if (const auto problem = presetPositionProblem(position)) {
    why = *problem;
    return std::nullopt;
  }
  return position;
}

}  // namespace

// positionKeys of zero means no position fact was given. An entry holding only defaults counts as
// empty, so writeCameraNames skips it and removePreset erases it.
bool CameraEntry::empty() const {
  return name.isEmpty() && presets.empty() && !protocol && !baud && positionKeys == 0 &&
         presetPositions.empty();
}

std::optional<QString> presetPositionProblem(const PresetPosition& position) {
  // The negated comparisons also refuse NaN, for which every comparison is false. A pan of 360 is
  // refused; 359.9 is taken.
  if (!(position.pan >= 0 && position.pan < 360)) {
    return QStringLiteral("the pan is 0 to below 360 degrees");
  }
  if (!(position.tilt >= -90 && position.tilt <= 90)) {
    return QStringLiteral("the tilt is -90 to 90 degrees");
  }
  if (!(position.zoom >= 0 && position.zoom <= 100)) {
    return QStringLiteral("the zoom is 0 to 100 %");
  }
  return std::nullopt;
}

QString NameRefusal::text() const {
  // A line of zero or less marks a refusal of the whole file, for example one that is not UTF-8 or
  // cannot be opened, so no line number is shown.
  if (line <= 0) {
    return QStringLiteral("%1: %2").arg(file, why);
  }
  return QStringLiteral("%1 line %2: %3").arg(file).arg(line).arg(why);
}

// The name is checked as given but stored trimmed, so its length counts only what trimming keeps.
std::optional<QString> nameProblem(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    return QStringLiteral("the name is empty");
  }
  // Characters, not UTF-16 units: a pair of surrogates is one.
  qsizetype characters = 0;
  // Every unit is scanned, including leading and trailing whitespace. A tab at either end is
  // refused even though trimming would remove it.
  for (const QChar c : name) {
    if (isControl(c.unicode())) {
      return QStringLiteral("the name holds a line break or a control character");
    }
    characters += c.isLowSurrogate() ? 0 : 1;
  }
  // Example: " Front door " has 12 units, 12 characters and 2 trimmed, which counts as 10.
  if (characters - (name.size() - trimmed.size()) > kMaxNameLength) {
    return QStringLiteral("the name is longer than %1 characters").arg(kMaxNameLength);
  }
  return std::nullopt;
}

// Case is ignored, so "com3.12" is read. Leading zeros pass, so "COM03.012" gives port 3 and
// address 12. The pattern allows three digits, but number() refuses "COM0.1" and "COM3.300".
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

// Refusals do not stop the parse. Every line is tried, and the book keeps whatever was accepted.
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

  // Splitting on '\n' and chopping a trailing '\r' reads files with either line ending.
  const QStringList lines = all.split(QLatin1Char('\n'));
  std::optional<CameraKey> camera;
  bool haveName = false;
  unsigned seen = 0;  // the FactKey bits of the camera's group so far
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int lineNo = static_cast<int>(i + 1);
    QString line = lines[i];
    if (line.endsWith(QLatin1Char('\r'))) {
      line.chop(1);
    }
    const QString trimmed = line.trimmed();
    // Comments are recognised only at the start of a line. "Name=Gate ; main" keeps "Gate ; main"
    // as the name.
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) ||
        trimmed.startsWith(QLatin1Char('#'))) {
      continue;
    }
    if (trimmed.startsWith(QLatin1Char('['))) {
      // Reset before the header is checked, so keys under a refused header are refused as outside
      // a group rather than landing in the previous camera.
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
      // A repeated group is refused and its keys with it. The first group's values stand.
      if (out.book.contains(*key)) {
        reader.refuse(lineNo, QStringLiteral("duplicate camera %1").arg(key->text()));
        continue;
      }
      camera = key;
      haveName = false;
      seen = 0;
      // Creates the entry even for an empty group, so a later header with the same key is still
      // caught as a duplicate.
      out.book[*key];
      continue;
    }
    const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
    if (eq < 0) {
      reader.refuse(lineNo, QStringLiteral("not a group, a KEY=VALUE line or a comment"));
      continue;
    }
    const QString key = trimmed.left(eq).trimmed();
    // The value runs from the first '=' onward, so "Name=A=B" has the key Name and the value
    // "A=B".
    const QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (!camera) {
      // Also a key under a group that was refused: it belongs to no camera.
      reader.refuse(lineNo, QStringLiteral("%1 is outside a camera's group").arg(key.left(16)));
      continue;
    }
    CameraEntry& entry = out.book[*camera];
    if (const auto fact = factKey(key)) {
      // A refused fact is not marked as seen, so a later valid line with the same key is still
      // taken. A second valid line is refused, and the first one stands.
      if ((seen & *fact) != 0) {
        reader.refuse(lineNo, QStringLiteral("duplicate %1 in %2").arg(key, camera->text()));
      } else if (const auto problem = readFact(*fact, value, entry)) {
        reader.refuse(
            lineNo,
            QStringLiteral("%1=%2 is refused: %3").arg(key, value.left(kMaxNameLength), *problem));
      } else {
        seen |= *fact;
      }
      continue;
    }
    std::optional<int> preset;
    bool position = false;
    if (key.compare(QStringLiteral("Name"), Qt::CaseInsensitive) != 0) {
      if (!key.startsWith(QLatin1String("preset"), Qt::CaseInsensitive)) {
        reader.refuse(lineNo,
                      QStringLiteral("unknown key %1 (Name, PresetN, PresetNPosition, Protocol, "
                                     "Baud, Position, TiltUp, PanOffset or Presets)")
                          .arg(key.left(16)));
        continue;
      }
      // Strips "preset". For example "Preset12Position" leaves "12Position", which is cut to "12".
      // "Preset" and "PresetPosition" leave nothing, and number() refuses that.
      QStringView digits = QStringView(key).mid(6);
      position = digits.endsWith(QLatin1String("position"), Qt::CaseInsensitive);
      if (position) {
        digits.chop(8);
      }
      preset = number(digits);
      if (!preset) {
        reader.refuse(
            lineNo,
            QStringLiteral("bad number: %1 needs a preset number 1 to 255").arg(key.left(24)));
        continue;
      }
    }
    // A preset's name and its position are separate keys, so Preset3 and Preset3Position may both
    // appear, each at most once.
    if (position) {
      if (entry.presetPositions.contains(*preset)) {
        reader.refuse(lineNo, QStringLiteral("duplicate %1 in %2").arg(key, camera->text()));
      } else if (QString why; const auto at = presetPositionText(value, why)) {
        entry.presetPositions[*preset] = *at;
      } else {
        reader.refuse(
            lineNo,
            QStringLiteral("%1=%2 is refused: %3").arg(key, value.left(kMaxNameLength), why));
      }
      continue;
    }
    // For Name, duplicates are tracked by haveName rather than by entry.name, because an accepted
    // name could in principle be empty.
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

namespace {

// The camera's facts as its group writes them, in the order the file's comment gives them.
QString factsText(const CameraEntry& entry) {
  QString text;
  if (entry.protocol) {
    text += QStringLiteral("Protocol=%1\n")
                .arg(QLatin1String(protocolName(*entry.protocol).data(),
                                   static_cast<qsizetype>(protocolName(*entry.protocol).size())));
  }
  if (entry.baud) {
    text += QStringLiteral("Baud=%1\n").arg(*entry.baud);
  }
  const PositionSetup& setup = entry.position;
  if ((entry.positionKeys & kPositionModeKey) != 0) {
    // The mode's value indexes this array, so its order must follow the PositionMode enumerators.
    static constexpr std::array<const char*, 3> kModes{"no", "yes", "pelco-p"};
    text += QStringLiteral("Position=%1\n")
                .arg(QLatin1String(kModes[static_cast<std::size_t>(setup.mode)]));
  }
  if ((entry.positionKeys & kTiltUpKey) != 0) {
    text += setup.tiltUpNegative ? QStringLiteral("TiltUp=negative\n")
                                 : QStringLiteral("TiltUp=positive\n");
  }
  if ((entry.positionKeys & kPanOffsetKey) != 0) {
    text += QStringLiteral("PanOffset=%1\n").arg(decimalText(setup.panOffset));
  }
  if ((entry.positionKeys & kPresetsKey) != 0) {
    text += setup.presetsAsPositions ? QStringLiteral("Presets=positions\n")
                                     : QStringLiteral("Presets=numbers\n");
  }
  return text;
}

}  // namespace

// Writes only what the book holds. Comments read from the file are lost, as the header line warns.
QByteArray writeCameraNames(const CameraBook& book) {
  QString text = QStringLiteral(
      "; Names of cameras and presets, written by the panel. Edits made while no panel is\n"
      "; saving are kept; comments are not.\n");
  for (const auto& [key, entry] : book) {
    if (entry.empty()) {
      continue;
    }
    text += QStringLiteral("\n[%1]\n").arg(key.text());
    if (!entry.name.isEmpty()) {
      text += QStringLiteral("Name=%1\n").arg(entry.name);
    }
    text += factsText(entry);
    // Takes the union of named and positioned numbers, in ascending order. Names {3} and positions
    // {1,3} write Preset1Position, then Preset3, then Preset3Position.
    std::set<int> numbers;
    for (const auto& [n, name] : entry.presets) {
      numbers.insert(n);
    }
    for (const auto& [n, position] : entry.presetPositions) {
      numbers.insert(n);
    }
    for (const int n : numbers) {
      if (const auto it = entry.presets.find(n); it != entry.presets.end()) {
        text += QStringLiteral("Preset%1=%2\n").arg(n).arg(it->second);
      }
      if (const auto it = entry.presetPositions.find(n); it != entry.presetPositions.end()) {
        text += QStringLiteral("Preset%1Position=%2,%3,%4\n")
                    .arg(n)
                    .arg(decimalText(it->second.pan), decimalText(it->second.tilt),
                         decimalText(it->second.zoom));
      }
    }
  }
  return text.toUtf8();
}

// Only what `higher` sets overrides `lower`: a non-empty name, a present protocol or baud,
// position facts whose bit is set, and each preset. Nothing in `higher` removes anything from
// `lower`.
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
    if (entry.protocol) {
      into.protocol = entry.protocol;
    }
    if (entry.baud) {
      into.baud = entry.baud;
    }
    const std::uint8_t keys = entry.positionKeys;
    if ((keys & kPositionModeKey) != 0) {
      into.position.mode = entry.position.mode;
    }
    if ((keys & kTiltUpKey) != 0) {
      into.position.tiltUpNegative = entry.position.tiltUpNegative;
    }
    if ((keys & kPanOffsetKey) != 0) {
      into.position.panOffset = entry.position.panOffset;
    }
    if ((keys & kPresetsKey) != 0) {
      into.position.presetsAsPositions = entry.position.presetsAsPositions;
    }
    // The bits are combined, so a fact given at either level still counts as written after the
    // merge.
    into.positionKeys |= keys;
    for (const auto& [n, position] : entry.presetPositions) {
      into.presetPositions[n] = position;
    }
  }
  return out;
}

CameraNames::Files CameraNames::standardFiles() {
  Files files;
  // Beside the user's own kelvarin.conf, also when the panel reads a run's copy of it
  // (scripts/run): the names are the user's and outlive the run.
  files.user = folderOf(Settings::shownName(Settings::userFilePath()));
  // The list order follows Settings::systemFilePaths(). load reads it in reverse, so the first
  // path has the highest priority.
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
    // This book is only for showing the names. readOnlyWhy_ is set next, which is what makes
    // change refuse to write over the file.
    user_ = text ? parseCameraNames(*text, files_.user).book : CameraBook{};
    readOnlyWhy_ = readOnlyText(files_.user);
    refusals_.insert(refusals_.end(), userRefusals.begin(), userRefusals.end());
  }
  // Recorded after reading, so reloadIfChanged compares against the contents this load saw.
  loadedStamps_ = stamps();
  remerge();
}

// The user's file comes first, then the system files, which change relies on when it sets front().
// A file that cannot be opened gives a default Stamp.
std::vector<CameraNames::Stamp> CameraNames::stamps() const {
  // The contents, not the size and time: a same-size edit within a second is a change too.
  std::vector<Stamp> out;
  for (const QString& path : QStringList{files_.user} + files_.system) {
    QFile file(path);
    out.push_back(file.open(QIODevice::ReadOnly) ? Stamp(file.readAll()) : Stamp());
  }
  return out;
}

// When the user's file is a link, the lock sits beside its target. Panels that reach the same file
// through different links then take the same lock.
QString CameraNames::lockPath() const {
  const QFileInfo info(files_.user);
  if (!info.isSymLink()) {
    return files_.user + QStringLiteral(".lock");
  }
  // A link to a file not made yet has no canonical path: its target as written, made absolute.
  QString target = info.canonicalFilePath();
  if (target.isEmpty()) {
    target = QDir(info.absolutePath()).absoluteFilePath(info.symLinkTarget());
  }
  return target + QStringLiteral(".lock");
}

// Reads every file on each call. Any change in any of them reloads everything, refusals included.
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

// The pointer refers into merged_. It stays valid only until load or a successful change rebuilds
// merged_.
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

// Preset 0 asks about the camera's name. The answer looks only at the system files, whatever the
// user's file says.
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
  // Validated before the lock is taken, so a bad name never touches the file. The name is stored
  // trimmed.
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

NamesResult CameraNames::setPresetPosition(const CameraKey& key, int number, const QString& name,
                                           const PresetPosition& position) {
  if (number < 1 || number > kMaxNumber) {
    return {NamesOutcome::Refused, QStringLiteral("a preset number is 1 to 255")};
  }
  // An empty name keeps any name the preset already has; the position is set either way.
  if (!name.isEmpty()) {
    if (const auto problem = nameProblem(name)) {
      return {NamesOutcome::Refused, *problem};
    }
  }
  if (const auto problem = presetPositionProblem(position)) {
    return {NamesOutcome::Refused, *problem};
  }
  return change([&](CameraBook& book) {
    CameraEntry& entry = book[key];
    if (!name.isEmpty()) {
      entry.presets[number] = name.trimmed();
    }
    entry.presetPositions[number] = position;
  });
}

// The number is not checked. An absent preset leaves the book as it was, but the file is still
// rewritten.
NamesResult CameraNames::removePreset(const CameraKey& key, int number) {
  return change([&](CameraBook& book) {
    const auto it = book.find(key);
    if (it != book.end()) {
      it->second.presets.erase(number);
      it->second.presetPositions.erase(number);
      if (it->second.empty()) {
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
  QLockFile lock(lockPath());
  // Tried once: the panel's thread never waits on another panel's write (a lock left by a
  // process that died is taken over at once, as QLockFile knows its owner is gone).
  if (!lock.tryLock(0)) {
    if (lock.error() == QLockFile::LockFailedError) {
      return {NamesOutcome::Busy,
              QStringLiteral("%1 was not saved: another panel is saving").arg(files_.user)};
    }
    return {NamesOutcome::Failed,
            QStringLiteral("%1 was not saved: its lock file cannot be made (is the folder "
                           "read-only?)")
                .arg(files_.user)};
  }
  // What the file holds now, another panel's change included.
  std::vector<NameRefusal> refusals;
  // Rereads under the lock so another panel's saved change is kept, not overwritten with this
  // panel's older copy.
  auto now = readUser(files_.user, refusals);
  if (!now) {
    // A file that went bad since load switches this object to read-only, and its first refusal is
    // shown with the reason.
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
  // A failed or short write is cancelled, so the existing file stays as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    const QString why = file.errorString();
    file.cancelWriting();
    return {NamesOutcome::Failed, QStringLiteral("cannot write %1: %2").arg(files_.user, why)};
  }
  // Runs between the finished write and the rename that commit makes.
  if (beforeRename_) {
    beforeRename_();
  }
  if (!file.commit()) {
    return {NamesOutcome::Failed,
            QStringLiteral("cannot write %1: %2").arg(files_.user, file.errorString())};
  }
  user_ = std::move(book);
  // What this panel wrote is what it has read: another's change after it is seen as one.
  loadedStamps_ = stamps();
  // Uses the bytes this panel wrote instead of what stamps() just read. A change by another panel
  // in between then still differs, and the next reloadIfChanged picks it up.
  loadedStamps_.front() = bytes;
  remerge();
  return {};
}

// Shows at most ten problems. With 13 it lists ten and adds "... and 3 more". Returns an empty
// string when there are none.
QString namesReport(const CameraNames& names) {
  const QStringList problems = names.problems();
  if (problems.isEmpty()) {
    return {};
  }
  QString text = QStringLiteral("The camera names were read with errors:\n") +
                 problems.mid(0, 10).join(QLatin1Char('\n'));
  if (problems.size() > 10) {
    text += QStringLiteral("\n... and %1 more").arg(problems.size() - 10);
  }
  if (!names.writable()) {
    text += QLatin1Char('\n') + names.readOnlyWhy();
  }
  return text;
}

CamerasOptionsRead readCamerasOptions(const Settings& settings) {
  CamerasOptionsRead read;
  const QString key = QStringLiteral("cameras/ShowAtStart");
  const QVariant value = settings.value(key);
  if (!value.isValid()) {
    return read;
  }
  // A value with commas comes back as a string list. It is joined only for the message and is
  // always refused.
  const QString text = value.typeId() == QMetaType::QString
                           ? value.toString().trimmed()
                           : value.toStringList().join(QStringLiteral(", "));
  const auto on = value.typeId() == QMetaType::QString ? parseSwitch(text) : std::nullopt;
  if (on) {
    read.showAtStart = *on;
  } else {
    read.problems << QStringLiteral(
                         "ShowAtStart under [cameras] in %1 is \"%2\", not yes or no: the Cameras "
                         "window opens with F2")
                         .arg(settings.fileOf(key), text);
  }
  return read;
}
