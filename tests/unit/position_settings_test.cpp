// The [position] group: the defaults, values as written, and a refused value named with its key
// and file, the default then kept.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "link/PositionSettings.h"
#include "platform/Settings.h"

namespace {

using namespace std::chrono_literals;

// One row of the table: the file's text as written, the three durations expected once it is read,
// and the expected start of the one problem sentence.
struct PositionCase {
  const char* ini;
  // Where a key is missing or refused, the defaults are expected: 100 ms serial, 300 ms network
  // and 5000 ms interval; IntervalMs=100 is refused, so 5000 ms stays.
  std::chrono::milliseconds serial, network, interval;
  const char* problem;  // the start of the one sentence reported; nullptr: none
};

class PositionFile : public ::testing::TestWithParam<PositionCase> {
 protected:
  // A new fixture is made for each row, so each row writes its own file into a fresh temporary
  // directory.
  QTemporaryDir dir_;
};

TEST_P(PositionFile, ReadsTheGroupOrNamesWhatIsWrong) {
  const PositionCase& c = GetParam();
  const QString path = dir_.filePath(QStringLiteral("kelvarin.conf"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The row's text goes in unchanged; each row ends its own lines.
  file.write(c.ini);
  file.close();
  const PositionOptionsRead read = readPositionOptions(Settings({path}));
  EXPECT_EQ(read.options.serialSlack, c.serial);
  EXPECT_EQ(read.options.networkSlack, c.network);
  EXPECT_EQ(read.options.interval, c.interval);
  if (c.problem == nullptr) {
    EXPECT_TRUE(read.problems.isEmpty()) << read.problems.join("|").toStdString();
  } else {
    // ASSERT stops the test before front() is read from an empty list.
    ASSERT_EQ(read.problems.size(), 1);
    EXPECT_TRUE(read.problems.front().startsWith(QString::fromUtf8(c.problem)))
        << read.problems.front().toStdString();
    // The sentence must name the file the value came from, here the temporary path.
    EXPECT_TRUE(read.problems.front().contains(path));
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, PositionFile, ::testing::Values(
    PositionCase{"[ports]\nCOM1=/dev/ttyS0\n", 100ms, 300ms, 5000ms, nullptr},
    PositionCase{"[position]\nSerialSlackMs=40\nNetworkSlackMs=900\nIntervalMs=0\n",
                 40ms, 900ms, 0ms, nullptr},
    PositionCase{"[position]\nIntervalMs=2000\n", 100ms, 300ms, 2000ms, nullptr},
    PositionCase{"[position]\nIntervalMs=100\n", 100ms, 300ms, 5000ms,
                 "IntervalMs under [position] in "},
    PositionCase{"[position]\nSerialSlackMs=0\n", 100ms, 300ms, 5000ms,
                 "SerialSlackMs under [position] in "},
    PositionCase{"[position]\nNetworkSlackMs=a lot\n", 100ms, 300ms, 5000ms,
                 "NetworkSlackMs under [position] in "}
));
// clang-format on

TEST(PositionFile, TheSentenceSaysWhatIsUsedInstead) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("kelvarin.conf"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[position]\nIntervalMs=1, 2\n");
  file.close();
  const PositionOptionsRead read = readPositionOptions(Settings({path}));
  ASSERT_EQ(read.problems.size(), 1);
  // Compared whole: the value is quoted as written, and the allowed range, 0 or 500 to 3600000,
  // shows why 100 in the table is refused as well.
  EXPECT_EQ(read.problems.front(),
            QStringLiteral("IntervalMs under [position] in %1 is \"1, 2\", not a whole number of "
                           "milliseconds from 0 or 500 to 3600000: 5000 ms is used")
                .arg(path));
}

}  // namespace
