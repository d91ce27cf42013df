#include "ffmpeg/containers.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace cw::ffmpeg {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool oneOf(std::string_view v, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

bool contains(std::string_view s, std::initializer_list<std::string_view> parts) {
  for (auto p : parts)
    if (s.find(p) != std::string_view::npos) return true;
  return false;
}

const Carriage kCopy{true, ""};
const Carriage kNo{false, ""};

}  // namespace

bool IsTextSubtitle(std::string_view codec) {
  return oneOf(codec, {"subrip", "srt", "ass", "ssa", "webvtt", "mov_text", "text"});
}

Carriage CarryStream(std::string_view format, std::string_view type, std::string_view codec) {
  const bool video = type == "video", audio = type == "audio", sub = type == "subtitle";
  if (format == "mp4" || format == "mov") {
    if (video || audio) return kCopy;
    // Only mov_text: SubRip and ASS are converted; bitmaps (PGS, DVD, DVB) have no text to keep.
    if (sub && IsTextSubtitle(codec)) return codec == "mov_text" ? kCopy : Carriage{true, "mov_text"};
    return kNo;
  }
  if (format == "mkv") {
    if (sub && codec == "mov_text") return {true, "srt"};  // Matroska has no mov_text mapping
    if (type == "data") return kNo;
    return kCopy;
  }
  if (format == "ts") {
    if (video || audio) return kCopy;
    // Other subtitles arrive as unreadable data streams.
    if (sub && oneOf(codec, {"dvb_subtitle", "dvb_teletext"})) return kCopy;
    return kNo;
  }
  if (format == "webm") {
    if (video) return IsWebmVideo(codec) ? kCopy : kNo;
    if (audio) return IsWebmAudio(codec) ? kCopy : kNo;
    if (sub && IsTextSubtitle(codec)) return codec == "webvtt" ? kCopy : Carriage{true, "webvtt"};
    return kNo;
  }
  return kCopy;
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
  return lower(name.substr(dot + 1));
}

bool IsWebmVideo(std::string_view codecOrEncoder) {
  std::string c = lower(codecOrEncoder);
  return contains(c, {"vp8", "vp9", "vpx", "av1", "aom", "rav1e"});
}

bool IsWebmAudio(std::string_view codecOrEncoder) {
  std::string c = lower(codecOrEncoder);
  return contains(c, {"opus", "vorbis"});
}

}  // namespace cw::ffmpeg
