#include "ffmpeg/target_size.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/text.hpp"

namespace cw::ffmpeg {

double ContainerOverhead(std::string_view format) {
  // Measured on short clips with one video and one audio track: MP4 and MOV index every packet,
  // MKV frames clusters and blocks, TS pays 4 bytes of every 188 and its tables.
  if (format == "ts") return 0.06;
  if (format == "mkv" || format == "webm") return 0.015;
  return 0.01;
}

std::int64_t BitRateOf(std::string_view text, std::int64_t fallback) {
  if (text.empty()) return fallback;
  double scale = 1;
  switch (text.back()) {
    case 'k': case 'K': scale = 1e3; text.remove_suffix(1); break;
    case 'm': case 'M': scale = 1e6; text.remove_suffix(1); break;
    default: break;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !(v > 0) || !std::isfinite(v))
    return fallback;
  return static_cast<std::int64_t>(std::llround(v * scale));
}

std::int64_t AudioBitsPerSecond(std::string_view codec, std::string_view bitRate, std::int64_t copied) {
  if (codec == "copy") return copied;
  // What ffmpeg's encoders choose when no rate is given (stereo).
  std::int64_t dflt = 128000;
  if (codec == "libopus") dflt = 96000;
  if (codec == "flac" || codec == "alac") dflt = 700000;
  if (codec == "ac3" || codec == "eac3") dflt = 192000;
  return BitRateOf(bitRate, dflt);
}

std::int64_t TargetVideoBits(const TargetInput& in) {
  if (!(in.Seconds > 0) || !(in.TargetMB > 0)) return 0;
  const double streams = in.TargetMB * kMegabyte * 8 * (1 - ContainerOverhead(in.Format));
  return static_cast<std::int64_t>(std::floor(streams / in.Seconds)) - in.AudioBits;
}

std::int64_t FloorVideoBits(const TargetInput& in) {
  if (in.Width <= 0 || in.Height <= 0 || !(in.FPS > 0)) return 0;
  return static_cast<std::int64_t>(
      std::ceil(kMinBitsPerPixel * static_cast<double>(in.Width * in.Height) * in.FPS));
}

double SmallestTargetMB(const TargetInput& in) {
  const double bits = static_cast<double>(std::max<std::int64_t>(FloorVideoBits(in), 1) + in.AudioBits);
  const double mb = bits * in.Seconds / 8 / (1 - ContainerOverhead(in.Format)) / kMegabyte;
  return std::ceil(mb * 10) / 10;
}

std::vector<std::string> PassArgs(std::vector<std::string> args, int pass, const std::string& logPrefix) {
  if (args.empty()) return args;
  std::string output = std::move(args.back());
  args.pop_back();
  args.insert(args.end(), {"-pass", std::to_string(pass), "-passlogfile", logPrefix});
  if (pass == 1) {
    // The first pass only reads the pictures; the other streams would cost time for nothing.
    args.insert(args.end(), {"-an", "-sn", "-dn", "-f", "null", "-"});
  } else {
    args.push_back(std::move(output));
  }
  return args;
}

bool TwoPassEncoder(std::string_view encoder) {
  // The encoders that read ffmpeg's -pass and -passlogfile.
  const std::string e = text::Lower(encoder);
  return e == "libx264" || e == "libvpx" || e == "libvpx-vp9" || e == "libaom-av1" ||
         e == "mpeg4" || e == "libxvid" || e == "mpeg2video";
}

}  // namespace cw::ffmpeg
