// Task runs with the real ffmpeg and ffprobe on media made here with lavfi; outputs are checked
// with ffprobe, burned text by the pixels it lights.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "media/probe.hpp"
#include "platform/fs.hpp"
#include "standin/media.hpp"
#include "standin/standin.hpp"
#include "task/manager.hpp"
#include "task/test_support.hpp"

namespace cw::task {
namespace {

namespace fs = std::filesystem;
using test::Get;
using test::Recorder;
using test::StatusIs;
using test::WaitUntil;
using test::WorkDirs;

// A SubRip file with one cue over the first five seconds; it becomes stream 2 of in.mkv and stream
// 1 of long.mkv, and once burned its text lights pixels on the black frame that BrightPixels
// counts.
const char* kSrt =
    "1\n00:00:00,000 --> 00:00:05,000\nHELLO THERE\n\n";
// One line drawn near the top-left corner by its \pos tag (PlayRes matches the picture).
const char* kPositionedAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
    "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
    "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Sans,28,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,"
    "0,2,10,10,10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\pos(60,50)}HELLO\n";
// The same text without a position: the style's alignment and margin place it.
const char* kPlainAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
    "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
    "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Sans,28,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,"
    "0,2,10,10,10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.00,0:00:05.00,Default,,0,0,0,,HELLO\n";
// "你好，世界" and more, in GBK.
const std::string kGbkSrt =
    "1\n00:00:00,000 --> 00:00:05,000\n"
    "\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7\xa1\xa3\xd5\xe2\xca\xc7\xd2\xbb\xb8\xf6\xb2\xe2"
    "\xca\xd4\xd7\xd6\xc4\xbb\xa1\xa3\n\n";

// Binary and truncating, so the bytes land exactly as given, with no newline translation, and any
// earlier file of that name is replaced.
void writeFile(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, which
// the cancel check on /proc relies on as "no children".
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Media shared by the tests: black 320x240 video with sine audio and two subtitle streams
// (stream 2 SubRip, stream 3 ASS with a positioned line), and files to add or burn.
class RealRun : public cw::test::RealMediaSuite<RealRun> {
 public:
  // Text recipes are written as they stand; lambda recipes return ffmpeg arguments and use m.File
  // to refer to files made from other recipes, so in.mkv needs sub.srt and pos.ass and long.mkv
  // needs sub.srt.
  static std::map<std::string, cw::test::Recipe> Recipes() {
    using Args = std::vector<std::string>;
    return {
        {"sub.srt", kSrt},
        {"pos.ass", kPositionedAss},
        {"plain.ass", kPlainAss},
        {"gbk.srt", kGbkSrt},
        {"ext.srt", "1\n00:00:00,000 --> 00:00:05,000\nEXTERNAL\n\n"},
        {"in.mkv",
         {[](cw::test::RealMedia& m) {
            // Four inputs mapped in order give video 0, audio 1, SubRip 2 and ASS 3; "-c:s:0 srt"
            // and "-c:s:1 ass" pick a codec per output subtitle, so the ASS line keeps its \pos
            // tag. At 25 fps for 2 s this makes 50 frames.
            return Args{"-f", "lavfi", "-i", "color=c=black:s=320x240:r=25:d=2", "-f", "lavfi",
                        "-i", "sine=d=2", "-i", m.File("sub.srt"), "-i", m.File("pos.ass"), "-map",
                        "0", "-map", "1", "-map", "2", "-map", "3", "-c:v", "libx264", "-preset",
                        "ultrafast", "-c:a", "aac", "-c:s:0", "srt", "-c:s:1", "ass"};
          }}},
        {"dub.m4a",
         {[](cw::test::RealMedia&) { return Args{"-f", "lavfi", "-i", "sine=f=880:d=2", "-c:a", "aac"}; }}},
        {"wide.mkv",
         {[](cw::test::RealMedia&) {
            // Only 5 frames (0.2 s at 25 fps) and no audio: enough to check the scaled size and
            // the frame rate without a long encode.
            return Args{"-f", "lavfi", "-i", "color=c=gray:s=1280x720:r=25:d=0.2", "-c:v",
                        "libx264", "-preset", "ultrafast"};
          }}},
        {"long.mkv",
         {[](cw::test::RealMedia& m) {
            // 20 s at 25 fps gives the 500 frames PausedEncodeEndsComplete expects; the moving
            // testsrc2 pattern keeps the slow presets busy long enough to pause or cancel a run
            // mid-way.
            return Args{"-f", "lavfi", "-i", "testsrc2=s=640x480:r=25:d=20", "-i", m.File("sub.srt"),
                        "-map", "0", "-map", "1", "-c:v", "libx264", "-preset", "ultrafast",
                        "-c:s", "srt"};
          }}},
    };
  }

 protected:
  // When the media could not be made, Ready is false and m_ stays null, which TearDown checks
  // before touching the manager.
  void SetUp() override {
    RealMediaSuite::SetUp();
    if (!Ready()) return;
    m_ = std::make_unique<Manager>(Exec());
    m_->SetEventCallback(rec_.Callback());
  }
  // Cancelling every task that is not final first lets WaitIdle return; a slow run left behind by
  // a failed assertion could otherwise outlast the 120 s wait.
  void TearDown() override {
    if (!m_) return;
    for (const auto& t : m_->List())
      if (!IsFinal(t.Status)) (void)m_->Cancel(t.ID);
    EXPECT_TRUE(m_->WaitIdle(std::chrono::seconds(120)));
  }

  // Outputs go in this test's own TempDir, kept apart from the shared media that In names.
  std::string Out(const std::string& name) const { return (out_.Path() / name).string(); }

  // Runs a task to its end and returns its record.
  Task RunToEnd(const Task& t) {
    // Waiting for idle after the status turns final lets the manager finish its work after that
    // change before the record and files are checked.
    auto id = m_->Add(t);
    EXPECT_TRUE(id.has_value());
    EXPECT_TRUE(m_->Start(*id));
    EXPECT_TRUE(WaitUntil([&] { return IsFinal(Get(*m_, *id).Status); }));
    EXPECT_TRUE(m_->WaitIdle(std::chrono::seconds(120)));
    return Get(*m_, *id);
  }

  // Ultrafast at CRF 30 keeps encodes short; tests override VideoCodec to force a failure or
  // Preset to slow a run.
  static ffmpeg::EncodeSettings FastX264() {
    ffmpeg::EncodeSettings s;
    s.VideoCodec = "libx264";
    s.AudioCodec = "aac";
    s.Preset = "ultrafast";
    s.CRF = 30;
    return s;
  }

  // Pixels brighter than mid-grey in the frame at 1 s: in the top-left quarter, the top half
  // and the bottom half.
  struct Lit {
    int corner = 0, top = 0, bottom = 0;
  };
  // ffmpeg seeks to 1 s and writes one frame as 8-bit grey, one byte per pixel, so a 320x240 input
  // gives 76800 bytes; other sizes fail the size check and get wrong coordinates. For example,
  // byte 16100 is x = 100, y = 50: it counts in top and corner.
  Lit BrightPixels(const std::string& video) {
    std::string raw = Out("frame.gray");
    auto r = Exec()->RunSync({"-y", "-v", "error", "-ss", "1", "-i", video, "-frames:v", "1",
                                "-f", "rawvideo", "-pix_fmt", "gray", raw});
    EXPECT_FALSE(r.Err) << r.Output;
    std::string px = readFile(raw);
    EXPECT_EQ(px.size(), 320u * 240u);
    Lit lit;
    for (std::size_t i = 0; i < px.size(); ++i) {
      // The cast matters: where char is signed, bytes of 128 and above would be negative and
      // always skipped.
      if (static_cast<unsigned char>(px[i]) < 128) continue;
      std::size_t x = i % 320, y = i / 320;
      (y < 120 ? lit.top : lit.bottom)++;
      if (x < 160 && y < 120) lit.corner++;
    }
    return lit;
  }

  // An entry naming a subtitle stream of the input by its index: 2 is the SubRip stream and 3 the
  // ASS stream of in.mkv.
  static ffmpeg::SubTrack Internal(std::int64_t index) {
    ffmpeg::SubTrack s;
    s.Source = "internal";
    s.Index = index;
    return s;
  }
  // An entry naming a subtitle file; an empty path is used only as a list entry that is not
  // burned.
  static ffmpeg::SubTrack External(const std::string& path) {
    ffmpeg::SubTrack s;
    s.Source = "external";
    s.FilePath = path;
    return s;
  }

  // A file run `t` kept in its work folder: named `name`, in a folder of the run's own name
  // beside the output, and gone with that folder.
  static void ExpectWorkFileGone(const Task& t, const std::string& path, const std::string& name) {
    // Checks the path's shape, file name, grandparent equal to the output's folder and parent
    // named with the run's prefix, and then that the parent is gone and WorkDirs finds no folder
    // left for the task.
    const fs::path p = platform::PathFromUtf8(path);
    EXPECT_EQ(p.filename(), name);
    EXPECT_EQ(p.parent_path().parent_path(), fs::path(t.OutputFile).parent_path());
    EXPECT_TRUE(p.parent_path().filename().string().starts_with(WorkDirOf(t.OutputFile, t.ID).prefix))
        << path;
    // symlink_status rather than status, so a link left in the folder's place would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(p.parent_path())));
    EXPECT_TRUE(WorkDirs(t.OutputFile, t.ID).empty());
  }

  cw::test::TempDir out_;
  Recorder rec_;
  std::unique_ptr<Manager> m_;
};

// Streams gives "type:codec" per stream; an mp4 output carries both input subtitles, the SubRip
// and the ASS, converted to mov_text.
TEST_F(RealRun, EncodeWithX264AndAac) {
  Task t;
  t.Type = "encode";
  t.InputFile = In("in.mkv");
  t.OutputFile = Out("enc.mp4");
  t.Encode = FastX264();
  Task got = RunToEnd(t);
  ASSERT_EQ(got.Status, "done") << got.Error;
  EXPECT_EQ(got.Progress.Percent, 100);
  EXPECT_EQ(Streams(got.OutputFile), (std::vector<std::string>{"video:h264", "audio:aac",
                                                               "subtitle:mov_text",
                                                               "subtitle:mov_text"}));
  EXPECT_FALSE(got.Logs.empty());
  EXPECT_FALSE(rec_.For(got.ID, "task:progress").empty());
}

// MapStreams picks input streams in the given order; the run then adds the subtitle files and
// after them the audio files, as each want list shows. In mkv the SubRip stays subrip, while mp4
// and mov convert it to mov_text.
TEST_F(RealRun, RemuxPicksStreamsAndAddsFiles) {
  struct Case {
    const char* format;
    std::vector<std::int64_t> streams;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"mkv", {0, 2}, {"video:h264", "subtitle:subrip", "subtitle:subrip", "audio:aac"}},
      {"mp4", {0, 1}, {"video:h264", "audio:aac", "subtitle:mov_text", "audio:aac"}},
      // mov needs the same subtitle conversion as mp4, else the remux fails.
      {"mov", {1, 0}, {"audio:aac", "video:h264", "subtitle:mov_text", "audio:aac"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Task t;
    t.Type = "remux";
    t.InputFile = In("in.mkv");
    t.OutputFile = Out(std::string("remux.") + c.format);
    t.Remux.OutputFormat = c.format;
    t.Remux.MapStreams = c.streams;
    t.Remux.SubFiles = std::vector<std::string>{In("ext.srt")};
    t.Remux.AudioFiles = std::vector<std::string>{In("dub.m4a")};
    Task got = RunToEnd(t);
    ASSERT_EQ(got.Status, "done") << got.Error;
    EXPECT_EQ(Streams(got.OutputFile), c.want);
  }
}

// The internal entry sits at index 1, behind an empty external one, so its extracted file is named
// after that index.
TEST_F(RealRun, BurnInternalStreamRemovesItsTemporaryFile) {
  Task t;
  t.Type = "burn_subtitle";
  t.InputFile = In("in.mkv");
  t.OutputFile = Out("burn.mp4");
  t.Encode = FastX264();
  t.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{External(""), Internal(2)};
  Task got = RunToEnd(t);
  ASSERT_EQ(got.Status, "done") << got.Error;
  // After the run the internal entry is recorded as an external file pointing at its extracted
  // copy in the work folder.
  const auto& entry = (*got.Subtitle.Subtitles)[1];
  EXPECT_EQ(entry.Source, "external");
  ExpectWorkFileGone(got, entry.FilePath, "sub_1.srt");
  // The burned stream is not also copied; the other subtitle is.
  EXPECT_EQ(Streams(got.OutputFile),
            (std::vector<std::string>{"video:h264", "audio:aac", "subtitle:mov_text"}));
  Lit lit = BrightPixels(got.OutputFile);
  EXPECT_GT(lit.top + lit.bottom, 0);  // the text is there
}

// Alignment 6 with MarginV 20 is passed to the subtitles filter as force_style; the file's own
// Alignment 2 would put the text in the bottom half, so lit pixels only in the top half prove the
// override.
TEST_F(RealRun, BurnExternalAssWithAlignmentAndMargin) {
  Task t;
  t.Type = "burn_subtitle";
  t.InputFile = In("in.mkv");
  t.OutputFile = Out("top.mp4");
  t.Encode = FastX264();
  ffmpeg::SubTrack s = External(In("plain.ass"));
  s.Alignment = 6;  // top centre; the file's own style says bottom centre
  s.MarginV = 20;
  t.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{s};
  Task got = RunToEnd(t);
  ASSERT_EQ(got.Status, "done") << got.Error;
  // The filter string is the argument right after "-vf" in the recorded command.
  auto vf = std::find(got.Args.begin(), got.Args.end(), "-vf");
  ASSERT_NE(vf, got.Args.end());
  EXPECT_NE(vf[1].find(":force_style='Alignment=6,MarginV=20'"), std::string::npos) << vf[1];
  Lit lit = BrightPixels(got.OutputFile);
  EXPECT_GT(lit.top, 0);
  EXPECT_EQ(lit.bottom, 0);
}

// Stream 3 is the ASS stream; it is extracted as sub_0.ass, keeping its own format, so \pos(60,50)
// survives and lands inside the corner region (x < 160, y < 120).
TEST_F(RealRun, InternalAssStreamKeepsItsPositions) {
  Task t;
  t.Type = "burn_subtitle";
  t.InputFile = In("in.mkv");
  t.OutputFile = Out("pos.mp4");
  t.Encode = FastX264();
  t.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{Internal(3)};
  Task got = RunToEnd(t);
  ASSERT_EQ(got.Status, "done") << got.Error;
  ExpectWorkFileGone(got, (*got.Subtitle.Subtitles)[0].FilePath, "sub_0.ass");
  // As SRT the line would lose its \pos and sit at the bottom centre.
  Lit lit = BrightPixels(got.OutputFile);
  EXPECT_GT(lit.corner, 0);
  EXPECT_EQ(lit.bottom, 0);
}

// An SRT line with no position is drawn at the bottom, so bottom pixels show the GBK bytes were
// read as text.
TEST_F(RealRun, GbkSubtitleFileIsReadInItsCharset) {
  Task burn;
  burn.Type = "burn_subtitle";
  burn.InputFile = In("in.mkv");
  burn.OutputFile = Out("gbk.mp4");
  burn.Encode = FastX264();
  burn.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{External(In("gbk.srt"))};
  Task burned = RunToEnd(burn);
  ASSERT_EQ(burned.Status, "done") << burned.Error;
  Lit lit = BrightPixels(burned.OutputFile);
  EXPECT_GT(lit.bottom, 0);  // read as UTF-8 the line is dropped and nothing is drawn
  for (const auto& line : burned.Logs) EXPECT_EQ(line.find("Invalid UTF-8"), std::string::npos);

  Task remux;
  remux.Type = "remux";
  remux.InputFile = In("in.mkv");
  remux.OutputFile = Out("gbk.mkv");
  remux.Remux.OutputFormat = "mkv";
  remux.Remux.SubFiles = std::vector<std::string>{In("gbk.srt")};
  Task muxed = RunToEnd(remux);
  ASSERT_EQ(muxed.Status, "done") << muxed.Error;
  std::string text = Out("gbk-out.srt");
  // "0:s:2" is the third subtitle stream of the remuxed output: the two from in.mkv come first and
  // the added file after them.
  auto r = Exec()->RunSync({"-y", "-v", "error", "-i", muxed.OutputFile, "-map", "0:s:2", text});
  ASSERT_FALSE(r.Err) << r.Output;
  EXPECT_NE(readFile(text).find("你好，世界。"), std::string::npos) << readFile(text);
}

// 1280x720 scaled to 480 high is 853.3 wide; only evenness is checked, as the exact rounding is
// the builder's choice. 23.976 is expected to come out as the exact rate 24000/1001.
TEST_F(RealRun, ScaleAndFrameRateGiveWhatEncodersAccept) {
  Task t;
  t.Type = "encode";
  t.InputFile = In("wide.mkv");
  t.OutputFile = Out("480.mp4");
  t.Encode = FastX264();
  t.Encode.Height = 480;  // 1280x720 to 480 high is 853.3 wide
  t.Encode.FPS = 23.976;
  Task got = RunToEnd(t);
  ASSERT_EQ(got.Status, "done") << got.Error;
  auto info = media::GetInfo(*Exec(), got.OutputFile);
  ASSERT_TRUE(info.has_value());
  ASSERT_TRUE(info->Streams && !info->Streams->empty());
  const auto& v = info->Streams->front();
  EXPECT_EQ(v.Height, 480);
  EXPECT_EQ(v.Width % 2, 0);
  EXPECT_EQ(v.FPS, "24000/1001");
}

// A text file as input fails at the probe, before any ffmpeg command is built, so Args stays empty
// and the message begins with the probe failure prefix.
TEST_F(RealRun, FailuresSayWhatWentWrong) {
  writeFile(out_.Path() / "not-media.mkv", "plain text, not a video\n");
  Task bad;
  bad.Type = "encode";
  bad.InputFile = (out_.Path() / "not-media.mkv").string();
  bad.OutputFile = Out("x.mp4");
  bad.Encode = FastX264();
  Task unreadable = RunToEnd(bad);
  EXPECT_EQ(unreadable.Status, "failed");
  EXPECT_EQ(unreadable.Error.rfind("读取文件信息失败: ", 0), 0u) << unreadable.Error;
  EXPECT_TRUE(unreadable.Args.empty());

  Task t;
  t.Type = "encode";
  t.InputFile = In("in.mkv");
  t.OutputFile = Out("y.mp4");
  t.Encode = FastX264();
  // An encoder ffmpeg does not know makes it exit with status 1; the message then carries the job
  // label, the exit status and ffmpeg's stderr, which names the encoder.
  t.Encode.VideoCodec = "no_such_encoder";
  Task failed = RunToEnd(t);
  EXPECT_EQ(failed.Status, "failed");
  EXPECT_EQ(failed.Error.rfind("转码失败: exit status 1\nffmpeg stderr:\n", 0), 0u) << failed.Error;
  EXPECT_NE(failed.Error.find("no_such_encoder"), std::string::npos) << failed.Error;

  // An output folder that does not exist: the work folder cannot be made there, nothing runs,
  // and the message says why.
  Task burn;
  burn.Type = "burn_subtitle";
  burn.InputFile = In("in.mkv");
  burn.OutputFile = Out("missing-dir/z.mp4");
  burn.Encode = FastX264();
  burn.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{Internal(2)};
  Task noDir = RunToEnd(burn);
  EXPECT_EQ(noDir.Status, "failed");
  EXPECT_EQ(noDir.Error.rfind("输出文件夹不存在: 请重新选择输出位置\n"
                              "字幕烧录失败: 无法创建临时文件夹: ", 0), 0u)
      << noDir.Error;
  EXPECT_NE(noDir.Error.find("missing-dir"), std::string::npos) << noDir.Error;
  EXPECT_TRUE(noDir.Args.empty());
  // With nothing extracted the entry is left as it was given.
  EXPECT_EQ((*noDir.Subtitle.Subtitles)[0].Source, "internal");

  // The extraction works but the main run fails: the temporary file goes all the same.
  burn.OutputFile = Out("w.mp4");
  burn.Encode.VideoCodec = "no_such_encoder";
  Task mainFails = RunToEnd(burn);
  EXPECT_EQ(mainFails.Status, "failed");
  EXPECT_EQ(mainFails.Error.rfind("字幕烧录失败: exit status 1\nffmpeg stderr:\n", 0), 0u)
      << mainFails.Error;
  ExpectWorkFileGone(mainFails, (*mainFails.Subtitle.Subtitles)[0].FilePath, "sub_0.srt");
}

// The output is a link to the input; the run is refused before any ffmpeg command, so the input
// keeps its size and its four streams.
TEST_F(RealRun, OutputThroughALinkToTheInputIsRefused) {
  fs::copy_file(In("in.mkv"), Out("mine.mkv"));
  fs::create_symlink(Out("mine.mkv"), Out("link.mkv"));
  auto size = fs::file_size(Out("mine.mkv"));
  Task t;
  t.Type = "remux";
  t.InputFile = Out("mine.mkv");
  t.OutputFile = Out("link.mkv");
  t.Remux.OutputFormat = "mkv";
  Task got = RunToEnd(t);
  EXPECT_EQ(got.Status, "failed");
  EXPECT_EQ(got.Error, "封装失败: output file is the input file");
  EXPECT_TRUE(got.Args.empty());
  EXPECT_EQ(fs::file_size(Out("mine.mkv")), size);
  EXPECT_EQ(Streams(Out("mine.mkv")).size(), 4u);
}

// Veryslow over 500 frames keeps the run going after its first reported frame, so the cancel lands
// mid-encode; the recorded statuses must be exactly pending, running, canceled.
TEST_F(RealRun, CancelledBurnLeavesNoChildAndNoFile) {
  Task t;
  t.Type = "burn_subtitle";
  t.InputFile = In("long.mkv");
  t.OutputFile = Out("slow.mp4");
  t.Encode = FastX264();
  t.Encode.Preset = "veryslow";
  t.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{Internal(1)};
  auto id = m_->Add(t);
  ASSERT_TRUE(id.has_value());
  ASSERT_TRUE(m_->Start(*id));
  ASSERT_TRUE(WaitUntil([&] { return Get(*m_, *id).Progress.Frame > 0; }));
  ASSERT_TRUE(m_->Cancel(*id));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(120)));
  EXPECT_EQ(Get(*m_, *id).Status, "canceled");
  EXPECT_EQ(rec_.Statuses(*id), (std::vector<std::string>{"pending", "running", "canceled"}));
  EXPECT_TRUE(WorkDirs(Out("slow.mp4"), *id).empty());
  // No child of this process is left, not even a zombie.
  for (const auto& task : fs::directory_iterator("/proc/self/task"))
    EXPECT_EQ(readFile(task.path() / "children"), "");
}

// An encode stopped for a while in the middle goes on where it stood: every frame arrives, and
// the pause is not counted as the run's time.
TEST_F(RealRun, PausedEncodeEndsComplete) {
  // ffprobe decodes the first video stream and prints its frame count in CSV; only the first line
  // is kept, without its line break.
  auto frames = [](const std::string& path) {
    auto r = Exec()->Probe({"-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    EXPECT_FALSE(r.Err) << r.Output;
    return std::string(r.Output.substr(0, r.Output.find_first_of("\r\n")));
  };
  Task t;
  t.Type = "encode";
  t.InputFile = In("long.mkv");
  t.OutputFile = Out("paused.mp4");
  t.Encode = FastX264();
  t.Encode.Preset = "medium";  // long enough to be paused halfway
  // Taken before Add, so wall spans the whole run including the 5 s pause; Elapsed at most wall −
  // 5 shows the pause is not counted (a 12 s wall allows at most 7 s).
  const auto wallStart = std::chrono::steady_clock::now();
  auto id = m_->Add(t);
  ASSERT_TRUE(id.has_value());
  ASSERT_TRUE(m_->Start(*id));
  ASSERT_TRUE(WaitUntil([&] { return Get(*m_, *id).Progress.Frame > 0; }));
  ASSERT_TRUE(m_->Pause(*id));
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(Get(*m_, *id).Status, "paused");
  ASSERT_TRUE(m_->Resume(*id));
  ASSERT_TRUE(WaitUntil([&] { return IsFinal(Get(*m_, *id).Status); }));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  Task got = Get(*m_, *id);
  ASSERT_EQ(got.Status, "done") << got.Error;
  EXPECT_EQ(frames(got.OutputFile), frames(t.InputFile));
  EXPECT_EQ(frames(t.InputFile), "500");
  EXPECT_GT(got.Progress.Elapsed, 0);
  EXPECT_LE(got.Progress.Elapsed, wall - 5);
}

// Links planted at the names runs used to write, at the output's name, and folders or links
// named like a work folder never make a run write anywhere but its own new folder: with "-y"
// ffmpeg would otherwise write through them. The output's link is replaced, not followed.
TEST_F(RealRun, PlantedLinksNeverRedirectTheWrite) {
  // One run that succeeds and one that fails, since a failed run must leave the planted links as
  // untouched as a finished one.
  const struct {
    const char* name;
    const char* encoder;
    const char* status;
  } cases[] = {{"done", "libx264", "done"}, {"failed", "no_such_encoder", "failed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own victim file and empty folder, so a write through any link shows up as
    // changed contents.
    const fs::path elsewhere = out_.Path() / fmt::format("elsewhere-{}", c.name);
    fs::create_directories(elsewhere / "folder");
    const fs::path victim = elsewhere / "victim.txt";
    writeFile(victim, "keep me");
    Task t;
    t.Type = "burn_subtitle";
    t.InputFile = In("in.mkv");
    t.OutputFile = Out(fmt::format("planted-{}.mp4", c.name));
    t.Encode = FastX264();
    t.Encode.VideoCodec = c.encoder;
    t.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{Internal(2)};
    auto id = m_->Add(t);
    ASSERT_TRUE(id.has_value());
    // The name is computed before Start so the planted folder and link carry the run's own prefix;
    // the run's random ending still keeps them from being its folder.
    const WorkDirName name = WorkDirOf(t.OutputFile, *id);
    const fs::path planted = out_.Path() / (name.prefix + "planted");
    const fs::path linked = out_.Path() / (name.prefix + "linked");
    fs::create_directory(planted);
    // Links to the victim at an older-style part name, at a temporary subtitle name beside the
    // output, inside the planted folder, and at the output itself.
    for (const fs::path& link :
         {out_.Path() / fmt::format(".planted-{}.part-{}.mp4", c.name, id->substr(0, 8)),
          fs::path(t.OutputFile + ".sub_0_tmp.srt"), planted / fs::path(t.OutputFile).filename(),
          planted / "sub_0.srt", fs::path(t.OutputFile)})
      fs::create_symlink(victim, link);
    fs::create_directory_symlink(elsewhere / "folder", linked);

    ASSERT_TRUE(m_->Start(*id));
    ASSERT_TRUE(WaitUntil([&] { return IsFinal(Get(*m_, *id).Status); }));
    ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(120)));
    Task got = Get(*m_, *id);
    EXPECT_EQ(got.Status, c.status) << got.Error;
    // Neither the victim nor the linked folder may have changed, and the link inside the planted
    // folder stays as it was.
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_TRUE(fs::is_empty(elsewhere / "folder"));
    EXPECT_EQ(fs::read_symlink(planted / "sub_0.srt"), victim);
    // The run's own folder is gone; what others put there is theirs.
    auto left = WorkDirs(t.OutputFile, *id);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<fs::path>{linked, planted}));
    // A finished run puts a real file where the output link was; a failed one leaves that link
    // pointing at the victim.
    if (got.Status == "done") {
      EXPECT_FALSE(fs::is_symlink(t.OutputFile));
      EXPECT_EQ(Streams(t.OutputFile).front(), "video:h264");
    } else {
      EXPECT_EQ(fs::read_symlink(t.OutputFile), victim);
    }
  }
}

// Each run works in a folder of its own, open to this user only, that goes with the run
// however it ends.
TEST_F(RealRun, WorkFolderIsPrivateAndGoesWithTheRun) {
  // Each case writes into a folder of its own, so the listing at the end sees only that run's
  // leftovers.
  const struct {
    const char* name;
    const char* input;
    const char* encoder;
    const char* preset;
    const char* status;
  } cases[] = {
      {"done", "in.mkv", "libx264", "ultrafast", "done"},
      {"failed", "in.mkv", "no_such_encoder", "ultrafast", "failed"},
      {"canceled", "long.mkv", "libx264", "veryslow", "canceled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = out_.Path() / c.name;
    fs::create_directory(folder);
    Task t;
    t.Type = "burn_subtitle";
    t.InputFile = In(c.input);
    t.OutputFile = (folder / "out.mp4").string();
    t.Encode = FastX264();
    t.Encode.VideoCodec = c.encoder;
    t.Encode.Preset = c.preset;
    // The SubRip stream is index 2 in in.mkv and index 1 in long.mkv.
    t.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{Internal(c.input == std::string("in.mkv") ? 2 : 1)};
    auto id = m_->Add(t);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(m_->Start(*id));
    // While the cancelled case runs there is exactly one work folder: a real folder, not a link,
    // with owner-only permissions, holding the part file at PartPath and the extracted sub_0.srt.
    if (std::string_view(c.status) == "canceled") {
      ASSERT_TRUE(WaitUntil([&] { return Get(*m_, *id).Progress.Frame > 0; }));
      auto dirs = WorkDirs(t.OutputFile, *id);
      ASSERT_EQ(dirs.size(), 1u);
      auto st = fs::symlink_status(dirs[0]);
      EXPECT_EQ(st.type(), fs::file_type::directory);
      EXPECT_EQ(st.permissions() & fs::perms::all, fs::perms::owner_all);
      EXPECT_TRUE(fs::is_regular_file(fs::path(PartPath(dirs[0].string(), t.OutputFile))));
      EXPECT_TRUE(fs::is_regular_file(dirs[0] / "sub_0.srt"));
      ASSERT_TRUE(m_->Cancel(*id));
    }
    ASSERT_TRUE(WaitUntil([&] { return IsFinal(Get(*m_, *id).Status); }));
    ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(120)));
    Task got = Get(*m_, *id);
    EXPECT_EQ(got.Status, c.status) << got.Error;
    // Afterwards the folder holds only out.mp4 when the run is done, and nothing at all otherwise:
    // no part file and no work folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, got.Status == "done" ? std::vector<std::string>{"out.mp4"}
                                          : std::vector<std::string>{});
  }
}

// Even i gives a remux and odd i an encode, all eight to mkv; each is started before any wait, so
// they run together.
TEST_F(RealRun, EightTasksAtOnce) {
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    Task t;
    t.Type = i % 2 ? "encode" : "remux";
    t.InputFile = In("in.mkv");
    t.OutputFile = Out(fmt::format("many{}.mkv", i));
    t.Encode = FastX264();
    t.Remux.OutputFormat = "mkv";
    auto id = m_->Add(t);
    ASSERT_TRUE(id.has_value());
    ids.push_back(*id);
  }
  for (const auto& id : ids) ASSERT_TRUE(m_->Start(id));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(120)));
  for (const auto& id : ids) {
    Task t = Get(*m_, id);
    SCOPED_TRACE(t.OutputFile);
    EXPECT_EQ(t.Status, "done") << t.Error;
    auto streams = Streams(t.OutputFile);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0], "video:h264");
    // A remux and an encode both keep all four streams.
    EXPECT_EQ(streams.size(), 4u);
  }
}

}  // namespace
}  // namespace cw::task
