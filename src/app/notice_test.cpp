/*
 * Checks the notification text for ended tasks and how EndNotices folds ends that come close
 * together into one notification. The first test runs a table through EndNotice under each
 * language set with i18n::SetLanguage, then sets Chinese again, which the second test's expected
 * titles rely on. The second test feeds payloads shaped like task updates at chosen steady_clock
 * times, so the two-second window is tested without any waiting.
 */
#include "app/notice.hpp"

#include <gtest/gtest.h>

#include "common/i18n.hpp"

namespace cw::app {
namespace {

TEST(EndNoticeTest, NamesTheFileOrSumsUpInEitherLanguage) {
  using i18n::Language;
  // An error with text, and one with none, so that the single-task body can be checked both with
  // the error's first line and with the plain failure word.
  const Ended ok{"a.mp4", true, ""};
  const Ended bad{"b.mkv", false, "转码失败: exit status 1"};
  const Ended bare{"c.mov", false, ""};
  // In the list cases at most five lines are listed, and the rest are counted on a last line:
  // seven ends list five and count two more, while six ends list five and count one more.
  struct Case {
    const char* name;
    Language language;
    std::vector<Ended> ended;
    NoticeText want;
  } cases[] = {
      {"one done", Language::Chinese, {ok}, {"任务完成: a.mp4", "已成功完成"}},
      {"one failed", Language::Chinese, {bad}, {"任务失败: b.mkv", "转码失败: exit status 1"}},
      {"one failed without a reason", Language::Chinese, {bare}, {"任务失败: c.mov", "失败"}},
      {"mixed", Language::Chinese, {ok, bad},
       {"2 个任务已结束: 1 个完成, 1 个失败", "完成 a.mp4\n失败 b.mkv"}},
      {"all done", Language::Chinese, {ok, ok, ok},
       {"3 个任务已结束: 全部完成", "完成 a.mp4\n完成 a.mp4\n完成 a.mp4"}},
      {"all failed", Language::Chinese, {bad, bare},
       {"2 个任务已结束: 全部失败", "失败 b.mkv\n失败 c.mov"}},
      {"more than five listed", Language::Chinese,
       {ok, bad, ok, ok, ok, bare, ok},
       {"7 个任务已结束: 5 个完成, 2 个失败",
        "完成 a.mp4\n失败 b.mkv\n完成 a.mp4\n完成 a.mp4\n完成 a.mp4\n另有 2 个"}},
      {"one done", Language::English, {ok}, {"Task finished: a.mp4", "Finished successfully"}},
      {"one failed without a reason", Language::English, {bare}, {"Task failed: c.mov", "Failed"}},
      {"all done", Language::English, {ok, ok},
       {"2 tasks have ended: all done", "Done a.mp4\nDone a.mp4"}},
      {"more than five listed", Language::English,
       {ok, bare, ok, ok, ok, bare},
       {"6 tasks have ended: 4 done, 2 failed",
        "Done a.mp4\nFailed c.mov\nDone a.mp4\nDone a.mp4\nDone a.mp4\nand 1 more"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The language is set before each call because EndNotice picks its wording when it is called.
    i18n::SetLanguage(c.language);
    NoticeText got = EndNotice(c.ended);
    EXPECT_EQ(got.Title, c.want.Title);
    EXPECT_EQ(got.Body, c.want.Body);
  }
  i18n::SetLanguage(Language::Chinese);
}

TEST(EndNoticeTest, EndsCloseTogetherShareOneNotification) {
  using namespace std::chrono_literals;
  // Ends within 2 s of the previous end share a notification.
  EndNotices notices(2s);
  // lastEnd_ starts at the clock's zero point; placing t0 100 s later keeps the first end far
  // outside the two-second window measured from it.
  auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  // The input file is given with its folder, and only its file name is expected in the
  // notification.
  auto payload = [](const char* status, const char* file, const char* error = "") {
    return Json{{"id", "x"}, {"status", status}, {"inputFile", file}, {"error", error}};
  };
  // Not an end, or an end by the user's hand: nothing.
  for (const char* status : {"pending", "queued", "running", "canceled"})
    EXPECT_FALSE(notices.Take(payload(status, "/v/a.mp4"), t0)) << status;
  // A payload that is a bare string rather than an object also yields nothing.
  EXPECT_FALSE(notices.Take(Json("done"), t0));

  // There is no earlier notification yet, so the first end does not replace one.
  auto first = notices.Take(payload("done", "/v/a.mp4"), t0);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->Replace);
  EXPECT_EQ(first->Text.Title, "任务完成: a.mp4");

  // This end comes 1500 ms after the first, inside the 2 s window, so it replaces the first
  // notification with a two-task summary.
  auto second = notices.Take(payload("failed", "/v/b.mkv", "转码失败: x\nffmpeg stderr:\n..."), t0 + 1500ms);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->Replace);
  EXPECT_EQ(second->Text.Title, "2 个任务已结束: 1 个完成, 1 个失败");

  // Counted from the last end, not the first.
  auto third = notices.Take(payload("done", "/v/c.mov"), t0 + 3400ms);
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->Replace);
  EXPECT_EQ(third->Text.Body, "完成 a.mp4\n失败 b.mkv\n完成 c.mov");

  // This end is 6.6 s after the last one, so a new batch starts: there is no replace, and the
  // wording is the single-task form.
  auto later = notices.Take(payload("failed", "/v/d.ts", "转码失败: x\nmore"), t0 + 10s);
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->Replace);
  EXPECT_EQ(later->Text.Title, "任务失败: d.ts");
  // Only the error's text before its first newline becomes the body.
  EXPECT_EQ(later->Text.Body, "转码失败: x");
}

}  // namespace
}  // namespace cw::app
