/*
 * Reads preset records from JSON into Preset values and lists every problem found as a
 * FieldProblem instead of stopping at the first one; it also writes presets back to JSON and holds
 * the built-in list. ReadPreset checks the job and the name first, flags unknown top-level keys,
 * and then readSettings builds a table of Field readers that depends on the job. readSection
 * matches each key without regard to case and either calls that key's reader or records the key as
 * unknown; a reader that refuses a value keeps the default. The speed preset is checked only after
 * its section is read, because it depends on the encoder that was kept.
 */
#include "preset/preset.hpp"

#include <cmath>
#include <functional>
#include <span>

#include "common/i18n.hpp"
#include "common/text.hpp"
#include "ffmpeg/containers.hpp"
#include "hwaccel/catalogue.hpp"

namespace cw::preset {
namespace {

using i18n::Msg;
using i18n::Tr;

// The last key matching `name` without regard to case, as records are read everywhere.
const Json* findKey(const Json& obj, std::string_view name) {
  // Keeps overwriting on each match, so when two keys differ only in case the one visited last
  // wins.
  const Json* found = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (KeyEquals(it.key(), name)) found = &it.value();
  return found;
}

// Where the problems of one preset are gathered.
struct Problems {
  std::string name;
  // Points into the caller's ReadResult::Problems; name is filled in again once the preset's name
  // has been checked.
  std::vector<FieldProblem>* out;
  void add(std::string field, std::string reason) const {
    out->push_back({name, std::move(field), std::move(reason)});
  }
};

bool hardwareEncoder(std::string_view s) {
  for (std::string_view suffix : {"_nvenc", "_qsv", "_amf", "_vaapi"}) {
    // A bare suffix such as "_nvenc" has nothing before it and is skipped; the first suffix that
    // fits decides the result from the characters alone, so "h264_nvenc" passes and "H264_nvenc"
    // does not.
    if (!s.ends_with(suffix) || s.size() == suffix.size()) continue;
    for (char ch : s)
      if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
    return true;
  }
  return false;
}

bool knownVideoEncoder(std::string_view s) {
  // An empty name means "not set" and passes; otherwise a hardware-style name or an entry of the
  // encoder table is needed.
  if (s.empty() || hardwareEncoder(s)) return true;
  for (const auto& e : hwaccel::EncoderTable())
    if (e.Name == s) return true;
  return false;
}

bool knownAudioEncoder(std::string_view s) {
  static constexpr std::string_view known[] = {
      "",     "aac",  "libfdk_aac", "libopus", "opus", "mp3", "libmp3lame", "libvorbis",
      "flac", "alac", "ac3",        "eac3",    "pcm_s16le", "copy"};
  for (auto k : known)
    if (k == s) return true;
  return false;
}

// The speed presets an encoder takes, by the same families the page offers.
std::vector<std::string> presetsOf(std::string_view encoder) {
  // Families are matched by substring, so "hevc_nvenc" gets p1–p7 and "libsvtav1" gets "0" to
  // "13"; any other encoder, including an empty one, gets the x264-style list.
  if (encoder.find("nvenc") != std::string_view::npos) return {"p1", "p2", "p3", "p4", "p5", "p6", "p7"};
  if (encoder.find("qsv") != std::string_view::npos)
    return {"veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow"};
  if (encoder.find("amf") != std::string_view::npos) return {"speed", "balanced", "quality"};
  if (encoder.find("svtav1") != std::string_view::npos) {
    std::vector<std::string> out;
    for (int i = 0; i <= 13; ++i) out.push_back(std::to_string(i));
    return out;
  }
  return {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow"};
}

// "2500k", "8M", "1.5M", "128000": a positive number with an optional k or M.
bool validBitrate(std::string_view s) {
  // Empty means "not set". For "1.5M", the M is dropped, whole is "1" and frac is "5", so it
  // passes; "12." fails on an empty fraction, and ".5" fails on an empty whole part.
  if (s.empty()) return true;
  if (s.back() == 'k' || s.back() == 'K' || s.back() == 'm' || s.back() == 'M') s.remove_suffix(1);
  auto dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if (whole.empty() || whole.size() > 7 || (dot != std::string_view::npos && (frac.empty() || frac.size() > 3)))
    return false;
  // Tracked across both parts, so "0.5" passes while "0", "0k" and "0.000" fail.
  bool nonZero = false;
  for (std::string_view part : {whole, frac}) {
    for (char ch : part) {
      if (ch < '0' || ch > '9') return false;
      nonZero = nonZero || ch != '0';
    }
  }
  return nonZero;
}

bool validPixelFormat(std::string_view s) {
  // The limit is 32 bytes; an empty format passes as "not set".
  if (s.size() > 32) return false;
  for (char ch : s)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  return true;
}

bool knownContainer(std::string_view s) {
  // Loaded once on first use; a container is known only when it is a key of those rules.
  static const Json rules = ffmpeg::ContainerRules();
  return s.empty() || rules.contains(s);
}

// A rule becomes part of a file name: nothing that separates folders or that Windows refuses.
bool validNaming(std::string_view s) {
  // Counted in characters, not bytes, so 200 CJK characters (600 bytes) still pass.
  if (CountChars(s) > 200) return false;
  for (unsigned char ch : s) {
    // Control bytes and DEL are refused, while bytes of 0x80 and above pass, so UTF-8 text is
    // allowed.
    if (ch < 0x20 || ch == 0x7f) return false;
    if (std::string_view("/\\:*?\"<>|").find(static_cast<char>(ch)) != std::string_view::npos) return false;
  }
  return true;
}

bool validTrackRule(std::string_view s) { return s == kTracksAll || s == kTracksFirst || s == kTracksNone; }

// One known key of a section, and how its value is taken.
struct Field {
  std::string_view Key;
  std::function<void(const Json& v, const std::string& path)> Read;
};

// An absent or null section adds nothing; any other non-object adds one type problem for the whole
// section.
void readSection(const Problems& p, const Json* obj, const std::string& path, std::span<const Field> fields) {
  if (obj == nullptr || obj->is_null()) return;
  if (!obj->is_object()) {
    p.add(path, Tr(Msg::PresetFieldType, "object"));
    return;
  }
  for (auto it = obj->begin(); it != obj->end(); ++it) {
    const Field* f = nullptr;
    // When two fields match, the last one wins; an unknown key is reported under the spelling the
    // record used.
    for (const auto& candidate : fields)
      if (KeyEquals(it.key(), candidate.Key)) f = &candidate;
    if (f == nullptr) {
      p.add(path + "." + it.key(), Tr(Msg::PresetFieldUnknown));
      continue;
    }
    // Null is "not set", as in every record.
    if (!it.value().is_null()) f->Read(it.value(), path + "." + std::string(f->Key));
  }
}

// Typed setters that list a value of the wrong type or one `ok` refuses, and keep the default.
Field text(const Problems& p, std::string_view key, std::string& out,
           std::function<std::optional<std::string>(const std::string&)> check = nullptr) {
  // check returns a reason to refuse or nullopt to accept. p and out are captured by reference, so
  // a Field may not outlive them.
  return {key, [&p, &out, check](const Json& v, const std::string& path) {
            if (!v.is_string()) return p.add(path, Tr(Msg::PresetFieldType, "string"));
            std::string s = v.get<std::string>();
            if (check)
              if (auto why = check(s)) return p.add(path, std::move(*why));
            out = std::move(s);
          }};
}

Field whole(const Problems& p, std::string_view key, std::int64_t& out,
            std::function<bool(std::int64_t)> ok, std::string range) {
  return {key, [&p, &out, ok, range](const Json& v, const std::string& path) {
            // A value that JsonToInt cannot turn into an integer is a type problem; a value that
            // converts is then tried against ok and reported with the range text.
            auto n = JsonToInt(v);
            if (!n) return p.add(path, Tr(Msg::PresetFieldType, "integer"));
            if (!ok(*n)) return p.add(path, Tr(Msg::PresetFieldRange, *n, range));
            out = *n;
          }};
}

Field notKept(const Problems& p, std::string_view key) {
  // Any non-null value is reported as not kept, whatever it holds.
  return {key, [&p](const Json&, const std::string& path) { p.add(path, Tr(Msg::PresetFieldNotKept)); }};
}

bool inRange(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

void readEncode(const Problems& p, const Json* obj, const std::string& path, ffmpeg::EncodeSettings& e) {
  auto encoder = [](const std::string& s) -> std::optional<std::string> {
    if (knownVideoEncoder(s)) return std::nullopt;
    return Tr(Msg::PresetFieldEncoder, s);
  };
  auto audio = [](const std::string& s) -> std::optional<std::string> {
    if (knownAudioEncoder(s)) return std::nullopt;
    return Tr(Msg::PresetFieldEncoder, s);
  };
  auto bitrate = [](const std::string& s) -> std::optional<std::string> {
    if (validBitrate(s)) return std::nullopt;
    return Tr(Msg::PresetFieldBitrate, s);
  };
  auto pixels = [](const std::string& s) -> std::optional<std::string> {
    if (validPixelFormat(s)) return std::nullopt;
    return Tr(Msg::PresetFieldPixelFormat, s);
  };
  // Accepts 0, -1 or 16–16384; 8 and 20000 are refused.
  auto side = [](std::int64_t v) { return v == 0 || v == -1 || inRange(v, 16, 16384); };
  // Held until the whole section is read, because the encoder that decides the valid presets may
  // come after "preset" in the record.
  std::string presetName;
  std::string presetPath;
  const Field fields[] = {
      text(p, "videoCodec", e.VideoCodec, encoder),
      text(p, "audioCodec", e.AudioCodec, audio),
      text(p, "hwEncoder", e.HWEncoder, encoder),
      whole(p, "width", e.Width, side, "0, -1, 16–16384"),
      whole(p, "height", e.Height, side, "0, -1, 16–16384"),
      {"fps",
       [&](const Json& v, const std::string& at) {
         // Integers pass is_number too; NaN and infinity are refused along with values outside
         // 0–1000.
         if (!v.is_number()) return p.add(at, Tr(Msg::PresetFieldType, "number"));
         const double fps = v.get<double>();
         if (!std::isfinite(fps) || fps < 0 || fps > 1000)
           return p.add(at, Tr(Msg::PresetFieldRange, fps, "0–1000"));
         e.FPS = fps;
       }},
      text(p, "videoBitrate", e.VideoBitrate, bitrate),
      text(p, "audioBitrate", e.AudioBitrate, bitrate),
      whole(p, "crf", e.CRF, [](std::int64_t v) { return inRange(v, 0, 63); }, "0–63"),
      {"preset",
       [&](const Json& v, const std::string& at) {
         if (!v.is_string()) return p.add(at, Tr(Msg::PresetFieldType, "string"));
         presetName = v.get<std::string>();
         presetPath = at;
       }},
      text(p, "pixelFormat", e.PixelFormat, pixels),
      {"deinterlace",
       [&](const Json& v, const std::string& at) {
         if (!v.is_boolean()) return p.add(at, Tr(Msg::PresetFieldType, "boolean"));
         e.Deinterlace = v.get<bool>();
       }},
      notKept(p, "mapStreams"),
      // A size fits one input's length, a preset many: only "none" (0, as the record writes it) is kept.
      {"targetSize",
       [&](const Json& v, const std::string& at) {
         // Only a numeric 0 is silent: the string "0" or any other number is reported as not kept.
         if (!v.is_number() || v.get<double>() != 0) p.add(at, Tr(Msg::PresetFieldNotKept));
       }},
  };
  readSection(p, obj, path, fields);
  // The speed preset is the encoder's word: checked against the encoder that was kept.
  if (presetName.empty()) return;
  // hwEncoder wins over videoCodec. With hwEncoder "hevc_nvenc" and preset "medium", no p1–p7
  // entry matches, so a problem names hevc_nvenc; with neither set, the x264 list applies and "-"
  // is shown.
  const std::string& enc = e.HWEncoder.empty() ? e.VideoCodec : e.HWEncoder;
  for (const auto& known : presetsOf(enc)) {
    if (known == presetName) {
      e.Preset = presetName;
      return;
    }
  }
  p.add(presetPath, Tr(Msg::PresetFieldPreset, presetName, enc.empty() ? std::string("-") : enc));
}

void readOutput(const Problems& p, const Json* obj, Preset& out) {
  auto container = [](const std::string& s) -> std::optional<std::string> {
    if (knownContainer(s)) return std::nullopt;
    return Tr(Msg::PresetFieldFormat, s);
  };
  auto naming = [](const std::string& s) -> std::optional<std::string> {
    if (validNaming(s)) return std::nullopt;
    return Tr(Msg::PresetFieldNaming, s);
  };
  const Field fields[] = {text(p, "format", out.OutputFormat, container),
                          text(p, "naming", out.Naming, naming)};
  // The path is fixed here, so the one passed to the section reader is not used.
  readSection(p, obj, "settings.output", fields);
}

void readSettings(const Problems& p, const Json* settings, Preset& out) {
  if (settings == nullptr || settings->is_null()) return;
  if (!settings->is_object()) return p.add("settings", Tr(Msg::PresetFieldType, "object"));
  std::vector<Field> fields;
  fields.push_back({"output", [&](const Json& v, const std::string&) { readOutput(p, &v, out); }});
  // Only output is offered for every job; encode is offered for encode and burn, style only for
  // burn, and remux and tracks only for remux, so a section meant for another job is reported as
  // unknown.
  if (out.Job == kJobEncode || out.Job == kJobBurn)
    fields.push_back({"encode", [&](const Json& v, const std::string& at) { readEncode(p, &v, at, out.Encode); }});
  if (out.Job == kJobBurn) {
    fields.push_back({"style", [&](const Json& v, const std::string& at) {
                        // The legacy SSA positions the burn-in filter reads; 0 leaves the file's own.
                        auto align = [](std::int64_t a) { return inRange(a, 0, 11) && a != 4 && a != 8; };
                        const Field style[] = {
                            whole(p, "alignment", out.Alignment, align, "0–11"),
                            whole(p, "marginV", out.MarginV, [](std::int64_t m) { return inRange(m, 0, 500); },
                                  "0–500")};
                        readSection(p, &v, at, style);
                      }});
  }
  if (out.Job == kJobRemux) {
    auto container = [](const std::string& s) -> std::optional<std::string> {
      if (knownContainer(s)) return std::nullopt;
      return Tr(Msg::PresetFieldFormat, s);
    };
    auto rule = [](const std::string& s) -> std::optional<std::string> {
      if (validTrackRule(s)) return std::nullopt;
      return Tr(Msg::PresetFieldTrackRule, s);
    };
    // container and rule are captured by copy because they go out of scope at the end of this
    // block, while fields is read after it.
    fields.push_back({"remux", [&, container](const Json& v, const std::string& at) {
                        const Field remux[] = {text(p, "outputFormat", out.RemuxFormat, container),
                                               notKept(p, "mapStreams"), notKept(p, "subFiles"),
                                               notKept(p, "audioFiles")};
                        readSection(p, &v, at, remux);
                      }});
    fields.push_back({"tracks", [&, rule](const Json& v, const std::string& at) {
                        const Field tracks[] = {text(p, "audio", out.AudioTracks, rule),
                                                text(p, "subtitle", out.SubtitleTracks, rule)};
                        readSection(p, &v, at, tracks);
                      }});
  }
  readSection(p, settings, "settings", fields);
}

Json encodeJson(const ffmpeg::EncodeSettings& e) {
  Json j = ffmpeg::ToJson(e);
  // Dropped because the reader reports mapStreams as not kept.
  j.erase("mapStreams");
  return j;
}

Preset builtIn(std::string name, std::string_view job) {
  Preset p;
  p.Name = std::move(name);
  p.Job = std::string(job);
  p.BuiltIn = true;
  return p;
}

Preset encodeBuiltIn(std::string name, std::string_view job, std::string codec, std::int64_t crf,
                     std::string speed, std::string audioRate, std::string format) {
  Preset p = builtIn(std::move(name), job);
  p.Encode.VideoCodec = std::move(codec);
  p.Encode.CRF = crf;
  p.Encode.Preset = std::move(speed);
  p.Encode.AudioCodec = "aac";
  p.Encode.AudioBitrate = std::move(audioRate);
  p.OutputFormat = std::move(format);
  return p;
}

Preset remuxBuiltIn(std::string name, std::string format, std::string_view audio, std::string_view subtitle) {
  Preset p = builtIn(std::move(name), kJobRemux);
  // The same format fills both the remux target and the output format: copied first, then moved.
  p.RemuxFormat = format;
  p.OutputFormat = std::move(format);
  p.AudioTracks = std::string(audio);
  p.SubtitleTracks = std::string(subtitle);
  return p;
}

}  // namespace

bool KnownJob(std::string_view job) {
  for (auto j : kJobs)
    if (j == job) return true;
  return false;
}

std::size_t CountChars(std::string_view text) {
  std::size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (two bytes) counts
  // as one.
  for (unsigned char ch : text)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

Json ToJson(const Preset& p) {
  Json settings = Json::object();
  // Remux writes its remux and tracks sections; every other job writes encode, burn adds style,
  // and output is written for all.
  if (p.Job == kJobRemux) {
    settings["remux"] = {{"outputFormat", p.RemuxFormat}};
    settings["tracks"] = {{"audio", p.AudioTracks}, {"subtitle", p.SubtitleTracks}};
  } else {
    settings["encode"] = encodeJson(p.Encode);
    if (p.Job == kJobBurn) settings["style"] = {{"alignment", p.Alignment}, {"marginV", p.MarginV}};
  }
  settings["output"] = {{"format", p.OutputFormat}, {"naming", p.Naming}};
  Json j = Json::object();
  j["name"] = p.Name;
  j["job"] = p.Job;
  j["builtIn"] = p.BuiltIn;
  j["settings"] = std::move(settings);
  return j;
}

Json ToJson(const FieldProblem& p) { return {{"name", p.Name}, {"field", p.Field}, {"reason", p.Reason}}; }

Result<std::string> CheckName(std::string_view job, std::string_view name) {
  // The trimmed name is both the one checked and the one returned; a built-in name clashes only
  // when it is the same job and an exact match.
  std::string trimmed = text::Trim(name);
  if (trimmed.empty()) return Fail(Tr(Msg::PresetNameEmpty));
  if (CountChars(trimmed) > kMaxNameChars) return Fail(Tr(Msg::PresetNameLong, kMaxNameChars));
  if (FindBuiltIn(job, trimmed) != nullptr) return Fail(Tr(Msg::PresetNameBuiltIn, trimmed));
  return trimmed;
}

ReadResult ReadPreset(const Json& j) {
  ReadResult out;
  if (!j.is_object()) {
    // A non-object record is reported with an empty name and an empty field.
    out.Problems.push_back({"", "", Tr(Msg::PresetNotObject)});
    return out;
  }
  const Json* name = findKey(j, "name");
  const Json* job = findKey(j, "job");
  // A name that is missing or not a string shows as empty, so CheckName refuses it.
  const std::string shownName = name != nullptr && name->is_string() ? name->get<std::string>() : "";
  const std::string jobText = job != nullptr && job->is_string() ? job->get<std::string>() : "";
  Problems p{shownName, &out.Problems};
  // Without a name and a job there is nothing to file it under.
  if (!KnownJob(jobText)) {
    // An unknown job stops reading at once; the problem carries the name as the record wrote it.
    p.add("", Tr(Msg::PresetJobUnknown, jobText));
    return out;
  }
  auto checked = CheckName(jobText, shownName);
  if (!checked) {
    p.add("", checked.error().message());
    return out;
  }
  Preset preset;
  preset.Name = std::move(*checked);
  preset.Job = jobText;
  // Problems found from here on carry the trimmed name that was kept.
  p.name = preset.Name;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    // builtIn is accepted as a key, but its value is never read into the preset.
    if (KeyEquals(key, "name") || KeyEquals(key, "job") || KeyEquals(key, "builtIn") || KeyEquals(key, "settings"))
      continue;
    p.add(key, Tr(Msg::PresetFieldUnknown));
  }
  readSettings(p, findKey(j, "settings"), preset);
  // Field problems do not reject the preset: the fields they name keep their defaults and the rest
  // is taken.
  out.Taken = std::move(preset);
  return out;
}

const std::vector<Preset>& BuiltIns() {
  // Built once on first call; C++ makes the start of a local static safe across threads.
  static const std::vector<Preset> list = [] {
    std::vector<Preset> v;
    v.push_back(encodeBuiltIn("H.264 通用 (CRF 23)", kJobEncode, "libx264", 23, "medium", "192k", "mp4"));
    v.push_back(encodeBuiltIn("H.265 小文件", kJobEncode, "libx265", 28, "medium", "128k", "mkv"));
    // Height alone: the builder keeps the proportion for the side left at 0, with an even size.
    Preset preview = encodeBuiltIn("720p 快速预览", kJobEncode, "libx264", 28, "veryfast", "128k", "mp4");
    preview.Encode.Height = 720;
    v.push_back(std::move(preview));
    v.push_back(remuxBuiltIn("MKV 保留全部轨道", "mkv", kTracksAll, kTracksAll));
    v.push_back(remuxBuiltIn("MP4 手机播放", "mp4", kTracksFirst, kTracksNone));
    // Same name as the first entry but a different job; FindBuiltIn matches on both, so the two do
    // not clash.
    v.push_back(encodeBuiltIn("H.264 通用 (CRF 23)", kJobBurn, "libx264", 23, "medium", "192k", "mp4"));
    return v;
  }();
  return list;
}

// The pointer refers into the static list, so it stays valid for the life of the program.
const Preset* FindBuiltIn(std::string_view job, std::string_view name) {
  for (const auto& p : BuiltIns())
    if (p.Job == job && p.Name == name) return &p;
  return nullptr;
}

}  // namespace cw::preset
