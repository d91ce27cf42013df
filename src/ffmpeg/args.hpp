#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ffmpeg/job_settings.hpp"

namespace cw::ffmpeg {

// The builders are pure: they read only their arguments, touch no file and cannot fail. Every
// value from a job is one argument of its own; nothing goes through a shell.

/// How file names are written inside a filter: Windows turns backslashes into slashes; on POSIX
/// a backslash is an ordinary character of a name and is escaped instead.
enum class PathStyle { Posix, Windows };

/// The style of the system the program runs on.
#ifdef _WIN32
inline constexpr PathStyle kHostPathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kHostPathStyle = PathStyle::Posix;
#endif

/// Charset names ("GB18030", "UTF-16LE", ...) of external subtitle files that are not UTF-8,
/// keyed by the path exactly as the job names the file. Files not listed are read as UTF-8.
using SubCharsets = std::map<std::string, std::string, std::less<>>;

/// The render node a VAAPI encoder runs on.
inline constexpr std::string_view kVaapiDevice = "/dev/dri/renderD128";
/// The filters that hand software frames to a VAAPI encoder; last in the video filter chain.
inline constexpr std::string_view kVaapiUpload = "format=nv12,hwupload";

/// Whether `encoder` is one of ffmpeg's VAAPI encoders (its name ends in "_vaapi"). Such an
/// encoder needs "-vaapi_device" and kVaapiUpload, and takes no preset or pixel format.
bool isVaapiEncoder(std::string_view encoder);


/// The constant-quality option that fits `encoder` (by substring, any case): nvenc -cq,
/// qsv and vaapi -global_quality, amf -qp_i and -qp_p, anything else -crf.
std::vector<std::string> qualityArg(std::string_view encoder, std::int64_t level);

/// One stream of a job's main input, as the probe saw it.
struct InputStream {
  std::int64_t Index = 0;
  std::string Type;   ///< "video", "audio", "subtitle", "data", "attachment"
  std::string Codec;  ///< ffprobe's codec_name
  bool Cover = false;  ///< a picture marked attached_pic
};

/// What an encode or burn-in writes of its input's streams, each list in input order.
struct StreamPlan {
  std::vector<InputStream> Kept;
  std::vector<InputStream> Dropped;  ///< the container cannot hold them
};

/// The streams an encode or burn-in into `format` writes: those in `chosen` (absent or empty: all)
/// that the container holds. Video and audio are encoded, so they are always held (the encoders'
/// fit is the preflight's business); covers, subtitles, data and attachments follow CarryStream.
StreamPlan PlanEncodeStreams(std::string_view format, const std::vector<InputStream>& streams,
                             const std::optional<std::vector<std::int64_t>>& chosen);

/// Arguments of an encode run: -y, [-hwaccel], -i input, video encoder, preset, quality or bit
/// rate, scale, frame rate, pixel format, audio encoder and bit rate, output last. With the input's
/// `streams` every stream of PlanEncodeStreams is mapped: all audio with the audio settings,
/// covers copied as attached pictures, subtitles copied or converted for the container, fonts
/// copied, chapters and metadata kept; without them ffmpeg picks one stream of each kind. AVI
/// input gets generated timestamps.
/// With a `cut` the input is read from its start (decoded from the key frame before and dropped
/// up to it, so the output begins at the first picture at or after it) and the output ends at its
/// end.
std::vector<std::string> BuildEncodeArgs(const std::string& input, const std::string& output,
                                         const std::string& hwAccel, EncodeSettings s,
                                         const std::vector<InputStream>& streams = {},
                                         const std::optional<Cut>& cut = std::nullopt);

/// Arguments of a remux: the input, each subtitle file and each audio file as further inputs
/// (empty paths skipped), the maps, stream copy, and the conversions the container needs for
/// what it can carry (text subtitles to mov_text in "mp4" and "mov", to webvtt in "webm",
/// mov_text to srt in "mkv"; see CarryStream). `streams` are the main input's streams from the
/// probe; a mapped stream missing from it is copied as it is. A subtitle file named in
/// `charsets` is read with -sub_charenc and its stream is converted to text instead of copied.
/// Each subtitle file is taken to hold one stream. Streams the container cannot carry are the
/// preflight's business: the builder maps what it is told to. Chapters and tags are kept, and AVI
/// input gets generated timestamps, as for an encode.
///
/// With a `cut` every input is read from its start and the output ends at its end. Without
/// `cutVideo` the copy begins at the key frame at or before the start and the output's clock
/// starts there. With `cutVideo` (a file holding the cut's video alone, made beforehand) that file
/// takes the place of the input's first video stream (a cover is not one), and the other streams
/// begin at their first packet at or after the start.
std::vector<std::string> BuildRemuxArgs(const std::string& input, const std::string& output,
                                        const std::string& hwAccel, const std::string& outputFormat,
                                        const std::vector<std::int64_t>& mapStreams,
                                        const std::vector<std::string>& subFiles,
                                        const std::vector<std::string>& audioFiles,
                                        const SubCharsets& charsets = {},
                                        const std::vector<InputStream>& streams = {},
                                        const std::optional<Cut>& cut = std::nullopt,
                                        const std::string& cutVideo = "");

/// Arguments of a burn-in: -y, -i input, one "subtitles" filter per entry with a file path (in
/// list order, joined into one chain), then the encoder part of `s` as for an encode (no
/// accelerator, no scale, rate or pixel format). A file named in `charsets` gets the filter's
/// charenc option. `style` chooses how paths are escaped (tests pass the other system's).
/// `streams` are mapped as for an encode; the caller leaves out the burned ones. A `cut` is made as
/// for an encode, and the subtitles keep the file's clock: a line shown at 12 s in the source
/// shows 2 s into a cut that starts at 10 s.
std::vector<std::string> BuildSubtitleArgs(const std::string& input, const std::string& output,
                                           const std::vector<SubTrack>& subtitles,
                                           const std::string& hwAccel, const EncodeSettings& s,
                                           const SubCharsets& charsets = {},
                                           PathStyle style = kHostPathStyle,
                                           const std::vector<InputStream>& streams = {},
                                           const std::optional<Cut>& cut = std::nullopt);

/// Writes `path` so that the subtitles filter, inside single quotes, reads it as one literal
/// file name: backslashes per `style`, then ":" as "\:", "=" as "\=", "'" as "\'\''", and
/// white space at either end escaped so that it is not trimmed.
std::string escapeFilterPath(std::string_view path, PathStyle style = kHostPathStyle);

}  // namespace cw::ffmpeg
