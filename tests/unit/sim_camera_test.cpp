// The virtual camera's state and its report lines, driven through the session with explicit
// times so that positions can be worked out by hand (speed byte = degrees per second).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "kelvarin-sim/Session.h"
#include "support/HexBytes.h"

namespace {

using namespace kelvarin::sim;

// Clock text that `send` passes with every frame. Readable lines begin with it, as the expected
// strings show.
constexpr const char* kClock = "12:00:01.234";

// Feeds one spaced-hex frame at time t and returns the report lines it produced.
std::vector<std::string> send(Session& s, const char* frame, double t) {
  return s.feed(hex(frame), t, kClock);
}

// Speed byte 20 is 32 degrees per second, so one second right then a stop leaves pan at 32.
TEST(SimCamera, FollowsASequenceOfCommands) {
  Session s({});
  send(s, "FF 01 00 02 20 00 23", 0.0);  // right 32
  send(s, "FF 01 00 00 00 00 01", 1.0);  // stop
  // Reads camera 1 brought forward to 5 seconds. A null result would mean the camera does not
  // exist.
  const Camera* cam = s.cameras().at(1, 5.0);
  ASSERT_NE(cam, nullptr);
  EXPECT_DOUBLE_EQ(cam->position.pan, 32.0);
  EXPECT_FALSE(cam->moving());

  // The preset stores pan 32 with tilt and zoom still 0.
  send(s, "FF 01 00 03 00 01 05", 5.0);  // set preset 1 here
  send(s, "FF 01 00 08 00 10 19", 6.0);  // up 16 ...
  send(s, "FF 01 00 20 00 00 21", 7.0);  // ... replaced by tele, which stops the tilt
  send(s, "FF 01 00 00 00 00 01", 8.0);  // stop
  cam = s.cameras().at(1, 9.0);
  // Up at 16 degrees per second from 6 to 7 gives tilt 16. The tele frame at 7 stops the tilt, and
  // the zoom then runs for one second until the stop at 8.
  EXPECT_DOUBLE_EQ(cam->position.tilt, 16.0);
  EXPECT_DOUBLE_EQ(cam->position.zoom, kLensPercentPerSecond);

  // From 32, left at 32 degrees per second for 1.5 seconds moves 48 degrees, so it passes zero and
  // reaches 360 - 16 = 344.
  send(s, "FF 01 00 04 20 00 25", 9.0);  // left 32, through zero
  cam = s.cameras().at(1, 10.5);
  EXPECT_DOUBLE_EQ(cam->position.pan, 360.0 - 16.0);
  EXPECT_TRUE(cam->moving());

  // Calling the preset brings back all three axes. By 20 seconds tilt and zoom are back at 0 and
  // pan at 32, with the camera at rest.
  send(s, "FF 01 00 07 00 01 09", 10.5);  // go to preset 1: stops and arrives
  cam = s.cameras().at(1, 20.0);
  EXPECT_EQ(cam->position, (Position{.pan = 32.0}));
  EXPECT_FALSE(cam->moving());

  // The panel's AUTO is a clear of preset 71; a plain clear removes a stored preset.
  send(s, "FF 01 00 05 00 47 4D", 21.0);
  send(s, "FF 01 00 05 00 01 07", 22.0);
  cam = s.cameras().at(1, 23.0);
  // Clearing 71 only counts an auto, while the plain clear of 1 removes the one stored preset.
  EXPECT_EQ(cam->autoCount, 1);
  EXPECT_TRUE(cam->presets.empty());
  EXPECT_EQ(send(s, "FF 01 00 07 00 01 09", 24.0).at(0),
            "12:00:01.234 Pelco-D cam 1: go to preset 1 (not stored)");
}

// A Pelco P address is one less than its camera number and a Pelco D address equals it. So P
// address 0 and D address 1 both reach camera 1, and the D stop halts the P move: tilt up 32 for
// one second gives 32. Camera 2 is never stopped, so down 8 for three seconds gives -24. Camera 3
// was never addressed.
TEST(SimCamera, EachCameraNumberIsACameraOfItsOwnWhateverTheProtocol) {
  Session s({});
  send(s, "A0 00 00 08 00 20 AF 27", 0.0);  // Pelco P address 0: cam 1, up 32
  send(s, "FF 02 00 10 00 08 1A", 0.0);     // Pelco D address 2: cam 2, down 8
  send(s, "FF 01 00 00 00 00 01", 1.0);     // Pelco D address 1 stops cam 1
  EXPECT_DOUBLE_EQ(s.cameras().at(1, 3.0)->position.tilt, 32.0);
  EXPECT_DOUBLE_EQ(s.cameras().at(2, 3.0)->position.tilt, -24.0);
  EXPECT_EQ(s.cameras().at(3, 3.0), nullptr);
}

TEST(SimCamera, ABadFrameIsReportedAndNotActedOn) {
  Session s({});
  send(s, "FF 01 00 02 20 00 23", 0.0);                       // right 32
  // Sum 01 + 00 = 01, but the frame carries 02.
  const auto lines = send(s, "FF 01 00 00 00 00 02", 1.0);    // a stop, damaged
  const auto unknown = send(s, "FF 01 00 06 20 00 27", 1.0);  // right and left
  // Sum 01 + 03 + 01 = 05, but the frame carries 06.
  const auto noStore = send(s, "FF 01 00 03 00 01 06", 1.0);  // set preset, damaged
  // Only the damaged stop's line is checked here, and it is a single line.
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0],
            "12:00:01.234 Pelco-D cam 1: INVALID bad checksum 02, expected 01 "
            "[FF 01 00 00 00 00 02]");
  EXPECT_NE(unknown.at(0).find("INVALID right and left together"), std::string::npos);
  const Camera* cam = s.cameras().at(1, 2.0);
  // The damaged stop was ignored, so the right move at 32 degrees per second runs on to 64 at two
  // seconds.
  EXPECT_DOUBLE_EQ(cam->position.pan, 64.0);  // still moving
  EXPECT_TRUE(cam->presets.empty());
  // A camera first addressed by a bad frame does not come into being.
  send(s, "FF 05 00 08 00 20 2E", 2.0);
  // Sum 05 + 08 + 20 = 2D, but the frame carries 2E. The frame is rejected, so camera 5 is never
  // created.
  EXPECT_EQ(s.cameras().at(5, 2.0), nullptr);
}

