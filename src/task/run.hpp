#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ffmpeg/args.hpp"
#include "media/probe.hpp"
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

/// The input's streams as a job's builder reads them, without those a burn-in draws (`burned`'s
/// "internal" entries): a burned subtitle is not also copied.
std::vector<ffmpeg::InputStream> JobStreams(const media::MediaInfo& info,
                                            const std::vector<ffmpeg::SubTrack>& burned);

/// Whether one of ffmpeg's lines tells of a damaged or cut-off input.
bool DamageLine(std::string_view line);

/// The warnings of a run that ended well: an output much shorter than the input's declared
/// length (under 90 % and over 1 s short; 0 is unknown), and damage seen in ffmpeg's lines.
std::vector<std::string> RunWarnings(bool damaged, double inputSeconds, double outputSeconds);

/// The word for a job kind in failure messages ("转码", "封装", "字幕烧录", else "任务").
std::string_view JobLabel(std::string_view type);

}  // namespace cw::task
