#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "command/Protocol.h"
#include "convert/StrToInt.h"
#include "input/keys/KeyboardControl.h"
#include "input/pad/JoystickControl.h"
#include "input/remote/RemoteControl.h"
#include "link/Comm1.h"
#include "link/PositionWatch.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/StartCamera.h"
#include "ui/CamerasWindow.h"
#include "ui/EnterClicks.h"
#include "ui/HoldButton.h"
#include "ui/Look.h"
#include "ui/PositionMoves.h"
#include "ui/Unit2.h"
#include "ui_Unit1.h"

using application::guard;

namespace {

constexpr int kListItemHeight = 13;
constexpr int kPresetLimit = 128;
constexpr int kSpeedLimit = 64;

}  // namespace

// What the Cameras window may do to the panel: choose through its lists, send preset frames
// through the owner of motion.
class CamerasLink : public CamerasPanel {
 public:
  explicit CamerasLink(TForm1& panel) : panel_(panel) {}
  CameraKey selectedCamera() const override { return panel_.selectedCamera(); }
  void chooseCamera(const CameraKey& camera) override { panel_.chooseCamera(camera); }
  bool sendsPresets() const override { return panel_.sendsPresets(); }
  MoveOutcome presetFrame(PresetAction action, int number) override {
    const auto n = static_cast<std::uint8_t>(number);
    // A call goes the way every input calls, so a preset kept as a position is a go-to.
    if (action == PresetAction::Call) {
      return panel_.motion().CallPreset(n, MoveInput::Mouse);
    }
    return panel_.motion().SendPreset(action, n);
  }
  bool portPending() const override { return panel_.Comm1.switching(); }
  void whenPortReady(std::function<void(bool opened)> then) override {
    panel_.whenPortReady(std::move(then));
  }
  CameraNames& names() override { return panel_.cameraNames(); }
  void focusPanel() override {
    panel_.raise();
    panel_.activateWindow();
  }
  PositionView position(const CameraKey& camera) const override {
    return panel_.positionOf(camera);
  }
  std::chrono::milliseconds answerWindow() const override {
    return panel_.positions().answerWindow();
  }
  void askPosition(const CameraKey& camera) override {
    panel_.positions().ask(camera, [](bool) {});
  }
  MoveOutcome goTo(const PresetPosition& where, bool withZoom) override {
    return panel_.positionMoves().goTo(MoveInput::Mouse, where, withZoom);
  }
  bool savePresetPosition(const CameraKey& camera, int number, const QString& name,
                          std::function<void(bool saved, const QString& note)> done) override {
    return panel_.positionMoves().savePreset(
        camera, number, name,
        [done = std::move(done)](PositionMoves::Saved how, const QString& note) {
          done(how != PositionMoves::Saved::Failed, note);
        });
  }

 private:
  TForm1& panel_;
};

TForm1::TForm1(TComm::PortResolver resolvePort, QWidget* parent, CommTrace* trace)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()) {
  ui->setupUi(this);
  setFont(look::panelFont());
  QPalette colours = palette();
  colours.setColor(QPalette::Window, look::kDesktop);
  colours.setColor(QPalette::WindowText, Qt::white);
  setPalette(colours);
  setFixedSize(size());
  setGeometry(
      QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen()->availableGeometry()));
  // A label is as wide as its text, as the designer's self-sizing labels were; the pinned
  // font is a little wider than the one the layout was drawn with.
  for (QLabel* label : findChildren<QLabel*>()) {
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
  }
  for (QComboBox* list : {ui->protocol, ui->bps, ui->address, ui->com}) {
    list->setStyle(look::compactListStyle());
    look::setItemHeight(list, kListItemHeight);
  }

  configureComm1(Comm1);
  if (resolvePort) {
    Comm1.setPortResolver(std::move(resolvePort));
  }
  Comm1.setTrace(trace);
  Timer2.setTimerType(Qt::PreciseTimer);
  Timer2.setInterval(kRepeatInterval);
  // The names are read when first wanted: until then no camera is known to answer.
  positions_.setSetupOf([this](const CameraKey& key) {
    const CameraEntry* entry = names_ ? names_->entry(key) : nullptr;
    return entry != nullptr ? entry->position : PositionSetup{};
  });
  positions_.setSelection([this] {
    return PositionWatch::Selection{selectedCamera(), protocolIndex()};
  });
  positions_.setMoving([this] { return motion_.moving(); });
  connectHandlers();
  // Every preset call, whichever input makes it: a preset kept as a position is a go-to.
  motion_.setPresetCall([this](MoveSource source, std::uint8_t number) {
    return positionMoves().callPreset(source, number);
  });
  Timer2.start();
  guard([this] { FormCreate(); });
}

