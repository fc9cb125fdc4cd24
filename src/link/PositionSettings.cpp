/*
 * Reads three millisecond values under [position] into the scheduler's options, each checked
 * against its own range. A refused value leaves the option's default in place and adds one
 * sentence naming the key, the file, the text read and the value used.
 */
#include "link/PositionSettings.h"

#include <QMetaType>
#include <QVariant>
#include <chrono>

#include "platform/Settings.h"

namespace {

struct Range {
  const char* key;
  int low;
  int high;
  // When set, 0 is accepted in addition to low..high.
  bool zeroToo;
};

// The value of `range.key` into `out`, or a sentence in `problems` and `out` as it was.
void readMs(const Settings& settings, const Range& range, std::chrono::milliseconds& out,
            QStringList& problems) {
  const QString key = QStringLiteral("position/") + QLatin1String(range.key);
  const QVariant value = settings.value(key);
  if (!value.isValid()) {
    return;
  }
  // A value with a comma reads as a list, which no number is.
  const bool plain = value.typeId() == QMetaType::QString;
  const QString text =
      plain ? value.toString().trimmed() : value.toStringList().join(QStringLiteral(", "));
  bool number = plain;
  const int ms = number ? text.toInt(&number) : 0;
  // IntervalMs "0" passes through zeroToo, while "200" is refused because it is below 500 and not
  // 0. SerialSlackMs "0" is refused because zeroToo is false there.
  if (number && ((ms >= range.low && ms <= range.high) || (range.zeroToo && ms == 0))) {
    out = std::chrono::milliseconds(ms);
    return;
  }
  problems << QStringLiteral(
                  "%1 under [position] in %2 is \"%3\", not a whole number of "
                  "milliseconds from %4%5 to %6: %7 ms is used")
                  .arg(QLatin1String(range.key), Settings::shownName(settings.fileOf(key)), text,
                       range.zeroToo ? QStringLiteral("0 or ") : QString(),
                       QString::number(range.low), QString::number(range.high),
                       QString::number(out.count()));
}

}  // namespace

PositionOptionsRead readPositionOptions(const Settings& settings) {
  PositionOptionsRead read;
  PositionScheduler::Options& o = read.options;
  readMs(settings, {"SerialSlackMs", 10, 5000, false}, o.serialSlack, read.problems);
  readMs(settings, {"NetworkSlackMs", 10, 5000, false}, o.networkSlack, read.problems);
  readMs(settings, {"IntervalMs", 500, 3600000, true}, o.interval, read.problems);
  return read;
}
