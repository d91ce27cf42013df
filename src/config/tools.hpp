#pragma once

#include <string_view>

#include "common/error.hpp"
#include "config/config.hpp"

namespace cw::config {

/// File names of the tools on this system.
#ifdef _WIN32
inline constexpr std::string_view kFFmpegName = "ffmpeg.exe";
inline constexpr std::string_view kFFprobeName = "ffprobe.exe";
#else
inline constexpr std::string_view kFFmpegName = "ffmpeg";
inline constexpr std::string_view kFFprobeName = "ffprobe";
#endif

/// The configured pair when both paths are set and exist, else Detect. Any thread.
Result<ToolPaths> detectBins(const Config& c);

/// build/bin below the executable's folder when both tools are there, else the search path.
/// Any thread.
Result<ToolPaths> Detect();

/// Detect with the executable's folder given.
Result<ToolPaths> detectFrom(std::string_view exeDir);

/// Both tools from the command search path, or the first lookup's error.
Result<ToolPaths> findOnPath();

}  // namespace cw::config
