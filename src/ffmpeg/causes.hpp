#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cw::ffmpeg {

/// The line that opens a failed run's message, in the current language: the cause found in
/// ffmpeg's error output and one thing to try ("The output disk is full: free some space or
/// choose another output location"); none when no known cause shows. `output` is the path the run writes: ffmpeg 5 reports a file it cannot open as
/// "<path>: <reason>" for inputs and outputs alike, so a line naming `output` is taken as about
/// the output and any other such line as about an input. Any thread.
std::optional<std::string> ExplainFailure(std::string_view ffmpegLines,
                                          std::string_view output = {});

/// "<cause>\n<message>" with the cause ExplainFailure finds in `ffmpegLines`, or `message`
/// unchanged when it finds none. Any thread.
std::string WithCause(std::string_view message, std::string_view ffmpegLines,
                      std::string_view output = {});

}  // namespace cw::ffmpeg
