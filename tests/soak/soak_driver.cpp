// The long run: the real panel (both windows, offscreen) driven by a script of random operator
// actions through Qt Test's mouse and key events, its COM1 on the virtual camera's
// pseudo-terminal. Every frame the panel should send is worked out here from the protocol and
// the actions, and each one the camera reports must be the next of them: nothing missing,
// nothing extra, nothing out of order, every frame valid. The resident size of this process,
// which is the panel's, must stay flat from the first stretch of the run to the last.
//
//   soak_driver [--seconds N] [--seed N] [--sim PATH] [--config FILE]
//
// Exit status 0 when everything held, 1 when something did not, 2 for a bad command line.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Credentials.h"
#include "platform/Settings.h"
#include "ui/HoldButton.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using Payload = std::array<std::uint8_t, 4>;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine: the resident size is printed, not judged.
constexpr bool kJudgeResidentSize = false;
#else
constexpr bool kJudgeResidentSize = true;
#endif
// How much the resident size may grow from the first stretch of the run to the last.
constexpr long kFlatResidentKiB = 2048;
constexpr auto kResidentSampleEvery = 2s;

// ---- The protocol, worked from the published frame layouts (not from the panel's encoder).

enum Protocol { kPelcoD = 0, kPelcoP = 1, kB01 = 2, kSL = 3 };

// Pelco D: FF addr c1 c2 d1 d2 sum(addr..d2); address index + 1.
// Pelco P: A0 addr d1 d2 d3 d4 AF xor(A0..AF); the address index itself.
std::optional<Bytes> frameFor(int protocol, int addressIndex, const Payload& p) {
  if (protocol == kPelcoD) {
    Bytes f{0xFF, static_cast<std::uint8_t>(addressIndex + 1), p[0], p[1], p[2], p[3], 0};
    f[6] = static_cast<std::uint8_t>(f[1] + f[2] + f[3] + f[4] + f[5]);
    return f;
  }
  if (protocol == kPelcoP) {
    Bytes f{0xA0, static_cast<std::uint8_t>(addressIndex), p[0], p[1], p[2], p[3], 0xAF, 0};
    for (int i = 0; i < 7; ++i) {
      f[7] = static_cast<std::uint8_t>(f[7] ^ f[i]);
    }
    return f;
  }
  return std::nullopt;
}

// The command payloads. Focus differs between the two protocols.
const Payload kStop{0x00, 0x00, 0x00, 0x00};
const Payload kTele{0x00, 0x20, 0x00, 0x00};
const Payload kWide{0x00, 0x40, 0x00, 0x00};
Payload farFor(int protocol) {
  return protocol == kPelcoD ? Payload{0x00, 0x80, 0x00, 0x00} : Payload{0x01, 0x00, 0x00, 0x00};
}
Payload nearFor(int protocol) {
  return protocol == kPelcoD ? Payload{0x01, 0x00, 0x00, 0x00} : Payload{0x02, 0x00, 0x00, 0x00};
}
Payload preset(std::uint8_t command, int number) {
  return {0x00, command, 0x00, static_cast<std::uint8_t>(number)};
}
constexpr std::uint8_t kSetPreset = 0x03;
constexpr std::uint8_t kClearPreset = 0x05;
constexpr std::uint8_t kCallPreset = 0x07;
const Payload kAuto{0x00, 0x05, 0x00, 0x47};

// The eight directions: button, command 2 bits (right 02, left 04, up 08, down 10), and which
// of pan and tilt carry the speed.
struct Direction {
  const char* button;
  std::uint8_t bits;
  bool pans;
  bool tilts;
};
const Direction kDirections[] = {
    {"Button9", 0x04, true, false}, {"Button11", 0x02, true, false},
    {"Button3", 0x08, false, true}, {"Button13", 0x10, false, true},
    {"Button2", 0x0C, true, true},  {"Button12", 0x14, true, true},
    {"Button4", 0x0A, true, true},  {"Button14", 0x12, true, true},
};
Payload move(const Direction& d, int speed) {
  const auto s = static_cast<std::uint8_t>(speed);
  return {0x00, d.bits, d.pans ? s : std::uint8_t{0}, d.tilts ? s : std::uint8_t{0}};
}

