/*
 * Checks a task before it runs and collects what stands in its way as Problems, each either
 * blocking or a plain note. CheckTask is the entry point: it checks that inputs are local paths,
 * then checks the output path against inputs, other live tasks and the file system. With readable
 * media info it also checks the cut, then the remux streams or the encode plan and target. Callers
 * turn the list into JSON with ToJson or into one message with BlockingText, and FreeOutputPath
 * proposes an output name no file or live task already uses.
 */
#include "task/preflight.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "common/i18n.hpp"
#include "common/text.hpp"
#include "ffmpeg/containers.hpp"
#include "platform/fs.hpp"
#include "task/run.hpp"
#include "task/smartcut.hpp"
#include "task/target.hpp"

namespace cw::task {

namespace fs = std::filesystem;

namespace {

// Stream -1 and an empty File mark a problem tied to no stream or file; Blocking keeps Problem's
// default, which note overrides.
Problem block(std::string text, std::int64_t stream = -1, std::string file = {}) {
  Problem p;
  p.Text = std::move(text);
  p.Stream = stream;
  p.File = std::move(file);
  return p;
}

Problem note(std::string text) {
  Problem p = block(std::move(text));
  p.Blocking = false;
  return p;
}

// Maps the stream type strings used in media info to translated labels; any unlisted type,
// including an empty one, gets the generic label.
std::string kindName(std::string_view type) {
  using i18n::Msg;
  if (type == "video") return i18n::Tr(Msg::StreamVideo);
  if (type == "audio") return i18n::Tr(Msg::StreamAudio);
  if (type == "subtitle") return i18n::Tr(Msg::StreamSubtitle);
  if (type == "data") return i18n::Tr(Msg::StreamData);
  if (type == "attachment") return i18n::Tr(Msg::StreamAttachment);
  return i18n::Tr(Msg::StreamOther);
}


// An absent list gives an empty result, and blank entries are dropped so they are neither checked
// nor counted as inputs.
std::vector<std::string> nonEmpty(const std::optional<std::vector<std::string>>& list) {
  std::vector<std::string> out;
  for (const auto& p : list.value_or(std::vector<std::string>{}))
    if (!p.empty()) out.push_back(p);
  return out;
}

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

// ffmpeg reads a name with a scheme ("http:", "concat:", "subfile,") as a protocol and fetches
// it, and one starting with "-" as an option: only an absolute path of this machine is a file.
bool isLocalPath(const std::string& path) {
  // Examples: "/media/a:b.mkv" has its first slash at 0 and its colon at 8, and 8 > 0, so it is
  // local; "C:\v.mkv" has its colon at 1, so it is local.
  if (path.empty() || path[0] == '-' || !platform::IsAbsPath(path)) return false;
  const auto slash = path.find_first_of("/\\");
  const auto colon = path.find(':');
  // "C:" before the first slash is a drive; a longer word before a colon is a scheme.
  return colon == std::string::npos || colon == 1 || colon > slash;
}

// The input and added remux files are only checked for being local paths, while burn-in subtitle
// files must also exist as regular files; the error_code overload makes an unreadable path count
// as missing instead of throwing.
void checkLocalFiles(const Task& t, std::vector<Problem>& out) {
  // Added files that are not regular files are named by checkRemux; a burn-in's are not.
  auto bad = [](const std::string& path, bool needFile) {
    std::error_code ec;
    return !isLocalPath(path) || (needFile && !fs::is_regular_file(path, ec));
  };
  using i18n::Msg;
  if (bad(t.InputFile, false)) out.push_back(block(i18n::Tr(Msg::InputNotLocal, t.InputFile)));
  for (const auto& f : nonEmpty(t.Remux.SubFiles))
    if (bad(f, false)) out.push_back(block(i18n::Tr(Msg::SubtitleNotLocal, f), -1, f));
  for (const auto& f : nonEmpty(t.Remux.AudioFiles))
    if (bad(f, false)) out.push_back(block(i18n::Tr(Msg::AudioNotLocal, f), -1, f));
  if (t.Type != TypeBurnSubtitle) return;
  for (const auto& s : t.Subtitle.Subtitles.value_or(std::vector<ffmpeg::SubTrack>{}))
    if (s.Source != "internal" && bad(s.FilePath, true))
      out.push_back(block(i18n::Tr(Msg::SubtitleNotLocal, s.FilePath), -1, s.FilePath));
}

// Each check returns after its first blocking problem, so at most one blocking output problem is
// reported; an existing output file only adds a note, since it will be overwritten.
void checkOutput(const Task& t, const std::vector<Task>& others, std::vector<Problem>& out) {
  using i18n::Msg;
  const std::string& o = t.OutputFile;
  if (o.empty()) {
    out.push_back(block(i18n::Tr(Msg::NoOutput)));
    return;
  }
  // External subtitle tracks count as inputs whatever the task type.
  std::vector<std::string> inputs{t.InputFile};
  for (const auto& f : nonEmpty(t.Remux.SubFiles)) inputs.push_back(f);
  for (const auto& f : nonEmpty(t.Remux.AudioFiles)) inputs.push_back(f);
  for (const auto& s : t.Subtitle.Subtitles.value_or(std::vector<ffmpeg::SubTrack>{}))
    if (s.Source != "internal") inputs.push_back(s.FilePath);
  for (const auto& in : inputs) {
    if (platform::SameFile(in, o)) {
      out.push_back(block(i18n::Tr(Msg::OutputIsInput, o)));
      return;
    }
  }
  // The task itself and tasks in a final status never claim an output.
  for (const auto& other : others) {
    if (other.ID == t.ID || IsFinal(other.Status))
      continue;
    if (platform::SameFile(other.OutputFile, o)) {
      out.push_back(block(i18n::Tr(Msg::OutputTaken, o)));
      return;
    }
  }
  // A bare name such as "clip.mp4" has an empty parent, so the current directory is checked.
  fs::path dir = fs::path(o).parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    out.push_back(block(i18n::Tr(Msg::OutputDirMissing, dir.string())));
    return;
  }
  if (!platform::CanWriteDir(dir.string())) {
    out.push_back(block(i18n::Tr(Msg::OutputDirReadOnly, dir.string())));
    return;
  }
  if (fs::is_directory(o, ec)) {
    out.push_back(block(i18n::Tr(Msg::OutputIsFolder, o)));
    return;
  }
  if (fs::exists(o, ec)) out.push_back(note(i18n::Tr(Msg::OutputExists, o)));
}

// With no stream map, every probed stream is checked; otherwise the mapped indices are checked in
// map order, and an index the input lacks blocks with that index as its stream.
void checkRemux(const Task& t, const media::MediaInfo& info, std::vector<Problem>& out) {
  using i18n::Msg;
  const std::string& format = t.Remux.OutputFormat;
  const std::string name = ffmpeg::ContainerName(format);
  std::vector<media::StreamInfo> streams = info.Streams.value_or(std::vector<media::StreamInfo>{});
  std::vector<media::StreamInfo> chosen;
  const auto& map = t.Remux.MapStreams;
  if (!map || map->empty()) {
    chosen = streams;
  } else {
    for (auto i : *map) {
      auto it = std::find_if(streams.begin(), streams.end(),
                             [i](const media::StreamInfo& s) { return s.Index == i; });
      if (it == streams.end()) {
        out.push_back(block(i18n::Tr(Msg::NoSuchStream, i), i));
        continue;
      }
      chosen.push_back(*it);
    }
  }
  for (const auto& s : chosen) {
    if (ffmpeg::CarryStream(format, s.CodecType, s.CodecName).Carried) continue;
    out.push_back(block(i18n::Tr(Msg::StreamNotCarried, kindName(s.CodecType), s.Index,
                                 s.CodecName.empty() ? "unknown" : s.CodecName, name),
                   s.Index));
  }
  if (!ffmpeg::KeepsRotation(format)) {
    for (const auto& s : chosen) {
      // Cover art and unrotated video lose nothing. The angle is shown without its sign, so -90
      // reads as 90.
      if (s.CodecType != "video" || s.AttachedPic || s.Rotation == 0) continue;
      Problem p = note(i18n::Tr(Msg::RotationLost, s.Index, std::abs(s.Rotation), name));
      p.Stream = s.Index;
      out.push_back(std::move(p));
    }
  }
  // A missing subtitle file and one whose codec the container cannot carry are separate problems;
  // added audio files are only checked for existence.
  for (const auto& f : nonEmpty(t.Remux.SubFiles)) {
    std::error_code ec;
    if (!fs::is_regular_file(f, ec)) {
      out.push_back(block(i18n::Tr(Msg::SubtitleFileMissing, f), -1, f));
    } else if (!ffmpeg::CarryStream(format, "subtitle", ffmpeg::SubtitleFileCodec(f)).Carried) {
      out.push_back(block(i18n::Tr(Msg::SubtitleFileNotCarried, fileName(f), name), -1, f));
    }
  }
  for (const auto& f : nonEmpty(t.Remux.AudioFiles)) {
    std::error_code ec;
    if (!fs::is_regular_file(f, ec)) out.push_back(block(i18n::Tr(Msg::AudioFileMissing, f), -1, f));
  }
}

// Streams an encode or burn-in leaves out are told, not refused: the rest is still worth writing.
// What an encode or burn-in writes of its input, as the run will plan it.
ffmpeg::StreamPlan encodePlan(const Task& t, const media::MediaInfo& info) {
  // Only a burn-in hands its subtitle tracks to JobStreams; an encode passes an empty list.
  const auto burned = t.Type == TypeBurnSubtitle ? t.Subtitle.Subtitles : std::nullopt;
  const auto streams = JobStreams(info, burned.value_or(std::vector<ffmpeg::SubTrack>{}));
  return ffmpeg::PlanEncodeStreams(ffmpeg::FormatOfPath(t.OutputFile), streams, t.Encode.MapStreams);
}

// Each dropped stream becomes a note carrying its index; cover art is named as a cover rather than
// by its stream type.
void noteDropped(const Task& t, const ffmpeg::StreamPlan& plan, std::vector<Problem>& out) {
  const std::string format = ffmpeg::FormatOfPath(t.OutputFile);
  for (const auto& s : plan.Dropped) {
    Problem p = note(i18n::Tr(i18n::Msg::StreamDropped,
                              s.Cover ? i18n::Tr(i18n::Msg::StreamCover) : kindName(s.Type), s.Index,
                              s.Codec.empty() ? "unknown" : s.Codec, ffmpeg::ContainerName(format)));
    p.Stream = s.Index;
    out.push_back(std::move(p));
  }
}

// Encodes and burn-ins choose their container by the output's extension.
void checkEncoders(const Task& t, const media::MediaInfo& info, const ffmpeg::StreamPlan& plan,
                   std::vector<Problem>& out) {
  using i18n::Msg;
  // Outside WebM only an audio copy is checked, and only for streams the plan keeps, so dropped
  // streams are not reported twice.
  const std::string format = ffmpeg::FormatOfPath(t.OutputFile);
  const auto& e = t.Encode;
  if (format != "webm") {
    if (e.AudioCodec != "copy") return;
    for (const auto& s : plan.Kept)
      if (s.Type == "audio" && !ffmpeg::CarryStream(format, "audio", s.Codec).Carried)
        out.push_back(block(i18n::Tr(Msg::AudioCopyRefused, s.Index, s.Codec,
                                     ffmpeg::ContainerName(format)),
                            s.Index));
    return;
  }
  // A hardware encoder, when set, is the one checked instead of VideoCodec; an empty codec is not
  // checked.
  const std::string& video = e.HWEncoder.empty() ? e.VideoCodec : e.HWEncoder;
  if (!video.empty() && !ffmpeg::IsWebmVideo(video))
    out.push_back(block(i18n::Tr(Msg::WebmVideo, video)));
  if (e.AudioCodec == "copy") {
    // An audio copy into WebM is checked against every audio stream of the input, not the plan's
    // kept list.
    for (const auto& s : info.Streams.value_or(std::vector<media::StreamInfo>{})) {
      if (s.CodecType == "audio" && !ffmpeg::IsWebmAudio(s.CodecName)) {
        out.push_back(block(i18n::Tr(Msg::WebmAudioCopy, s.Index, s.CodecName),
                       s.Index));
      }
    }
  } else if (!e.AudioCodec.empty() && !ffmpeg::IsWebmAudio(e.AudioCodec)) {
    out.push_back(block(i18n::Tr(Msg::WebmAudio, e.AudioCodec)));
  }
}

}  // namespace

