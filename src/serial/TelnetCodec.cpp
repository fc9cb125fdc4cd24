/*
 * Builds and reads the Telnet byte stream that carries a serial line. Outgoing data is escaped,
 * and port settings become COM-PORT subnegotiations. Incoming bytes go byte by byte through a
 * state machine that answers option negotiation, removes escapes and keeps the server's answers.
 * start() opens negotiation; receive() then appends any replies it owes to reply and the data
 * bytes to data. The parser state persists across calls, so a command split between two reads is
 * still understood, and events are latched until a take method reads and clears them.
 */
#include "serial/TelnetCodec.h"

#include "serial/LineShape.h"
#include "serial/TComm.h"

namespace {

// RFC 2217 values.
constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kParityOdd = 2;
constexpr std::uint8_t kParityEven = 3;
constexpr std::uint8_t kParityMark = 4;
constexpr std::uint8_t kParitySpace = 5;
constexpr std::uint8_t kStopOne = 1;
constexpr std::uint8_t kStopTwo = 2;
constexpr std::uint8_t kStopOneAndHalf = 3;
constexpr std::uint8_t kOutboundNone = 1;
constexpr std::uint8_t kOutboundXonXoff = 2;
constexpr std::uint8_t kOutboundHardware = 3;
constexpr std::uint8_t kDtrOn = 8;
constexpr std::uint8_t kDtrOff = 9;
constexpr std::uint8_t kRtsOn = 11;
constexpr std::uint8_t kRtsOff = 12;
constexpr std::uint8_t kInboundNone = 14;
constexpr std::uint8_t kInboundXonXoff = 15;
constexpr std::uint8_t kInboundHardware = 16;

// Options this side agrees to enable when the server sends DO; any other gets WONT.
bool weWill(std::uint8_t option) {
  return option == TelnetCodec::kBinary || option == TelnetCodec::kComPortOption;
}

// Only binary is accepted when the server sends WILL; any other option gets DONT.
bool serverMay(std::uint8_t option) {
  return option == TelnetCodec::kBinary;
}

void negotiate(TelnetCodec::Bytes& out, std::uint8_t verb, std::uint8_t option) {
  // One byte at a time, not insert({...}): GCC 12 at -O3 takes the inlined range insert after a
  // reallocation for an overflow of the new block (a false -Wstringop-overflow).
  out.push_back(TelnetCodec::kIac);
  out.push_back(verb);
  out.push_back(option);
}

// None, and any value the switch does not name, goes out as kParityNone.
std::uint8_t parity(TParity p) {
  switch (p) {
    case TParity::Odd:
      return kParityOdd;
    case TParity::Even:
      return kParityEven;
    case TParity::Mark:
      return kParityMark;
    case TParity::Space:
      return kParitySpace;
    case TParity::None:
      break;
  }
  return kParityNone;
}

std::uint8_t stopSize(TStopBits bits) {
  switch (bits) {
    case TStopBits::_2:
      return kStopTwo;
    case TStopBits::_1_5:
      return kStopOneAndHalf;
    case TStopBits::_1:
      break;
  }
  return kStopOne;
}

}  // namespace

// Doubles each IAC byte so it reads as data rather than a command: 41 FF becomes 41 FF FF. No NUL
// is added after CR here.
void TelnetCodec::appendData(Bytes& out, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] == kIac) {
      out.push_back(kIac);
    }
  }
}

// IAC is doubled, and until our binary mode reaches Yes each CR gets a NUL after it, so a bare CR
// goes out as 0D 00. binaryOut() is read once, so a whole call uses one mode.
void TelnetCodec::appendPayload(Bytes& out, const std::uint8_t* bytes, std::size_t count) const {
  constexpr std::uint8_t kCr = 0x0D;
  const bool binary = binaryOut();
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] == kIac) {
      out.push_back(kIac);
    } else if (bytes[i] == kCr && !binary) {
      out.push_back(0x00);
    }
  }
}

// Frames IAC SB option code, the escaped value, IAC SE; a value byte of 0xFF goes out as two.
TelnetCodec::Bytes TelnetCodec::command(std::uint8_t code, const Bytes& value) {
  Bytes out{kIac, kSb, kComPortOption, code};
  appendData(out, value.data(), value.size());
  out.insert(out.end(), {kIac, kSe});
  return out;
}

