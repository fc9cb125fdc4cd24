#include "input/keys/KeyboardControl.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>

#include "platform/Application.h"

namespace {

constexpr MoveSource kKeyboard{MoveInput::Keyboard};
const char* const kKeepsKeys = "kelvarinKeepsKeys";

struct QtKeyRow {
  int qtKey;
  bool keypad;
  KeyName key;
};

// The keypad's keys come with the keypad modifier: its digits with Num Lock on, the keys
// printed beside them (Home for 7, Up for 8, Clear for 5, ...) with it off.
// clang-format off
constexpr std::array<QtKeyRow, 42> kQtKeys{{
    {Qt::Key_F1, false, KeyName::F1},   {Qt::Key_F2, false, KeyName::F2},
    {Qt::Key_F3, false, KeyName::F3},   {Qt::Key_F4, false, KeyName::F4},
    {Qt::Key_F5, false, KeyName::F5},   {Qt::Key_F6, false, KeyName::F6},
    {Qt::Key_F7, false, KeyName::F7},   {Qt::Key_F8, false, KeyName::F8},
    {Qt::Key_F9, false, KeyName::F9},   {Qt::Key_F10, false, KeyName::F10},
    {Qt::Key_F11, false, KeyName::F11}, {Qt::Key_F12, false, KeyName::F12},
    {Qt::Key_Up, false, KeyName::Up},         {Qt::Key_Down, false, KeyName::Down},
    {Qt::Key_Left, false, KeyName::Left},     {Qt::Key_Right, false, KeyName::Right},
    {Qt::Key_PageUp, false, KeyName::PageUp}, {Qt::Key_PageDown, false, KeyName::PageDown},
    {Qt::Key_Home, false, KeyName::Home},     {Qt::Key_End, false, KeyName::End},
    {Qt::Key_0, true, KeyName::Keypad0}, {Qt::Key_Insert, true, KeyName::Keypad0},
    {Qt::Key_1, true, KeyName::Keypad1}, {Qt::Key_End, true, KeyName::Keypad1},
    {Qt::Key_2, true, KeyName::Keypad2}, {Qt::Key_Down, true, KeyName::Keypad2},
    {Qt::Key_3, true, KeyName::Keypad3}, {Qt::Key_PageDown, true, KeyName::Keypad3},
    {Qt::Key_4, true, KeyName::Keypad4}, {Qt::Key_Left, true, KeyName::Keypad4},
    {Qt::Key_5, true, KeyName::Keypad5}, {Qt::Key_Clear, true, KeyName::Keypad5},
    {Qt::Key_6, true, KeyName::Keypad6}, {Qt::Key_Right, true, KeyName::Keypad6},
    {Qt::Key_7, true, KeyName::Keypad7}, {Qt::Key_Home, true, KeyName::Keypad7},
    {Qt::Key_8, true, KeyName::Keypad8}, {Qt::Key_Up, true, KeyName::Keypad8},
    {Qt::Key_9, true, KeyName::Keypad9}, {Qt::Key_PageUp, true, KeyName::Keypad9},
    {Qt::Key_Plus, true, KeyName::KeypadPlus}, {Qt::Key_Minus, true, KeyName::KeypadMinus},
}};
// clang-format on

std::optional<KeyName> keyNameOf(const QKeyEvent& event) {
  const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
  const auto found = std::find_if(kQtKeys.begin(), kQtKeys.end(), [&](const QtKeyRow& row) {
    return row.qtKey == event.key() && row.keypad == keypad;
  });
  return found == kQtKeys.end() ? std::nullopt : std::optional<KeyName>(found->key);
}

bool isFunctionKey(KeyName key) {
  return key >= KeyName::F1 && key <= KeyName::F12;
}

std::uint64_t identityOf(const QKeyEvent& event) {
  // The scan code names the physical key whatever Num Lock or Shift make of it; offscreen
  // events have none, and the key with its keypad flag stands in.
  constexpr std::uint64_t kScanned = std::uint64_t{1} << 40;
  constexpr std::uint64_t kKeypad = std::uint64_t{1} << 32;
  if (event.nativeScanCode() != 0) {
    return kScanned | event.nativeScanCode();
  }
  return static_cast<std::uint32_t>(event.key()) |
         (event.modifiers().testFlag(Qt::KeypadModifier) ? kKeypad : 0);
}

// A text box, or a widget that says so, keeps the keys it uses while it has the focus.
bool focusKeepsKeys() {
  for (const QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
    if (qobject_cast<const QLineEdit*>(w) != nullptr ||
        qobject_cast<const QAbstractSpinBox*>(w) != nullptr || w->property(kKeepsKeys).toBool()) {
      return true;
    }
    if (w->isWindow()) {
      break;
    }
  }
  return false;
}

bool isLens(const KeyAction& action) {
  return action.kind == KeyAction::Kind::Pad && isHoldCommand(action.pad.command);
}

LensCommand lensOf(PadCommand command) {
  switch (command) {
    case PadCommand::Wide:
      return LensCommand::Wide;
    case PadCommand::Far:
      return LensCommand::Far;
    case PadCommand::Near:
      return LensCommand::Near;
    default:
      return LensCommand::Tele;
  }
}

}  // namespace

