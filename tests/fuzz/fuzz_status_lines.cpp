// The runner's line splitter and the status-line parser, on what a child writes to its error
// stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ffmpeg/executor.hpp"
#include "ffmpeg/progress.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Split in pieces as the reader does, with the scanned-prefix hint it passes on.
  std::size_t start = 0;
  std::size_t scanned = 0;
  cw::ffmpeg::FailureText failure;
  while (start < in.size()) {
    std::string_view rest = in.substr(start);
    auto step = cw::ffmpeg::scanLinesOrCR(rest, false, scanned);
    if (!step.token) {
      step = cw::ffmpeg::scanLinesOrCR(rest, true, rest.size() / 2);
      if (!step.token || step.consumed != rest.size()) __builtin_trap();
    }
    if (step.consumed == 0 || step.consumed > rest.size()) __builtin_trap();
    auto p = cw::ffmpeg::parseProgressLine(*step.token);
    if (p) cw::ffmpeg::completeProgress(*p, 10.5);
    failure.Add(*step.token, p.has_value());
    start += step.consumed;
    scanned = 0;
  }
  // Line by line or all at once, the failure text is the same and stays within its bound.
  std::string text = failure.Text();
  if (text != cw::ffmpeg::FailureText::Of(in)) __builtin_trap();
  if (text.size() > cw::ffmpeg::FailureText::kMaxBytes) __builtin_trap();
  (void)cw::ffmpeg::parseTimeSeconds(in);
  (void)cw::ffmpeg::parseSpeedMultiplier(in);
  return 0;
}
