#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace cw::ffmpeg {

// Job settings are plain values: no validation, and an empty text, 0 or a negative number
// means "not set". The argument builders give those meanings.

/// Settings of an encode, also the encoder side of a subtitle burn-in.
struct EncodeSettings {
  std::string VideoCodec;
  std::string AudioCodec;
  std::string HWEncoder;  // replaces VideoCodec when not empty
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  double FPS = 0;
  std::string VideoBitrate;  // only read when CRF <= 0
  std::string AudioBitrate;
  std::int64_t CRF = 0;
  std::string Preset;
  std::string PixelFormat;

  bool operator==(const EncodeSettings&) const = default;
};

/// Settings of a remux. A list that was never given (absent or null in JSON) is nullopt and is
/// written back as null; for the builder it is the same as an empty list.
struct RemuxSettings {
  std::string OutputFormat;
  std::optional<std::vector<std::int64_t>> MapStreams;
  std::optional<std::vector<std::string>> SubFiles;
  std::optional<std::vector<std::string>> AudioFiles;

  bool operator==(const RemuxSettings&) const = default;
};

/// One subtitle source of a burn-in: an input stream ("internal", by Index) or a file
/// ("external", by FilePath).
struct SubTrack {
  std::string Source;
  std::int64_t Index = 0;
  std::string FilePath;
  std::string Language;
  std::int64_t Alignment = 0;
  std::int64_t MarginV = 0;

  bool operator==(const SubTrack&) const = default;
};

/// Subtitle sources of a burn-in, drawn in list order.
struct SubtitleSettings {
  std::optional<std::vector<SubTrack>> Subtitles;

  bool operator==(const SubtitleSettings&) const = default;
};

/// JSON forms: every field written in field order; a list never given is null.
Json ToJson(const EncodeSettings& s);
Json ToJson(const RemuxSettings& s);
Json ToJson(const SubTrack& t);
Json ToJson(const SubtitleSettings& s);

/// Readers for a record nested in another (errors name the field path, e.g. "encode.crf").
/// Keys match without regard to case, unknown keys are ignored, absent or null keys leave the
/// field as it was; integers only from whole numbers, a wrong type is an error.
Status ReadEncodeSettings(const JsonReader& r, EncodeSettings& out);
Status ReadRemuxSettings(const JsonReader& r, RemuxSettings& out);
Status ReadSubTrack(const JsonReader& r, SubTrack& out);
Status ReadSubtitleSettings(const JsonReader& r, SubtitleSettings& out);

/// Whole-value readers; null reads as the empty record, a non-object is an error.
Result<EncodeSettings> EncodeSettingsFromJson(const Json& j);
Result<RemuxSettings> RemuxSettingsFromJson(const Json& j);
Result<SubTrack> SubTrackFromJson(const Json& j);
Result<SubtitleSettings> SubtitleSettingsFromJson(const Json& j);

}  // namespace cw::ffmpeg
