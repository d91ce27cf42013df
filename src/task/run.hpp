#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ffmpeg/args.hpp"
#include "task/task.hpp"

namespace cw::task {

/// The ffmpeg arguments of a task's main run; an unknown type gives an empty list. `charsets`
/// names the subtitle files to read in another charset than UTF-8; `streams` are the input's
/// streams from its probe (a remux converts what its container needs converted).
std::vector<std::string> BuildArgs(const Task& t, const std::string& hwAccel,
                                   const ffmpeg::SubCharsets& charsets = {},
                                   const std::vector<ffmpeg::InputStream>& streams = {});

/// The name a run writes to before its output is complete: a hidden file beside `output` that
/// keeps its extension (ffmpeg picks the format by it) and always has a folder part, so that a
/// name beginning with "-" is never read as an option.
std::string PartPath(const std::string& output, std::string_view taskId);

/// The word for a job kind in failure messages ("转码", "封装", "字幕烧录", else "任务").
std::string_view JobLabel(std::string_view type);

}  // namespace cw::task