TForm1::~TForm1() {
  // A hold still on stops the camera while the port is still here. Then nothing may call back
  // into this window: its members go before Qt's own teardown hides and deletes the controls.
  application::guard([this] { EndEveryHold(); });
  delete cameras_;
  cameras_ = nullptr;
  for (QObject* child : findChildren<QObject*>()) {
    child->disconnect(this);
  }
  Comm1.disconnect(this);
  Timer2.disconnect(this);
}

void TForm1::connectHandlers() {
  // Every handler runs inside the guard: an exception ends it and goes to the error box.
  const auto on = [this](void (TForm1::*handler)()) {
    return [this, handler] { guard([this, handler] { (this->*handler)(); }); };
  };

  // Any change of the baud list, so the port always runs at the rate the list shows.
  connect(ui->bps, &QComboBox::currentIndexChanged, this, on(&TForm1::bpsChange));
  // activated, not currentIndexChanged: choosing the entry already shown reopens that port.
  connect(ui->com, &QComboBox::activated, this, on(&TForm1::comChosen));
  connect(ui->address, &QComboBox::activated, this, on(&TForm1::applyCameraFacts));
  // textChanged, not textEdited: the clamp holds for every change, the program's own included.
  connect(ui->Edit1, &QLineEdit::textChanged, this, on(&TForm1::Edit1Change));
  connect(ui->Edit2, &QLineEdit::textChanged, this, on(&TForm1::Edit2Change));

  connect(ui->Button19, &QPushButton::clicked, this, on(&TForm1::Button19Click));
  connect(ui->Button1, &QPushButton::clicked, this, on(&TForm1::Button1Click));
  connect(ui->Button17, &QPushButton::clicked, this, on(&TForm1::Button17Click));
  for (QPushButton* button : {ui->Button19, ui->Button1, ui->Button17}) {
    clickOnEnter(button);
  }

  // Press, release, and what ends the hold when the button loses the mouse instead: a
  // direction's own release, or a zoom or focus button's stop.
  struct Binding {
    HoldButton* button;
    void (TForm1::*down)();
    void (TForm1::*up)();
    void (TForm1::*lost)();
  };
  // clang-format off
  const Binding bindings[] = {
      {ui->Button9,  &TForm1::Button9MouseDown,  &TForm1::Button9MouseUp,  &TForm1::directionHoldLost},
      {ui->Button11, &TForm1::Button11MouseDown, &TForm1::Button11MouseUp, &TForm1::directionHoldLost},
      {ui->Button3,  &TForm1::Button3MouseDown,  &TForm1::Button3MouseUp,  &TForm1::directionHoldLost},
      {ui->Button13, &TForm1::Button13MouseDown, &TForm1::Button13MouseUp, &TForm1::directionHoldLost},
      {ui->Button2,  &TForm1::Button2MouseDown,  &TForm1::Button2MouseUp,  &TForm1::directionHoldLost},
      {ui->Button12, &TForm1::Button12MouseDown, &TForm1::Button12MouseUp, &TForm1::directionHoldLost},
      {ui->Button4,  &TForm1::Button4MouseDown,  &TForm1::Button4MouseUp,  &TForm1::directionHoldLost},
      {ui->Button14, &TForm1::Button14MouseDown, &TForm1::Button14MouseUp, &TForm1::directionHoldLost},
      {ui->Button10, &TForm1::Button10MouseDown, nullptr,                  nullptr},
      {ui->Button8,  &TForm1::Button8MouseDown,  &TForm1::Button8MouseUp,  &TForm1::Button8MouseUp},
      {ui->Button7,  &TForm1::Button7MouseDown,  &TForm1::Button7MouseUp,  &TForm1::Button7MouseUp},
      {ui->Button5,  &TForm1::Button5MouseDown,  &TForm1::Button5MouseUp,  &TForm1::Button5MouseUp},
      {ui->Button6,  &TForm1::Button6MouseDown,  &TForm1::Button6MouseUp,  &TForm1::Button6MouseUp},
  };
  // clang-format on
  for (const Binding& b : bindings) {
    connect(b.button, &HoldButton::mouseDown, this, on(b.down));
    if (b.up != nullptr) {
      connect(b.button, &HoldButton::mouseUp, this, on(b.up));
    }
    if (b.lost != nullptr) {
      connect(b.button, &HoldButton::holdLost, this, on(b.lost));
    }
  }

  // Whatever changes the camera, the list or a program's choice, stops a move on the old one.
  connect(ui->address, &QComboBox::currentIndexChanged, this, [this] {
    guard([this] {
      motion_.TargetChanged();
      positions_.selectionChanged();
    });
  });
  connect(ui->protocol, &QComboBox::currentIndexChanged, this, [this] {
    guard([this] {
      motion_.TargetChanged();
      positions_.selectionChanged();
    });
  });
  connect(&Comm1, &TComm::lineChanging, this,
          [this] { guard([this] { motion_.LineChanging(); }); });

  // F2: the Cameras window. A disabled panel (before the login) takes no shortcut.
  auto* cameras = new QShortcut(QKeySequence(Qt::Key_F2), this);
  connect(cameras, &QShortcut::activated, this, on(&TForm1::openCameras));

  connect(&Timer2, &QTimer::timeout, this, on(&TForm1::Timer2Timer));
  connect(&Comm1, &TComm::portLost, this, on(&TForm1::reportPortLost));
  connect(&Comm1, &TComm::openFailed, this, [this](CommsErrorKind kind, const QString& message) {
    guard([this] { portSettled(false); });
    guard([this, kind, &message] { reportOpenFailed(kind, message); });
  });
  connect(&Comm1, &TComm::opened, this, [this] { guard([this] { portSettled(true); }); });
  connect(&Comm1, &TComm::reopened, this, on(&TForm1::portReopened));
  connect(&Comm1, &TComm::serverNotice, this,
          [](const QString& m) { guard([&m] { throw Exception(m.toStdString()); }); });
}

