/*
 * Formats trace lines: a frame is the port and its bytes as upper-case two-digit hex, so {0xA0,
 * 0x08} gives "port frame A0 08". Each line is stamped with the local time to the millisecond.
 */
#include "serial/CommTrace.h"

#include <QTime>

QString StreamTrace::frameText(const QString& port, const std::uint8_t* bytes, std::size_t count) {
  QString text = port + QStringLiteral(" frame");
  for (std::size_t i = 0; i < count; ++i) {
    text += QStringLiteral(" %1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
  }
  return text;
}

void StreamTrace::frame(const QString& port, const std::uint8_t* bytes, std::size_t count) {
  line(frameText(port, bytes, count));
}

void StreamTrace::event(const QString& port, const QString& what) {
  line(port + QLatin1Char(' ') + what);
}

void StreamTrace::line(const QString& text) {
  const QString stamped =
      QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char(' ') + text;
  std::fprintf(out_, "%s\n", stamped.toLocal8Bit().constData());
  // Flushed after every line, so each report reaches the stream at once even when the stream is
  // buffered.
  std::fflush(out_);
}
