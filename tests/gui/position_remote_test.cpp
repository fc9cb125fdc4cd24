// Positions over remote control on the real panel, its COM1 a pseudo-terminal whose other end is
// a camera written here by hand: it answers the Pelco D position questions with its own values
// and keeps every other frame for the test. Frames worked by hand (Pelco D, address 1, sum of
// bytes 1..5):
//   ask pan/tilt/zoom   FF 01 00 51|53|55 00 00 52|54|56
//   answers             FF 01 00 59|5B|5D msb lsb sum
//   go to pan 180.00    FF 01 00 4B 46 50 E2     tilt 10.00 down (1000)  FF 01 00 4D 03 E8 39
//   go to pan 45.00     FF 01 00 4B 11 94 F1     tilt 10.00 up (35000)   FF 01 00 4D 88 B8 8E
//   go to zoom 25 %     FF 01 00 4F 40 00 90     (16384 of 65535)
//   stop                FF 01 00 00 00 00 01     move up 10              FF 01 00 08 00 0A 13
//   set preset 6        FF 01 00 03 00 06 0A
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "input/remote/RemoteControl.h"
#include "input/remote/RemoteSettings.h"
#include "support/CheapHash.h"
#include "support/GuiSupport.h"
#include "support/HexBytes.h"
#include "support/LineClient.h"
#include "ui/CamerasWindow.h"

namespace {

using namespace std::chrono_literals;
using gui::Bytes;
using support::LineClient;

const QByteArray kToken = "5e5e7a7a1c1c2b2b3d3d4e4e5f5f6a6a";
const std::string kStop = "FF 01 00 00 00 00 01";
const std::string kGoPan180 = "FF 01 00 4B 46 50 E2";
const std::string kGoTilt10Down = "FF 01 00 4D 03 E8 39";

// The camera's end of the line: answers each question with its position, keeps the rest.
class HandCamera {
 public:
  explicit HandCamera(int fd) : fd_(fd), notifier_(fd, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { readSome(); });
  }
  std::uint16_t pan = 0, tilt = 0, zoom = 0;
  bool answers = true;

  // The frames other than questions, in order, as text.
  std::vector<std::string> told() const { return told_; }
  void forget() { told_.clear(); }
  // Whether `frame` arrives within `timeout`.
  bool sees(const std::string& frame, std::chrono::milliseconds timeout = 3s) {
    return gui::eventually(
        [&] { return std::find(told_.begin(), told_.end(), frame) != told_.end(); }, timeout);
  }

 private:
  void readSome() {
    std::uint8_t buffer[256];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    for (ssize_t i = 0; i < got; ++i) {
      pending_.push_back(buffer[i]);
    }
    // The panel writes whole Pelco D frames; resynchronise on the sync byte all the same.
    while (!pending_.empty() && pending_.front() != 0xFF) {
      pending_.erase(pending_.begin());
    }
    while (pending_.size() >= 7) {
      const Bytes frame(pending_.begin(), pending_.begin() + 7);
      pending_.erase(pending_.begin(), pending_.begin() + 7);
      const std::uint8_t code = frame[3];
      if (frame[2] == 0 && (code == 0x51 || code == 0x53 || code == 0x55)) {
        if (answers) {
          answer(frame[1], static_cast<std::uint8_t>(code + 8),
                 code == 0x51   ? pan
                 : code == 0x53 ? tilt
                                : zoom);
        }
        continue;
      }
      told_.push_back(hexText(frame));
    }
  }
  void answer(std::uint8_t address, std::uint8_t reply, std::uint16_t value) {
    const std::uint8_t msb = value >> 8;
    const std::uint8_t lsb = value & 0xFF;
    const std::uint8_t frame[7] = {0xFF,
                                   address,
                                   0x00,
                                   reply,
                                   msb,
                                   lsb,
                                   static_cast<std::uint8_t>(address + reply + msb + lsb)};
    ASSERT_EQ(::write(fd_, frame, sizeof frame), 7);
  }

  int fd_;
  QSocketNotifier notifier_;
  Bytes pending_;
  std::vector<std::string> told_;
};

std::string field(const QByteArray& line, const std::string& name) {
  const std::string text = line.toStdString();
  const auto at = text.find(" " + name + "=");
  if (at == std::string::npos) {
    return "(absent)";
  }
  const auto start = at + name.size() + 2;
  return text.substr(start, text.find(' ', start) - start);
}

