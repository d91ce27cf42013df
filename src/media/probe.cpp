#include "media/probe.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "common/i18n.hpp"
#include "common/text.hpp"
#include "ffmpeg/frame.hpp"
#include "platform/fs.hpp"

namespace cw::media {

namespace {

Status firstError(std::initializer_list<Status> results) {
  for (const auto& s : results) {
    if (!s) return s;
  }
  return {};
}

// Rotation is a nicety of the report: a value of an odd shape is taken as none rather than
// costing the whole report.
std::int64_t rotationOf(const JsonReader& r) {
  if (const Json* list = r.Find("side_data_list"); list != nullptr && list->is_array()) {
    for (const auto& item : *list) {
      if (!item.is_object()) continue;
      auto it = item.find("rotation");
      if (it != item.end() && it->is_number_integer()) return it->get<std::int64_t>() % 360;
    }
  }
  if (const Json* tags = r.Find("tags"); tags != nullptr && tags->is_object()) {
    auto it = tags->find("rotate");
    if (it != tags->end() && it->is_string()) {
      std::int64_t v = 0;
      const std::string& t = it->get_ref<const std::string&>();
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      // The tag turns clockwise; the display matrix the other way.
      if (ec == std::errc() && end == t.data() + t.size()) return (-v) % 360;
    }
  }
  return 0;
}

Result<StreamInfo> streamFromJson(const Json& j) {
  JsonReader r(j, "StreamInfo");
  StreamInfo s;
  std::int64_t attached = 0;
  auto st = firstError({
      r.Valid(),
      r.Int("index", s.Index),
      r.String("codec_type", s.CodecType),
      r.String("codec_name", s.CodecName),
      r.Int("width", s.Width),
      r.Int("height", s.Height),
      r.String("duration", s.Duration),
      r.String("bit_rate", s.BitRate),
      r.String("r_frame_rate", s.FPS),
      r.Object("tags",
               [&s](const JsonReader& t) {
                 return firstError({t.String("language", s.Tags.Language),
                                    t.String("title", s.Tags.Title)});
               }),
      r.Object("disposition",
               [&attached](const JsonReader& d) { return d.Int("attached_pic", attached); }),
  });
  if (!st) return Fail(st.error());
  s.AttachedPic = attached != 0;
  auto more = firstError({
      r.String("field_order", s.FieldOrder),
      r.String("profile", s.Profile),
      r.Int("level", s.Level),
      r.String("pix_fmt", s.PixFmt),
      r.String("color_range", s.ColorRange),
      r.String("color_space", s.ColorSpace),
      r.String("color_transfer", s.ColorTransfer),
      r.String("color_primaries", s.ColorPrimaries),
      r.String("avg_frame_rate", s.AvgFrameRate),
      r.Int("has_b_frames", s.HasBFrames),
      r.String("bits_per_raw_sample", s.BitsPerRawSample),
  });
  if (!more) return Fail(more.error());
  s.Rotation = rotationOf(r);
  return s;
}

}  // namespace

bool StreamInfo::Interlaced() const {
  return FieldOrder == "tt" || FieldOrder == "bb" || FieldOrder == "tb" || FieldOrder == "bt";
}

namespace {

double secondsOf(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' ||
                        s.front() == '\r' || s.front() == '\f' || s.front() == '\v'))
    s.remove_prefix(1);
  if (s.starts_with('+')) s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data() || !std::isfinite(v)) return 0;
  return v;
}

}  // namespace

double MediaInfo::GetDurationSeconds() const { return secondsOf(Format.Duration); }

double MediaInfo::GetStartSeconds() const { return secondsOf(Format.StartTime); }

Json ToJson(const StreamTags& t) {
  Json j = Json::object();
  j["language"] = t.Language;
  j["title"] = t.Title;
  return j;
}

