#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ffmpeg/args.hpp"
#include "task/task.hpp"

namespace cw::task {

/// The ffmpeg arguments of a task's main run; an unknown type gives an empty list. `charsets`
/// names the subtitle files to read in another charset than UTF-8; `inputStreams` is the
/// number of streams of the input (needed by a remux with such a file).
std::vector<std::string> BuildArgs(const Task& t, const std::string& hwAccel,
                                   const ffmpeg::SubCharsets& charsets = {},
                                   std::int64_t inputStreams = 0);

/// The word for a job kind in failure messages ("转码", "封装", "字幕烧录", else "任务").
std::string_view JobLabel(std::string_view type);

}  // namespace cw::task
