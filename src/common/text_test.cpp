#include "common/text.hpp"

#include <gtest/gtest.h>

namespace cw::text {
namespace {

TEST(SplitLines, LineFeedsWithOptionalCarriageReturn) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"a\r\nb\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"", {}},
      {"a", {"a"}},
      {"\n", {""}},
      {"a\r\r\nb", {"a\r", "b"}},  // only the return right before the feed goes
      {"a\rb", {"a\rb"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(SplitLines(c.text), c.want);
  }
}

TEST(Trim, SpacesTabsAndLineEnds) {
  EXPECT_EQ(Trim(" \t\r\nAMD Ryzen 7   \r\n"), "AMD Ryzen 7");
  EXPECT_EQ(Trim(" \t \r\n"), "");
  EXPECT_EQ(Trim("a\vb"), "a\vb");
  EXPECT_EQ(Trim("\va\v"), "\va\v");  // only the four listed characters
}

TEST(ContainsWord, NeedsSpaceOrLineBoundaryOnBothSides) {
  struct Case {
    std::string text, word;
    bool want;
  } cases[] = {
      {"x h264_qsv\r\n", "h264_qsv", true},
      {"x\th264_qsv\r\n", "h264_qsv", false},  // a tab is no boundary
      {"x h264_qsvx", "h264_qsv", false},
      {"h264_qsv", "h264_qsv", true},
      {"\nh264_qsv\r", "h264_qsv", true},
      {"(h264_qsv)", "h264_qsv", false},
      {"x my_h264_nvenc h264_nvenc", "h264_nvenc", true},  // first hit inside a word, later whole
      {"h264_nvenc_x", "h264_nvenc", false},
      {"h264", "h264_nvenc", false},
      {"anything", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " / " + c.word);
    EXPECT_EQ(ContainsWord(c.text, c.word), c.want);
  }
  EXPECT_TRUE(WordIn(" V....D hevc_amf  AMD", {"h264_amf", "hevc_amf"}));
  EXPECT_FALSE(WordIn(" V....D av1_amf  AMD", {"h264_amf", "hevc_amf"}));
}

TEST(Lower, AsciiOnly) {
  EXPECT_EQ(Lower("AbC.MKV"), "abc.mkv");
  EXPECT_EQ(Lower("\xc3\x84"), "\xc3\x84");  // bytes of other characters stay as they are
}

}  // namespace
}  // namespace cw::text
