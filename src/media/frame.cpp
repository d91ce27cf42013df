#include "media/frame.hpp"

#include <fmt/format.h>

#include <random>

#include "ffmpeg/frame.hpp"
#include "platform/fs.hpp"

namespace cw::media {

namespace {

constexpr double kFrameAt = 0.10;

std::string tempDir() {
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
    if (auto v = platform::GetEnv(name); v && !v->empty()) return *v;
  }
  return "/tmp";
}

// A name no other run picks: requests for frames run at once on several threads.
std::string tempFramePath() {
  std::random_device rd;
  std::uniform_int_distribution<unsigned long long> pick;
  return platform::JoinPath({tempDir(), fmt::format("clipwright-frame-{:016x}.jpg", pick(rd))});
}

// Runs one extraction; the picture's bytes, empty when ffmpeg wrote nothing (a seek past the
// last frame).
Result<std::string> extract(const ffmpeg::Executor& ex, const std::string& path,
                            const FrameSource& from) {
  std::string out = tempFramePath();
  auto run = ex.RunSync(ffmpeg::BuildFrameArgs(path, from.Stream, from.AtSeconds, out),
                        ffmpeg::kFrameLimit);
  auto bytes = platform::ReadFile(out);
  (void)platform::RemoveFile(out);
  if (run.Err) {
    std::string said = ffmpeg::FailureText::Of(SanitizeUtf8(run.Output));
    if (said.empty()) return Fail(Error::Wrap("ffmpeg frame", *run.Err));
    return Fail(Error(fmt::format("ffmpeg frame: {}: {}", run.Err->message(), said), *run.Err));
  }
  if (!bytes) return std::string();
  return std::move(*bytes);
}

}  // namespace

std::optional<FrameSource> PickFrameSource(const MediaInfo& info) {
  if (!info.Streams) return std::nullopt;
  const StreamInfo* cover = nullptr;
  for (const auto& s : *info.Streams) {
    if (s.CodecType != "video") continue;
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
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                 (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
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
