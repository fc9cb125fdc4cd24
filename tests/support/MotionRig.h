#pragma once

// TComm and the owner of motion wired as the main window wires them (the line's change and
// return reach CameraMotion), on a panel of plain fields, with a trace that keeps every frame
// and event in the order TComm reported them.
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "command/CameraMotion.h"
#include "link/Comm1.h"
#include "link/CommSink.h"
#include "serial/CommTrace.h"
#include "serial/TComm.h"
#include "support/FakePanel.h"

class TraceLog : public CommTrace {
 public:
  void frame(const QString& /*port*/, const std::uint8_t* bytes, std::size_t count) override {
    QString text = QStringLiteral("frame");
    for (std::size_t i = 0; i < count; ++i) {
      text += QStringLiteral(" %1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    lines << text;
  }
  void event(const QString& /*port*/, const QString& what) override { lines << what; }

  QStringList lines;
};

// "frame A0 00 ..." as the trace writes it.
inline QString frameLine(const std::vector<std::uint8_t>& bytes) {
  QString text = QStringLiteral("frame");
  for (const std::uint8_t b : bytes) {
    text += QStringLiteral(" %1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
  }
  return text;
}

struct MotionRig {
  explicit MotionRig(const QString& com1) {
    configureComm1(comm);
    comm.setPortResolver(
        [com1](const QString& name) { return name == QStringLiteral("COM1") ? com1 : QString(); });
    comm.setTrace(&trace);
    QObject::connect(&comm, &TComm::lineChanging, [this] { motion.LineChanging(); });
    QObject::connect(&comm, &TComm::reopened, [this] { motion.LineBack(); });
  }

  FakePanel panel;
  TraceLog trace;
  TComm comm;
  CommSink sink{comm};
  TCommandRecord record;
  CameraMotion motion{panel, sink, record};
};
