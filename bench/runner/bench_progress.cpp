// Progress parsing on one core: status lines per second, and the time for long tokens of
// 1, 10 and 64 MiB in shapes that are hard for a backtracking matcher (the time per byte stays
// flat when the cost is linear).
//   cw_bench_progress [lines]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ffmpeg/progress.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Returns seconds as a double measured on the steady clock, so wall-clock adjustments during a run
// do not skew the figures.
double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Appends whole copies of unit until the string reaches size, then truncates to exactly size
// bytes; the extra unit.size() in the reserve covers the last append's overshoot. Example: unit
// "frame=1 " (8 bytes), size 20 gives 24 bytes cut to 20, ending in "fram".
std::string repeatTo(const std::string& unit, std::size_t size) {
  std::string s;
  s.reserve(size + unit.size());
  while (s.size() < size) s += unit;
  s.resize(size);
  return s;
}

// Keeps the optimiser from dropping the work.
volatile double sink = 0;

// Times one parse plus completion of one line; folding the result into sink keeps the call from
// being optimised away.
double parseOnce(const std::string& line) {
  auto t0 = Clock::now();
  auto p = cw::ffmpeg::parseProgressLine(line);
  if (p) {
    cw::ffmpeg::completeProgress(*p, 3600);
    sink = sink + p->Percent + static_cast<double>(p->Frame);
  }
  return secondsSince(t0);
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults to two million lines; a non-numeric argument gives zero with std::atol.
  const long count = argc > 1 ? std::atol(argv[1]) : 2'000'000;
  // The fourth line is an encoder stream description rather than a status line, so the loop also
  // covers input that is not progress.
  const std::vector<std::string> lines = {
      "frame=  240 fps= 48 q=28.0 size=    1024KiB time=00:01:40.00 bitrate= 838.9kbits/s "
      "speed=2.00x",
      "frame=  100 fps=0.0 q=-1.0 Lsize=     172kB time=00:00:04.01 bitrate= 351.0kbits/s "
      "speed=12.4x    ",
      "frame=   50 fps=0.0 q=6.4 Lq=8.2 size=N/A time=00:00:02.00 bitrate=N/A speed=47.8x",
      "  Stream #0:0: Video: h264 (libx264), yuv420p(progressive), 1280x720, q=2-31, 30 fps",
  };
  auto t0 = Clock::now();
  for (long i = 0; i < count; ++i) {
    // Cycles through the four lines; for example, i = 5 picks lines[1].
    auto p = cw::ffmpeg::parseProgressLine(lines[static_cast<std::size_t>(i) % lines.size()]);
    if (p) {
      cw::ffmpeg::completeProgress(*p, 3600);
      sink = sink + p->Percent;
    }
  }
  double secs = secondsSince(t0);
  std::printf("status lines: %ld in %.3f s = %.0f lines/s\n", count, secs, static_cast<double>(count) / secs);

  struct Shape {
    const char* name;
    std::string prefix;
    std::string unit;
  };
  // Each shape is parsed as prefix followed by unit repeated to the chosen size.
  const Shape shapes[] = {
      {"one word run", "", "a"},
      {"blanks after =", "frame=", " "},
      {"one huge value", "frame=", "7"},
      {"pairs", "", "frame=1 "},
      {"keys without values", "", "a= "},
      {"chained =", "", "x=y="},
  };
  const std::size_t mib = 1024 * 1024;
  std::printf("long tokens, best of 5, time per byte (flat when linear; larger sizes fall out "
              "of the cache):\n");
  for (const auto& s : shapes) {
    std::printf("%-20s", s.name);
    for (std::size_t size : {mib, 10 * mib, 64 * mib}) {
      std::string line = s.prefix + repeatTo(s.unit, size);
      // Starts at 1e9 so the first run always replaces it; keeping the minimum of five runs damps
      // scheduling noise.
      double best = 1e9;
      for (int r = 0; r < 5; ++r) best = std::min(best, parseOnce(line));
      // Nanoseconds per byte is best × 1e9 / size; for example, 0.01 s over 1 MiB is about 9.54
      // ns/B.
      std::printf("  %2zu MiB %7.4f s (%.2f ns/B)", size / mib, best,
                  best * 1e9 / static_cast<double>(size));
    }
    std::printf("\n");
  }
  return 0;
}
