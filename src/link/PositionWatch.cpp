/*
 * Connects the port to one position reader and one question scheduler. Received bytes become
 * reports in the reader; each report is kept only if it matches the camera's configured framing,
 * then stored per camera key and passed to the scheduler. The scheduler's callbacks record ask
 * times and no-answer changes. Two precise one-shot timers drive the rest: due_ is re-armed to the
 * scheduler's next due time after every change, and quiet_ flushes a pending response once the
 * line falls silent. view turns the stored values and ask times into a state for each camera.
 */
#include "link/PositionWatch.h"

#include <QByteArray>
#include <algorithm>

#include "serial/LineShape.h"
#include "serial/TComm.h"

namespace {

using Clock = PositionScheduler::Clock;

constexpr std::size_t axisIndex(PositionAxis axis) {
  return static_cast<std::size_t>(axis);
}

}  // namespace

PositionWatch::PositionWatch(TComm& comm, FrameSink& line, QObject* parent)
    : QObject(parent), comm_(comm), scheduler_(line, reader_) {
  scheduler_.setSelected([this] { return selected(); });
  // The scheduler counts addresses from 0 and keys count from 1, so scheduler address 0 becomes
  // key address 1.
  scheduler_.setAsked([this](int addressIndex, PositionAxis axis) {
    known_[CameraKey{portNumber(), addressIndex + 1}].asked[axisIndex(axis)] = now();
  });
  scheduler_.setNoAnswerChanged([this](int addressIndex) {
    const CameraKey key{portNumber(), addressIndex + 1};
    if (scheduler_.noAnswer(addressIndex)) {
      noAnswer_.insert(key);
    } else {
      noAnswer_.erase(key);
    }
    emit changed(key);
  });
  // Both timers are precise, so due times and quiet gaps of a few milliseconds are not rounded by
  // the coarse timer.
  due_.setSingleShot(true);
  due_.setTimerType(Qt::PreciseTimer);
  // updateLine runs before poll so wire times use the current rate, and rearm runs after it so the
  // next due time is set.
  connect(&due_, &QTimer::timeout, this, [this] {
    updateLine();
    scheduler_.poll();
    rearm();
  });
  quiet_.setSingleShot(true);
  quiet_.setTimerType(Qt::PreciseTimer);
  connect(&quiet_, &QTimer::timeout, this, [this] {
    // The reader treats silence as the end of a pending message and may produce reports from it.
    reports_.clear();
    reader_.quiet(now(), reports_);
    take(reports_);
  });
  connect(&comm_, &TComm::lineChanging, this, [this] { lineChanging(); });
  connect(&comm_, &TComm::opened, this, [this] { lineBack(); });
  connect(&comm_, &TComm::reopened, this, [this] { lineBack(); });
  updateLine();
}

void PositionWatch::setMoving(std::function<bool()> moving) {
  scheduler_.setMoving(std::move(moving));
}

void PositionWatch::setOptions(const PositionScheduler::Options& options) {
  scheduler_.setOptions(options);
  rearm();
}

void PositionWatch::setClock(std::function<Clock::time_point()> now) {
  now_ = now;
  scheduler_.setClock(std::move(now));
}

Clock::time_point PositionWatch::now() const {
  return now_ ? now_() : Clock::now();
}

PositionSetup PositionWatch::setupOf(const CameraKey& camera) const {
  return setupOf_ ? setupOf_(camera) : PositionSetup{};
}

PositionWatch::Selection PositionWatch::selection() const {
  return selection_ ? selection_() : Selection{};
}

int PositionWatch::portNumber() const {
  // The lists name ports COMn; the line in use is the one its name gives.
  const QString name = comm_.CommName();
  bool ok = false;
  // "COM3" gives 3. A name without the COM prefix, or with no number after it, gives 0.
  const int n = name.startsWith(QLatin1String("COM")) ? name.mid(3).toInt(&ok) : 0;
  return ok ? n : 0;
}

PositionScheduler::Selected PositionWatch::selected() {
  const Selection s = selection();
  // The camera's address is lowered by 1 to the scheduler's 0-based index; the mode stays Off
  // unless the camera is on the line in use.
  PositionScheduler::Selected out{{s.protocol, s.camera.address - 1}, PositionMode::Off};
  // Only the camera on the line in use can be asked.
  if (s.camera.port == portNumber()) {
    out.mode = setupOf(s.camera).mode;
  }
  // Reception is connected the first time the scheduler queries a selected camera that is set to
  // answer. It is never disconnected afterwards.
  if (out.mode != PositionMode::Off) {
    listen();
  }
  return out;
}

void PositionWatch::listen() {
  // The flag keeps the connection single; connecting twice would feed every byte to the reader
  // twice.
  if (!listening_) {
    listening_ = true;
    connect(&comm_, &TComm::received, this, [this](const QByteArray& bytes) { onReceived(bytes); });
  }
}

void PositionWatch::updateLine() {
  scheduler_.setLine(comm_.BaudRate(), shapeOf(comm_.LineSettings()).bitsPerByte(),
                     comm_.networkLine());
}

