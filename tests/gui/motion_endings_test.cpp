// Every ending against every input, on the real window: whatever moved the camera (a held
// mouse button, a controller's stick, a controller's zoom) and whatever ends the move or changes
// the camera under it, the last frame the camera that moved receives is its stop. COM1 and COM2
// are pseudo-terminals; the controller is SDL's own virtual one. Frames worked by hand:
//   Pelco P: A0 <entry - 1> <data 1..4> AF <XOR of bytes 0..6>   (A0 ^ AF = 0F)
//   Pelco D: FF <entry> <command 1, 2, data 1, 2> <sum of bytes 1..5>
#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>

#include "input/pad/PadMapping.h"
#include "input/pad/SdlControllers.h"
#include "support/GuiSupport.h"
#include "support/HexBytes.h"
#include "support/SdlEnvironment.h"
#include "support/VirtualPad.h"

namespace {

using namespace std::chrono_literals;
using gui::Bytes;

const Bytes kUp1 = hex("A0 00 00 08 00 20 AF 27");    // entry 1, box 32
const Bytes kStop1 = hex("A0 00 00 00 00 00 AF 0F");  // entry 1
const Bytes kTele1 = hex("A0 00 00 20 00 00 AF 2F");

// A frame as the camera on the line reads it: protocol by its first byte, camera by its second.
struct Frame {
  Bytes bytes;
  bool pelcoP() const { return bytes.front() == 0xA0; }
  int entry() const { return pelcoP() ? bytes[1] + 1 : bytes[1]; }
  bool stop() const { return bytes[2] == 0 && bytes[3] == 0 && bytes[4] == 0 && bytes[5] == 0; }
};

std::vector<Frame> framesOf(const Bytes& stream) {
  std::vector<Frame> out;
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t length = stream[at] == 0xA0 ? 8 : 7;
    if (at + length > stream.size()) {
      ADD_FAILURE() << "a cut frame at byte " << at;
      break;
    }
    out.push_back(Frame{Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                              stream.begin() + static_cast<std::ptrdiff_t>(at + length))});
    at += length;
  }
  return out;
}

// The last frame Pelco P camera 1 received, if any.
std::optional<Bytes> lastToCamera1(const Bytes& stream) {
  std::optional<Bytes> last;
  for (const Frame& f : framesOf(stream)) {
    if (f.pelcoP() && f.entry() == 1) {
      last = f.bytes;
    }
  }
  return last;
}

// What arrives until the line is quiet for more than a tick, or for at most `cap`: a hold that
// goes on (to another camera) keeps the line busy.
Bytes collect(PtyPair& line, std::chrono::milliseconds cap = 1500ms) {
  Bytes out;
  QDeadlineTimer end(cap);
  while (!end.hasExpired()) {
    Bytes frame = line.read(1, gui::kMoreThanATick);
    if (frame.empty()) {
      break;
    }
    // Whole frames only, so the cap never cuts one.
    const Bytes rest = line.read(frame.front() == 0xA0 ? 7 : 6, 1s);
    out.insert(out.end(), frame.begin(), frame.end());
    out.insert(out.end(), rest.begin(), rest.end());
  }
  return out;
}

enum class Start { MouseUp, StickUp, StickZoom };
enum class Ending {
  Address,
  ProtocolD,
  ProtocolB01,
  Port,
  DisplayLost,
  Hide,
  Disable,
  Close,
  Cap,
  Unplug,
};

