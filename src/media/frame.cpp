/*
 * Chooses the stream a thumbnail comes from, has ffmpeg write one JPEG of it to standard output,
 * and returns those bytes as a base64 data URL. When the first seek gives no picture, GetFrame
 * retries at the stream's start. A file with no usable video stream yields an empty string rather
 * than an error.
 */
#include "media/frame.hpp"

#include <fmt/format.h>

#include "ffmpeg/frame.hpp"

namespace cw::media {

namespace {

// The share of the duration at which a moving video is sampled: a 20 s file is read at 2.0 s.
constexpr double kFrameAt = 0.10;

// Runs one extraction; the picture's bytes, empty when ffmpeg wrote nothing (a seek past the
// last frame).
Result<std::string> extract(const ffmpeg::Executor& ex, const std::string& path,
                            const FrameSource& from) {
  auto run = ex.RunSplit(ffmpeg::BuildFrameArgs(path, from.Stream, from.AtSeconds),
                         ffmpeg::kFrameMaxBytes, ffmpeg::kFrameLimit);
  // On failure the error stream is turned into a message; when that gives nothing, the executor's
  // error is only wrapped.
  if (run.Err) {
    std::string said = ffmpeg::FailureText::Of(SanitizeUtf8(run.Stderr));
    if (said.empty()) return Fail(Error::Wrap("ffmpeg frame", *run.Err));
    return Fail(Error(fmt::format("ffmpeg frame: {}: {}", run.Err->message(), said), *run.Err));
  }
  return std::move(run.Stdout);
}

}  // namespace

std::optional<FrameSource> PickFrameSource(const MediaInfo& info) {
  if (!info.Streams) return std::nullopt;
  const StreamInfo* cover = nullptr;
  for (const auto& s : *info.Streams) {
    if (s.CodecType != "video") continue;
    // The first video that is not a cover wins at once, even after a cover. Covers are only
    // remembered, and the first one is used at 0 s.
    if (!s.AttachedPic) return FrameSource{s.Index, info.GetDurationSeconds() * kFrameAt};
    if (cover == nullptr) cover = &s;
  }
  if (cover != nullptr) return FrameSource{cover->Index, 0};
  return std::nullopt;
}

std::string DataURL(std::string_view mime, std::string_view data) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = fmt::format("data:{};base64,", mime);
  out.reserve(out.size() + (data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each full group of three bytes becomes four digits: for "foo" the 24 bits 0x666F6F give Zm9v.
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                 (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  // One or two leftover bytes give two or three digits, padded with '=' to four: "f" gives Zg==.
  if (std::size_t rest = data.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> GetFrame(const ffmpeg::Executor& ex, const std::string& path,
                             const MediaInfo& info) {
  auto from = PickFrameSource(info);
  if (!from) return std::string();
  auto bytes = extract(ex, path, *from);
  if (!bytes) return Fail(bytes.error());
  // A duration that overstates the stream can put 10 % past its end: take the first frame.
  if (bytes->empty() && from->AtSeconds > 0) {
    bytes = extract(ex, path, FrameSource{from->Stream, 0});
    if (!bytes) return Fail(bytes.error());
  }
  if (bytes->empty()) return std::string();
  return DataURL("image/jpeg", *bytes);
}

}  // namespace cw::media
