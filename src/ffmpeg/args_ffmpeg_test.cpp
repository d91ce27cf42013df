// The builders' lists run through the real ffmpeg on media made here: the escapes and the mended
// options must be what ffmpeg actually reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "ffmpeg/args.hpp"

namespace cw::ffmpeg {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Wraps a string in single quotes for a POSIX shell, so that run() hands it to the tool as one
// argument whatever characters it holds; inside single quotes only the quote itself is special.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // A quote cannot stand inside single quotes, so it closes the quoted run, adds an escaped
    // quote and opens a new run: a'b becomes 'a'\''b'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Runs `tool` with `args` (each one argument), output and errors into `log`; true on exit 0.
bool run(const std::string& tool, const Args& args, const fs::path& log) {
  // -nostdin keeps ffmpeg from reading the terminal while the tests run; ffprobe is started
  // without it, on the next line.
  std::string cmd = tool + " -nostdin -hide_banner";
  if (tool == "ffprobe") cmd = tool + " -hide_banner";
  for (const auto& a : args) cmd += " " + shellQuote(a);
  // Output and errors both go to the log, so a failed assertion can print what the tool said; the
  // log path is quoted like any argument.
  cmd += " >" + shellQuote(log.string()) + " 2>&1";
  // Only an exit status of exactly 0 counts, so a missing tool and a failed run both come back
  // false.
  return std::system(cmd.c_str()) == 0;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Binary mode writes the "\n" line ends and the non-ASCII bytes of the samples unchanged on every
// platform.
void writeFile(const fs::path& p, std::string_view text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// One cue of 0.9 s in plain ASCII, shorter than the 1 s clip, so the cue is shown inside it.
const char* kSrt = "1\n00:00:00,000 --> 00:00:00,900\nHello\n\n";
// "你好世界" in GBK.
const char* kGbkSrt = "1\n00:00:00,000 --> 00:00:00,900\n\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7\n\n";

// The same line in an ASS file, positioned.
const char* kGbkAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
    "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
    "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,"
    "1,0,2,10,10,10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.00,0:00:00.90,Default,,0,0,0,,{\\pos(100,50)}"
    "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7\n";

// Shared by every test below: one temporary folder and one 1 s, 320x240, 10 fps H.264 clip, both
// made once per suite, plus a check that ffmpeg and ffprobe can be run.
class RealFFmpeg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::random_device rd;
    // A random suffix keeps two runs of the suite from sharing, or deleting, each other's folder.
    dir_ = fs::temp_directory_path() / ("cw-args-" + std::to_string(rd()));
    fs::create_directories(dir_);
    // The /dev/null redirection is POSIX shell syntax; on Windows SetUp skips each test before
    // this result is read.
    haveTools_ = std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
                 std::system("ffprobe -version >/dev/null 2>&1") == 0;
    if (!haveTools_) return;
    // lavfi's testsrc2 makes the clip, so the tests need no media files on disk; ultrafast keeps
    // the encode short.
    clipOk_ = run("ffmpeg",
                  {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=10:d=1", "-c:v", "libx264", "-preset",
                   "ultrafast", (dir_ / "clip.mkv").string()},
                  dir_ / "clip.log");
  }
  // The error_code overload keeps a failed removal from throwing out of the suite's teardown.
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "needs a Windows build of ffmpeg, and none is installed here";
#endif
    // Missing tools fail the test instead of skipping it, so a machine without ffmpeg cannot pass
    // without running these checks.
    if (!haveTools_) GTEST_FAIL() << "needs ffmpeg and ffprobe: apt-get install ffmpeg";
    // Every test reads clip.mkv; if making it failed, the clip's log says why.
    ASSERT_TRUE(clipOk_) << readFile(dir_ / "clip.log");
  }

  // Stream entries of `file` as ffprobe reports them.
  static Json probeStreams(const fs::path& file) {
    // One probe file serves every call and each call overwrites it.
    fs::path out = dir_ / "probe.json";
    if (!run("ffprobe",
             {"-v", "error", "-show_entries",
              "stream=codec_name,codec_type,width,height,r_frame_rate", "-of", "json",
              file.string()},
             out))
      return Json();
    // A failed probe or parse gives an empty Json, and the callers' size checks then fail and
    // print its dump.
    auto j = ParseJson(readFile(out));
    return j ? (*j)["streams"] : Json();
  }

