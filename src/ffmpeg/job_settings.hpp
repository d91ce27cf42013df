#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
  /// The input's streams to write, by index; nullopt (or empty): every one the container holds.
  std::optional<std::vector<std::int64_t>> MapStreams;
  /// Whole pictures made from interlaced fields before scaling (yadif).
  bool Deinterlace = false;
  /// Megabytes (10^6 bytes) the output should have; > 0 replaces CRF and bit rate (see
  /// target_size.hpp).
  double TargetSize = 0;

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

/// Modes of a remux's cut; encodes and burn-ins always cut exactly.
inline constexpr std::string_view CutFast = "fast";    ///< stream copy from the key frame at or before the start
inline constexpr std::string_view CutSmart = "smart";  ///< the head up to the next key frame encoded, the rest copied

/// The part of the input a job keeps, in seconds on the input's clock. End 0 means to the end.
struct Cut {
  double Start = 0;
  double End = 0;
  std::string Mode;  ///< CutFast (also when empty) or CutSmart; read by remux only

  bool operator==(const Cut&) const = default;
};

/// Seconds a cut keeps of an input `duration` seconds long (<= 0: unknown, then 0 unless End says).
double CutLength(const Cut& c, double duration);

// JSON forms: every field is written, in field order; a list never given is null. Readers
// match keys without regard to case, ignore unknown keys, leave a field as it was for an absent
// or null key, take integers only from whole numbers and refuse a value of the wrong type.

/// JSON form of an encode record.
Json ToJson(const EncodeSettings& s);
/// JSON form of a remux record.
Json ToJson(const RemuxSettings& s);
/// JSON form of one subtitle source.
Json ToJson(const SubTrack& t);
/// JSON form of a burn-in record.
Json ToJson(const SubtitleSettings& s);
/// {"start", "end", "mode"}.
Json ToJson(const Cut& c);

/// Reads an encode record nested in another; errors name the field path ("encode.crf").
Status ReadEncodeSettings(const JsonReader& r, EncodeSettings& out);
/// Reads a remux record nested in another.
Status ReadRemuxSettings(const JsonReader& r, RemuxSettings& out);
/// Reads one subtitle source nested in another.
Status ReadSubTrack(const JsonReader& r, SubTrack& out);
/// Reads a burn-in record nested in another.
Status ReadSubtitleSettings(const JsonReader& r, SubtitleSettings& out);
/// Reads a cut nested in another. Values are not checked here: the preflight names bad ones.
Status ReadCut(const JsonReader& r, Cut& out);

/// Reads a whole encode record; null reads as the empty record, a non-object is an error.
Result<EncodeSettings> EncodeSettingsFromJson(const Json& j);
/// Reads a whole remux record, as above.
Result<RemuxSettings> RemuxSettingsFromJson(const Json& j);
/// Reads one subtitle source, as above.
Result<SubTrack> SubTrackFromJson(const Json& j);
/// Reads a whole burn-in record, as above.
Result<SubtitleSettings> SubtitleSettingsFromJson(const Json& j);

}  // namespace cw::ffmpeg
