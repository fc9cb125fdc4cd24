#include "serial/TComm.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaMethod>
#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "serial/CommLineFactory.h"
#include "serial/DeviceLine.h"
#include "serial/PortMap.h"

namespace {

using std::chrono::milliseconds;

// clang-format off
constexpr std::array kRetryPauses{milliseconds(1000), milliseconds(2000), milliseconds(5000)};
// clang-format on

}  // namespace

milliseconds TComm::retryPause(int attempt) {
  const auto last = static_cast<int>(kRetryPauses.size()) - 1;
  return kRetryPauses[static_cast<std::size_t>(std::clamp(attempt, 0, last))];
}

TComm::TComm(QObject* parent) : QObject(parent) {
  retryTimer_.setSingleShot(true);
  // A coarse timer may fire 5 % early; the pauses are promised as they are.
  retryTimer_.setTimerType(Qt::PreciseTimer);
  connect(&retryTimer_, &QTimer::timeout, this, [this] { retryNetwork(); });
}

TComm::~TComm() {
  release();
}

void TComm::setPortResolver(PortResolver resolver) {
  resolver_ = std::move(resolver);
}

void TComm::setLineFactory(LineFactory factory) {
  factory_ = std::move(factory);
}

QString TComm::portValue(const QString& commName) const {
  return resolver_ ? resolver_(commName) : PortMap(Settings::standard()).devicePath(commName);
}

PortAddress TComm::resolve(const QString& commName) const {
  return PortAddress::parse(portValue(commName));
}

std::unique_ptr<CommLine> TComm::makeLine(const PortAddress& address) {
  std::unique_ptr<CommLine> line = factory_ ? factory_(address, this) : makeCommLine(address, this);
  CommLine* raw = line.get();
  connect(raw, &CommLine::opened, this, [this, raw] { onOpened(raw); });
  connect(raw, &CommLine::openFailed, this,
          [this, raw](CommsErrorKind kind, const QString& message) {
            onOpenFailed(raw, kind, message);
          });
  connect(raw, &CommLine::lost, this, [this, raw] { onLost(raw); });
  connect(raw, &CommLine::notice, this, [this, raw](const QString& text) {
    traceEvent(raw->description(), text);
    emit serverNotice(text);
  });
  connect(raw, &CommLine::received, this, [this, raw](const QByteArray& bytes) {
    if (raw == line_.get()) {
      emit received(bytes);
    }
  });
  raw->setListening(listening_);
  return line;
}

std::unique_ptr<CommLine> TComm::startLine(const QString& commName, bool report, bool awaited) {
  const QString value = portValue(commName);
  const PortAddress address = PortAddress::parse(value);
  if (address.refused()) {
    // The map hands over nothing it refuses; the entry as written says what was wrong.
    QString written = value;
    if (written.isEmpty() && !resolver_) {
      written = PortMap(Settings::standard()).entry(commName);
    }
    const QString where = written.isEmpty() ? commName : written;
    traceEvent(where, QStringLiteral("opening"));
    const QString reason =
        written.isEmpty() && PortMap::portNumber(commName) == 0
            ? tr("not a port name the panel opens (COM1 to COM6)")
            : tr("not an absolute device path, tcp://HOST:PORT or rfc2217://HOST:PORT");
    traceEvent(where, QStringLiteral("open failed: ") + reason);
    if (report) {
      reportFailure(commName, where, QStringLiteral("cannot open"), reason);
    }
    throw ECommsError(CommsErrorKind::OpenFailed, comms_error::kOpenFailed,
                      failureDetails_.toStdString());
  }
  traceEvent(address.toString(), QStringLiteral("opening"));
  std::unique_ptr<CommLine> line = makeLine(address);
  try {
    line->open(baudRate_, lineSettings_);
  } catch (const ECommsError& e) {
    QString reason = line->failureReason();
    traceEvent(line->description(), QStringLiteral("open failed: ") + reason);
    if (!report) {
      throw;
    }
    if (awaited && e.kind() == CommsErrorKind::OpenFailed &&
        address.kind == PortAddress::Kind::Device && !QFileInfo::exists(address.path)) {
      // Open() watches for it: an adapter plugged in later needs nothing more of the operator.
      reason += tr("; the port opens by itself when it appears");
    }
    reportFailure(commName, placeOf(commName, *line), QStringLiteral("cannot open"), reason);
    throw ECommsError(e.kind(), e.what(), failureDetails_.toStdString());
  }
  if (line->isOpen()) {
    traceEvent(line->description(), QStringLiteral("open"));
  }
  return line;
}

QString TComm::placeOf(const QString& commName, const CommLine& line) const {
  QString device = line.description();
  const PortAddress address = resolve(commName);
  if (address.kind != PortAddress::Kind::Device || address.path.isEmpty() ||
      QDir::cleanPath(address.path) == device) {
    return device;
  }
  return tr("%1, which is %2").arg(address.path, device);
}

