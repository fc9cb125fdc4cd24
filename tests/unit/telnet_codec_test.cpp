// The telnet client codec, byte for byte against RFC 854 / RFC 2217 worked by hand:
//   IAC FF, DONT FE, DO FD, WONT FC, WILL FB, SB FA, SE F0; BINARY 00, ECHO 01, SGA 03,
//   COM-PORT-OPTION 2C; SET-BAUDRATE 01 (4 bytes, big-endian), SET-DATASIZE 02, SET-PARITY 03,
//   SET-STOPSIZE 04, SET-CONTROL 05; server answers are the command + 100 (0x64).
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>

#include "serial/TComm.h"
#include "serial/TelnetCodec.h"
#include "support/HexBytes.h"

namespace {

using Bytes = TelnetCodec::Bytes;

// What Debian's ser2net sends first on a telnet(rfc2217) accepter: WILL SGA, DO SGA,
// WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY, DO COM-PORT-OPTION.
const Bytes kSer2netGreeting =
    hex("FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C");
// Our answers after start(): refuse SGA both ways and ECHO; BINARY and the port option were
// our own requests, so their acceptance needs no answer.
const Bytes kGreetingReply = hex("FF FE 03 FF FC 03 FF FE 01");

Bytes feed(TelnetCodec& codec, const Bytes& in) {
  Bytes reply;
  codec.receive(in.data(), in.size(), reply);
  return reply;
}

TEST(TelnetCodec, DataDoublesEveryIac) {
  const Bytes in = hex("FF 01 FF FF 00");
  Bytes out;
  TelnetCodec::appendData(out, in.data(), in.size());
  EXPECT_EQ(out, hex("FF FF 01 FF FF FF FF 00"));
}

TEST(TelnetCodec, StartOffersThePortOptionAndBinaryBothWays) {
  TelnetCodec codec;
  EXPECT_EQ(codec.start(), hex("FF FB 2C FF FB 00 FF FD 00"));
  EXPECT_FALSE(codec.comPortAgreed());
}

TEST(TelnetCodec, AnswersSer2netsGreetingWhereverItIsSplit) {
  for (std::ptrdiff_t split = 0; split <= std::ssize(kSer2netGreeting); ++split) {
    TelnetCodec codec;
    codec.start();
    const Bytes first(kSer2netGreeting.begin(), kSer2netGreeting.begin() + split);
    const Bytes second(kSer2netGreeting.begin() + split, kSer2netGreeting.end());
    Bytes reply = feed(codec, first);
    const Bytes rest = feed(codec, second);
    reply.insert(reply.end(), rest.begin(), rest.end());
    EXPECT_EQ(reply, kGreetingReply) << "split at " << split;
    EXPECT_TRUE(codec.comPortAgreed());
    EXPECT_TRUE(codec.takeComPortAgreed());
    EXPECT_FALSE(codec.takeComPortAgreed()) << "the agreement is reported once";
  }
}

TEST(TelnetCodec, ByteByByteGivesTheSameAnswers) {
  TelnetCodec codec;
  codec.start();
  Bytes reply;
  for (const std::uint8_t b : kSer2netGreeting) {
    codec.receive(&b, 1, reply);
  }
  EXPECT_EQ(reply, kGreetingReply);
  EXPECT_TRUE(codec.comPortAgreed());
}

struct NegotiationCase {
  const char* name;
  const char* in;
  const char* reply;
};

class Negotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(Negotiation, AnswersOnceAndNeverAnswersAnAnswer) {
  TelnetCodec codec;
  codec.start();
  EXPECT_EQ(feed(codec, hex(GetParam().in)), hex(GetParam().reply));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Negotiation, ::testing::Values(
    // An option we do not need, offered or asked for: refused, each request once.
    NegotiationCase{"will_echo_refused",     "FF FB 01",                "FF FE 01"},
    NegotiationCase{"do_echo_refused",       "FF FD 01",                "FF FC 01"},
    NegotiationCase{"each_request_answered", "FF FB 18 FF FB 18",       "FF FE 18 FF FE 18"},
    // Refusals and confirmations of a state we are already in need no word.
    NegotiationCase{"wont_when_off",         "FF FC 01 FF FE 01",       ""},
    NegotiationCase{"repeated_do_port",      "FF FD 2C FF FD 2C",       ""},
    NegotiationCase{"repeated_will_binary",  "FF FB 00 FF FB 00",       ""},
    // The server turns off what was on: we confirm once, then stay quiet.
    NegotiationCase{"dont_after_do",         "FF FD 2C FF FE 2C FF FE 2C", "FF FC 2C"},
    NegotiationCase{"wont_after_will",       "FF FB 00 FF FC 00 FF FC 00", "FF FE 00"},
    // ...and turns it on again: agreed anew.
    NegotiationCase{"do_again_after_dont",   "FF FD 2C FF FE 2C FF FD 2C", "FF FC 2C FF FB 2C"},
    // The server asks us to control its port (its own WILL): not ours to perform.
    NegotiationCase{"server_will_port",      "FF FB 2C",                "FF FE 2C"},
    // Data, escaped 255, bare commands and subnegotiations are not requests.
    NegotiationCase{"data_and_escaped_iac",  "41 FF FF FD 2C 42",       ""},
    NegotiationCase{"nop_ga_ayt",            "FF F1 FF F9 FF F6",       ""},
    NegotiationCase{"will_inside_sb",        "FF FA 2C FF FB 01 FF F0", ""},
    NegotiationCase{"sb_then_request",       "FF FA 2C 6A 00 FF F0 FF FB 01", "FF FE 01"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(TelnetCodec, DataBytesThatLookLikeRequestsAreNotRequests) {
  TelnetCodec codec;
  codec.start();
  feed(codec, hex("FF FF FD 2C"));
  EXPECT_FALSE(codec.comPortAgreed());
}

TEST(TelnetCodec, ReadsTheRateTheServerSet) {
  TelnetCodec codec;
  codec.start();
  feed(codec, hex("FF FA 2C 65 00 00 25 80 FF F0"));
  EXPECT_EQ(codec.serverBaudRate(), 9600u);
  // A value byte 255 arrives doubled.
  feed(codec, hex("FF FA 2C 65 00 00 00 FF FF FF F0"));
  EXPECT_EQ(codec.serverBaudRate(), 255u);
}

TEST(TelnetCodec, OverlongSubnegotiationIsSkippedAndTheStreamGoesOn) {
  TelnetCodec codec;
  codec.start();
  Bytes in = hex("FF FA 2C 65");
  in.insert(in.end(), 100000, 0x25);
  const Bytes tail = hex("FF F0 FF FD 2C FF FB 01");
  in.insert(in.end(), tail.begin(), tail.end());
  EXPECT_EQ(feed(codec, in), hex("FF FE 01"));
  EXPECT_TRUE(codec.comPortAgreed());
  EXPECT_EQ(codec.serverBaudRate(), 0u) << "the overlong answer is not read";
}

TEST(TelnetCodec, CommandsCarryTheirValueWithIacDoubled) {
  EXPECT_EQ(TelnetCodec::setBaudRate(9600), hex("FF FA 2C 01 00 00 25 80 FF F0"));
  EXPECT_EQ(TelnetCodec::setBaudRate(2400), hex("FF FA 2C 01 00 00 09 60 FF F0"));
  EXPECT_EQ(TelnetCodec::setBaudRate(0x00FF01FF), hex("FF FA 2C 01 00 FF FF 01 FF FF FF F0"));
}

TEST(TelnetCodec, LineSettingsOfThePanelsPort) {
  TCommLineSettings line;
  line.Outx_XonXoffFlow = false;
  line.Inx_XonXoffFlow = true;
  line.DtrControl = TDtrControl::DtrEnable;
  line.RtsControl = TRtsControl::RtsEnable;
  // 4800 baud, 8 bits, no parity (1), 1 stop bit (1), outbound no flow control (1), inbound
  // XON/XOFF (15), DTR on (8), RTS on (11).
  EXPECT_EQ(TelnetCodec::lineSettings(4800, line), hex("FF FA 2C 01 00 00 12 C0 FF F0"
                                                       " FF FA 2C 02 08 FF F0"
                                                       " FF FA 2C 03 01 FF F0"
                                                       " FF FA 2C 04 01 FF F0"
                                                       " FF FA 2C 05 01 FF F0"
                                                       " FF FA 2C 05 0F FF F0"
                                                       " FF FA 2C 05 08 FF F0"
                                                       " FF FA 2C 05 0B FF F0"));
}

TEST(TelnetCodec, OtherLineSettingsMapToTheirValues) {
  TCommLineSettings line;
  line.ByteSize = TByteSize::_7;
  line.Parity = TParity::Even;
  line.StopBits = TStopBits::_2;
  line.Outx_XonXoffFlow = true;
  line.Inx_XonXoffFlow = false;
  line.DtrControl = TDtrControl::DtrDisable;
  line.RtsControl = TRtsControl::RtsHandshake;
  // 7 bits, even (3), 2 stop bits (2), outbound hardware (3) because RTS handshakes, inbound
  // hardware (16), DTR off (9), no RTS command.
  EXPECT_EQ(TelnetCodec::lineSettings(1200, line), hex("FF FA 2C 01 00 00 04 B0 FF F0"
                                                       " FF FA 2C 02 07 FF F0"
                                                       " FF FA 2C 03 03 FF F0"
                                                       " FF FA 2C 04 02 FF F0"
                                                       " FF FA 2C 05 03 FF F0"
                                                       " FF FA 2C 05 10 FF F0"
                                                       " FF FA 2C 05 09 FF F0"));
}

}  // namespace

// RFC 854: until the server agrees to BINARY from us, a CR data byte goes as CR NUL. A Pelco D
// stop for camera 13 (FF 0D 00 00 00 00 0D) then carries two of them.
TEST(TelnetCodec, CarriageReturnGoesAsCrNulUntilBinaryIsAgreed) {
  const Bytes frame = hex("FF 0D 00 00 00 00 0D");
  for (const auto& [answer, wire] : {
           std::pair{hex("FF FD 00"), hex("FF FF 0D 00 00 00 00 0D")},        // DO BINARY
           std::pair{hex("FF FE 00"), hex("FF FF 0D 00 00 00 00 00 0D 00")},  // DONT BINARY
           std::pair{hex(""), hex("FF FF 0D 00 00 00 00 00 0D 00")},          // not yet
       }) {
    TelnetCodec codec;
    codec.start();
    feed(codec, answer);
    Bytes out;
    codec.appendPayload(out, frame.data(), frame.size());
    EXPECT_EQ(out, wire);
  }
}

TEST(TelnetCodec, ARefusedPortOptionIsToldOnce) {
  TelnetCodec codec;
  codec.start();
  EXPECT_EQ(feed(codec, hex("FF FE 2C")), Bytes{})
      << "a refusal of our own request is not answered";
  EXPECT_TRUE(codec.takeComPortRefused());
  EXPECT_FALSE(codec.takeComPortRefused());
  EXPECT_FALSE(codec.comPortAgreed());
  feed(codec, hex("FF FE 2C"));
  EXPECT_FALSE(codec.takeComPortRefused()) << "already off: nothing new";
}

// IAC SB 2C 6C IAC SE suspends, IAC SB 2C 6D IAC SE resumes; answers are counted.
TEST(TelnetCodec, FlowControlSuspendAndResumeFromTheServer) {
  TelnetCodec codec;
  codec.start();
  feed(codec, hex("FF FD 2C"));
  EXPECT_FALSE(codec.suspended());
  feed(codec, hex("FF FA 2C 6C FF F0"));
  EXPECT_TRUE(codec.suspended());
  feed(codec, hex("FF FA 2C 65 00 00 12 C0 FF F0"));
  EXPECT_TRUE(codec.suspended()) << "a rate answer changes nothing";
  EXPECT_EQ(codec.serverBaudRate(), 4800U);
  EXPECT_EQ(codec.takeBaudAnswers(), std::vector<std::uint32_t>{4800});
  EXPECT_TRUE(codec.takeBaudAnswers().empty());
  feed(codec, hex("FF FA 2C 6D FF F0"));
  EXPECT_FALSE(codec.suspended());
  EXPECT_EQ(codec.answers(), 3U);
  feed(codec, hex("FF FA 2C 01 00 00 25 80 FF F0"));
  EXPECT_EQ(codec.answers(), 3U) << "a client command from the server is no answer";
}

TEST(TelnetCodec, TheQuestionIsSetBaudRateZero) {
  EXPECT_EQ(TelnetCodec::askBaudRate(), hex("FF FA 2C 01 00 00 00 00 FF F0"));
}

namespace {

// The server's data as the panel's reader gets it: 255 undoubled, every command and
// subnegotiation taken out wherever it falls, split anywhere.
TEST(TelnetCodec, DataComesOutDecodedWhateverIsMixedIn) {
  // A position answer FF 01 00 59 23 28 A5 with its FF doubled, a NOP (F1), a rate answer
  // (SB 2C 65 00 00 25 80 SE) and a WILL BINARY in the middle, then FF FF FF FF: two 255s.
  const Bytes in =
      hex("FF FF 01 00 FF F1 59 FF FA 2C 65 00 00 25 80 FF F0 23 FF FB 00 28 A5 "
          "FF FF FF FF");
  const Bytes expected = hex("FF 01 00 59 23 28 A5 FF FF");
  for (std::size_t split = 0; split <= in.size(); ++split) {
    TelnetCodec codec;
    codec.start();
    Bytes reply;
    Bytes data;
    codec.receive(in.data(), split, reply, &data);
    codec.receive(in.data() + split, in.size() - split, reply, &data);
    EXPECT_EQ(data, expected) << "split at " << split;
  }
}

// A server that does not send binary sends CR as CR NUL; once it does, NUL is data.
TEST(TelnetCodec, CrNulIsCrOnlyWhileTheServerSendsNvt) {
  TelnetCodec codec;
  codec.start();
  Bytes reply;
  Bytes data;
  const Bytes nvt = hex("0D 00 41 00");
  codec.receive(nvt.data(), nvt.size(), reply, &data);
  EXPECT_EQ(data, hex("0D 41 00"));
  data.clear();
  const Bytes binary = hex("FF FB 00 0D 00");  // WILL BINARY, then CR NUL as two data bytes
  codec.receive(binary.data(), binary.size(), reply, &data);
  EXPECT_EQ(data, hex("0D 00"));
}

}  // namespace