// Most significant byte first: 115200 (0x0001C200) becomes 00 01 C2 00.
TelnetCodec::Bytes TelnetCodec::setBaudRate(std::uint32_t rate) {
  return command(kSetBaudRate,
                 {static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
                  static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)});
}

// Commands are appended in a fixed order: rate, data size, parity, stop size, outbound flow,
// inbound flow, then DTR and RTS only when the shape sets them. Hardware flow wins over XON/XOFF
// when both are set.
TelnetCodec::Bytes TelnetCodec::lineSettings(std::uint32_t rate,
                                             const TCommLineSettings& settings) {
  const LineShape s = shapeOf(settings);
  Bytes out = setBaudRate(rate);
  const auto add = [&out](std::uint8_t code, std::uint8_t value) {
    const Bytes c = command(code, {value});
    out.insert(out.end(), c.begin(), c.end());
  };
  add(kSetDataSize, static_cast<std::uint8_t>(s.dataBits));
  add(kSetParity, parity(s.parity));
  add(kSetStopSize, stopSize(s.stopBits));
  add(kSetControl, s.ctsOutputFlow   ? kOutboundHardware
                   : s.xonXoffOutput ? kOutboundXonXoff
                                     : kOutboundNone);
  add(kSetControl, s.rtsInputFlow   ? kInboundHardware
                   : s.xonXoffInput ? kInboundXonXoff
                                    : kInboundNone);
  if (s.dtr) {
    add(kSetControl, *s.dtr ? kDtrOn : kDtrOff);
  }
  if (s.rts) {
    add(kSetControl, *s.rts ? kRtsOn : kRtsOff);
  }
  return out;
}

// Each option is set to WantYes before it is asked for, so the server's agreeing DO or WILL
// completes the request in onEnable without a second answer.
TelnetCodec::Bytes TelnetCodec::start() {
  Bytes out;
  us_[kComPortOption] = Q::WantYes;
  us_[kBinary] = Q::WantYes;
  him_[kBinary] = Q::WantYes;
  negotiate(out, kWill, kComPortOption);
  negotiate(out, kWill, kBinary);
  negotiate(out, kDo, kBinary);
  return out;
}

bool TelnetCodec::comPortAgreed() const {
  return us_[kComPortOption] == Q::Yes;
}

bool TelnetCodec::takeComPortAgreed() {
  const bool agreed = comPortJustAgreed_;
  comPortJustAgreed_ = false;
  return agreed;
}

bool TelnetCodec::takeComPortRefused() {
  const bool refused = comPortJustRefused_;
  comPortJustRefused_ = false;
  return refused;
}

// The swap hands over every collected rate and leaves the list empty.
std::vector<std::uint32_t> TelnetCodec::takeBaudAnswers() {
  std::vector<std::uint32_t> out;
  out.swap(baudAnswers_);
  return out;
}

bool TelnetCodec::binaryOut() const {
  return us_[kBinary] == Q::Yes;
}