int TForm1::protocolIndex() const {
  return ui->protocol->currentIndex();
}

int TForm1::addressIndex() const {
  return ui->address->currentIndex();
}

std::string TForm1::presetText() const {
  return ui->Edit1->text().toStdString();
}

std::string TForm1::speedText() const {
  return ui->Edit2->text().toStdString();
}

void TForm1::chooseAddress(int index) {
  if (index >= 0 && index < ui->address->count()) {
    ui->address->setCurrentIndex(index);
    applyCameraFacts();
  }
}

void TForm1::chooseProtocol(int index) {
  if (index >= 0 && index < ui->protocol->count()) {
    ui->protocol->setCurrentIndex(index);
  }
}

void TForm1::chooseBaudRate(int rate) {
  const int index = ui->bps->findText(QString::number(rate));
  if (index >= 0) {
    ui->bps->setCurrentIndex(index);
  }
}

void TForm1::applyCameraFacts() {
  CameraNames& names = cameraNames();
  names.reloadIfChanged();
  const CameraEntry* entry = names.entry(selectedCamera());
  if (entry == nullptr) {
    return;
  }
  // The protocol first: its change stops a move at the old rate too.
  if (entry->protocol) {
    chooseProtocol(*entry->protocol);
  }
  if (entry->baud) {
    chooseBaudRate(*entry->baud);
  }
}

void TForm1::FormCreate() {
  // "1".."255": an 8-bit counter from 1 until it wraps to 0.
  for (std::uint8_t n = 1; n != 0; n = static_cast<std::uint8_t>(n + 1)) {
    ui->address->addItem(QString::number(n));
  }
  ui->address->setCurrentIndex(0);
  // Double-buffered painting needs no switch: Qt paints every widget through its window's
  // backing store.
  Comm1.Open();  // ECommsError ends the creation here; the window is shown all the same
  selectBaudRate(Comm1, ui->bps->currentIndex());
}

