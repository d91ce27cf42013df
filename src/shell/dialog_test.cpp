#include "shell/dialog.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

namespace cw::shell {
namespace {

TEST(DialogTest, WithFilterExtension) {
  struct Case {
    const char* path;
    const char* pattern;
    const char* want;
  };
  // Every case uses the default '/' separator, so in "/tmp/a\\b" the backslash belongs to the name
  // "a\\b". That name has no dot, so ".mp4" is added.
  const Case cases[] = {
      {"/tmp/out", "*.mp4", "/tmp/out.mp4"},
      {"/tmp/out.mkv", "*.mp4", "/tmp/out.mkv"},  // the user's own extension wins
      {"/tmp/out", "*.*", "/tmp/out"},            // "all files" adds nothing
      {"/tmp/out", "", "/tmp/out"},
      {"/tmp/out", "*.srt;*.ass", "/tmp/out.srt"},
      {"/tmp/out.", "*.mov", "/tmp/out.mov"},
      {"/tmp/.hidden", "*.mp4", "/tmp/.hidden.mp4"},  // a leading dot is no extension
      {"/tmp/v1.2/out", "*.mp4", "/tmp/v1.2/out.mp4"},  // a dot in a folder is no extension
      {"/tmp/a\\b", "*.mp4", "/tmp/a\\b.mp4"},
      {"", "*.mp4", ""},
      {"/tmp/out", "*", "/tmp/out"},
      {"/tmp/out", "*.m[kp]4", "/tmp/out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " with " + c.pattern);
    EXPECT_EQ(WithFilterExtension(c.path, c.pattern), c.want);
  }
}

TEST(DialogTest, WithFilterExtensionOnWindowsPaths) {
  // With "\\/" as separators, the last '\\' ends the folder "v1.2", so the folder's dot is not
  // read as an extension.
  EXPECT_EQ(WithFilterExtension("C:\\v1.2\\out", "*.mp4", "\\/"), "C:\\v1.2\\out.mp4");
  EXPECT_EQ(WithFilterExtension("C:\\v\\out.mkv", "*.mp4", "\\/"), "C:\\v\\out.mkv");
  EXPECT_EQ(WithFilterExtension("D:/v1.2/out", "*.mp4", "\\/"), "D:/v1.2/out.mp4");
}

TEST(DialogTest, WindowsFilters) {
  // The second filter trims to nothing on both sides of its ';' and is dropped. The third has no
  // name and takes its spec as one.
  const std::vector<FileFilter> in = {
      {"视频文件", "*.mp4; *.mkv ;;*.mov"},
      {"Nothing", " ; "},  // matches nothing: left out
      {"", "*.srt"},
      {"所有文件 (*.*)", "*.*"},
  };
  auto out = WindowsFilters(in);
  // Four filters go in and three come out: the empty one shifts the later filters down by one.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].Name, "视频文件");
  EXPECT_EQ(out[0].Spec, "*.mp4;*.mkv;*.mov");
  EXPECT_EQ(out[1].Name, "*.srt");
  EXPECT_EQ(out[1].Spec, "*.srt");
  EXPECT_EQ(out[2].Spec, "*.*");
  EXPECT_TRUE(WindowsFilters({}).empty());
}

TEST(DialogTest, DefaultExtension) {
  // Everything after the leading "*." counts, so "*.tar.gz" gives "tar.gz". " *.srt" is trimmed
  // before the check.
  const std::pair<const char*, const char*> cases[] = {
      {"*.mp4;*.mkv", "mp4"}, {" *.srt", "srt"}, {"*.*", ""},       {"*", ""},
      {"*.m[kp]4", ""},       {"", ""},          {"video.mp4", ""}, {"*.tar.gz", "tar.gz"},
  };
  for (const auto& [spec, want] : cases) {
    SCOPED_TRACE(spec);
    EXPECT_EQ(DefaultExtension(spec), want);
  }
}

TEST(DialogTest, SplitPatterns) {
  EXPECT_EQ(SplitPatterns("*.mp4;*.mkv;*.mov"), (std::vector<std::string>{"*.mp4", "*.mkv", "*.mov"}));
  EXPECT_EQ(SplitPatterns("*.*"), (std::vector<std::string>{"*.*"}));
  EXPECT_EQ(SplitPatterns(";; *.a ;"), (std::vector<std::string>{"*.a"}));
  EXPECT_TRUE(SplitPatterns("").empty());
}

// The page carries UTF-8 only: any other byte would come back as U+FFFD and name no file.
TEST(DialogTest, PathsThePageCannotCarryAreRefused) {
  EXPECT_EQ(PagePath("/v/电影 1.mkv").value_or(""), "/v/电影 1.mkv");
  // An empty path is valid UTF-8 and is returned unchanged.
  EXPECT_EQ(PagePath("").value_or("x"), "");
  // Each of these paths holds bytes that are not valid UTF-8, so SanitizeUtf8 changes it and
  // PagePath refuses it.
  for (std::string bad : {std::string("/v/caf\xE9.mkv"), std::string("/v/\xFF\xFE"),
                          std::string("/v/\xED\xA0\x80.mkv")}) {
    SCOPED_TRACE(bad);
    auto r = PagePath(bad);
    ASSERT_FALSE(r);
    // The translated message names the problem, and it also shows the readable part of the path.
    EXPECT_NE(r.error().message().find("非 UTF-8"), std::string::npos);
    EXPECT_NE(r.error().message().find("/v/"), std::string::npos);
    // The message is valid UTF-8 itself, because the path is shown in it only after sanitising.
    EXPECT_EQ(r.error().message(), SanitizeUtf8(r.error().message())) << "the message itself is text";
  }
}

}  // namespace
}  // namespace cw::shell
