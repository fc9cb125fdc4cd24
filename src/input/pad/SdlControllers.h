#pragma once

#include <SDL_gamecontroller.h>

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "input/pad/ControllerSource.h"

// Game controllers through SDL 2's game-controller API (its mapping database), with no video
// subsystem, no signal handlers and no event queue of SDL's. The first controller found is
// used, plugged in before or after the start; when it goes away the next one present is taken.
//
// A thread of its own looks at SDL's state and hands only the changes to the GUI thread (a
// queued call), where everything the controller does to the panel happens. It looks:
// - with no controller in use, once a second for one plugged in (SDL's hot-plug);
// - where SDL names the controller's device node (an evdev or hidraw device), when the node
//   has input, and then no sooner than kPollInterval after the last look: at rest it costs
//   nothing;
// - for a controller without a node (SDL's virtual ones), every kPollInterval.
// A press and release both within one look are not seen.
class SdlControllers : public QObject, public ControllerSource {
 public:
  static constexpr std::chrono::milliseconds kSearchInterval{1000};
  static constexpr std::chrono::milliseconds kPollInterval{15};

  enum class Watch : std::uint8_t { None, Poll, DeviceNode };

  // The node that has input when the controller does, or "" for none. Called on the looking
  // thread.
  using NodeFinder = std::function<std::string(SDL_GameController*)>;

  // `pollInterval`: other paces are for measuring the choice. `nodeOf`: SDL's device node by
  // default; another finder stands a node in for a controller that has none, so that the
  // watch on a node can be measured and tested where no input device can be made.
  explicit SdlControllers(std::chrono::milliseconds pollInterval = kPollInterval,
                          NodeFinder nodeOf = {});
  ~SdlControllers() override;
  SdlControllers(const SdlControllers&) = delete;
  SdlControllers& operator=(const SdlControllers&) = delete;

  void setListener(ControllerListener* listener) override { listener_ = listener; }

  // Whether SDL started; without it the source stays silent.
  bool available() const { return available_; }
  // A controller is in use: its taking has reached the GUI thread, and its loss has not.
  bool attached() const { return attached_; }
  // How the controller in use is watched (as the looking thread knows it now).
  Watch watch() const { return watch_.load(); }
  // How many times the looking thread has read SDL's state of a controller in use.
  std::uint64_t looks() const { return looks_.load(); }

 private:
  void run();
  bool openFirst();
  void close();
  void openNode();
  void closeNode();
  PadState readState() const;
  // SDL's look at its joysticks, counted.
  void update();
  // Sleeps until `deadline`, or until the device node has input when `onNode`; false when the
  // source is stopping.
  bool waitUntil(std::chrono::steady_clock::time_point deadline, bool onNode);
  void post(int kind, const PadState& state);
  void deliver(int kind, const PadState& state);

  bool available_ = false;
  const std::chrono::milliseconds pollInterval_;
  const NodeFinder nodeOf_;
  // The GUI thread's own.
  ControllerListener* listener_ = nullptr;
  bool attached_ = false;

  // The looking thread's own, once it runs.
  SDL_GameController* pad_ = nullptr;
  PadState last_;
  int node_ = -1;
  std::atomic<Watch> watch_{Watch::None};
  std::atomic<std::uint64_t> looks_{0};

  int wake_ = -1;  // an eventfd: the destructor wakes the thread with it
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
