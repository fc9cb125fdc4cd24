// The position reader on line noise: how much of a core it takes to read 1 MB/s of random
// bytes (with an answer in every kilobyte), fed in reads of 64 bytes as a serial line gives
// them. CPU time of this thread, not wall time.
//
//   position_reader_bench [--megabytes N]   (64 by default)
#include <time.h>

#include <cstdio>
#include <random>
#include <vector>

#include "command/PositionReader.h"
#include "support/Stats.h"

namespace {

double threadSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int run(int argc, char** argv) {
  const long megabytes = bench::option(argc, argv, "--megabytes", 64);
  constexpr std::size_t kMegabyte = 1 << 20;
  constexpr std::size_t kRead = 64;
  std::vector<std::uint8_t> noise(kMegabyte);
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : noise) {
    b = static_cast<std::uint8_t>(byte(random));
  }
  // An answer from camera 1 (pan 90.00) in every kilobyte.
  const std::uint8_t answer[] = {0xFF, 0x01, 0x00, 0x59, 0x23, 0x28, 0xA5};
  std::size_t placed = 0;
  for (std::size_t at = 512; at + sizeof answer < noise.size(); at += 1024) {
    std::copy(std::begin(answer), std::end(answer), noise.begin() + static_cast<long>(at));
    ++placed;
  }

  PositionReader reader;
  reader.asked({PositionMode::PelcoD, 1, PositionAxis::Pan});
  std::vector<PositionReport> reports;
  std::size_t found = 0;
  auto now = PositionReader::Clock::time_point{};
  const double start = threadSeconds();
  for (long m = 0; m < megabytes; ++m) {
    for (std::size_t at = 0; at < noise.size(); at += kRead) {
      reports.clear();
      now += std::chrono::microseconds(61);  // 64 bytes at 1 MB/s
      reader.feed({noise.data() + at, kRead}, now, reports);
      reader.quiet(now, reports);
      found += reports.size();
    }
  }
  const double seconds = threadSeconds() - start;
  const double perMegabyte = seconds / static_cast<double>(megabytes);
  std::printf("\n### Position reader on line noise\n\n");
  std::printf(
      "| input | MB | CPU s | ms per MB | %% of a core at 1 MB/s |\n|---|---:|---:|---:|---:|\n");
  std::printf("| random bytes, an answer per KB, 64-byte reads | %ld | %.3f | %.2f | %.3f |\n",
              megabytes, seconds, perMegabyte * 1000, perMegabyte * 100);
  std::printf(
      "\nReports: %zu (%zu answers placed; the rest are frames the noise made by chance); "
      "bytes skipped: %llu. Goal under 1 %%: %s.\n",
      found, static_cast<std::size_t>(megabytes) * placed,
      static_cast<unsigned long long>(reader.skipped()),
      perMegabyte * 100 < 1.0 ? "met" : "MISSED");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runHarness(argc, argv, run);
}