class PositionRemote : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    user = dir.filePath("cameras.conf");
    QFile f(user);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[COM1.1]\nPosition=yes\nPresets=positions\n[COM1.2]\nPosition=yes\n");
    f.close();
    panel.form1->useCameraFiles({user, {}});
    RemoteOptions options;
    options.address = QHostAddress::LocalHost;
    options.port = 0;
    options.tokenHash = cheapHash(kToken).toStdString();
    QString error;
    ASSERT_TRUE(panel.form1->attachRemote(options, &error)) << error.toStdString();
    port = panel.form1->remote()->serverPort();
    panel.in1<QComboBox>("protocol")->setCurrentIndex(0);  // Pelco D
    panel.logIn();
    ASSERT_TRUE(gui::eventually([&] { return panel.form1->isEnabled(); }));
    camera.emplace(panel.pty.masterFd());
  }

  std::unique_ptr<LineClient> client() {
    auto c = std::make_unique<LineClient>(port);
    c->send("auth " + kToken + "\n");
    EXPECT_EQ(c->answer(), "ok");
    return c;
  }
  QByteArray say(LineClient& c, const QByteArray& line) {
    c.send(line + "\n");
    return c.answer();
  }
  // `status` until its goto= is not `going`, or the deadline.
  QByteArray untilEnded(LineClient& c, std::chrono::milliseconds within = 10s) {
    QByteArray status;
    gui::eventually(
        [&] {
          status = say(c, "status");
          if (field(status, "goto") != "going") {
            return true;
          }
          gui::runFor(100ms);  // well within the line rate a client may keep
          return false;
        },
        within);
    return status;
  }

  gui::Panel panel;
  std::optional<HandCamera> camera;
  QTemporaryDir dir;
  QString user;
  std::uint16_t port = 0;
};

TEST_F(PositionRemote, PositionAsksAndAnswersWhatTheCameraSaid) {
  const auto c = client();
  camera->pan = 9000;
  camera->tilt = 1000;
  camera->zoom = 32768;
  const QByteArray answer = say(*c, "position");
  EXPECT_TRUE(answer.startsWith("ok ")) << answer.toStdString();
  EXPECT_EQ(field(answer, "position"), "ok");
  EXPECT_EQ(field(answer, "pan"), "90.00");
  EXPECT_EQ(field(answer, "tilt"), "-10.00");
  EXPECT_EQ(field(answer, "zoom"), "50.0");
  const QByteArray status = say(*c, "status");
  EXPECT_EQ(field(status, "pan"), "90.00") << status.toStdString();
  EXPECT_EQ(field(status, "tilt"), "-10.00");
  // Lines sent behind a `position` wait for its answer: the order holds.
  camera->answers = false;
  c->send("position\nstatus\n");
  EXPECT_EQ(c->answer(), "error no answer");
  EXPECT_TRUE(c->answer().startsWith("ok camera=1 "));
}

TEST_F(PositionRemote, AnUnansweringCameraIsToldAsSuch) {
  camera->answers = false;
  const auto c = client();
  EXPECT_EQ(field(say(*c, "status"), "position"), "unknown");
  EXPECT_EQ(say(*c, "position"), "error no answer");
}

// A go-to and each way it ends: the stop exactly when the camera must get one.
struct Ending {
  const char* what;
  std::function<void(PositionRemote&, LineClient& holder, HandCamera& cam)> end;
  std::vector<std::string> after;  // what the camera is told after the go-to frames
  const char* state;               // goto= afterwards ("" when the client is gone)
};

void PrintTo(const Ending& e, std::ostream* os) {
  *os << e.what;
}

class GoToEndings : public PositionRemote, public ::testing::WithParamInterface<Ending> {};

TEST_P(GoToEndings, StopOnlyWhenNotArrived) {
  auto holder = client();
  const auto other = client();
  ASSERT_EQ(say(*holder, "goto 180 -10"), "ok");
  ASSERT_TRUE(camera->sees(kGoTilt10Down));
  EXPECT_EQ(camera->told(), (std::vector<std::string>{kGoPan180, kGoTilt10Down}));
  EXPECT_EQ(field(say(*other, "status"), "goto"), "going");
  camera->forget();
  GetParam().end(*this, *holder, *camera);
  if (std::string(GetParam().state).empty()) {
    holder.reset();
  }
  const std::vector<std::string>& after = GetParam().after;
  if (!after.empty()) {
    ASSERT_TRUE(camera->sees(after.back(), 5s));
  }
  gui::runFor(gui::kMoreThanATick);
  // The stop may go once more when a question's answer window closes; nothing else.
  std::vector<std::string> told = camera->told();
  if (told.size() == after.size() + 1 && told.back() == kStop) {
    told.pop_back();
  }
  EXPECT_EQ(told, after);
  if (std::string(GetParam().state).empty()) {
    return;
  }
  EXPECT_EQ(field(untilEnded(*other), "goto"), GetParam().state);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, GoToEndings, ::testing::Values(
    Ending{"arrived",
           [](PositionRemote&, LineClient&, HandCamera& cam) { cam.pan = 18000; cam.tilt = 1000; },
           {}, "arrived"},
    Ending{"the camera does nothing: not reached",
           [](PositionRemote&, LineClient&, HandCamera&) {}, {kStop}, "not-reached"},
    Ending{"the client gone",
           [](PositionRemote&, LineClient&, HandCamera&) {}, {kStop}, ""},
    Ending{"another client's stop",
           [](PositionRemote& t, LineClient&, HandCamera&) {
             auto c = t.client();
             EXPECT_EQ(t.say(*c, "stop"), "ok");
           }, {kStop}, "stopped"},
    Ending{"another client's move: the stop first",
           [](PositionRemote& t, LineClient&, HandCamera&) {
             auto c = t.client();
             EXPECT_EQ(t.say(*c, "move up 10"), "ok");
             EXPECT_EQ(t.say(*c, "stop"), "ok");
           }, {kStop, "FF 01 00 08 00 0A 13", kStop}, "stopped"},
    Ending{"another camera chosen",
           [](PositionRemote& t, LineClient&, HandCamera&) {
             auto c = t.client();
             EXPECT_EQ(t.say(*c, "camera 2"), "ok");
           }, {kStop}, "stopped"},
    Ending{"the panel's ending",
           [](PositionRemote& t, LineClient&, HandCamera&) { t.panel.form1->EndEveryHold(); },
           {kStop}, "stopped"}));
