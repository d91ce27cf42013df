/*
 * Turns the four job-setting records and a cut into JSON objects and reads them back. Each ToJson
 * writes every field under a fixed key, and OptionalList makes a list never given null. A Read*
 * function fills a record from a JsonReader already placed inside a larger document; a *FromJson
 * function wraps the same Read* through readWhole for a record that stands alone.
 */
#include "ffmpeg/job_settings.hpp"

namespace cw::ffmpeg {

namespace {

// Shared body of the *FromJson functions. The name given to JsonReader is the prefix of error
// paths, so a bad crf reads as EncodeSettings.crf. out starts default-constructed, so an absent or
// null key leaves its default; on failure out is dropped and only the error returns.
template <class T>
Result<T> readWhole(const Json& j, std::string_view name, Status (*read)(const JsonReader&, T&)) {
  JsonReader r(j, name);
  if (auto ok = r.Valid(); !ok) return Fail(ok.error());
  T out;
  if (auto ok = read(r, out); !ok) return Fail(ok.error());
  return out;
}

}  // namespace

Json ToJson(const EncodeSettings& s) {
  Json j = Json::object();
  j["videoCodec"] = s.VideoCodec;
  j["audioCodec"] = s.AudioCodec;
  j["hwEncoder"] = s.HWEncoder;
  j["width"] = s.Width;
  j["height"] = s.Height;
  j["fps"] = s.FPS;
  j["videoBitrate"] = s.VideoBitrate;
  j["audioBitrate"] = s.AudioBitrate;
  j["crf"] = s.CRF;
  j["preset"] = s.Preset;
  j["pixelFormat"] = s.PixelFormat;
  // nullopt is written as null and an empty vector as [], so a reader can tell a list never given
  // from an emptied one.
  j["mapStreams"] = OptionalList(s.MapStreams, [](std::int64_t v) { return Json(v); });
  j["deinterlace"] = s.Deinterlace;
  j["targetSize"] = s.TargetSize;
  return j;
}

Json ToJson(const RemuxSettings& s) {
  Json j = Json::object();
  j["outputFormat"] = s.OutputFormat;
  j["mapStreams"] = OptionalList(s.MapStreams, [](std::int64_t v) { return Json(v); });
  j["subFiles"] = OptionalList(s.SubFiles, [](const std::string& v) { return Json(v); });
  j["audioFiles"] = OptionalList(s.AudioFiles, [](const std::string& v) { return Json(v); });
  return j;
}

Json ToJson(const SubTrack& t) {
  Json j = Json::object();
  j["source"] = t.Source;
  j["index"] = t.Index;
  j["filePath"] = t.FilePath;
  j["language"] = t.Language;
  j["alignment"] = t.Alignment;
  j["marginV"] = t.MarginV;
  return j;
}

Json ToJson(const SubtitleSettings& s) {
  Json j = Json::object();
  j["subtitles"] = OptionalList(s.Subtitles, [](const SubTrack& t) { return ToJson(t); });
  return j;
}

Json ToJson(const Cut& c) {
  Json j = Json::object();
  j["start"] = c.Start;
  j["end"] = c.End;
  // An empty mode is written as "fast", the mode it stands for, so reading it back gives "fast"
  // rather than the empty text.
  j["mode"] = c.Mode.empty() ? std::string(CutFast) : c.Mode;
  return j;
}

// End 0 or less means the input's end. Example: Start 10, End 0, duration 60 gives 50. Start 10,
// End 5 gives 0, not a negative length. Duration 0 with End 0 also gives 0.
double CutLength(const Cut& c, double duration) {
  const double end = c.End > 0 ? c.End : duration;
  return end > c.Start ? end - c.Start : 0;
}

Status ReadCut(const JsonReader& r, Cut& out) {
  if (auto ok = r.Valid(); !ok) return ok;
  // Every read in the braced list runs before the loop checks any, so fields after a bad one are
  // still filled; the first failing status in list order is returned.
  for (auto ok : {r.Float("start", out.Start), r.Float("end", out.End), r.String("mode", out.Mode)}) {
    if (!ok) return ok;
  }
  return {};
}

Status ReadEncodeSettings(const JsonReader& r, EncodeSettings& out) {
  if (auto ok = r.Valid(); !ok) return ok;
  for (auto ok : {r.String("videoCodec", out.VideoCodec), r.String("audioCodec", out.AudioCodec),
                  r.String("hwEncoder", out.HWEncoder), r.Int("width", out.Width),
                  r.Int("height", out.Height), r.Float("fps", out.FPS),
                  r.String("videoBitrate", out.VideoBitrate),
                  r.String("audioBitrate", out.AudioBitrate), r.Int("crf", out.CRF),
                  r.String("preset", out.Preset), r.String("pixelFormat", out.PixelFormat),
                  r.Bool("deinterlace", out.Deinterlace), r.Float("targetSize", out.TargetSize)}) {
    if (!ok) return ok;
  }
  // mapStreams is read last, each element through JsonToInt, so its error shows only when every
  // scalar read passed.
  return r.List<std::int64_t>("mapStreams", out.MapStreams, JsonToInt);
}

Status ReadRemuxSettings(const JsonReader& r, RemuxSettings& out) {
  if (auto ok = r.Valid(); !ok) return ok;
  if (auto ok = r.String("outputFormat", out.OutputFormat); !ok) return ok;
  if (auto ok = r.List<std::int64_t>("mapStreams", out.MapStreams, JsonToInt); !ok) return ok;
  if (auto ok = r.List<std::string>("subFiles", out.SubFiles, JsonToString); !ok) return ok;
  return r.List<std::string>("audioFiles", out.AudioFiles, JsonToString);
}

Status ReadSubTrack(const JsonReader& r, SubTrack& out) {
  if (auto ok = r.Valid(); !ok) return ok;
  for (auto ok : {r.String("source", out.Source), r.Int("index", out.Index),
                  r.String("filePath", out.FilePath), r.String("language", out.Language),
                  r.Int("alignment", out.Alignment), r.Int("marginV", out.MarginV)}) {
    if (!ok) return ok;
  }
  return {};
}

Status ReadSubtitleSettings(const JsonReader& r, SubtitleSettings& out) {
  if (auto ok = r.Valid(); !ok) return ok;
  // Each element is read as a whole SubTrack, so an element that is not an object is refused.
  return r.List<SubTrack>("subtitles", out.Subtitles, SubTrackFromJson);
}

Result<EncodeSettings> EncodeSettingsFromJson(const Json& j) {
  return readWhole<EncodeSettings>(j, "EncodeSettings", ReadEncodeSettings);
}

Result<RemuxSettings> RemuxSettingsFromJson(const Json& j) {
  return readWhole<RemuxSettings>(j, "RemuxSettings", ReadRemuxSettings);
}

Result<SubTrack> SubTrackFromJson(const Json& j) {
  return readWhole<SubTrack>(j, "SubTrack", ReadSubTrack);
}

Result<SubtitleSettings> SubtitleSettingsFromJson(const Json& j) {
  return readWhole<SubtitleSettings>(j, "SubtitleSettings", ReadSubtitleSettings);
}

}  // namespace cw::ffmpeg
