// Faults on the line with the real windows: the far end going away mid-hold and coming back, a
// camera that floods the line, a second panel on the same port, and a port that is no line.
// Expected frames are worked by hand from Pelco P (the panel starts there, address "1", speed
// "32"): A0 00 <data 1..4> AF <XOR of the seven bytes before it>.
#include <gtest/gtest.h>
#include <termios.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <random>
#include <string>

#include "serial/CommTrace.h"
#include "support/GuiSupport.h"
#include "support/OpenDescriptors.h"
#include "support/ProcStatus.h"
#include "support/PtyLink.h"

namespace {

using namespace std::chrono_literals;
using gui::Bytes;
using gui::concat;
using gui::kMoreThanATick;
using gui::Panel;

const Bytes kUpP{0xA0, 0x00, 0x00, 0x08, 0x00, 0x20, 0xAF, 0x27};
const Bytes kRightP{0xA0, 0x00, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2D};
const Bytes kTeleP{0xA0, 0x00, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x2F};
const Bytes kStopP{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};
const Bytes kCallPreset1P{0xA0, 0x00, 0x00, 0x07, 0x00, 0x01, 0xAF, 0x09};

const QString kPortLost = QStringLiteral(
    "The serial port was lost. It opens again by itself when it returns, or choose it in the port "
    "list.");

// This process's resident set, in KiB.
long residentKiB() {
  const long kib = support::residentKiB();
  EXPECT_GE(kib, 0) << "no VmRSS in /proc/self/status";
  return kib;
}

// `count` copies of one frame.
Bytes repeated(const Bytes& frame, std::size_t count) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) {
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

void waitForNoBox() {
  ASSERT_TRUE(gui::eventually([] { return QApplication::activeModalWidget() == nullptr; }));
}

// Chooses an entry of the port list through its popup, as the operator does; choosing the
// entry already shown counts too.
void choosePort(Panel& panel, int index) {
  auto* com = panel.in1<QComboBox>("com");
  com->showPopup();
  QAbstractItemView* view = com->view();
  view->setCurrentIndex(view->model()->index(index, 0));
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_TRUE(gui::eventually([&] { return !view->isVisible(); }));
}

void clickTele(Panel& panel) {
  QTest::mouseClick(panel.in1("Button8"), Qt::LeftButton);
}

// Counts the attempts TComm makes to open a line.
class OpeningCounter : public CommTrace {
 public:
  void frame(const QString&, const std::uint8_t*, std::size_t) override {}
  void event(const QString&, const QString& what) override {
    if (what == QStringLiteral("opening")) {
      ++openings;
    }
  }
  int openings = 0;
};

TEST(LineFaults, FarEndClosedMidHoldIsReportedOnceAndTheNextAdapterIsTakenByItself) {
  // COM1 names whichever pseudo-terminal the camera is on now.
  auto camera = std::make_unique<PtyPair>();
  PtyLink link(*camera);
  Panel panel(gui::shippedLikeCheck(), [&link](const QString& name) {
    return name == QStringLiteral("COM1") ? link.path() : QString();
  });
  OpeningCounter trace;
  panel.form1->Comm1.setTrace(&trace);
  panel.logIn();
  ASSERT_TRUE(panel.form1->isEnabled());
  auto* up = panel.in1<HoldButton>("Button3");

  QTest::mousePress(up, Qt::LeftButton);
  EXPECT_EQ(camera->read(2 * kUpP.size(), 3s), concat({kUpP, kUpP}));
  // The adapter is pulled while the operator holds the button.
  const std::string lostDevice = camera->slavePath();
  camera->closeMaster();
  camera->closeSlave();
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_FALSE(panel.form1->Comm1.IsOpen());
  EXPECT_TRUE(descriptorsOn(lostDevice).empty()) << "the lost port is still open";

  // The hold goes on being ticked; nothing may pile up reports or attempts meanwhile: the
  // name leads nowhere, so there is nothing to try.
  gui::runFor(5 * kMoreThanATick);
  QTest::mouseRelease(up, Qt::LeftButton);
  gui::runFor(kMoreThanATick);
  EXPECT_EQ(panel.boxes.texts(), QStringList{kPortLost});
  EXPECT_EQ(trace.openings, 0);
  waitForNoBox();

  // A new adapter under the same name is taken by itself, and stops the camera first.
  camera = std::make_unique<PtyPair>();
  link.point(*camera);
  EXPECT_EQ(camera->read(kStopP.size(), 5s), kStopP);
  EXPECT_TRUE(panel.form1->Comm1.IsOpen());
  EXPECT_TRUE(camera->readUntilQuiet(kMoreThanATick).empty());

  QTest::mousePress(up, Qt::LeftButton);
  EXPECT_EQ(camera->read(2 * kUpP.size(), 3s), concat({kUpP, kUpP}));
  QTest::mouseRelease(up, Qt::LeftButton);
  EXPECT_EQ(camera->readUntilQuiet(kMoreThanATick), kStopP);
  // Choosing it in the list still reopens it at once.
  choosePort(panel, 0);
  clickTele(panel);
  EXPECT_EQ(camera->readUntilQuiet(kMoreThanATick), concat({kTeleP, kStopP}));
  EXPECT_EQ(panel.boxes.texts(), QStringList{kPortLost});
  panel.form1->Comm1.setTrace(nullptr);
}

// COM1 is a symlink to the camera's pseudo-terminal, as /dev/serial/by-id/... names an adapter.
// The adapter goes (far end closed, link removed) and comes back (a new pty, the link made
// again): the port reopens by itself. With no button held the first frame is the stop; with a
// hold on, the move simply resumes at the next tick.
struct ComeBack {
  const char* name;
  bool holdWhileGone;
  Bytes firstFrames;
};

void PrintTo(const ComeBack& c, std::ostream* out) {
  *out << c.name;
}

class DeviceComesBack : public ::testing::TestWithParam<ComeBack> {};

TEST_P(DeviceComesBack, ReopensByItself) {
  const ComeBack& c = GetParam();
  auto camera = std::make_unique<PtyPair>();
  PtyLink link(*camera);
  ASSERT_TRUE(link.valid());
  Panel panel(gui::shippedLikeCheck(), [&link](const QString& name) {
    return name == QStringLiteral("COM1") ? link.path() : QString();
  });
  OpeningCounter trace;
  panel.form1->Comm1.setTrace(&trace);
  panel.logIn();
  ASSERT_TRUE(panel.form1->isEnabled());
  auto* up = panel.in1<HoldButton>("Button3");
  QTest::mousePress(up, Qt::LeftButton);
  EXPECT_EQ(camera->read(kUpP.size(), 3s), kUpP);

  camera->closeSlave();
  camera->closeMaster();
  link.remove();
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  waitForNoBox();
  // The box ended the hold; the operator may take it up again while the port is gone.
  QTest::mouseRelease(up, Qt::LeftButton);
  if (c.holdWhileGone) {
    QTest::mousePress(up, Qt::LeftButton);
  }
  gui::runFor(kMoreThanATick);
  const int openingsWhileGone = trace.openings;

  camera = std::make_unique<PtyPair>();
  link.point(*camera);
  EXPECT_EQ(camera->read(c.firstFrames.size(), 5s), c.firstFrames);
  EXPECT_TRUE(panel.form1->Comm1.IsOpen());
  QTest::mouseRelease(up, Qt::LeftButton);
  EXPECT_EQ(panel.boxes.texts(), QStringList{kPortLost});
  EXPECT_EQ(openingsWhileGone, 0) << "nothing is tried while the port is gone";
  panel.form1->Comm1.setTrace(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceComesBack,
                         ::testing::Values(ComeBack{"NothingHeld", false, kStopP},
                                           ComeBack{"HoldOn", true, concat({kUpP, kUpP})}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineFaults, AFloodFromTheCameraLeavesTheFramesExactTheMemoryBoundedAndThePanelResponsive) {
  constexpr std::size_t kFloodBytes = 1U << 20;
  // Paced over about ten ticks, so that frames go out while it lasts.
  constexpr std::size_t kBurst = std::size_t{32} * 1024;
  constexpr auto kBurstEvery = 100ms;

  Panel panel;
  panel.logIn();
  ASSERT_TRUE(panel.form1->isEnabled());
  ASSERT_TRUE(gui::eventually([&] { return panel.form1->isActiveWindow(); }));
  // Warm the window and the line up before measuring.
  clickTele(panel);
  ASSERT_EQ(panel.quiet(), concat({kTeleP, kStopP}));
  const long residentBefore = residentKiB();

  std::mt19937 random(20240611U);
  std::vector<std::uint8_t> burst(kBurst);
  std::size_t flooded = 0;
  Bytes received;
  std::chrono::nanoseconds worstLatency{0};
  auto* right = panel.in1<HoldButton>("Button11");
  QTest::mousePress(right, Qt::LeftButton);

  QDeadlineTimer deadline(60s);
  while (flooded < kFloodBytes && !deadline.hasExpired()) {
    for (auto& b : burst) {
      b = static_cast<std::uint8_t>(random());
    }
    std::size_t sent = 0;
    QDeadlineTimer nextBurst(kBurstEvery);
    while (!nextBurst.hasExpired() || sent < burst.size()) {
      if (sent < burst.size()) {
        const ssize_t n = ::write(panel.pty.masterFd(), burst.data() + sent, burst.size() - sent);
        if (n > 0) {
          sent += static_cast<std::size_t>(n);
        }
      }
      const Bytes frames = panel.pty.read(SIZE_MAX, 1ms);
      received.insert(received.end(), frames.begin(), frames.end());
      // A posted call is how every other handler of the panel gets its turn.
      const auto posted = std::chrono::steady_clock::now();
      bool ran = false;
      QMetaObject::invokeMethod(
          qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
      ASSERT_TRUE(gui::eventually([&] { return ran; }, 10s));
      worstLatency = std::max(worstLatency, std::chrono::steady_clock::now() - posted);
      if (deadline.hasExpired()) {
        break;
      }
    }
    flooded += sent;
  }
  ASSERT_EQ(flooded, kFloodBytes);
  const std::size_t movesDuringTheFlood = received.size() / kRightP.size();
  QTest::mouseRelease(right, Qt::LeftButton);
  const Bytes rest = panel.quiet();
  received.insert(received.end(), rest.begin(), rest.end());
  const long residentAfter = residentKiB();

  // Nothing but whole move frames, then the stop; not a byte of the flood comes back.
  ASSERT_EQ(received.size() % kRightP.size(), 0u);
  ASSERT_GE(received.size(), kStopP.size());
  const std::size_t moves = received.size() / kRightP.size() - 1;
  EXPECT_EQ(received, concat({repeated(kRightP, moves), kStopP}));
  EXPECT_GE(movesDuringTheFlood, 2u) << "the repeat timer stalled under the flood";
  EXPECT_TRUE(panel.boxes.seen().empty());
  EXPECT_TRUE(panel.form1->Comm1.IsOpen());

  const long growth = residentAfter - residentBefore;
  const auto latencyMs = std::chrono::duration_cast<std::chrono::milliseconds>(worstLatency);
  std::printf(
      "flood: %zu bytes in, %zu move frames out, resident %ld -> %ld KiB, worst posted "
      "call latency %lld ms\n",
      flooded, moves, residentBefore, residentAfter, static_cast<long long>(latencyMs.count()));
  RecordProperty("resident_growth_kib", static_cast<int>(growth));
  RecordProperty("worst_latency_ms", static_cast<int>(latencyMs.count()));
  // Kept input would show as at least the flood itself.
  if (support::kResidentSizeIsJudged) {
    EXPECT_LT(growth, 512) << "KiB";
  }
  // A generous bound that only a panel frozen by its input would miss.
  EXPECT_LT(latencyMs, 1000ms);

  // And the panel still does what it is asked.
  clickTele(panel);
  EXPECT_EQ(panel.quiet(), concat({kTeleP, kStopP}));
}

TEST(LineFaults, ASecondPanelOnTheSamePortIsRefusedAndTheFirstKeepsSending) {
  Panel first;
  first.logIn();
  ASSERT_TRUE(first.form1->Comm1.IsOpen());
  const QString device = QString::fromStdString(first.pty.slavePath());

  auto second = std::make_unique<TForm1>([device](const QString&) { return QString(device); });
  TForm2 secondLogin(*second, gui::shippedLikeCheck());
  second->show();
  ASSERT_TRUE(first.boxes.waitForBoxes(1));
  EXPECT_EQ(first.boxes.texts(), QStringList{"Error opening serial port."});
  EXPECT_FALSE(second->Comm1.IsOpen());
  waitForNoBox();

  // The second panel works without sending, and its baud list leaves the first's line alone.
  auto in2 = [&](const char* name) {
    return secondLogin.findChild<QWidget*>(QString::fromLatin1(name));
  };
  Panel::typeInto(qobject_cast<QLineEdit*>(in2("Edit11")), "opr");
  Panel::typeInto(qobject_cast<QLineEdit*>(in2("Edit12")), "135");
  QTest::mouseClick(in2("Button42"), Qt::LeftButton);
  ASSERT_TRUE(second->isEnabled());
  second->findChild<QComboBox*>("bps")->setCurrentIndex(0);  // 1200
  QTest::mouseClick(second->findChild<QWidget*>("Button8"), Qt::LeftButton);
  QTest::mouseClick(second->findChild<QWidget*>("Button17"), Qt::LeftButton);
  EXPECT_TRUE(first.quiet().empty());
  EXPECT_EQ(outputSpeedOf(first.pty.slaveFd()), B9600);

  // The first goes on exactly as before.
  auto* up = first.in1<HoldButton>("Button3");
  ASSERT_TRUE(gui::eventually([&] {
    first.form1->activateWindow();
    return first.form1->isActiveWindow();
  }));
  QTest::mousePress(up, Qt::LeftButton);
  EXPECT_EQ(first.frames(2 * kUpP.size()), concat({kUpP, kUpP}));
  QTest::mouseRelease(up, Qt::LeftButton);
  EXPECT_EQ(first.quiet(), kStopP);
  QTest::mouseClick(first.in1("Button17"), Qt::LeftButton);
  EXPECT_EQ(first.quiet(), kCallPreset1P);

  // Once the first lets the port go, a panel may have it.
  first.form1->Close();
  EXPECT_FALSE(first.form1->Comm1.IsOpen());
  second->Comm1.Open();
  EXPECT_TRUE(second->Comm1.IsOpen());
  second->Close();
}

struct NotALine {
  const char* name;
  // Makes the path COM1 is mapped to, inside `dir`.
  QString (*make)(const QTemporaryDir& dir);
  const char* message;
  // What shows that nothing was written there.
  bool (*untouched)(const QString& path);
};

void PrintTo(const NotALine& c, std::ostream* out) {
  *out << c.name;
}

class PortIsNoLine : public ::testing::TestWithParam<NotALine> {};

TEST_P(PortIsNoLine, SaysWhyOnceAndThePanelWorksWithoutSending) {
  const NotALine& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = c.make(dir);
  Panel panel(gui::shippedLikeCheck(), [path](const QString& name) {
    return name == QStringLiteral("COM1") ? path : QString();
  });
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  waitForNoBox();
  EXPECT_FALSE(panel.form1->Comm1.IsOpen());

  panel.logIn();
  ASSERT_TRUE(panel.form1->isEnabled());
  auto* up = panel.in1<HoldButton>("Button3");
  QTest::mousePress(up, Qt::LeftButton);
  gui::runFor(kMoreThanATick);
  QTest::mouseRelease(up, Qt::LeftButton);
  clickTele(panel);
  QTest::mouseClick(panel.in1("Button17"), Qt::LeftButton);
  auto* speed = panel.in1<QLineEdit>("Edit2");
  Panel::typeInto(speed, "65");
  EXPECT_EQ(speed->text(), "64");
  // Choosing the port again says the same, once more, and still opens nothing.
  choosePort(panel, 0);
  ASSERT_TRUE(panel.boxes.waitForBoxes(2));
  waitForNoBox();

  EXPECT_EQ(panel.boxes.texts(), (QStringList{c.message, c.message}));
  EXPECT_TRUE(c.untouched(path));
  EXPECT_TRUE(panel.pty.readUntilQuiet().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, PortIsNoLine, ::testing::Values(
    NotALine{"RegularFile",
             [](const QTemporaryDir& d) {
               QFile f(d.filePath("ttyS0"));
               EXPECT_TRUE(f.open(QIODevice::WriteOnly));
               return f.fileName();
             },
             "File handle is not a comm handle .",
             [](const QString& p) { return QFileInfo(p).size() == 0; }},
    NotALine{"Directory",
             [](const QTemporaryDir& d) {
               EXPECT_TRUE(QDir(d.path()).mkdir("ttyS0"));
               return d.filePath("ttyS0");
             },
             "File handle is not a comm handle .",
             [](const QString& p) { return QDir(p).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }},
    NotALine{"CharacterDeviceThatIsNoTerminal",
             [](const QTemporaryDir&) { return QStringLiteral("/dev/null"); },
             "File handle is not a comm handle .",
             [](const QString& p) { return QFileInfo(p).exists(); }},
    NotALine{"MissingPath",
             [](const QTemporaryDir& d) { return d.filePath("ttyUSB7"); },
             "Error opening serial port.",
             [](const QString& p) { return !QFileInfo::exists(p); }}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
