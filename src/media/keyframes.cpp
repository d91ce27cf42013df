/*
 * Finds, from ffprobe's packet headers in a window around a point, the key frames on either side
 * of it and the time where a stream copy must stop. FindKeyFrames and CopyStop first get the
 * container clock's origin, either given or read by fileStart. They shift the requested time onto
 * that clock and probe the first video stream over a window of packets. The CSV output goes to the
 * parsers KeyFramesFromPackets or CopyStopFromPackets, and the results are shifted back to
 * file-start time.
 */
#include "media/keyframes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "common/text.hpp"
#include "ffmpeg/frame.hpp"

namespace cw::media {

namespace {

// A packet within this of the point counts as at it: ffprobe prints six decimals.
constexpr double kSlack = 1e-4;

struct Packet {
  double pts = 0;
  bool key = false;
};

// Lines without a comma, or whose time does not parse to a finite number, are dropped. A packet is
// key when a 'K' appears anywhere after the comma. The sort puts packets in presentation order for
// the scans below.
std::vector<Packet> readPackets(std::string_view csv) {
  std::vector<Packet> out;
  for (const std::string& line : text::SplitLines(std::string(csv))) {
    auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    double v = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + comma, v);
    if (ec != std::errc() || end == line.data() || !std::isfinite(v)) continue;
    out.push_back({v, line.find('K', comma) != std::string::npos});
  }
  std::sort(out.begin(), out.end(), [](const Packet& a, const Packet& b) { return a.pts < b.pts; });
  return out;
}

}  // namespace

Json ToJson(const KeyFrames& k) {
  Json j = Json::object();
  j["keyFrame"] = k.Before;
  j["nextKeyFrame"] = k.After;
  j["headFrames"] = k.HeadFrames;
  return j;
}

std::optional<KeyFrames> KeyFramesFromPackets(std::string_view csv, double seconds) {
  const auto packets = readPackets(csv);
  KeyFrames k;
  for (const Packet& p : packets) {
    // Because packets are sorted, Before ends as the latest key frame within the slack of the
    // point, and After keeps the first one beyond it. Example: key frames at 0, 4 and 8 with the
    // point at 5 give Before 4 and After 8.
    if (p.key && p.pts <= seconds + kSlack) k.Before = p.pts;
    if (p.key && p.pts > seconds + kSlack && k.After < 0) k.After = p.pts;
  }
  // Without a key frame at or before the point there is nothing to cut from.
  if (k.Before < 0) return std::nullopt;
  // Example: point 5, After 8 and 25 fps give presentation times 5.00 to 7.96, so 75 frames.
  for (const Packet& p : packets)
    if (p.pts >= seconds - kSlack && (k.After < 0 || p.pts < k.After - kSlack)) ++k.HeadFrames;
  return k;
}

std::optional<double> CopyStopFromPackets(std::string_view csv, double end) {
  struct Times {
    double pts = 0, dts = 0;
  };
  std::vector<Times> packets;
  for (const std::string& line : text::SplitLines(std::string(csv))) {
    auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    Times t;
    auto a = std::from_chars(line.data(), line.data() + comma, t.pts);
    auto b = std::from_chars(line.data() + comma + 1, line.data() + line.size(), t.dts);
    if (a.ec != std::errc() || b.ec != std::errc() || !std::isfinite(t.pts) || !std::isfinite(t.dts))
      continue;
    packets.push_back(t);
  }
  std::optional<double> last;  // the latest decoding time of a picture before the end
  bool past = false;
  for (const Times& t : packets) {
    // last is the latest decoding time among pictures shown before end, and past records that some
    // packet lies at or after end.
    if (t.pts < end - kSlack) last = std::max(last.value_or(t.dts), t.dts);
    else past = true;
  }
  if (!past || !last) return std::nullopt;
  std::optional<double> next;
  for (const Times& t : packets)
    if (t.dts > *last + kSlack) next = std::min(next.value_or(t.dts), t.dts);
  // The midpoint falls strictly between two decoding times, so the stop keeps the last needed
  // packet and drops the next one. Example: last 9.96 and next 10.00 give 9.98. With no later
  // decoding time, the stop is 1 ms past last.
  return next ? (*last + *next) / 2 : *last + 0.001;
}