Json ToJson(const StreamInfo& s) {
  Json j = Json::object();
  j["index"] = s.Index;
  j["codec_type"] = s.CodecType;
  j["codec_name"] = s.CodecName;
  if (s.Width != 0) j["width"] = s.Width;
  if (s.Height != 0) j["height"] = s.Height;
  if (!s.Duration.empty()) j["duration"] = s.Duration;
  if (!s.BitRate.empty()) j["bit_rate"] = s.BitRate;
  if (!s.FPS.empty()) j["r_frame_rate"] = s.FPS;
  j["tags"] = ToJson(s.Tags);
  if (s.AttachedPic) j["disposition"] = Json{{"attached_pic", 1}};
  if (s.Rotation != 0) j["rotation"] = s.Rotation;
  if (!s.FieldOrder.empty()) j["field_order"] = s.FieldOrder;
  if (!s.Profile.empty()) j["profile"] = s.Profile;
  if (s.Level != 0) j["level"] = s.Level;
  if (!s.PixFmt.empty()) j["pix_fmt"] = s.PixFmt;
  if (!s.ColorRange.empty()) j["color_range"] = s.ColorRange;
  if (!s.ColorSpace.empty()) j["color_space"] = s.ColorSpace;
  if (!s.ColorTransfer.empty()) j["color_transfer"] = s.ColorTransfer;
  if (!s.ColorPrimaries.empty()) j["color_primaries"] = s.ColorPrimaries;
  if (!s.AvgFrameRate.empty()) j["avg_frame_rate"] = s.AvgFrameRate;
  if (s.HasBFrames != 0) j["has_b_frames"] = s.HasBFrames;
  if (!s.BitsPerRawSample.empty()) j["bits_per_raw_sample"] = s.BitsPerRawSample;
  return j;
}

Json ToJson(const FormatInfo& f) {
  Json j = Json::object();
  j["filename"] = f.Filename;
  j["format_name"] = f.Format;
  if (!f.Duration.empty()) j["duration"] = f.Duration;
  if (!f.StartTime.empty()) j["start_time"] = f.StartTime;
  if (!f.Size.empty()) j["size"] = f.Size;
  if (!f.BitRate.empty()) j["bit_rate"] = f.BitRate;
  return j;
}

Json ToJson(const MediaInfo& m) {
  Json j = Json::object();
  j["streams"] = OptionalList(m.Streams, [](const StreamInfo& s) { return ToJson(s); });
  j["format"] = ToJson(m.Format);
  if (!m.Warnings.empty()) j["warnings"] = m.Warnings;
  return j;
}

Result<MediaInfo> MediaInfoFromJson(const Json& j) {
  JsonReader r(j, "MediaInfo");
  MediaInfo m;
  FormatInfo& f = m.Format;
  auto st = firstError({
      r.Valid(),
      r.List<StreamInfo>("streams", m.Streams, streamFromJson),
      r.Object("format",
               [&f](const JsonReader& fr) {
                 return firstError({fr.String("filename", f.Filename),
                                    fr.String("format_name", f.Format),
                                    fr.String("duration", f.Duration),
                                    fr.String("size", f.Size),
                                    fr.String("bit_rate", f.BitRate),
                                    fr.String("start_time", f.StartTime)});
               }),
  });
  if (!st) return Fail(st.error());
  return m;
}

