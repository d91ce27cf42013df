#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/json.hpp"
#include "ffmpeg/executor.hpp"

namespace cw::media {

/// The first video stream's key frames around a point of the file, in seconds on its clock.
struct KeyFrames {
  double Before = -1;  ///< the last key frame at or before the point; -1 when none
  double After = -1;   ///< the first key frame after the point; -1 when none before the end
  /// Pictures from the point up to After (all to the end when After is -1), by presentation
  /// time; counted only up to the end of the window read.
  std::int64_t HeadFrames = 0;

  bool operator==(const KeyFrames&) const = default;
};

/// {"keyFrame": Before, "nextKeyFrame": After, "headFrames": HeadFrames}.
Json ToJson(const KeyFrames& k);

/// Reads only the packets near `seconds` (a window that widens until the key frames are found,
/// never the whole file unless it is short): packet headers, nothing decoded. `duration` is the
/// file's length (<= 0 when unknown): a window past it has seen the last key frame. `origin` is
/// where the container's clock begins (MediaInfo::GetStartSeconds); without it one more ffprobe
/// run reads it. Fails when the file has no video or ffprobe cannot read it. Any thread.
Result<KeyFrames> FindKeyFrames(const ffmpeg::Executor& ex, const std::string& path, double seconds,
                                double duration, std::optional<double> origin = std::nullopt);

/// Where a stream copy of the first video stream must stop, in seconds from the file's start, so
/// that every picture shown before `end` is kept and no later one is needed: just after the last
/// packet, in decoding order, of a picture before `end`. ffmpeg stops a copy by decoding times;
/// with B-frames a picture before the end may be decoded after one past it, and stopping at
/// `end` itself would leave a hole. The pictures past `end` that come before it in decoding
/// order (at most the reorder delay, usually one or two) stay. Nothing when `end` is past the last
/// packet read near it.
/// `origin` as for FindKeyFrames.
Result<std::optional<double>> CopyStop(const ffmpeg::Executor& ex, const std::string& path, double end,
                                       std::optional<double> origin = std::nullopt);

/// The stop of CopyStop from ffprobe's "pts_time,dts_time" lines (any order) on the packets'
/// own clock; nothing when no packet lies at or after `end`.
std::optional<double> CopyStopFromPackets(std::string_view csv, double end);

/// Reads ffprobe's "pts_time,flags" lines (csv, one packet per line, in any order) for the point
/// `seconds`. Nothing when no key frame at or before the point is among them.
std::optional<KeyFrames> KeyFramesFromPackets(std::string_view csv, double seconds);

}  // namespace cw::media
