// The preflight of a task: its output path, and what each container can carry, checked against
// remuxes of ordinary files with the real ffmpeg.

#include "task/preflight.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/fs.hpp"
#include "standin/media.hpp"
#include "standin/standin.hpp"
#include "task/manager.hpp"
#include "task/smartcut.hpp"
#include "task/test_support.hpp"

namespace cw::task {
namespace {

namespace fs = std::filesystem;

// Truncates any earlier content and writes in binary mode, so the file holds exactly `data`. The
// content only has to exist; nothing here reads it as media.
void writeFile(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// Flattens problems to strings and marks non-blocking ones with "notice: ". A single vector
// comparison then checks each problem's text, whether it blocks, and their order together.
std::vector<std::string> texts(const std::vector<Problem>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back((p.Blocking ? "" : "notice: ") + p.Text);
  return out;
}

// The smallest probe result these checks need: one h264 video stream at index 0, with no audio,
// subtitles or duration.
media::MediaInfo oneVideo() {
  media::MediaInfo info;
  media::StreamInfo v;
  v.Index = 0;
  v.CodecType = "video";
  v.CodecName = "h264";
  info.Streams = std::vector<media::StreamInfo>{v};
  return info;
}

// exists.mp4 already holds content, which makes an existing output a notice. folder.mp4 is a
// directory, which makes the output path a folder.
TEST(PreflightTest, OutputPath) {
  cw::test::TempDir dir;
  const fs::path d = dir.Path();
  writeFile(d / "in.mkv", "x");
  writeFile(d / "exists.mp4", "old");
  fs::create_directory(d / "folder.mp4");
  const std::string in = (d / "in.mkv").string();

  // A running task's output counts as taken. `finished` is a copy of it but done and writing
  // elsewhere, to show that a done task no longer holds its path.
  Task busy;
  busy.ID = "other";
  busy.Status = std::string(StatusRunning);
  busy.OutputFile = (d / "busy.mp4").string();
  Task finished = busy;
  finished.ID = "old";
  finished.Status = std::string(StatusDone);
  finished.OutputFile = (d / "finished.mp4").string();

  struct Case {
    const char* name;
    std::string output;
    std::vector<std::string> want;
  } cases[] = {
      {"a free name", (d / "out.mp4").string(), {}},
      {"no output", "", {"未指定输出文件"}},
      {"the input itself", in, {"输出文件不能与输入文件相同: " + in}},
      {"the input by another spelling", (d / "." / "in.mkv").string(),
       {"输出文件不能与输入文件相同: " + (d / "." / "in.mkv").string()}},
      {"a running task's output", busy.OutputFile,
       {"输出文件已被另一个任务使用: " + busy.OutputFile}},
      {"a finished task's output is free again", finished.OutputFile, {}},
      {"a missing folder", (d / "nope" / "o.mp4").string(),
       {"输出目录不存在: " + (d / "nope").string()}},
      {"an existing file is a notice", (d / "exists.mp4").string(),
       {"notice: 输出文件已存在，完成后将被替换: " + (d / "exists.mp4").string()}},
      {"a folder of that name", (d / "folder.mp4").string(),
       {"输出路径是一个文件夹: " + (d / "folder.mp4").string()}},
  };
  // Every case runs with both other tasks present. An empty `want` means no problem at all, not
  // even a notice.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Task t;
    t.Type = std::string(TypeEncode);
    t.InputFile = in;
    t.OutputFile = c.output;
    EXPECT_EQ(texts(CheckTask(t, oneVideo(), {busy, finished})), c.want);
  }

  Task t;
  t.Type = std::string(TypeEncode);
  t.InputFile = in;
  t.OutputFile = (d / "o.mp4").string();
  // A failed probe leaves only the probe's message, after the unreadable-input text. With a single
  // blocking problem, BlockingText is that text alone, with no "; " joining.
  auto unreadable = CheckTask(t, Fail("ffprobe: exit status 1"), {});
  EXPECT_EQ(texts(unreadable), (std::vector<std::string>{"无法读取输入文件: ffprobe: exit status 1"}));
  EXPECT_EQ(BlockingText(unreadable), "无法读取输入文件: ffprobe: exit status 1");
}

// The input is 20 seconds long. The codec is set to mpeg4 so that SmartCutRefusal returns a reason
// for the smart-cut case to expect.
TEST(PreflightTest, CutTimesOutsideTheInputAreRefusedByName) {
  cw::test::TempDir dir;
  writeFile(dir.Path() / "in.mkv", "x");
  media::MediaInfo info = oneVideo();
  info.Format.Duration = "20.000000";
  (*info.Streams)[0].CodecName = "mpeg4";
  // Asserted non-empty so the smart-cut row cannot pass by comparing two empty reasons.
  const std::string mpeg4Reason = SmartCutRefusal(info);
  ASSERT_FALSE(mpeg4Reason.empty());
  // Plain fields: one cross compiler warns of copying strings out of such a table.
  struct Case {
    const char* type;
    double start, end;
    const char* mode;
    std::vector<std::string> want;
  } cases[] = {
      {"encode", 5, 9.5, "", {}},
      {"encode", 0, 20, "", {}},  // the whole length, as shown
      {"burn_subtitle", 19.999, 0, "", {}},
      {"remux", 5, 0, "fast", {}},
      {"encode", -1, 5, "", {"开始时间不能为负数"}},
      {"encode", 20, 0, "", {"开始时间 00:00:20.000 不在输入之内 (输入长 00:00:20.000)"}},
      {"remux", 25, 30, "",
       {"开始时间 00:00:25.000 不在输入之内 (输入长 00:00:20.000)",
        "结束时间 00:00:30.000 超出了输入的长度 00:00:20.000"}},
      {"encode", 9, 5, "", {"开始时间须早于结束时间"}},
      {"burn_subtitle", 5, 5, "", {"开始时间须早于结束时间"}},
      {"encode", 5, 20.5, "", {"结束时间 00:00:20.500 超出了输入的长度 00:00:20.000"}},
      {"remux", 5, 9, "slow", {"无法识别的剪切方式: slow"}},
      {"encode", 5, 9, "slow", {}},  // encodes always cut exactly; the mode is not theirs
      {"remux", 5, 9, "smart", {"无法智能剪切: " + mpeg4Reason + "。可改用快速剪切 (从关键帧开始) 或转码"}},
      {"remux", 0, 9, "smart", {}},  // from the first picture a copy is exact already
  };
  // Only blocking problems are compared, so notices about the output do not count. The mkv target
  // and libx264 leave the cut times as the only thing under test. An end of 0 means no end: start
  // 19.999 with end 0 passes, while start 20 lies outside a 20-second input.
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {} {}", c.type, c.start, c.end, c.mode));
    Task t;
    t.Type = c.type;
    t.InputFile = (dir.Path() / "in.mkv").string();
    t.OutputFile = (dir.Path() / "out.mkv").string();
    t.Remux.OutputFormat = "mkv";
    t.Encode.VideoCodec = "libx264";
    // The cut is start, end, mode. The mode is checked only for remuxes, as the "slow" encode case
    // shows.
    t.Cut = ffmpeg::Cut{c.start, c.end, c.mode};
    std::vector<std::string> got;
    for (const auto& p : CheckTask(t, info, {}))
      if (p.Blocking) got.push_back(p.Text);
    EXPECT_EQ(got, c.want);
  }
}

// Only absolute paths of this machine reach ffmpeg: it would fetch a URL or read a protocol
// ("concat:", "subfile,") or take a leading "-" as an option.
TEST(PreflightTest, InputsMustBeLocalFiles) {
  // On Windows a colon in a name would name a stream of the file, so a space stands in. Elsewhere
  // the colon checks that a colon inside a file name is not taken for a protocol.
  cw::test::TempDir dir;
  const fs::path d = dir.Path();
  writeFile(d / "in.mkv", "x");
#ifdef _WIN32
  const char* subName = "a b.srt";  // a colon names a stream of the file there
#else
  const char* subName = "a:b.srt";
#endif
  writeFile(d / subName, "1");
  fs::create_directory(d / "folder.srt");
  const std::string in = (d / "in.mkv").string();
  const std::string sub = (d / subName).string();
  const std::string gone = (d / "gone.srt").string();
  const std::string folder = (d / "folder.srt").string();

  // Which of the task's fields receives the case's path.
  enum Slot { Input, Burned, AddedSub, AddedAudio };
  struct Case {
    Slot slot;
    std::string path;
    bool refused;
  } cases[] = {
      {Input, in, false},
      {Input, "http://example.com/in.mkv", true},
      {Input, "in.mkv", true},
      {Input, "-i", true},
      {Input, "concat:" + in + "|" + in, true},
      {Burned, sub, false},  // a colon after the first slash is part of a name
      {Burned, "http://example.com/a.srt", true},
      {Burned, "concat:" + sub, true},
      {Burned, "subfile,,start,0,end,10,,:" + sub, true},
      {Burned, "a.srt", true},
      {Burned, "-a.srt", true},
      {Burned, gone, true},    // nothing else looks at a burn-in's file
      {Burned, folder, true},
      {AddedSub, sub, false},
      {AddedSub, "https://example.com/a.srt", true},
      {AddedAudio, "file:" + in, true},
      {AddedAudio, "../a.m4a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Task t;
    // A burn-in path needs a burn-subtitle task, an input path an encode, and an added subtitle or
    // audio file a remux.
    t.Type = std::string(c.slot == Burned ? TypeBurnSubtitle : c.slot == Input ? TypeEncode : TypeRemux);
    t.InputFile = c.slot == Input ? c.path : in;
    t.OutputFile = (d / "o.mkv").string();
    // The noun that leads the expected refusal: input, subtitle or audio file.
    const char* what = "输入文件";
    if (c.slot == Burned) {
      what = "字幕文件";
      ffmpeg::SubTrack track;
      track.Source = "file";
      track.FilePath = c.path;
      t.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{track};
    } else if (c.slot == AddedSub) {
      what = "字幕文件";
      t.Remux.SubFiles = std::vector<std::string>{c.path};
    } else if (c.slot == AddedAudio) {
      what = "音频文件";
      t.Remux.AudioFiles = std::vector<std::string>{c.path};
    }
    // Only problems mentioning "本机" (this machine) are kept. Other checks on the same path, such
    // as a missing file, do not disturb the count.
    std::vector<Problem> local;
    for (auto& p : CheckTask(t, oneVideo(), {}))
      if (p.Text.find("本机") != std::string::npos) local.push_back(p);
    if (!c.refused) {
      EXPECT_EQ(texts(local), std::vector<std::string>{});
      continue;
    }
    // A refused path gives exactly one such problem, and it blocks. Its File names the path for
    // added and burned files, and stays empty when the input itself is at fault.
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].Text, std::string(what) + "必须是本机上的文件: " + c.path);
    EXPECT_TRUE(local[0].Blocking);
    EXPECT_EQ(local[0].File, c.slot == Input ? "" : c.path);
  }
}

