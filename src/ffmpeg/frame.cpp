#include "ffmpeg/frame.hpp"

#include <fmt/format.h>

namespace cw::ffmpeg {

std::string FileArg(std::string_view path) { return fmt::format("file:{}", path); }

std::vector<std::string> BuildFrameArgs(std::string_view input, std::int64_t stream,
                                        double atSeconds) {
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-v", "error"};
  // Seeking before the input jumps to the nearest key frame and decodes from there: fast on
  // long files.
  if (atSeconds > 0) args.insert(args.end(), {"-ss", fmt::format("{:.3f}", atSeconds)});
  args.insert(args.end(), {"-i", FileArg(input), "-map", fmt::format("0:{}", stream),
                           "-frames:v", "1", "-an", "-sn", "-dn", "-vf",
                           fmt::format("scale=w='min({},iw)':h=-2", kFrameMaxWidth), "-c:v",
                           "mjpeg", "-q:v", "4"});
  // Standard output, not a file: nothing is left in a shared folder for others to guess at.
  args.insert(args.end(), {"-f", "image2pipe", "pipe:1"});
  return args;
}

}  // namespace cw::ffmpeg
