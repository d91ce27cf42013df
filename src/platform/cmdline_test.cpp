#include "platform/cmdline.hpp"

#include <gtest/gtest.h>

namespace cw::platform {
namespace {

TEST(WindowsCommandLineTest, Quote) {
  const std::pair<const char*, const char*> cases[] = {
      {"abc", "abc"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      {"a\nb", "\"a\nb\""},
      {R"(a"b)", R"("a\"b")"},
      {R"(a\b)", R"(a\b)"},
      {R"(a\\b c)", R"("a\\b c")"},
      {R"(a b\)", R"("a b\\")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(C:\Program Files\clip\)", R"("C:\Program Files\clip\\")"},
      {R"(")", R"("\"")"},
      {R"(scale=1280:-2,subtitles='C\:/x y.srt')", R"("scale=1280:-2,subtitles='C\:/x y.srt'")"},
      {"%PATH%&|<>^", "%PATH%&|<>^"},
      {"中文 名字.mkv", "\"中文 名字.mkv\""},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(QuoteWindowsArg(in), want);
  }
}

TEST(WindowsCommandLineTest, WholeLine) {
  EXPECT_EQ(WindowsCommandLine(R"(C:\Program Files\ffmpeg\ffmpeg.exe)", {"-i", "in put.mp4", ""}),
            R"("C:\Program Files\ffmpeg\ffmpeg.exe" -i "in put.mp4" "")");
  EXPECT_EQ(WindowsCommandLine("ffmpeg.exe", {}), "ffmpeg.exe");
}

}  // namespace
}  // namespace cw::platform
