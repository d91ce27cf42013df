// Cuts through real runs on a clip whose pictures carry their numbers: the output holds the asked
// part, starting where the job promises (the picture at the start for an encode or burn-in, the
// key frame shown before submit for a fast remux), with its sound in step and burned subtitles on
// the file's clock.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "ffmpeg/containers.hpp"
#include "media/keyframes.hpp"
#include "standin/cut_media.hpp"
#include "standin/media.hpp"
#include "standin/standin.hpp"
#include "task/manager.hpp"
#include "task/preflight.hpp"
#include "task/test_support.hpp"

namespace cw::task {
namespace {

using test::Get;
using test::WaitUntil;
using Args = std::vector<std::string>;
namespace cut = cw::test::cut;

// A line from 12 s to 13 s of the file, large enough to light the band below the bars.
const char* kSubtitle =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 192\nPlayResY: 96\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, OutlineColour, BorderStyle, "
    "Outline, Shadow, Alignment, MarginL, MarginR, MarginV\n"
    "Style: Default,Sans,28,&H00FFFFFF,&H00FFFFFF,1,2,0,2,4,4,2\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Text\n"
    "Dialogue: 0,0:00:12.00,0:00:13.00,Default,MMMM\n";

class Cuts : public cw::test::RealMediaSuite<Cuts> {
 public:
  static std::map<std::string, cw::test::Recipe> Recipes() {
    return {
        {"clip.mkv", {[](cw::test::RealMedia&) { return cut::NumberedClip(20); }}},
        {"line.ass", kSubtitle},
        {"subbed.mkv", {[](cw::test::RealMedia& m) {
           return Args{"-i", m.File("clip.mkv"), "-i", m.File("line.ass"), "-map", "0", "-map", "1",
                       "-c", "copy"};
         }}},
        // MPEG-TS starts its clock at 1.4 s; times the user types count from the file's start.
        {"clip.ts", {[](cw::test::RealMedia& m) {
           return Args{"-i", m.File("clip.mkv"), "-c", "copy"};
         }}},
    };
  }

 protected:
  void SetUp() override {
    RealMediaSuite::SetUp();
    if (!Ready()) return;
    m_ = std::make_unique<Manager>(Exec());
  }
  void TearDown() override {
    if (m_) {
      EXPECT_TRUE(m_->WaitIdle(std::chrono::seconds(120)));
    }
  }

  Task Job(const std::string& type, const std::string& input, const std::string& output,
           ffmpeg::Cut c) {
    Task t;
    t.Type = type;
    t.InputFile = In(input);
    t.OutputFile = (out_.Path() / output).string();
    t.Encode.VideoCodec = "libx264";
    t.Encode.Preset = "veryfast";
    t.Encode.CRF = 16;
    t.Encode.AudioCodec = "aac";
    t.Remux.OutputFormat = ffmpeg::FormatOfPath(output);
    t.Cut = c;
    return t;
  }

  Task Run(const Task& t) {
    EXPECT_EQ(BlockingText(CheckTask(t, media::GetInfo(*Exec(), t.InputFile), {})), "");
    auto id = m_->Add(t);
    EXPECT_TRUE(id.has_value());
    if (!id) return t;
    EXPECT_TRUE(m_->Start(*id));
    EXPECT_TRUE(WaitUntil([&] { return IsFinal(Get(*m_, *id).Status); }));
    Task got = Get(*m_, *id);
    EXPECT_EQ(got.Status, StatusDone) << got.Error;
    return got;
  }

  // The source picture shown at `seconds` of the file's clock: the last one that starts there or
  // before.
  static int PictureAt(double seconds) {
    const double v0 = cut::StreamStart(*Exec(), In("clip.mkv"), "v").value_or(0);
    return static_cast<int>(std::floor((seconds - v0) * cut::kFps + 1e-6));
  }
  // The first picture at or after `seconds`.
  static int PictureFrom(double seconds) {
    const double v0 = cut::StreamStart(*Exec(), In("clip.mkv"), "v").value_or(0);
    return static_cast<int>(std::ceil((seconds - v0) * cut::kFps - 1e-6));
  }