KeyboardControl::KeyboardControl(QWidget& panel, CameraMotion& motion, const PanelInputs& inputs,
                                 PanelChoices& choices, const KeyMap& keys)
    : panel_(panel), motion_(motion), inputs_(inputs), choices_(choices), keys_(keys) {
  pairWait_.setSingleShot(true);
  pairWait_.setTimerType(Qt::PreciseTimer);
  connect(&pairWait_, &QTimer::timeout, this,
          [this] { application::guard([this] { settleDue(); }); });
  // Keys go to whichever widget has the focus: the application's filter sees them first.
  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
    const bool ours = std::any_of(windows_.begin(), windows_.end(), [now](const auto& w) {
      return w && now != nullptr && w->windowHandle() == now;
    });
    if (!ours) {
      application::guard([this] { letGo(); });
    }
  });
}

KeyboardControl::~KeyboardControl() {
  qApp->removeEventFilter(this);
  application::guard([this] { letGo(); });
}

void KeyboardControl::addWindow(QWidget* window) {
  if (window != nullptr) {
    windows_.emplace_back(window->window());
  }
}

bool KeyboardControl::windowEnding(QObject* watched, const QEvent* event) const {
  const auto found = std::find_if(windows_.begin(), windows_.end(),
                                  [watched](const auto& w) { return w.data() == watched; });
  if (found == windows_.end() && watched != &panel_) {
    return false;
  }
  const auto* window = static_cast<const QWidget*>(watched);
  switch (event->type()) {
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowDeactivate:
      return true;
    case QEvent::EnabledChange:
      return !window->isEnabled();
    default:
      return false;
  }
}

bool KeyboardControl::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWidgetType()) {
    bool keep = false;
    application::guard(
        [&] { keep = keyEvent(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event)); });
    if (keep) {
      // Accepted too, or Qt offers it to the parent widgets, and this filter sees it again.
      event->accept();
    }
    return keep;
  }
  if (watched->isWidgetType() && windowEnding(watched, event)) {
    // Before the window's own handlers: the stop goes while the port is surely here.
    application::guard([this] { letGo(); });
  }
  return QObject::eventFilter(watched, event);
}

bool KeyboardControl::live(const QWidget* receiver) const {
  if (!panel_.isEnabled() || !panel_.isVisible() || QApplication::activePopupWidget() != nullptr) {
    return false;
  }
  const QWidget* window = receiver->window();
  return window->isActiveWindow() &&
         std::any_of(windows_.begin(), windows_.end(),
                     [window](const auto& w) { return w.data() == window; });
}