// "a_H264.mp4" and "a_H264 (2).mp4" exist on disk, and "(3)" is the output of a pending task, so
// the first free name is "(4)". The done task's b.mkv does not exist and is not held, so it comes
// back as given. An empty path comes back empty.
TEST(PreflightTest, FreeOutputPath) {
  cw::test::TempDir dir;
  const fs::path d = dir.Path();
  auto at = [&](const char* name) { return (d / name).string(); };
  writeFile(d / "a_H264.mp4", "x");
  writeFile(d / "a_H264 (2).mp4", "x");
  Task waiting;
  waiting.Status = std::string(StatusPending);
  waiting.OutputFile = at("a_H264 (3).mp4");
  Task done = waiting;
  done.Status = std::string(StatusDone);
  done.OutputFile = at("b.mkv");
  EXPECT_EQ(FreeOutputPath(at("new.mp4"), {waiting}), at("new.mp4"));
  EXPECT_EQ(FreeOutputPath(at("a_H264.mp4"), {waiting}), at("a_H264 (4).mp4"));
  EXPECT_EQ(FreeOutputPath(at("b.mkv"), {done}), at("b.mkv"));
  EXPECT_EQ(FreeOutputPath("", {}), "");
}

// Without write permission the folder can be listed but not written. Windows and root ignore that,
// so the test is skipped there.
TEST(PreflightTest, ReadOnlyOutputFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's read-only attribute does not keep files out on Windows";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
#endif
  cw::test::TempDir dir;
  fs::path ro = dir.Path() / "ro";
  fs::create_directory(ro);
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
  Task t;
  t.Type = std::string(TypeEncode);
  // in.mkv is never created, yet the expected list holds only the folder's problem: the probe
  // result given here stands for the input.
  t.InputFile = (dir.Path() / "in.mkv").string();
  t.OutputFile = (ro / "o.mp4").string();
  EXPECT_EQ(texts(CheckTask(t, oneVideo(), {})),
            (std::vector<std::string>{"输出目录不可写: " + ro.string()}));
  // Full owner rights are given back so the folder is left as an ordinary one. EXPECT_EQ does not
  // abort, so this runs even when the check above fails.
  fs::permissions(ro, fs::perms::owner_all);
}

