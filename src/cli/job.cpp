/*
 * Turns a parsed encode, remux or burn command into a pending task, built the way its job page
 * would build it, and reads job files of saved task records. BuildTask layers the settings in a
 * fixed order: the page defaults, then a preset's settings, then the command-line options through
 * applyEncodeOptions, so a given option wins. It then adds a cut if one is asked for, and either
 * makes the given output absolute or proposes one from the naming rule. ReadJobs accepts a bare
 * array or a versioned wrapper, and it resets the fields the queue owns on each record.
 */
#include "cli/job.hpp"

#include <fmt/format.h>

#include "cli/naming.hpp"
#include "ffmpeg/containers.hpp"
#include "platform/fs.hpp"
#include "task/store.hpp"

namespace cw::cli {
namespace {

// The encode page's fresh form; a burn-in copies the audio and leaves its bit rate unset.
ffmpeg::EncodeSettings pageDefaults(Command cmd) {
  ffmpeg::EncodeSettings s;
  s.VideoCodec = "libx264";
  s.AudioCodec = cmd == Command::Burn ? "copy" : "aac";
  s.AudioBitrate = cmd == Command::Burn ? "" : "192k";
  s.CRF = 23;
  s.Preset = "medium";
  return s;
}

// An empty path stays empty, so an unset output is not turned into the working folder. A relative
// path is joined and cleaned: "out/x.mkv" under "/home/user/videos" becomes
// "/home/user/videos/out/x.mkv".
std::string absolute(const std::string& path, std::string_view cwd) {
  if (path.empty() || platform::IsAbsPath(path)) return path;
  return platform::CleanPath(platform::JoinPath({cwd, path}));
}

void applyEncodeOptions(const JobOptions& o, ffmpeg::EncodeSettings& s) {
  if (o.Encoder) s.VideoCodec = *o.Encoder;
  if (o.EncoderPreset) s.Preset = *o.EncoderPreset;
  // The form's two rate modes: a quality, or CRF 0 with a bit rate.
  if (o.Quality) {
    s.CRF = *o.Quality;
    // A quality drops any bit rate, including one from a preset.
    s.VideoBitrate.clear();
  }
  // The bit rate is checked after the quality, so if both are given the bit rate mode wins, with
  // CRF 0.
  if (o.VideoBitrate) {
    s.CRF = 0;
    s.VideoBitrate = *o.VideoBitrate;
  }
  if (o.Width) s.Width = *o.Width;
  if (o.Height) s.Height = *o.Height;
  if (o.FPS) s.FPS = *o.FPS;
  if (o.PixelFormat) s.PixelFormat = *o.PixelFormat;
  if (o.AudioCodec) s.AudioCodec = *o.AudioCodec;
  if (o.AudioBitrate) s.AudioBitrate = *o.AudioBitrate;
  // Unlike the other options this one is not optional, so it replaces whatever the defaults or a
  // preset set.
  s.Deinterlace = o.Deinterlace;
}

// The remux page's switches: video, audio and subtitles the container carries, then a preset's
// rule for audio and subtitles ("first", "none").
std::vector<std::int64_t> remuxStreams(const media::MediaInfo& info, const std::string& format,
                                       const preset::Preset* preset) {
  std::vector<std::int64_t> out;
  int audio = 0, subtitle = 0;
  // A probe without a stream list gives an empty selection.
  for (const auto& st : info.Streams.value_or(std::vector<media::StreamInfo>{})) {
    const std::string& kind = st.CodecType;
    if (kind != "video" && kind != "audio" && kind != "subtitle") continue;
    // An attached picture is asked about as a "cover", apart from real video streams.
    const std::string type = st.AttachedPic ? "cover" : kind;
    if (!ffmpeg::CarryStream(format, type, st.CodecName).Carried) continue;
    // The track rules apply only with a preset; without one, each carried audio and subtitle
    // stream is kept. seen counts only carried streams of the same kind, so "first" keeps the
    // first one the container takes. Any rule other than all or first drops them all. With video,
    // aac, mp3 and subrip, audio "first" and subtitle "none", the result is 0 and 1.
    if (preset != nullptr && (kind == "audio" || kind == "subtitle")) {
      const std::string& rule = kind == "audio" ? preset->AudioTracks : preset->SubtitleTracks;
      int& seen = kind == "audio" ? audio : subtitle;
      const bool keep = rule == preset::kTracksAll || (rule == preset::kTracksFirst && seen == 0);
      ++seen;
      if (!keep) continue;
    }
    out.push_back(st.Index);
  }
  return out;
}

}  // namespace

// Encode is the answer for any command that is neither remux nor burn.
std::string_view PresetJob(Command cmd) {
  if (cmd == Command::Remux) return preset::kJobRemux;
  if (cmd == Command::Burn) return preset::kJobBurn;
  return preset::kJobEncode;
}

Result<task::Task> BuildTask(const Invocation& inv, const preset::Preset* preset,
                             const config::Config& cfg, const media::MediaInfo* info,
                             std::string_view date, std::string_view cwd) {
  const JobOptions& o = inv.Job;
  task::Task t;
  t.Status = std::string(task::StatusPending);
  t.InputFile = absolute(o.Input, cwd);
  std::string ext;
  std::string fallbackRule;
  std::string word;
  std::string codec;
  switch (inv.Cmd) {
    case Command::Encode: {
      t.Type = std::string(task::TypeEncode);
      t.Encode = pageDefaults(inv.Cmd);
      ext = "mp4";
      // A preset replaces all the settings, except Deinterlace, which keeps the default's value,
      // and the stream map, which is dropped.
      if (preset != nullptr) {
        const bool deinterlace = t.Encode.Deinterlace;
        t.Encode = preset->Encode;
        t.Encode.Deinterlace = deinterlace;
        t.Encode.MapStreams.reset();
        // A preset's format sets the extension only when it is not empty.
        if (!preset->OutputFormat.empty()) ext = preset->OutputFormat;
      }
      applyEncodeOptions(o, t.Encode);
      if (o.Container) ext = *o.Container;
      fallbackRule = "{name}_{codec}";
      // The encoder fills "{codec}" in the name, while remux and burn give a fixed word instead.
      codec = t.Encode.VideoCodec;
      break;
    }
    case Command::Remux: {
      t.Type = std::string(task::TypeRemux);
      ext = "mp4";
      if (preset != nullptr && !preset->RemuxFormat.empty()) ext = preset->RemuxFormat;
      // A named output names its container, as the page's container follows a chosen file.
      if (o.Container) {
        ext = *o.Container;
      } else if (!o.Output.empty() && !ffmpeg::FormatOfPath(o.Output).empty()) {
        ext = ffmpeg::FormatOfPath(o.Output);
      }
      t.Remux.OutputFormat = ext;
      // Streams given on the command line win. With neither streams nor a probe, the map stays
      // unset.
      if (o.Streams) {
        t.Remux.MapStreams = *o.Streams;
      } else if (info != nullptr) {
        t.Remux.MapStreams = remuxStreams(*info, ext, preset);
      }
      // The extra file lists are set even when empty, so the task has the same shape as the one
      // the page submits.
      t.Remux.SubFiles = std::vector<std::string>{};
      for (const auto& f : o.AddSubtitles) t.Remux.SubFiles->push_back(absolute(f, cwd));
      t.Remux.AudioFiles = std::vector<std::string>{};
      for (const auto& f : o.AddAudio) t.Remux.AudioFiles->push_back(absolute(f, cwd));
      fallbackRule = "{name}_remux";
      word = "copy";
      break;
    }
    case Command::Burn: {
      t.Type = std::string(task::TypeBurnSubtitle);
      t.Encode = pageDefaults(inv.Cmd);
      if (preset != nullptr) {
        t.Encode = preset->Encode;
        // A burn never takes the preset's deinterlace; the options still set it in
        // applyEncodeOptions.
        t.Encode.Deinterlace = false;
        t.Encode.MapStreams.reset();
      }
      applyEncodeOptions(o, t.Encode);
      std::vector<ffmpeg::SubTrack> tracks;
      // Each track gets the preset's alignment and vertical margin; without a preset it keeps the
      // zeros set below.
      const auto styled = [&](ffmpeg::SubTrack s) {
        if (preset != nullptr) {
          s.Alignment = preset->Alignment;
          s.MarginV = preset->MarginV;
        }
        return s;
      };
      // External files come first, with absolute paths and index 0, then internal streams by index
      // with no path.
      for (const auto& f : o.Subtitles) tracks.push_back(styled({"external", 0, absolute(f, cwd), "", 0, 0}));
      for (auto n : o.SubtitleStreams) tracks.push_back(styled({"internal", n, "", "", 0, 0}));
      t.Subtitle.Subtitles = std::move(tracks);
      ext = "mp4";
      fallbackRule = "{name}_burn";
      word = "burn";
      break;
    }
    default:
      // A command that is not a job has no task.
      return Fail("not a job command");
  }
  // A cut is made only when a start or an end is given, and the missing side is 0: "--start 3"
  // alone gives Start 3 and End 0. The cut mode option counts only for remux; other jobs always
  // cut fast.
  if (o.Start || o.End) {
    ffmpeg::Cut cut;
    cut.Start = o.Start.value_or(0);
    cut.End = o.End.value_or(0);
    cut.Mode = inv.Cmd == Command::Remux && !o.CutMode.empty() ? o.CutMode : std::string(ffmpeg::CutFast);
    t.Cut = cut;
  }
  if (!o.Output.empty()) {
    t.OutputFile = absolute(o.Output, cwd);
  } else {
    // A preset's naming rule stands over the configured one, as on the page.
    const std::string& configured = preset != nullptr && !preset->Naming.empty() ? preset->Naming : cfg.NamingRule;
    // Encode uses the chosen rule, or its fallback when the rule is empty. Remux and burn hand
    // both rules to PageRule together with their word.
    const std::string rule = word.empty() ? (configured.empty() ? fallbackRule : configured)
                                          : PageRule(configured, fallbackRule, word);
    OutputName n;
    n.Input = t.InputFile;
    n.OutputDir = cfg.OutputDir;
    n.Rule = rule;
    n.Codec = codec;
    n.Ext = ext;
    n.Date = std::string(date);
#ifdef _WIN32
    n.Windows = true;
#endif
    t.OutputFile = DefaultOutputPath(n);
  }
  return t;
}

Result<std::vector<task::Task>> ReadJobs(std::string_view text) {
  auto doc = ParseJson(text);
  if (!doc) return Fail(Error::Wrap("not JSON", doc.error()));
  const Json* list = &*doc;
  if (doc->is_object()) {
    // The version is optional, but when present it must be an integer equal to kTaskFileVersion,
    // so 9 is refused.
    const Json* version = doc->contains("version") ? &(*doc)["version"] : nullptr;
    if (version != nullptr && (!version->is_number_integer() || version->get<long long>() != task::kTaskFileVersion))
      return Fail(fmt::format("a task list of another version than {}", task::kTaskFileVersion));
    // A lone task record is an object with no "tasks" key, so it is refused here.
    if (!doc->contains("tasks")) return Fail("not a list of task records");
    list = &(*doc)["tasks"];
  }
  if (!list->is_array()) return Fail("not a list of task records");
  std::vector<task::Task> out;
  for (const auto& item : *list) {
    // Records are numbered from 1; out holds only the accepted ones, and any failure returns at
    // once, so out.size() + 1 is the current record's number.
    if (!item.is_object()) return Fail(fmt::format("job {}: not a task record", out.size() + 1));
    auto t = task::TaskFromJson(item);
    if (!t) return Fail(Error::Wrap(fmt::format("job {}", out.size() + 1), t.error()));
    if (t->Type.empty() || t->InputFile.empty())
      return Fail(fmt::format("job {}: a task record needs a type and an input file", out.size() + 1));
    // Queue-owned fields start afresh, while the output, the settings and the cut are kept as
    // saved.
    t->ID.clear();
    t->Status = std::string(task::StatusPending);
    t->Logs.clear();
    t->Args.clear();
    t->Error.clear();
    t->Warnings.clear();
    t->Progress = {};
    t->CompletedAt.reset();
    out.push_back(std::move(*t));
  }
  return out;
}

}  // namespace cw::cli
