// The long run: the real panel (both windows, offscreen) driven by a script of random operator
// actions through Qt Test's mouse and key events, its COM1 on the virtual camera's
// pseudo-terminal. Every frame the panel should send is worked out here from the protocol and
// the actions, and each one the camera reports must be the next of them: nothing missing,
// nothing extra, nothing out of order, every frame valid. The resident size of this process,
// which is the panel's, must stay flat from the first stretch of the run to the last.
//
//   soak_driver [--seconds N] [--seed N] [--sim PATH] [--config FILE]
//
// Exit status 0 when everything held, 1 when something did not, 2 for a bad command line.
#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Camera.h"
#include "Operator.h"
#include "Oracle.h"
#include "platform/Application.h"
#include "platform/Credentials.h"
#include "platform/Settings.h"
#include "support/EventLoop.h"
#include "support/ProcStatus.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

using namespace std::chrono_literals;
using namespace soak;
using Clock = std::chrono::steady_clock;
using support::eventually;
using support::residentKiB;
using support::runFor;

// How much the resident size may grow from the first stretch of the run to the last.
constexpr long kFlatResidentKiB = 2048;
constexpr auto kResidentSampleEvery = 2s;

struct Options {
  int seconds = 30 * 60;
  unsigned seed = 0;
  bool seedGiven = false;
  QString sim = QStringLiteral(KELVARIN_SIM_BINARY);
  QString config = QStringLiteral(KELVARIN_SHIPPED_CONFIG);
};

std::optional<Options> parse(const QStringList& args) {
  Options o;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool hasValue = i + 1 < args.size();
    bool ok = true;
    if (a == "--seconds" && hasValue) {
      o.seconds = args[++i].toInt(&ok);
      ok = ok && o.seconds > 0;
    } else if (a == "--seed" && hasValue) {
      o.seed = args[++i].toUInt(&ok);
      o.seedGiven = true;
    } else if (a == "--sim" && hasValue) {
      o.sim = args[++i];
    } else if (a == "--config" && hasValue) {
      o.config = args[++i];
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr,
                   "usage: soak_driver [--seconds N] [--seed N] [--sim PATH] [--config FILE]\n");
      return std::nullopt;
    }
  }
  if (!o.seedGiven) {
    o.seed = std::random_device{}();
  }
  return o;
}

struct Sample {
  double seconds;
  long kib;
};

long maxIn(const std::vector<Sample>& samples, double from, double to) {
  long most = 0;
  for (const Sample& s : samples) {
    if (s.seconds >= from && s.seconds <= to) {
      most = std::max(most, s.kib);
    }
  }
  return most;
}

// The offscreen platform says so each time a window asks it for what it has no use for (a
// raise, a keyboard grab); in a run of hours that would bury the report.
QtMessageHandler gDefaultHandler = nullptr;
void dropOffscreenNotices(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text.startsWith(QStringLiteral("This plugin does not support"))) {
    return;
  }
  gDefaultHandler(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
  gDefaultHandler = qInstallMessageHandler(dropOffscreenNotices);
  QApplication app(argc, argv);
  application::Initialize();
  const auto options = parse(QCoreApplication::arguments());
  if (!options) {
    return 2;
  }
  if (!framingAgreesWithHandWorkedFrames()) {
    std::fprintf(stderr, "soak: the driver's own framing is wrong\n");
    return 1;
  }
  std::printf("soak: %d s, seed %u\n", options->seconds, options->seed);
  std::fflush(stdout);

  QTemporaryDir scratch;
  Camera camera;
  if (!scratch.isValid() || !camera.start(options->sim, scratch.filePath("camera.path"))) {
    std::fprintf(stderr, "soak: the camera did not start (%s)\n", qPrintable(options->sim));
    return 1;
  }

  const Settings settings({options->config});
  const QString device = camera.device();
  TForm1 form1([device](const QString& name) {
    return name == QStringLiteral("COM1") ? device : QString();
  });
  TForm2 form2(form1, LoginCheck::from(LoginCredentials::load(settings)));
  form1.show();
  Operator op(form1, form2, camera, options->seed);
  if (!form1.Comm1.IsOpen() || !op.logIn()) {
    std::fprintf(stderr, "soak: the panel did not open its port or let the operator in\n");
    camera.stop();
    return 1;
  }

  op.warmUp();
  const auto started = Clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(Clock::now() - started).count();
  };
  std::vector<Sample> samples{{0.0, residentKiB()}};
  auto nextSample = started + kResidentSampleEvery;
  auto nextProgress = started + 60s;
  const auto end = started + std::chrono::seconds(options->seconds);
  while (Clock::now() < end) {
    op.step();
    if (Clock::now() >= nextSample) {
      samples.push_back({elapsed(), residentKiB()});
      nextSample += kResidentSampleEvery;
    }
    if (Clock::now() >= nextProgress) {
      std::printf("soak: %.0f s, %zu actions, %zu frames expected, %zu arrived, resident %ld KiB\n",
                  elapsed(), op.actions(), camera.expectedTotal(), camera.matched(),
                  samples.back().kib);
      std::fflush(stdout);
      nextProgress += 60s;
    }
  }
  samples.push_back({elapsed(), residentKiB()});
  const double ran = elapsed();

  // Everything sent must have been reported; then a quiet spell for anything extra.
  eventually([&] { return camera.caughtUp(); }, 10s);
  runFor(1500ms);
  form1.Close();
  const int cameraExit = camera.stop();

  // The first and the last stretch of the run: a quarter of it, a minute at most.
  const double stretch = std::min(60.0, ran / 4);
  const long first = maxIn(samples, 0.0, stretch);
  const long last = maxIn(samples, ran - stretch, ran);
  const long growth = last - first;
  const bool flat = !support::kResidentSizeIsJudged || growth <= kFlatResidentKiB;

  std::printf("soak: ran %.0f s, %zu actions (", ran, op.actions());
  bool firstCount = true;
  for (const auto& [what, n] : op.counts()) {
    std::printf("%s%s %zu", firstCount ? "" : ", ", what.c_str(), n);
    firstCount = false;
  }
  std::printf(")\n");
  std::printf(
      "soak: frames expected %zu, arrived in order %zu, missing %zu, unexpected %zu, "
      "invalid %zu\n",
      camera.expectedTotal(), camera.matched(), camera.missing(), camera.wrong() + camera.extra(),
      camera.invalid());
  std::printf(
      "soak: resident first %.0f s max %ld KiB, last %.0f s max %ld KiB, growth %ld KiB "
      "(limit %ld%s)\n",
      stretch, first, stretch, last, growth, kFlatResidentKiB,
      support::kResidentSizeIsJudged ? "" : ", not judged under AddressSanitizer");
  for (const std::string& p : camera.problems()) {
    std::printf("soak: camera: %s\n", p.c_str());
  }
  for (const std::string& p : op.problems()) {
    std::printf("soak: panel: %s\n", p.c_str());
  }
  if (cameraExit != 0) {
    std::printf("soak: the camera ended with status %d\n", cameraExit);
  }

  const bool ok = camera.expectedTotal() > 0 && camera.matched() == camera.expectedTotal() &&
                  camera.wrong() == 0 && camera.missing() == 0 && camera.extra() == 0 &&
                  camera.invalid() == 0 && op.problems().empty() && flat && cameraExit == 0;
  std::printf("soak: %s\n", ok ? "PASSED" : "FAILED");
  return ok ? 0 : 1;
}
