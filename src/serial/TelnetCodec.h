#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct TCommLineSettings;

// The client end of a telnet session with COM-PORT-CONTROL: bytes in, bytes out, no sockets.
//
//   IAC 255  DONT 254  DO 253  WONT 252  WILL 251  SB 250  SE 240
//   options agreed: BINARY (0) both ways, COM-PORT-OPTION (44) from us; all others refused
//   IAC SB 44 <command> <value...> IAC SE, data bytes 255 doubled inside and outside SB
//   commands: 1 SET-BAUDRATE (4 bytes, network order), 2 SET-DATASIZE, 3 SET-PARITY,
//             4 SET-STOPSIZE, 5 SET-CONTROL; the server answers each with command + 100;
//             a value of 0 asks for the current one. From the server: 108 FLOWCONTROL-SUSPEND
//             and 109 FLOWCONTROL-RESUME (stop and start sending data)
//   data: while the server has not agreed to BINARY from us, CR goes as CR NUL (NVT rules)
//
// Negotiation keeps one state per option and side (the "Q method"), so an answer is never
// answered again and two ends cannot loop. What the server sends as data (the cameras' answers)
// is decoded for whoever wants it: 255 undoubled, commands and subnegotiations taken out, and
// CR NUL back to CR while the server sends in NVT rather than binary.
class TelnetCodec {
 public:
  using Bytes = std::vector<std::uint8_t>;

  static constexpr std::uint8_t kIac = 255;
  static constexpr std::uint8_t kDont = 254;
  static constexpr std::uint8_t kDo = 253;
  static constexpr std::uint8_t kWont = 252;
  static constexpr std::uint8_t kWill = 251;
  static constexpr std::uint8_t kSb = 250;
  static constexpr std::uint8_t kSe = 240;
  static constexpr std::uint8_t kBinary = 0;
  static constexpr std::uint8_t kComPortOption = 44;

  // RFC 2217 command codes, client to server.
  static constexpr std::uint8_t kSetBaudRate = 1;
  static constexpr std::uint8_t kSetDataSize = 2;
  static constexpr std::uint8_t kSetParity = 3;
  static constexpr std::uint8_t kSetStopSize = 4;
  static constexpr std::uint8_t kSetControl = 5;
  static constexpr std::uint8_t kServerReplyOffset = 100;
  static constexpr std::uint8_t kFlowControlSuspend = 8;
  static constexpr std::uint8_t kFlowControlResume = 9;

  // A subnegotiation longer than this is skipped up to its end, not stored.
  static constexpr std::size_t kMaxSubnegotiation = 64;

  // Bytes inside a subnegotiation: each 255 doubled.
  static void appendData(Bytes& out, const std::uint8_t* bytes, std::size_t count);
  // Data bytes as they go on the wire now: each 255 doubled, and CR as CR NUL unless the server
  // agreed to take binary data.
  void appendPayload(Bytes& out, const std::uint8_t* bytes, std::size_t count) const;

  // One COM-PORT-CONTROL command with its value.
  static Bytes command(std::uint8_t code, const Bytes& value);
  static Bytes setBaudRate(std::uint32_t rate);
  // SET-BAUDRATE with 0: asks for the current rate, which the server must answer.
  static Bytes askBaudRate() { return setBaudRate(0); }
  // The whole line: rate, data bits, parity, stop bits, then flow control and DTR/RTS.
  static Bytes lineSettings(std::uint32_t rate, const TCommLineSettings& settings);

  // What the client says first: it will send binary and control the port, and asks the
  // server to send binary.
  Bytes start();

  // Takes bytes from the server in pieces of any size; sequences may be split anywhere.
  // Answers to the server are appended to `reply`, the data bytes to `data` when given.
  void receive(const std::uint8_t* bytes, std::size_t count, Bytes& reply, Bytes* data = nullptr);

  // True once the server agreed to take COM-PORT-CONTROL commands.
  bool comPortAgreed() const;
  // True once, when the agreement has just been reached: the line settings go now.
  bool takeComPortAgreed();
  // True once, when the server has just refused COM-PORT-CONTROL.
  bool takeComPortRefused();
  // True when the server agreed to take binary data from us.
  bool binaryOut() const;
  // The rate the server last reported it set, 0 until it answers SET-BAUDRATE.
  std::uint32_t serverBaudRate() const { return serverBaudRate_; }
  // The rates of the SET-BAUDRATE answers received since the last call, oldest first.
  std::vector<std::uint32_t> takeBaudAnswers();
  // COM-PORT-CONTROL answers of any kind received so far.
  unsigned answers() const { return answers_; }
  // True between the server's FLOWCONTROL-SUSPEND and its FLOWCONTROL-RESUME.
  bool suspended() const { return suspended_; }

 private:
  enum class Q : std::uint8_t { No, Yes, WantNo, WantYes };
  enum class State : std::uint8_t { Data, Iac, Will, Wont, Do, Dont, Sb, SbIac };

  // One side of an option, either direction (RFC 1143): the other end offers or asks to
  // enable it; `agree` and `refuse` are this direction's answers (DO/DONT or WILL/WONT). True
  // when the option has just come on.
  static bool onEnable(Q& q, bool acceptable, std::uint8_t agree, std::uint8_t refuse,
                       std::uint8_t option, Bytes& reply);
  // The other end refuses or turns it off; true when it was on or asked for.
  static bool onDisable(Q& q, std::uint8_t answer, std::uint8_t option, Bytes& reply);
  void onSubnegotiation();

  State state_ = State::Data;
  std::array<Q, 256> us_{};   // options we perform (WILL/WONT sent, DO/DONT received)
  std::array<Q, 256> him_{};  // options the server performs (DO/DONT sent, WILL/WONT received)
  Bytes sb_;
  bool sbOverflow_ = false;
  bool comPortJustAgreed_ = false;
  bool comPortJustRefused_ = false;
  bool suspended_ = false;
  bool afterCr_ = false;  // the last data byte was CR (an NVT CR NUL's NUL is not data)
  std::uint32_t serverBaudRate_ = 0;
  std::vector<std::uint32_t> baudAnswers_;
  unsigned answers_ = 0;
};
