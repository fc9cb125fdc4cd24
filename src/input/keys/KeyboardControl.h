#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "command/CameraMotion.h"
#include "command/PanelInputs.h"
#include "input/KeyBindings.h"

class QKeyEvent;
class QWidget;

// The keyboard as a source of moves of its own (MoveInput::Keyboard), for the windows added.
//
// - Keys act only while the panel is logged in (enabled) and shown, and one of the added windows
//   is the active one. A text box (QLineEdit, a spin box) or a widget with the property
//   kelvarinKeepsKeys set keeps the keys it uses while it has the focus: every key but F1..F12.
//   An open drop-down list keeps every key. Keys with Alt, Ctrl or Meta are left to the window
//   (Alt+Down opens a list); a key whose action is "none" too.
// - A move or a zoom or focus starts on the key's press and ends on its release with one stop.
//   The key's autorepeat (repeated press and release pairs under X) sends nothing: Qt flags
//   most pairs, and a release it did not flag waits kRepeatPairWait for the press of the same
//   key with the same time that makes it a pair. Move keys
//   held together combine: on each axis the one pressed last wins (Up with Left is L#U), and
//   letting one go leaves the other's direction.
// - The windows losing the focus, hiding, closing or being disabled, and every ending the
//   window knows (letGo), end what the keys hold, with the stop. A key held through such an
//   ending, or through the login, acts again only once it is released and pressed anew; so does
//   a move key whose hold another source took, or the move cap ended.
// - The keys are one source (MoveSource{Keyboard}) in the owner of motion: the latest start
//   wins, a release lets go of the keyboard's own holds only, and keypad 5 (a stop) ends every
//   hold, whoever holds it.
class KeyboardControl : public QObject {
 public:
  KeyboardControl(QWidget& panel, CameraMotion& motion, const PanelInputs& inputs,
                  PanelChoices& choices, const KeyMap& keys = KeyMap());
  ~KeyboardControl() override;
  KeyboardControl(const KeyboardControl&) = delete;
  KeyboardControl& operator=(const KeyboardControl&) = delete;

  // How long a release of a key held waits for the press that would make it an autorepeat
  // pair; that press carries the release's time, a new press a later one.
  static constexpr std::chrono::milliseconds kRepeatPairWait{50};

  // A top-level window whose keys drive the camera while it is the active window.
  void addWindow(QWidget* window);
  // Every key held lets go: what the keys hold stops, and a key still down acts again only
  // once it is pressed anew.
  void letGo();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Held {
    std::uint64_t identity;  // the physical key: its scan code where there is one
    KeyAction action;
    bool live;  // false: its hold ended otherwise; its release does nothing
    // A release seen and not yet acted on (0: none): the time it carries, and until when
    // it waits for its pair.
    std::uint64_t releasedAt = 0;
    std::chrono::steady_clock::time_point waitsUntil{};
  };
  // The last release acted on, by key: a press with its time is the key still down.
  struct Released {
    std::uint64_t identity;
    std::uint64_t at;
  };

  bool windowEnding(QObject* watched, const QEvent* event) const;
  // Whether the event is to be kept from the window.
  bool keyEvent(QWidget* receiver, QKeyEvent* event);
  // A key of ours that the window should not see either: a closed list does not take arrows.
  bool ours(QWidget* receiver, const QKeyEvent* event, std::optional<KeyName> name) const;
  bool live(const QWidget* receiver) const;
  Held* heldKey(std::uint64_t identity);
  // Acts on the release (of time `at`) of held_[index] and forgets the key.
  void settle(std::size_t index, std::uint64_t at);
  void settleDue();
  void remember(std::uint64_t identity, std::uint64_t at);
  void waitForPairs();

  void press(const KeyAction& action);
  void release(const KeyAction& action);
  // The move and the lens of the live keys held, sent when they changed; `pressed`: a key was
  // pressed (a start), not let go.
  void steer(bool pressed);
  void zoom(bool pressed);
  void stopAll();
  void spend(KeyAction::Kind kind, bool lens);
  bool holdsMove() const;
  bool holdsLens() const;

  QWidget& panel_;
  CameraMotion& motion_;
  const PanelInputs& inputs_;
  PanelChoices& choices_;
  KeyMap keys_;
  std::vector<QPointer<QWidget>> windows_;

  std::vector<Held> held_;  // in the order pressed
  std::vector<Released> released_;
  QTimer pairWait_;
  Direction moving_ = Direction::None;
  std::optional<LensCommand> lens_;
};
