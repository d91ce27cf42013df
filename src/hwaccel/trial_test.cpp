/*
 * Tests error-line extraction, the trial argument lists, the parallel runner driven by a scripted
 * tool, and the timeout reason.
 */
#include "hwaccel/trial.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "standin/standin.hpp"

namespace cw::hwaccel {
namespace {

TEST(FirstErrorLine, FirstNonBlankLineWithoutComponentTags) {
  // Tags are stripped only while the line starts with a bracketed part that contains " @ " and is
  // followed by "] ". A tag with nothing after it has no such space and stays. A tag followed only
  // by a space leaves a blank line, so the result is empty.
  struct Case {
    std::string output, want;
  } cases[] = {
      {"[h264_nvenc @ 0x55b1db7e8e80] Cannot load libcuda.so.1\nError initializing output", "Cannot load libcuda.so.1"},
      {"\r\n  \n[AVHWDeviceContext @ 0x1] [x @ 0x2] No VA display found.\r\n", "No VA display found."},
      {"Device creation failed: -542398533.\n", "Device creation failed: -542398533."},
      {"[no tag here] kept as it stands", "[no tag here] kept as it stands"},
      {"[h264_qsv @ 0x1]", "[h264_qsv @ 0x1]"},  // a tag with nothing after it stays
      {"[h264_qsv @ 0x1] \n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.output));
    EXPECT_EQ(firstErrorLine(c.output), c.want);
  }
}

TEST(TrialArgs, OneFrameOfAGeneratedPictureToTheNullMuxer) {
  const std::vector<std::string> head = {"-hide_banner", "-nostdin", "-loglevel", "error"};
  const std::vector<std::string> picture = {"-f", "lavfi", "-i", "color=c=black:s=256x256:r=25",
                                            "-frames:v", "1"};
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // A VAAPI encoder gets its device before the input and its upload filter after it, among the
  // output options; the accelerator try has no encoder option.
  EXPECT_EQ(encoderTrialArgs("h264_nvenc"),
            join({head, picture, {"-c:v", "h264_nvenc", "-f", "null", "-"}}));
  EXPECT_EQ(encoderTrialArgs("hevc_vaapi"),
            join({head, {"-vaapi_device", "/dev/dri/renderD128"}, picture,
                  {"-vf", "format=nv12,hwupload", "-c:v", "hevc_vaapi", "-f", "null", "-"}}));
  EXPECT_EQ(acceleratorTrialArgs("vulkan"),
            join({head, {"-init_hw_device", "vulkan"}, picture, {"-f", "null", "-"}}));
}

TEST(RunTrials, EachRunGivesItsOwnVerdict) {
  // The chatty run writes 2000 tagged lines, more than the 16 KiB kept, and still yields its first
  // line. "other" matches no when-arg line and falls to the last line of the script.
  test::StandinTool tool(
      "when-arg ok exit 0\n"
      "when-arg chatty repeat 2000 errln [x @ 0x1] first of many lines\n"
      "when-arg chatty exit 1\n"
      "when-arg silent exit 4\n"
      "when-arg hangs hang\n"
      "fail plain failure\n");
  const auto limit = std::chrono::milliseconds(5000);
  // All five runs start at once, so the hanging one is killed at the 5000 ms limit.
  auto got = runTrials(tool.Path(), {{"ok"}, {"chatty"}, {"silent"}, {"hangs"}, {"other"}}, limit);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_TRUE(got[0].Ok);
  EXPECT_EQ(got[0].Reason, "");
  EXPECT_FALSE(got[1].Ok);
  EXPECT_EQ(got[1].Reason, "first of many lines");
  EXPECT_EQ(got[2].Reason, "exit status 4");
  EXPECT_FALSE(got[3].Ok);
  EXPECT_EQ(got[3].Reason, timeoutReason(limit));
  EXPECT_EQ(got[4].Reason, "plain failure");

  EXPECT_TRUE(runTrials(tool.Path(), {}, limit).empty());
  test::TempDir dir;
  // A program that does not exist fails at start, and each run still gets its own failed verdict
  // with a reason.
  auto missing = runTrials((dir.Path() / "ffmpeg").string(), {{"-version"}, {"-version"}}, limit);
  ASSERT_EQ(missing.size(), 2u);
  for (const auto& v : missing) {
    EXPECT_FALSE(v.Ok);
    EXPECT_FALSE(v.Reason.empty());
  }
}

TEST(TimeoutReason, SaysTheLimit) {
  EXPECT_EQ(timeoutReason(std::chrono::milliseconds(3000)), "3 秒内无结果，已中止");
  EXPECT_EQ(timeoutReason(std::chrono::milliseconds(1500)), "1.5 秒内无结果，已中止");
}

}  // namespace
}  // namespace cw::hwaccel