// Ordinary files made here with the real ffmpeg, as users have them.
class RealFiles : public cw::test::RealMediaSuite<RealFiles> {
 public:
  // Each entry is either a file's literal content or a lambda giving ffmpeg arguments. A lambda
  // uses m.File to name other entries: pgs.mkv and text.mp4 are built from subs.mkv.
  static std::map<std::string, cw::test::Recipe> Recipes() {
    using Args = std::vector<std::string>;
    return {
        {"a.srt", "1\n00:00:00,000 --> 00:00:01,000\nHELLO\n\n"},
        {"font.ttf", "not really a font"},
        {"pgs.sup", pgsSample()},
        // SubRip, ASS and a font attachment, as in a downloaded MKV.
        {"subs.mkv",
         {[](cw::test::RealMedia& m) {
            // The srt input is mapped twice, once encoded as srt and once as ass. The streams are
            // therefore 0 video, 1 audio, 2 subrip and 3 ass, and the attached font becomes stream
            // 4. That index is the one `-metadata:s:4` sets the mimetype on, and the one the
            // problems name as "#4 (ttf)".
            return Args{"-f", "lavfi", "-i", "testsrc2=s=160x120:d=1", "-f", "lavfi", "-i",
                        "sine=d=1", "-i", m.File("a.srt"), "-map", "0", "-map", "1", "-map", "2",
                        "-map", "2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                        "-c:s:0", "srt", "-c:s:1", "ass", "-attach", m.File("font.ttf"),
                        "-metadata:s:4", "mimetype=application/x-truetype-font"};
          }}},
        // A camera MOV with a timecode track.
        {"camera.mov",
         {[](cw::test::RealMedia&) {
            // `-timecode` gives the MOV a timecode data stream beside the video. The probe reports
            // it as stream #1, codec unknown.
            return Args{"-f", "lavfi", "-i", "testsrc2=s=160x120:d=1", "-c:v", "libx264",
                        "-preset", "ultrafast", "-timecode", "00:00:00:00"};
          }}},
        // A Blu-ray rip's bitmap subtitles.
        {"pgs.mkv",
         {[](cw::test::RealMedia& m) {
            // Takes video and audio from subs.mkv and adds the PGS file as stream #2, all copied.
            return Args{"-i", m.File("subs.mkv"), "-i", m.File("pgs.sup"), "-map", "0:0", "-map",
                        "0:1", "-map", "1", "-c", "copy"};
          }}},
        // An MP4 with its own text track.
        {"text.mp4",
         {[](cw::test::RealMedia& m) {
            // `-c copy` keeps the video, and the later `-c:s mov_text` converts the subrip stream
            // to MP4's text format.
            return Args{"-i", m.File("subs.mkv"), "-map", "0:0", "-map", "0:2", "-c", "copy",
                        "-c:s", "mov_text"};
          }}},
    };
  }

