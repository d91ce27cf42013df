// What users' files hold, through real runs: every track, chapter and tag the output container
// can hold is in the output, what it cannot hold was named by the check before submit, and a
// cut-off input ends with its warning.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/text.hpp"
#include "ffmpeg/containers.hpp"
#include "standin/media.hpp"
#include "standin/standin.hpp"
#include "task/manager.hpp"
#include "task/preflight.hpp"
#include "task/run.hpp"
#include "task/test_support.hpp"

namespace cw::task {
namespace {

namespace fs = std::filesystem;
using test::Get;
using test::WaitUntil;
using Args = std::vector<std::string>;

// FFmetadata text holding a creation time and two one-second chapters in millisecond ticks (0 to
// 1000 and 1000 to 2000). The outlines expect it back as "chapters 2 | created 2020-01-02", the
// first ten characters of the creation time.
const char* kChapters =
    ";FFMETADATA1\ncreation_time=2020-01-02T03:04:05.000000Z\n"
    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n";

// When the suite is not Ready(), SetUp leaves m_ null and TearDown skips its wait.
class Tracks : public cw::test::RealMediaSuite<Tracks> {
 public:
  // Maps file names either to literal contents or to functions that build an ffmpeg argument list
  // with no output path. A recipe can read another file through m.File: rich.mkv reads sub.srt and
  // chapters.txt, and phone.mov reads upright.mp4.
  static std::map<std::string, cw::test::Recipe> Recipes() {
    // A picture and two tones of two seconds: inputs 0 to 2, and their maps.
    const Args av{"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=2",
                  "-f", "lavfi", "-i", "sine=d=2",
                  "-f", "lavfi", "-i", "sine=f=600:d=2"};
    // Keeps every stream of inputs 0 to 2 (one picture, two tones) and encodes the video with the
    // fastest x264 preset to keep the runs short.
    const Args maps{"-map", "0",    "-map",    "1",       "-map",
                    "2",    "-c:v", "libx264", "-preset", "ultrafast"};
    // Takes the first list by value, so each call returns a new list and the shared av and maps
    // stay unchanged for the next recipe.
    auto with = [](Args a, const Args& more) {
      a.insert(a.end(), more.begin(), more.end());
      return a;
    };
    // Tags the two tone streams as output audio 0 and 1, which Outline prints after a "/" (for
    // example "audio:aac/jpn").
    auto languages = [](const std::string& first, const std::string& second) {
      return Args{"-metadata:s:a:0", "language=" + first, "-metadata:s:a:1", "language=" + second};
    };
    return {
        {"sub.srt", "1\n00:00:00,000 --> 00:00:01,500\nHELLO\n\n"},
        {"font.ttf", "not really a font, carried as bytes"},
        {"chapters.txt", kChapters},
        // Two languages of audio, two kinds of text subtitles, a font, chapters, a creation time.
        {"rich.mkv", {[=](cw::test::RealMedia& m) {
           // The same srt is opened twice so that it becomes inputs 3 and 4, after the three lavfi
           // inputs of av; the chapters file becomes input 5.
           const std::string srt = m.File("sub.srt");
           const Args more{"-i", srt, "-i", srt, "-i", m.File("chapters.txt")};
           // The output holds video, two audio streams, srt, ass and the font, as streams 0 to 5.
           // That numbering is what the map {0, 2, 4} (video, jpn audio, ass), the burn test's
           // Index 3 (the srt) and the note "附件流 #5" refer to. The Matroska muxer requires a
           // mimetype on an attachment stream.
           const Args out{"-map",          "3",
                          "-map",          "4",
                          "-map_metadata", "5",
                          "-map_chapters", "5",
                          "-c:a",          "aac",
                          "-c:s:0",        "srt",
                          "-c:s:1",        "ass",
                          "-attach",       m.File("font.ttf"),
                          "-metadata:s:t", "mimetype=application/x-truetype-font"};
           // Every -i has to come before the output options, so the inputs of av and more go
           // first, then the maps, codecs and language tags.
           return with(with(with(with(av, more), maps), out), languages("eng", "jpn"));
         }}},
        {"multi.ts", {[=](cw::test::RealMedia&) {
           // MPEG-TS with mp2 audio and no subtitles; the languages are eng and fra.
           return with(with(with(av, maps), {"-c:a", "mp2"}), languages("eng", "fra"));
         }}},
        {"cover.flac", {[](cw::test::RealMedia&) {
           // Stream 1 is a single 64x64 mjpeg frame marked attached_pic. Outline prints it as
           // "video:mjpeg cover", and the MKV case expects the note about "封面 #1".
           return Args{"-f",
                       "lavfi",
                       "-i",
                       "sine=d=2",
                       "-f",
                       "lavfi",
                       "-i",
                       "color=c=red:s=64x64:d=1",
                       "-frames:v",
                       "1",
                       "-map",
                       "0",
                       "-map",
                       "1",
                       "-c:a",
                       "flac",
                       "-c:v",
                       "mjpeg",
                       "-disposition:v",
                       "attached_pic"};
         }}},
        // Thirty subtitle tracks, as release groups ship.
        {"subs30.mkv", {[=](cw::test::RealMedia& m) {
           // Input 1 (the srt) is mapped 30 times after the video, which gives 31 streams: video,
           // then 30 subtitles and no audio.
           Args a{"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=2", "-i", m.File("sub.srt"),
                  "-map", "0"};
           for (int i = 0; i < 30; ++i) a.insert(a.end(), {"-map", "1"});
           return with(a, {"-c:v", "libx264", "-preset", "ultrafast", "-c:s", "srt"});
         }}},
        // MPEG-4 Part 2 with B-frames in AVI, as old camcorders and rips wrote it.
        {"xvid.avi", {[](cw::test::RealMedia&) {
           // The XVID tag and two B-frames give the MPEG-4 Part 2 layout; remuxing it should keep
           // "video:mpeg4 audio:mp3".
           return Args{"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2", "-f", "lavfi", "-i",
                       "sine=d=2", "-c:v", "mpeg4", "-vtag", "XVID", "-bf", "2", "-q:v", "5",
                       "-c:a", "libmp3lame"};
         }}},
        // 60 frames a second for two seconds, then 12: 144 frames that a constant rate would
        // duplicate.
        {"vfr.mp4", {[](cw::test::RealMedia&) {
           // The select expression keeps all 120 frames before t=2, and after that only frames
           // whose index is a multiple of 5: 24 of frames 120 to 239, so 144 in all. -fps_mode vfr
           // keeps the gaps instead of filling them, and Frames expects 144 packets after each
           // run.
           return Args{"-f", "lavfi", "-i", "testsrc2=s=160x120:r=60:d=4", "-vf",
                       "select='lt(t,2)+not(mod(n,5))'", "-fps_mode", "vfr", "-c:v", "libx264",
                       "-preset", "ultrafast"};
         }}},
        {"upright.mp4", {[](cw::test::RealMedia&) {
           return Args{"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2", "-c:v", "libx264",
                       "-preset", "ultrafast"};
         }}},
        // A phone held upright: the picture is stored sideways with a display matrix.
        {"phone.mov", {[](cw::test::RealMedia& m) {
           // A stream copy of upright.mp4 with rotate=90. Frames expects "160 120 90" when it is
           // remuxed to MP4 and "120 160 0" after an encode.
           return Args{"-i", m.File("upright.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90"};
         }}},
        // Interlaced MPEG-2 as broadcasts and DVDs carry it.
        {"interlaced.mpg", {[](cw::test::RealMedia&) {
           // +ilme+ildct codes the fields separately and -top 1 marks top field first, which the
           // MKV remux reports as field order "tt".
           return Args{"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-f", "lavfi", "-i",
                       "sine=d=2", "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1",
                       "-b:v", "2M", "-c:a", "mp2"};
         }}},
        {"whole.mp4", {[](cw::test::RealMedia&) {
           // Ten seconds with a keyframe each second. +faststart puts the index at the front, so
           // halving the file in CutOffInputEndsDoneWithItsWarning keeps the declared 10.0 s while
           // the later data is gone.
           return Args{"-f",   "lavfi",   "-i",        "testsrc2=s=160x120:r=25:d=10",
                       "-c:v", "libx264", "-preset",   "ultrafast",
                       "-g",   "25",      "-movflags", "+faststart"};
         }}},
    };
  }

 protected:
  void SetUp() override {
    RealMediaSuite::SetUp();
    if (!Ready()) return;
    m_ = std::make_unique<Manager>(Exec());
  }
  // The wait is checked, so a task still running after two minutes fails the test instead of being
  // left behind.
  void TearDown() override {
    if (m_) {
      EXPECT_TRUE(m_->WaitIdle(std::chrono::seconds(120)));
    }
  }

  // Streams ("type:codec[/language][ cover]"), then the chapters' count and the creation time.
  static std::string Outline(const std::string& path) {
    // One probe gives the codec type, codec name, language tag and cover flag of each stream, plus
    // the chapter list and the container's creation time.
    auto r = Exec()->Probe({"-v", "error", "-show_entries",
                            "stream=codec_type,codec_name:stream_tags=language:stream_disposition="
                            "attached_pic:format_tags=creation_time:chapter=id",
                            "-of", "json", path});
    EXPECT_FALSE(r.Err) << r.Output;
    auto j = ParseJson(r.Output);
    if (!j) return "unreadable";
    std::string out;
    for (const auto& s : j->value("streams", Json::array())) {
      out += s.value("codec_type", "") + ":" + s.value("codec_name", "");
      // Streams tagged "und" and untagged streams both print as a bare "type:codec".
      if (auto lang = s.value("/tags/language"_json_pointer, ""); !lang.empty() && lang != "und")
        out += "/" + lang;
      if (s.value("/disposition/attached_pic"_json_pointer, 0) == 1) out += " cover";
      // Each stream ends with a space, which is why the expected strings have a space before "|".
      out += " ";
    }
    out += fmt::format("| chapters {}", j->value("chapters", Json::array()).size());
    if (auto t = j->value("/format/tags/creation_time"_json_pointer, ""); !t.empty())
      out += " | created " + t.substr(0, 10);
    return out;
  }

  // What a full decode of `path` complains of; "" for a clean file.
  static std::string DecodeErrors(const std::string& path) {
    // A full decode into the null muxer at error level; every line it prints counts as a complaint
    // unless the filter below drops it.
    auto r = Exec()->RunSync({"-v", "error", "-i", path, "-f", "null", "-"});
    std::string out;
    for (const auto& line : text::SplitLines(r.Output))
      // The null output's own complaint: millisecond times of a variable-rate MKV round to
      // the same tick of its frame rate. The file decodes; the test's sink cannot hold them.
      if (line.find("non monotonically increasing dts to muxer") == std::string::npos)
        out += line + "\n";
    // A failed run puts its message in front, so "" means both that the decode ran and that it
    // reported nothing.
    return r.Err ? r.Err->message() + ": " + out : out;
  }

  // The first video stream's packets, size, rotation and field order.
  static std::string Frames(const std::string& path) {
    // -count_packets reads the whole stream, so nb_read_packets counts real packets rather than a
    // header figure. Size, rotation and field order come from media::GetInfo instead.
    auto r = Exec()->Probe({"-v", "error", "-select_streams", "v:0", "-count_packets",
                            "-show_entries", "stream=nb_read_packets,width,height,field_order",
                            "-of", "json", "-show_streams", path});
    auto info = media::GetInfo(*Exec(), path);
    auto j = ParseJson(r.Output);
    if (!j || !info || !info->Streams || info->Streams->empty()) return "unreadable";
    const auto& st = j->value("streams", Json::array());
    if (st.empty()) return "no video";
    const auto& v = info->Streams->front();
    // For example "50 160 120 90 progressive": 2 s at 25 fps gives 50 packets, a 160x120 picture,
    // rotated 90, with no field order.
    return fmt::format("{} {} {} {} {}", st[0].value("nb_read_packets", ""), v.Width, v.Height,
                       v.Rotation, v.FieldOrder.empty() ? "progressive" : v.FieldOrder);
  }

  // Encode and Remux settings are both filled whatever the type. The output format comes from the
  // output name's extension, and the output goes into out_.
  Task Job(const std::string& type, const std::string& input, const std::string& output) {
    Task t;
    t.Type = type;
    t.InputFile = In(input);
    t.OutputFile = (out_.Path() / output).string();
    t.Encode.VideoCodec = "libx264";
    t.Encode.Preset = "ultrafast";
    t.Encode.AudioCodec = "aac";
    t.Remux.OutputFormat = ffmpeg::FormatOfPath(output);
    return t;
  }

  // The check's notices, then the run's end.
  std::pair<std::vector<std::string>, Task> Submit(const Task& t) {
    std::vector<std::string> notes;
    // Runs the pre-submit check on a fresh probe of the input and keeps only the texts of its
    // notices, in the order they were given.
    for (const auto& p : CheckTask(t, media::GetInfo(*Exec(), t.InputFile), {}))
      notes.push_back(p.Text);
    auto id = m_->Add(t);
    EXPECT_TRUE(id.has_value());
    // If Add fails, the unsubmitted task comes back, so the caller's status assertion reports the
    // failure.
    if (!id) return {notes, t};
    EXPECT_TRUE(m_->Start(*id));
    // Waits until the listed status is final. The record read afterwards carries the run's error
    // and warnings.
    EXPECT_TRUE(WaitUntil([&] { return IsFinal(Get(*m_, *id).Status); }));
    return {notes, Get(*m_, *id)};
  }

  // Holds every output and the truncated copy; each test gets its own.
  cw::test::TempDir out_;
  std::unique_ptr<Manager> m_;
};

TEST_F(Tracks, OutputHoldsWhatItsContainerCan) {
  // What the rich.mkv outputs share: the re-encoded video and both audio tracks keep their
  // language tags.
  const std::string rich = "video:h264 audio:aac/eng audio:aac/jpn ";
  // MP4 keeps chapters in a text track of its own, which ffprobe lists as data.
  const std::string mp4Chapters = "data:bin_data/eng | chapters 2 | created 2020-01-02";
  struct Case {
    const char* type;
    const char* input;
    const char* output;
    // Input stream indices to keep; nullopt keeps all of them.
    std::optional<std::vector<std::int64_t>> map;
    std::string want;
    std::vector<std::string> notes;
  } cases[] = {
      {"encode",
       "rich.mkv",
       "rich.mkv",
       std::nullopt,
       rich + "subtitle:subrip subtitle:ass attachment:ttf | chapters 2 | "
              "created 2020-01-02",
       {}},
      {"encode",
       "rich.mkv",
       "rich.mp4",
       std::nullopt,
       rich + "subtitle:mov_text subtitle:mov_text " + mp4Chapters,
       {"附件流 #5 (ttf) 无法放入 MP4，将不输出"}},
      {"encode",
       "rich.mkv",
       "chosen.mkv",
       std::vector<std::int64_t>{0, 2, 4},
       "video:h264 audio:aac/jpn subtitle:ass | chapters 2 | created 2020-01-02",
       {}},
      {"remux",
       "rich.mkv",
       "rich.mkv",
       std::nullopt,
       rich + "subtitle:subrip subtitle:ass attachment:ttf | chapters 2 | "
              "created 2020-01-02",
       {}},
      {"remux",
       "rich.mkv",
       "rich.mp4",
       std::vector<std::int64_t>{0, 1, 2, 3, 4},
       rich + "subtitle:mov_text subtitle:mov_text " + mp4Chapters,
       {}},
      {"encode",
       "multi.ts",
       "multi.mp4",
       std::nullopt,
       "video:h264 audio:aac/eng audio:aac/fra | chapters 0",
       {}},
      {"remux",
       "multi.ts",
       "multi.mkv",
       std::nullopt,
       "video:h264 audio:mp2/eng audio:mp2/fra | chapters 0",
       {}},
      {"encode",
       "cover.flac",
       "cover.m4a",
       std::nullopt,
       "audio:aac video:mjpeg cover | chapters 0",
       {}},
      {"encode",
       "cover.flac",
       "cover.mkv",
       std::nullopt,
       "audio:aac | chapters 0",
       {"封面 #1 (mjpeg) 无法放入 MKV，将不输出"}},
  };
  // Each output name gets the type as a prefix (for example "remux-rich.mkv"), so the encode and
  // remux cases of one name do not write the same file.
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} to {}", c.type, c.input, c.output));
    Task t = Job(c.type, c.input, fmt::format("{}-{}", c.type, c.output));
    // The map goes into the settings of whichever kind of run the type selects.
    if (t.Type == "encode")
      t.Encode.MapStreams = c.map;
    else
      t.Remux.MapStreams = c.map;
    auto [notes, got] = Submit(t);
    EXPECT_EQ(notes, c.notes);
    // Stops at the first run that did not finish, since its output cannot be outlined.
    ASSERT_EQ(got.Status, "done") << got.Error;
    EXPECT_EQ(Outline(got.OutputFile), c.want);
    EXPECT_TRUE(got.Warnings.empty());
  }
}

TEST_F(Tracks, OddSourcesKeepTheirTracksTimingAndOrientation) {
  // Builds the expected outlines of subs30: the video followed by 30 subtitle entries, subrip for
  // MKV and mov_text for MP4.
  std::string subs30mkv = "video:h264 ", subs30mp4 = "video:h264 ";
  for (int i = 0; i < 30; ++i) {
    subs30mkv += "subtitle:subrip ";
    subs30mp4 += "subtitle:mov_text ";
  }
  struct Case {
    const char* type;
    const char* input;
    const char* output;
    std::string want;                // Outline of the output
    std::vector<std::string> notes;  // what the check said before submit
    // Cases that need no change to the task keep this no-op.
    std::function<void(Task&)> edit = [](Task&) {};
    // Left empty, the Frames comparison is skipped for that case.
    std::string frames = "";         // the output's "packets width height rotation field order"
  } cases[] = {
      {"encode", "subs30.mkv", "subs30.mp4", subs30mp4 + "| chapters 0", {}},
      {"remux", "subs30.mkv", "subs30.mkv", subs30mkv + "| chapters 0", {}},
      {"remux", "subs30.mkv", "subs30.mp4", subs30mp4 + "| chapters 0", {}},
      {"encode", "multi.ts", "multi.mkv", "video:h264 audio:aac/eng audio:aac/fra | chapters 0", {}},
      // MP4 marks MPEG audio layer 2 and 3 alike, so ffprobe names the copied mp2 "mp3".
      {"remux", "multi.ts", "multi.mp4", "video:h264 audio:mp3/eng audio:mp3/fra | chapters 0", {}},
      {"encode", "xvid.avi", "xvid.mp4", "video:h264 audio:aac | chapters 0", {}},
      {"remux", "xvid.avi", "xvid.mkv", "video:mpeg4 audio:mp3 | chapters 0", {}},
      {"remux", "xvid.avi", "xvid.mp4", "video:mpeg4 audio:mp3 | chapters 0", {}},
      {"encode", "vfr.mp4", "vfr.mp4", "video:h264 | chapters 0", {}, [](Task&) {},
       "144 160 120 0 progressive"},
      {"remux", "vfr.mp4", "vfr.mkv", "video:h264 | chapters 0", {}, [](Task&) {},
       "144 160 120 0 progressive"},
      // An encode turns the picture upright; MP4 keeps the matrix of a copy, MKV cannot.
      {"encode", "phone.mov", "phone.mp4", "video:h264 | chapters 0", {}, [](Task&) {},
       "50 120 160 0 progressive"},
      {"remux", "phone.mov", "phone.mp4", "video:h264 | chapters 0", {}, [](Task&) {},
       "50 160 120 90 progressive"},
      {"remux",
       "phone.mov",
       "phone.mkv",
       "video:h264 | chapters 0",
       {"视频流 #0 带有旋转信息 (90°)，MKV 无法保存，输出播放时方向会不对；请改用 MP4/MOV 或转码"},
       [](Task&) {},
       "50 160 120 0 progressive"},
      {"encode", "interlaced.mpg", "interlaced.mp4", "video:h264 audio:aac | chapters 0", {},
       [](Task& t) { t.Encode.Deinterlace = true; }, "50 320 240 0 progressive"},
      {"remux", "interlaced.mpg", "interlaced.mkv", "video:mpeg2video audio:mp2 | chapters 0", {},
       [](Task&) {}, "50 320 240 0 tt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} to {}", c.type, c.input, c.output));
    Task t = Job(c.type, c.input, fmt::format("{}-{}", c.type, c.output));
    c.edit(t);
    auto [notes, got] = Submit(t);
    EXPECT_EQ(notes, c.notes);
    ASSERT_EQ(got.Status, "done") << got.Error;
    EXPECT_EQ(Outline(got.OutputFile), c.want);
    EXPECT_EQ(got.Warnings, std::vector<std::string>{});
    // Every output must also decode with no complaint beyond the filtered null-muxer line.
    EXPECT_EQ(DecodeErrors(got.OutputFile), "");
    if (!c.frames.empty()) {
      EXPECT_EQ(Frames(got.OutputFile), c.frames);
    }
  }
}

