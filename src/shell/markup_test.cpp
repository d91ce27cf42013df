/*
 * Checks EscapeMarkup against a table: non-ASCII text, tabs and newlines pass unchanged, while
 * markup characters and other control bytes become entities.
 */
#include "shell/markup.hpp"

#include <gtest/gtest.h>

namespace cw::shell {
namespace {

// The last case splits its literal so that \x01 does not take in the b.
TEST(MarkupTest, EscapesWhatMarkupWouldRead) {
  struct Case {
    std::string_view text;
    const char* want;
  } cases[] = {
      {"plain 视频.mp4", "plain 视频.mp4"},
      {"<b>x</b> & <a href=\"http://h\">y</a>",
       "&lt;b&gt;x&lt;/b&gt; &amp; &lt;a href=&quot;http://h&quot;&gt;y&lt;/a&gt;"},
      {"it's &amp;", "it&#39;s &amp;amp;"},
      {"完成 a.mp4\n失败 b\tc", "完成 a.mp4\n失败 b\tc"},
      {std::string_view("a\x01" "b\x1b", 4), "a&#x1;b&#x1b;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(EscapeMarkup(c.text), c.want);
  }
}

}  // namespace
}  // namespace cw::shell