// Keys are "text", "blocking", "stream" and "file"; a stream of -1 and an empty file are written
// as they are.
Json ToJson(const Problem& p) {
  return Json{{"text", p.Text}, {"blocking", p.Blocking}, {"stream", p.Stream}, {"file", p.File}};
}

// A cut's times against the input's length (unknown: only their order is checked). Encodes and
// burn-ins always cut exactly, so only a remux reads the mode.
void checkCut(const Task& t, const media::MediaInfo& info, std::vector<Problem>& out) {
  if (!t.Cut) return;
  using i18n::Msg;
  const ffmpeg::Cut& c = *t.Cut;
  const double length = info.GetDurationSeconds();
  // Lengths are printed to the microsecond; an end typed as the shown length must pass.
  constexpr double kSlack = 0.001;
  // Start problems are exclusive: a negative start is not also compared with the length.
  if (c.Start < 0) out.push_back(block(i18n::Tr(Msg::CutStartNegative)));
  else if (length > 0 && c.Start >= length)
    out.push_back(block(i18n::Tr(Msg::CutStartBeyondEnd, text::ClockText(c.Start),
                                 text::ClockText(length))));
  // An End of 0 skips both end checks, so it always passes. Example: with a length of 10.0004 s,
  // an end of 10.0010 passes because it is not above 10.0014.
  if (c.End != 0 && c.End <= c.Start) out.push_back(block(i18n::Tr(Msg::CutEndBeforeStart)));
  else if (length > 0 && c.End > length + kSlack)
    out.push_back(block(i18n::Tr(Msg::CutEndBeyondEnd, text::ClockText(c.End),
                                 text::ClockText(length))));
  if (t.Type != TypeRemux) return;
  // An empty mode passes along with the fast and smart modes.
  if (!c.Mode.empty() && c.Mode != ffmpeg::CutFast && c.Mode != ffmpeg::CutSmart)
    out.push_back(block(i18n::Tr(Msg::CutModeUnknown, c.Mode)));
  // A smart cut starting at 0 is not checked, since only a later start makes SmartCutRefusal
  // apply; a non-empty reason blocks.
  if (c.Mode == ffmpeg::CutSmart && c.Start > 0)
    if (std::string why = SmartCutRefusal(info); !why.empty())
      out.push_back(block(i18n::Tr(Msg::CutSmartRefused, why)));
}

