// Target sizes through real runs: two passes of libx264 land within 5 % of the target, the pass
// log goes with the run however it ends, and the bar rises once over both passes. The check
// before submit refuses a target that leaves too little for the video.

#include "task/target.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/i18n.hpp"
#include "standin/media.hpp"
#include "standin/standin.hpp"
#include "task/manager.hpp"
#include "task/preflight.hpp"
#include "task/test_support.hpp"

namespace cw::task {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using test::Get;
using test::WaitUntil;

using cw::test::LavfiClip;

class Target : public cw::test::RealMediaSuite<Target> {
 public:
  static std::map<std::string, cw::test::Recipe> Recipes() {
    return {
        {"motion.mkv", {[](cw::test::RealMedia&) { return LavfiClip("testsrc2=s=320x240:r=25:d=10", 10); }}},
        {"noise.mkv", {[](cw::test::RealMedia&) {
           return LavfiClip("color=c=gray:s=160x120:r=25:d=8,noise=alls=60:allf=t+u", 8);
         }}},
        {"mixed.mkv", {[](cw::test::RealMedia&) {
           return LavfiClip("smptebars=s=320x240:r=25:d=6[a];"
                       "color=c=gray:s=320x240:r=25:d=6,noise=alls=30:allf=t+u[b];[a][b]concat=n=2:v=1:a=0",
                       12);
         }}},
        {"big.mkv", {[](cw::test::RealMedia&) { return LavfiClip("testsrc2=s=640x480:r=25:d=20", 20); }}},
    };
  }

 protected:
  void SetUp() override {
    RealMediaSuite::SetUp();
    if (!Ready()) return;
    m_ = std::make_unique<Manager>(Exec());
    m_->SetEventCallback(rec_.Callback());
  }
  void TearDown() override {
    if (!m_) return;
    for (const auto& t : m_->List())
      if (!IsFinal(t.Status)) (void)m_->Cancel(t.ID);
    EXPECT_TRUE(m_->WaitIdle(std::chrono::seconds(120)));
  }

  Task TargetTask(const std::string& input, const std::string& output, double mb) {
    Task t;
    t.Type = std::string(TypeEncode);
    t.InputFile = In(input);
    t.OutputFile = (out_.Path() / output).string();
    t.Encode.VideoCodec = "libx264";
    t.Encode.AudioCodec = "aac";
    t.Encode.AudioBitrate = "64k";
    t.Encode.Preset = "veryfast";
    t.Encode.TargetSize = mb;
    return t;
  }

  std::string Start(const Task& t) {
    auto id = m_->Add(t);
    EXPECT_TRUE(id.has_value());
    if (!id) return "";
    EXPECT_TRUE(m_->Start(*id));
    return *id;
  }

  Task Finish(const std::string& id) {
    EXPECT_TRUE(WaitUntil([&] { return IsFinal(Get(*m_, id).Status); }));
    EXPECT_TRUE(m_->WaitIdle(std::chrono::seconds(120)));
    return Get(*m_, id);
  }

  // No work folder and no pass log anywhere beside the output.
  void ExpectNoPassFiles(const Task& t) {
    EXPECT_TRUE(test::WorkDirs(t.OutputFile, t.ID).empty());
    for (const auto& e : fs::recursive_directory_iterator(out_.Path()))
      EXPECT_EQ(e.path().filename().string().find("pass"), std::string::npos) << e.path();
  }

  cw::test::TempDir out_;
  test::Recorder rec_;
  std::unique_ptr<Manager> m_;
};

TEST_F(Target, TwoPassesLandNearTheTarget) {
  struct Case {
    const char* input;
    const char* output;
    double mb;
  };
  const Case cases[] = {{"motion.mkv", "motion.mp4", 0.6}, {"motion.mkv", "motion.mkv", 1.5},
                        {"noise.mkv", "noise.mp4", 0.5},   {"mixed.mkv", "mixed.mkv", 0.8},
                        {"big.mkv", "big.mp4", 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string id = Start(TargetTask(c.input, c.output, c.mb));
    const Task got = Finish(id);
    ASSERT_EQ(got.Status, StatusDone) << got.Error;
    const auto size = static_cast<double>(fs::file_size(got.OutputFile));
    EXPECT_NEAR(size, c.mb * 1e6, c.mb * 1e6 * 0.05);
    EXPECT_NE(std::find(got.Args.begin(), got.Args.end(), "-pass"), got.Args.end());
    ExpectNoPassFiles(got);
    // One bar over both passes: from the start to 100, never falling back.
    double last = 0;
    int steps = 0;
    for (const auto& e : rec_.For(id, "task:progress")) {
      const double p = e.payload["progress"]["percent"].get<double>();
      EXPECT_GE(p, last - 1e-9);
      last = p;
      ++steps;
    }
    EXPECT_GT(steps, 1);
    EXPECT_DOUBLE_EQ(last, 100);
  }
}

TEST_F(Target, PassLogGoesWhenTheSecondPassFailsOrTheRunIsCancelled) {
  // The first pass leaves the sound out, so an unknown audio encoder fails the second only.
  Task failing = TargetTask("motion.mkv", "fail.mp4", 0.6);
  failing.Encode.AudioCodec = "no_such_encoder";
  const Task failed = Finish(Start(failing));
  EXPECT_EQ(failed.Status, StatusFailed);
  EXPECT_NE(failed.Error.find("no_such_encoder"), std::string::npos) << failed.Error;
  ExpectNoPassFiles(failed);

  Task slow = TargetTask("big.mkv", "cancel.mp4", 2.0);
  slow.Encode.Preset = "veryslow";
  const std::string id = Start(slow);
  ASSERT_TRUE(WaitUntil([&] { return !rec_.For(id, "task:progress").empty(); }));
  ASSERT_TRUE(m_->Cancel(id));
  const Task canceled = Finish(id);
  EXPECT_EQ(canceled.Status, StatusCanceled);
  ExpectNoPassFiles(canceled);
}

TEST_F(Target, CheckRefusesTargetsTooSmallForTheVideo) {
  const std::string input = In("motion.mkv");
  auto info = media::GetInfo(*Exec(), input);
  ASSERT_TRUE(info.has_value());
  // 320x240 at 25 fps for 10 s with 64 kb/s of sound: the floor's video is 38.4 kb/s, so the
  // smallest target is (38400 + 64000) * 10 / 8 / 0.99 bytes, 0.13 MB.
  struct Case {
    double mb;
    bool refused;
    const char* says;
  };
  const Case cases[] = {{0, false, ""},       {-1, true, "0 MB"}, {0.05, true, "0.2 MB"},
                        {0.12, true, "0.2 MB"}, {0.2, false, ""},  {500, false, ""}};
  i18n::SetLanguage(i18n::Language::English);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mb);
    Task t = TargetTask("motion.mkv", "check.mp4", c.mb);
    const std::string blocking = BlockingText(CheckTask(t, *info, {}));
    EXPECT_EQ(!blocking.empty(), c.refused) << blocking;
    if (c.refused) {
      EXPECT_NE(blocking.find(c.says), std::string::npos) << blocking;
    }
  }
}

}  // namespace
}  // namespace cw::task