TEST(SimReport, ReadableLines) {
  Session s({});
  EXPECT_EQ(send(s, "A0 00 00 08 00 20 AF 27", 0).at(0), "12:00:01.234 Pelco-P cam 1: tilt up 32");
  EXPECT_EQ(send(s, "FF 01 00 0C 20 20 4D", 0).at(0),
            "12:00:01.234 Pelco-D cam 1: pan left 32, tilt up 32");
  // Pelco P address FE reads as cam 255, one more than the address.
  EXPECT_EQ(send(s, "A0 FE 01 00 00 00 AF F0", 0).at(0), "12:00:01.234 Pelco-P cam 255: focus far");
  EXPECT_EQ(send(s, "A0 00 00 05 00 47 AF 4D", 0).at(0),
            "12:00:01.234 Pelco-P cam 1: clear preset 71 (auto)");
  EXPECT_EQ(send(s, "A0 00 00 00 00 00 AF 0F", 0).at(0), "12:00:01.234 Pelco-P cam 1: stop");
  // Bytes that begin no frame come out as noise, with their count and bytes.
  EXPECT_EQ(send(s, "12 34", 0).at(0),
            "12:00:01.234 noise: bytes outside any frame, 2 bytes [12 34]");

  // The hex report option appends the frame's bytes in brackets to the readable line.
  Session withHex({.hex = true});
  EXPECT_EQ(send(withHex, "FF 01 00 20 00 00 21", 0).at(0),
            "12:00:01.234 Pelco-D cam 1: zoom tele [FF 01 00 20 00 00 21]");
}