  cw::test::TempDir out_;
  std::unique_ptr<Manager> m_;
};

TEST_F(Cuts, EveryJobKeepsTheAskedPart) {
  const double frame = 1.0 / cut::kFps;
  struct Case {
    const char* type;
    const char* output;
    ffmpeg::Cut cut;
    bool fromKeyFrame;
  } cases[] = {
      {"encode", "enc.mkv", {5.0, 9.0, ""}, false},
      {"encode", "enc.mp4", {13.3, 0, ""}, false},
      {"burn_subtitle", "burn.mkv", {7.55, 11.0, ""}, false},
      {"remux", "fast.mkv", {5.0, 9.0, "fast"}, true},
      {"remux", "fast.mp4", {7.1, 15.5, "fast"}, true},
      {"remux", "smart.mkv", {5.0, 9.0, "smart"}, false},
      {"remux", "smart.mp4", {7.1, 0, "smart"}, false},
      {"remux", "short.mkv", {5.0, 5.9, "smart"}, false},  // no key frame within: all encoded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}-{}", c.type, c.output, c.cut.Start, c.cut.End));
    Task t = Job(c.type, "clip.mkv", c.output, c.cut);
    if (std::string_view(c.type) == TypeBurnSubtitle)
      t.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{{"external", 0, In("line.ass"), "", 0, 0}};
    // Where the page says the copy will begin.
    auto keys = media::FindKeyFrames(*Exec(), t.InputFile, c.cut.Start, 20);
    ASSERT_TRUE(keys.has_value()) << keys.error().message();
    const double begin = c.fromKeyFrame ? keys->Before : c.cut.Start;
    const int first = c.fromKeyFrame ? PictureAt(begin) : PictureFrom(begin);
    const double end = c.cut.End > 0 ? c.cut.End : 20.0;

    Run(t);
    std::string why;
    const std::vector<int> got = cut::FrameNumbers(*Exec(), t.OutputFile, &why);
    ASSERT_FALSE(got.empty()) << why;
    EXPECT_EQ(got.front(), first);
    for (std::size_t i = 1; i < got.size(); ++i)
      if (got[i] != got[i - 1] + 1) {
        ADD_FAILURE() << "picture " << got[i - 1] << " is followed by " << got[i];
        break;
      }
    EXPECT_NEAR(static_cast<double>(got.size()) * frame, end - begin, frame * 1.01)
        << got.size() << " pictures, " << got.front() << " to " << got.back();
    auto click = cut::FirstClickAfterFirstPicture(*Exec(), t.OutputFile);
    ASSERT_TRUE(click.has_value());
    EXPECT_NEAR(*click, cut::ExpectedClick(first), 0.040);
  }
}

TEST_F(Cuts, BurnedSubtitlesKeepTheFilesClock) {
  // The line is on from 12 s to 13 s of the file; the cut starts at 10 s.
  const int on = PictureFrom(12.0), off = PictureFrom(13.0);
  for (const bool internal : {false, true}) {
    SCOPED_TRACE(internal ? "internal" : "external");
    Task t = Job("burn_subtitle", internal ? "subbed.mkv" : "clip.mkv",
                 internal ? "in.mkv" : "ex.mkv", {10.0, 15.0, ""});
    t.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{
        internal ? ffmpeg::SubTrack{"internal", 2, "", "", 0, 0}
                 : ffmpeg::SubTrack{"external", 0, In("line.ass"), "", 0, 0}};
    Run(t);
    const auto pictures = cut::Pictures(*Exec(), t.OutputFile);
    ASSERT_FALSE(pictures.empty());
    int lit = 0;
    for (const auto& p : pictures) {
      lit += p.lit;
      EXPECT_EQ(p.lit, p.number >= on && p.number < off) << "picture " << p.number;
    }
    EXPECT_EQ(lit, off - on);
  }
}

TEST_F(Cuts, KeyFramesAroundAPointCountFromTheFilesStart) {
  for (const char* name : {"clip.mkv", "clip.ts"}) {
    SCOPED_TRACE(name);
    const std::string path = In(name);
    // Key frames every 2 s from the first picture.
    const double v0 = cut::StreamStart(*Exec(), path, "v").value_or(0) -
                      cut::StreamStart(*Exec(), path, "a").value_or(0);
    auto k = media::FindKeyFrames(*Exec(), path, 5.0, 20);
    ASSERT_TRUE(k.has_value()) << k.error().message();
    EXPECT_NEAR(k->Before, 4 + v0, 0.002);
    EXPECT_NEAR(k->After, 6 + v0, 0.002);
    EXPECT_EQ(k->HeadFrames, PictureFrom(6 + v0) - PictureFrom(5.0));
    // On a key frame itself; and past the last one.
    auto on = media::FindKeyFrames(*Exec(), path, k->After, 20);
    ASSERT_TRUE(on.has_value());
    EXPECT_NEAR(on->Before, k->After, 0.002);
    auto last = media::FindKeyFrames(*Exec(), path, 19.5, 20);
    ASSERT_TRUE(last.has_value());
    EXPECT_NEAR(last->Before, 18 + v0, 0.002);
    EXPECT_EQ(last->After, -1);
  }
  EXPECT_FALSE(media::FindKeyFrames(*Exec(), In("line.ass"), 1.0, 0).has_value());
}

}  // namespace
}  // namespace cw::task