void TForm1::attachController(std::unique_ptr<ControllerSource> source,
                              const StickSettings& settings, const PadMap& buttons) {
  joystick_ = std::make_unique<JoystickControl>(*this, motion_, *this, *this, std::move(source),
                                                settings, buttons);
}

void TForm1::attachKeyboard(const KeyMap& keys) {
  keyboard_ = std::make_unique<KeyboardControl>(*this, motion_, *this, *this, keys);
  keyboard_->addWindow(this);
  if (cameras_ != nullptr) {
    keyboard_->addWindow(cameras_);
  }
}

bool TForm1::attachRemote(const RemoteOptions& options, QString* error) {
  RemoteStatus status{[this] { return Comm1.CommName().toStdString(); },
                      [this] { return Comm1.IsOpen(); }, [this] { return Comm1.owesStop(); },
                      [this] { return Comm1.BaudRate(); }};
  auto remote = std::make_unique<RemoteControl>(motion_, *this, *this, std::move(status));
  remote->setNames(RemoteNames{[this]() -> CameraNames& { return cameraNames(); },
                               [this] { return selectedCamera(); },
                               [this] { return sendsPresets(); }});
  remote->setPositions(RemotePositions{
      [this](const CameraKey& camera) { return positionOf(camera); },
      [this](const CameraKey& camera, std::function<void(bool)> done) {
        positions().ask(camera, std::move(done));
      },
      [this](MoveSource source, std::span<const AxisGoal> goals) {
        return positionMoves().goTo(source, goals);
      },
      [this] { return positionMoves().stateWord(); },
      [this](const CameraKey& camera, int number, const QString& name,
             std::function<void(const std::string&)> done) {
        return positionMoves().savePreset(
            camera, number, name,
            [done = std::move(done)](PositionMoves::Saved how, const QString& note) {
              done(how == PositionMoves::Saved::Failed       ? "error " + note.toStdString()
                   : how == PositionMoves::Saved::AsPosition ? std::string("ok")
                                                             : "ok " + note.toStdString());
            });
      }});
  if (!remote->start(options, error)) {
    return false;
  }
  remote_ = std::move(remote);
  return true;
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt shows the window again after a minimise; the gate is for the first showing only.
  if (!shown_) {
    shown_ = true;
    guard([this] { FormShow(); });
  }
}

void TForm1::FormShow() {
  setEnabled(false);
  if (Form2 != nullptr) {
    Form2->show();
  }
}

void TForm1::logIn() {
  loggedIn_ = true;
  setEnabled(true);
}

void TForm1::Close() {
  closingByProgram_ = true;
  close();
  closingByProgram_ = false;
}

void TForm1::StopBeforeExit() {
  guard([this] {
    EndEveryHold();
    rememberCamera();
    Comm1.Close();
  });
}

void TForm1::EndUnchosen(const std::function<void()>& stopped) {
  EndEveryHold();
  if (stopped) {
    stopped();
  }
  if (Form2 != nullptr) {
    Form2->CloseForEnding();
  }
  Close();
}

void TForm1::EndEveryHold() {
  // The buttons first, so each ends its own hold as its release would; then whatever another
  // input still holds, or a stop still owed.
  for (HoldButton* button : findChildren<HoldButton*>()) {
    button->endHold();
  }
  if (keyboard_) {
    keyboard_->letGo();
  }
  motion_.EndAll();
}

