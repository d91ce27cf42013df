#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "ffmpeg/job_settings.hpp"

namespace cw::preset {

// A preset is a job's settings under a name: never an input, an output path, a cut or stream
// numbers, so one preset serves every file. Its identity is job + name.

inline constexpr std::string_view kJobEncode = "encode";
inline constexpr std::string_view kJobRemux = "remux";
inline constexpr std::string_view kJobBurn = "burn";
/// The jobs in the order lists show them.
inline constexpr std::string_view kJobs[] = {kJobEncode, kJobRemux, kJobBurn};

/// Characters (not bytes) a name may have, after trimming.
inline constexpr std::size_t kMaxNameChars = 64;

/// Which streams of a kind a remux keeps.
inline constexpr std::string_view kTracksAll = "all";
inline constexpr std::string_view kTracksFirst = "first";
inline constexpr std::string_view kTracksNone = "none";

struct Preset {
  std::string Name;
  std::string Job;
  bool BuiltIn = false;
  /// Encode and burn: the encoder side; MapStreams is never set.
  ffmpeg::EncodeSettings Encode;
  /// Burn: where the subtitles are drawn (see ffmpeg::SubTrack).
  std::int64_t Alignment = 0;
  std::int64_t MarginV = 0;
  /// Remux: the container, and the rules for audio and subtitle streams.
  std::string RemuxFormat;
  std::string AudioTracks = std::string(kTracksAll);
  std::string SubtitleTracks = std::string(kTracksAll);
  /// Every job: the output container and naming rule; "" leaves the page's own choice.
  std::string OutputFormat;
  std::string Naming;

  bool operator==(const Preset&) const = default;
};

/// A value that was not taken from a preset: the preset's name, the field's path
/// ("settings.encode.crf"; "" when the whole preset was not taken) and why, for the user.
struct FieldProblem {
  std::string Name;
  std::string Field;
  std::string Reason;

  bool operator==(const FieldProblem&) const = default;
};

/// What reading one preset gave: the preset (nullopt when it is unusable: not an object, no
/// usable name, an unknown job) and every value left at its default, with the reason.
struct ReadResult {
  std::optional<Preset> Taken;
  std::vector<FieldProblem> Problems;
};

bool KnownJob(std::string_view job);

/// {"name", "job", "builtIn", "settings"} with the settings of the job, every field written.
Json ToJson(const Preset& p);
/// {"name", "field", "reason"}.
Json ToJson(const FieldProblem& p);

/// Reads a preset leniently: keys match without regard to case; an unknown key, a value of the
/// wrong type or out of range is left at its default and listed. "builtIn" is not read: a
/// preset read from outside is the user's.
ReadResult ReadPreset(const Json& j);

/// The name trimmed, or why it cannot name a user preset of `job` (empty, too long, a built-in's).
Result<std::string> CheckName(std::string_view job, std::string_view name);

/// The program's own presets, in list order; read-only. Their names are fixed texts.
const std::vector<Preset>& BuiltIns();
/// The built-in preset of `job` named `name`, or nullptr.
const Preset* FindBuiltIn(std::string_view job, std::string_view name);

/// Characters of a UTF-8 text (code points; the text is valid UTF-8 here).
std::size_t CountChars(std::string_view text);

}  // namespace cw::preset