// Parses one JSON report line with non-fatal checks. On bad JSON it returns an empty object, so
// the field checks after it fail as well.
QJsonObject json(const std::string& line) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
  EXPECT_TRUE(doc.isObject()) << line;
  return doc.object();
}

// Frame fields hold the frame's own speeds, pan 0 and tilt 32, while `state` holds the camera
// after the frame.
TEST(SimReport, JsonLines) {
  Session s({.json = true});
  const QJsonObject up = json(send(s, "A0 00 00 08 00 20 AF 27", 1.5).at(0));
  EXPECT_DOUBLE_EQ(up["t"].toDouble(), 1.5);
  EXPECT_EQ(up["kind"], "frame");
  EXPECT_EQ(up["protocol"], "Pelco-P");
  EXPECT_EQ(up["cam"], 1);
  EXPECT_EQ(up["address"], 0);
  EXPECT_EQ(up["command"], "tilt-up");
  EXPECT_EQ(up["flags"], QJsonArray{"tilt-up"});
  EXPECT_EQ(up["pan"], 0);
  EXPECT_EQ(up["tilt"], 32);
  EXPECT_EQ(up["bytes"], "A0 00 00 08 00 20 AF 27");
  EXPECT_EQ(up["valid"], true);
  EXPECT_FALSE(up.contains("error"));
  EXPECT_EQ(up["state"]["moving"], true);

  const QJsonObject stop = json(send(s, "FF 01 00 00 00 00 01", 2.5).at(0));
  EXPECT_EQ(stop["command"], "stop");
  EXPECT_EQ(stop["flags"], QJsonArray{});
  EXPECT_EQ(stop["address"], 1);
  // Up at 32 degrees per second from 1.5 to 2.5 seconds leaves tilt at 32.
  EXPECT_DOUBLE_EQ(stop["state"]["tilt"].toDouble(), 32.0);

  const QJsonObject diagonal = json(send(s, "FF 01 00 12 10 10 33", 3).at(0));
  EXPECT_EQ(diagonal["command"], "pan-right-tilt-down");
  // A flag combination with no single name is reported as the generic "move".
  EXPECT_EQ(json(send(s, "FF 01 00 28 00 20 49", 3).at(0))["command"], "move");
  EXPECT_EQ(json(send(s, "FF 02 01 00 00 00 03", 3).at(0))["command"], "focus-near");

  const QJsonObject set = json(send(s, "FF 01 00 03 00 01 05", 4).at(0));
  EXPECT_EQ(set["command"], "preset-set");
  EXPECT_EQ(set["preset"], 1);
  EXPECT_EQ(set["state"]["presets"], QJsonArray{1});
  // A Pelco P call of preset 1 finds the preset set over Pelco D, since both reach camera 1.
  const QJsonObject call = json(send(s, "A0 00 00 07 00 01 AF 09", 4).at(0));
  EXPECT_EQ(call["command"], "preset-call");
  EXPECT_EQ(call["found"], true);

  const QJsonObject autoClear = json(send(s, "FF 01 00 05 00 47 4D", 5).at(0));
  EXPECT_EQ(autoClear["command"], "preset-clear");
  EXPECT_EQ(autoClear["preset"], 71);
  EXPECT_EQ(autoClear["auto"], true);
  EXPECT_EQ(autoClear["state"]["autoCount"], 1);

  // Sum 01 + 08 + 20 = 29, but the frame carries 2A. An invalid frame reports no `state`.
  const QJsonObject bad = json(send(s, "FF 01 00 08 00 20 2A", 6).at(0));
  EXPECT_EQ(bad["valid"], false);
  EXPECT_EQ(bad["command"], "invalid");
  EXPECT_EQ(bad["error"], "bad checksum 2A, expected 29");
  EXPECT_FALSE(bad.contains("state"));

  const QJsonObject noise = json(send(s, "12", 7).at(0));
  EXPECT_EQ(noise["kind"], "noise");
  EXPECT_EQ(noise["bytes"], "12");
  EXPECT_EQ(noise["valid"], false);
  EXPECT_EQ(noise["error"], "bytes outside any frame");
}