void TForm1::limitMoves(std::chrono::milliseconds cap) {
  motion_.setMoveCap(cap, [cap](MoveSource) {
    std::fprintf(
        stderr,
        "kelvarin: a move held for %lld s was stopped; release the control to move "
        "again\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(cap).count()));
  });
}

void TForm1::hideEvent(QHideEvent* event) {
  // Before the controls hear of it: the window's endings stop every input, not only the mouse.
  guard([this] { EndEveryHold(); });
  QWidget::hideEvent(event);
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange && !isEnabled()) {
    guard([this] { EndEveryHold(); });
  }
  if (event->type() == QEvent::EnabledChange && cameras_ != nullptr) {
    // A window of its own, which Qt does not disable with the panel.
    cameras_->setEnabled(isEnabled());
  }
  if (event->type() == QEvent::EnabledChange && isEnabled() && !loginNote_.isEmpty()) {
    const QString text = std::exchange(loginNote_, QString());
    std::fprintf(stderr, "kelvarin: %s\n", qPrintable(text));
    std::fflush(stderr);
    // From the event loop, once the login window has gone.
    QTimer::singleShot(0, this, [this, text] { guard([this, &text] { showNote(text, this); }); });
  }
  if (event->type() == QEvent::EnabledChange && isEnabled() && !started_) {
    started_ = true;
    if (startCamera_) {
      // From the event loop, once the login window has gone; a port the list has not is
      // reported in the error box.
      QTimer::singleShot(0, this, [this] { guard([this] { chooseCamera(*startCamera_); }); });
    }
  }
  if (event->type() == QEvent::EnabledChange && isEnabled() && camerasAtStart_ &&
      !camerasShownAtStart_) {
    camerasShownAtStart_ = true;
    // From the event loop, once the login window has gone.
    QTimer::singleShot(0, this, [this] {
      guard([this] {
        CamerasWindow* window = camerasWindow();
        window->move(frameGeometry().topRight() + QPoint(8, 0));
        window->show();
      });
    });
  }
  QWidget::changeEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Behind the login window the panel is shut to everything, the window manager's close too;
  // the way out is the login window's exit button.
  if (!isEnabled() && !closingByProgram_) {
    event->ignore();
    return;
  }
  event->accept();
  guard([this] {
    // A hold on while the window closes (a keyboard close, a signal) still stops the camera.
    EndEveryHold();
    FormClose();
  });
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
  // The background only (its labels too): the controls keep their own menus.
  QWidget* under = childAt(event->pos());
  if (under != nullptr && qobject_cast<QLabel*>(under) == nullptr) {
    QWidget::contextMenuEvent(event);
    return;
  }
  QMenu menu(this);
  menu.addAction(QStringLiteral("Cameras and presets..."), this,
                 [this] { guard([this] { openCameras(); }); });
  menu.exec(event->globalPos());
}

QString TForm1::loadCameraNames() {
  names_ =
      std::make_unique<CameraNames>(cameraFiles_ ? *cameraFiles_ : CameraNames::standardFiles());
  names_->load();
  return namesReport(*names_);
}

CameraNames& TForm1::cameraNames() {
  if (!names_) {
    // Never a box here: a remote client's question or a window opened mid-hold must not put one
    // in front of the operator.
    const QString report = loadCameraNames();
    for (const QString& line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      std::fprintf(stderr, "kelvarin: %s\n", qPrintable(line));
    }
  }
  return *names_;
}

void TForm1::useCameraFiles(CameraNames::Files files) {
  cameraFiles_ = std::move(files);
  names_.reset();
}

CamerasWindow* TForm1::camerasWindow() {
  if (cameras_ == nullptr) {
    camerasLink_ = std::make_unique<CamerasLink>(*this);
    cameras_ = new CamerasWindow(*camerasLink_, this);
    cameras_->setEnabled(isEnabled());
    connect(&positions(), &PositionWatch::changed, cameras_, [this](const CameraKey& camera) {
      guard([this, &camera] { cameras_->positionChanged(camera); });
    });
    // The keys drive the camera from the Cameras window too (its filter and list keep theirs).
    if (keyboard_) {
      keyboard_->addWindow(cameras_);
    }
  }
  return cameras_;
}

PositionView TForm1::positionOf(const CameraKey& camera) {
  // The watch learns which cameras answer from the names, read the first time they are wanted.
  cameraNames();
  return positions_.view(camera);
}