  // Copying audio cannot fail here, since the clip has no audio stream.
  static EncodeSettings fastX264() {
    EncodeSettings s;
    s.VideoCodec = "libx264";
    s.Preset = "ultrafast";
    s.AudioCodec = "copy";
    return s;
  }

  // Static, so that SetUpTestSuite and the static helpers can reach them before any test object
  // exists.
  static inline fs::path dir_;
  static inline bool haveTools_ = false;
  static inline bool clipOk_ = false;
};

// Each name puts one awkward mark into both the folder and the file name, so a wrong escape in
// either part of the path makes ffmpeg fail to open the file.
TEST_F(RealFFmpeg, BurnInOpensSubtitleFilesWithAwkwardNames) {
  const fs::path clip = dir_ / "clip.mkv";
  struct Name {
    std::string folder, file;
  };
  std::vector<Name> names;
  // The marks that mean something to the filter parser (' : = , [ ] ;), a %, a backslash (an
  // ordinary name character on POSIX), non-ASCII text, and several of them mixed in one name.
  for (std::string mark : {" ", "'", ":", "=", ",", "[x]", ";", "%", "\\", "字幕", "a'b:c=d\\e"})
    names.push_back({"d" + mark + "x", "s" + mark + "t.srt"});
  // A leading space in the folder and a trailing space in the file name check that white space at
  // the ends of the path is not trimmed.
  names.push_back({" lead", "trail.srt "});
  for (const auto& n : names) {
    SCOPED_TRACE(n.file);
    fs::path folder = dir_ / n.folder;
    fs::create_directories(folder);
    fs::path sub = folder / n.file;
    writeFile(sub, kSrt);
    // A style part after the path shows that the path ended where it should.
    std::vector<SubTrack> subs{{"external", 0, sub.string(), "", 6, 20}};
    fs::path out = folder / "out.mkv", log = folder / "burn.log";
    EXPECT_TRUE(
        run("ffmpeg", BuildSubtitleArgs(clip.string(), out.string(), subs, "", fastX264()), log))
        << readFile(log);
  }
}

TEST_F(RealFFmpeg, BurnInReadsASubtitleFileInItsCharset) {
  fs::path sub = dir_ / "gbk_burn.srt";
  writeFile(sub, kGbkSrt);
  std::vector<SubTrack> subs{{"external", 0, sub.string(), "", 2, 10}};
  const std::string clip = (dir_ / "clip.mkv").string(), out = (dir_ / "gbk_burn.mkv").string();
  fs::path log = dir_ / "gbk_burn.log";
  // Read as UTF-8, the text is refused (the line is dropped, or the filter gives up).
  run("ffmpeg", BuildSubtitleArgs(clip, out, subs, "", fastX264()), log);
  EXPECT_NE(readFile(log).find("Invalid UTF-8"), std::string::npos) << readFile(log);

  // The same burn-in with GBK named for the file adds the filter's charenc option, and the warning
  // must then be gone from the log.
  ASSERT_TRUE(run("ffmpeg",
                  BuildSubtitleArgs(clip, out, subs, "", fastX264(), {{sub.string(), "GBK"}}), log))
      << readFile(log);
  EXPECT_EQ(readFile(log).find("Invalid UTF-8"), std::string::npos) << readFile(log);
}

