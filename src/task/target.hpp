#pragma once

#include "common/error.hpp"
#include "ffmpeg/target_size.hpp"
#include "media/probe.hpp"
#include "task/task.hpp"

namespace cw::task {

/// What task `t` (an encode or burn-in with a target size) and its input's probe tell the target
/// arithmetic: the cut's length, the kept audio tracks' bits, the container, the output picture.
ffmpeg::TargetInput TargetOf(const Task& t, const media::MediaInfo& info);

/// The task as it runs at its target size: CRF off and the video bit rate set (bits per second);
/// a task without a target comes back as it was. Fails when nothing is left for the video.
Result<Task> ApplyTarget(Task t, const media::MediaInfo& info);

/// Frames per second of a fraction text ("30000/1001", "25"); 0 when unreadable.
double FractionValue(std::string_view text);

}  // namespace cw::task
