#pragma once

#include <string>
#include <string_view>

#include "common/json.hpp"

namespace cw::ffmpeg {

// Which streams each output container can hold when they are copied. The remux builder converts
// what can be converted and the preflight refuses the rest, so a stream the container cannot hold
// never reaches ffmpeg.

/// What a container does with one stream: carried as it is, carried after conversion to
/// `ConvertTo`, or not at all.
struct Carriage {
  bool Carried = true;
  std::string ConvertTo;  ///< empty: copied as it is
};

/// The rule for a stream of `type` ("video", "audio", "subtitle", "data", "attachment", or
/// "cover" for a picture marked attached_pic) and
/// `codec` in the container `format` ("mp4", "mov", "mkv", "ts", "webm"; any other format carries
/// everything as it is).
Carriage CarryStream(std::string_view format, std::string_view type, std::string_view codec);

/// The rules of every container as the page reads them: {"mp4": [rule, ...], ...}, each rule
/// {"type"?, "codecs"?, "carried"?, "convertTo"?, "label"?}; the first rule that matches a
/// stream decides, none matching means not carried, a format not listed carries everything.
Json ContainerRules();

/// Whether the container stores a video's rotation (its display matrix). Matroska, WebM and TS
/// do not: a copied phone video would play sideways.
bool KeepsRotation(std::string_view format);

/// Text subtitle codecs (subrip, ass, ssa, webvtt, mov_text, text).
bool IsTextSubtitle(std::string_view codec);

/// The codec of an added subtitle file, from its extension: "ass" for .ass/.ssa, "webvtt" for
/// .vtt, "hdmv_pgs_subtitle" for .sup, else "subrip".
std::string SubtitleFileCodec(std::string_view path);

/// The container's name as users know it ("MP4", "MKV", "TS"...): the format in capitals.
std::string ContainerName(std::string_view format);

/// The format that an output file name implies: its extension in lower case, without the dot.
std::string FormatOfPath(std::string_view path);

/// Whether WebM takes this video encoder or codec (VP8, VP9, AV1).
bool IsWebmVideo(std::string_view codecOrEncoder);
/// Whether WebM takes this audio encoder or codec (Opus, Vorbis).
bool IsWebmAudio(std::string_view codecOrEncoder);

}  // namespace cw::ffmpeg
