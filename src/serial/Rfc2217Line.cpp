#include "serial/Rfc2217Line.h"

#include <algorithm>

Rfc2217Line::Rfc2217Line(const PortAddress& address, QObject* parent) : TcpLine(address, parent) {
  questionTimer_.setInterval(kQuestionInterval);
  connect(&questionTimer_, &QTimer::timeout, this, [this] { askIfAlive(); });
}

bool Rfc2217Line::sendBytes(const TelnetCodec::Bytes& bytes) {
  return send(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<qsizetype>(bytes.size())));
}

void Rfc2217Line::onConnected() {
  codec_ = TelnetCodec{};
  questionOut_ = false;
  pendingRates_.clear();
  noticedRates_.clear();
  held_.take();
  sendBytes(codec_.start());
}

void Rfc2217Line::onReleased() {
  questionTimer_.stop();
  held_.take();
}

void Rfc2217Line::encode(const std::uint8_t* bytes, std::size_t count, QByteArray& out) {
  reply_.clear();
  codec_.appendPayload(reply_, bytes, count);
  out.append(reinterpret_cast<const char*>(reply_.data()), static_cast<qsizetype>(reply_.size()));
}

bool Rfc2217Line::write(const std::uint8_t* bytes, std::size_t count) {
  if (!isOpen() || count == 0 || !codec_.suspended()) {
    return TcpLine::write(bytes, count);
  }
  if (!held_.hold(bytes, count)) {
    // Suspended for longer than any use of the panel needs: as good as a server that stopped.
    giveUp();
    return false;
  }
  return true;
}

void Rfc2217Line::sendHeld() {
  for (const HeldFrames::Bytes& block : held_.take()) {
    if (!TcpLine::write(block.data(), block.size())) {
      return;
    }
  }
}

void Rfc2217Line::onReceived(const std::uint8_t* bytes, std::size_t count) {
  const bool wasSuspended = codec_.suspended();
  reply_.clear();
  codec_.receive(bytes, count, reply_);
  const bool agreed = codec_.takeComPortAgreed();
  if (agreed) {
    const TelnetCodec::Bytes settings =
        TelnetCodec::lineSettings(static_cast<std::uint32_t>(baudRate()), lineSettings());
    reply_.insert(reply_.end(), settings.begin(), settings.end());
  }
  if (!sendBytes(reply_)) {
    return;
  }
  if (agreed) {
    pendingRates_.push_back(static_cast<std::uint32_t>(baudRate()));
    questionOut_ = false;
    questionTimer_.start();
  }
  if (codec_.takeComPortRefused()) {
    noticeLater(tr("The server at %1 refused COM-PORT-CONTROL: its port keeps the line settings "
                   "it has, whatever rate is chosen")
                    .arg(description()));
  }
  checkRateAnswers();
  if (wasSuspended && !codec_.suspended() && isOpen()) {
    sendHeld();
  }
}

void Rfc2217Line::checkRateAnswers() {
  for (const std::uint32_t answered : codec_.takeBaudAnswers()) {
    if (pendingRates_.empty()) {
      return;
    }
    // A question asks for whatever the port runs at, which should be the rate last set.
    const std::uint32_t asked =
        pendingRates_.front() != 0 ? pendingRates_.front() : static_cast<std::uint32_t>(baudRate());
    pendingRates_.pop_front();
    if (answered != 0 && answered != asked &&
        std::find(noticedRates_.begin(), noticedRates_.end(), asked) == noticedRates_.end()) {
      noticedRates_.push_back(asked);
      noticeLater(tr("The server at %1 answered that its port runs at %2 baud, not the %3 baud "
                     "asked for")
                      .arg(description())
                      .arg(answered)
                      .arg(asked));
    }
  }
}

void Rfc2217Line::askRate(std::uint32_t rate) {
  if (pendingRates_.size() >= kMaxPendingRates) {
    pendingRates_.pop_front();
  }
  pendingRates_.push_back(rate);
  sendBytes(rate == 0 ? TelnetCodec::askBaudRate() : TelnetCodec::setBaudRate(rate));
}

void Rfc2217Line::askIfAlive() {
  if (!connected()) {
    questionTimer_.stop();
    return;
  }
  if (questionOut_ && codec_.answers() == answersAtQuestion_) {
    // The kernel acknowledges what a hung server never reads: only an answer tells.
    giveUp();
    return;
  }
  if (probingThePath()) {
    // A question now would restart the transport's count; its probes end a silent path sooner.
    questionOut_ = false;
    return;
  }
  questionOut_ = true;
  answersAtQuestion_ = codec_.answers();
  askRate(0);
}

void Rfc2217Line::setBaudRate(int rate) {
  if (rate <= 0 || rate == baudRate()) {
    return;
  }
  TcpLine::setBaudRate(rate);
  if (connected() && codec_.comPortAgreed()) {
    askRate(static_cast<std::uint32_t>(rate));
  }
}

void Rfc2217Line::close() {
  // What waited for the server's resume is the last the camera would get: it goes now.
  if (isOpen() && !held_.empty()) {
    sendHeld();
  }
  TcpLine::close();
}