// The framing above against frames worked by hand, so that a slip here cannot pass for the
// panel's.
bool framingAgreesWithHandWorkedFrames() {
  struct Known {
    int protocol;
    int address;
    Payload payload;
    Bytes bytes;
  };
  const Known known[] = {
      {kPelcoD, 0, {0x00, 0x08, 0x00, 0x20}, {0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29}},
      {kPelcoP, 0, {0x00, 0x08, 0x00, 0x20}, {0xA0, 0x00, 0x00, 0x08, 0x00, 0x20, 0xAF, 0x27}},
      {kPelcoD, 254, {0x00, 0x80, 0x00, 0x00}, {0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00, 0x7F}},
      {kPelcoP, 254, {0x01, 0x00, 0x00, 0x00}, {0xA0, 0xFE, 0x01, 0x00, 0x00, 0x00, 0xAF, 0xF0}},
      {kPelcoD, 0, {0x00, 0x05, 0x00, 0x47}, {0xFF, 0x01, 0x00, 0x05, 0x00, 0x47, 0x4D}},
      {kPelcoD, 0, {0x00, 0x12, 0x40, 0x40}, {0xFF, 0x01, 0x00, 0x12, 0x40, 0x40, 0x93}},
      {kPelcoP, 0, {0x00, 0x07, 0x00, 0x01}, {0xA0, 0x00, 0x00, 0x07, 0x00, 0x01, 0xAF, 0x09}},
  };
  for (const Known& k : known) {
    if (frameFor(k.protocol, k.address, k.payload) != k.bytes) {
      return false;
    }
  }
  return true;
}

std::string hex(const Bytes& bytes) {
  std::string out;
  char b[4];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", v);
    out += b;
  }
  return out;
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

void runFor(std::chrono::milliseconds duration) {
  QDeadlineTimer deadline(duration);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qSleep(1);
  }
}

template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  while (!done()) {
    if (deadline.hasExpired()) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qSleep(1);
  }
  return true;
}

struct Options {
  int seconds = 30 * 60;
  unsigned seed = 0;
  bool seedGiven = false;
  QString sim = QStringLiteral(KELVARIN_SIM_BINARY);
  QString config = QStringLiteral(KELVARIN_SHIPPED_CONFIG);
};

std::optional<Options> parse(const QStringList& args) {
  Options o;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool hasValue = i + 1 < args.size();
    bool ok = true;
    if (a == "--seconds" && hasValue) {
      o.seconds = args[++i].toInt(&ok);
      ok = ok && o.seconds > 0;
    } else if (a == "--seed" && hasValue) {
      o.seed = args[++i].toUInt(&ok);
      o.seedGiven = true;
    } else if (a == "--sim" && hasValue) {
      o.sim = args[++i];
    } else if (a == "--config" && hasValue) {
      o.config = args[++i];
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr,
                   "usage: soak_driver [--seconds N] [--seed N] [--sim PATH] [--config FILE]\n");
      return std::nullopt;
    }
  }
  if (!o.seedGiven) {
    o.seed = std::random_device{}();
  }
  return o;
}

// The camera: kelvarin-sim --json on a pseudo-terminal of its own; each frame line it prints
// is checked against the next expected frame.
class Camera {
 public:
  static constexpr std::size_t kResyncWindow = 16;

  bool start(const QString& program, const QString& pathFile) {
    process_.setProgram(program);
    process_.setArguments({"--json", "--path-file", pathFile});
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    process_.start();
    if (!process_.waitForStarted(10000)) {
      return false;
    }
    const bool written = eventually([&] { return QFile::exists(pathFile); }, 10s);
    QFile file(pathFile);
    if (!written || !file.open(QIODevice::ReadOnly)) {
      return false;
    }
    device_ = QString::fromLocal8Bit(file.readAll()).trimmed();
    return !device_.isEmpty();
  }

  int stop() {
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished(5000);
      return -1;
    }
    readLines();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

  const QString& device() const { return device_; }

  void expect(const Bytes& frame) {
    expected_.push_back(frame);
    ++expectedTotal_;
  }
  bool caughtUp() const { return expected_.empty(); }

  std::size_t expectedTotal() const { return expectedTotal_; }
  std::size_t matched() const { return matched_; }
  std::size_t wrong() const { return wrong_; }
  std::size_t extra() const { return extra_; }
  std::size_t invalid() const { return invalid_; }
  std::size_t missing() const { return skipped_ + expected_.size(); }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  void readLines() {
    while (process_.canReadLine()) {
      const QByteArray line = process_.readLine().trimmed();
      if (!line.isEmpty()) {
        check(line);
      }
    }
  }