// These cases are refused by the check alone: nothing is submitted, so the outputs keep their
// plain names.
TEST_F(Tracks, WhatTheContainerCannotTakeIsRefusedBeforeSubmit) {
  struct Case {
    const char* type;
    const char* input;
    const char* output;
    std::function<void(Task&)> edit;
    std::string blocking;
  } cases[] = {
      {"remux", "cover.flac", "cover.mp4", [](Task&) {}, "音频流 #0 (flac) 无法放入 MP4"},
      {"encode", "cover.flac", "cover.mp4", [](Task& t) { t.Encode.AudioCodec = "copy"; },
       "音频流 #0 (flac) 无法直接复制到 MP4，请选择音频编码"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} to {}", c.type, c.input, c.output));
    Task t = Job(c.type, c.input, c.output);
    c.edit(t);
    // BlockingText gives the refusal that stops the submit, for example a FLAC stream that MP4
    // cannot hold, with or without encoding.
    EXPECT_EQ(BlockingText(CheckTask(t, media::GetInfo(*Exec(), t.InputFile), {})), c.blocking);
  }
}

TEST_F(Tracks, BurnInDoesNotAlsoCopyTheBurnedStream) {
  Task t = Job("burn_subtitle", "rich.mkv", "burned.mkv");
  ffmpeg::SubTrack burned;
  burned.Source = "internal";
  // Stream 3 is the srt track of rich.mkv; the expected outline keeps the ass track and the font
  // but no subrip stream.
  burned.Index = 3;
  t.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{burned};
  auto [notes, got] = Submit(t);
  ASSERT_EQ(got.Status, "done") << got.Error;
  EXPECT_EQ(Outline(got.OutputFile),
            "video:h264 audio:aac/eng audio:aac/jpn subtitle:ass attachment:ttf | chapters 2 | "
            "created 2020-01-02");
}

