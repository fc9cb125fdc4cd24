#include "serial/Rfc2217Line.h"

#include <algorithm>

Rfc2217Line::Rfc2217Line(const PortAddress& address, QObject* parent) : TcpLine(address, parent) {
  questionTimer_.setInterval(kQuestionInterval);
  connect(&questionTimer_, &QTimer::timeout, this, [this] { askIfAlive(); });
  suspensionTimer_.setSingleShot(true);
  connect(&suspensionTimer_, &QTimer::timeout, this, [this] {
    if (connected() && codec_.suspended()) {
      noticeLater(
          tr("The server at %1 has held back the frames for more than %2 s (flow "
             "control suspended); they go when it resumes")
              .arg(description())
              .arg(std::chrono::duration_cast<std::chrono::seconds>(suspensionReport_).count()));
    }
  });
}

void Rfc2217Line::setQuestionInterval(std::chrono::milliseconds interval) {
  questionTimer_.setInterval(interval);
}

void Rfc2217Line::setSuspensionReport(std::chrono::milliseconds after) {
  suspensionReport_ = after;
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
  waiting_.clear();
  lostStops_.clear();
  sendBytes(codec_.start());
}

void Rfc2217Line::onReleased() {
  questionTimer_.stop();
  suspensionTimer_.stop();
  // What never left stays owed to its camera; the rest is overtaken by what the panel sends
  // when the line is back.
  const std::vector<HeldFrames::Bytes> stops = stopsWaiting();
  lostStops_.insert(lostStops_.end(), stops.begin(), stops.end());
  waiting_.clear();
}

std::vector<HeldFrames::Bytes> Rfc2217Line::stopsWaiting() const {
  std::vector<HeldFrames::Bytes> out;
  for (const Waiting& w : waiting_) {
    const std::vector<HeldFrames::Bytes> stops = w.frames.stops();
    out.insert(out.end(), stops.begin(), stops.end());
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> Rfc2217Line::heldStops() const {
  std::vector<HeldFrames::Bytes> out = lostStops_;
  const std::vector<HeldFrames::Bytes> waiting = stopsWaiting();
  out.insert(out.end(), waiting.begin(), waiting.end());
  return out;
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
  if (waiting_.empty() || waiting_.back().rateAfter != 0) {
    if (waiting_.size() >= kMaxPendingRates) {
      giveUp(
          tr("the server kept the flow suspended through %1 rate changes").arg(kMaxPendingRates));
      return false;
    }
    waiting_.emplace_back();
  }
  if (!waiting_.back().frames.hold(bytes, count)) {
    // Suspended for longer than any use of the panel needs: as good as a server that stopped.
    giveUp(tr("the server kept the flow suspended past %1 bytes of frames")
               .arg(HeldFrames::kMaxBytes));
    return false;
  }
  return true;
}

void Rfc2217Line::sendHeld() {
  while (!waiting_.empty() && connected()) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    for (const HeldFrames::Bytes& block : next.frames.take()) {
      if (!TcpLine::write(block.data(), block.size())) {
        return;
      }
    }
    // At a close while still suspended the frames go, but no command the server asked not to get.
    if (next.rateAfter != 0 && codec_.comPortAgreed() && !codec_.suspended()) {
      askRate(next.rateAfter);
    }
  }
}

void Rfc2217Line::onSuspendedChanged(bool suspended) {
  if (suspended) {
    // The liveness question waits with everything else: the server asked for silence.
    questionOut_ = false;
    suspensionTimer_.start(suspensionReport_);
    return;
  }
  suspensionTimer_.stop();
  if (isOpen()) {
    sendHeld();
  }
  if (connected() && codec_.comPortAgreed()) {
    // A whole interval again before an answer is due: the count starts at the resume.
    questionOut_ = false;
    questionTimer_.start();
  }
}

void Rfc2217Line::onReceived(const std::uint8_t* bytes, std::size_t count) {
  const bool wasSuspended = codec_.suspended();
  const bool wasAgreed = codec_.comPortAgreed();
  reply_.clear();
  data_.clear();
  codec_.receive(bytes, count, reply_, listening() ? &data_ : nullptr);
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
    if (wasAgreed) {
      // No more commands and no more questions: nothing would answer them.
      questionTimer_.stop();
      questionOut_ = false;
      pendingRates_.clear();
      noticeLater(tr("The server at %1 withdrew COM-PORT-CONTROL: the line stays, but its port "
                     "keeps the line settings it has, whatever rate is chosen")
                      .arg(description()));
    } else {
      noticeLater(tr("The server at %1 refused COM-PORT-CONTROL: its port keeps the line "
                     "settings it has, whatever rate is chosen")
                      .arg(description()));
    }
  }
  checkRateAnswers();
  if (wasSuspended != codec_.suspended()) {
    onSuspendedChanged(codec_.suspended());
  }
  handOn(data_.data(), data_.size());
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
  if (!connected() || !codec_.comPortAgreed()) {
    questionTimer_.stop();
    return;
  }
  if (codec_.suspended()) {
    // Asked nothing, and owed no answer, until the server resumes.
    questionOut_ = false;
    return;
  }
  if (questionOut_ && codec_.answers() == answersAtQuestion_) {
    // The kernel acknowledges what a hung server never reads: only an answer tells.
    giveUp(tr("no answer to the rate question within %1 ms").arg(questionTimer_.interval()));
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
  if (!connected() || !codec_.comPortAgreed()) {
    return;
  }
  if (codec_.suspended()) {
    // After the frames written before it, which a camera at the old rate still needs.
    if (waiting_.empty()) {
      waiting_.emplace_back();
    }
    waiting_.back().rateAfter = static_cast<std::uint32_t>(rate);
    return;
  }
  askRate(static_cast<std::uint32_t>(rate));
}

void Rfc2217Line::close() {
  // What waited for the server's resume is the last the camera would get: it goes now.
  if (isOpen() && !waiting_.empty()) {
    sendHeld();
  }
  TcpLine::close();
}