// Unreadable media info is a blocking problem, yet the local-path and output checks still run;
// every check that needs the media info is skipped. All problems are returned together, blocking
// or not.
std::vector<Problem> CheckTask(const Task& t, const Result<media::MediaInfo>& info,
                               const std::vector<Task>& others) {
  std::vector<Problem> out;
  checkLocalFiles(t, out);
  if (!info) out.push_back(block(i18n::Tr(i18n::Msg::InputUnreadable, info.error().message())));
  checkOutput(t, others, out);
  if (info) {
    checkCut(t, *info, out);
    if (t.Type == TypeRemux) checkRemux(t, *info, out);
    if (t.Type == TypeEncode || t.Type == TypeBurnSubtitle) {
      const ffmpeg::StreamPlan plan = encodePlan(t, *info);
      checkEncoders(t, *info, plan, out);
      noteDropped(t, plan, out);
      // A target that ApplyTarget cannot meet blocks with its error message.
      if (auto target = ApplyTarget(t, *info); !target) out.push_back(block(target.error().message()));
    }
  }
  return out;
}

// A path is taken if anything exists there, including a dangling link since symlink_status does
// not follow it, or if a task not in a final status writes to it; unlike checkOutput, no task ID
// is skipped here.
std::string FreeOutputPath(const std::string& path, const std::vector<Task>& others) {
  auto taken = [&](const std::string& p) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(p, ec))) return true;
    for (const auto& o : others)
      if (!IsFinal(o.Status) && platform::SameFile(o.OutputFile, p))
        return true;
    return false;
  };
  if (path.empty() || !taken(path)) return path;
  fs::path p(path);
  // Example: "/v/clip.mp4" becomes "/v/clip (2).mp4", then "/v/clip (3).mp4", up to 9999; if every
  // name is taken the original path comes back unchanged.
  for (int n = 2; n <= 9999; ++n) {
    fs::path candidate = p.parent_path() / fmt::format("{} ({}){}", p.stem().string(), n,
                                                      p.extension().string());
    if (!taken(candidate.string())) return candidate.string();
  }
  return path;
}

// Joins the texts of blocking problems with "; " and skips notes, so an empty result means nothing
// blocks the task.
std::string BlockingText(const std::vector<Problem>& problems) {
  std::string out;
  for (const auto& p : problems) {
    if (!p.Blocking) continue;
    if (!out.empty()) out += "; ";
    out += p.Text;
  }
  return out;
}

}  // namespace cw::task
