#include "ffmpeg/args.hpp"

#include "common/text.hpp"
#include "ffmpeg/containers.hpp"
#include "ffmpeg/frame.hpp"
#include "ffmpeg/target_size.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

namespace cw::ffmpeg {

namespace {

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

const std::string& effectiveVideoEncoder(const EncodeSettings& s) {
  return s.HWEncoder.empty() ? s.VideoCodec : s.HWEncoder;
}

// "-1" for a missing side can give an odd size (1280x720 to height 480 is 853 wide), which
// libx264, libx265 and libsvtav1 refuse; "-2" keeps the aspect ratio with an even size.
std::string scaleSide(std::int64_t v) {
  return v > 0 ? std::to_string(v) : std::string("-2");
}

// Two decimals turn 23.976 into 23.98 (1199/50, which duplicates frames), so the NTSC rates
// are written as the exact fractions.
std::string frameRate(double fps) {
  std::string text = fmt::format("{:.2f}", fps);
  if (text == "23.98") return "24000/1001";
  if (text == "29.97") return "30000/1001";
  if (text == "59.94") return "60000/1001";
  return text;
}

// Steps shared by the encode and burn-in builders: encoder, preset, quality or bit rate.
void appendVideoEncoder(std::vector<std::string>& args, const EncodeSettings& s) {
  const std::string& encoder = effectiveVideoEncoder(s);
  args.insert(args.end(), {"-c:v", encoder});
  if (!s.Preset.empty() && !isVaapiEncoder(encoder)) args.insert(args.end(), {"-preset", s.Preset});
  if (s.CRF > 0) {
    auto q = qualityArg(encoder, s.CRF);
    args.insert(args.end(), q.begin(), q.end());
  } else if (!s.VideoBitrate.empty()) {
    args.insert(args.end(), {"-b:v", s.VideoBitrate});
    // A target size in one pass: the encoder's own limits keep the rate where the size needs it.
    if (s.TargetSize > 0 && !TwoPassEncoder(encoder)) {
      const std::int64_t bits = BitRateOf(s.VideoBitrate, 0);
      args.insert(args.end(), {"-maxrate", s.VideoBitrate, "-bufsize", std::to_string(2 * bits)});
    }
  }
}

void appendAudioEncoder(std::vector<std::string>& args, const EncodeSettings& s) {
  args.insert(args.end(), {"-c:a", s.AudioCodec});
  if (!s.AudioBitrate.empty()) args.insert(args.end(), {"-b:a", s.AudioBitrate});
}

const std::string* charsetOf(const SubCharsets& charsets, std::string_view path) {
  auto it = charsets.find(path);
  if (it == charsets.end() || it->second.empty()) return nullptr;
  return &it->second;
}

// The text codec a re-read subtitle file is written with; ASS keeps its styles as "ass".
const char* textCodecFor(std::string_view path) {
  std::string p = text::Lower(path);
  return p.ends_with(".ass") || p.ends_with(".ssa") ? "ass" : "srt";
}

bool isFilterSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The option parser trims white space at both ends of a value, so a name ending in a space
// would name another file; an escaped space is kept.
std::string protectEdgeSpace(const std::string& p) {
  std::size_t lead = 0;
  while (lead < p.size() && isFilterSpace(p[lead])) ++lead;
  std::size_t trail = p.size();
  while (trail > lead && isFilterSpace(p[trail - 1])) --trail;
  if (lead == 0 && trail == p.size()) return p;
  std::string out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (i < lead || i >= trail) out += '\\';
    out += p[i];
  }
  return out;
}

std::string subtitleFilter(const SubTrack& t, const SubCharsets& charsets, PathStyle style) {
  std::string f = fmt::format("subtitles='{}'", escapeFilterPath(FileArg(t.FilePath), style));
  if (const std::string* cs = charsetOf(charsets, t.FilePath))
    f += fmt::format(":charenc='{}'", escapeFilterPath(*cs, style));
  std::vector<std::string> styleParts;
  if (t.Alignment > 0) styleParts.push_back(fmt::format("Alignment={}", t.Alignment));
  if (t.MarginV > 0) styleParts.push_back(fmt::format("MarginV={}", t.MarginV));
  if (!styleParts.empty()) f += fmt::format(":force_style='{}'", fmt::join(styleParts, ","));
  return f;
}

// Explicit, because ffmpeg's own copy of the global tags leaves out creation_time.
const std::array<std::string_view, 4> kKeepMetadata = {"-map_metadata", "0", "-map_chapters", "0"};

std::string seconds(double v) { return fmt::format("{:.6f}", v); }

bool cutsStart(const std::optional<Cut>& cut) { return cut && cut->Start > 0; }

// Input seeking: ffmpeg jumps to the key frame before the start; an encode decodes from there and
// drops what lies before, a copy keeps it.
void appendSeek(std::vector<std::string>& args, const std::optional<Cut>& cut) {
  if (cutsStart(cut)) args.insert(args.end(), {"-ss", seconds(cut->Start)});
}

// AVI keeps no presentation times; MPEG-4 video with B-frames there needs them generated.
void appendInput(std::vector<std::string>& args, const std::string& input,
                 const std::optional<Cut>& cut = std::nullopt) {
  if (FormatOfPath(input) == "avi") args.insert(args.end(), {"-fflags", "+genpts"});
  appendSeek(args, cut);
  args.insert(args.end(), {"-i", FileArg(input)});
}

// The output's length; after an input seek its clock starts at the cut's start.
void appendCutEnd(std::vector<std::string>& args, const std::optional<Cut>& cut) {
  if (cut && cut->End > 0 && cut->End > cut->Start)
    args.insert(args.end(), {"-t", seconds(cut->End - std::max(0.0, cut->Start))});
}

// Without it MP4 and MOV output is made constant-rate at the stream's nominal rate, which
// duplicates or drops the frames of a variable-rate source. AVI can hold a constant rate only.
bool keepsTiming(const std::string& output) { return FormatOfPath(output) != "avi"; }

std::string kindOf(const InputStream& st) { return st.Cover ? "cover" : st.Type; }

std::size_t encodedVideos(const StreamPlan& plan) {
  return static_cast<std::size_t>(std::count_if(plan.Kept.begin(), plan.Kept.end(), [](const auto& st) {
    return st.Type == "video" && !st.Cover;
  }));
}

bool hasCover(const StreamPlan& plan) {
  return std::any_of(plan.Kept.begin(), plan.Kept.end(), [](const auto& st) { return st.Cover; });
}

// Options of the encoded video. A copied cover must not get them (ffmpeg refuses a filter on a
// copied stream), so beside one they go to each encoded stream by its output number.
void appendVideoOptions(std::vector<std::string>& args, const std::optional<StreamPlan>& plan,
                        const std::vector<std::pair<std::string, std::string>>& opts) {
  if (opts.empty()) return;
  if (!plan || !hasCover(*plan)) {
    for (const auto& [name, value] : opts) args.insert(args.end(), {name, value});
    return;
  }
  std::size_t n = 0;
  for (const auto& st : plan->Kept) {
    if (st.Type != "video") continue;
    if (!st.Cover)
      for (const auto& [name, value] : opts)
        args.insert(args.end(), {fmt::format("{}:v:{}", name == "-vf" ? "-filter" : name, n), value});
    ++n;
  }
}

// The maps and per-stream codecs of an encode or burn-in, after the encoders' options.
void appendStreamMaps(std::vector<std::string>& args, const std::string& output,
                      const StreamPlan& plan) {
  const std::string format = FormatOfPath(output);
  std::map<std::string, std::size_t> counts;  // output streams so far, per ffmpeg's type letter
  std::vector<std::string> codecs;
  bool subtitles = false, attachments = false;
  for (const auto& st : plan.Kept) {
    args.insert(args.end(), {"-map", fmt::format("0:{}", st.Index)});
    const std::string letter = st.Type == "attachment" ? "t" : st.Type.substr(0, 1);
    const std::size_t n = counts[letter]++;
    if (st.Cover) {
      codecs.insert(codecs.end(), {fmt::format("-c:v:{}", n), "copy",
                                   fmt::format("-disposition:v:{}", n), "attached_pic"});
    } else if (st.Type == "subtitle") {
      subtitles = true;
      std::string to = CarryStream(format, "subtitle", st.Codec).ConvertTo;
      if (!to.empty()) codecs.insert(codecs.end(), {fmt::format("-c:s:{}", n), to});
    } else if (st.Type == "attachment") {
      attachments = true;
    } else if (st.Type == "data") {
      codecs.insert(codecs.end(), {fmt::format("-c:d:{}", n), "copy"});
    }
  }
  // Without a codec ffmpeg would encode subtitles with the container's default (ASS in MKV).
  if (subtitles) args.insert(args.end(), {"-c:s", "copy"});
  if (attachments) args.insert(args.end(), {"-c:t", "copy"});
  args.insert(args.end(), codecs.begin(), codecs.end());
  args.insert(args.end(), kKeepMetadata.begin(), kKeepMetadata.end());
}

std::optional<StreamPlan> planFor(const std::string& output, const EncodeSettings& s,
                                  const std::vector<InputStream>& streams) {
  if (streams.empty()) return std::nullopt;
  return PlanEncodeStreams(FormatOfPath(output), streams, s.MapStreams);
}

}  // namespace