struct Row {
  const char* name;
  Start start;
  Ending ending;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class Endings : public ::testing::TestWithParam<Row> {
 protected:
  Endings() {
    CommandRecord = TCommandRecord{};
    form1 = std::make_unique<TForm1>([this](const QString& name) {
      if (name == QStringLiteral("COM1")) {
        return QString::fromStdString(com1.slavePath());
      }
      return name == QStringLiteral("COM2") ? QString::fromStdString(com2.slavePath()) : QString();
    });
    form2 = std::make_unique<TForm2>(*form1, gui::shippedLikeCheck());
  }
  ~Endings() override {
    if (up != nullptr && up->isHeld()) {
      QTest::mouseRelease(up, Qt::LeftButton);
    }
  }

  template <typename T>
  T* in1(const char* name) {
    return form1->findChild<T*>(QString::fromLatin1(name));
  }

  void attachPad() {
    pad = std::make_unique<VirtualPad>();
    auto source = std::make_unique<SdlControllers>();
    SdlControllers* controllers = source.get();
    form1->attachController(std::move(source), StickSettings{});
    // The source reads SDL on a thread of its own: taken once its first look reaches the window.
    ASSERT_TRUE(gui::eventually([&] { return controllers->attached(); }));
  }

  void logIn() {
    form1->show();
    ASSERT_TRUE(gui::eventually([&] { return form2->isVisible(); }));
    gui::Panel::typeInto(form2->findChild<QLineEdit*>("Edit11"), "opr");
    gui::Panel::typeInto(form2->findChild<QLineEdit*>("Edit12"), "135");
    QTest::mouseClick(form2->findChild<QPushButton*>("Button42"), Qt::LeftButton);
    ASSERT_TRUE(gui::eventually([&] { return form1->isEnabled(); }));
  }

  void startMoving(Start start) {
    switch (start) {
      case Start::MouseUp:
        up = in1<HoldButton>("Button3");
        QTest::mousePress(up, Qt::LeftButton);
        ASSERT_EQ(com1.read(8, 2s), kUp1);  // the first tick
        break;
      case Start::StickUp:
        pad->stick(0, -32768);
        ASSERT_EQ(com1.read(8, 2s), kUp1);
        break;
      case Start::StickZoom:
        pad->button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
        ASSERT_EQ(com1.read(8, 2s), kTele1);
        break;
    }
  }

  void end(Ending ending) {
    switch (ending) {
      case Ending::Address:
        in1<QComboBox>("address")->setCurrentIndex(1);
        break;
      case Ending::ProtocolD:
        in1<QComboBox>("protocol")->setCurrentIndex(0);
        break;
      case Ending::ProtocolB01:
        in1<QComboBox>("protocol")->setCurrentIndex(2);
        break;
      case Ending::Port: {
        auto* com = in1<QComboBox>("com");
        com->setCurrentIndex(1);
        emit com->activated(1);
        break;
      }
      case Ending::DisplayLost:
        form1->StopBeforeExit();
        break;
      case Ending::Hide:
        form1->hide();
        break;
      case Ending::Disable:
        form1->setEnabled(false);
        break;
      case Ending::Close:
        form1->close();
        break;
      case Ending::Cap:
        // Set before the move started (see the test); here it only has to run out.
        gui::runFor(1500ms);
        break;
      case Ending::Unplug:
        pad->unplug();
        break;
    }
  }

  PtyPair com1;
  PtyPair com2;
  gui::BoxWatcher boxes;
  std::unique_ptr<TForm1> form1;
  std::unique_ptr<TForm2> form2;
  std::unique_ptr<VirtualPad> pad;
  HoldButton* up = nullptr;
};

TEST_P(Endings, TheCameraThatMovedGetsItsStopLast) {
  const Row& row = GetParam();
  if (row.start != Start::MouseUp) {
    ASSERT_NO_FATAL_FAILURE(attachPad());
  }
  ASSERT_NO_FATAL_FAILURE(logIn());
  if (row.ending == Ending::Cap) {
    form1->limitMoves(1s);
  }
  ASSERT_NO_FATAL_FAILURE(startMoving(row.start));
  end(row.ending);
  // A hold that goes on (to another camera, another port) goes on: the old camera's part is over.
  const Bytes seen = collect(com1);
  const Bytes onCom2 = collect(com2, 50ms);
  const std::optional<Bytes> last = lastToCamera1(seen);
  ASSERT_TRUE(last.has_value()) << "camera 1 got nothing after the ending";
  EXPECT_EQ(*last, kStop1) << hexText(seen);
  if (row.ending == Ending::Port) {
    EXPECT_TRUE(lastToCamera1(seen) == kStop1);
    EXPECT_TRUE(form1->Comm1.CommName() == QStringLiteral("COM2"));
    // The hold, when one is on, goes on to COM2's camera at the next tick.
    if (row.start != Start::StickZoom) {
      EXPECT_EQ(framesOf(onCom2).empty() ? Bytes{} : framesOf(onCom2).front().bytes, kUp1);
    }
  } else {
    EXPECT_TRUE(onCom2.empty());
  }
  if (row.ending == Ending::Cap) {
    // Capped: nothing more while the control stays held.
    EXPECT_TRUE(collect(com1).empty());
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Endings, ::testing::Values(
    Row{"mouse_address",       Start::MouseUp,   Ending::Address},
    Row{"mouse_protocol_d",    Start::MouseUp,   Ending::ProtocolD},
    Row{"mouse_protocol_b01",  Start::MouseUp,   Ending::ProtocolB01},
    Row{"mouse_port",          Start::MouseUp,   Ending::Port},
    Row{"mouse_display_lost",  Start::MouseUp,   Ending::DisplayLost},
    Row{"mouse_hide",          Start::MouseUp,   Ending::Hide},
    Row{"mouse_disable",       Start::MouseUp,   Ending::Disable},
    Row{"mouse_close",         Start::MouseUp,   Ending::Close},
    Row{"mouse_cap",           Start::MouseUp,   Ending::Cap},
    Row{"stick_address",       Start::StickUp,   Ending::Address},
    Row{"stick_protocol_d",    Start::StickUp,   Ending::ProtocolD},
    Row{"stick_protocol_b01",  Start::StickUp,   Ending::ProtocolB01},
    Row{"stick_port",          Start::StickUp,   Ending::Port},
    Row{"stick_display_lost",  Start::StickUp,   Ending::DisplayLost},
    Row{"stick_hide",          Start::StickUp,   Ending::Hide},
    Row{"stick_disable",       Start::StickUp,   Ending::Disable},
    Row{"stick_close",         Start::StickUp,   Ending::Close},
    Row{"stick_cap",           Start::StickUp,   Ending::Cap},
    Row{"stick_unplug",        Start::StickUp,   Ending::Unplug},
    Row{"zoom_unplug",         Start::StickZoom, Ending::Unplug},
    Row{"zoom_address",        Start::StickZoom, Ending::Address},
    Row{"zoom_display_lost",   Start::StickZoom, Ending::DisplayLost},
    Row{"zoom_disable",        Start::StickZoom, Ending::Disable}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