bool KeyboardControl::ours(QWidget* receiver, const QKeyEvent* event,
                           std::optional<KeyName> name) const {
  constexpr Qt::KeyboardModifiers kShortcuts =
      Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier;
  return name && !keys_[*name].none() && (event->modifiers() & kShortcuts) == 0 && live(receiver) &&
         (isFunctionKey(*name) || !focusKeepsKeys());
}

KeyboardControl::Held* KeyboardControl::heldKey(std::uint64_t identity) {
  const auto found = std::find_if(held_.begin(), held_.end(),
                                  [identity](const Held& h) { return h.identity == identity; });
  return found == held_.end() ? nullptr : &*found;
}

bool KeyboardControl::keyEvent(QWidget* receiver, QKeyEvent* event) {
  const std::uint64_t identity = identityOf(*event);
  const std::uint64_t at = event->timestamp();
  const bool pressed = event->type() == QEvent::KeyPress;
  const std::optional<KeyName> name = keyNameOf(*event);
  Held* held = heldKey(identity);
  if (held != nullptr && held->releasedAt != 0 && pressed) {
    if (held->releasedAt == at) {
      // The release was half of an autorepeat pair: the key is still down.
      held->releasedAt = 0;
      return true;
    }
    // A new press after a real release: the release acts first.
    settle(static_cast<std::size_t>(held - held_.data()), held->releasedAt);
    held = nullptr;
  }
  if (event->isAutoRepeat() || (pressed && held != nullptr && held->live)) {
    // A key held repeats: nothing is sent, nothing is restarted, and no window sees it.
    return held != nullptr || ours(receiver, event, name);
  }
  if (!pressed) {
    if (held == nullptr) {
      // A key down before the window could take it (held through the login): a press with
      // this time is its repeat, and Qt does not always flag it.
      if (at != 0 && name) {
        remember(identity, at);
      }
      return ours(receiver, event, name);
    }
    if (held->live && at != 0) {
      held->releasedAt = at;
      held->waitsUntil = std::chrono::steady_clock::now() + kRepeatPairWait;
      waitForPairs();
    } else {
      settle(static_cast<std::size_t>(held - held_.data()), at);
    }
    return true;
  }
  if (!ours(receiver, event, name)) {
    return false;
  }
  const auto late = std::find_if(released_.begin(), released_.end(), [&](const Released& r) {
    return r.identity == identity && r.at == at && at != 0;
  });
  if (late != released_.end()) {
    // The pair's press came after the wait: the key is down still, but its hold has ended.
    released_.erase(late);
    held_.push_back(Held{identity, keys_[*name], false});
    return true;
  }
  if (held != nullptr) {
    // Pressed anew after its hold ended otherwise (its release went elsewhere).
    held_.erase(held_.begin() + (held - held_.data()));
  }
  const KeyAction& action = keys_[*name];
  held_.push_back(Held{identity, action, true});
  press(action);
  return true;
}

void KeyboardControl::settle(std::size_t index, std::uint64_t at) {
  const Held gone = held_[index];
  held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
  remember(gone.identity, at);
  if (gone.live) {
    release(gone.action);
  }
}

void KeyboardControl::remember(std::uint64_t identity, std::uint64_t at) {
  // A pair's press follows its release at once: the latest few keys are enough.
  constexpr std::size_t kKept = 16;
  std::erase_if(released_, [identity](const Released& r) { return r.identity == identity; });
  if (released_.size() >= kKept) {
    released_.erase(released_.begin());
  }
  released_.push_back(Released{identity, at});
}

void KeyboardControl::settleDue() {
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < held_.size();) {
    if (held_[i].releasedAt != 0 && held_[i].waitsUntil <= now) {
      settle(i, held_[i].releasedAt);
    } else {
      ++i;
    }
  }
  waitForPairs();
}

void KeyboardControl::waitForPairs() {
  std::optional<std::chrono::steady_clock::time_point> next;
  for (const Held& h : held_) {
    if (h.releasedAt != 0 && (!next || h.waitsUntil < *next)) {
      next = h.waitsUntil;
    }
  }
  if (!next) {
    pairWait_.stop();
    return;
  }
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
  pairWait_.start(std::max(left, std::chrono::milliseconds(1)));
}