StreamPlan PlanEncodeStreams(std::string_view format, const std::vector<InputStream>& streams,
                             const std::optional<std::vector<std::int64_t>>& chosen) {
  StreamPlan plan;
  for (const auto& st : streams) {
    if (chosen && !chosen->empty() &&
        std::find(chosen->begin(), chosen->end(), st.Index) == chosen->end())
      continue;
    const bool encoded = !st.Cover && (st.Type == "video" || st.Type == "audio");
    if (encoded || CarryStream(format, kindOf(st), st.Codec).Carried)
      plan.Kept.push_back(st);
    else
      plan.Dropped.push_back(st);
  }
  return plan;
}

std::vector<std::string> qualityArg(std::string_view encoder, std::int64_t level) {
  std::string l = std::to_string(level);
  std::string name = text::Lower(encoder);
  if (name.find("nvenc") != std::string::npos) return {"-cq", l};
  if (name.find("qsv") != std::string::npos || name.find("vaapi") != std::string::npos)
    return {"-global_quality", l};
  if (name.find("amf") != std::string::npos) return {"-qp_i", l, "-qp_p", l};
  return {"-crf", l};
}

bool isVaapiEncoder(std::string_view encoder) { return encoder.ends_with("_vaapi"); }

std::vector<std::string> BuildEncodeArgs(const std::string& input, const std::string& output,
                                         const std::string& hwAccel, EncodeSettings s,
                                         const std::vector<InputStream>& streams,
                                         const std::optional<Cut>& cut) {
  const bool vaapi = isVaapiEncoder(effectiveVideoEncoder(s));
  const std::optional<StreamPlan> plan = planFor(output, s, streams);
  std::vector<std::string> args{"-y"};
  if (vaapi) args.insert(args.end(), {"-vaapi_device", std::string(kVaapiDevice)});
  if (!hwAccel.empty()) args.insert(args.end(), {"-hwaccel", hwAccel});
  appendInput(args, input, cut);
  appendVideoEncoder(args, s);
  std::vector<std::string> filters;
  if (s.Deinterlace) filters.emplace_back("yadif");
  if (s.Width > 0 || s.Height > 0)
    filters.push_back(fmt::format("scale={}:{}", scaleSide(s.Width), scaleSide(s.Height)));
  if (vaapi) filters.emplace_back(kVaapiUpload);
  std::vector<std::pair<std::string, std::string>> video;
  if (!filters.empty()) video.emplace_back("-vf", fmt::format("{}", fmt::join(filters, ",")));
  if (s.FPS > 0) video.emplace_back("-r", frameRate(s.FPS));
  else if (keepsTiming(output)) video.emplace_back("-fps_mode", "vfr");
  // The upload decides the frames' format; a software one here would refuse to link.
  if (!s.PixelFormat.empty() && !vaapi) video.emplace_back("-pix_fmt", s.PixelFormat);
  if (!plan || encodedVideos(*plan) > 0) appendVideoOptions(args, plan, video);
  appendAudioEncoder(args, s);
  if (plan) appendStreamMaps(args, output, *plan);
  appendCutEnd(args, cut);
  args.push_back(FileArg(output));
  return args;
}

