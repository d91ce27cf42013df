/*
 * Works out the video bit rate for a task that asks for a target output size. TargetOf gathers
 * from the task and its probe everything the ffmpeg target arithmetic needs: length, audio bits,
 * container, picture size and frame rate. ApplyTarget checks the result against the floor and
 * switches the task from CRF to that bit rate. FractionValue reads frame-rate texts for it.
 */
#include "task/target.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/i18n.hpp"
#include "ffmpeg/containers.hpp"
#include "task/run.hpp"

namespace cw::task {

namespace {

// The whole text has to parse as a finite number; anything else gives 0. For example "25" gives
// 25, while "25fps" or "inf" give 0.
double number(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(v) ? v : 0;
}

// Cover-art pictures count as video streams but are skipped. Returns null when the probe listed no
// streams.
const media::StreamInfo* firstVideo(const media::MediaInfo& info) {
  if (!info.Streams) return nullptr;
  for (const auto& s : *info.Streams)
    if (s.CodecType == "video" && !s.AttachedPic) return &s;
  return nullptr;
}

// One side set: the other follows the input's shape, made even as "-2" does.
std::int64_t follow(std::int64_t set, std::int64_t from, std::int64_t to) {
  // Example: height set to 480 on a 320x240 input gives 480*320/240 = 640. A result of 133 (from
  // 100*320/240) becomes 134.
  if (from <= 0) return 0;
  const auto v = static_cast<std::int64_t>(std::llround(static_cast<double>(set * to) / static_cast<double>(from)));
  return v + (v % 2);
}

}  // namespace

// "30000/1001" gives about 29.97 and "25" gives 25. A zero, negative or unreadable denominator
// gives 0.
double FractionValue(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return number(text);
  const double den = number(text.substr(slash + 1));
  return den > 0 ? number(text.substr(0, slash)) / den : 0;
}

ffmpeg::TargetInput TargetOf(const Task& t, const media::MediaInfo& info) {
  ffmpeg::TargetInput in;
  in.TargetMB = t.Encode.TargetSize;
  in.Format = ffmpeg::FormatOfPath(t.OutputFile);
  // A cut task is sized for the cut's length, not the whole input.
  in.Seconds = t.Cut ? ffmpeg::CutLength(*t.Cut, info.GetDurationSeconds()) : info.GetDurationSeconds();
  const auto burned = t.Subtitle.Subtitles.value_or(std::vector<ffmpeg::SubTrack>{});
  const auto plan = ffmpeg::PlanEncodeStreams(in.Format, JobStreams(info, burned), t.Encode.MapStreams);
  // Only kept audio tracks add to the budget. A track's own bit rate is looked up by stream index,
  // with 192000 passed as the fallback.
  for (const auto& st : plan.Kept) {
    if (st.Type != "audio") continue;
    std::int64_t copied = 0;
    for (const auto& s : info.Streams.value_or(std::vector<media::StreamInfo>{}))
      if (s.Index == st.Index) copied = ffmpeg::BitRateOf(s.BitRate, 192000);
    in.AudioBits += ffmpeg::AudioBitsPerSecond(t.Encode.AudioCodec, t.Encode.AudioBitrate, copied);
  }
  if (const auto* v = firstVideo(info)) {
    std::int64_t w = v->Width, h = v->Height;
    // A 90 or 270 degree rotation swaps the sides, so a 1920x1080 stream stored rotated is sized
    // as 1080x1920.
    if (std::abs(v->Rotation) == 90 || std::abs(v->Rotation) == 270) std::swap(w, h);
    const auto& e = t.Encode;
    // A size set by the user wins. If only the other side is set, this one follows the input's
    // shape. If neither is set, the input's own size is used.
    in.Width = e.Width > 0 ? e.Width : e.Height > 0 ? follow(e.Height, h, w) : w;
    in.Height = e.Height > 0 ? e.Height : e.Width > 0 ? follow(e.Width, w, h) : h;
    double fps = FractionValue(v->AvgFrameRate);
    // Falls back to the stream's FPS text when the average frame rate is missing or unreadable.
    if (!(fps > 0)) fps = FractionValue(v->FPS);
    in.FPS = e.FPS > 0 ? e.FPS : fps;
  }
  return in;
}

Result<Task> ApplyTarget(Task t, const media::MediaInfo& info) {
  // A target of zero means no target: the task comes back unchanged.
  if (t.Encode.TargetSize == 0) return t;
  using i18n::Msg;
  if (!(t.Encode.TargetSize > 0)) return Fail(i18n::Tr(Msg::TargetSizeNotPositive));
  const ffmpeg::TargetInput in = TargetOf(t, info);
  // Without a known length no bit rate can be derived.
  if (!(in.Seconds > 0)) return Fail(i18n::Tr(Msg::TargetSizeNoLength));
  const std::int64_t bits = ffmpeg::TargetVideoBits(in);
  // Refused when the bits left for the video are not positive or fall below the floor. The message
  // gives the smallest target that would work.
  if (bits <= 0 || bits < ffmpeg::FloorVideoBits(in))
    return Fail(i18n::Tr(Msg::TargetSizeTooSmall, in.TargetMB, ffmpeg::SmallestTargetMB(in)));
  // CRF is set to 0 and the computed bits per second are written as a decimal string.
  t.Encode.CRF = 0;
  t.Encode.VideoBitrate = std::to_string(bits);
  return t;
}

}  // namespace cw::task
