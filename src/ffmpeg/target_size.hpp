#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cw::ffmpeg {

// A target size turns into a video bit rate: what is left of the target once the audio and the
// container have had their share, spread over the output's length.

/// The fewest bits per pixel and frame the video may get. Below it even calm pictures break into
/// blocks at H.264's coarsest steps, and the encoders overshoot there, so the size would not be
/// kept either (1080p at 25 fps: about 1 Mb/s; 640x360 at 30 fps: about 140 kb/s).
inline constexpr double kMinBitsPerPixel = 0.02;

/// Megabytes as the page shows them: 10^6 bytes.
inline constexpr double kMegabyte = 1e6;

/// The share of the file the container adds to the streams (headers, indexes, cluster and
/// packet framing) by its format ("mp4", "mkv", ...); a generous guess, so a target is kept
/// rather than overshot.
double ContainerOverhead(std::string_view format);

/// Bits per second of an audio bit rate as ffmpeg reads it ("192k", "1.5M", "128000"); an empty
/// or unreadable text gives `fallback`.
std::int64_t BitRateOf(std::string_view text, std::int64_t fallback);

/// The audio bits per second one encoded track gets: its bit rate, else what ffmpeg's encoder
/// picks without one (128 kb/s for AAC and MP3, 96 kb/s for Opus ...); "copy" reads `copied`.
std::int64_t AudioBitsPerSecond(std::string_view codec, std::string_view bitRate, std::int64_t copied);

/// What a target needs to know about the output.
struct TargetInput {
  double TargetMB = 0;
  double Seconds = 0;             ///< the output's length (the cut's)
  std::int64_t AudioBits = 0;     ///< bits per second of all audio tracks together
  std::string Format;             ///< the output's container
  std::int64_t Width = 0;         ///< the output picture; 0 when unknown
  std::int64_t Height = 0;
  double FPS = 0;
};

/// Video bits per second that fill the target; 0 or less when nothing is left for the video.
std::int64_t TargetVideoBits(const TargetInput& in);

/// The video bits per second of the floor (kMinBitsPerPixel); 0 when the picture is unknown.
std::int64_t FloorVideoBits(const TargetInput& in);

/// The smallest target in megabytes whose video gets at least the floor (rounded up to 0.1 MB).
double SmallestTargetMB(const TargetInput& in);

/// `args` of an encode (output last) as one pass of a two-pass encode with its log at `logPrefix`:
/// pass 1 writes no file (no audio, subtitles or data; "-f null -"), pass 2 writes the output.
std::vector<std::string> PassArgs(std::vector<std::string> args, int pass, const std::string& logPrefix);

/// Whether an encoder gets two passes for a target size: software encoders do; the hardware
/// ones (and anything the caller marks as such) get one pass with their rate limits set.
bool TwoPassEncoder(std::string_view encoder);

}  // namespace cw::ffmpeg
