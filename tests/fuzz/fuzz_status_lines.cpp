// The runner's line splitter and the status-line parser, on what a child writes to its error
// stream.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ffmpeg/executor.hpp"
#include "ffmpeg/progress.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Split in pieces as the reader does, with the scanned-prefix hint it passes on.
  std::size_t start = 0;
  std::size_t scanned = 0;
  cw::ffmpeg::TailText tail(5, 256);
  while (start < in.size()) {
    std::string_view rest = in.substr(start);
    auto step = cw::ffmpeg::scanLinesOrCR(rest, false, scanned);
    if (!step.token) {
      step = cw::ffmpeg::scanLinesOrCR(rest, true, rest.size() / 2);
      if (!step.token || step.consumed != rest.size()) __builtin_trap();
    }
    if (step.consumed == 0 || step.consumed > rest.size()) __builtin_trap();
    if (auto p = cw::ffmpeg::parseProgressLine(*step.token)) cw::ffmpeg::completeProgress(*p, 10.5);
    tail.Append(rest.substr(0, step.consumed));
    start += step.consumed;
    scanned = 0;
  }
  // Trimming keeps what the tail needs.
  if (tail.Tail() != cw::ffmpeg::tailLines(in, 5)) __builtin_trap();
  (void)cw::ffmpeg::parseTimeSeconds(in);
  (void)cw::ffmpeg::parseSpeedMultiplier(in);
  return 0;
}