  void check(const QByteArray& line) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    const std::string got = o.value("bytes").toString().toStdString();
    if (o.value("kind").toString() != "frame" || !o.value("valid").toBool()) {
      ++invalid_;
      note("not a valid frame: " + line.toStdString());
    }
    if (expected_.empty()) {
      ++extra_;
      note("extra frame " + got);
      return;
    }
    if (hex(expected_.front()) == got) {
      expected_.pop_front();
      ++matched_;
      return;
    }
    // Out of step: a frame that is one of the next few expected means those before it went
    // missing; anything else is a frame nobody asked for. Either way the rest is still
    // compared in step, so one fault is reported once.
    note("after " + std::to_string(matched_) + " frames in order: expected " +
         hex(expected_.front()) + ", got " + got);
    for (std::size_t k = 1; k < std::min<std::size_t>(expected_.size(), kResyncWindow); ++k) {
      if (hex(expected_[k]) == got) {
        skipped_ += k;
        expected_.erase(expected_.begin(), expected_.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        ++matched_;
        return;
      }
    }
    ++wrong_;
  }

  void note(std::string problem) {
    if (problems_.size() < 20) {
      problems_.push_back(std::move(problem));
    }
  }

  QProcess process_;
  QString device_;
  std::deque<Bytes> expected_;
  std::size_t expectedTotal_ = 0;
  std::size_t matched_ = 0;
  std::size_t wrong_ = 0;
  std::size_t skipped_ = 0;
  std::size_t extra_ = 0;
  std::size_t invalid_ = 0;
  std::vector<std::string> problems_;
};

// The operator: what the panel's controls hold, as the script set them, and the actions.
class Operator {
 public:
  Operator(TForm1& form1, TForm2& form2, Camera& camera, unsigned seed)
      : form1_(form1), form2_(form2), camera_(camera), random_(seed) {
    // Runs after the panel's own tick handler: a held direction has just been sent.
    QObject::connect(&form1_.Timer2, &QTimer::timeout, [this] {
      if (held_ != nullptr) {
        expect(move(*held_, speed_));
      }
    });
    for (const Direction& d : kDirections) {
      QObject::connect(button(d.button), &HoldButton::holdLost, [this, &d] {
        problem(std::string("the hold on ") + d.button + " was lost");
      });
    }
    QObject::connect(&form1_.Comm1, &TComm::portLost, [this] { problem("the port was lost"); });
    QObject::connect(&boxWatch_, &QTimer::timeout, [this] { answerBoxes(); });
    boxWatch_.start(20);
  }

  bool logIn() {
    type(in2<QLineEdit>("Edit11"), "opr");
    type(in2<QLineEdit>("Edit12"), "135");
    QTest::mouseClick(in2<QPushButton>("Button42"), Qt::LeftButton);
    return eventually([&] { return form1_.isEnabled() && !form2_.isVisible(); }, 10s);
  }

  // One of every action, so that what the first use of each allocates is behind the baseline.
  void warmUp() {
    holdDirection(0, 400ms);
    for (const char* b : {"Button8", "Button7", "Button5", "Button6"}) {
      zoomOrFocus(b, 50ms);
    }
    autoPress();
    presetCommand("Button19", 5);
    presetCommand("Button17", 5);
    presetCommand("Button1", 5);
    chooseFromList("protocol", kPelcoD);
    chooseFromList("address", 9);
    typeSpeed(20);
    holdDirection(4, 400ms);
    chooseFromList("protocol", kPelcoP);
    chooseFromList("address", 0);
    typeSpeed(32);
  }

