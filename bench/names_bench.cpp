// A large site's names: 1,000 cameras and 10,000 named presets in the user's cameras.conf, on
// the real panel offscreen. Prints the Cameras window's first and later opening, a filter
// keystroke until the list has painted, a save (lock, re-read, merge, write, rename) and the
// panel's resident memory without the window and with it open.
//
//   names_bench [--cameras 1000] [--presets 10] [--keys 200] [--saves 100]
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/Application.h"
#include "platform/CameraNames.h"
#include "support/Pty.h"
#include "support/Stats.h"
#include "ui/CamerasWindow.h"
#include "ui/Unit1.h"

namespace {

using bench::Clock;

double millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// VmRSS of this process, in KiB.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

// Cameras spread over COM1..COM4, each named, each with `presets` named presets.
QByteArray site(long cameras, long presets) {
  CameraBook book;
  for (long i = 0; i < cameras; ++i) {
    const CameraKey key{static_cast<int>(1 + i / 255), static_cast<int>(1 + i % 255)};
    CameraEntry& entry = book[key];
    entry.name = QStringLiteral("Camera %1 north gate").arg(i);
    for (long n = 1; n <= presets; ++n) {
      entry.presets[static_cast<int>(n * 7 % 255 + 1)] =
          QStringLiteral("Position %1 of %2 loading bay").arg(n).arg(i);
    }
  }
  return writeCameraNames(book);
}

void printRow(const char* what, const std::vector<double>& ms, const char* goal) {
  const bench::Summary s = bench::summarize(ms);
  std::printf("| %s | %zu | %.2f | %.2f | %.2f | %.2f | %s |\n", what, s.count, s.min, s.p50, s.p99,
              s.max, goal);
}

int run(int argc, char** argv) {
  QApplication app(argc, argv);
  application::Initialize();
  const long cameras = bench::option(argc, argv, "--cameras", 1000);
  const long presets = bench::option(argc, argv, "--presets", 10);
  const long keys = bench::option(argc, argv, "--keys", 200);
  const long saves = bench::option(argc, argv, "--saves", 100);

  QTemporaryDir dir;
  const QString user = dir.filePath("cameras.conf");
  {
    QFile f(user);
    if (!f.open(QIODevice::WriteOnly)) {
      throw std::runtime_error("cannot write the site's file");
    }
    f.write(site(cameras, presets));
  }
  PtyPair pty;
  TForm1 panel([path = QString::fromStdString(pty.slavePath())](const QString& name) {
    return name == QStringLiteral("COM1") ? path : QString();
  });
  panel.useCameraFiles({user, {}});
  panel.show();
  panel.setEnabled(true);  // no login window here
  QCoreApplication::processEvents();
  const long before = residentKiB();

  // Opening: the first reads and parses the file; later ones look whether it changed.
  std::vector<double> first;
  std::vector<double> again;
  CamerasWindow* window = panel.camerasWindow();
  for (int i = 0; i < 10; ++i) {
    const auto t0 = Clock::now();
    panel.openCameras();
    window->list()->viewport()->repaint();
    QCoreApplication::processEvents();
    (i == 0 ? first : again).push_back(millis(Clock::now() - t0));
    window->hide();
    QCoreApplication::processEvents();
  }
  panel.openCameras();
  QCoreApplication::processEvents();
  const long open = residentKiB();
  const int rows = window->model().rowCount();

  // A keystroke in the filter until the list has painted what it narrowed to.
  std::vector<double> keystroke;
  const QString typed = QStringLiteral("camera 12 north");
  QLineEdit* filter = window->filterBox();
  for (long k = 0; k < keys; ++k) {
    const bool erase = (k / static_cast<long>(typed.size())) % 2 == 1;
    const auto t0 = Clock::now();
    if (erase) {
      QTest::keyClick(filter, Qt::Key_Backspace);
    } else {
      QTest::keyClick(filter, typed.at(k % typed.size()).toLatin1());
    }
    window->list()->viewport()->repaint();
    keystroke.push_back(millis(Clock::now() - t0));
  }

  // A save: lock, re-read the whole file, merge the change, write it whole, rename.
  std::vector<double> save;
  CameraNames& names = panel.cameraNames();
  for (long s = 0; s < saves; ++s) {
    const auto t0 = Clock::now();
    const NamesResult r =
        names.setPresetName(CameraKey{1, 1}, 250, QStringLiteral("Saved %1").arg(s));
    save.push_back(millis(Clock::now() - t0));
    if (!r.ok()) {
      throw std::runtime_error(r.text.toStdString());
    }
  }

  // The save's parts: parsing the whole file, and making its text.
  std::vector<double> parse;
  std::vector<double> text;
  const QByteArray bytes = [&] {
    QFile f(user);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  for (long s = 0; s < saves; ++s) {
    auto t0 = Clock::now();
    const ParsedNames parsed = parseCameraNames(bytes, user);
    parse.push_back(millis(Clock::now() - t0));
    t0 = Clock::now();
    const QByteArray out = writeCameraNames(parsed.book);
    text.push_back(millis(Clock::now() - t0));
    if (out.isEmpty()) {
      throw std::runtime_error("nothing written");
    }
  }

  std::printf("### Camera names (%ld cameras, %ld named presets, %lld bytes, %d rows)\n\n", cameras,
              cameras * presets, static_cast<long long>(QFileInfo(user).size()), rows);
  std::printf("| what | samples | min ms | p50 ms | p99 ms | max ms | goal |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---|\n");
  printRow("window opened, first (file read and parsed)", first, "200 ms");
  printRow("window opened again", again, "200 ms");
  printRow("filter keystroke to the list painted", keystroke, "30 ms");
  printRow("save: lock, re-read, merge, write, rename", save, "50 ms");
  printRow("  its parse of the whole file", parse, "");
  printRow("  its making of the file's text", text, "");
  std::printf("\n| resident memory | MiB |\n|---|---:|\n");
  std::printf("| panel, window never opened | %.1f |\n", static_cast<double>(before) / 1024.0);
  std::printf("| panel, window open with the site | %.1f |\n", static_cast<double>(open) / 1024.0);
  std::printf("| difference (goal: within 10 MiB) | %.1f |\n",
              static_cast<double>(open - before) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runHarness(argc, argv, run);
}
