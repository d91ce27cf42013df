#include "task/smartcut.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "common/i18n.hpp"
#include "ffmpeg/frame.hpp"

namespace cw::task {

namespace {

using i18n::Msg;

const media::StreamInfo* firstVideo(const media::MediaInfo& info) {
  if (!info.Streams) return nullptr;
  for (const auto& s : *info.Streams)
    if (s.CodecType == "video" && !s.AttachedPic) return &s;
  return nullptr;
}

// "30000/1001" or "25"; nullopt for "0/0", an empty text or nonsense.
std::optional<double> rate(std::string_view t) {
  auto number = [](std::string_view s) -> std::optional<double> {
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  };
  const auto slash = t.find('/');
  auto num = number(t.substr(0, slash));
  auto den = slash == std::string_view::npos ? std::optional<double>(1) : number(t.substr(slash + 1));
  if (!num || !den || *num <= 0 || *den <= 0) return std::nullopt;
  return *num / *den;
}

// Pixel formats the software encoders make, and the profile name each wants for them.
struct Target {
  std::string_view pixFmt;
  std::string_view profile;
};
constexpr Target kH264[] = {
    {"yuv420p", "high"},       {"yuvj420p", "high"},       {"yuv422p", "high422"},
    {"yuvj422p", "high422"},   {"yuv444p", "high444"},     {"yuvj444p", "high444"},
    {"yuv420p10le", "high10"}, {"yuv422p10le", "high422"}, {"yuv444p10le", "high444"},
};
constexpr Target kHevc[] = {
    {"yuv420p", "main"},          {"yuvj420p", "main"},         {"yuv420p10le", "main10"},
    {"yuv422p10le", "main422-10"}, {"yuv444p", "main444-8"},    {"yuvj444p", "main444-8"},
    {"yuv444p10le", "main444-10"},
};

const Target* targetOf(const media::StreamInfo& v) {
  auto find = [&](const auto& table) -> const Target* {
    for (const auto& t : table)
      if (t.pixFmt == v.PixFmt) return &t;
    return nullptr;
  };
  return v.CodecName == "h264" ? find(kH264) : find(kHevc);
}

// The source's profile as the encoder names it; nullopt when it cannot make that profile. The
// lower H.264 profiles are kept as they are: the decoder was set up for them.
std::optional<std::string> profileOf(const media::StreamInfo& v, const Target& t) {
  const std::string& p = v.Profile;
  if (v.CodecName == "h264") {
    if (p == "Constrained Baseline" || p == "Baseline") return "baseline";
    if (p == "Main") return "main";
    if (p.empty() || p == "High" || p == "High 10" || p == "High 4:2:2" ||
        p == "High 4:4:4 Predictive")
      return std::string(t.profile);
    return std::nullopt;
  }
  if (p.empty() || p == "Main" || p == "Main 10" || p == "Rext") return std::string(t.profile);
  return std::nullopt;
}

bool known(const std::string& v) { return !v.empty() && v != "unknown" && v != "reserved"; }

constexpr std::string_view kHead = "smartcut-head.mkv";
constexpr std::string_view kTail = "smartcut-tail.mkv";
constexpr std::string_view kList = "smartcut.ffconcat";
constexpr std::string_view kVideo = "smartcut-video.mkv";

std::string inDir(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  const char last = dir.back();
  if (last == '/' || last == '\\') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::string secs(double v) { return fmt::format("{:.6f}", v); }

// Encoder arguments that make pictures the source's decoder state can be swapped for: same
// codec, profile, level, pixel format and colour description; reordering and references kept
// modest so the level's limits hold; quality high enough to pass for the source.
std::vector<std::string> encoderArgs(const media::StreamInfo& v, const Target& t,
                                     const std::string& profile) {
  const bool bframes = v.HasBFrames > 0 && profile != "baseline";
  std::vector<std::string> a;
  if (v.CodecName == "h264") {
    a = {"-c:v", "libx264", "-preset", "medium", "-crf", "12", "-profile:v", profile, "-bf",
         bframes ? "2" : "0", "-refs", "2"};
    if (v.Level == 9) {
      a.insert(a.end(), {"-level:v", "1b"});
    } else if (v.Level > 0) {
      a.insert(a.end(), {"-level:v", fmt::format("{}.{}", v.Level / 10, v.Level % 10)});
    }
  } else {
    std::string params = fmt::format("log-level=error:bframes={}:ref=2", bframes ? 2 : 0);
    // HEVC numbers its levels thirty to one.
    if (v.Level > 0) params += fmt::format(":level-idc={:.1f}", static_cast<double>(v.Level) / 30);
    a = {"-c:v", "libx265", "-preset", "medium", "-crf", "12", "-profile:v", profile,
         "-x265-params", params};
  }
  a.insert(a.end(), {"-pix_fmt", std::string(t.pixFmt)});
  if (known(v.ColorRange)) a.insert(a.end(), {"-color_range", v.ColorRange});
  if (known(v.ColorSpace)) a.insert(a.end(), {"-colorspace", v.ColorSpace});
  if (known(v.ColorTransfer)) a.insert(a.end(), {"-color_trc", v.ColorTransfer});
  if (known(v.ColorPrimaries)) a.insert(a.end(), {"-color_primaries", v.ColorPrimaries});
  return a;
}

// The noise filter's drop expression for the copied tail, in picture units measured from its
// first packet (the key frame): registers 0 done, 1 the latest picture kept, 2 the verdict, 3
// this picture. Leading pictures (presented before the key frame: an open group's) belong to the
// encoded head and are dropped. The copy ends before the first packet that is presented after
// everything kept so far once that reaches `end`: there every group sent is complete, so the
// pictures kept run on without a gap.
std::string tailDrop(double endPictures) {
  return fmt::format(
      "st(3\\,if(gt(duration\\,0)\\,(pts-startpts)/duration\\,0));"
      "if(eq(n\\,0)\\,st(1\\,ld(3)));"
      "st(2\\,lt(pts\\,startpts)+ld(0));"
      "if(not(ld(2))*gt(duration\\,0)*gt(ld(3)\\,ld(1)+0.5)*gte(ld(1)+1\\,{:.6f})\\,st(0\\,1)+st(2\\,1));"
      "if(not(ld(2))\\,st(1\\,max(ld(1)\\,ld(3))));"
      "ld(2)",
      endPictures);
}

}  // namespace

std::string SmartCutRefusal(const media::MediaInfo& info) {
  const media::StreamInfo* v = firstVideo(info);
  if (v == nullptr) return i18n::Tr(Msg::SmartCutNoVideo);
  if (v->CodecName != "h264" && v->CodecName != "hevc")
    return i18n::Tr(Msg::SmartCutCodec, v->CodecName.empty() ? "?" : v->CodecName);
  const std::string name = v->CodecName == "h264" ? "H.264" : "HEVC";
  if (v->Interlaced()) return i18n::Tr(Msg::SmartCutInterlaced);
  const auto nominal = rate(v->FPS);
  const auto average = rate(v->AvgFrameRate);
  // Containers store times rounded to a millisecond: a constant rate read back from them may
  // differ a little from the nominal one.
  if (!nominal || (average && std::abs(*average - *nominal) > *nominal * 0.005))
    return i18n::Tr(Msg::SmartCutVariableRate, v->AvgFrameRate, v->FPS);
  const Target* t = targetOf(*v);
  if (t == nullptr) return i18n::Tr(Msg::SmartCutFormat, v->PixFmt.empty() ? "?" : v->PixFmt, name);
  if (!profileOf(*v, *t)) return i18n::Tr(Msg::SmartCutProfile, v->Profile, name);
  return "";
}

std::string ConcatQuote(const std::string& path) {
  std::string out = "'";
  for (char c : path) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

SmartCutPlan PlanSmartCut(const std::string& input, const media::MediaInfo& info,
                          const ffmpeg::Cut& cut, const media::KeyFrames& kf,
                          const std::string& workDir) {
  SmartCutPlan plan;
  const media::StreamInfo* v = firstVideo(info);
  if (v == nullptr || !SmartCutRefusal(info).empty()) return plan;
  const Target* t = targetOf(*v);
  const auto profile = profileOf(*v, *t);
  const auto fps = rate(v->FPS);
  if (!fps || !profile) return plan;
  const double frame = 1 / *fps;

  if (kf.Before >= 0 && std::abs(kf.Before - cut.Start) < 1e-3) return plan;
  if (kf.After < 0 || kf.HeadFrames <= 0 || (cut.End > 0 && kf.After >= cut.End)) {
    // No key frame to copy from before the end: the whole part is encoded, as the head would be.
    if (cut.End <= 0 && kf.After >= 0) return plan;
    plan.Video = inDir(workDir, kVideo);
    std::vector<std::string> whole{"-y", "-v", "error", "-nostdin", "-ss",
                                   secs(std::max(0.0, cut.Start - 1e-4)), "-i",
                                   ffmpeg::FileArg(input), "-map", "0:v:0", "-an", "-sn", "-dn",
                                   "-map_metadata", "-1", "-map_chapters", "-1", "-fps_mode",
                                   "passthrough"};
    if (cut.End > 0) whole.insert(whole.end(), {"-t", secs(cut.End - cut.Start + 1e-4)});
    for (auto& a : encoderArgs(*v, *t, *profile)) whole.push_back(std::move(a));
    whole.insert(whole.end(), {"-f", "matroska", ffmpeg::FileArg(plan.Video)});
    plan.Steps.push_back(std::move(whole));
    return plan;
  }

  const std::string head = inDir(workDir, kHead);
  const std::string tail = inDir(workDir, kTail);
  const std::string list = inDir(workDir, kList);
  plan.Video = inDir(workDir, kVideo);

  // Times count from the file's start, as the key frames were found; the start is taken a hair
  // early so a picture at exactly Start, printed with six decimals, is not lost.
  std::vector<std::string> h{"-y", "-v", "error", "-nostdin", "-ss",
                             secs(std::max(0.0, cut.Start - 1e-4)), "-i", ffmpeg::FileArg(input),
                             "-map", "0:v:0", "-an", "-sn", "-dn", "-map_metadata", "-1",
                             "-map_chapters", "-1", "-frames:v", std::to_string(kf.HeadFrames),
                             "-fps_mode", "passthrough"};
  for (auto& a : encoderArgs(*v, *t, *profile)) h.push_back(std::move(a));
  h.insert(h.end(), {"-f", "matroska", ffmpeg::FileArg(head)});
  plan.Steps.push_back(std::move(h));

  // A seek lands on the key frame at or before its point, which ffmpeg takes 3/23 s early for
  // streams with B-frames in containers that seek by decode time; half a picture more is safe
  // from rounding either way.
  const double seek = kf.After + 3.0 / 23 + frame / 2;
  const std::string bsf = v->CodecName == "h264" ? "h264_mp4toannexb" : "hevc_mp4toannexb";
  const double endPictures = cut.End > 0 ? (cut.End - kf.After) * *fps - 0.02 : 1e12;
  // In-band parameter sets at each key frame let the decoder switch from the head's.
  std::vector<std::string> tl{"-y", "-v", "error", "-nostdin", "-ss",
                              secs(seek), "-i", ffmpeg::FileArg(input), "-map", "0:v:0", "-an",
                              "-sn", "-dn", "-map_metadata", "-1", "-map_chapters", "-1", "-c",
                              "copy", "-bsf:v", bsf + ",noise=drop=" + tailDrop(endPictures)};
  if (cut.End > 0) {
    // Read on past End for the rest of the reordered group End falls in; the filter ends it.
    const double more = std::max(1.0, 8 * frame);
    tl.insert(tl.end(), {"-t", secs(cut.End - seek + more)});
  }
  tl.insert(tl.end(), {"-f", "matroska", ffmpeg::FileArg(tail)});
  plan.Steps.push_back(std::move(tl));

  // The head lasts exactly its pictures; the list says so rather than trusting the estimate.
  plan.Files.emplace_back(
      list, fmt::format("ffconcat version 1.0\nfile {}\nduration {}\nfile {}\n",
                        ConcatQuote(ffmpeg::FileArg(head)),
                        secs(static_cast<double>(kf.HeadFrames) * frame),
                        ConcatQuote(ffmpeg::FileArg(tail))));
  plan.Steps.push_back({"-y", "-v", "error", "-nostdin", "-f", "concat", "-safe", "0", "-i",
                        ffmpeg::FileArg(list), "-map", "0:v:0", "-c", "copy", "-f", "matroska",
                        ffmpeg::FileArg(plan.Video)});
  return plan;
}

}  // namespace cw::task
