#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace cw::ffmpeg {

/// One progress snapshot of a running ffmpeg.
struct Progress {
  std::int64_t Frame = 0;
  double FPS = 0;
  double Q = 0;
  std::string Size;
  std::string Time;
  std::string Bitrate;
  std::string Speed;
  std::string Eta;
  double Percent = 0;

  bool operator==(const Progress&) const = default;
};

/// JSON form: every field, keys "frame", "fps", "q", "size", "time", "bitrate", "speed", "eta", "percent".
Json ToJson(const Progress& p);
/// Reads the JSON form (keys without regard to case; wrong types refused).
Result<Progress> ProgressFromJson(const Json& j);

}  // namespace cw::ffmpeg
