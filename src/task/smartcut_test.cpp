// The smart cut on real media: the made video starts at the picture asked for, runs on without a
// gap or a repeat into the copied part, decodes without a complaint, its encoded pictures pass for
// the source's and its copied packets are the source's.

#include "task/smartcut.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "common/i18n.hpp"
#include "common/text.hpp"
#include "ffmpeg/args.hpp"
#include "standin/cut_media.hpp"
#include "standin/media.hpp"
#include "standin/standin.hpp"

namespace cw::task {
namespace {

namespace fs = std::filesystem;
namespace cut = cw::test::cut;
using Args = std::vector<std::string>;
using i18n::Msg;

constexpr double kFrame = 1.0 / cut::kFps;
// x264's and x265's default run of B-frames: pictures a copy can hold past End.
constexpr int kReorder = 3;

media::StreamInfo video(std::string codec, std::string pixFmt = "yuv420p",
                        std::string profile = "High") {
  media::StreamInfo s;
  s.CodecType = "video";
  s.CodecName = std::move(codec);
  s.PixFmt = std::move(pixFmt);
  s.Profile = std::move(profile);
  s.FPS = "25/1";
  s.AvgFrameRate = "25/1";
  s.FieldOrder = "progressive";
  return s;
}

media::MediaInfo infoOf(std::vector<media::StreamInfo> streams) {
  media::MediaInfo m;
  m.Streams = std::move(streams);
  return m;
}

TEST(SmartCutRefusalTest, NamesWhatTheEncoderCannotContinue) {
  auto cover = video("h264");
  cover.AttachedPic = true;
  auto interlaced = video("h264");
  interlaced.FieldOrder = "tt";
  auto vfr = video("h264");
  vfr.FPS = "60/1";
  vfr.AvgFrameRate = "36/1";
  auto noRate = video("hevc", "yuv420p", "Main");
  noRate.FPS = "0/0";
  auto audio = video("aac");
  audio.CodecType = "audio";
  // Read back from a container that keeps milliseconds: the rate is still constant.
  auto rounded = video("h264");
  rounded.FPS = "30000/1001";
  rounded.AvgFrameRate = "2997/100";

  struct Case {
    const char* name;
    media::MediaInfo info;
    std::string want;
  };
  const Case cases[] = {
      {"no streams at all", media::MediaInfo{}, i18n::Tr(Msg::SmartCutNoVideo)},
      {"audio only", infoOf({audio}), i18n::Tr(Msg::SmartCutNoVideo)},
      {"a cover is not a video", infoOf({audio, cover}), i18n::Tr(Msg::SmartCutNoVideo)},
      {"MPEG-4 part 2", infoOf({video("mpeg4", "yuv420p", "Simple Profile")}),
       i18n::Tr(Msg::SmartCutCodec, "mpeg4")},
      {"VP9", infoOf({video("vp9", "yuv420p", "Profile 0")}), i18n::Tr(Msg::SmartCutCodec, "vp9")},
      {"interlaced", infoOf({interlaced}), i18n::Tr(Msg::SmartCutInterlaced)},
      {"variable rate", infoOf({vfr}), i18n::Tr(Msg::SmartCutVariableRate, "36/1", "60/1")},
      {"no rate", infoOf({noRate}), i18n::Tr(Msg::SmartCutVariableRate, "25/1", "0/0")},
      {"4:1:1 chroma", infoOf({video("h264", "yuv411p")}),
       i18n::Tr(Msg::SmartCutFormat, "yuv411p", "H.264")},
      {"12-bit HEVC", infoOf({video("hevc", "yuv420p12le", "Rext")}),
       i18n::Tr(Msg::SmartCutFormat, "yuv420p12le", "HEVC")},
      {"an H.264 profile x264 does not make", infoOf({video("h264", "yuv420p", "Extended")}),
       i18n::Tr(Msg::SmartCutProfile, "Extended", "H.264")},
      {"HEVC still pictures", infoOf({video("hevc", "yuv420p", "Main Still Picture")}),
       i18n::Tr(Msg::SmartCutProfile, "Main Still Picture", "HEVC")},
      {"the first video decides", infoOf({audio, video("h264"), video("mpeg4")}), ""},
      {"a rounded constant rate", infoOf({rounded}), ""},
      {"10-bit HEVC", infoOf({video("hevc", "yuv420p10le", "Main 10")}), ""},
      {"baseline H.264", infoOf({video("h264", "yuvj420p", "Constrained Baseline")}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SmartCutRefusal(c.info), c.want);
  }
}

TEST(SmartCutPlanTest, WhatIsEncodedApart) {
  const auto info = infoOf({video("h264")});
  struct Case {
    const char* name;
    ffmpeg::Cut cut;
    media::KeyFrames kf;
    std::size_t steps;
  };
  const Case cases[] = {
      {"the start is a key frame", {6.0, 10.0, "smart"}, {6.0, 8.0, 50}, 0},
      {"a key frame within a millisecond", {6.0004, 0, "smart"}, {6.0, 8.0, 50}, 0},
      // Shorter than a group of pictures: the whole part is encoded.
      {"no key frame after the start", {7.0, 0, "smart"}, {6.0, -1, 80}, 1},
      {"the next key frame is past the end", {7.0, 7.9, "smart"}, {6.0, 8.0, 25}, 1},
      {"a head and a copied rest", {7.0, 9.0, "smart"}, {6.0, 8.0, 25}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = PlanSmartCut("in.mkv", info, c.cut, c.kf, "/work");
    EXPECT_EQ(plan.Steps.size(), c.steps);
    if (c.steps == 0) continue;
    // Everything written stays in the work folder, and every file is named as a file.
    EXPECT_TRUE(plan.Video.starts_with("/work/")) << plan.Video;
    for (const auto& [path, content] : plan.Files) EXPECT_TRUE(path.starts_with("/work/")) << path;
    for (const auto& step : plan.Steps) {
      ASSERT_GE(step.size(), 1u);
      EXPECT_TRUE(step.back().starts_with("file:/work/")) << step.back();
    }
    EXPECT_EQ(plan.Steps.back().back(), "file:" + plan.Video);
  }
}

TEST(SmartCutPlanTest, ConcatQuoting) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b.mkv", "'/a/b.mkv'"},
      {"/it's/x.mkv", "'/it'\\''s/x.mkv'"},
      {"/a b/#c\\d.mkv", "'/a b/#c\\d.mkv'"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(ConcatQuote(path), want) << path;
}

class SmartCut : public cw::test::RealMediaSuite<SmartCut> {
 public:
  static std::map<std::string, cw::test::Recipe> Recipes() {
    return {
        {"clip.mkv", {[](cw::test::RealMedia&) { return cut::NumberedClip(20); }}},
        {"clip.mp4", {[](cw::test::RealMedia&) { return cut::NumberedClip(20); }}},
        {"hevc.mkv", {[](cw::test::RealMedia&) {
           return cut::NumberedClip(8, {"-c:v", "libx265", "-x265-params", "log-level=error"});
         }}},
        {"xvid.avi", {[](cw::test::RealMedia&) {
           return Args{"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2", "-c:v", "mpeg4",
                       "-bf", "2", "-q:v", "5"};
         }}},
        // 60 pictures a second for two seconds, then 12.
        {"vfr.mp4", {[](cw::test::RealMedia&) {
           return Args{"-f", "lavfi", "-i", "testsrc2=s=160x120:r=60:d=4", "-vf",
                       "select='lt(t,2)+not(mod(n,5))'", "-fps_mode", "vfr", "-c:v", "libx264",
                       "-preset", "ultrafast"};
         }}},
    };
  }

 protected:
  media::MediaInfo Probe(const std::string& path) {
    auto info = media::GetInfo(*Exec(), path);
    EXPECT_TRUE(info) << (info ? "" : info.error().message());
    return info ? *info : media::MediaInfo{};
  }

  // Runs the plan's steps in a work folder whose name needs quoting everywhere.
  SmartCutPlan Make(const std::string& input, const ffmpeg::Cut& c) {
    const auto info = Probe(input);
    auto kf = media::FindKeyFrames(*Exec(), input, c.Start, info.GetDurationSeconds());
    EXPECT_TRUE(kf) << (kf ? "" : kf.error().message());
    if (!kf) return {};
    const fs::path dir = Media().Dir() / fmt::format("work 'n' #{}", ++runs_);
    fs::create_directories(dir);
    auto plan = PlanSmartCut(input, info, c, *kf, platform::PathToUtf8(dir));
    EXPECT_FALSE(plan.Steps.empty());
    for (const auto& [path, content] : plan.Files)
      std::ofstream(fs::u8path(path), std::ios::binary) << content;
    for (const auto& step : plan.Steps) {
      auto r = Exec()->RunSync(step, std::chrono::minutes(5));
      EXPECT_FALSE(r.Err) << fmt::format("{}\n{}", fmt::join(step, " "), r.Output);
      EXPECT_EQ(r.Output, "") << fmt::format("{}", fmt::join(step, " "));
    }
    heads_ = kf->HeadFrames;
    after_ = kf->After;
    return plan;
  }

  // A decode from start to end that ffmpeg has nothing to say about.
  void ExpectCleanDecode(const std::string& path) {
    auto r = Exec()->RunSync({"-v", "error", "-xerror", "-i", path, "-map", "0", "-f", "null", "-"});
    EXPECT_FALSE(r.Err) << r.Output;
    EXPECT_EQ(r.Output, "") << path;
  }

  // Source pictures kept: from the first at or after Start to the last before End, with what
  // the copy may hold past End.
  void ExpectNumbers(const std::string& path, const ffmpeg::Cut& c, int total) {
    std::string why;
    const auto n = cut::FrameNumbers(*Exec(), path, &why);
    ASSERT_FALSE(n.empty()) << why;
    const int first = static_cast<int>(std::ceil(c.Start * cut::kFps - 1e-6));
    EXPECT_EQ(n.front(), first);
    for (std::size_t i = 1; i < n.size(); ++i)
      if (n[i] != n[i - 1] + 1) {
        ADD_FAILURE() << "picture " << n[i - 1] << " is followed by " << n[i];
        break;
      }
    const int lastWanted =
        c.End > 0 ? static_cast<int>(std::ceil(c.End * cut::kFps - 1e-6)) - 1 : total - 1;
    EXPECT_GE(n.back(), lastWanted);
    EXPECT_LE(n.back(), c.End > 0 ? std::min(lastWanted + kReorder, total - 1) : lastWanted);
  }

  // Per-packet "size, hash" of the first video stream in decode order, the header's units left
  // out: the copy carries them in band before each key frame, the source in its header (for
  // HEVC the header also holds the encoder's SEI).
  std::vector<std::string> Packets(const std::string& path, const std::string& codec) {
    const std::string sets = codec == "h264" ? "7|8" : "32|33|34|39";
    auto r = Exec()->RunSplit({"-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy", "-bsf:v",
                               "filter_units=remove_types=" + sets, "-f", "framemd5", "pipe:1"},
                              std::size_t{1} << 26);
    EXPECT_FALSE(r.Err) << r.Stderr;
    std::vector<std::string> out;
    for (const auto& line : text::SplitLines(r.Stdout)) {
      if (line.empty() || line[0] == '#') continue;
      // stream, dts, pts, duration, size, hash: the last two.
      const auto comma = line.rfind(',', line.rfind(',') - 1);
      if (comma != std::string::npos) out.push_back(text::Trim(line.substr(comma + 1)));
    }
    return out;
  }

  // Presentation times of the source's video packets in decode order.
  std::vector<double> PacketTimes(const std::string& path) {
    auto r = Exec()->Probe({"-v", "error", "-select_streams", "v:0", "-show_entries",
                            "packet=pts_time", "-of", "csv=p=0", path});
    std::vector<double> out;
    for (const auto& line : text::SplitLines(r.Output)) {
      double v = 0;
      const auto t = text::Trim(line);
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (ec == std::errc() && end != t.data()) out.push_back(v);
    }
    return out;
  }

  void ExpectCopiedAsTheSource(const std::string& input, const std::string& video,
                               const std::string& codec) {
    const auto made = Packets(video, codec);
    const auto source = Packets(input, codec);
    const auto times = PacketTimes(input);
    ASSERT_EQ(times.size(), source.size());
    ASSERT_GT(made.size(), static_cast<std::size_t>(heads_));
    // From the key frame on, without the pictures shown before it (they are in the head).
    std::vector<std::string> expected;
    bool from = false;
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (std::abs(times[i] - after_) < 1e-4) from = true;
      if (from && times[i] > after_ - 1e-4) expected.push_back(source[i]);
    }
    const std::vector<std::string> copied(made.begin() + heads_, made.end());
    ASSERT_LE(copied.size(), expected.size());
    for (std::size_t i = 0; i < copied.size(); ++i)
      if (copied[i] != expected[i]) {
        ADD_FAILURE() << "copied packet " << i << " differs: " << copied[i] << " vs " << expected[i];
        break;
      }
  }

  // Every encoded picture against the source's same picture.
  void ExpectHeadLikeTheSource(const std::string& input, const std::string& video, double start) {
    const std::string n = std::to_string(heads_);
    auto r = Exec()->RunSplit(
        {"-v", "error", "-i", video, "-seek_timestamp", "1", "-ss", fmt::format("{:.6f}", start - 1e-4),
         "-i", input, "-filter_complex",
         fmt::format("[0:v]trim=end_frame={0},setpts=PTS-STARTPTS[a];"
                     "[1:v]trim=end_frame={0},setpts=PTS-STARTPTS[b];[a][b]psnr=stats_file=-",
                     n),
         "-f", "null", "-"},
        std::size_t{1} << 24);
    EXPECT_FALSE(r.Err) << r.Stderr;
    int frames = 0;
    for (const auto& line : text::SplitLines(r.Stdout)) {
      const auto at = line.find("psnr_avg:");
      if (at == std::string::npos) continue;
      ++frames;
      const std::string v = line.substr(at + 9, line.find(' ', at) - at - 9);
      if (v == "inf") continue;
      EXPECT_GE(std::stod(v), 40.0) << line;
    }
    EXPECT_EQ(frames, heads_);
  }

  std::int64_t heads_ = 0;
  double after_ = 0;
  int runs_ = 0;
};

TEST_F(SmartCut, JoinsTheEncodedHeadToTheCopiedRest) {
  if (!Ready()) return;
  struct Case {
    const char* file;
    const char* codec;
    ffmpeg::Cut cut;
    int total;  // pictures in the file
  };
  const Case cases[] = {
      {"clip.mkv", "h264", {4.52, 12.3, "smart"}, 500},     // off the picture grid at both ends
      {"clip.mp4", "h264", {7.0, 0, "smart"}, 500},         // on a picture, to the end
      {"clip.mp4", "h264", {0.2, 3.96, "smart"}, 500},      // End on the last picture of a group
      {"hevc.mkv", "hevc", {1.24, 5.5, "smart"}, 200},      // open groups: leading pictures
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}..{}", c.file, c.cut.Start, c.cut.End));
    const std::string input = In(c.file);
    const auto plan = Make(input, c.cut);
    if (plan.Steps.empty() || HasFailure()) return;
    ExpectNumbers(plan.Video, c.cut, c.total);
    ExpectCleanDecode(plan.Video);
    ExpectCopiedAsTheSource(input, plan.Video, c.codec);
    ExpectHeadLikeTheSource(input, plan.Video, c.cut.Start);
  }
}

TEST_F(SmartCut, StartOnAKeyFrameIsLeftToTheCopy) {
  if (!Ready()) return;
  const std::string input = In("clip.mkv");
  const auto info = Probe(input);
  auto near = media::FindKeyFrames(*Exec(), input, 6.0, info.GetDurationSeconds());
  ASSERT_TRUE(near) << near.error().message();
  const double key = near->After;  // the clip's pictures start a little after 0
  auto kf = media::FindKeyFrames(*Exec(), input, key, info.GetDurationSeconds());
  ASSERT_TRUE(kf) << kf.error().message();
  EXPECT_TRUE(PlanSmartCut(input, info, {key, 10.0, "smart"}, *kf, "/w").Steps.empty());
}

TEST_F(SmartCut, RefusesWhatItCannotContinue) {
  if (!Ready()) return;
  const std::pair<const char*, std::string> cases[] = {
      {"xvid.avi", i18n::Tr(Msg::SmartCutCodec, "mpeg4")},
      {"vfr.mp4", ""},  // filled below: the rates ffprobe reads
      {"clip.mkv", ""},
      {"hevc.mkv", ""},
  };
  for (const auto& [file, want] : cases) {
    SCOPED_TRACE(file);
    const auto info = Probe(In(file));
    const std::string got = SmartCutRefusal(info);
    if (std::string_view(file) == "vfr.mp4") {
      ASSERT_TRUE(info.Streams && !info.Streams->empty());
      const auto& v = info.Streams->front();
      EXPECT_EQ(got, i18n::Tr(Msg::SmartCutVariableRate, v.AvgFrameRate, v.FPS));
    } else {
      EXPECT_EQ(got, want);
    }
  }
}

// The whole remux: the made video in place of the input's, the audio cut alike.
TEST_F(SmartCut, RemuxWithTheMadeVideo) {
  if (!Ready()) return;
  const std::string input = In("clip.mkv");
  const ffmpeg::Cut c{4.52, 12.3, "smart"};
  const auto plan = Make(input, c);
  if (plan.Steps.empty() || HasFailure()) return;
  const std::vector<ffmpeg::InputStream> streams{{0, "video", "h264", false},
                                                 {1, "audio", "aac", false}};
  for (const char* format : {"mkv", "mp4"}) {
    SCOPED_TRACE(format);
    const std::string out = platform::PathToUtf8(Media().Dir() / fmt::format("out.{}", format));
    auto args = ffmpeg::BuildRemuxArgs(input, out, "", format, {}, {}, {}, {}, streams, c,
                                       plan.Video);
    auto r = Exec()->RunSync(args, std::chrono::minutes(5));
    ASSERT_FALSE(r.Err) << r.Output;
    ExpectNumbers(out, c, 500);
    ExpectCleanDecode(out);
    const int first = static_cast<int>(std::ceil(c.Start * cut::kFps - 1e-6));
    auto click = cut::FirstClickAfterFirstPicture(*Exec(), out);
    ASSERT_TRUE(click);
    EXPECT_NEAR(*click, cut::ExpectedClick(first), 0.04);
  }
}

}  // namespace
}  // namespace cw::task