TEST_F(Tracks, CutOffInputEndsDoneWithItsWarning) {
  const fs::path cut = out_.Path() / "cut.mp4";
  fs::copy_file(In("whole.mp4"), cut);
  // Cutting the copy to half its bytes keeps the front index (whole.mp4 is written with
  // +faststart) and loses the later frames.
  fs::resize_file(cut, fs::file_size(cut) / 2);
  Task t = Job("encode", "whole.mp4", "cut-out.mkv");
  // Job built the task from whole.mp4 only for its settings; the run reads the cut copy.
  t.InputFile = cut.string();
  // The summary tells it when the file is picked; the whole file says nothing.
  auto info = media::GetInfo(*Exec(), cut.string());
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(media::CheckEnd(*Exec(), cut.string(), *info),
            "文件可能不完整: 标称 10.0 秒, 结尾的数据读不到");
  EXPECT_EQ(media::CheckEnd(*Exec(), In("whole.mp4"), *media::GetInfo(*Exec(), In("whole.mp4"))), "");
  auto [notes, got] = Submit(t);
  ASSERT_EQ(got.Status, "done") << got.Error;
  ASSERT_FALSE(got.Warnings.empty());
  // Only the start and end of the warning are checked, since how much of the cut file decodes is
  // not fixed.
  EXPECT_TRUE(got.Warnings[0].starts_with("输入文件可能不完整: 输出 ")) << got.Warnings[0];
  EXPECT_TRUE(got.Warnings[0].ends_with(", 输入标称 10.0 秒")) << got.Warnings[0];
  // The warning is part of the record the page and the saved list read.
  EXPECT_EQ(ToJson(got)["warnings"], Json(got.Warnings));
}

