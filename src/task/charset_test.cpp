/*
 * Checks DetectTextCharset on in-memory samples (the forms FFmpeg reads by itself, empty text, and
 * one GBK subtitle), then DetectFileCharset on a file whose 1 MiB sample would end inside a UTF-8
 * character, and on a path whose file was removed.
 */
#include "task/charset.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace cw::task {
namespace {

// "1\n00:00:00,000 --> 00:00:02,000\n你好，世界。这是一个测试字幕。\n" in GBK.
const std::string kGbk =
    "1\n00:00:00,000 --> 00:00:02,000\n"
    "\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7\xa1\xa3\xd5\xe2\xca\xc7\xd2\xbb\xb8\xf6\xb2\xe2"
    "\xca\xd4\xd7\xd6\xc4\xbb\xa1\xa3\n";
const std::string kUtf8 = "1\n00:00:00,000 --> 00:00:02,000\n你好，世界。这是一个测试字幕。\n";

TEST(Charset, TellsTextsFFmpegWouldMisread) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* want;
  };
  // The UTF-16 case is built with an explicit length of 6 because its NUL bytes would end a plain
  // C string.
  const Case cases[] = {
      {"utf-8", kUtf8, ""},
      {"ascii", "1\n00:00:00,000 --> 00:00:01,000\nhello\n", ""},
      {"empty", "", ""},
      {"utf-8 with bom", "\xEF\xBB\xBF" + kUtf8, ""},
      {"utf-16le with bom", std::string("\xFF\xFE" "1\0\n\0", 6), ""},
      {"gbk", kGbk, "GB18030"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectTextCharset(c.bytes), c.want);
  }
}

TEST(Charset, FileSampleCutInsideACharacterStaysUtf8) {
  auto path = std::filesystem::temp_directory_path() / "cw-charset-test.srt";
  {
    std::ofstream out(path, std::ios::binary);
    // 3-byte characters with a one-byte lead, so the 1 MiB sample ends inside one.
    out << "xy";
    // That is 1,200,002 bytes; the 1,048,576-byte sample holds "xy", 349,524 whole characters and
    // two bytes of the next one, which DetectFileCharset drops.
    for (int i = 0; i < 400000; ++i) out << "字";
  }
  EXPECT_EQ(DetectFileCharset(path.string()), "");
  std::filesystem::remove(path);
  // The path no longer opens, so the result is empty.
  EXPECT_EQ(DetectFileCharset(path.string()), "");  // unreadable: leave it to ffmpeg
}

}  // namespace
}  // namespace cw::task