void TComm::reportFailure(const QString& commName, const QString& where, const QString& what,
                          const QString& reason) {
  failureDetails_ = tr("Port: %1\nDevice or URL: %2\nReason: %3")
                        .arg(commName, where, reason.isEmpty() ? tr("unknown") : reason);
  // Always, not only under --trace: a box may be dismissed, or never seen on a headless start.
  std::fprintf(stderr, "kelvarin: %s (%s): %s: %s\n", qPrintable(commName), qPrintable(where),
               qPrintable(what), qPrintable(reason.isEmpty() ? tr("unknown") : reason));
  std::fflush(stderr);
}

bool TComm::owesStop() const {
  return !owedStops_.empty() || (line_ && !line_->heldStops().empty());
}

void TComm::sendOwedStops() {
  std::vector<std::vector<std::uint8_t>> stops;
  stops.swap(owedStops_);
  if (owedName_ != commName_) {
    // Another port: the cameras those stops were for are not on this line.
    return;
  }
  for (const auto& stop : stops) {
    Write(stop.data(), stop.size());
  }
}

void TComm::retire(std::unique_ptr<CommLine>& line, bool drain) {
  if (!line) {
    return;
  }
  disconnect(line.get(), nullptr, this, nullptr);
  if (drain) {
    line->close();
  }
  // Later, not now: this may run inside one of the line's own signals.
  line.release()->deleteLater();
}

void TComm::setBaudRate(int rate) {
  if (rate == baudRate_ || rate <= 0) {
    return;
  }
  if (IsOpen()) {
    // A camera set to the old rate reads nothing at the new one: its stop goes now, at the old
    // rate, and the line lets it leave before it changes.
    emit lineChanging();
  }
  baudRate_ = rate;
  for (const auto* line : {&line_, &next_}) {
    if (*line) {
      (*line)->setBaudRate(rate);
    }
  }
  if (IsOpen()) {
    traceEvent(line_->description(), QStringLiteral("rate %1").arg(rate));
  }
}

void TComm::Open() {
  Close();
  try {
    line_ = startLine(commName_, true, true);
  } catch (const ECommsError& e) {
    const PortAddress address = resolve(commName_);
    if (e.kind() == CommsErrorKind::OpenFailed && address.kind == PortAddress::Kind::Device) {
      // An adapter not plugged in yet is watched for as a lost one is: it opens when it comes.
      startRecovery(address);
    }
    throw;
  }
  if (line_->isOpen()) {
    sendOwedStops();
  }
}

void TComm::SwitchTo(const QString& commName) {
  const PortAddress address = resolve(commName);
  const bool sameDevice = address.kind == PortAddress::Kind::Device && IsOpen() &&
                          QFileInfo(address.path).canonicalFilePath() == devicePath();
  if (!IsOpen() || commName == commName_ || sameDevice) {
    commName_ = commName;
    Open();
    return;
  }
  std::unique_ptr<CommLine> line = startLine(commName, true);
  if (line->isOpen()) {
    retire(next_, true);
    emit lineChanging();
    retire(line_, true);
    line_ = std::move(line);
    commName_ = commName;
    sendOwedStops();
    return;
  }
  retire(next_, true);
  next_ = std::move(line);
  nextName_ = commName;
}

void TComm::Close() {
  if (IsOpen()) {
    emit lineChanging();
  }
  release();
}

void TComm::release() {
  stopRecovery();
  recoverIfNextFails_ = false;
  retire(next_, true);
  retire(line_, true);
}

bool TComm::IsOpen() const {
  return line_ && line_->isOpen();
}

bool TComm::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!IsOpen() || bytes == nullptr || count == 0) {
    return false;
  }
  if (trace_ != nullptr) {
    trace_->frame(line_->description(), bytes, count);
  }
  return line_->write(bytes, count);
}

void TComm::connectNotify(const QMetaMethod& signal) {
  if (signal == QMetaMethod::fromSignal(&TComm::received) && !listening_) {
    listening_ = true;
    for (const auto* line : {&line_, &next_}) {
      if (*line) {
        (*line)->setListening(true);
      }
    }
  }
}

QString TComm::devicePath() const {
  return IsOpen() ? line_->description() : QString();
}

int TComm::handle() const {
  const auto* device = qobject_cast<const DeviceLine*>(line_.get());
  return device != nullptr && device->isOpen() ? device->handle() : -1;
}

void TComm::onOpened(CommLine* line) {
  if (line == next_.get()) {
    if (IsOpen()) {
      emit lineChanging();
    }
    recoverIfNextFails_ = false;
    retire(line_, true);
    line_ = std::move(next_);
    commName_ = nextName_;
  } else if (line != line_.get()) {
    return;
  }
  if (recovering_) {
    recovered();
    return;
  }
  traceEvent(line->description(), QStringLiteral("open"));
  sendOwedStops();
  emit opened();
}