// Each row is traced through RunWarnings. 10 to 5 s is under 90 % and 5 s short, so it warns. 10
// to 9.2 s is 92 % and 5 to 4.2 s is only 0.8 s short, so neither warns. A length of 0 on either
// side means unknown and gives no warning. Damage adds its own line after the length warning.
TEST(RunWarnings, ShortOutputAndDamage) {
  struct Case {
    bool damaged;
    double in, out;
    std::vector<std::string> want;
  } cases[] = {
      {false, 10, 5, {"输入文件可能不完整: 输出 5.0 秒, 输入标称 10.0 秒"}},
      {false, 10, 9.2, {}},  // within 90 %
      {false, 5, 4.2, {}},   // under 90 % but less than 1 s short
      {false, 0, 5, {}},     // no declared length
      {false, 10, 0, {}},    // output length unknown
      {true, 10, 10, {"输入文件有损坏的数据，输出可能有缺失或花屏"}},
      {true,
       100,
       20,
       {"输入文件可能不完整: 输出 20.0 秒, 输入标称 100.0 秒",
        "输入文件有损坏的数据，输出可能有缺失或花屏"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.damaged, c.in, c.out));
    EXPECT_EQ(RunWarnings(c.damaged, c.in, c.out), c.want);
  }
  // Demuxer, decoder and transport errors count as damage; a progress line does not.
  for (const auto& [line, want] : std::vector<std::pair<std::string, bool>>{
           {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5] stream 0, offset 0x1f5c: partial file", true},
           {"[h264 @ 0x55] Invalid NAL unit size (1234 > 56).", true},
           {"Error while decoding stream #0:0: Invalid data found when processing input", true},
           {"[aac @ 0x1] error while decoding frame", true},
           {"[mpegts @ 0x2] corrupt input packet in stream 1", true},
           {"frame=  10 fps=0.0 q=28.0 size=       0kB", false},
       }) {
    SCOPED_TRACE(line);
    EXPECT_EQ(DamageLine(line), want);
  }
}

}  // namespace
}  // namespace cw::task