namespace {

// On a failed probe it sets err and returns 0. Output that does not parse as a finite number
// counts as origin 0.
double fileStart(const ffmpeg::Executor& ex, const std::string& path, std::optional<Error>& err) {
  auto start = ex.Probe({"-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0",
                         ffmpeg::FileArg(path)});
  if (start.Err) {
    err = Error::Wrap("key frames", *start.Err);
    return 0;
  }
  double origin = 0;
  const std::string t = text::Trim(start.Output);
  auto [at, ec] = std::from_chars(t.data(), t.data() + t.size(), origin);
  if (ec != std::errc() || at == t.data() || !std::isfinite(origin)) origin = 0;
  return origin;
}

}  // namespace

Result<std::optional<double>> CopyStop(const ffmpeg::Executor& ex, const std::string& path,
                                       double end, std::optional<double> knownOrigin) {
  std::optional<Error> err;
  const double origin = knownOrigin ? *knownOrigin : fileStart(ex, path, err);
  if (err) return Fail(*err);
  const double at = origin + end;
  // The window runs from 12 s before the end to 2 s after it, clamped at the origin.
  auto res = ex.Probe({"-v", "error", "-select_streams", "v:0", "-read_intervals",
                       fmt::format("{:.6f}%{:.6f}", std::max(origin, at - 12), at + 2),
                       "-show_entries", "packet=pts_time,dts_time", "-of", "csv=p=0",
                       ffmpeg::FileArg(path)});
  if (res.Err) return Fail(Error::Wrap("copy end", *res.Err));
  auto stop = CopyStopFromPackets(res.Output, at);
  if (!stop) return std::optional<double>{};
  return std::optional<double>{*stop - origin};
}

Result<KeyFrames> FindKeyFrames(const ffmpeg::Executor& ex, const std::string& path, double seconds,
                                double duration, std::optional<double> knownOrigin) {
  if (!std::isfinite(seconds) || seconds < 0) return Fail("key frames: the point must be 0 or later");
  // Times are counted from the file's start, as players and ffmpeg's -ss count them; packets
  // carry the container's own clock, which may start elsewhere (MPEG-TS often at 1.4 s).
  std::optional<Error> err;
  const double origin = knownOrigin ? *knownOrigin : fileStart(ex, path, err);
  if (err) return Fail(*err);
  auto fromFileStart = [origin](KeyFrames k) {
    k.Before -= origin;
    if (k.After >= 0) k.After -= origin;
    return k;
  };
  const double at = seconds + origin;
  // Key frames are rarely more than ten seconds apart; wider windows cover the rest.
  for (double window : {12.0, 60.0, 300.0, 1e9}) {
    const double from = std::max(origin, at - window);
    auto res = ex.Probe({"-v", "error", "-select_streams", "v:0", "-read_intervals",
                         fmt::format("{:.6f}%{:.6f}", from, at + window), "-show_entries",
                         "packet=pts_time,flags", "-of", "csv=p=0", ffmpeg::FileArg(path)});
    if (res.Err) return Fail(Error::Wrap("key frames", *res.Err));
    auto k = KeyFramesFromPackets(res.Output, at);
    // Once the window reaches the duration, no later key frame exists, so After -1 is accepted.
    // Example: seconds 50, duration 55 and window 12 give 62 ≥ 55.
    const bool toEnd = window >= 1e9 || (duration > 0 && seconds + window >= duration);
    if (k && (k->After >= 0 || toEnd)) return fromFileStart(*k);
    // This check runs only on the widest pass, where empty output means the stream has no packets.
    if (window >= 1e9 && res.Output.find_first_not_of(" \r\n") == std::string::npos)
      return Fail("key frames: the file has no video packets");
  }
  return Fail("key frames: no key frame at or before the point");
}

}  // namespace cw::media