namespace {

// ffprobe writes its report to stdout (held in a buffer until it ends) and, with -v error, its
// complaints to stderr at once, so in the combined output they come first and the report
// starts at the first line that starts with "{".
std::pair<std::string_view, std::string_view> splitReport(std::string_view out) {
  std::size_t pos = 0;
  while (pos < out.size()) {
    if (out[pos] == '{') return {out.substr(0, pos), out.substr(pos)};
    std::size_t nl = out.find('\n', pos);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return {out, {}};
}

// Refuses what ffprobe cannot usefully read: a FIFO would block it, a device or folder
// means nothing, and an empty or missing file only gives an empty report.
Status checkInput(const std::string& path) {
  auto st = platform::StatPath(path);
  if (!st) return Fail(st.error());
  switch (st->Kind) {
    case platform::FileKind::Missing: return Fail(i18n::Tr(i18n::Msg::FileMissing, path));
    case platform::FileKind::Regular:
      if (st->Size == 0) return Fail(i18n::Tr(i18n::Msg::FileEmpty, path));
      return {};
    default: return Fail(i18n::Tr(i18n::Msg::NotRegularFile, path));
  }
}

}  // namespace

Result<MediaInfo> GetInfo(const ffmpeg::Executor& ex, const std::string& path) {
  if (auto st = checkInput(path); !st) return Fail(st.error());
  auto res = ex.Probe(
      {"-v", "error", "-print_format", "json", "-show_format", "-show_streams",
       ffmpeg::FileArg(path)});
  auto [complaints, report] = splitReport(res.Output);
  if (res.Err) {
    std::string said = ffmpeg::FailureText::Of(SanitizeUtf8(complaints));
    if (said.empty()) return Fail(Error::Wrap("ffprobe", *res.Err));
    return Fail(Error(fmt::format("ffprobe: {}: {}", res.Err->message(), said), *res.Err));
  }
  // Tags may carry bytes that are not UTF-8; they must not cost the whole report.
  auto json = ParseJson(SanitizeUtf8(report));
  if (!json) return Fail(Error::Wrap("parse ffprobe json", json.error()));
  auto info = MediaInfoFromJson(*json);
  if (!info) return Fail(Error::Wrap("parse ffprobe json", info.error()));
  info->Format.Filename = path;  // as the caller named it, not as ffprobe was told
  return info;
}

std::string CheckEnd(const ffmpeg::Executor& ex, const std::string& path, const MediaInfo& info) {
  const double declared = info.GetDurationSeconds();
  if (declared < 5) return "";
  // From three seconds before the declared end, the first packets there; a seek lands on a key
  // frame at or before that point.
  auto res = ex.Probe({"-v", "error", "-read_intervals",
                       fmt::format("{:.3f}%+#12", declared - 3), "-show_entries",
                       "packet=pts_time,dts_time", "-of", "csv=p=0", ffmpeg::FileArg(path)});
  if (res.Err) return "";  // unreadable for another reason: the run will say it
  std::string out = res.Output;
  std::replace(out.begin(), out.end(), ',', '\n');
  double last = -1;
  for (const std::string& field : text::SplitLines(out)) {
    double v = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec == std::errc() && end != field.data() && std::isfinite(v)) last = std::max(last, v);
  }
  // A long gap between key frames may put the packets well before the end; none at all, or
  // none within the last tenth, means the bytes are not there.
  if (last >= 0 && last >= declared - std::max(10.0, declared * 0.1)) return "";
  if (last < 0)
    return i18n::Tr(i18n::Msg::EndUnreadable, declared);
  return i18n::Tr(i18n::Msg::EndShort, declared, last);
}

namespace {

// A file replaced in place keeps its name and may keep its size and modification time; its
// identity or change time tells it apart.
bool sameFile(const platform::FileStat& a, const platform::FileStat& b) {
  return a.Size == b.Size && a.Modified == b.Modified && a.Device == b.Device && a.Inode == b.Inode &&
         a.Changed == b.Changed;
}

}  // namespace

Result<MediaInfo> InfoCache::Get(const ffmpeg::Executor& ex, const std::string& path) {
  // Looked at before the probe: a file changed during it no longer matches afterwards.
  auto st = platform::StatPath(path);
  bool keepable = st && st->Kind == platform::FileKind::Regular;
  if (keepable) {
    std::lock_guard lock(mu_);
    for (const auto& e : entries_)
      if (e.path == path && sameFile(e.stat, *st)) return e.info;
  }
  auto info = GetInfo(ex, path);
  if (!info || !keepable) return info;
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
  if (entries_.size() >= kKept) entries_.erase(entries_.begin());
  entries_.push_back({path, *st, *info});
  return info;
}

}  // namespace cw::media
