#pragma once

#include <cstdint>
#include <optional>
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
  /// Seconds the run has been going, pauses left out.
  double Elapsed = 0;

  bool operator==(const Progress&) const = default;
};

/// JSON form: every field, keys "frame", "fps", "q", "size", "time", "bitrate", "speed", "eta", "percent", "elapsed".
Json ToJson(const Progress& p);
/// Reads the JSON form (keys without regard to case; wrong types refused).
Result<Progress> ProgressFromJson(const Json& j);

/// Reads one ffmpeg status line: a snapshot when the line carries a "frame" pair, else nullopt.
/// Eta and Percent stay empty. Linear in the line's length; any thread.
std::optional<Progress> parseProgressLine(std::string_view line);
/// Seconds of an "hours:minutes:seconds" position, 0 when it has not that form.
double parseTimeSeconds(std::string_view text);
/// The multiplier of a speed text such as "2.00x", 0 when unreadable.
double parseSpeedMultiplier(std::string_view text);
/// Remaining time as "mm:ss", or "h:mm:ss" from one hour on; negative counts as 0.
std::string formatSeconds(double seconds);
/// Output seconds before the speed is trusted for Eta; until then Eta stays empty.
inline constexpr double kEtaSettledSeconds = 2;

/// Fills Percent and Eta from the snapshot's Time and Speed and the input's total duration
/// (seconds; <= 0 when unknown, which leaves both unset).
void completeProgress(Progress& p, double totalDuration);

}  // namespace cw::ffmpeg
