#include "forecast/plan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>

namespace cw::forecast {

std::vector<Sample> PlanSamples(double start, double length) {
  if (!(length > 0)) return {};
  if (length <= kWholeBelow) return {{start, length}};
  const int n = std::clamp(static_cast<int>(std::lround(length / 40)) + 2, 3, 8);
  const double budget = std::clamp(length * 0.05, 5.0, 40.0);
  const double stratum = length / n;
  const double each = std::min(std::max(budget / n, 1.5), stratum);
  std::vector<Sample> out;
  for (int i = 0; i < n; ++i) {
    // Centred in its stratum, so neither the first nor the last second decides alone.
    const double at = start + stratum * i + (stratum - each) / 2;
    out.push_back({at, each});
  }
  return out;
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::int64_t integer(std::string_view s) {
  s = trim(s);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() ? v : -1;
}

}  // namespace

Measured ReadFrameCrc(std::string_view listing) {
  Measured m;
  std::map<std::int64_t, std::string> kinds;
  bool seenVideo = false;
  while (!listing.empty()) {
    const auto nl = listing.find('\n');
    std::string_view line = listing.substr(0, nl);
    listing.remove_prefix(nl == std::string_view::npos ? listing.size() : nl + 1);
    if (line.starts_with("#media_type ")) {
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      kinds[integer(line.substr(12, colon - 12))] = std::string(trim(line.substr(colon + 1)));
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
      const auto comma = line.find(',', from);
      fields.push_back(trim(line.substr(from, comma == std::string_view::npos ? comma : comma - from)));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    if (fields.size() < 5) continue;
    const std::int64_t stream = integer(fields[0]);
    const std::int64_t size = integer(fields[4]);
    if (stream < 0 || size < 0) continue;
    bool key = true;
    for (std::size_t i = 6; i < fields.size(); ++i)
      if (fields[i].starts_with("F=0x")) {
        unsigned flags = 0;
        const auto hex = fields[i].substr(4);
        std::from_chars(hex.data(), hex.data() + hex.size(), flags, 16);
        key = (flags & 1) != 0;  // AV_PKT_FLAG_KEY
      }
    ++m.Packets;
    if (kinds[stream] == "video") {
      if (!seenVideo && key) m.FirstKey = size;
      seenVideo = true;
      m.VideoBytes += size;
      ++m.VideoPackets;
    } else {
      m.OtherBytes += size;
    }
  }
  return m;
}

namespace {

// The container's framing: a fixed part (headers, index roots) and a part per packet (index
// entries, block or PES headers), a little more for TS, which also pads its last cell.
struct Framing {
  double fixed;
  double perPacket;
  double share;
};

Framing framingOf(std::string_view format) {
  if (format == "ts") return {1500, 100, 4.0 / 184};
  if (format == "mkv" || format == "webm") return {1200, 14, 0.001};
  return {1200, 12, 0};
}

}  // namespace

Range Estimate(const std::vector<Measured>& samples, const Output& out) {
  Range r;
  r.Samples = static_cast<int>(samples.size());
  if (samples.empty() || !(out.Length > 0)) return r;
  const double n = static_cast<double>(samples.size());
  const bool whole = samples.size() == 1 && samples[0].Seconds >= out.Length - 0.05;
  std::vector<double> rates;       // bytes per second, the forced key frame left out
  double keys = 0, packets = 0, frames = 0, wallPerSecond = 0, other = 0, walls = 0, covered = 0;
  for (const auto& m : samples) {
    const double secs = m.Seconds > 0 ? m.Seconds : 1;
    rates.push_back(static_cast<double>(m.VideoBytes - m.FirstKey + m.OtherBytes) / secs);
    other += static_cast<double>(m.OtherBytes) / secs / n;
    keys += static_cast<double>(m.FirstKey) / n;
    packets += static_cast<double>(m.Packets) / secs / n;
    frames += static_cast<double>(m.VideoPackets) / secs / n;
    wallPerSecond += (m.Speed > 0 ? 1 / m.Speed : 1) / n;
    walls += m.Wall;
    covered += secs;
  }
  // Short samples spend much of their time starting and seeking: that part is paid once.
  double overhead = 0.5;
  if (std::all_of(samples.begin(), samples.end(), [](const Measured& m) { return m.Wall > 0; })) {
    overhead = whole ? 0 : std::max(out.Overhead, 0.0);
    wallPerSecond = std::max(walls - overhead * n, walls * 0.1) / covered;
  }
  const double rate = std::accumulate(rates.begin(), rates.end(), 0.0) / n;
  double se = 0;
  if (samples.size() > 1) {
    double ss = 0;
    for (double v : rates) ss += (v - rate) * (v - rate);
    se = std::sqrt(ss / (n - 1)) / std::sqrt(n);
  }
  // A whole-part sample holds its key frame once already; spread samples see one each and the
  // part has one per interval (or more where the content asked, which the rates hold).
  const double keyCount =
      whole ? 1 : std::max(1.0, std::ceil(frames * out.Length / std::max(out.KeyInterval, 1.0)));
  const double streams = rate * out.Length + keys * keyCount;
  const double audio = whole ? 0 : other * out.Length;
  const Framing f = framingOf(out.Format);
  const double middle = streams * (1 + f.share) + f.fixed + f.perPacket * packets * out.Length;
  const double half = (whole ? 0.03 : 0.08) + std::min(rate > 0 ? se / rate : 0, 0.6);
  // Audio encoders settle over many seconds, mostly below their nominal rate (ffmpeg's AAC on a
  // steady tone: 15 % under after a few seconds): short samples of it err on the high side.
  const double audioLow = std::max(half, 0.15);
  r.SizeLow = std::max(0.0, (middle - audio) * (1 - half) + audio * (1 - audioLow));
  r.SizeHigh = middle * (1 + half);
  if (out.TargetBytes > 0) {
    // The rate control aims at the target; two passes land within a few per cent of it.
    r.SizeLow = out.TargetBytes * (out.TwoPass ? 0.95 : 0.9);
    r.SizeHigh = out.TargetBytes * (out.TwoPass ? 1.02 : 1.05);
  }
  const double alone = out.Length * wallPerSecond + overhead;
  const double passes = out.TwoPass ? 1.5 : 1;
  r.SecondsLow = alone * passes * 0.85;
  r.SecondsHigh = alone * (out.TwoPass ? 2 : 1) * 1.2 * std::max(out.Sharing, 1);
  return r;
}

}  // namespace cw::forecast
