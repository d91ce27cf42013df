/*
 * Checks the progress parser end to end. A table of status lines goes through parseProgressLine
 * and then completeProgress, and the result is compared field by field. formatSeconds,
 * parseTimeSeconds and parseSpeedMultiplier are then tested on their own. Lines of ten megabytes
 * check that the scanner stays linear, and a final test covers the JSON form and reading it back.
 */
#include "ffmpeg/progress.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace cw::ffmpeg {
namespace {

// total is the duration handed to completeProgress, and isProgress says whether parseProgressLine
// must return a value; want holds the fields expected after completion, and its Elapsed is never
// compared.
struct LineCase {
  const char* name;
  std::string line;
  double total;
  bool isProgress;
  Progress want;
};

// Fills Progress in declaration order from Frame to Percent, so Elapsed keeps its default of 0.
Progress P(std::int64_t frame, double fps, double q, std::string size, std::string time,
           std::string bitrate, std::string speed, std::string eta, double percent) {
  return {frame, fps, q, std::move(size), std::move(time), std::move(bitrate), std::move(speed),
          std::move(eta), percent};
}

// Numbers are padded after '=' the way ffmpeg prints them, which exercises the skipping of white
// space before a value.
const std::string kTypical =
    "frame=  240 fps= 48 q=28.0 size=    1024KiB time=00:01:40.00 bitrate= 838.9kbits/s "
    "speed=2.00x";

TEST(ProgressTest, ParseAndComplete) {
  // Worked numbers: typical has time 100 s of 200, so 50 percent and (200-100)/2 = 50 s gives
  // "00:50". The long input gives (7200-100)/1.92 = 3697.9, cut to 3697, which is "1:01:37". Past
  // the end gives a negative remaining time that is clamped to "00:00". Speed settled gives
  // (100-2)/1 = 98, which is "01:38". In "frame= fps=30" the value is "fps=30", which reads as
  // frame 0.
  const LineCase cases[] = {
      {"typical", kTypical, 200, true,
       P(240, 48, 28, "1024KiB", "00:01:40.00", "838.9kbits/s", "2.00x", "00:50", 50)},
      {"long input, eta over an hour, cut toward zero",
       "frame=240 fps=48 q=28.0 size=1024KiB time=00:01:40.00 bitrate=838.9kbits/s speed=1.92x",
       7200, true,
       P(240, 48, 28, "1024KiB", "00:01:40.00", "838.9kbits/s", "1.92x", "1:01:37",
         100.0 / 7200 * 100)},
      {"N/A size, bitrate, time and speed",
       "frame=1 fps=0.0 q=0.0 size=N/A time=N/A bitrate=N/A speed=N/A", 200, true,
       P(1, 0, 0, "", "N/A", "", "N/A", "", 0)},
      {"speed N/A keeps percent", "frame=5 time=00:00:10.00 speed=N/A", 100, true,
       P(5, 0, 0, "", "00:00:10.00", "", "N/A", "", 10)},
      {"Lsize on the last line",
       "frame=  100 fps=0.0 q=-1.0 Lsize=     172kB time=00:00:04.01 bitrate= 351.0kbits/s "
       "speed=12.4x    ",
       0, true, P(100, 0, -1, "172kB", "00:00:04.01", "351.0kbits/s", "12.4x", "", 0)},
      {"size wins over Lsize", "frame=1 size=10kB Lsize=20kB", 0, true,
       P(1, 0, 0, "10kB", "", "", "", "", 0)},
      {"Lsize N/A", "frame=1 Lsize=N/A", 0, true, P(1, 0, 0, "", "", "", "", "", 0)},
      {"no frame key: audio-only status",
       "size=     258kB time=00:00:03.00 bitrate= 705.8kbits/s speed=1.48e+03x    ", 10, false,
       {}},
      {"frame key in other case is not frame", "Frame=1 time=00:00:01.00", 10, false, {}},
      {"past the end", "frame=9 time=00:03:20.00 speed=2x", 100, true,
       P(9, 0, 0, "", "00:03:20.00", "", "2x", "00:00", 200)},
      {"speed 0x", "frame=1 time=00:00:50.00 speed=   0x    ", 100, true,
       P(1, 0, 0, "", "00:00:50.00", "", "0x", "", 50)},
      {"speed 0", "frame=1 time=00:00:50.00 speed=0", 100, true,
       P(1, 0, 0, "", "00:00:50.00", "", "0", "", 50)},
      {"speed absent", "frame=1 time=00:00:50.00", 100, true,
       P(1, 0, 0, "", "00:00:50.00", "", "", "", 50)},
      {"no total duration",
       "frame=240 fps=48 q=28.0 size=1024KiB time=00:01:40.00 bitrate=838.9kbits/s speed=2.00x",
       0, true, P(240, 48, 28, "1024KiB", "00:01:40.00", "838.9kbits/s", "2.00x", "", 0)},
      {"total duration near zero: no infinite percent", "frame=1 time=00:00:50.00 speed=1x",
       5e-324, true, P(1, 0, 0, "", "00:00:50.00", "", "1x", "", 0)},
      {"negative total duration", "frame=1 time=00:00:50.00 speed=1x", -5, true,
       P(1, 0, 0, "", "00:00:50.00", "", "1x", "", 0)},
      {"elapsed at the end (newer versions)",
       "frame=  240 fps= 48 q=28.0 size=    1024KiB time=00:01:40.00 bitrate= 838.9kbits/s "
       "speed=2.00x elapsed=0:00:50.00",
       200, true,
       P(240, 48, 28, "1024KiB", "00:01:40.00", "838.9kbits/s", "2.00x", "00:50", 50)},
      {"exponent speed", "frame=1 fps=0.0 q=3.1 size=N/A time=00:00:02.04 speed=4e+04x", 40.04,
       true, P(1, 0, 3.1, "", "00:00:02.04", "", "4e+04x", "00:00", 2.04 / 40.04 * 100)},
      {"exponent speed, large remaining", "frame=1 time=00:00:02.00 speed=3.42e+04x", 34202,
       true, P(1, 0, 0, "", "00:00:02.00", "", "3.42e+04x", "00:01", 2.0 / 34202 * 100)},
      // The first seconds' speed is not yet settled: no remaining time.
      {"speed not settled", "frame=1 time=00:00:01.99 speed=1x", 100, true,
       P(1, 0, 0, "", "00:00:01.99", "", "1x", "", 1.99)},
      {"speed settled", "frame=1 time=00:00:02.00 speed=1x", 100, true,
       P(1, 0, 0, "", "00:00:02.00", "", "1x", "01:38", 2)},
      {"negative position: no percent", "frame=0 time=-00:00:01.50 speed=1x", 100, true,
       P(0, 0, 0, "", "-00:00:01.50", "", "1x", "", 0)},
      {"two outputs: q twice and Lq, the later q wins",
       "frame=   50 fps=0.0 q=6.4 Lq=8.2 size=N/A time=00:00:02.00 bitrate=N/A speed=47.8x", 0,
       true, P(50, 0, 6.4, "", "00:00:02.00", "", "47.8x", "", 0)},
      {"duplicate key: later wins", "frame=1 q=3.1 q=0.0 frame=7", 0, true,
       P(7, 0, 0, "", "", "", "", "", 0)},
      {"frame not a number", "frame=abc fps=x1 q=1.5.5", 0, true, P(0, 0, 0, "", "", "", "", "", 0)},
      {"frame beyond int64", "frame=99999999999999999999999", 0, true,
       P(std::numeric_limits<std::int64_t>::max(), 0, 0, "", "", "", "", "", 0)},
      {"frame below int64", "frame=-99999999999999999999999", 0, true,
       P(std::numeric_limits<std::int64_t>::min(), 0, 0, "", "", "", "", "", 0)},
      {"frame with plus sign", "frame=+12", 0, true, P(12, 0, 0, "", "", "", "", "", 0)},
      {"fps inf or nan is unreadable", "frame=1 fps=inf q=nan", 0, true,
       P(1, 0, 0, "", "", "", "", "", 0)},
      // The pair pattern: white space after '=' may be long, the value is everything up to the
      // next white space, and a key is a whole word run.
      {"value swallows the next pair", "frame= fps=30", 0, true,
       P(0, 0, 0, "", "", "", "", "", 0)},
      {"tabs and form feeds after =", "frame=\t\f 3", 0, true, P(3, 0, 0, "", "", "", "", "", 0)},
      {"key glued to punctuation", "xx.frame=4", 0, true, P(4, 0, 0, "", "", "", "", "", 0)},
      {"longer key is not frame", "myframe=4", 0, false, {}},
      {"frame with nothing after =", "frame=   ", 0, false, {}},
      {"value with =", "frame=1=2", 0, true, P(0, 0, 0, "", "", "", "", "", 0)},
      {"empty line", "", 0, false, {}},
      {"ordinary log line", "Stream #0:0: Video: h264, yuv420p, 320x240", 0, false, {}},
      {"invalid UTF-8 kept as bytes", "frame=1 size=\xff\xfekB", 0, true,
       P(1, 0, 0, "\xff\xfekB", "", "", "", "", 0)},
  };
  // ASSERT_EQ returns from the whole test, so a wrong has_value stops the remaining cases rather
  // than only this one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseProgressLine(c.line);
    ASSERT_EQ(got.has_value(), c.isProgress);
    if (!got) continue;
    // Expected Percent and Eta are values after completion; a total of 0, negative or near zero
    // must leave them at their defaults.
    completeProgress(*got, c.total);
    EXPECT_EQ(got->Frame, c.want.Frame);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so fractions such as 2.04 / 40.04 *
    // 100 match the computed percent.
    EXPECT_DOUBLE_EQ(got->FPS, c.want.FPS);
    EXPECT_DOUBLE_EQ(got->Q, c.want.Q);
    EXPECT_EQ(got->Size, c.want.Size);
    EXPECT_EQ(got->Time, c.want.Time);
    EXPECT_EQ(got->Bitrate, c.want.Bitrate);
    EXPECT_EQ(got->Speed, c.want.Speed);
    EXPECT_EQ(got->Eta, c.want.Eta);
    EXPECT_DOUBLE_EQ(got->Percent, c.want.Percent);
  }
}

