#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/CameraMotion.h"
#include "command/PanelInputs.h"
#include "input/KeyBindings.h"
#include "input/pad/PadMapping.h"
#include "link/CommSink.h"
#include "link/PositionWatch.h"
#include "platform/CameraNames.h"
#include "serial/TComm.h"

namespace Ui {
class TForm1;
}
class TForm2;
class ControllerSource;
class JoystickControl;
class KeyboardControl;
class RemoteControl;
struct RemoteOptions;
class CamerasWindow;
class CamerasLink;
class PositionMoves;
class PositionWatch;

// The main control window: the four lists, the preset and speed boxes, the command buttons,
// the serial component Comm1 and the repeat timer Timer2. The camera operations read the
// controls at the moment they run (PanelInputs) and send through Comm1.
class TForm1 : public QWidget, public PanelInputs, public PanelChoices {
  Q_OBJECT

 public:
  // Creating the window runs FormCreate, which opens Comm1; `resolvePort` maps the port list's
  // names to devices; `trace`, when given, sees Comm1's frames and link events.
  explicit TForm1(TComm::PortResolver resolvePort = {}, QWidget* parent = nullptr,
                  CommTrace* trace = nullptr);
  ~TForm1() override;

  int protocolIndex() const override;
  int addressIndex() const override;
  std::string presetText() const override;
  std::string speedText() const override;
  bool loggedIn() const override { return loggedIn_; }
  // A successful login: the inputs open and the window is enabled.
  void logIn();
  // Selects the address-list entry as choosing it in the list does, then the protocol and rate
  // cameras.conf gives that camera; out of range does nothing.
  void chooseAddress(int index) override;
  void chooseProtocol(int index) override;
  void chooseBaudRate(int rate) override;

  // The one owner of the camera's motion: every input starts and ends its moves here.
  CameraMotion& motion() { return motion_; }
  // Where the cameras that answer point, as they said it; asks them on Comm1.
  PositionWatch& positions() { return positions_; }

  // The login window shown on the first showing; TForm2 registers itself.
  void setLoginWindow(TForm2* loginWindow) { Form2 = loginWindow; }

  // A game controller drives the camera too, sharing the hold with the mouse, from the login
  // on; the window owns the source from now.
  void attachController(std::unique_ptr<ControllerSource> source, const StickSettings& settings,
                        const PadMap& buttons = PadMap());
  // The keyboard drives the camera too, as a source of its own, from the login on, while this
  // window (or another one added to the control) is the active window.
  void attachKeyboard(const KeyMap& keys = KeyMap());
  KeyboardControl* keyboard() const { return keyboard_.get(); }
  // Remote control on the loopback socket `options` names, acting from the login on; false,
  // with the reason in `error`, when it cannot listen.
  bool attachRemote(const RemoteOptions& options, QString* error = nullptr);
  RemoteControl* remote() const { return remote_.get(); }

  // Closes the window on the program's own behalf, which also works while the login window
  // keeps it disabled (a close from the window manager is then ignored).
  void Close();

  // For an ending with no event loop left (exit() from a library): every hold ends with its
  // stop and the port is closed, without touching the windows.
  void StopBeforeExit();
  // Every hold of every input ends, and the camera that moved gets its stop.
  void EndEveryHold();
  // An ending the panel did not choose (a signal): every hold ends with its stop, then
  // `stopped` runs, then both windows close without a question, behind the login too.
  void EndUnchosen(const std::function<void()>& stopped);

  // A move held longer than `cap` is stopped (0: never); one line on standard error says so.
  void limitMoves(std::chrono::milliseconds cap);