void KeyboardControl::press(const KeyAction& action) {
  switch (action.kind) {
    case KeyAction::Kind::Move:
      steer(true);
      return;
    case KeyAction::Kind::Stop:
      stopAll();
      return;
    case KeyAction::Kind::Pad:
      break;
  }
  const PadAction& pad = action.pad;
  switch (pad.command) {
    case PadCommand::None:
      return;
    case PadCommand::CallPreset:
      motion_.CallPreset(pad.preset);
      return;
    case PadCommand::Auto:
      motion_.SendAuto();
      return;
    case PadCommand::Tele:
    case PadCommand::Wide:
    case PadCommand::Far:
    case PadCommand::Near:
      zoom(true);
      return;
    case PadCommand::NextCamera:
    case PadCommand::PreviousCamera:
      if (const auto next = neighbourAddress(inputs_.addressIndex(), pad.command)) {
        choices_.chooseAddress(*next);
      }
      return;
  }
}

void KeyboardControl::release(const KeyAction& action) {
  if (action.kind == KeyAction::Kind::Move) {
    steer(false);
  } else if (isLens(action)) {
    zoom(false);
  }
}

bool KeyboardControl::holdsMove() const {
  return motion_.HoldsMove(kKeyboard);
}

bool KeyboardControl::holdsLens() const {
  return motion_.HoldsLens(kKeyboard);
}

void KeyboardControl::spend(KeyAction::Kind kind, bool lens) {
  for (Held& h : held_) {
    if (h.action.kind == kind && (!lens || isLens(h.action))) {
      h.live = false;
    }
  }
}

void KeyboardControl::steer(bool pressed) {
  std::vector<Direction> moves;
  for (const Held& h : held_) {
    if (h.live && h.action.kind == KeyAction::Kind::Move) {
      moves.push_back(h.action.move);
    }
  }
  const Direction wanted = heldMove(moves);
  if (wanted == moving_ && (!pressed || holdsMove())) {
    return;
  }
  if (!pressed && moving_ != Direction::None && !holdsMove()) {
    // Another source took the hold, or the cap ended it: letting a key go does not take it
    // back, and the keys still down act again only once pressed anew.
    spend(KeyAction::Kind::Move, false);
    moving_ = Direction::None;
    motion_.Release(kKeyboard);
    return;
  }
  moving_ = wanted;
  if (wanted == Direction::None) {
    motion_.Release(kKeyboard);
  } else {
    motion_.Press(kKeyboard, wanted);
  }
}

void KeyboardControl::zoom(bool pressed) {
  std::optional<LensCommand> wanted;
  for (const Held& h : held_) {
    if (h.live && isLens(h.action)) {
      wanted = lensOf(h.action.pad.command);
    }
  }
  if (wanted == lens_ && (!pressed || holdsLens())) {
    return;
  }
  if (!pressed && lens_ && !holdsLens()) {
    spend(KeyAction::Kind::Pad, true);
    lens_.reset();
    motion_.EndLens(kKeyboard);
    return;
  }
  lens_ = wanted;
  if (wanted) {
    motion_.StartLens(kKeyboard, *wanted);
  } else {
    motion_.EndLens(kKeyboard);
  }
}

void KeyboardControl::stopAll() {
  // The stop key ends every hold, whoever holds it, as any stop does; the keys still down have
  // let go, so that a key pressed anew moves again.
  spend(KeyAction::Kind::Move, false);
  spend(KeyAction::Kind::Pad, true);
  moving_ = Direction::None;
  lens_.reset();
  motion_.Sendstop();
  motion_.Release(kKeyboard);
  motion_.EndLens(kKeyboard);
}

void KeyboardControl::letGo() {
  // What is still down is forgotten: its release may go to another window, and a press that
  // follows is a new one.
  held_.clear();
  released_.clear();
  pairWait_.stop();
  moving_ = Direction::None;
  lens_.reset();
  motion_.EndInput(kKeyboard);
}