// Parsing alone never fills Eta or Percent; only completeProgress does.
TEST(ProgressTest, ParseLeavesEtaAndPercentEmpty) {
  auto got = parseProgressLine(kTypical);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Eta, "");
  EXPECT_EQ(got->Percent, 0);
}

TEST(ProgressTest, FormatSeconds) {
  // 3599.99 is cut to 3599, which is "59:59"; 25*3600+61 = 90061 gives hours 25, minutes 1 and
  // seconds 1. NaN fails the "> 0" test and becomes 0. Infinity and 1e300 are clamped to 9e18,
  // which is 2.5e15 hours with nothing left over.
  const std::pair<double, const char*> cases[] = {
      {0, "00:00"},
      {-5, "00:00"},
      {59.9, "00:59"},
      {61, "01:01"},
      {3599.99, "59:59"},
      {3600, "1:00:00"},
      {25 * 3600 + 61, "25:01:01"},
      {std::numeric_limits<double>::quiet_NaN(), "00:00"},
      {-std::numeric_limits<double>::infinity(), "00:00"},
      // Far beyond any real job; only must not overflow.
      {std::numeric_limits<double>::infinity(), "2500000000000000:00:00"},
      {1e300, "2500000000000000:00:00"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(formatSeconds(in), want);
  }
}

TEST(ProgressTest, ParseTimeSeconds) {
  // "01:30.5" has one colon and reads as 0; in "x:01:00" the unreadable hours count as 0, leaving
  // 60. "1e308:00:00" overflows to infinity once multiplied by 3600, and so does 1e308 minutes,
  // and both give 0. from_chars accepts exponents, so "1e1" seconds is 10.
  const std::pair<const char*, double> cases[] = {
      {"01:30:00.5", 5400.5}, {"01:30.5", 0},       {"", 0},
      {"N/A", 0},             {"1:2:3:4", 0},       {"00:00:00.04", 0.04},
      {"x:01:00", 60},        {"::", 0},            {"-00:00:01.50", -1.5},
      {"-01:00:00", -3600},   {"100:00:00", 360000}, {"00:00:1e1", 10},
      {"1e308:00:00", 0},     {"00:1e308:1e308", 0},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_DOUBLE_EQ(parseTimeSeconds(in), want);
  }
}

TEST(ProgressTest, ParseSpeedMultiplier) {
  // Only one trailing 'x' is removed, so "2xx" leaves "2x", which is unreadable and gives 0. A
  // negative speed is still returned here; completeProgress ignores any multiplier that is not
  // above 0.
  const std::pair<const char*, double> cases[] = {
      {"2.00x", 2}, {"2", 2}, {"0x", 0}, {"N/A", 0}, {"", 0},
      {"x", 0},     {"2xx", 0}, {"3.42e+04x", 34200}, {"-1x", -1}, {"+1.5x", 1.5},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_DOUBLE_EQ(parseSpeedMultiplier(in), want);
  }
}

// A garbage or huge token must still come back promptly (the scanner is linear); these shapes
// make a backtracking matcher quadratic or recurse per byte.
TEST(ProgressTest, LongLines) {
  // 10 MiB per line, which is enough for a quadratic scan to show up as a timeout.
  const std::size_t n = 10 * 1024 * 1024;
  struct Case {
    const char* name;
    std::string line;
    bool isProgress;
  };
  // In "many keys without value" each "a=" takes the following "a=" as its value, and no key is
  // "frame", so the result is nullopt. The blank tail after "frame=" hits the early stop for white
  // space that runs to the end.
  const Case cases[] = {
      {"word run without =", std::string(n, 'a'), false},
      {"= then blanks to the end", "frame=" + std::string(n, ' '), false},
      {"one huge value", "frame=" + std::string(n, '7'), true},
      {"many pairs", [&] {
         std::string s;
         while (s.size() < n) s += "frame=1 ";
         return s;
       }(),
       true},
      {"many keys without value", [&] {
         std::string s;
         while (s.size() < n) s += "a= ";
         return s;
       }(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseProgressLine(c.line).has_value(), c.isProgress);
  }
}

TEST(ProgressTest, JsonForm) {
  Progress p = P(240, 48, 28.5, "1024KiB", "00:01:40.00", "838.9kbits/s", "2.00x", "00:50", 50);
  p.Elapsed = 51.5;
  // The expected text fixes both the key order and the float form, so 48 must come out as 48.0.
  EXPECT_EQ(DumpJson(ToJson(p)),
            R"({"frame":240,"fps":48.0,"q":28.5,"size":"1024KiB","time":"00:01:40.00",)"
            R"("bitrate":"838.9kbits/s","speed":"2.00x","eta":"00:50","percent":50.0,"elapsed":51.5})");
  EXPECT_EQ(DumpJson(ToJson(Progress{})),
            R"({"frame":0,"fps":0.0,"q":0.0,"size":"","time":"","bitrate":"","speed":"",)"
            R"("eta":"","percent":0.0,"elapsed":0.0})");
  auto back = ProgressFromJson(ToJson(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p);

  // Keys match regardless of case, and an unknown key such as "other" is accepted and ignored.
  auto mixedCase = ProgressFromJson(Json::parse(R"({"FRAME":3,"Eta":"01:00","other":1})"));
  ASSERT_TRUE(mixedCase);
  EXPECT_EQ(mixedCase->Frame, 3);
  EXPECT_EQ(mixedCase->Eta, "01:00");

  // A string where a number belongs, a number where a string belongs, and a top-level array all
  // make reading fail.
  for (const char* bad : {R"({"frame":"3"})", R"({"speed":2})", R"({"percent":"50"})",
                          R"({"elapsed":"1"})", "[]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ProgressFromJson(Json::parse(bad)));
  }
}

}  // namespace
}  // namespace cw::ffmpeg
