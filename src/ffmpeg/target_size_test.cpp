/*
 * Checks the target-size arithmetic against worked numbers: parsing bit-rate texts, the video rate
 * left after audio and container, the per-pixel floor and the smallest target that meets it, and
 * how a command line is rewritten for each of two passes. The last test runs BuildEncodeArgs to
 * see which encodes get -maxrate and -bufsize.
 */
#include "ffmpeg/target_size.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ffmpeg/args.hpp"

namespace cw::ffmpeg {
namespace {

TEST(TargetSize, BitRateTexts) {
  struct Case {
    const char* text;
    std::int64_t want;
  };
  // Every unreadable case falls back to 7: "k" leaves nothing to parse, "12kk" strips one k and
  // then stops at the other, and "-5k" and "0" are not above zero.
  const Case cases[] = {{"192k", 192000}, {"1.5M", 1500000}, {"128000", 128000}, {"96K", 96000},
                        {"", 7},          {"k", 7},          {"abc", 7},         {"-5k", 7},
                        {"0", 7},         {"12kk", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BitRateOf(c.text, 7), c.want);
  }
}

TEST(TargetSize, VideoGetsWhatAudioAndContainerLeave) {
  struct Case {
    double mb, seconds;
    std::int64_t audio;
    const char* format;
    std::int64_t want;
  };
  // MKV keeps 98.5 % (80e6 bits × 0.985 / 100 s = 788000) and TS 94 % (752000); zero seconds or
  // zero megabytes return 0 before any arithmetic.
  const Case cases[] = {
      // 10 MB over 100 s in MP4: 800 kb/s of streams less 1 %, less 128 kb/s of audio.
      {10, 100, 128000, "mp4", 792000 - 128000},
      {10, 100, 0, "mkv", 788000},
      {10, 100, 0, "ts", 752000},
      // Audio alone eats the target: nothing left.
      {1, 100, 128000, "mp4", 79200 - 128000},
      {10, 0, 0, "mp4", 0},
      {0, 100, 0, "mp4", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mb << " MB " << c.seconds << " s " << c.format);
    TargetInput in;
    in.TargetMB = c.mb;
    in.Seconds = c.seconds;
    in.AudioBits = c.audio;
    in.Format = c.format;
    EXPECT_EQ(TargetVideoBits(in), c.want);
  }
}

TEST(TargetSize, SmallestTargetGivesTheVideoItsFloor) {
  struct Case {
    std::int64_t w, h;
    double fps, seconds;
    std::int64_t audio;
  };
  const Case cases[] = {{1920, 1080, 25, 60, 128000}, {640, 360, 30, 10, 0}, {160, 120, 10, 3, 96000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    // Fields in TargetInput's order: target 0, length, audio, format, width, height, FPS.
    TargetInput in{0, c.seconds, c.audio, "mp4", c.w, c.h, c.fps};
    const double smallest = SmallestTargetMB(in);
    in.TargetMB = smallest;
    EXPECT_GE(TargetVideoBits(in), FloorVideoBits(in));
    // SmallestTargetMB rounds up to 0.1 MB, so the exact minimum lies less than 0.1 below it and
    // 0.15 below falls short; for 160x120 the smallest is 0.1, so the target becomes -0.05 and
    // TargetVideoBits gives 0 against a floor of 3840.
    in.TargetMB = smallest - 0.15;
    EXPECT_LT(TargetVideoBits(in), FloorVideoBits(in));
  }
  // 1080p at 25 fps: about 1 Mb/s.
  EXPECT_EQ(FloorVideoBits({0, 1, 0, "mp4", 1920, 1080, 25}), 1036800);
  // A zero width means an unknown picture, so there is no floor.
  EXPECT_EQ(FloorVideoBits({0, 1, 0, "mp4", 0, 1080, 25}), 0);
}

TEST(TargetSize, PassArgs) {
  const std::vector<std::string> args{"-y", "-i", "file:in.mkv", "-c:v", "libx264", "-b:v", "800000",
                                      "file:/w/out.mp4"};
  EXPECT_EQ(PassArgs(args, 1, "/w/pass"),
            (std::vector<std::string>{"-y", "-i", "file:in.mkv", "-c:v", "libx264", "-b:v", "800000",
                                      "-pass", "1", "-passlogfile", "/w/pass", "-an", "-sn", "-dn",
                                      "-f", "null", "-"}));
  EXPECT_EQ(PassArgs(args, 2, "/w/pass"),
            (std::vector<std::string>{"-y", "-i", "file:in.mkv", "-c:v", "libx264", "-b:v", "800000",
                                      "-pass", "2", "-passlogfile", "/w/pass", "file:/w/out.mp4"}));
  // An empty list comes back unchanged, without pass flags.
  EXPECT_TRUE(PassArgs({}, 1, "p").empty());
}

// One pass on a hardware encoder holds its rate with the encoder's limits; two-pass encoders and
// plain bit rate mode get none.
TEST(TargetSize, OnePassEncodersGetRateLimits) {
  struct Case {
    const char* codec;
    const char* hw;
    double target;
    bool limited;
  };
  // libx265 is not in TwoPassEncoder's list, so like the hardware encoder it gets one pass with
  // limits; libx264 gets two passes, and a target of 0 means no target at all.
  const Case cases[] = {{"libx264", "h264_nvenc", 10, true},
                        {"libx265", "", 10, true},
                        {"libx264", "", 10, false},
                        {"libx264", "h264_nvenc", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codec << " " << c.hw << " " << c.target);
    EncodeSettings s;
    s.VideoCodec = c.codec;
    s.HWEncoder = c.hw;
    s.AudioCodec = "aac";
    s.VideoBitrate = "800000";
    s.TargetSize = c.target;
    const auto args = BuildEncodeArgs("in.mkv", "out.mp4", "", s);
    const auto at = std::find(args.begin(), args.end(), "-maxrate");
    EXPECT_EQ(at != args.end(), c.limited);
    if (c.limited) {
      // Keeps the three reads after -maxrate inside the list; the expected buffer is twice the
      // 800000 rate.
      ASSERT_LT(at + 3, args.end());
      EXPECT_EQ(at[1], "800000");
      EXPECT_EQ(at[2], "-bufsize");
      EXPECT_EQ(at[3], "1600000");
    }
  }
}

}  // namespace
}  // namespace cw::ffmpeg
