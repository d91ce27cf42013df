// Forecasts against the real ffmpeg on small clips of different kinds: the real encode's size
// lies inside the range, and a newer forecast ends an older one.

#include "forecast/forecast.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "common/i18n.hpp"
#include "standin/media.hpp"
#include "standin/standin.hpp"
#include "task/run.hpp"
#include "task/test_support.hpp"

namespace cw::forecast {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

using cw::test::LavfiClip;

// Each recipe names a clip the suite makes with LavfiClip from a lavfi source and a second count
// matching its d=; all are 160x120 at 25 fps except long.mkv.
class Forecast : public cw::test::RealMediaSuite<Forecast> {
 public:
  static std::map<std::string, cw::test::Recipe> Recipes() {
    // {} takes the duration; the temporal noise gives content that compresses badly.
    const std::string noise = "color=c=gray:s=160x120:r=25:d={},noise=alls=60:allf=t+u";
    return {
        {"still.mkv", {[](cw::test::RealMedia&) { return LavfiClip("smptebars=s=160x120:r=25:d=12", 12); }}},
        {"motion.mkv", {[](cw::test::RealMedia&) { return LavfiClip("testsrc2=s=160x120:r=25:d=12", 12); }}},
        {"noise.mkv", {[=](cw::test::RealMedia&) { return LavfiClip(fmt::format(fmt::runtime(noise), 12), 12); }}},
        // Calm for its first half, busy for its second: samples from its start alone would miss.
        {"quietbusy.mkv", {[=](cw::test::RealMedia&) {
           // 8 s of bars followed by 8 s of noise, joined into one 16 s video-only stream.
           return LavfiClip(fmt::format("smptebars=s=160x120:r=25:d=8[a];{}[b];[a][b]concat=n=2:v=1:a=0",
                                   fmt::format(fmt::runtime(noise), 8)),
                       16);
         }}},
        {"short.mkv", {[](cw::test::RealMedia&) { return LavfiClip("testsrc2=s=160x120:r=25:d=4", 4); }}},
        {"long.mkv", {[](cw::test::RealMedia&) { return LavfiClip("testsrc2=s=640x480:r=25:d=60", 60); }}},
    };
  }

 protected:
  // A plain CRF 26 libx264 encode with 96k AAC, its output in out_.
  task::Task EncodeTask(const std::string& input, const std::string& output) {
    task::Task t;
    t.Type = std::string(task::TypeEncode);
    t.InputFile = In(input);
    t.OutputFile = (out_.Path() / output).string();
    t.Encode.VideoCodec = "libx264";
    t.Encode.AudioCodec = "aac";
    t.Encode.AudioBitrate = "96k";
    t.Encode.Preset = "veryfast";
    t.Encode.CRF = 26;
    return t;
  }

  // The task's real encode, as the runner builds it; the output's size.
  std::uintmax_t RealSize(const task::Task& t) {
    auto info = media::GetInfo(*Exec(), t.InputFile);
    EXPECT_TRUE(info.has_value());
    // Uses every stream of the input and no subtitle tracks, with a 120 s limit.
    auto r = Exec()->RunSync(task::BuildArgs(t, "", {}, task::JobStreams(*info, {})), std::chrono::seconds(120));
    EXPECT_FALSE(r.Err) << r.Output;
    std::error_code ec;
    return fs::file_size(t.OutputFile, ec);
  }