void TComm::onOpenFailed(CommLine* line, CommsErrorKind kind, const QString& message) {
  bool resumeRecovery = false;
  const bool wasNext = line == next_.get();
  if (wasNext) {
    retire(next_, false);
    resumeRecovery = std::exchange(recoverIfNextFails_, false);
  } else if (line == line_.get()) {
    retire(line_, false);
    if (recovering_) {
      // Quiet: the loss was reported once; the next attempt comes after a longer pause.
      ++retryAttempt_;
      retryTimer_.start(retryPause(retryAttempt_));
      return;
    }
  } else {
    return;
  }
  traceEvent(line->description(), QStringLiteral("open failed: ") + message);
  const QString& failedName = wasNext ? nextName_ : commName_;
  reportFailure(failedName, placeOf(failedName, *line), QStringLiteral("cannot open"),
                line->failureReason());
  if (!wasNext) {
    // A server not up yet (after a power cut the panel often starts first) is retried as a lost
    // one is: it opens when it comes. Before the signal, whose handler may choose another port.
    if (const PortAddress address = resolve(commName_); !address.refused()) {
      startRecovery(address);
    }
  }
  emit openFailed(kind, message);
  if (resumeRecovery && !line_) {
    // The line lost while this one was opening is still the port in use: it comes back by itself.
    startRecovery(resolve(commName_));
  }
}

void TComm::onLost(CommLine* line) {
  if (line != line_.get()) {
    // The old line of a switch in progress went: the new one replaces it when it is up.
    return;
  }
  const QString port = line->description();
  traceEvent(port, QStringLiteral("lost"));
  const PortAddress address = resolve(commName_);
  // What it took and never sent is still owed to the cameras it was for.
  const std::vector<std::vector<std::uint8_t>> stops = line->heldStops();
  if (owedName_ != commName_) {
    owedStops_.clear();
  }
  owedStops_.insert(owedStops_.end(), stops.begin(), stops.end());
  owedName_ = commName_;
  reportFailure(commName_, placeOf(commName_, *line), QStringLiteral("lost"),
                line->failureReason());
  retire(line_, false);
  emit portLost();
  if (next_) {
    // The port being opened replaces it if it comes up; if it does not, this one is retried.
    recoverIfNextFails_ = true;
  } else {
    startRecovery(address);
  }
}

void TComm::startRecovery(const PortAddress& address) {
  recovering_ = true;
  retryAttempt_ = 0;
  // A map that names no line now has no folder to watch: it is looked at again at each pause.
  if (address.isNetwork() || address.refused()) {
    retryTimer_.start(retryPause(retryAttempt_));
  } else {
    watchFor(address.path);
  }
}

void TComm::stopRecovery() {
  recovering_ = false;
  retryTimer_.stop();
  if (watcher_) {
    watcher_.release()->deleteLater();
  }
}

void TComm::watchFor(const QString& path) {
  // The nearest folder that exists: /dev/serial/by-id goes with the last USB adapter.
  QString folder = QFileInfo(path).absolutePath();
  while (!QFileInfo(folder).isDir() && folder != QDir::rootPath()) {
    folder = QFileInfo(folder).absolutePath();
  }
  if (watcher_ && watcher_->directories() == QStringList{folder}) {
    return;
  }
  if (watcher_) {
    watcher_.release()->deleteLater();
  }
  watcher_ = std::make_unique<QFileSystemWatcher>(QStringList{folder});
  connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this,
          [this] { tryDeviceAgain(); });
  // A device back before the watch was set would otherwise wait for the folder's next change.
  // On this object, not the watcher: a watcher replaced meanwhile lives on until its deferred
  // delete, possibly past this object.
  QTimer::singleShot(0, this, [this] { tryDeviceAgain(); });
}

void TComm::tryDeviceAgain() {
  if (!recovering_) {
    return;
  }
  // Resolved again: the map may name the port differently by now.
  const PortAddress address = resolve(commName_);
  if (address.isNetwork()) {
    stopRecovery();
    startRecovery(address);
    return;
  }
  if (address.refused()) {
    // The map names no line now (edited meanwhile): the watch stays, the next change looks again.
    return;
  }
  if (!QFileInfo::exists(address.path)) {
    watchFor(address.path);
    return;
  }
  try {
    line_ = startLine(commName_, false);
  } catch (const ECommsError&) {
    // Not there yet, or still busy: the next change of the folder tries again.
    watchFor(address.path);
    return;
  }
  recovered();
}

void TComm::retryNetwork() {
  if (!recovering_) {
    return;
  }
  const PortAddress address = resolve(commName_);
  traceEvent(address.toString(), QStringLiteral("retrying"));
  if (address.refused()) {
    // The map names no line now (edited meanwhile): looked at again at the next pause.
    ++retryAttempt_;
    retryTimer_.start(retryPause(retryAttempt_));
    return;
  }
  if (!address.isNetwork()) {
    retryTimer_.stop();
    watchFor(address.path);
    tryDeviceAgain();
    return;
  }
  try {
    line_ = startLine(commName_, false);
  } catch (const ECommsError&) {
    ++retryAttempt_;
    retryTimer_.start(retryPause(retryAttempt_));
  }
}

void TComm::recovered() {
  const QString port = line_->description();
  stopRecovery();
  traceEvent(port, QStringLiteral("reopened"));
  // Before anything the owner of motion sends for the camera selected now.
  sendOwedStops();
  emit reopened();
}

void TComm::traceEvent(const QString& port, const QString& what) {
  if (trace_ != nullptr) {
    trace_->event(port, what);
  }
}
