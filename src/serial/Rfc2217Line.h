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
// answer within the next interval gives the line up.
//
// While the server has suspended the flow, nothing goes to it but telnet's own answers: frames
// wait in HeldFrames, a rate change waits behind the frames written before it (so a stop
// owed at the old rate still goes first), and no question is asked; the liveness count starts
// again at the resume. A suspension longer than kSuspensionReport is told once (notice()). A
// stop held is still owed: heldStops() gives it, also after the line is lost. A server that
// withdraws COM-PORT-CONTROL (DONT 44) is told once and asked nothing more; the connection's
// keepalive and user timeout are then its only watch.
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
  static constexpr std::chrono::milliseconds kSuspensionReport{10000};

  explicit Rfc2217Line(const PortAddress& address, QObject* parent = nullptr);

  bool write(const std::uint8_t* bytes, std::size_t count) override;
  void setBaudRate(int rate) override;
  void close() override;
  std::vector<std::vector<std::uint8_t>> heldStops() const override;

  // For tests: shorter intervals than the real ones, so no test sleeps ten seconds.
  void setQuestionInterval(std::chrono::milliseconds interval);
  void setSuspensionReport(std::chrono::milliseconds after);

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
  void onSuspendedChanged(bool suspended);
  std::vector<HeldFrames::Bytes> stopsWaiting() const;

  // What waits while the server has suspended the flow: frames, each run followed by the rate
  // change made after it (0: none), in the order written.
  struct Waiting {
    HeldFrames frames;
    std::uint32_t rateAfter = 0;
  };

  TelnetCodec codec_;
  TelnetCodec::Bytes reply_;
  TelnetCodec::Bytes data_;  // the server's data bytes of one read, decoded
  QTimer questionTimer_;
  bool questionOut_ = false;
  unsigned answersAtQuestion_ = 0;
  // Each SET-BAUDRATE sent, oldest first; 0 for a question.
  std::deque<std::uint32_t> pendingRates_;
  // The rates whose refusal the operator was told about, each once.
  std::vector<std::uint32_t> noticedRates_;
  std::deque<Waiting> waiting_;
  // The stops still waiting when the line was lost.
  std::vector<HeldFrames::Bytes> lostStops_;
  QTimer suspensionTimer_;
  std::chrono::milliseconds suspensionReport_{kSuspensionReport};
};
