#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cw::ffmpeg {

/// The widest picture of an input the page shows; narrower frames keep their width.
inline constexpr int kFrameMaxWidth = 320;
/// Time limit of one frame extraction: a picture is a nicety and must not hold a request thread
/// the way a probe over a slow share may.
inline constexpr std::chrono::milliseconds kFrameLimit = std::chrono::seconds(20);
/// The most bytes of picture read back. A JPEG kFrameMaxWidth wide is tens of kilobytes; output
/// far beyond that is not a picture worth showing, and must not grow without end.
inline constexpr std::size_t kFrameMaxBytes = 8 * 1024 * 1024;

/// A path as ffmpeg must read it: always a local file, so that a name like "-x", "-" or
/// "pipe:1" never becomes an option, standard input or a protocol.
std::string FileArg(std::string_view path);

/// Arguments that write one frame of stream `stream` (an absolute index) of `input` as a JPEG at
/// most kFrameMaxWidth wide to standard output, taken at `atSeconds` (0 or less: the first
/// frame, no seek, as an attached cover needs). Nothing is written when there is no frame there.
std::vector<std::string> BuildFrameArgs(std::string_view input, std::int64_t stream,
                                        double atSeconds);

}  // namespace cw::ffmpeg
