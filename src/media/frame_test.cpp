/*
 * Tests stream choice, the base64 data URL and the frame arguments on constructed inputs. It then
 * makes real media with ffmpeg and reads each picture back with ffprobe, including a file whose
 * video cannot be decoded and runs whose temporary folder is empty or missing.
 */
#include "media/frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "ffmpeg/frame.hpp"
#include "platform/fs.hpp"
#include "standin/standin.hpp"

namespace cw::media {
namespace {

StreamInfo stream(std::int64_t index, const char* type, bool cover = false) {
  StreamInfo s;
  s.Index = index;
  s.CodecType = type;
  s.AttachedPic = cover;
  return s;
}

TEST(FrameSourceTest, PicksMovingVideoThenCover) {
  // Times are 10 % of the duration: 20.0 s gives 2.0 and 10 s gives 1.0. An empty duration gives
  // the start, and a cover placed before a moving video loses to it.
  struct Case {
    const char* name;
    std::optional<std::vector<StreamInfo>> streams;
    const char* duration;
    std::optional<FrameSource> want;
  } cases[] = {
      {"video at 10 %", std::vector{stream(0, "video"), stream(1, "audio")}, "20.0",
       FrameSource{0, 2.0}},
      {"cover before the video", std::vector{stream(0, "video", true), stream(1, "video")},
       "10", FrameSource{1, 1.0}},
      {"audio with cover", std::vector{stream(0, "audio"), stream(1, "video", true)}, "180",
       FrameSource{1, 0}},
      {"no duration: the start", std::vector{stream(0, "video")}, "", FrameSource{0, 0}},
      {"audio only", std::vector{stream(0, "audio")}, "3", std::nullopt},
      {"no stream list", std::nullopt, "3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MediaInfo info;
    info.Streams = c.streams;
    info.Format.Duration = c.duration;
    EXPECT_EQ(PickFrameSource(info), c.want);
  }
}

TEST(FrameSourceTest, DataURL) {
  // Covers no padding, one and two padding characters, and high bytes that must be read as
  // unsigned: 0xFF 0xD8 0xFF gives /9j/.
  struct Case {
    std::string_view data, want;
  } cases[] = {
      {"", "data:image/png;base64,"},       {"f", "data:image/png;base64,Zg=="},
      {"fo", "data:image/png;base64,Zm8="}, {"foo", "data:image/png;base64,Zm9v"},
      {"foob", "data:image/png;base64,Zm9vYg=="},
      {"\xff\xd8\xff", "data:image/png;base64,/9j/"},
  };
  for (const auto& c : cases) EXPECT_EQ(DataURL("image/png", c.data), c.want) << c.data;
}

// Whatever the file is called, ffmpeg reads it as a file; the picture goes to standard output,
// the one output of the run.
TEST(FrameArgsTest, NamesNeverBecomeOptionsOrProtocols) {
  // The input always gets a file: prefix, so "-x" and "pipe:1" are read as paths. -ss appears only
  // for a positive time, with three decimals. The scale filter caps the width at 320 and keeps the
  // height even.
  struct Case {
    const char* input;
    std::int64_t stream;
    double at;
    std::vector<std::string> want;
  } cases[] = {
      {"-x", 2, 1.25,
       {"-hide_banner", "-nostdin", "-v", "error", "-ss", "1.250", "-i", "file:-x", "-map", "0:2",
        "-frames:v", "1", "-an", "-sn", "-dn", "-vf", "scale=w='min(320,iw)':h=-2", "-c:v",
        "mjpeg", "-q:v", "4", "-f", "image2pipe", "pipe:1"}},
      {"pipe:1", 1, 0,
       {"-hide_banner", "-nostdin", "-v", "error", "-i", "file:pipe:1", "-map", "0:1",
        "-frames:v", "1", "-an", "-sn", "-dn", "-vf", "scale=w='min(320,iw)':h=-2", "-c:v",
        "mjpeg", "-q:v", "4", "-f", "image2pipe", "pipe:1"}},
      {"-", 0, -3,
       {"-hide_banner", "-nostdin", "-v", "error", "-i", "file:-", "-map", "0:0",
        "-frames:v", "1", "-an", "-sn", "-dn", "-vf", "scale=w='min(320,iw)':h=-2", "-c:v",
        "mjpeg", "-q:v", "4", "-f", "image2pipe", "pipe:1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ffmpeg::BuildFrameArgs(c.input, c.stream, c.at), c.want);
  }
}

// The real tools on media made here: the picture is checked by reading it back with ffprobe.
class RealFrameTest : public ::testing::Test {
 protected:
  // Builds every file once for the whole suite; the folder and executor are plain pointers that
  // live across all tests and are freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    ex_ = new ffmpeg::Executor({test::FindTool("ffmpeg"), test::FindTool("ffprobe")});
    // wide.mkv is 640x360 with audio, small.mkv is below the 320 cap, cover.mp3 is audio plus one
    // JPEG marked attached_pic, and plain.wav has no video.
    make({"-f", "lavfi", "-i", "testsrc2=d=3:s=640x360:r=25", "-f", "lavfi", "-i", "sine=d=3",
          "-c:v", "mpeg4", "-c:a", "aac", Path("wide.mkv")});
    make({"-f", "lavfi", "-i", "testsrc2=d=1:s=160x90:r=25", "-c:v", "mpeg4", Path("small.mkv")});
    make({"-f", "lavfi", "-i", "sine=d=2", "-f", "lavfi", "-i", "testsrc2=d=1:s=300x300", "-map",
          "0", "-map", "1", "-frames:v", "1", "-c:v", "mjpeg", "-disposition:v", "attached_pic",
          "-c:a", "libmp3lame", Path("cover.mp3")});
    make({"-f", "lavfi", "-i", "sine=d=2", "-c:a", "pcm_s16le", Path("plain.wav")});
    // Video for a fifth of a second in a ten second file: 10 % of the duration is past its end.
    make({"-f", "lavfi", "-i", "testsrc2=d=0.2:s=200x100:r=25", "-f", "lavfi", "-i",
          "sine=d=10", "-c:v", "mpeg4", "-c:a", "aac", Path("shortvideo.mkv")});
    // A video stream no decoder exists for: ffprobe still lists it, ffmpeg cannot read it.
    std::ifstream in(Path("small.mkv"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    // The Matroska codec ID is replaced by one of the same 15 bytes, so no element size changes
    // and the file still parses while no decoder matches it.
    auto at = bytes.find("V_MPEG4/ISO/ASP");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 15, "V_QQQQQ/ISO/ASP");
    std::ofstream(Path("nodecoder.mkv"), std::ios::binary) << bytes;
  }
  static void TearDownTestSuite() {
    delete ex_;
    delete dir_;
  }
  // A failed command returns only from make; the suite setup goes on with the next file.
  static void make(std::vector<std::string> args) {
    std::vector<std::string> all = {"-hide_banner", "-nostdin", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    auto r = ex_->RunSync(all);
    ASSERT_FALSE(r.Err) << r.Err->message() << "\n" << r.Output;
  }
  static std::string Path(const char* name) { return (dir_->Path() / name).string(); }

  // The picture of `name`, decoded from its data URL into a file and probed: "WxH codec".
  static std::string pictureOf(const char* name) {
    // Each step names its own failure in the returned text, so one EXPECT_EQ shows where a case
    // went wrong. Success gives ffprobe's csv line "codec,width,height".
    auto info = GetInfo(*ex_, Path(name));
    if (!info) return "probe: " + info.error().message();
    auto url = GetFrame(*ex_, Path(name), *info);
    if (!url) return "frame: " + url.error().message();
    if (url->empty()) return "none";
    const std::string head = "data:image/jpeg;base64,";
    if (!url->starts_with(head)) return "not a JPEG data URL";
    auto out = dir_->Path() / (std::string(name) + ".txt");
    std::ofstream(out) << url->substr(head.size());
    auto jpg = dir_->Path() / (std::string(name) + ".jpg");
    // The system base64 tool decodes the body of the data URL; both paths are single-quoted for
    // the shell.
    std::string cmd = "base64 -d '" + out.string() + "' > '" + jpg.string() + "'";
    if (std::system(cmd.c_str()) != 0) return "bad base64";
    auto p = ex_->Probe({"-v", "error", "-show_entries", "stream=width,height,codec_name", "-of",
                         "csv=p=0", jpg.string()});
    if (p.Err) return "unreadable picture";
    // Trailing line ends are dropped so the line compares exactly.
    std::string s = p.Output;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

  static test::TempDir* dir_;
  static ffmpeg::Executor* ex_;
};
test::TempDir* RealFrameTest::dir_ = nullptr;
ffmpeg::Executor* RealFrameTest::ex_ = nullptr;

TEST_F(RealFrameTest, PictureOfEachKindOfFile) {
  struct Case {
    // wide.mkv is scaled from 640x360 to width 320, giving 180. For shortvideo.mkv, 10 % of 10 s
    // is 1 s, past its 0.2 s of video, so the retry at 0 gives the 200x100 first frame. plain.wav
    // has no video and gives an empty URL.
    const char* name;
    std::string want;
  } cases[] = {
      {"wide.mkv", "mjpeg,320,180"},   // scaled down, aspect kept
      {"small.mkv", "mjpeg,160,90"},   // never enlarged
      {"cover.mp3", "mjpeg,300,300"},  // the cover
      {"shortvideo.mkv", "mjpeg,200,100"},  // nothing at 10 %: the first frame
      {"plain.wav", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pictureOf(c.name), c.want);
  }
}

TEST_F(RealFrameTest, CoverIsKnownByItsDisposition) {
  auto info = GetInfo(*ex_, Path("cover.mp3"));
  ASSERT_TRUE(info) << info.error().message();
  // The cover is the second stream; PickFrameSource takes it at 0 s because the stream before it
  // is audio.
  ASSERT_EQ(info->Streams->size(), 2u);
  EXPECT_FALSE(info->Streams->at(0).AttachedPic);
  EXPECT_TRUE(info->Streams->at(1).AttachedPic);
  EXPECT_EQ(PickFrameSource(*info), (FrameSource{1, 0}));
  // Only the cover stream carries a disposition in the JSON form.
  EXPECT_EQ(ToJson(*info)["streams"][1]["disposition"]["attached_pic"], 1);
  EXPECT_FALSE(ToJson(*info)["streams"][0].contains("disposition"));
}

TEST_F(RealFrameTest, UndecodableVideoFailsAndLeavesNothing) {
  auto info = GetInfo(*ex_, Path("nodecoder.mkv"));
  ASSERT_TRUE(info) << info.error().message();
  auto scratch = dir_->Path() / "scratch";
  std::filesystem::create_directories(scratch);
  // TMPDIR points at an empty folder for both runs, so any picture written through a temporary
  // file would remain there.
  auto before = platform::GetEnv("TMPDIR");
  ASSERT_TRUE(platform::SetEnv("TMPDIR", scratch.string()));
  auto url = GetFrame(*ex_, Path("nodecoder.mkv"), *info);
  auto good = GetFrame(*ex_, Path("wide.mkv"), *GetInfo(*ex_, Path("wide.mkv")));
  // Restored before the asserts, so a failing check cannot leave TMPDIR changed for later tests.
  ASSERT_TRUE(platform::SetEnv("TMPDIR", before));
  ASSERT_FALSE(url);
  // ffmpeg's own words come with the exit status, from the error stream kept apart.
  EXPECT_TRUE(url.error().message().starts_with("ffmpeg frame: exit status 1: "))
      << url.error().message();
  // The exit status comes first, then ffmpeg's own words from its error stream, which RunSplit
  // keeps apart from the picture on standard output.
  EXPECT_NE(url.error().message().find("Decoder (codec none) not found"), std::string::npos)
      << url.error().message();
  ASSERT_TRUE(good) << good.error().message();
  // Neither run leaves its temporary picture behind.
  EXPECT_TRUE(std::filesystem::is_empty(scratch));
}

// The picture never passes through a file: every kind of run leaves an empty temporary folder
// empty, and a temporary folder that does not exist is no obstacle.
TEST_F(RealFrameTest, NoTemporaryFileAtAll) {
  const char* names[] = {"wide.mkv", "cover.mp3", "shortvideo.mkv", "nodecoder.mkv"};
  std::vector<MediaInfo> infos;
  for (const char* name : names) {
    auto info = GetInfo(*ex_, Path(name));
    ASSERT_TRUE(info) << name << ": " << info.error().message();
    infos.push_back(*info);
  }
  auto empty = dir_->Path() / "empty-temp";
  auto missing = dir_->Path() / "missing-temp";
  std::filesystem::create_directories(empty);
  // Restored however the test ends, so no later test runs with a temporary folder that is gone.
  struct Restore {
    // The destructor restores all three variables even when an ASSERT returns early from the test
    // body.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    ~Restore() {
      for (const auto& [name, value] : saved) (void)platform::SetEnv(name, value);
    }
  } restore;
  // All three names are set because platforms differ in which variable they read for the temporary
  // folder.
  const char* vars[] = {"TMPDIR", "TEMP", "TMP"};
  for (const char* v : vars) restore.saved.emplace_back(v, platform::GetEnv(v));
  for (const auto& temp : {empty, missing}) {
    SCOPED_TRACE(temp.string());
    for (const char* v : vars) ASSERT_TRUE(platform::SetEnv(v, temp.string()));
    std::vector<std::string> got;
    for (std::size_t i = 0; i < std::size(names); ++i) {
      auto url = GetFrame(*ex_, Path(names[i]), infos[i]);
      if (!url) {
        got.push_back("error");
      } else {
        got.push_back(url->starts_with("data:image/jpeg;base64,/9j/") ? "jpeg" : *url);
      }
    }
    // nodecoder.mkv fails whichever folder is set, while the other three still give JPEG data
    // starting with the base64 of FF D8 FF.
    EXPECT_EQ(got, (std::vector<std::string>{"jpeg", "jpeg", "jpeg", "error"}));
    // No run may create the missing folder, and the empty one must stay empty.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(std::filesystem::is_empty(empty));
  }
}

}  // namespace
}  // namespace cw::media