void TelnetCodec::receive(const std::uint8_t* bytes, std::size_t count, Bytes& reply, Bytes* data) {
  // Outside binary input, a NUL right after CR is padding and is dropped. afterCr_ persists across
  // calls, so a CR ending one read still drops a NUL that starts the next. With data null, bytes
  // are parsed and discarded.
  const auto keep = [&](std::uint8_t b) {
    constexpr std::uint8_t kCr = 0x0D;
    const bool nvtNul = afterCr_ && b == 0 && him_[kBinary] != Q::Yes;
    afterCr_ = b == kCr;
    if (data != nullptr && !nvtNul) {
      data->push_back(b);
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    switch (state_) {
      case State::Data:
        if (b == kIac) {
          state_ = State::Iac;
        } else {
          keep(b);
        }
        break;
      case State::Iac:
        switch (b) {
          case kWill:
            state_ = State::Will;
            break;
          case kWont:
            state_ = State::Wont;
            break;
          case kDo:
            state_ = State::Do;
            break;
          case kDont:
            state_ = State::Dont;
            break;
          case kSb:
            sb_.clear();
            sbOverflow_ = false;
            state_ = State::Sb;
            break;
          case kIac:
            keep(kIac);
            state_ = State::Data;
            break;
          default:
            // NOP, GA, AYT and the other commands need nothing.
            state_ = State::Data;
            break;
        }
        break;
      case State::Will:
        onEnable(him_[b], serverMay(b), kDo, kDont, b, reply);
        state_ = State::Data;
        break;
      case State::Wont:
        onDisable(him_[b], kDont, b, reply);
        state_ = State::Data;
        break;
      case State::Do:
        // Agreement is reported only on a change to enabled; a repeated DO while already Yes sets
        // nothing.
        if (onEnable(us_[b], weWill(b), kWill, kWont, b, reply) && b == kComPortOption) {
          comPortJustAgreed_ = true;
        }
        state_ = State::Data;
        break;
      case State::Dont:
        if (onDisable(us_[b], kWont, b, reply) && b == kComPortOption) {
          comPortJustRefused_ = true;
          comPortJustAgreed_ = false;
          // Only the option's own RESUME could end a suspension: without the option, none is.
          suspended_ = false;
        }
        state_ = State::Data;
        break;
      case State::Sb:
        if (b == kIac) {
          state_ = State::SbIac;
        } else if (sb_.size() < kMaxSubnegotiation) {
          sb_.push_back(b);
        } else {
          sbOverflow_ = true;
        }
        break;
      case State::SbIac:
        if (b == kSe) {
          if (!sbOverflow_) {
            onSubnegotiation();
          }
          state_ = State::Data;
        } else if (b == kIac) {
          if (sb_.size() < kMaxSubnegotiation) {
            sb_.push_back(kIac);
          } else {
            sbOverflow_ = true;
          }
          state_ = State::Sb;
        } else {
          // A command inside a subnegotiation ends it unread; the byte starts over as data.
          state_ = State::Data;
        }
        break;
    }
  }
}

// Returns true only when the option becomes enabled. From No the answer is agree or refuse; from
// WantYes the peer is confirming our own request, so nothing is sent; in Yes nothing is sent
// either, so the two sides do not echo agreement back and forth.
bool TelnetCodec::onEnable(Q& q, bool acceptable, std::uint8_t agree, std::uint8_t refuse,
                           std::uint8_t option, Bytes& reply) {
  switch (q) {
    case Q::No:
      if (acceptable) {
        q = Q::Yes;
        negotiate(reply, agree, option);
        return true;
      }
      negotiate(reply, refuse, option);
      return false;
    case Q::WantYes:
      q = Q::Yes;
      return true;
    case Q::WantNo:
      q = Q::No;
      return false;
    case Q::Yes:
      break;
  }
  return false;
}

// The option always ends at No. A reply goes out only if it was Yes; true means it was Yes or
// WantYes, so a refusal of our own request also counts.
bool TelnetCodec::onDisable(Q& q, std::uint8_t answer, std::uint8_t option, Bytes& reply) {
  const bool wasWanted = q == Q::Yes || q == Q::WantYes;
  if (q == Q::Yes) {
    negotiate(reply, answer, option);
  }
  q = Q::No;
  return wasWanted;
}

void TelnetCodec::onSubnegotiation() {
  // Only server replies for COM-PORT are read; the command is the second byte minus
  // kServerReplyOffset.
  if (sb_.size() < 2 || sb_[0] != kComPortOption || sb_[1] < kServerReplyOffset) {
    return;
  }
  ++answers_;
  const std::uint8_t command = sb_[1] - kServerReplyOffset;
  if (command == kFlowControlSuspend) {
    suspended_ = true;
  } else if (command == kFlowControlResume) {
    suspended_ = false;
  } else if (command == kSetBaudRate && sb_.size() == 6) {
    // IAC SB 44 101 <4 bytes> IAC SE: the rate the server set.
    serverBaudRate_ = (std::uint32_t{sb_[2]} << 24) | (std::uint32_t{sb_[3]} << 16) |
                      (std::uint32_t{sb_[4]} << 8) | std::uint32_t{sb_[5]};
    // The list is capped, so a caller that never takes the answers cannot grow it without bound;
    // serverBaudRate_ still keeps the latest rate.
    if (baudAnswers_.size() < kMaxSubnegotiation) {
      baudAnswers_.push_back(serverBaudRate_);
    }
  }
}
