/*
 * Runs the camera simulator as a child process, reads the device path it writes to a file, and
 * checks each JSON line it prints against a queue of frames the caller expects, in order. Callers
 * call start() first, then expect() each frame the panel should send. Output lines are checked
 * whenever the event loop delivers them, and once more in stop(). The counters and up to 20
 * problem notes are read afterwards to judge the run.
 */
#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "Oracle.h"
#include "support/EventLoop.h"
#include "support/HexBytes.h"

namespace soak {

using support::eventually;
using namespace std::chrono_literals;

// The camera: kelvarin-sim --json on a pseudo-terminal of its own; each frame line it prints
// is checked against the next expected frame.
class Camera {
 public:
  // How many queued frames check() looks through, the front included, when a line does not match
  // the front; a frame that only matches further out counts as wrong.
  static constexpr std::size_t kResyncWindow = 16;

  bool start(const QString& program, const QString& pathFile) {
    process_.setProgram(program);
    process_.setArguments({"--json", "--path-file", pathFile});
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    process_.start();
    if (!process_.waitForStarted(10000)) {
      return false;
    }
    // The path file appears only once the simulator has written it; its trimmed text is the device
    // to open, and empty text makes start() fail.
    const bool written = eventually([&] { return QFile::exists(pathFile); }, 10s);
    QFile file(pathFile);
    if (!written || !file.open(QIODevice::ReadOnly)) {
      return false;
    }
    device_ = QString::fromLocal8Bit(file.readAll()).trimmed();
    return !device_.isEmpty();
  }

  int stop() {
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished(5000);
      return -1;
    }
    // Lines still buffered when the process ends are checked here, so the final counts include
    // them.
    readLines();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

  const QString& device() const { return device_; }

  void expect(const Bytes& frame) {
    expected_.push_back(frame);
    ++expectedTotal_;
  }
  bool caughtUp() const { return expected_.empty(); }

  std::size_t expectedTotal() const { return expectedTotal_; }
  std::size_t matched() const { return matched_; }
  std::size_t wrong() const { return wrong_; }
  std::size_t extra() const { return extra_; }
  std::size_t invalid() const { return invalid_; }
  // Frames passed over by a resync, plus those never reported.
  std::size_t missing() const { return skipped_ + expected_.size(); }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  void readLines() {
    while (process_.canReadLine()) {
      const QByteArray line = process_.readLine().trimmed();
      if (!line.isEmpty()) {
        check(line);
      }
    }
  }

  void check(const QByteArray& line) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    const std::string got = o.value("bytes").toString().toStdString();
    // An invalid line is still compared below, so it may also count as matched or extra.
    if (o.value("kind").toString() != "frame" || !o.value("valid").toBool()) {
      ++invalid_;
      note("not a valid frame: " + line.toStdString());
    }
    if (expected_.empty()) {
      ++extra_;
      note("extra frame " + got);
      return;
    }
    if (hexText(expected_.front()) == got) {
      expected_.pop_front();
      ++matched_;
      return;
    }
    // Out of step: a frame that is one of the next few expected means those before it went
    // missing; anything else is a frame nobody asked for. Either way the rest is still
    // compared in step, so one fault is reported once.
    note("after " + std::to_string(matched_) + " frames in order: expected " +
         hexText(expected_.front()) + ", got " + got);
    // Example: expected A B C D, got C. The loop stops at k 2, adds 2 to skipped_ for A and B,
    // erases A through C, and counts C as matched.
    for (std::size_t k = 1; k < std::min<std::size_t>(expected_.size(), kResyncWindow); ++k) {
      if (hexText(expected_[k]) == got) {
        skipped_ += k;
        expected_.erase(expected_.begin(), expected_.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        ++matched_;
        return;
      }
    }
    ++wrong_;
  }

  void note(std::string problem) {
    if (problems_.size() < 20) {
      problems_.push_back(std::move(problem));
    }
  }

  QProcess process_;
  QString device_;
  std::deque<Bytes> expected_;
  std::size_t expectedTotal_ = 0;
  std::size_t matched_ = 0;
  std::size_t wrong_ = 0;
  std::size_t skipped_ = 0;
  std::size_t extra_ = 0;
  std::size_t invalid_ = 0;
  std::vector<std::string> problems_;
};

}  // namespace soak