TEST_F(RealFFmpeg, RemuxStoresSubtitleTextConverted) {
  fs::path gbkSrt = dir_ / "gbk_remux.srt", gbkAss = dir_ / "gbk_remux.ass",
           utf8 = dir_ / "utf8_remux.srt";
  writeFile(gbkSrt, kGbkSrt);
  writeFile(gbkAss, kGbkAss);
  writeFile(utf8, kSrt);
  const std::string clip = (dir_ / "clip.mkv").string();
  struct Case {
    const char* name;
    const char* format;
    std::vector<std::int64_t> map;
    fs::path gbk;
    const char* wantCodec;  // of the GBK file's stream, the second subtitle stream
    const char* wantText;   // in that stream, read back in its own format
  } cases[] = {
      {"mkv keeping every stream", "mkv", {}, gbkSrt, "subrip", "你好世界"},
      {"mkv with chosen streams", "mkv", {0}, gbkSrt, "subrip", "你好世界"},
      {"ASS stays ASS", "mkv", {}, gbkAss, "ass", "{\\pos(100,50)}你好世界"},
      {"mov", "mov", {}, gbkSrt, "mov_text", "你好世界"},
      {"mp4", "mp4", {0}, gbkSrt, "mov_text", "你好世界"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path out = dir_ / (std::string("remux.") + c.format), log = dir_ / "remux.log";
    // The GBK file alone is named in the charsets, so the UTF-8 file, the first subtitle stream,
    // is copied and the GBK file, the second, is converted to text.
    Args args = BuildRemuxArgs(clip, out.string(), "", c.format, c.map,
                               {utf8.string(), c.gbk.string()}, {}, {{c.gbk.string(), "GBK"}},
                               {{0, "video", "h264"}});
    ASSERT_TRUE(run("ffmpeg", args, log)) << readFile(log);
    Json streams = probeStreams(out);
    // Three streams: the clip's video and one per subtitle file; the map {0} takes only the video
    // from the main input.
    ASSERT_EQ(streams.size(), 3u) << streams.dump();
    EXPECT_EQ(streams[0]["codec_type"], "video");
    EXPECT_EQ(streams[2]["codec_type"], "subtitle");
    EXPECT_EQ(streams[2]["codec_name"], c.wantCodec);

    // An ASS stream is read back as ASS, so that its override tag such as \pos is still in the
    // text that is searched.
    const char* textFormat = std::string_view(c.wantCodec) == "ass" ? "ass" : "srt";
    fs::path text = dir_ / (std::string("remux_out.") + textFormat);
    // -map 0:s:1 picks the GBK file's stream, and writing it out as text shows what bytes it now
    // holds.
    ASSERT_TRUE(run("ffmpeg",
                    {"-y", "-i", out.string(), "-map", "0:s:1", "-f", textFormat, text.string()},
                    log))
        << readFile(log);
    // The wanted text is UTF-8 in this source, so finding it shows that the GBK bytes were
    // converted.
    EXPECT_NE(readFile(text).find(c.wantText), std::string::npos) << readFile(text);
  }
}

TEST_F(RealFFmpeg, EncodeScalesToAnEvenWidthAndKeepsNtscRates) {
  fs::path big = dir_ / "big.mkv", log = dir_ / "encode.log";
  ASSERT_TRUE(run("ffmpeg",
                  {"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=5:d=1", "-c:v", "libx264", "-preset",
                   "ultrafast", big.string()},
                  log))
      << readFile(log);
  // From 1280x720: height 480 gives a width of 1280*480/720 = 853.3, which the encode makes the
  // even 854; width 426 gives 720*426/1280 = 239.6, made 240; 0 and 0 keep the size.
  struct Case {
    std::int64_t width, height;
    double fps;
    int wantW, wantH;
    const char* wantRate;
  } cases[] = {
      {0, 480, 23.976, 854, 480, "24000/1001"},
      {426, 0, 29.97, 426, 240, "30000/1001"},
      {0, 0, 25, 1280, 720, "25/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantRate);
    EncodeSettings s = fastX264();
    s.Width = c.width;
    s.Height = c.height;
    s.FPS = c.fps;
    fs::path out = dir_ / "scaled.mkv";
    ASSERT_TRUE(run("ffmpeg", BuildEncodeArgs(big.string(), out.string(), "", s), log))
        << readFile(log);
    Json streams = probeStreams(out);
    ASSERT_EQ(streams.size(), 1u) << streams.dump();
    EXPECT_EQ(streams[0]["width"], c.wantW);
    EXPECT_EQ(streams[0]["height"], c.wantH);
    // r_frame_rate is an exact fraction, so 24000/1001 shows that 23.976 became the NTSC rate and
    // not a rounded decimal one.
    EXPECT_EQ(streams[0]["r_frame_rate"], c.wantRate);
  }
}

}  // namespace
}  // namespace cw::ffmpeg
