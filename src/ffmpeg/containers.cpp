#include "ffmpeg/containers.hpp"

#include "common/text.hpp"
#include <algorithm>
#include <array>
#include <cctype>

namespace cw::ffmpeg {

namespace {

bool oneOf(std::string_view v, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

bool contains(std::string_view s, std::initializer_list<std::string_view> parts) {
  for (auto p : parts)
    if (s.find(p) != std::string_view::npos) return true;
  return false;
}

// One line of a container's rules: the first line that matches a stream decides.
struct rule {
  rule(std::string_view t, std::vector<std::string_view> c = {}, bool carry = true,
       std::string_view to = {}, std::string_view l = {})
      : type(t), codecs(std::move(c)), carried(carry), convertTo(to), label(l) {}
  std::string_view type;                 // "" matches any type
  std::vector<std::string_view> codecs;  // empty matches any codec
  bool carried;
  std::string_view convertTo;  // "" copies as it is
  std::string_view label;      // how users name the codecs, where the page shows them
};

struct container {
  std::string_view format;
  std::vector<rule> rules;
};

// Text subtitles other than the container's own form, converted to it.
std::vector<std::string_view> textSubtitlesBut(std::string_view own) {
  std::vector<std::string_view> out;
  for (auto c : {"subrip", "srt", "ass", "ssa", "webvtt", "mov_text", "text"})
    if (c != own) out.push_back(c);
  return out;
}

// What each container carries. The page reads the same table (GetRules), so this is its one home.
const std::vector<container>& table() {
  static const std::vector<rule> mp4 = {
      // A cover is a picture stream marked attached_pic; the other containers would make it a
      // one-frame video track.
      {"cover", {"mjpeg", "png"}},
      {"video"},
      // This ffmpeg writes them only with its experimental flag, and players differ on them.
      {"audio", {"flac", "truehd"}, false},
      {"audio"},
      // Only mov_text: SubRip and ASS are converted; bitmaps (PGS, DVD, DVB) have no text to keep.
      {"subtitle", {"mov_text"}},
      {"subtitle", textSubtitlesBut("mov_text"), true, "mov_text"},
  };
  static const std::vector<container> all = {
      {"mp4", mp4},
      {"mov", mp4},
      // Matroska has no mov_text mapping.
      {"mkv",
       {{"subtitle", {"mov_text"}, true, "srt"}, {"data", {}, false}, {"cover", {}, false}, {""}}},
      // Other subtitles would arrive as unreadable data streams.
      {"ts", {{"video"}, {"audio"}, {"subtitle", {"dvb_subtitle", "dvb_teletext"}}}},
      {"webm",
       {{"video", {"vp8", "vp9", "av1"}, true, "", "VP8/VP9/AV1"},
        {"audio", {"opus", "vorbis"}, true, "", "Opus/Vorbis"},
        {"subtitle", {"webvtt"}},
        {"subtitle", textSubtitlesBut("webvtt"), true, "webvtt"}}},
  };
  return all;
}

bool matches(const rule& r, std::string_view type, std::string_view codec) {
  if (!r.type.empty() && r.type != type) return false;
  return r.codecs.empty() || std::find(r.codecs.begin(), r.codecs.end(), codec) != r.codecs.end();
}

}  // namespace

bool KeepsRotation(std::string_view format) {
  return oneOf(format, {"mp4", "mov", "m4v", "3gp"});
}

bool IsTextSubtitle(std::string_view codec) {
  return oneOf(codec, {"subrip", "srt", "ass", "ssa", "webvtt", "mov_text", "text"});
}

Carriage CarryStream(std::string_view format, std::string_view type, std::string_view codec) {
  for (const auto& c : table()) {
    if (c.format != format) continue;
    for (const auto& r : c.rules)
      if (matches(r, type, codec)) return {r.carried, r.carried ? std::string(r.convertTo) : ""};
    return {false, ""};
  }
  return {true, ""};
}

Json ContainerRules() {
  Json out = Json::object();
  for (const auto& c : table()) {
    Json rules = Json::array();
    for (const auto& r : c.rules) {
      Json j = Json::object();
      if (!r.type.empty()) j["type"] = r.type;
      if (!r.codecs.empty()) j["codecs"] = r.codecs;
      if (!r.carried) j["carried"] = false;
      if (!r.convertTo.empty()) j["convertTo"] = r.convertTo;
      if (!r.label.empty()) j["label"] = r.label;
      rules.push_back(std::move(j));
    }
    out[std::string(c.format)] = std::move(rules);
  }
  return out;
}

std::string SubtitleFileCodec(std::string_view path) {
  std::string ext = FormatOfPath(path);
  if (ext == "ass" || ext == "ssa") return "ass";
  if (ext == "vtt") return "webvtt";
  if (ext == "sup") return "hdmv_pgs_subtitle";
  return "subrip";
}

std::string ContainerName(std::string_view format) {
  std::string out(format);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

std::string FormatOfPath(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return text::Lower(name.substr(dot + 1));
}

bool IsWebmVideo(std::string_view codecOrEncoder) {
  std::string c = text::Lower(codecOrEncoder);
  return contains(c, {"vp8", "vp9", "vpx", "av1", "aom", "rav1e"});
}

bool IsWebmAudio(std::string_view codecOrEncoder) {
  std::string c = text::Lower(codecOrEncoder);
  return contains(c, {"opus", "vorbis"});
}

}  // namespace cw::ffmpeg