PositionMoves& TForm1::positionMoves() {
  if (!positionMoves_) {
    positionMoves_ = std::make_unique<PositionMoves>(
        motion_,
        PositionMoves::Watch{[this](const CameraKey& camera) { return positionOf(camera); },
                             [this](const CameraKey& camera, std::function<void(bool)> done) {
                               positions().ask(camera, std::move(done));
                             }},
        [this] { return selectedCamera(); }, [this]() -> CameraNames& { return cameraNames(); });
    connect(&positions(), &PositionWatch::changed, positionMoves_.get(),
            [this](const CameraKey& camera) {
              guard([this, &camera] { positionMoves_->heard(camera); });
            });
    positionMoves_->setNote([this](const QString& text) {
      if (cameras_ != nullptr) {
        cameras_->tell(text);
      }
    });
  }
  return *positionMoves_;
}

void TForm1::openCameras() {
  camerasWindow()->open();
}

bool TForm1::sendsPresets() const {
  return protocolIndex() == static_cast<int>(Protocol::PelcoD) ||
         protocolIndex() == static_cast<int>(Protocol::PelcoP);
}

CameraKey TForm1::selectedCamera() const {
  const auto key = parseCameraKey(ui->com->currentText() + QLatin1Char('.') +
                                  QString::number(addressIndex() + 1));
  return key.value_or(CameraKey{});
}

void TForm1::chooseCamera(const CameraKey& camera) {
  const int port = ui->com->findText(camera.portName());
  if (port < 0) {
    throw Exception(
        QStringLiteral("%1 is not in the port list").arg(camera.portName()).toStdString());
  }
  if (port != ui->com->currentIndex()) {
    ui->com->setCurrentIndex(port);
    comChange();
  }
  chooseAddress(camera.address - 1);
}

void TForm1::whenPortReady(std::function<void(bool opened)> then) {
  if (Comm1.switching()) {
    whenPortReady_.push_back(std::move(then));
  } else {
    then(true);
  }
}

void TForm1::portSettled(bool opened) {
  if (Comm1.switching()) {
    return;
  }
  if (!opened && motion_.linePending()) {
    // The lists show the old port again, with the new camera's address: a hold taken for the
    // camera on the port that never opened ends here, sending nothing to that address.
    EndEveryHold();
  }
  motion_.LineReady();
  std::vector<std::function<void(bool)>> waiting;
  waiting.swap(whenPortReady_);
  for (const auto& then : waiting) {
    guard([&then, opened] { then(opened); });
  }
}

void TForm1::startAt(std::optional<CameraKey> camera, bool remember, QString stateFile) {
  startCamera_ = camera;
  rememberCamera_ = remember;
  stateFile_ = std::move(stateFile);
  if (remember) {
    if (const auto last = readLastCamera(stateFile_)) {
      startCamera_ = last;
    }
  }
}

void TForm1::rememberCamera() {
  if (!rememberCamera_ || !started_) {
    return;
  }
  if (const auto why = writeLastCamera(stateFile_, selectedCamera())) {
    std::fprintf(stderr, "kelvarin: the camera to start at was not kept: %s\n",
                 why->toLocal8Bit().constData());
  }
}

void TForm1::comChosen() {
  comChange();
  applyCameraFacts();
}

void TForm1::FormClose() {
  rememberCamera();
  Comm1.Close();
  QCoreApplication::quit();
}

void TForm1::bpsChange() {
  selectBaudRate(Comm1, ui->bps->currentIndex());
}

void TForm1::comChange() {
  try {
    selectPort(Comm1, ui->com->currentIndex());
  } catch (const ECommsError&) {
    showPortInUse();
    throw;
  }
  positions_.selectionChanged();
  // A network port opens in the background while the old line stays in use: nothing may go to
  // the camera selected (the new port's) on the old line meanwhile.
  if (Comm1.switching()) {
    motion_.LinePending();
  } else {
    portSettled(true);
  }
}

void TForm1::showPortInUse() {
  // The list shows the port frames go to; setCurrentIndex does not count as a choice.
  const int index = ui->com->findText(Comm1.CommName());
  if (index >= 0) {
    ui->com->setCurrentIndex(index);
  }
}

void TForm1::reportPortLost() {
  throw ECommsError(CommsErrorKind::Lost, comms_error::kPortLost,
                    Comm1.failureDetails().toStdString());
}

void TForm1::reportOpenFailed(CommsErrorKind kind, const QString& message) {
  showPortInUse();
  throw ECommsError(kind, message.toStdString(), Comm1.failureDetails().toStdString());
}

