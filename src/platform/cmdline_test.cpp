/*
 * Table tests for the Windows command-line helpers: each case pairs an input with the exact text
 * wanted, and SCOPED_TRACE or a streamed path names the failing input. The cases pin down the
 * backslash rule, when quotes are added, and which program names count as starting directly.
 */
#include "platform/cmdline.hpp"

#include <gtest/gtest.h>

namespace cw::platform {
namespace {

TEST(WindowsCommandLineTest, Quote) {
  // Worked example: in a\"b the single backslash stands before a quote, so it becomes 1*2+1 = 3
  // backslashes before the escaped quote; in a\b it stands before a plain letter and stays as it
  // is. Shell characters such as % & | < > ^ are left unquoted and unescaped.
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
  // With no arguments no blank follows the program, and a name with no blank or quote is not
  // quoted.
  EXPECT_EQ(WindowsCommandLine("ffmpeg.exe", {}), "ffmpeg.exe");
}

// ".exe" alone is too short to hold a name before the extension, and "C:\t.exe\ffmpeg" fails
// because only the part after the last separator is looked at.
TEST(WindowsCommandLineTest, OnlyProgramFilesStartDirectly) {
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      {R"(C:\ffmpeg\bin\ffmpeg.exe)", true},
      {R"(C:\tools\FFPROBE.EXE)", true},
      {"C:/t/more.com", true},
      {R"(C:\t\clip&cmd&.bat)", false},
      {R"(C:\t\ffmpeg.cmd)", false},
      {R"(C:\t\ffmpeg.BaT)", false},
      // Windows drops trailing dots and blanks: this is the .bat file
      {R"(C:\t\x.bat. .)", false},
      {R"(C:\t\x.exe. )", true},
      {R"(C:\t\ffmpeg)", false},
      {R"(C:\t\ffmpeg.exe.bat)", false},
      {R"(C:\t.exe\ffmpeg)", false},
      {R"(C:\t\.exe)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWindowsProgramFile(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace cw::platform