// The model on a clock the test drives: each row sends frames at their times and reads the
// camera at `at`. Go-to frames are read when answering, so every row answers.
struct ModelCase {
  // One model row: frames with their send times, the time to read camera 1, and the pan, tilt,
  // zoom and motion expected then.
  const char* name;
  std::vector<std::pair<double, const char*>> sent;
  double at;
  double pan;
  double tilt;
  double zoom;
  bool moving;
  Mount mount{};
};

// Prints a failing row by its name only.
void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.name;
}

class SimModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(SimModel, IsWhereTheFramesSentIt) {
  const ModelCase& c = GetParam();
  // Answering is on, because go-to frames are read only when answering.
  Session s({}, {.answer = true}, c.mount);
  // Read every 10 ms, as a panel asking all the time would: the model must come out the same
  // however often it is worked out.
  double read = 0.0;
  // Reads the camera every 10 ms up to t. The result must not depend on how often the model is
  // advanced.
  auto readUntil = [&](double t) {
    for (; read < t; read += 0.01) {
      s.cameras().at(1, read);
    }
  };
  for (const auto& [t, frame] : c.sent) {
    readUntil(t);
    // A row whose frame is rejected is itself wrong, so this stops it before the position checks.
    ASSERT_EQ(send(s, frame, t).at(0).find("INVALID"), std::string::npos) << frame;
  }
  readUntil(c.at);
  const Camera* cam = s.cameras().at(1, c.at);
  ASSERT_NE(cam, nullptr);
  EXPECT_NEAR(cam->position.pan, c.pan, 1e-9);
  EXPECT_NEAR(cam->position.tilt, c.tilt, 1e-9);
  EXPECT_NEAR(cam->position.zoom, c.zoom, 1e-9);
  EXPECT_EQ(cam->moving(), c.moving);
}

const char* const kStopFrame = "FF 01 00 00 00 00 01";
const char* const kGoToPan180 = "FF 01 00 4B 46 50 E2";
// 23 28 is 9000 (90 degrees), with sum 01 + 4B + 23 + 28 = 97.
const char* const kGoToPan90 = "FF 01 00 4B 23 28 97";
const Mount::Limits kLimits{10.0, 350.0};