void TForm1::portReopened() {
  motion_.LineBack();
}

void TForm1::Edit1Change() {
  if (StrToInt(ui->Edit1->text().toStdString()) > kPresetLimit) {
    ui->Edit1->setText(QString::number(kPresetLimit));
  }
}

void TForm1::Edit2Change() {
  if (StrToInt(ui->Edit2->text().toStdString()) > kSpeedLimit) {
    ui->Edit2->setText(QString::number(kSpeedLimit));
  }
}

void TForm1::Button19Click() {
  motion_.SendPreset(PresetAction::Set);
}

void TForm1::Button1Click() {
  motion_.SendPreset(PresetAction::Clear);
}

void TForm1::Button17Click() {
  motion_.SendPreset(PresetAction::Call);
}

void TForm1::Button9MouseDown() {
  motion_.Press(MoveInput::Mouse, Direction::Left);
}
void TForm1::Button11MouseDown() {
  motion_.Press(MoveInput::Mouse, Direction::Right);
}
void TForm1::Button3MouseDown() {
  motion_.Press(MoveInput::Mouse, Direction::Up);
}
void TForm1::Button13MouseDown() {
  motion_.Press(MoveInput::Mouse, Direction::Down);
}
void TForm1::Button2MouseDown() {
  motion_.Press(MoveInput::Mouse, Direction::LeftUp);
}
void TForm1::Button12MouseDown() {
  motion_.Press(MoveInput::Mouse, Direction::LeftDown);
}
void TForm1::Button4MouseDown() {
  motion_.Press(MoveInput::Mouse, Direction::RightUp);
}
void TForm1::Button14MouseDown() {
  motion_.Press(MoveInput::Mouse, Direction::RightDown);
}

void TForm1::Button9MouseUp() {
  motion_.StopMove(MoveInput::Mouse);
}
void TForm1::Button11MouseUp() {
  motion_.StopMove(MoveInput::Mouse);
}
void TForm1::Button3MouseUp() {
  motion_.StopMove(MoveInput::Mouse);
}
void TForm1::Button13MouseUp() {
  motion_.StopMove(MoveInput::Mouse);
}
void TForm1::Button2MouseUp() {
  motion_.StopMove(MoveInput::Mouse);
}
void TForm1::Button12MouseUp() {
  motion_.StopMove(MoveInput::Mouse);
}
void TForm1::Button4MouseUp() {
  motion_.StopMove(MoveInput::Mouse);
}
void TForm1::Button14MouseUp() {
  motion_.StopMove(MoveInput::Mouse);
}

void TForm1::directionHoldLost() {
  // A tick that found no integer in the speed box has ended the hold and stopped already.
  if (motion_.IsHolding()) {
    motion_.StopMove(MoveInput::Mouse);
  }
}

void TForm1::Button10MouseDown() {
  motion_.SendAuto();
}

void TForm1::Button8MouseDown() {
  motion_.StartLens(MoveInput::Mouse, LensCommand::Tele);
}
void TForm1::Button8MouseUp() {
  motion_.StopLens(MoveInput::Mouse);
}
void TForm1::Button7MouseDown() {
  motion_.StartLens(MoveInput::Mouse, LensCommand::Wide);
}
void TForm1::Button7MouseUp() {
  motion_.StopLens(MoveInput::Mouse);
}
void TForm1::Button5MouseDown() {
  motion_.StartLens(MoveInput::Mouse, LensCommand::Far);
}
void TForm1::Button5MouseUp() {
  // FAR's release also ends a mouse hold whose own release never arrived, with one stop.
  if (motion_.HoldsMove(MoveInput::Mouse)) {
    motion_.EndInput(MoveInput::Mouse);
  } else {
    motion_.StopLens(MoveInput::Mouse);
  }
}
void TForm1::Button6MouseDown() {
  motion_.StartLens(MoveInput::Mouse, LensCommand::Near);
}
void TForm1::Button6MouseUp() {
  motion_.StopLens(MoveInput::Mouse);
}

void TForm1::Timer2Timer() {
  motion_.Timer2Timer();
  // Right after the tick's frame: a question, if one is due.
  positions_.tick();
}