// clang-format on

TEST_F(PositionRemote, PresetsKeptAsPositionsAreSavedFreshAndCalledAsGoTo) {
  const auto c = client();
  camera->pan = 4500;
  camera->tilt = 35000;
  camera->zoom = 16384;
  EXPECT_EQ(say(*c, "preset set 5 Dock"), "ok");
  // Kept in the file with its name, not in the camera: no preset frame went.
  EXPECT_TRUE(camera->told().empty()) << camera->told().front();
  CameraNames reread({user, {}});
  reread.load();
  const CameraEntry* entry = reread.entry(CameraKey{1, 1});
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->presets.at(5), "Dock");
  ASSERT_TRUE(entry->presetPositions.contains(5));
  EXPECT_NEAR(entry->presetPositions.at(5).pan, 45.0, 0.005);
  EXPECT_NEAR(entry->presetPositions.at(5).tilt, 10.0, 0.005);
  EXPECT_NEAR(entry->presetPositions.at(5).zoom, 25.0, 0.005);

  camera->pan = 0;
  camera->tilt = 0;
  EXPECT_EQ(say(*c, "preset call Dock"), "ok");
  ASSERT_TRUE(camera->sees("FF 01 00 4F 40 00 90"));
  EXPECT_EQ(camera->told(),
            (std::vector<std::string>{"FF 01 00 4B 11 94 F1", "FF 01 00 4D 88 B8 8E",
                                      "FF 01 00 4F 40 00 90"}));
  camera->pan = 4500;
  camera->tilt = 35000;
  camera->zoom = 16384;
  const QByteArray ended = untilEnded(*c);
  EXPECT_EQ(field(ended, "goto"), "arrived") << ended.toStdString();
}

TEST_F(PositionRemote, ACameraThatDoesNotAnswerKeepsThePresetByItsNumber) {
  camera->answers = false;
  const auto c = client();
  const QByteArray answer = say(*c, "preset set 6 Pier");
  EXPECT_TRUE(answer.startsWith("ok ")) << answer.toStdString();
  EXPECT_NE(answer.indexOf("kept by the camera"), -1) << answer.toStdString();
  ASSERT_TRUE(camera->sees("FF 01 00 03 00 06 0A"));
  CameraNames reread({user, {}});
  reread.load();
  const CameraEntry* entry = reread.entry(CameraKey{1, 1});
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->presets.at(6), "Pier");
  EXPECT_FALSE(entry->presetPositions.contains(6));
}

TEST_F(PositionRemote, TheCamerasWindowShowsWhatTheCameraSaidAndGoesTo) {
  camera->pan = 12345;
  camera->tilt = 1000;
  camera->zoom = 32768;
  CamerasWindow* w = panel.form1->camerasWindow();
  w->show();
  QTest::mouseClick(w->findChild<QPushButton*>("askPosition"), Qt::LeftButton);
  QLabel* shown = w->positionLabel();
  EXPECT_TRUE(gui::eventually([&] {
    return shown->text().contains(QString::fromUtf8("pan 123.45\u00B0 (")) &&
           shown->text().contains(QString::fromUtf8("tilt 10.00\u00B0 down (")) &&
           shown->text().contains(QStringLiteral("zoom 50.0 % ("));
  })) << shown->text().toStdString();

  // Go to...: pan 180, tilt 10 down, the lens left where it is.
  QTimer answer;
  answer.setInterval(5);
  QObject::connect(&answer, &QTimer::timeout, [&answer] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog->objectName() != QLatin1String("goToDialog")) {
      return;
    }
    answer.stop();
    dialog->findChild<QDoubleSpinBox*>("pan")->setValue(180);
    dialog->findChild<QDoubleSpinBox*>("tilt")->setValue(-10);
    dialog->findChild<QCheckBox*>("withZoom")->setChecked(false);
    dialog->accept();
  });
  answer.start();
  camera->forget();
  QTest::mouseClick(w->findChild<QPushButton*>("goTo"), Qt::LeftButton);
  ASSERT_TRUE(camera->sees(kGoTilt10Down));
  EXPECT_EQ(camera->told(), (std::vector<std::string>{kGoPan180, kGoTilt10Down}));
  camera->pan = 18000;
  EXPECT_TRUE(gui::eventually([&] {
    return w->findChild<QLabel*>("note")->text().contains("position reached");
  })) << w->findChild<QLabel*>("note")->text().toStdString();
  EXPECT_TRUE(camera->told().size() == 2) << "a stop after the arrival";
}

}  // namespace