  cw::test::TempDir out_;
};

TEST_F(Forecast, RealSizeLiesInsideTheRange) {
  struct Case {
    const char* input;
    const char* output;
    double cutStart, cutEnd;  // 0, 0: the whole file
  };
  const Case cases[] = {
      {"still.mkv", "still.mp4", 0, 0},         {"motion.mkv", "motion.mp4", 0, 0},
      {"noise.mkv", "noise.mkv", 0, 0},         {"quietbusy.mkv", "quietbusy.mp4", 0, 0},
      {"short.mkv", "short.mp4", 0, 0},         {"quietbusy.mkv", "cut.mkv", 4, 15},
  };
  Forecaster f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    task::Task t = EncodeTask(c.input, c.output);
    if (c.cutEnd > 0) t.Cut = ffmpeg::Cut{c.cutStart, c.cutEnd, ""};
    auto info = media::GetInfo(*Exec(), t.InputFile);
    ASSERT_TRUE(info.has_value());
    // Load {2, 0}: nothing is busy, so the time range is not widened for sharing.
    auto range = f.Run(t, *info, *Exec(), {2, 0});
    ASSERT_TRUE(range.has_value()) << range.error().message();
    const auto size = static_cast<double>(RealSize(t));
    EXPECT_GE(size, range->SizeLow);
    EXPECT_LE(size, range->SizeHigh);
    EXPECT_GT(range->SecondsHigh, 0);
    // The 12 s clips, the 16 s clip and the 11 s cut get lround(length / 40) + 2 = 2, clamped up
    // to 3 samples; the 4 s clip is expected to be encoded whole as one. The extra overhead run is
    // not counted.
    EXPECT_EQ(range->Samples, c.cutEnd > 0 || std::string(c.input) != "short.mkv" ? 3 : 1);
  }
}

TEST_F(Forecast, RefusesWhatItCannotForecast) {
  Forecaster f;
  auto info = media::GetInfo(*Exec(), In("short.mkv"));
  ASSERT_TRUE(info.has_value());
  task::Task remux = EncodeTask("short.mkv", "r.mkv");
  remux.Type = std::string(task::TypeRemux);
  // A remux is refused by the type check, before any sample runs.
  EXPECT_FALSE(f.Run(remux, *info, *Exec(), {}).has_value());
  task::Task tiny = EncodeTask("short.mkv", "t.mp4");
  // A target far below the smallest is refused, and the message is expected to name 0.1, the step
  // SmallestTargetMB rounds to.
  tiny.Encode.TargetSize = 0.001;
  auto refused = f.Run(tiny, *info, *Exec(), {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("0.1"), std::string::npos) << refused.error().message();
}

// A forecast started for an older form is ended by the next one and says it was cancelled; its
// temporary folder goes with it.
TEST_F(Forecast, NewerCallSupersedesARunningOne) {
  cw::test::TempDir tmp;
  // The forecaster's private folders go under tmp, where the wait below can find the listings.
  Forecaster f(tmp.Path().string());
  task::Task slow = EncodeTask("long.mkv", "slow.mp4");
  // veryslow on the 60 s 640x480 clip keeps the first sample running while the newer forecast
  // starts.
  slow.Encode.Preset = "veryslow";
  auto slowInfo = media::GetInfo(*Exec(), slow.InputFile);
  ASSERT_TRUE(slowInfo.has_value());
  // Runs on its own thread, since Run blocks its caller until the forecast is answered.
  auto older = std::async(std::launch::async, [&] { return f.Run(slow, *slowInfo, *Exec(), {}); });
  // Its first sample is under way once its listing is there.
  ASSERT_TRUE(task::test::WaitUntil([&] {
    std::error_code ec;
    // Any .crc file under tmp means a sample's listing has begun.
    for (fs::recursive_directory_iterator it(tmp.Path(), ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".crc") return true;
    return false;
  }));
  task::Task quick = EncodeTask("short.mkv", "quick.mp4");
  auto quickInfo = media::GetInfo(*Exec(), quick.InputFile);
  ASSERT_TRUE(quickInfo.has_value());
  // This Run takes a newer generation and cancels the older forecast's running sample through
  // cancel_.
  auto newer = f.Run(quick, *quickInfo, *Exec(), {});
  EXPECT_TRUE(newer.has_value()) << newer.error().message();
  auto old = older.get();
  ASSERT_FALSE(old.has_value());
  EXPECT_EQ(old.error().message(), i18n::Tr(i18n::Msg::ForecastCanceled));
  // Both Cleanup destructors have run, so neither private folder is left.
  EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

}  // namespace
}  // namespace cw::forecast
