#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cw::forecast {

// The pure half of a forecast: where the samples go, what one sample's packets add up to, and
// how the samples become a range. Everything here reads only its arguments.

/// One sample: `Length` seconds of the output encoded from `Start` (seconds on the input's clock).
struct Sample {
  double Start = 0;
  double Length = 0;
  bool operator==(const Sample&) const = default;
};

/// Up to this length the whole part is one sample: the forecast is then the encode itself.
inline constexpr double kWholeBelow = 8;

/// Samples over the part [start, start + length): one spread sample in each of n equal strata,
/// n growing with the length (3 to 8), each at least 1.5 s long and together about 5 % of the
/// part (at least 5 s, at most 40 s), so a quiet start and a busy end both get their share.
std::vector<Sample> PlanSamples(double start, double length);

/// What one encoded sample wrote, by ffmpeg's per-packet listing (framecrc).
struct Measured {
  double Seconds = 0;           ///< output seconds the sample covers
  std::int64_t VideoBytes = 0;  ///< all video packets, the first key frame included
  std::int64_t FirstKey = 0;    ///< the key frame every sample starts with
  std::int64_t VideoPackets = 0;
  std::int64_t OtherBytes = 0;  ///< audio and everything else
  std::int64_t Packets = 0;     ///< all packets
  double Speed = 0;             ///< media seconds per second of wall time (ffmpeg's "speed")
  double Wall = 0;              ///< seconds the run took, its start included; 0: unknown
};

/// Reads a framecrc listing into a Measured (Seconds and Speed left 0). Stream kinds come from
/// its "#media_type N: video" lines; a packet without "F=" (or with F=0x1) is a key frame.
Measured ReadFrameCrc(std::string_view listing);

/// How the output will be framed and kept.
struct Output {
  double Length = 0;          ///< seconds of the part encoded
  std::string Format;         ///< "mp4", "mkv", "ts", ...
  double KeyInterval = 250;   ///< frames between key frames when the content does not ask for more
  double TargetBytes = 0;     ///< > 0: a target size; the size is its own forecast
  bool TwoPass = false;       ///< the run encodes twice (software encoder at a target size)
  int Sharing = 1;            ///< encodes that will share the machine with this one (>= 1)
  /// Seconds a run that encodes next to nothing takes at the samples' place (the tool's start,
  /// the input's opening, the decoding from the key frame before); 0: unknown.
  double Overhead = 0;
};

/// The answer: bytes and seconds, each a low and a high end.
struct Range {
  double SizeLow = 0;
  double SizeHigh = 0;
  double SecondsLow = 0;
  double SecondsHigh = 0;
  int Samples = 0;
};

/// The range of the output's size and the run's time from the samples (at least one). The middle
/// scales each stratum's bytes per second (its forced first key frame left out) to the part and
/// adds one key frame per KeyInterval and the container's framing; the half-width is 8 % (3 % for
/// a whole-part sample) plus the samples' standard error, so mixed content gets a wider range, and
/// at least 15 % below for the sound of spread samples. The time is one run's overhead and the
/// samples' wall time per second beyond theirs (or, unknown, ffmpeg's speed) over the part.
Range Estimate(const std::vector<Measured>& samples, const Output& out);

}  // namespace cw::forecast
