#include "forecast/plan.hpp"

#include <gtest/gtest.h>

namespace cw::forecast {
namespace {

TEST(ForecastPlan, SamplesSpreadOverThePart) {
  struct Case {
    double start, length;
    std::size_t count;
  };
  const Case cases[] = {{0, 5, 1},    {10, 8, 1},   {0, 9, 3},     {0, 60, 4},
                        {5, 120, 5},  {0, 600, 8},  {0, 7200, 8},  {100, 30, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " + " << c.length);
    const auto plan = PlanSamples(c.start, c.length);
    ASSERT_EQ(plan.size(), c.count);
    double covered = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const double stratum = c.length / static_cast<double>(plan.size());
      // Inside its own stratum, so the end of the part is sampled as much as its start.
      EXPECT_GE(plan[i].Start, c.start + stratum * static_cast<double>(i) - 1e-9);
      EXPECT_LE(plan[i].Start + plan[i].Length, c.start + stratum * static_cast<double>(i + 1) + 1e-9);
      covered += plan[i].Length;
    }
    if (c.length <= kWholeBelow) {
      EXPECT_DOUBLE_EQ(covered, c.length);
    } else {
      EXPECT_LE(covered, std::max(c.length * 0.6, 40.0));
      EXPECT_GE(plan.front().Length, 1.5);
    }
  }
  EXPECT_TRUE(PlanSamples(0, 0).empty());
  EXPECT_TRUE(PlanSamples(0, -3).empty());
}

// Two video packets (the first a key frame) and two audio packets; a later key frame counts as
// video but not as the sample's first.
TEST(ForecastPlan, ReadsPacketListing) {
  const char* listing =
      "#software: Lavf59.27.100\n"
      "#tb 0: 1/25\n#media_type 0: video\n#codec_id 0: h264\n"
      "#tb 1: 1/44100\n#media_type 1: audio\n#codec_id 1: aac\n"
      "0,         -1,          4,        1,     2477, 0xe974d875, S=1,        8\n"
      "1,          0,          0,     1024,      300, 0x11111111\n"
      "0,          0,          2,        1,     1399, 0x2895b472, F=0x0, S=1,        8\n"
      "1,       1024,       1024,     1024,      310, 0x22222222\n"
      "0,          1,          3,        1,     2000, 0x2895b472, F=0x1\n"
      "garbage line\n";
  const Measured m = ReadFrameCrc(listing);
  EXPECT_EQ(m.VideoBytes, 2477 + 1399 + 2000);
  EXPECT_EQ(m.FirstKey, 2477);
  EXPECT_EQ(m.VideoPackets, 3);
  EXPECT_EQ(m.OtherBytes, 610);
  EXPECT_EQ(m.Packets, 5);
  EXPECT_EQ(ReadFrameCrc("").Packets, 0);
}

Measured sample(double seconds, std::int64_t video, std::int64_t key, std::int64_t frames,
                std::int64_t other, double speed) {
  return {seconds, video, key, frames, other, frames, speed, 0};
}

TEST(ForecastPlan, RangeFromSamples) {
  struct Case {
    const char* name;
    std::vector<Measured> samples;
    Output out;
    double sizeLow, sizeHigh;
  };
  const Case cases[] = {
      // The whole part as one sample: its bytes and framing, give or take 3 %.
      {"whole", {sample(5, 100000, 20000, 125, 0, 2)}, {5, "mp4", 250, 0, false, 1},
       (100000 + 1200 + 12 * 125) * 0.97, (100000 + 1200 + 12 * 125) * 1.03},
      // A still picture: each 2 s sample is mostly its key frame, which the 40 s part has once
      // per 250 frames (4 times at 25 fps), not once per 2 s.
      {"still",
       {sample(2, 20500, 20000, 50, 0, 4), sample(2, 20500, 20000, 50, 0, 4),
        sample(2, 20500, 20000, 50, 0, 4)},
       {40, "mkv", 250, 0, false, 1},
       ((10000 + 80000) * 1.001 + 1200 + 14 * 1000) * 0.92,
       ((10000 + 80000) * 1.001 + 1200 + 14 * 1000) * 1.08},
      // Target size: the rate control's aim, not the samples.
      {"target", {sample(2, 1000, 100, 50, 0, 1)}, {60, "mp4", 250, 5e6, true, 1}, 4.75e6, 5.1e6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Range r = Estimate(c.samples, c.out);
    EXPECT_EQ(r.Samples, static_cast<int>(c.samples.size()));
    EXPECT_NEAR(r.SizeLow, c.sizeLow, c.sizeLow * 0.002 + 1);
    EXPECT_NEAR(r.SizeHigh, c.sizeHigh, c.sizeHigh * 0.002 + 1);
    EXPECT_GT(r.SecondsLow, 0);
    EXPECT_GE(r.SecondsHigh, r.SecondsLow);
  }
}

TEST(ForecastPlan, MixedSamplesWidenTheRangeAndSharingLengthensTheTime) {
  const std::vector<Measured> even{sample(2, 50000, 0, 50, 0, 2), sample(2, 50000, 0, 50, 0, 2),
                                   sample(2, 50000, 0, 50, 0, 2)};
  const std::vector<Measured> mixed{sample(2, 5000, 0, 50, 0, 2), sample(2, 50000, 0, 50, 0, 2),
                                    sample(2, 95000, 0, 50, 0, 2)};
  const Output out{60, "mp4", 250, 0, false, 1};
  const Range a = Estimate(even, out), b = Estimate(mixed, out);
  EXPECT_NEAR(a.SizeLow + a.SizeHigh, b.SizeLow + b.SizeHigh, 1);  // the same middle
  EXPECT_GT(b.SizeHigh - b.SizeLow, 2 * (a.SizeHigh - a.SizeLow));
  // 60 s at twice real time, and two encodes sharing the machine.
  EXPECT_NEAR(a.SecondsLow, (30 + 0.5) * 0.85, 1e-6);
  Output shared = out;
  shared.Sharing = 2;
  EXPECT_NEAR(Estimate(even, shared).SecondsHigh, 2 * a.SecondsHigh, 1e-6);
  EXPECT_EQ(Estimate({}, out).SizeHigh, 0);
}

// Each 2 s sample took 1 s, of which 0.6 s is what any run costs: 0.2 s per second of output.
TEST(ForecastPlan, TimeCountsTheRunsOverheadOnce) {
  std::vector<Measured> timed(3, sample(2, 50000, 0, 50, 0, 2));
  for (auto& m : timed) m.Wall = 1;
  Output out{60, "mp4", 250, 0, false, 1};
  out.Overhead = 0.6;
  EXPECT_NEAR(Estimate(timed, out).SecondsLow, (0.6 + 60 * 0.2) * 0.85, 1e-9);
  out.TwoPass = true;
  EXPECT_NEAR(Estimate(timed, out).SecondsHigh, (0.6 + 60 * 0.2) * 2 * 1.2, 1e-9);
  // A whole-part sample is the run itself.
  std::vector<Measured> whole{sample(5, 100000, 20000, 125, 0, 2)};
  whole[0].Wall = 3;
  EXPECT_NEAR(Estimate(whole, {5, "mp4", 250, 0, false, 1}).SecondsLow, 3 * 0.85, 1e-9);
}

}  // namespace
}  // namespace cw::forecast