 protected:
  // Two presentation segments and their ends: a minimal PGS stream that ffmpeg reads and copies.
  static std::string pgsSample() {
    // A segment is "PG", a 32-bit big-endian PTS, four zero bytes of DTS, the type byte, a 16-bit
    // big-endian payload length, then the payload. For example, 90000 ticks of the 90 kHz clock is
    // one second, written as bytes 00 01 5F 90.
    auto segment = [](std::uint32_t pts, char type, std::string_view payload) {
      std::string s = "PG";
      for (int shift : {24, 16, 8, 0}) s += static_cast<char>((pts >> shift) & 0xff);
      s += std::string(4, '\0');  // decoding time
      s += type;
      s += static_cast<char>(payload.size() >> 8);
      s += static_cast<char>(payload.size() & 0xff);
      s += payload;
      return s;
    };
    // 160x120, frame rate code, composition number, state, palette flags, no objects.
    const std::string start("\x00\xa0\x00\x78\x10\x00\x00\x80\x00\x00\x00", 11);
    const std::string clear("\x00\xa0\x00\x78\x10\x00\x01\x00\x00\x00\x00", 11);
    // A composition at 0 followed by its end segment, then a second composition and end at one
    // second, matching the one-second test video.
    return segment(0, '\x16', start) + segment(0, '\x80', "") + segment(90000, '\x16', clear) +
           segment(90000, '\x80', "");
  }