  // One random action, then a short pause.
  void step() {
    const int pick = pickIn(0, 99);
    if (pick < 35) {
      holdDirection(pickIn(0, 7), pickDuration());
    } else if (pick < 55) {
      const char* buttons[] = {"Button8", "Button7", "Button5", "Button6"};
      zoomOrFocus(buttons[pickIn(0, 3)], std::chrono::milliseconds(pickIn(0, 600)));
    } else if (pick < 60) {
      autoPress();
    } else if (pick < 72) {
      const char* buttons[] = {"Button19", "Button17", "Button1"};
      presetCommand(buttons[pickIn(0, 2)], pickIn(0, 9) == 0 ? pickIn(129, 999) : pickIn(0, 128));
    } else if (pick < 79) {
      // Mostly the two framed protocols; now and then one that sends nothing.
      const int p = pickIn(0, 9);
      chooseFromList("protocol", p < 4 ? kPelcoD : p < 8 ? kPelcoP : p == 8 ? kB01 : kSL);
    } else if (pick < 86) {
      chooseFromList("address", pickIn(0, 9) < 7 ? pickIn(0, 254) : pickIn(0, 3) * 84 + 2);
    } else if (pick < 93) {
      typeSpeed(pickIn(0, 9) == 0 ? pickIn(65, 99) : pickIn(0, 64));
    } else {
      runFor(std::chrono::milliseconds(pickIn(100, 1200)));
    }
    ++actions_;
    runFor(std::chrono::milliseconds(pickIn(0, 250)));
  }

  std::size_t actions() const { return actions_; }
  const std::map<std::string, std::size_t>& counts() const { return counts_; }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  template <typename T>
  T* in1(const char* name) {
    return form1_.findChild<T*>(QString::fromLatin1(name));
  }
  template <typename T>
  T* in2(const char* name) {
    return form2_.findChild<T*>(QString::fromLatin1(name));
  }
  HoldButton* button(const char* name) { return in1<HoldButton>(name); }

