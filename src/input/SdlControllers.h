#pragma once

#include <SDL_gamecontroller.h>

#include <QObject>
#include <QTimer>
#include <chrono>

#include "input/ControllerSource.h"

// Game controllers through SDL 2's game-controller API (its mapping database), with no video
// subsystem and no signal handlers of SDL's own. The first controller found is used, plugged
// in before or after the start; when it goes away the next one present is taken.
//
// SDL offers no descriptor to wait on, so it is polled on the GUI thread: once a second while
// no controller is attached (SDL's hot-plug is noticed within a second), ten times a second
// while one rests (each wake-up costs CPU, and the first move may wait that long), and every
// 20 ms while it drives the camera, so that a change, and above all the return to rest that
// stops the camera, is seen at once.
class SdlControllers : public QObject, public ControllerSource {
 public:
  static constexpr std::chrono::milliseconds kSearchInterval{1000};
  static constexpr std::chrono::milliseconds kRestingInterval{100};
  static constexpr std::chrono::milliseconds kAttentiveInterval{20};

  SdlControllers();
  ~SdlControllers() override;
  SdlControllers(const SdlControllers&) = delete;
  SdlControllers& operator=(const SdlControllers&) = delete;

  void setListener(ControllerListener* listener) override { listener_ = listener; }
  void setAttentive(bool attentive) override;

  // Whether SDL started; without it the source stays silent.
  bool available() const { return available_; }
  bool attached() const { return pad_ != nullptr; }
  std::chrono::milliseconds pollInterval() const;

  // One round of SDL's events, as the poll timer runs it.
  void poll();

 private:
  void openFirst();
  void open(int deviceIndex);
  void close();
  PadSticks readSticks() const;
  void schedule();

  bool available_ = false;
  SDL_GameController* pad_ = nullptr;
  int instance_ = -1;
  PadSticks last_;
  ControllerListener* listener_ = nullptr;
  bool attentive_ = false;
  QTimer poll_;
};
