// The [safety] group: no cap unless one is set, the cap as written, and a refused value named
// with its key and file, moves then left uncapped.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/SafetySettings.h"
#include "platform/Settings.h"

namespace {

using namespace std::chrono_literals;

struct SafetyCase {
  const char* ini;
  std::chrono::seconds cap;
  const char* shown;  // the refused text as the report quotes it; nullptr: no report
};

class SafetyFile : public ::testing::TestWithParam<SafetyCase> {
 protected:
  QTemporaryDir dir_;
};

TEST_P(SafetyFile, ReadsTheCapOrNamesWhatIsWrong) {
  const SafetyCase& c = GetParam();
  const QString path = dir_.filePath(QStringLiteral("kelvarin.conf"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(c.ini);
  file.close();

  const SafetyOptionsRead read = readSafetyOptions(Settings({path}));
  EXPECT_EQ(read.maxMove, c.cap);
  if (c.shown == nullptr) {
    EXPECT_TRUE(read.problems.isEmpty()) << read.problems.join("|").toStdString();
  } else {
    ASSERT_EQ(read.problems.size(), 1);
    EXPECT_EQ(read.problems.front(),
              QStringLiteral("MaxMoveSeconds under [safety] in %1 is \"%2\", not a whole number "
                             "of seconds from 0 to 86400: moves are not limited")
                  .arg(path, QString::fromUtf8(c.shown)));
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SafetyFile, ::testing::Values(
    SafetyCase{"[ports]\nCOM1=/dev/ttyS0\n",         0s,     nullptr},
    SafetyCase{"[safety]\nMaxMoveSeconds=0\n",        0s,     nullptr},
    SafetyCase{"[safety]\nMaxMoveSeconds=90\n",       90s,    nullptr},
    SafetyCase{"[safety]\nMaxMoveSeconds= 86400 \n",  86400s, nullptr},
    SafetyCase{"[safety]\nMaxMoveSeconds=86401\n",    0s,     "86401"},
    SafetyCase{"[safety]\nMaxMoveSeconds=-1\n",       0s,     "-1"},
    SafetyCase{"[safety]\nMaxMoveSeconds=1.5\n",      0s,     "1.5"},
    SafetyCase{"[safety]\nMaxMoveSeconds=a minute\n", 0s,     "a minute"},
    SafetyCase{"[safety]\nMaxMoveSeconds=1, 2\n",     0s,     "1, 2"}
));
// clang-format on

}  // namespace
