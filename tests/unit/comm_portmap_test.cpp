// Port names to device paths through the [ports] group of the settings.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "serial/PortMap.h"
#include "support/Pty.h"

namespace {

// Fixture that gives each test a new temporary directory, so the INI files a test writes are
// removed when that test ends.
class PortMapTest : public ::testing::Test {
 protected:
  // Writes the bytes verbatim into a file inside the temporary directory and returns its path. A
  // failed open is recorded as a test failure, but the path is returned anyway.
  QString writeIni(const QString& name, const QByteArray& text) {
    QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }

  QTemporaryDir dir;
};

TEST_F(PortMapTest, NamesResolveThroughThePortsGroup) {
  // The expected values read as rules. An absent or empty entry falls back to a default, COMn to
  // /dev/ttyS(n-1): COM1 gives ttyS0 and COM4 gives ttyS3. A relative value is refused. A ".."
  // inside an absolute path is collapsed. Keys match case-sensitively, and only COM1 to COM6 are
  // names at all.
  const QString ini = writeIni(QStringLiteral("kelvarin.conf"),
                               "[ports]\n"
                               "COM2=/dev/ttyUSB0\n"
                               "COM3=ttyUSB1\n"
                               "COM4=\n"
                               "COM5=/dev/serial/../serial/by-id/usb-cam-port0\n"
                               "com6=/dev/ttyACM0\n");
  // Read by its own map below. Only tcp and rfc2217 URLs that carry an explicit port of at most
  // 65535 pass, and a bracketed IPv6 host is accepted.
  const QString net = writeIni(QStringLiteral("net.conf"),
                               "[ports]\n"
                               "COM1=tcp://encoder7.example:4001\n"
                               "COM2=rfc2217://[::1]:7000\n"
                               "COM3=udp://127.0.0.1:7000\n"
                               "COM4=rfc2217://127.0.0.1\n"
                               "COM5=tcp://127.0.0.1:65536\n"
                               "COM6=rfc2217://127.0.0.1:2217\n");
  // Only the device file is given here; net.conf feeds netMap further down.
  const PortMap map(Settings({ini}));

  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"COM1", "/dev/ttyS0"},  // no entry: the default
      {"COM2", "/dev/ttyUSB0"},
      {"COM3", ""},            // relative: refused
      {"COM4", "/dev/ttyS3"},  // empty entry: the default
      {"COM5", "/dev/serial/by-id/usb-cam-port0"},
      {"COM6", "/dev/ttyS5"},  // keys are exact: com6 is not COM6
      {"com1", ""},
      {"Com1", ""},
      {"COM0", ""},
      {"COM7", ""},
      {"COM10", ""},
      {"COM01", ""},
      {" COM1", ""},
      {"COM1 ", ""},
      {"COM", ""},
      {"", ""},
      {"/dev/ttyS0", ""},
  };
  // Each name is checked twice, directly and through the resolver callable, so both must agree on
  // every row, refused names included.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(map.devicePath(QString::fromUtf8(c.name)).toStdString(), c.path);
    EXPECT_EQ(map.resolver()(QString::fromUtf8(c.name)).toStdString(), c.path);
  }

  // Network addresses pass through; the ones the parser refuses map to nothing.
  const PortMap netMap(Settings({net}));
  const struct {
    const char* name;
    const char* to;
  } netCases[] = {
      {"COM1", "tcp://encoder7.example:4001"},
      {"COM2", "rfc2217://[::1]:7000"},
      {"COM3", ""},  // another scheme
      {"COM4", ""},  // no port
      {"COM5", ""},  // port out of range
      {"COM6", "rfc2217://127.0.0.1:2217"},
  };
  for (const auto& c : netCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(netMap.devicePath(QString::fromUtf8(c.name)).toStdString(), c.to);
  }
}

// Settings takes files in priority order. The first file wins for each key it holds and later
// files fill only the missing keys, so COM1 comes from the user file and COM2 from the system
// file.
TEST_F(PortMapTest, TheUserFileOverridesTheSystemFileKeyByKey) {
  const QString user = writeIni(QStringLiteral("user.conf"), "[ports]\nCOM1=/dev/ttyUSB3\n");
  const QString system =
      writeIni(QStringLiteral("system.conf"), "[ports]\nCOM1=/dev/ttyUSB9\nCOM2=/dev/ttyACM1\n");
  const PortMap map(Settings({user, system}));
  EXPECT_EQ(map.devicePath(QStringLiteral("COM1")), QStringLiteral("/dev/ttyUSB3"));
  EXPECT_EQ(map.devicePath(QStringLiteral("COM2")), QStringLiteral("/dev/ttyACM1"));
}

// The three names are a relative entry, a name past the known ports, and a lowercase name. Each
// resolves to nothing, so Open must throw the generic message and leave the port closed.
TEST_F(PortMapTest, ARefusedNameFailsToOpen) {
  const QString ini = writeIni(QStringLiteral("kelvarin.conf"), "[ports]\nCOM1=dev/ttyS0\n");
  TComm comm;
  comm.setPortResolver(PortMap(Settings({ini})).resolver());
  for (const char* name : {"COM1", "COM7", "com2"}) {
    SCOPED_TRACE(name);
    comm.setCommName(QString::fromUtf8(name));
    try {
      comm.Open();
      ADD_FAILURE() << "opened";
    } catch (const ECommsError& e) {
      EXPECT_STREQ(e.what(), "Error opening serial port");
    }
    EXPECT_FALSE(comm.IsOpen());
  }
}

// With no resolver set, TComm finds its settings through XDG_CONFIG_HOME. The entry names a real
// pty slave, so the open succeeds and devicePath reports it.
TEST_F(PortMapTest, WithoutAResolverTheUsersSettingsFileIsRead) {
  PtyPair pty;
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("kelvarin")));
  writeIni(
      QStringLiteral("kelvarin/kelvarin.conf"),
      QStringLiteral("[ports]\nCOM2=%1\n").arg(QString::fromStdString(pty.slavePath())).toUtf8());
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));

  TComm comm;
  comm.setCommName(QStringLiteral("COM2"));
  EXPECT_NO_THROW(comm.Open());
  EXPECT_EQ(comm.devicePath(), QString::fromStdString(pty.slavePath()));

  qputenv("XDG_CONFIG_HOME", saved);
}

}  // namespace
