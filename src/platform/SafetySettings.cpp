/*
 * Reads MaxMoveSeconds from the [safety] group through the layered Settings and gives either the
 * limit or one sentence saying why it was refused, naming the file the value came from; on
 * refusal, or when the key is absent, the limit stays zero.
 */
#include "platform/SafetySettings.h"

#include <QMetaType>
#include <QVariant>

#include "platform/Settings.h"

namespace {

constexpr int kLongestCap = 24 * 60 * 60;

}  // namespace

SafetyOptionsRead readSafetyOptions(const Settings& settings) {
  SafetyOptionsRead read;
  const QString key = QStringLiteral("safety/MaxMoveSeconds");
  const QVariant value = settings.value(key);
  if (!value.isValid()) {
    return read;
  }
  // A value with a comma reads as a list, which no number is.
  const bool plain = value.typeId() == QMetaType::QString;
  const QString text =
      plain ? value.toString().trimmed() : value.toStringList().join(QStringLiteral(", "));
  // Only a plain string is parsed; a list starts `number` false and skips toInt. " 90 " trims to
  // 90 and is kept, while "-5" or "90000" parses but fails the range and is refused.
  bool number = plain;
  const int seconds = number ? text.toInt(&number) : 0;
  if (number && seconds >= 0 && seconds <= kLongestCap) {
    read.maxMove = std::chrono::seconds(seconds);
  } else {
    // The quoted text is the trimmed string, or the list joined back with ", ".
    read.problems << QStringLiteral(
                         "MaxMoveSeconds under [safety] in %1 is \"%2\", not a whole number of "
                         "seconds from 0 to %3: moves are not limited")
                         .arg(Settings::shownName(settings.fileOf(key)), text,
                              QString::number(kLongestCap));
  }
  return read;
}