std::vector<std::string> BuildRemuxArgs(const std::string& input, const std::string& output,
                                        const std::string& hwAccel, const std::string& outputFormat,
                                        const std::vector<std::int64_t>& mapStreams,
                                        const std::vector<std::string>& subFiles,
                                        const std::vector<std::string>& audioFiles,
                                        const SubCharsets& charsets,
                                        const std::vector<InputStream>& streams,
                                        const std::optional<Cut>& cut, const std::string& cutVideo) {
  const bool smart = cutsStart(cut) && !cutVideo.empty();
  // With a made video the inputs are read for the cut's length alone; that video already ends
  // where it should, and a stop by decoding times on it could leave out a reordered picture.
  std::vector<std::string> window;
  if (cutsStart(cut)) window = {"-ss", seconds(cut->Start)};
  if (smart && cut->End > cut->Start) window.insert(window.end(), {"-t", seconds(cut->End - cut->Start)});
  std::vector<std::string> args{"-y"};
  auto appendWindow = [&] { args.insert(args.end(), window.begin(), window.end()); };
  if (!hwAccel.empty()) args.insert(args.end(), {"-hwaccel", hwAccel});
  if (FormatOfPath(input) == "avi") args.insert(args.end(), {"-fflags", "+genpts"});
  appendWindow();
  args.insert(args.end(), {"-i", FileArg(input)});

  // Added files are on the input's clock: they are cut alike.
  std::vector<const std::string*> subs;
  for (const auto& p : subFiles) {
    if (p.empty()) continue;
    if (const std::string* cs = charsetOf(charsets, p))
      args.insert(args.end(), {"-sub_charenc", *cs});
    appendWindow();
    args.insert(args.end(), {"-i", FileArg(p)});
    subs.push_back(&p);
  }
  std::size_t audios = 0;
  for (const auto& p : audioFiles) {
    if (p.empty()) continue;
    appendWindow();
    args.insert(args.end(), {"-i", FileArg(p)});
    ++audios;
  }
  const std::size_t videoInput = 1 + subs.size() + audios;
  if (smart) args.insert(args.end(), {"-i", FileArg(cutVideo)});

  // The main input's streams in output order.
  std::vector<InputStream> mapped;
  if (mapStreams.empty() && !smart) {
    args.insert(args.end(), {"-map", "0"});
    mapped = streams;
  } else if (mapStreams.empty()) {
    mapped = streams;
  } else {
    for (std::int64_t i : mapStreams) {
      auto it = std::find_if(streams.begin(), streams.end(),
                             [i](const InputStream& st) { return st.Index == i; });
      mapped.push_back(it != streams.end() ? *it : InputStream{i, "", "", false});
    }
  }
  if (smart || !mapStreams.empty()) {
    bool replaced = !smart;
    for (const auto& st : mapped) {
      if (!replaced && st.Type == "video" && !st.Cover) {
        args.insert(args.end(), {"-map", fmt::format("{}:v:0", videoInput)});
        replaced = true;
      } else {
        args.insert(args.end(), {"-map", fmt::format("0:{}", st.Index)});
      }
    }
  }
  std::size_t inputNo = 1;
  for (std::size_t i = 0; i < subs.size(); ++i)
    args.insert(args.end(), {"-map", fmt::format("{}:s", inputNo++)});
  for (std::size_t i = 0; i < audios; ++i)
    args.insert(args.end(), {"-map", fmt::format("{}:a", inputNo++)});

  args.insert(args.end(), {"-c", "copy"});
  if (smart) {
    // The made video starts at the cut's start; the copied streams drop what lies before it.
    args.insert(args.end(), {"-copypriorss", "0"});
  } else if (cutsStart(cut)) {
    // The copy starts at a key frame before the start; the output's clock starts there, in
    // every container alike (MP4 would otherwise hide the lead-in behind an edit list).
    args.insert(args.end(), {"-avoid_negative_ts", "make_zero"});
  }
  bool anySubtitle = !subs.empty() || std::any_of(mapped.begin(), mapped.end(), [](const auto& st) {
    return st.Type == "subtitle";
  });
  // Every subtitle that reaches MP4, MOV or WebM is text (the preflight refuses bitmaps), and
  // their one text codec also re-reads charset-marked files.
  const char* allSubs = outputFormat == "mp4" || outputFormat == "mov" ? "mov_text"
                        : outputFormat == "webm"                      ? "webvtt"
                                                                      : nullptr;
  if (allSubs != nullptr) {
    if (anySubtitle) args.insert(args.end(), {"-c:s", allSubs});
  } else {
    for (std::size_t k = 0; k < mapped.size(); ++k) {
      std::string to = CarryStream(outputFormat, mapped[k].Type, mapped[k].Codec).ConvertTo;
      if (!to.empty()) args.insert(args.end(), {fmt::format("-c:{}", k), to});
    }
    // A copied stream keeps its bytes, so a file in another charset must be re-encoded for
    // -sub_charenc to take effect. The added files' streams follow the main input's.
    const auto first = static_cast<std::int64_t>(mapped.size());
    for (std::size_t i = 0; i < subs.size(); ++i) {
      if (charsetOf(charsets, *subs[i]) == nullptr) continue;
      args.insert(args.end(), {fmt::format("-c:{}", first + static_cast<std::int64_t>(i)),
                               textCodecFor(*subs[i])});
    }
  }
  args.insert(args.end(), kKeepMetadata.begin(), kKeepMetadata.end());
  if (!smart) appendCutEnd(args, cut);
  args.push_back(FileArg(output));
  return args;
}

