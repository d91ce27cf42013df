#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "ffmpeg/executor.hpp"
#include "platform/fs.hpp"

namespace cw::media {

/// Language and title tags of one stream; empty when absent.
struct StreamTags {
  std::string Language;
  std::string Title;

  bool operator==(const StreamTags&) const = default;
};

/// One stream as ffprobe reports it.
struct StreamInfo {
  std::int64_t Index = 0;
  std::string CodecType;  ///< "video", "audio", "subtitle" or another kind
  std::string CodecName;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::string Duration;  ///< seconds, decimal text as printed
  std::string BitRate;
  std::string FPS;  ///< "r_frame_rate", a fraction text
  StreamTags Tags;
  bool AttachedPic = false;  ///< a cover picture carried in the file, not a moving video
  /// Degrees a player turns the picture, counter-clockwise as ffprobe prints them (-90, 90,
  /// 180), from the display matrix or the older "rotate" tag; 0 when upright.
  std::int64_t Rotation = 0;
  std::string FieldOrder{};  ///< "progressive", "tt", "bb", "tb", "bt", or empty when unknown
  // What an encoder must match to continue the stream: ffprobe's own names and numbers.
  std::string Profile{};          ///< "High", "Main 10", ...
  std::int64_t Level = 0;         ///< as the codec numbers it: 31 for H.264 3.1, 93 for HEVC 3.1
  std::string PixFmt{};           ///< "pix_fmt"
  std::string ColorRange{};       ///< "tv", "pc"
  std::string ColorSpace{};       ///< "bt709", ...
  std::string ColorTransfer{};
  std::string ColorPrimaries{};
  std::string AvgFrameRate{};     ///< "avg_frame_rate", a fraction text; differs from FPS when variable
  std::int64_t HasBFrames = 0;    ///< "has_b_frames": pictures of reorder delay
  std::string BitsPerRawSample{};

  /// Whether the frames are interlaced fields rather than whole pictures.
  bool Interlaced() const;

  bool operator==(const StreamInfo&) const = default;
};

/// The container.
struct FormatInfo {
  std::string Filename;
  std::string Format;  ///< "format_name"
  std::string Duration;
  std::string Size;
  std::string BitRate;
  std::string StartTime{};  ///< "start_time": where the container's clock begins, seconds

  bool operator==(const FormatInfo&) const = default;
};

/// What ffprobe reports about a file.
struct MediaInfo {
  std::optional<std::vector<StreamInfo>> Streams;  ///< nullopt when ffprobe gave no list
  FormatInfo Format;
  /// What a look at the file found wrong beyond ffprobe's report ("warnings"); see CheckEnd.
  std::vector<std::string> Warnings{};

  /// The container duration in seconds, 0 when there is none or it is unreadable.
  double GetDurationSeconds() const;
  /// Where the container's clock begins (MPEG-TS often at 1.4 s), 0 when unknown.
  double GetStartSeconds() const;

  bool operator==(const MediaInfo&) const = default;
};

/// JSON forms under ffprobe's own keys; zero/empty optional fields are left out.
Json ToJson(const StreamTags& t);
Json ToJson(const StreamInfo& s);
Json ToJson(const FormatInfo& f);
Json ToJson(const MediaInfo& m);

/// Reads ffprobe's JSON: keys matched without regard to case, unknown keys ignored, null or
/// absent leaves a field empty, a value of the wrong type fails the whole reading.
Result<MediaInfo> MediaInfoFromJson(const Json& j);

/// Runs ffprobe on `path` and reads its report. Keeps no state; any thread, any number at once.
Result<MediaInfo> GetInfo(const ffmpeg::Executor& ex, const std::string& path);

/// Whether the end of `path` can be read where `info` says the file ends: a seek to its last
/// seconds and a few packets, not a full read. An input cut off (a copy broken off, a camera's
/// file never closed) declares a length it does not hold; the text saying so, or empty.
std::string CheckEnd(const ffmpeg::Executor& ex, const std::string& path, const MediaInfo& info);

/// The reports of recent probes, each kept while its file has the size and modification time it
/// had when probed: choosing a file, checking a task and running it then start ffprobe once.
/// Failures are not kept. Any thread.
class InfoCache {
 public:
  /// The kept report of `path` if the file is unchanged, else GetInfo's (kept when it succeeds).
  Result<MediaInfo> Get(const ffmpeg::Executor& ex, const std::string& path);

 private:
  struct Entry {
    std::string path;
    platform::FileStat stat;  // the file as it was probed: same identity, size and times
    MediaInfo info;
  };
  static constexpr std::size_t kKept = 32;  // a batch of inputs and then some

  std::mutex mu_;
  std::vector<Entry> entries_;  // most recent last; guarded by mu_
};

}  // namespace cw::media
