#include "ffmpeg/progress.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace cw::ffmpeg {

namespace {

bool isWord(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A "key=value" pair as the pattern (\w+)=\s*(\S+) finds it.
struct Pair {
  std::string_view key;
  std::string_view value;
};

// Finds the leftmost pair at or after `pos` and moves `pos` past it; false when none is left.
// The key must be a whole run of word characters (a shorter run would leave a word character
// where '=' is wanted), and the value a whole run of non-space bytes, so every start inside a
// run that fails fails alike and the scan can jump over the run: linear time overall.
bool nextPair(std::string_view s, std::size_t& pos, Pair& out) {
  const std::size_t n = s.size();
  std::size_t i = pos;
  while (i < n) {
    if (!isWord(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && isWord(s[j])) ++j;
    if (j == n || s[j] != '=') {
      i = j;
      continue;
    }
    std::size_t k = j + 1;
    while (k < n && isSpace(s[k])) ++k;
    if (k == n) {
      // Only white space after '=': no start from here on can match any more.
      pos = n;
      return false;
    }
    std::size_t e = k;
    while (e < n && !isSpace(s[e])) ++e;
    out = {s.substr(i, j - i), s.substr(k, e - k)};
    pos = e;
    return true;
  }
  pos = n;
  return false;
}

std::int64_t readInt64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  bool overflow = false;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      overflow = true;
    } else {
      v = v * 10 + d;
    }
  }
  constexpr auto maxPos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (overflow || v > maxPos + 1) return std::numeric_limits<std::int64_t>::min();
    return v == maxPos + 1 ? std::numeric_limits<std::int64_t>::min()
                           : -static_cast<std::int64_t>(v);
  }
  if (overflow || v > maxPos) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(v);
}

// A decimal floating-point number filling the whole text; 0 when unreadable. Infinities and
// NaN are refused too: they have no JSON form.
double readFloat(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return 0;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return 0;
  return v;
}

std::string twoDigits(std::int64_t v) { return fmt::format("{:02}", v); }

}  // namespace

std::optional<Progress> parseProgressLine(std::string_view line) {
  // Only these keys matter; the last occurrence of each wins.
  std::string_view frame, fps, q, size, lsize, bitrate, time, speed;
  bool hasFrame = false;
  std::size_t pos = 0;
  Pair p;
  while (nextPair(line, pos, p)) {
    if (p.key == "frame") {
      frame = p.value;
      hasFrame = true;
    } else if (p.key == "fps") {
      fps = p.value;
    } else if (p.key == "q") {
      q = p.value;
    } else if (p.key == "size") {
      size = p.value;
    } else if (p.key == "Lsize") {
      lsize = p.value;
    } else if (p.key == "bitrate") {
      bitrate = p.value;
    } else if (p.key == "time") {
      time = p.value;
    } else if (p.key == "speed") {
      speed = p.value;
    }
  }
  if (!hasFrame) return std::nullopt;

  Progress out;
  out.Frame = readInt64(frame);
  out.FPS = readFloat(fps);
  out.Q = readFloat(q);
  std::string_view sz = size.empty() ? lsize : size;
  if (sz != "N/A") out.Size = sz;
  if (bitrate != "N/A") out.Bitrate = bitrate;
  out.Time = time;
  out.Speed = speed;
  return out;
}

double parseTimeSeconds(std::string_view text) {
  auto c1 = text.find(':');
  if (c1 == std::string_view::npos) return 0;
  auto c2 = text.find(':', c1 + 1);
  if (c2 == std::string_view::npos || text.find(':', c2 + 1) != std::string_view::npos) return 0;
  std::string_view h = text.substr(0, c1);
  // ffmpeg prints a position before the start as "-00:00:01.50": the sign belongs to the
  // whole position, not to the hours alone.
  bool negative = h.starts_with('-');
  if (negative) h.remove_prefix(1);
  double v = readFloat(h) * 3600 + readFloat(text.substr(c1 + 1, c2 - c1 - 1)) * 60 +
             readFloat(text.substr(c2 + 1));
  // Parts each finite can still overflow together; no JSON form holds the result.
  if (!std::isfinite(v)) return 0;
  return negative ? -v : v;
}

double parseSpeedMultiplier(std::string_view text) {
  if (text.ends_with('x')) text.remove_suffix(1);
  return readFloat(text);
}

std::string formatSeconds(double seconds) {
  // Clamp before the cast: a speed near zero gives values no integer holds.
  constexpr double limit = 9.0e18;
  if (!(seconds > 0)) seconds = 0;
  if (seconds > limit) seconds = limit;
  auto s = static_cast<std::int64_t>(seconds);
  std::int64_t h = s / 3600, m = (s % 3600) / 60, r = s % 60;
  if (h > 0) return fmt::format("{}:{}:{}", h, twoDigits(m), twoDigits(r));
  return fmt::format("{}:{}", twoDigits(m), twoDigits(r));
}

void completeProgress(Progress& p, double totalDuration) {
  if (!(totalDuration > 0)) return;
  double t = parseTimeSeconds(p.Time);
  if (!(t > 0)) return;
  double percent = t / totalDuration * 100;
  if (!std::isfinite(percent)) return;  // a duration near zero; no JSON form for infinity
  p.Percent = percent;
  double k = parseSpeedMultiplier(p.Speed);
  // The first seconds' speed says little (the encoder is still filling its look-ahead).
  if (k > 0 && t >= kEtaSettledSeconds) p.Eta = formatSeconds((totalDuration - t) / k);
}

Json ToJson(const Progress& p) {
  Json j = Json::object();
  j["frame"] = p.Frame;
  j["fps"] = p.FPS;
  j["q"] = p.Q;
  j["size"] = p.Size;
  j["time"] = p.Time;
  j["bitrate"] = p.Bitrate;
  j["speed"] = p.Speed;
  j["eta"] = p.Eta;
  j["percent"] = p.Percent;
  j["elapsed"] = p.Elapsed;
  return j;
}

Result<Progress> ProgressFromJson(const Json& j) {
  JsonReader r(j, "Progress");
  Progress p;
  for (Status s : {r.Valid(), r.Int("frame", p.Frame), r.Float("fps", p.FPS), r.Float("q", p.Q),
                   r.String("size", p.Size), r.String("time", p.Time),
                   r.String("bitrate", p.Bitrate), r.String("speed", p.Speed),
                   r.String("eta", p.Eta), r.Float("percent", p.Percent),
                   r.Float("elapsed", p.Elapsed)}) {
    if (!s) return Fail(s.error());
  }
  return p;
}

}  // namespace cw::ffmpeg