  // Holds the remux outputs, apart from the suite's inputs.
  cw::test::TempDir out_;
};

// Every stream of the input is asked for: the preflight names each one the container cannot
// carry; with those left out (as the page switches them off) the remux succeeds with the rest.
TEST_F(RealFiles, RemuxCarriesWhatTheContainerCanOrSaysWhy) {
  struct Case {
    const char* input;
    const char* format;
    std::vector<std::string> problems;
    std::vector<std::string> streams;  // of the output, from what could be carried
  };
  const Case cases[] = {
      {"subs.mkv", "mp4", {"附件流 #4 (ttf) 无法放入 MP4"},
       {"video:h264", "audio:aac", "subtitle:mov_text", "subtitle:mov_text"}},
      {"subs.mkv", "mov", {"附件流 #4 (ttf) 无法放入 MOV"},
       {"video:h264", "audio:aac", "subtitle:mov_text", "subtitle:mov_text"}},
      {"subs.mkv", "ts",
       {"字幕流 #2 (subrip) 无法放入 TS", "字幕流 #3 (ass) 无法放入 TS",
        "附件流 #4 (ttf) 无法放入 TS"},
       {"video:h264", "audio:aac"}},
      {"subs.mkv", "mkv", {},
       {"video:h264", "audio:aac", "subtitle:subrip", "subtitle:ass", "attachment:ttf"}},
      {"camera.mov", "mkv", {"数据流 #1 (unknown) 无法放入 MKV"}, {"video:h264"}},
      // The muxer writes a timecode track of its own from the video's timecode.
      {"camera.mov", "mp4", {"数据流 #1 (unknown) 无法放入 MP4"}, {"video:h264", "data:"}},
      {"pgs.mkv", "mp4", {"字幕流 #2 (hdmv_pgs_subtitle) 无法放入 MP4"},
       {"video:h264", "audio:aac"}},
      {"pgs.mkv", "mkv", {}, {"video:h264", "audio:aac", "subtitle:hdmv_pgs_subtitle"}},
      {"text.mp4", "mkv", {}, {"video:h264", "subtitle:subrip"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.input << " -> " << c.format);
    Task t;
    t.Type = std::string(TypeRemux);
    t.InputFile = In(c.input);
    // Named `<stem>_out.<format>`, so every case writes a distinct file.
    t.OutputFile =
        (out_.Path() / (fs::path(c.input).stem().string() + "_out." + c.format)).string();
    t.Remux.OutputFormat = c.format;
    // The real probe of the input, as the preflight sees it when a task is added.
    auto info = media::GetInfo(*Exec(), t.InputFile);
    ASSERT_TRUE(info.has_value());
    auto problems = CheckTask(t, info, {});
    EXPECT_EQ(texts(problems), c.problems);

    // Keeps every stream that no problem names by index.
    std::vector<std::int64_t> carried;
    for (const auto& s : *info->Streams) {
      bool refused = std::any_of(problems.begin(), problems.end(),
                                 [&](const Problem& p) { return p.Stream == s.Index; });
      if (!refused) carried.push_back(s.Index);
    }
    t.Remux.MapStreams = carried;
    // With the refused streams left out, nothing is reported, not even a notice.
    EXPECT_TRUE(CheckTask(t, info, {}).empty());

    // Each case gets its own Manager, left idle by WaitIdle before it goes out of scope.
    Manager m(Exec());
    auto id = m.Add(t);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(m.Start(*id));
    // The ASSERT on StatusDone prints the task's error when the run failed.
    ASSERT_TRUE(test::WaitUntil([&] { return IsFinal(test::Get(m, *id).Status); }));
    Task got = test::Get(m, *id);
    ASSERT_EQ(got.Status, StatusDone) << got.Error;
    EXPECT_EQ(Streams(t.OutputFile), c.streams);
    EXPECT_TRUE(m.WaitIdle(std::chrono::seconds(60)));
  }
}

TEST_F(RealFiles, AddedFilesAndWebmEncodes) {
  // A minimal ASS header is enough to be recognized as an ASS subtitle file.
  writeFile(out_.Path() / "x.ass", "[Script Info]\n");
  const std::string ass = (out_.Path() / "x.ass").string();
  const std::string missing = (out_.Path() / "gone.srt").string();
  auto info = media::GetInfo(*Exec(), In("subs.mkv"));
  ASSERT_TRUE(info.has_value());

  Task remux;
  remux.Type = std::string(TypeRemux);
  remux.InputFile = In("subs.mkv");
  remux.OutputFile = (out_.Path() / "o.ts").string();
  remux.Remux.OutputFormat = "ts";
  remux.Remux.MapStreams = std::vector<std::int64_t>{0, 1};
  // The empty entry yields no problem. The ASS file is named by its file name and the missing one
  // by its full path, in list order.
  remux.Remux.SubFiles = std::vector<std::string>{ass, "", missing};
  EXPECT_EQ(texts(CheckTask(remux, info, {})),
            (std::vector<std::string>{"字幕文件 x.ass 无法放入 TS", "字幕文件不存在: " + missing}));
  remux.OutputFile = (out_.Path() / "o.mp4").string();
  remux.Remux.OutputFormat = "mp4";
  remux.Remux.SubFiles = std::vector<std::string>{ass};
  // subs.mkv has streams 0 to 4, so index 9 is refused. MP4 can take the ASS file, so no problem
  // is reported for it here.
  remux.Remux.MapStreams = std::vector<std::int64_t>{0, 9};
  EXPECT_EQ(texts(CheckTask(remux, info, {})), (std::vector<std::string>{"输入文件没有流 #9"}));

  struct Case {
    const char* name;
    std::string video, hw, audio;
    std::vector<std::string> want;
  } cases[] = {
      {"x264 into WebM", "libx264", "", "libopus",
       {"WebM 只支持 VP8/VP9/AV1 视频编码，不支持 libx264"}},
      {"a hardware H.264 encoder into WebM", "libvpx-vp9", "h264_nvenc", "libopus",
       {"WebM 只支持 VP8/VP9/AV1 视频编码，不支持 h264_nvenc"}},
      {"AAC into WebM", "libvpx-vp9", "", "aac", {"WebM 只支持 Opus/Vorbis 音频编码，不支持 aac"}},
      {"copying AAC into WebM", "libaom-av1", "", "copy",
       {"WebM 只支持 Opus/Vorbis 音频，音频流 #1 (aac) 无法直接复制"}},
      {"VP9 and Opus", "libvpx-vp9", "", "libopus", {}},
  };
  // When a hardware encoder is set, it is the one checked, not VideoCodec; the second case names
  // h264_nvenc although the codec is VP9. Copying audio is judged by the input's own audio stream,
  // here aac at #1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Task t;
    t.Type = std::string(TypeEncode);
    t.InputFile = In("subs.mkv");
    t.OutputFile = (out_.Path() / "o.webm").string();
    t.Encode.VideoCodec = c.video;
    t.Encode.HWEncoder = c.hw;
    t.Encode.AudioCodec = c.audio;
    // Whatever the encoders, the font cannot go into WebM: named, not refused.
    auto want = c.want;
    // The font attachment's notice comes last in every case, after any encoder refusal.
    want.emplace_back("notice: 附件流 #4 (ttf) 无法放入 WEBM，将不输出");
    EXPECT_EQ(texts(CheckTask(t, info, {})), want);
  }
}

}  // namespace
}  // namespace cw::task
