#include "config/tools.hpp"

#include <string>

#include "platform/fs.hpp"

namespace cw::config {

Result<ToolPaths> detectBins(const Config& c) {
  if (!c.FFmpegPath.empty() && !c.FFprobePath.empty() && platform::Exists(c.FFmpegPath) &&
      platform::Exists(c.FFprobePath)) {
    return ToolPaths{c.FFmpegPath, c.FFprobePath};
  }
  // The pair is taken whole or not at all: one good configured path is not mixed with another rule.
  return Detect();
}

Result<ToolPaths> Detect() {
  std::string exeDir = ".";
  if (auto exe = platform::ExecutablePath(); exe) {
    auto pos = exe->find_last_of(platform::kSeparator);
    if (pos != std::string::npos) exeDir = exe->substr(0, pos == 0 ? 1 : pos);
  }
  return detectFrom(exeDir);
}

Result<ToolPaths> detectFrom(std::string_view exeDir) {
  ToolPaths p{platform::JoinPath({exeDir, "build", "bin", kFFmpegName}),
              platform::JoinPath({exeDir, "build", "bin", kFFprobeName})};
  if (platform::Exists(p.FFmpeg) && platform::Exists(p.FFprobe)) return p;
  return findOnPath();
}

Result<ToolPaths> findOnPath() {
  auto ffmpeg = platform::LookPath("ffmpeg");
  if (!ffmpeg) return Fail(ffmpeg.error());
  auto ffprobe = platform::LookPath("ffprobe");
  if (!ffprobe) return Fail(ffprobe.error());
  return ToolPaths{std::move(*ffmpeg), std::move(*ffprobe)};
}

std::string Config::BinDir() const {
  std::string bin = platform::JoinPath({dir, "bin"});
  // A failure shows up when the tools are written or looked for.
  (void)platform::MakeDirs(bin, 0755);
  return bin;
}

}  // namespace cw::config
