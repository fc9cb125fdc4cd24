#pragma once

#include <QTimer>
#include <chrono>
#include <deque>
#include <vector>

#include "serial/HeldFrames.h"
#include "serial/TcpLine.h"
#include "serial/TelnetCodec.h"

// A serial line behind a telnet server with COM-PORT-CONTROL (RFC 2217): ser2net's
// "telnet(rfc2217)" accepter and most device servers. The line settings are set on the remote
// port as soon as the server agrees to the option, and setBaudRate() reprograms it. A server
// that refuses the option still carries the frames (as plain telnet data); its port then keeps
// the settings it has, and the operator is told once (notice()), as when the server answers a
// rate other than the one asked for.
//
// A server whose kernel still takes the bytes but which no longer reads them (hung, or its
// serial side stalled) is noticed by asking it the current rate every kQuestionInterval: no
// answer within the next interval gives the line up. While the server has suspended the flow,
// frames wait in HeldFrames and go when it resumes (or at close).
//
// Our own codec on QTcpSocket rather than libgensio: gensio brings its own event loop
// abstraction (its os-funcs), which would mean a second loop on a thread or a bridge into
// Qt's dispatcher, with its own resolver and timers beside Qt's, for what here is a few
// option answers and five commands, kept pure and tested byte for byte.
class Rfc2217Line : public TcpLine {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kQuestionInterval{5000};
  // Rate requests still waiting for their answer, beyond which no more are remembered.
  static constexpr std::size_t kMaxPendingRates = 16;

  explicit Rfc2217Line(const PortAddress& address, QObject* parent = nullptr);

  bool write(const std::uint8_t* bytes, std::size_t count) override;
  void setBaudRate(int rate) override;
  void close() override;

 protected:
  void onConnected() override;
  void encode(const std::uint8_t* bytes, std::size_t count, QByteArray& out) override;
  void onReceived(const std::uint8_t* bytes, std::size_t count) override;
  void onReleased() override;

 private:
  bool sendBytes(const TelnetCodec::Bytes& bytes);
  void askRate(std::uint32_t rate);
  void checkRateAnswers();
  void askIfAlive();
  void sendHeld();

  TelnetCodec codec_;
  TelnetCodec::Bytes reply_;
  QTimer questionTimer_;
  bool questionOut_ = false;
  unsigned answersAtQuestion_ = 0;
  // Each SET-BAUDRATE sent, oldest first; 0 for a question.
  std::deque<std::uint32_t> pendingRates_;
  // The rates whose refusal the operator was told about, each once.
  std::vector<std::uint32_t> noticedRates_;
  HeldFrames held_;
};