// Worked rows: a speed byte of FF is capped at 64 degrees per second, so pan is 64 after one
// second. Left at 32 from 0 wraps to 328. Tele for 5 of a 10-second full range gives zoom 50. A
// go-to of 90 degrees at 64 degrees per second needs about 1.4 seconds, so at one second it sits
// at 64 and still moving, and by two seconds it has arrived and stopped.
INSTANTIATE_TEST_SUITE_P(
    Rows, SimModel,
    ::testing::Values(
        ModelCase{"SpeedByteIsDegreesPerSecond", {{0, "FF 01 00 02 01 00 04"}}, 10, 10, 0, 0, true},
        ModelCase{"TopSpeedCapsTheByte", {{0, "FF 01 00 02 FF 00 02"}}, 1, 64, 0, 0, true},
        ModelCase{"TopSpeedSettable",
                  {{0, "FF 01 00 02 20 00 23"}},
                  1,
                  10,
                  0,
                  0,
                  true,
                  Mount{.topSpeed = 10}},
        ModelCase{"WrapsLeftThroughZero", {{0, "FF 01 00 04 20 00 25"}}, 1, 328, 0, 0, true},
        ModelCase{"HeldAtTheLowPanLimit",
                  {{0, "FF 01 00 04 20 00 25"}},
                  2,
                  10,
                  0,
                  0,
                  true,
                  Mount{.panLimits = kLimits}},
        ModelCase{"HeldAtTheHighPanLimit",
                  {{0, "FF 01 00 02 40 00 43"}},
                  10,
                  350,
                  0,
                  0,
                  true,
                  Mount{.panLimits = kLimits}},
        ModelCase{"TiltHeldAtTheHorizon",
                  {{0, "FF 01 00 08 00 20 29"}},
                  2,
                  0,
                  0,
                  0,
                  true,
                  Mount{.tiltUp = 0}},
        ModelCase{"TiltHeldStraightDown", {{0, "FF 01 00 10 00 40 51"}}, 2, 0, -90, 0, true},
        ModelCase{"ZoomOverItsFullRangeTime",
                  {{0, "FF 01 00 20 00 00 21"}, {5, kStopFrame}},
                  9,
                  0,
                  0,
                  50,
                  false,
                  Mount{.zoomSeconds = 10}},
        ModelCase{"GoToOnItsWay", {{0, kGoToPan90}}, 1, 64, 0, 0, true},
        ModelCase{"GoToArrivesAndStops", {{0, kGoToPan90}}, 2, 90, 0, 0, false},
        ModelCase{"GoToPanBeyondTheLimitsStopsAtIt",  // 355.00 = 8A AC
                  {{0, "FF 01 00 4B 8A AC 82"}},
                  8,
                  350,
                  0,
                  0,
                  false,
                  Mount{.panLimits = kLimits}},
        ModelCase{"GoToPanTheShortWayRound",  // 10 to 350 through 0: 354 after a quarter second
                  {{0, "FF 01 00 02 0A 00 0D"}, {1, kStopFrame}, {1, "FF 01 00 4B 88 B8 8C"}},
                  1.25,
                  354,
                  0,
                  0,
                  true},
        ModelCase{"GoToPanTheWayInsideTheLimits",
                  {{0, "FF 01 00 02 0A 00 0D"}, {1, kStopFrame}, {1, "FF 01 00 4B 88 B8 8C"}},
                  1.25,
                  36,
                  0,
                  0,
                  true,
                  Mount{.panLimits = kLimits}},
        ModelCase{"GoToEndedByAStop", {{0, kGoToPan180}, {1, kStopFrame}}, 5, 64, 0, 0, false},
        ModelCase{"GoToEndedByAMove",
                  {{0, kGoToPan180}, {1, "FF 01 00 08 00 10 19"}},
                  2,
                  64,
                  16,
                  0,
                  true},
        ModelCase{"GoToStopsAHandMove",
                  {{0, "FF 01 00 08 00 10 19"}, {1, kGoToPan90}},
                  3,
                  90,
                  16,
                  0,
                  false},
        ModelCase{"GoToOnOtherAxesGoOn",  // pan 90, then tilt 10 down (1000 = 03 E8)
                  {{0, kGoToPan90}, {0.5, "FF 01 00 4D 03 E8 39"}},
                  2,
                  90,
                  -10,
                  0,
                  false},
        ModelCase{"GoToTiltHeldAtTiltUp",
                  {{0, "FF 01 00 4D 88 B8 8E"}},
                  5,
                  0,
                  5,
                  0,
                  false,
                  Mount{.tiltUp = 5}},
        ModelCase{"GoToTiltCountedTheOtherWay",
                  {{0, "FF 01 00 4D 03 E8 39"}},
                  5,
                  0,
                  10,
                  0,
                  false,
                  Mount{.tiltNegative = true}},
        ModelCase{"GoToZoomAtTheZoomRate", {{0, "FF 01 00 4F 80 00 D0"}}, 1, 0, 0, 20, true},
        ModelCase{"GoToZoomArrives",  // 32768 of 65535
                  {{0, "FF 01 00 4F 80 00 D0"}},
                  5,
                  0,
                  0,
                  32768 * 100.0 / 65535,
                  false},
        ModelCase{"GoToIgnored", {{0, kGoToPan90}}, 2, 0, 0, 0, false, Mount{.ignoresGoTo = true}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
