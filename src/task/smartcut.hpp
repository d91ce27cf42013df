#pragma once

// A remux cut that is exact at its start: the pictures from the start up to the next key frame
// are encoded anew, matching the source so the decoder carries on into the copied rest, and
// every packet from that key frame on is copied as it is.

#include <string>
#include <utility>
#include <vector>

#include "ffmpeg/job_settings.hpp"
#include "media/keyframes.hpp"
#include "media/probe.hpp"

namespace cw::task {

/// Why the first video stream of `info` cannot be smart-cut (not H.264 or HEVC, interlaced, a
/// pixel format or profile the software encoder cannot make, a variable frame rate, no video),
/// in the user's words; "" when it can. Whether the encoder is installed is not known here.
std::string SmartCutRefusal(const media::MediaInfo& info);

/// What a smart cut runs before the main run.
struct SmartCutPlan {
  /// Files the runner writes (path, content) before the first step; all inside workDir.
  std::vector<std::pair<std::string, std::string>> Files{};
  /// ffmpeg argument lists (without the program name), run one after another; every file they
  /// write is inside workDir.
  std::vector<std::vector<std::string>> Steps{};
  /// The file the last step writes: the cut's video stream alone, its clock starting at 0 with
  /// the picture at Start. It holds every picture from Start up to End and, after End, at most
  /// the pictures up to the end of the reordered group End falls in (fewer than the source's
  /// B-frame run plus one), never a gap.
  std::string Video{};
};

/// The steps of a smart cut of `input`'s first video stream. `kf` are the key frames around
/// cut.Start; all times count from the file's start, as ffmpeg's -ss does. Empty Steps when there
/// is nothing to encode apart: Start is itself a key frame (a fast cut is exact there). When no key
/// frame follows before End, the one step encodes the whole part into Video. Pure: it touches no
/// file.
SmartCutPlan PlanSmartCut(const std::string& input, const media::MediaInfo& info,
                          const ffmpeg::Cut& cut, const media::KeyFrames& kf,
                          const std::string& workDir);

/// `path` quoted for a line of the concat demuxer's list.
std::string ConcatQuote(const std::string& path);

}  // namespace cw::task
