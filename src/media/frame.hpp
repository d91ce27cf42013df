#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "ffmpeg/executor.hpp"
#include "media/probe.hpp"

namespace cw::media {

/// Where the picture of a file comes from.
struct FrameSource {
  std::int64_t Stream = 0;  ///< absolute stream index
  double AtSeconds = 0;     ///< 0: the first frame (a cover)

  bool operator==(const FrameSource&) const = default;
};

/// The first moving video stream at 10 % of the duration; without one, the first attached
/// cover; nullopt when the file has neither.
std::optional<FrameSource> PickFrameSource(const MediaInfo& info);

/// `data` as a data URL of type `mime`, in base64.
std::string DataURL(std::string_view mime, std::string_view data);

/// One picture of the file `info` describes, as a JPEG data URL; "" when the file has none.
/// Runs ffmpeg under ffmpeg::kFrameLimit and reads the picture from its standard output; no file
/// is written. Keeps no state; any thread, any number at once.
Result<std::string> GetFrame(const ffmpeg::Executor& ex, const std::string& path,
                             const MediaInfo& info);

}  // namespace cw::media
