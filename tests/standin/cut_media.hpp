#pragma once

// A clip for checking cuts: every picture carries its own number as a row of bright and dark
// bars (read back from the decoded pixels, so any codec or container can be checked) above a
// dark band, key frames fall every two seconds exactly, and the audio clicks at each whole
// second.

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "ffmpeg/executor.hpp"

namespace cw::test::cut {

inline constexpr int kFps = 25;
inline constexpr int kBits = 12;
inline constexpr int kBarWidth = 16;
inline constexpr int kWidth = kBits * kBarWidth;  // 192
inline constexpr int kBarsHeight = 64;
inline constexpr int kHeight = 96;  // below the bars a dark band where burned subtitles show
inline constexpr int kRate = 8000;  // audio samples per second when read back

/// ffmpeg arguments (without -y and output) of a numbered clip `seconds` long: H.264 with a key
/// frame every two seconds and B-frames, AAC clicks 50 ms long at every whole second. `more` is
/// added before the output (codec or rate choices of a variant).
inline std::vector<std::string> NumberedClip(int seconds, std::vector<std::string> more = {}) {
  std::vector<std::string> a{
      "-f", "lavfi", "-i",
      fmt::format("color=c=black:s={}x{}:r={}:d={},format=gray,"
                  "geq=lum='if(lt(Y\\,{})*bitand(N\\,pow(2\\,floor(X/{})))\\,235\\,16)',format=yuv420p",
                  kWidth, kHeight, kFps, seconds, kBarsHeight, kBarWidth),
      "-f", "lavfi", "-i",
      fmt::format("aevalsrc='0.8*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.05)':s=48000:d={}", seconds),
      "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-g", std::to_string(2 * kFps),
      "-keyint_min", std::to_string(2 * kFps), "-sc_threshold", "0", "-c:a", "aac", "-b:a", "96k"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

/// One decoded picture: the number it shows, and whether anything bright (a burned subtitle)
/// lies in the band below the bars.
struct Picture {
  int number = 0;
  bool lit = false;
};

/// Every decoded picture of the first video stream, in presentation order.
inline std::vector<Picture> Pictures(const ffmpeg::Executor& ex, const std::string& path,
                                     std::string* why = nullptr) {
  auto r = ex.RunSplit({"-v", "error", "-i", path, "-map", "0:v:0", "-vf",
                        fmt::format("scale={}:{},format=gray", kWidth, kHeight), "-fps_mode",
                        "passthrough", "-f", "rawvideo", "pipe:1"},
                       std::size_t{1} << 28);
  if (r.Err && why) *why = r.Err->message() + ": " + r.Stderr;
  std::vector<Picture> out;
  const std::size_t frame = static_cast<std::size_t>(kWidth) * kHeight;
  auto at = [&](std::size_t base, int x, int y) {
    return static_cast<unsigned char>(r.Stdout[base + static_cast<std::size_t>(y) * kWidth + x]);
  };
  for (std::size_t base = 0; base + frame <= r.Stdout.size(); base += frame) {
    Picture p;
    for (int bit = 0; bit < kBits; ++bit)
      if (at(base, bit * kBarWidth + kBarWidth / 2, kBarsHeight / 2) > 128) p.number |= 1 << bit;
    for (int y = kBarsHeight + 4; y < kHeight && !p.lit; ++y)
      for (int x = 0; x < kWidth && !p.lit; ++x) p.lit = at(base, x, y) > 128;
    out.push_back(p);
  }
  return out;
}

/// The number each decoded picture of the first video stream shows, in presentation order.
inline std::vector<int> FrameNumbers(const ffmpeg::Executor& ex, const std::string& path,
                                     std::string* why = nullptr) {
  std::vector<int> out;
  for (const Picture& p : Pictures(ex, path, why)) out.push_back(p.number);
  return out;
}

/// Start time (seconds) of a file's first stream of `kind` ("v" or "a"), or nullopt.
inline std::optional<double> StreamStart(const ffmpeg::Executor& ex, const std::string& path,
                                         const std::string& kind) {
  auto r = ex.Probe({"-v", "error", "-select_streams", kind + ":0", "-show_entries",
                     "stream=start_time", "-of", "csv=p=0", path});
  if (r.Err) return std::nullopt;
  const std::string t = text::Trim(r.Output);
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end == t.data()) return std::nullopt;
  return v;
}

/// Seconds from the first picture to the first click of the audio, or nullopt when none.
inline std::optional<double> FirstClickAfterFirstPicture(const ffmpeg::Executor& ex,
                                                          const std::string& path) {
  auto v = StreamStart(ex, path, "v");
  auto a = StreamStart(ex, path, "a");
  if (!v || !a) return std::nullopt;
  auto r = ex.RunSplit({"-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar",
                        std::to_string(kRate), "-f", "s16le", "pipe:1"},
                       std::size_t{1} << 26);
  for (std::size_t i = 0; i + 1 < r.Stdout.size(); i += 2) {
    const auto lo = static_cast<unsigned char>(r.Stdout[i]);
    const auto hi = static_cast<unsigned char>(r.Stdout[i + 1]);
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    if (std::abs(sample) > 8000) return *a + static_cast<double>(i / 2) / kRate - *v;
  }
  return std::nullopt;
}

/// Where the first click after a cut that starts at source picture `firstFrame` should fall,
/// seconds after the first picture: at the next whole second of the source.
inline double ExpectedClick(int firstFrame) {
  const double t = static_cast<double>(firstFrame) / kFps;
  return std::ceil(t - 1e-9) - t;
}

}  // namespace cw::test::cut