  // The names of cameras and presets, read at start (loadCameraNames) or else the first time
  // they are wanted; a read here opens no box (what it refused goes to standard error).
  CameraNames& cameraNames();
  // Reads the names now; what the files refuse, for the start's report (empty when nothing).
  QString loadCameraNames();
  // Other files than the standard ones, before the names are first read (tests, benchmarks).
  void useCameraFiles(CameraNames::Files files);
  // The Cameras window, made the first time it is asked for; it is the panel's own, so it is
  // disabled while the panel is and ends with it.
  CamerasWindow* camerasWindow();
  // F2 and the background's context menu: shows or raises it with the focus in its filter.
  void openCameras();
  // Shows the Cameras window beside the panel at the login.
  void showCamerasAtStart(bool show) { camerasAtStart_ = show; }
  // Said once after the login, on standard error and in a note that leaves the panel working.
  void noteAtLogin(const QString& text) { loginNote_ = text; }
  // The camera the port and address lists show.
  CameraKey selectedCamera() const;
  // Whether the protocol selected frames presets (B01 and SL send nothing).
  bool sendsPresets() const;
  // Sets the port list, then the address list, as choosing them there does: a port whose
  // line changes stops the camera that moved on it; an address that changes does the same.
  // Then the protocol and the rate, where cameras.conf names them for the camera, through
  // their lists: each change stops what moved, at the settings it moved with, before it
  // takes effect. A port the list does not have throws.
  void chooseCamera(const CameraKey& camera);
  // Runs `then` once the port selected is the line in use: now when it is, else when the
  // network line being opened in its place is up (true) or failed (false).
  void whenPortReady(std::function<void(bool opened)> then);
  // What `camera` said of its position, the names read first (they say which cameras answer).
  PositionView positionOf(const CameraKey& camera);
  // Absolute moves and presets kept as positions, over the owner of motion and the watch.
  PositionMoves& positionMoves();
  // The camera chosen after the login (nothing: the designed start); with `remember`, the
  // camera shown when the panel ends is kept in `stateFile` and chosen at the next start
  // instead, when that file names one.
  void startAt(std::optional<CameraKey> camera, bool remember, QString stateFile = {});

  static constexpr std::chrono::milliseconds kRepeatInterval{300};

  TComm Comm1;
  QTimer Timer2;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void connectHandlers();
  void FormCreate();
  void FormShow();
  void FormClose();

  void bpsChange();
  void comChange();
  // The port or address list chosen by the operator: the camera's facts follow.
  void comChosen();
  // The protocol and rate cameras.conf gives the camera the lists show, through the lists.
  void applyCameraFacts();
  // The camera the panel ends on, for the next start.
  void rememberCamera();
  void Edit1Change();
  void Edit2Change();
  void showPortInUse();
  void reportPortLost();
  void reportOpenFailed(CommsErrorKind kind, const QString& message);
  void portReopened();
  // A change of port ended (or none is pending): the owner of motion and what waited are told.
  void portSettled(bool opened);

  void Button19Click();  // 设置: set preset
  void Button1Click();   // 删除: delete preset
  void Button17Click();  // 调用: call preset

  void Button9MouseDown();   // LEFT
  void Button11MouseDown();  // RIGHT
  void Button3MouseDown();   // UP
  void Button13MouseDown();  // DOWN
  void Button2MouseDown();   // L#U
  void Button12MouseDown();  // L#D
  void Button4MouseDown();   // R#U
  void Button14MouseDown();  // R#D
  void Button9MouseUp();
  void Button11MouseUp();
  void Button3MouseUp();
  void Button13MouseUp();
  void Button2MouseUp();
  void Button12MouseUp();
  void Button4MouseUp();
  void Button14MouseUp();
  // A direction button lost the mouse: end the hold as its release would have.
  void directionHoldLost();

  void Button10MouseDown();  // AUTO
  void Button8MouseDown();   // TELE
  void Button8MouseUp();
  void Button7MouseDown();  // WIDE
  void Button7MouseUp();
  void Button5MouseDown();  // FAR
  void Button5MouseUp();
  void Button6MouseDown();  // NEAR
  void Button6MouseUp();

  void Timer2Timer();

  std::unique_ptr<Ui::TForm1> ui;
  CommSink sink_{Comm1};
  // Between the owner of motion and the line: it sees every frame and asks its questions.
  PositionWatch positions_{Comm1, sink_};
  CameraMotion motion_{*this, positions_.sink(), CommandRecord};
  TForm2* Form2 = nullptr;
  bool shown_ = false;
  bool loggedIn_ = false;
  bool closingByProgram_ = false;
  // Last, so that it goes first: a stick still out stops while the port is here.
  std::unique_ptr<JoystickControl> joystick_;
  // After it, so that it goes first: a key held stops while the port is here.
  std::unique_ptr<KeyboardControl> keyboard_;
  // After it, so that it goes first: a client's move stops while the port is here.
  std::unique_ptr<RemoteControl> remote_;

  std::vector<std::function<void(bool opened)>> whenPortReady_;
  std::optional<CameraNames::Files> cameraFiles_;
  std::unique_ptr<CameraNames> names_;
  std::unique_ptr<CamerasLink> camerasLink_;
  CamerasWindow* cameras_ = nullptr;  // a child window: Qt deletes it with the panel
  std::unique_ptr<PositionMoves> positionMoves_;
  bool camerasAtStart_ = false;
  bool camerasShownAtStart_ = false;
  QString loginNote_;
  std::optional<CameraKey> startCamera_;
  bool rememberCamera_ = false;
  QString stateFile_;
  bool started_ = false;
};
