#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Camera.h"
#include "Oracle.h"
#include "support/EventLoop.h"
#include "ui/HoldButton.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace soak {

using support::eventually;
using support::runFor;
using namespace std::chrono_literals;

// The operator: what the panel's controls hold, as the script set them, and the actions.
class Operator {
 public:
  Operator(TForm1& form1, TForm2& form2, Camera& camera, unsigned seed)
      : form1_(form1), form2_(form2), camera_(camera), random_(seed) {
    // Runs after the panel's own tick handler: a held direction has just been sent.
    QObject::connect(&form1_.Timer2, &QTimer::timeout, [this] {
      if (held_ != nullptr) {
        expectMove(move(*held_, speed_));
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
      if (payload == kStop) {
        owed_.reset();
      }
    }
  }
  // A move or a zoom or focus: the camera it goes to is owed a stop until it gets one.
  void expectMove(const Payload& payload) {
    if (auto f = frameFor(protocol_, address_, payload)) {
      camera_.expect(*f);
      owed_ = std::pair{protocol_, address_};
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
    expectMove(*press);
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
    const int chosen = std::clamp(modelOf(list) + by, 0, box->count() - 1);
    // Another camera or protocol under a move: the camera that moved gets its stop at once, in
    // its own protocol.
    if (chosen != modelOf(list) && owed_) {
      camera_.expect(*frameFor(owed_->first, owed_->second, kStop));
      owed_.reset();
    }
    box->setFocus();
    QTest::keyClick(box, by < 0 ? Qt::Key_Up : Qt::Key_Down);
    modelOf(list) = chosen;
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
  // The camera (protocol, address) whose last frame was a move, until it gets its stop.
  std::optional<std::pair<int, int>> owed_;
  std::size_t actions_ = 0;
  std::map<std::string, std::size_t> counts_;
  std::vector<std::string> problems_;
};

}  // namespace soak