void PositionWatch::onReceived(const QByteArray& bytes) {
  // reports_ is a reused member, so it is cleared before each feed.
  reports_.clear();
  reader_.feed({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                static_cast<std::size_t>(bytes.size())},
               now(), reports_);
  take(reports_);
  if (reader_.pending()) {
    // A general response waits for 3 quiet character times (at least a millisecond here).
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        3 *
        PositionReader::charTimeOf(comm_.BaudRate(), shapeOf(comm_.LineSettings()).bitsPerByte()));
    // Restarted on each chunk, so the wait runs from the last byte. duration_cast truncates, so 1
    // ms is added: three character times of 3.9 ms become 3 + 1 = 4 ms.
    quiet_.start(std::max(wait + std::chrono::milliseconds(1), std::chrono::milliseconds(1)));
  }
}

void PositionWatch::take(const std::vector<PositionReport>& reports) {
  const Clock::time_point at = now();
  for (const PositionReport& r : reports) {
    if (r.kind != PositionReport::Kind::Position) {
      continue;
    }
    // A PelcoDInP report's address is used as the index as it stands; other framings subtract 1.
    // With address 3, PelcoDInP gives key address 4 and the others give key address 3.
    const int index = r.framing == PositionMode::PelcoDInP ? r.address : r.address - 1;
    const CameraKey key{portNumber(), index + 1};
    // A camera is heard only when it is set to answer, in the framing it is set to.
    if (setupOf(key).mode != r.framing) {
      continue;
    }
    known_[key].values[axisIndex(r.axis)] = AxisValue{r.raw, at};
    scheduler_.heard(index, r.framing, r.axis, r.answersQuestion);
    emit changed(key);
  }
  // Rearmed even when no report was kept, since feeding or quiet may have changed what is pending.
  rearm();
}

void PositionWatch::tick() {
  updateLine();
  scheduler_.tick();
  rearm();
}

void PositionWatch::selectionChanged() {
  scheduler_.poll();
  rearm();
}

void PositionWatch::lineChanging() {
  scheduler_.lineChanging();
  // A new rate or a new line: each camera on it may answer now.
  scheduler_.lineBack();
  rearm();
}

void PositionWatch::lineBack() {
  updateLine();
  scheduler_.lineBack();
  rearm();
}

void PositionWatch::rearm() {
  const auto due = scheduler_.nextDue();
  if (!due) {
    due_.stop();
    return;
  }
  // ceil keeps the timer from firing before the due time. A due time already past gives a negative
  // wait, clamped to 0.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now());
  due_.start(std::max(wait, std::chrono::milliseconds(0)));
}

std::chrono::milliseconds PositionWatch::answerWindow() const {
  return scheduler_.answerWindow();
}

PositionView PositionWatch::view(const CameraKey& camera) const {
  PositionView v;
  v.setup = setupOf(camera);
  // A camera set to Off shows no values, even if some are stored.
  if (v.setup.mode == PositionMode::Off) {
    return v;
  }
  const auto it = known_.find(camera);
  if (it != known_.end()) {
    v.pan = it->second.values[axisIndex(PositionAxis::Pan)];
    v.tilt = it->second.values[axisIndex(PositionAxis::Tilt)];
    v.zoom = it->second.values[axisIndex(PositionAxis::Zoom)];
  }
  // NoAnswer takes precedence over any stored values.
  if (noAnswer_.contains(camera)) {
    v.state = PositionState::NoAnswer;
    return v;
  }
  if (!v.pan && !v.tilt && !v.zoom) {
    v.state = PositionState::Unknown;
    return v;
  }
  const Clock::time_point at = now();
  const auto window = scheduler_.answerWindow(v.setup.mode);
  const auto interval = scheduler_.options().interval;
  // With an interval of 5000 ms, an unasked value turns stale after 10000 ms. With interval 0 and
  // a 150 ms window, it turns stale after 300 ms.
  const auto unasked = interval.count() > 0 ? 2 * interval : 2 * window;
  bool stale = false;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& value = it->second.values[i];
    const auto& asked = it->second.asked[i];
    if (!value) {
      continue;
    }
    // Take a value at t = 0, asked again at t = 1 s, with a 200 ms window: it turns stale at t =
    // 1.4 s. Any one stale axis makes the whole view Stale.
    const bool askedSince = asked && *asked > value->at;
    stale = stale || (askedSince && at - *asked >= 2 * window) ||
            (!askedSince && at - value->at >= unasked);
  }
  v.state = stale ? PositionState::Stale : PositionState::Ok;
  return v;
}

void PositionWatch::ask(const CameraKey& camera, std::function<void(bool answered)> done) {
  const Selection s = selection();
  // done(false) is called at once; nothing is asked and no state changes.
  if (!(s.camera == camera) || camera.port != portNumber()) {
    if (done) {
      done(false);
    }
    return;
  }
  // NoAnswer is cleared and changed is emitted, so views show the camera as asked again.
  noAnswer_.erase(camera);
  scheduler_.ask(std::move(done));
  rearm();
  emit changed(camera);
}