  int pickIn(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::chrono::milliseconds pickDuration() {
    // A fifth are let go within one repeat interval: those send only the stop.
    return std::chrono::milliseconds(pickIn(0, 4) == 0 ? pickIn(0, 250) : pickIn(300, 1800));
  }
  Qt::MouseButton pickMouseButton() {
    const int b = pickIn(0, 19);
    return b == 0 ? Qt::RightButton : b == 1 ? Qt::MiddleButton : Qt::LeftButton;
  }

  void expect(const Payload& payload) {
    if (auto f = frameFor(protocol_, address_, payload)) {
      camera_.expect(*f);
    }
  }

  void problem(std::string what) {
    if (problems_.size() < 20) {
      problems_.push_back(std::move(what));
    }
  }

  void ensureActive() {
    if (!eventually(
            [&] {
              if (!form1_.isActiveWindow()) {
                form1_.activateWindow();
              }
              return form1_.isActiveWindow();
            },
            5s)) {
      problem("the panel did not become the active window");
    }
  }

  static void type(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
  }

  // Press, hold for `duration` (the ticks expect their own frames), maybe change something
  // with the keyboard meanwhile, release.
  void holdDirection(int index, std::chrono::milliseconds duration) {
    const Direction& d = kDirections[index];
    ensureActive();
    const Qt::MouseButton mouse = pickMouseButton();
    QTest::mousePress(button(d.button), mouse);
    held_ = &d;
    ++counts_["hold"];
    const auto half = duration / 2;
    runFor(half);
    const int during = pickIn(0, 9);
    if (during == 0) {
      typeSpeed(pickIn(0, 64));
    } else if (during == 1) {
      stepList("protocol", pickIn(0, 1) == 0 ? -1 : 1);
    } else if (during == 2) {
      stepList("address", pickIn(0, 1) == 0 ? -1 : 1);
    }
    runFor(duration - half);
    expect(kStop);
    held_ = nullptr;
    QTest::mouseRelease(button(d.button), mouse);
  }

  void zoomOrFocus(const char* name, std::chrono::milliseconds duration) {
    const std::string b = name;
    const std::optional<Payload> press = b == "Button8"   ? std::optional(kTele)
                                         : b == "Button7" ? std::optional(kWide)
                                         : b == "Button5" ? std::optional(farFor(protocol_))
                                                          : std::optional(nearFor(protocol_));
    const Qt::MouseButton mouse = pickMouseButton();
    ensureActive();
    expect(*press);
    QTest::mousePress(button(name), mouse);
    runFor(duration);
    expect(kStop);
    QTest::mouseRelease(button(name), mouse);
    ++counts_["zoom/focus"];
  }

  void autoPress() {
    ensureActive();
    expect(kAuto);
    QTest::mousePress(button("Button10"), Qt::LeftButton);
    runFor(std::chrono::milliseconds(pickIn(0, 300)));
    QTest::mouseRelease(button("Button10"), Qt::LeftButton);
    ++counts_["auto"];
  }

  // Types the number into the preset box (held to 128) and clicks the button.
  void presetCommand(const char* name, int typed) {
    type(in1<QLineEdit>("Edit1"), QString::number(typed));
    const int number = std::min(typed, 128);
    if (in1<QLineEdit>("Edit1")->text() != QString::number(number)) {
      problem("the preset box shows " + in1<QLineEdit>("Edit1")->text().toStdString() +
              " after typing " + std::to_string(typed));
    }
    const std::string b = name;
    const std::uint8_t command = b == "Button19"   ? kSetPreset
                                 : b == "Button17" ? kCallPreset
                                                   : kClearPreset;
    expect(preset(command, number));
    QTest::mouseClick(in1<QPushButton>(name), Qt::LeftButton);
    ++counts_["preset"];
  }

  void typeSpeed(int typed) {
    type(in1<QLineEdit>("Edit2"), QString::number(typed));
    speed_ = std::min(typed, 64);
    if (in1<QLineEdit>("Edit2")->text() != QString::number(speed_)) {
      problem("the speed box shows " + in1<QLineEdit>("Edit2")->text().toStdString() +
              " after typing " + std::to_string(typed));
    }
    ++counts_["speed"];
  }

  int& modelOf(const char* list) { return std::string(list) == "protocol" ? protocol_ : address_; }

  void checkList(const char* list) {
    const int shown = in1<QComboBox>(list)->currentIndex();
    if (shown != modelOf(list)) {
      problem(std::string("the ") + list + " list shows entry " + std::to_string(shown) +
              ", the script chose " + std::to_string(modelOf(list)));
    }
  }

  // Opens the list and chooses the entry, as with the mouse; not during a hold, since the
  // popup takes the mouse.
  void chooseFromList(const char* list, int index) {
    auto* box = in1<QComboBox>(list);
    box->showPopup();
    QAbstractItemView* view = box->view();
    if (!eventually([&] { return view->isVisible(); }, 5s)) {
      problem(std::string("the ") + list + " list did not open");
    }
    view->setCurrentIndex(view->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
    if (!eventually([&] { return !view->isVisible(); }, 5s)) {
      problem(std::string("the ") + list + " list did not close");
    }
    modelOf(list) = index;
    checkList(list);
    ++counts_[list];
    // The popup's window comes and goes through the window system's own queue; let that
    // settle, as an operator's hand takes a while to get from the list to a button.
    runFor(150ms);
    ensureActive();
  }

  // One entry up or down with the arrow keys, the other hand on the keyboard during a hold.
  void stepList(const char* list, int by) {
    auto* box = in1<QComboBox>(list);
    box->setFocus();
    QTest::keyClick(box, by < 0 ? Qt::Key_Up : Qt::Key_Down);
    modelOf(list) = std::clamp(modelOf(list) + by, 0, box->count() - 1);
    checkList(list);
    ++counts_[list];
  }

  void answerBoxes() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box != nullptr && box->isVisible()) {
      problem("an error box: " + box->text().toStdString());
      box->done(QMessageBox::Ok);
    }
  }

  TForm1& form1_;
  TForm2& form2_;
  Camera& camera_;
  std::mt19937 random_;
  QTimer boxWatch_;
  int protocol_ = kPelcoP;  // as the panel starts: Pelco-P, "1", speed 32
  int address_ = 0;
  int speed_ = 32;
  const Direction* held_ = nullptr;
  std::size_t actions_ = 0;
  std::map<std::string, std::size_t> counts_;
  std::vector<std::string> problems_;
};

struct Sample {
  double seconds;
  long kib;
};

long maxIn(const std::vector<Sample>& samples, double from, double to) {
  long most = 0;
  for (const Sample& s : samples) {
    if (s.seconds >= from && s.seconds <= to) {
      most = std::max(most, s.kib);
    }
  }
  return most;
}

