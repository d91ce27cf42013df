/*
 * Checks DefaultOutputPath against a table of inputs, output folders and rules with a fixed date,
 * then CodecTag's table and fallback, and PageRule's choice of rule.
 */
#include "cli/naming.hpp"

#include <gtest/gtest.h>

namespace cw::cli {
namespace {

// The rows of the page's outputPath tests that the command line meets too.
TEST(CliNaming, OutputPathsAsThePageProposesThem) {
  // Rows cover mixed separators (Windows joins "C:/v" with a backslash), a backslash that is an
  // ordinary character off Windows, leading-dot names, repeated placeholders where only the first
  // is filled, and an empty codec that leaves "{codec}" in place.
  const struct {
    const char* input;
    const char* dir;
    const char* rule;
    const char* codec;
    const char* ext;
    bool windows;
    const char* want;
  } cases[] = {
      {"D:\\v\\clip.mov", "", "{name}_{codec}", "libx265", "mkv", true, "D:\\v\\clip_HEVC.mkv"},
      {"D:\\clips\\a.b.mkv", "", "{name}_{codec}", "libx264", "mkv", true, "D:\\clips\\a.b_H264.mkv"},
      {"D:\\v\\clip.mov", "E:\\out\\", "{name}_{codec}", "libx265", "mkv", true, "E:\\out\\clip_HEVC.mkv"},
      {"D:\\v\\clip.mov", "E:\\", "{name}_{codec}", "libx265", "mkv", true, "E:\\clip_HEVC.mkv"},
      {"C:/v/clip.mp4", "", "{name}_{codec}", "libx265", "mkv", true, "C:/v\\clip_HEVC.mkv"},
      {"D:\\v\\clip.mp4", "", "{name}-{name}-{codec}-{codec}", "libx265", "mkv", true, "D:\\v\\clip-{name}-HEVC-{codec}.mkv"},
      {"D:\\v\\clip.mp4", "", "{name}_copy_{codec}", "", "mkv", true, "D:\\v\\clip_copy_{codec}.mkv"},
      {"clip.mp4", "", "{name}_{codec}", "libx265", "mkv", true, "clip_HEVC.mkv"},
      {"D:\\v\\.hidden", "", "{name}_{codec}", "libx265", "mkv", true, "D:\\v\\.hidden_HEVC.mkv"},
      {"D:\\v\\.hidden.mp4", "", "{name}_{codec}", "libx265", "mkv", true, "D:\\v\\.hidden_HEVC.mkv"},
      {"/home/u/a\\b.mp4", "", "{name}_{codec}", "libx265", "mkv", false, "/home/u/a\\b_HEVC.mkv"},
      {"/a/clip.mp4", "/srv/out/", "{name}_{codec}", "libx265", "mkv", false, "/srv/out/clip_HEVC.mkv"},
      {"/a/clip.mp4", "/srv/out\\", "{name}_{codec}", "libx265", "mkv", false, "/srv/out\\/clip_HEVC.mkv"},
      {"/a/clip.mp4", "/", "{name}_{codec}", "libx265", "mkv", false, "/clip_HEVC.mkv"},
      {"/clip.mp4", "", "{name}_{codec}", "libx265", "mkv", false, "/clip_HEVC.mkv"},
      {"/a.d/clip", "", "{name}_{date}", "libx265", "mp4", false, "/a.d/clip_20250327.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Braced in OutputName's field order: Input, OutputDir, Rule, Codec, Ext, Date, Windows.
    EXPECT_EQ(DefaultOutputPath({c.input, c.dir, c.rule, c.codec, c.ext, "20250327", c.windows}), c.want);
  }
}

TEST(CliNaming, CodecTagsAndPageRules) {
  // The last four rows exercise the fallback: no table entry, "lib" stripped only as a prefix and
  // only once, and empty in gives empty out.
  const std::pair<const char*, const char*> tags[] = {
      {"libx264", "H264"},    {"hevc_nvenc", "HEVC-NV"}, {"av1_amf", "AV1-AMF"}, {"libvpx_vp9", "VP9"},
      {"h264_mf", "h264-mf"}, {"liblib", "lib"},         {"xlib_264", "xlib-264"}, {"", ""},
  };
  for (const auto& [encoder, tag] : tags) EXPECT_EQ(CodecTag(encoder), tag) << encoder;
  // An empty configured rule takes the fallback, which here has no "{codec}" to fill.
  EXPECT_EQ(PageRule("", "{name}_remux", "copy"), "{name}_remux");
  EXPECT_EQ(PageRule("{name}_{codec}", "{name}_remux", "copy"), "{name}_copy");
  // Only the first "{codec}" is fixed; the second stays as text.
  EXPECT_EQ(PageRule("{codec}{codec}", "{name}_burn", "burn"), "burn{codec}");
}

}  // namespace
}  // namespace cw::cli
