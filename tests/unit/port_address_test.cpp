// [ports] values to addresses: device paths, tcp:// and rfc2217:// with names, IPv4 and
// [IPv6]; everything else refused.
#include <gtest/gtest.h>

#include <string>

#include "serial/PortAddress.h"

namespace {

using Kind = PortAddress::Kind;

// where holds the path for Device and the host for network kinds; port is 0 in device rows, where
// it is not checked.
struct AddressCase {
  const char* value;
  Kind kind;
  const char* where;  // the path, or the host
  int port;
};

// Quotes the value so that case names in output show an empty string or trailing space clearly.
void PrintTo(const AddressCase& c, std::ostream* os) {
  *os << '"' << c.value << '"';
}

class Accepted : public ::testing::TestWithParam<AddressCase> {};

TEST_P(Accepted, ParsesToItsPartsAndBack) {
  const AddressCase& c = GetParam();
  // Accepted values can come back normalised: "/dev/serial/../ttyS1" gives path "/dev/ttyS1", and
  // port "00080" gives 80.
  const PortAddress a = PortAddress::parse(QString::fromUtf8(c.value));
  ASSERT_EQ(a.kind, c.kind);
  if (c.kind == Kind::Device) {
    EXPECT_EQ(a.path.toStdString(), c.where);
    EXPECT_FALSE(a.isNetwork());
  } else {
    EXPECT_EQ(a.host.toStdString(), c.where);
    EXPECT_EQ(a.port, c.port);
    EXPECT_TRUE(a.isNetwork());
    // Written back, it reads the same.
    const PortAddress again = PortAddress::parse(a.toString());
    EXPECT_EQ(again.kind, a.kind);
    EXPECT_EQ(again.host, a.host);
    EXPECT_EQ(again.port, a.port);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Accepted, ::testing::Values(
    AddressCase{"/dev/ttyUSB0",                    Kind::Device,  "/dev/ttyUSB0", 0},
    AddressCase{"/dev/serial/../ttyS1",            Kind::Device,  "/dev/ttyS1", 0},
    AddressCase{"/dev/serial/by-id/usb-x:1.0-port0", Kind::Device, "/dev/serial/by-id/usb-x:1.0-port0", 0},
    AddressCase{"tcp://127.0.0.1:4001",            Kind::Tcp,     "127.0.0.1", 4001},
    AddressCase{"tcp://encoder7.example:1",        Kind::Tcp,     "encoder7.example", 1},
    AddressCase{"tcp://localhost:65535",           Kind::Tcp,     "localhost", 65535},
    AddressCase{"rfc2217://cams-2.example:7000",   Kind::Rfc2217, "cams-2.example", 7000},
    AddressCase{"rfc2217://[::1]:7000",            Kind::Rfc2217, "::1", 7000},
    AddressCase{"tcp://[fe80::1:2]:23",            Kind::Tcp,     "fe80::1:2", 23},
    AddressCase{"rfc2217://[::ffff:127.0.0.1]:9", Kind::Rfc2217, "::ffff:127.0.0.1", 9},
    AddressCase{"tcp://127.0.0.255:00080",         Kind::Tcp,     "127.0.0.255", 80}));

class Refused : public ::testing::TestWithParam<const char*> {};

// A refused value is neither a device nor a network address, and it writes back as an empty
// string.
TEST_P(Refused, MapsToNothing) {
  const PortAddress a = PortAddress::parse(QString::fromUtf8(GetParam()));
  EXPECT_TRUE(a.refused());
  EXPECT_FALSE(a.isNetwork());
  EXPECT_TRUE(a.toString().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, Refused, ::testing::Values(
    "",
    "ttyUSB0",                            // relative
    "dev/ttyS0",
    ":/dev/ttyS0",                        // a Qt resource path, not a device
    "udp://127.0.0.1:4001",               // other scheme
    "telnet://127.0.0.1:23",
    "TCP://127.0.0.1:4001",
    "tcp:/127.0.0.1:4001",
    "tcp://127.0.0.1",                    // no port
    "tcp://127.0.0.1:",
    "tcp://:4001",                        // no host
    "tcp://127.0.0.1:0",                  // out of range
    "tcp://127.0.0.1:65536",
    "tcp://127.0.0.1:123456",
    "tcp://127.0.0.1:-1",
    "tcp://127.0.0.1:+80",
    "tcp://127.0.0.1:80/",
    "tcp://127.0.0.1:80 ",
    "tcp://user@host:80",
    "tcp://host_name:80",
    "tcp://-host:80",
    "tcp://host.:80",
    "tcp://a..b:80",
    "tcp://caméra:80",
    "tcp://127.0.0.999:80",               // not an IPv4 address
    "tcp://127.1:80",
    "tcp://127.0.0.010:80",               // leading zero: octal to the resolver
    "rfc2217://127.000.0.1:80",
    "tcp://127.0.0.1.5:80",
    "tcp://::1:80",                       // IPv6 needs brackets
    "tcp://[::1]80",
    "tcp://[::1:80",
    "tcp://[127.0.0.1]:80",
    "tcp://[fe80::1%eth0]:80",            // no scope ids
    "tcp://[]:80",
    "file:///dev/ttyS0",
    "/dev/x://y"),
    [](const auto& info) { return std::to_string(info.index); });
// clang-format on

TEST(PortAddress, ANulAnywhereIsRefused) {
  // A NUL is placed inside a device path, inside IPv6 brackets and inside a host name. Each value
  // must be refused as a whole; read only up to the NUL, the first would pass as "/dev/ttyUSB0".
  const QChar nul(u'\0');
  EXPECT_TRUE(
      PortAddress::parse(QStringLiteral("/dev/ttyUSB0") + nul + QStringLiteral("x")).refused());
  EXPECT_TRUE(PortAddress::parse(QStringLiteral("rfc2217://[::1") + nul + QStringLiteral("]:7000"))
                  .refused());
  EXPECT_TRUE(
      PortAddress::parse(QStringLiteral("tcp://host") + nul + QStringLiteral(":7000")).refused());
}

}  // namespace