// The offscreen platform says so each time a window asks it for what it has no use for (a
// raise, a keyboard grab); in a run of hours that would bury the report.
QtMessageHandler gDefaultHandler = nullptr;
void dropOffscreenNotices(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text.startsWith(QStringLiteral("This plugin does not support"))) {
    return;
  }
  gDefaultHandler(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
  gDefaultHandler = qInstallMessageHandler(dropOffscreenNotices);
  QApplication app(argc, argv);
  application::Initialize();
  const auto options = parse(QCoreApplication::arguments());
  if (!options) {
    return 2;
  }
  if (!framingAgreesWithHandWorkedFrames()) {
    std::fprintf(stderr, "soak: the driver's own framing is wrong\n");
    return 1;
  }
  std::printf("soak: %d s, seed %u\n", options->seconds, options->seed);
  std::fflush(stdout);

  QTemporaryDir scratch;
  Camera camera;
  if (!scratch.isValid() || !camera.start(options->sim, scratch.filePath("camera.path"))) {
    std::fprintf(stderr, "soak: the camera did not start (%s)\n", qPrintable(options->sim));
    return 1;
  }

  const Settings settings({options->config});
  const QString device = camera.device();
  TForm1 form1([device](const QString& name) {
    return name == QStringLiteral("COM1") ? device : QString();
  });
  TForm2 form2(form1, LoginCheck::from(LoginCredentials::load(settings)));
  form1.show();
  Operator op(form1, form2, camera, options->seed);
  if (!form1.Comm1.IsOpen() || !op.logIn()) {
    std::fprintf(stderr, "soak: the panel did not open its port or let the operator in\n");
    camera.stop();
    return 1;
  }

  op.warmUp();
  const auto started = Clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(Clock::now() - started).count();
  };
  std::vector<Sample> samples{{0.0, residentKiB()}};
  auto nextSample = started + kResidentSampleEvery;
  auto nextProgress = started + 60s;
  const auto end = started + std::chrono::seconds(options->seconds);
  while (Clock::now() < end) {
    op.step();
    if (Clock::now() >= nextSample) {
      samples.push_back({elapsed(), residentKiB()});
      nextSample += kResidentSampleEvery;
    }
    if (Clock::now() >= nextProgress) {
      std::printf("soak: %.0f s, %zu actions, %zu frames expected, %zu arrived, resident %ld KiB\n",
                  elapsed(), op.actions(), camera.expectedTotal(), camera.matched(),
                  samples.back().kib);
      std::fflush(stdout);
      nextProgress += 60s;
    }
  }
  samples.push_back({elapsed(), residentKiB()});
  const double ran = elapsed();

  // Everything sent must have been reported; then a quiet spell for anything extra.
  eventually([&] { return camera.caughtUp(); }, 10s);
  runFor(1500ms);
  form1.Close();
  const int cameraExit = camera.stop();

  // The first and the last stretch of the run: a quarter of it, a minute at most.
  const double stretch = std::min(60.0, ran / 4);
  const long first = maxIn(samples, 0.0, stretch);
  const long last = maxIn(samples, ran - stretch, ran);
  const long growth = last - first;
  const bool flat = !kJudgeResidentSize || growth <= kFlatResidentKiB;

  std::printf("soak: ran %.0f s, %zu actions (", ran, op.actions());
  bool firstCount = true;
  for (const auto& [what, n] : op.counts()) {
    std::printf("%s%s %zu", firstCount ? "" : ", ", what.c_str(), n);
    firstCount = false;
  }
  std::printf(")\n");
  std::printf(
      "soak: frames expected %zu, arrived in order %zu, missing %zu, unexpected %zu, "
      "invalid %zu\n",
      camera.expectedTotal(), camera.matched(), camera.missing(), camera.wrong() + camera.extra(),
      camera.invalid());
  std::printf(
      "soak: resident first %.0f s max %ld KiB, last %.0f s max %ld KiB, growth %ld KiB "
      "(limit %ld%s)\n",
      stretch, first, stretch, last, growth, kFlatResidentKiB,
      kJudgeResidentSize ? "" : ", not judged under AddressSanitizer");
  for (const std::string& p : camera.problems()) {
    std::printf("soak: camera: %s\n", p.c_str());
  }
  for (const std::string& p : op.problems()) {
    std::printf("soak: panel: %s\n", p.c_str());
  }
  if (cameraExit != 0) {
    std::printf("soak: the camera ended with status %d\n", cameraExit);
  }

  const bool ok = camera.expectedTotal() > 0 && camera.matched() == camera.expectedTotal() &&
                  camera.wrong() == 0 && camera.missing() == 0 && camera.extra() == 0 &&
                  camera.invalid() == 0 && op.problems().empty() && flat && cameraExit == 0;
  std::printf("soak: %s\n", ok ? "PASSED" : "FAILED");
  return ok ? 0 : 1;
}