std::vector<std::string> BuildSubtitleArgs(const std::string& input, const std::string& output,
                                           const std::vector<SubTrack>& subtitles,
                                           const std::string& /*hwAccel: never used here*/,
                                           const EncodeSettings& s, const SubCharsets& charsets,
                                           PathStyle style, const std::vector<InputStream>& streams,
                                           const std::optional<Cut>& cut) {
  const bool vaapi = isVaapiEncoder(effectiveVideoEncoder(s));
  const std::optional<StreamPlan> plan = planFor(output, s, streams);
  std::vector<std::string> args{"-y"};
  if (vaapi) args.insert(args.end(), {"-vaapi_device", std::string(kVaapiDevice)});
  appendInput(args, input, cut);
  std::vector<std::string> filters;
  for (const auto& t : subtitles) {
    if (!t.FilePath.empty()) filters.push_back(subtitleFilter(t, charsets, style));
  }
  // After the seek the pictures' clock starts at the cut; the subtitles are timed on the file's.
  if (!filters.empty() && cutsStart(cut)) {
    filters.insert(filters.begin(), fmt::format("setpts=PTS+{}/TB", seconds(cut->Start)));
    filters.push_back(fmt::format("setpts=PTS-{}/TB", seconds(cut->Start)));
  }
  if (vaapi) filters.emplace_back(kVaapiUpload);
  std::vector<std::pair<std::string, std::string>> video;
  if (!filters.empty()) video.emplace_back("-vf", fmt::format("{}", fmt::join(filters, ",")));
  if (keepsTiming(output)) video.emplace_back("-fps_mode", "vfr");
  if (!plan || encodedVideos(*plan) > 0) appendVideoOptions(args, plan, video);
  appendVideoEncoder(args, s);
  appendAudioEncoder(args, s);
  if (plan) appendStreamMaps(args, output, *plan);
  appendCutEnd(args, cut);
  args.push_back(FileArg(output));
  return args;
}

std::string escapeFilterPath(std::string_view path, PathStyle style) {
  // Backslashes first, so the escapes written by the later steps survive.
  std::string p =
      style == PathStyle::Windows ? replaceAll(path, "\\", "/") : replaceAll(path, "\\", "\\\\");
  p = replaceAll(p, ":", "\\:");
  // A bare "=" makes the option parser read the path up to it as an option name.
  p = replaceAll(p, "=", "\\=");
  p = replaceAll(p, "'", "\\'\\''");
  return protectEdgeSpace(p);
}

}  // namespace cw::ffmpeg
