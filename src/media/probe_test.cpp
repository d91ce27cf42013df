#include "media/probe.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "standin/standin.hpp"

namespace cw::media {
namespace {

using test::StandinTool;

// Each case pins the exact serialized text, including key order and which keys are omitted, and
// then checks that reading ToJson's output back yields a MediaInfo equal to the input.
TEST(ProbeJsonTest, Write) {
  StreamInfo bare;
  bare.Index = 2;
  bare.CodecType = "subtitle";
  bare.CodecName = "subrip";
  // Positional fields in the order the expected text shows them: index, codec_type, codec_name,
  // width, height, duration, bit_rate, r_frame_rate, then the language and title tags.
  StreamInfo full{0, "video", "h264", 1920, 1080, "10.0", "5000", "30000/1001", {"eng", "Main"}};
  // Copying bare keeps Index 2, which is why the third case expects "index":2 even though only
  // codec and colour fields are set here.
  StreamInfo coded = bare;
  coded.CodecType = "video";
  coded.CodecName = "hevc";
  coded.Profile = "Main 10";
  coded.Level = 93;
  coded.PixFmt = "yuv420p10le";
  coded.ColorRange = "tv";
  coded.ColorSpace = "bt2020nc";
  coded.ColorTransfer = "smpte2084";
  coded.ColorPrimaries = "bt2020";
  coded.AvgFrameRate = "24000/1001";
  coded.HasBFrames = 2;
  coded.BitsPerRawSample = "10";

  struct Case {
    const char* name;
    MediaInfo info;
    const char* want;
  };
  // Going by these expectations, empty strings and zero integers are left out of the output, tags
  // are always written even when empty, and the encoder-matching fields follow the tags.
  const Case cases[] = {
      {"empty fields left out, tags always written",
       {std::vector<StreamInfo>{bare}, {"a.mkv", "matroska,webm", "", "", ""}},
       R"({"streams":[{"index":2,"codec_type":"subtitle","codec_name":"subrip",)"
       R"("tags":{"language":"","title":""}}],)"
       R"("format":{"filename":"a.mkv","format_name":"matroska,webm"}})"},
      {"every field",
       {std::vector<StreamInfo>{full}, {"b.mp4", "mov,mp4", "10.0", "123", "456"}},
       R"({"streams":[{"index":0,"codec_type":"video","codec_name":"h264","width":1920,)"
       R"("height":1080,"duration":"10.0","bit_rate":"5000","r_frame_rate":"30000/1001",)"
       R"("tags":{"language":"eng","title":"Main"}}],"format":{"filename":"b.mp4",)"
       R"("format_name":"mov,mp4","duration":"10.0","size":"123","bit_rate":"456"}})"},
      {"what an encoder must match",
       {std::vector<StreamInfo>{coded}, {"c.mkv", "matroska,webm", "", "", ""}},
       R"({"streams":[{"index":2,"codec_type":"video","codec_name":"hevc",)"
       R"("tags":{"language":"","title":""},"profile":"Main 10","level":93,)"
       R"("pix_fmt":"yuv420p10le","color_range":"tv","color_space":"bt2020nc",)"
       R"("color_transfer":"smpte2084","color_primaries":"bt2020","avg_frame_rate":"24000/1001",)"
       R"("has_b_frames":2,"bits_per_raw_sample":"10"}],)"
       R"("format":{"filename":"c.mkv","format_name":"matroska,webm"}})"},
      {"no stream list is null", {std::nullopt, {}},
       R"({"streams":null,"format":{"filename":"","format_name":""}})"},
      {"an empty stream list is an array", {std::vector<StreamInfo>{}, {}},
       R"({"streams":[],"format":{"filename":"","format_name":""}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DumpJson(ToJson(c.info)), c.want);
    // Reads the JSON value directly rather than the dumped text, so this checks the value mapping
    // on its own, separate from the text form.
    auto back = MediaInfoFromJson(ToJson(c.info));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, c.info);
  }
}

// Reading matches keys regardless of case and ignores unknown keys; when two keys match, the later
// one wins. A type mismatch fails, and the message names the field path and the expected type.
TEST(ProbeJsonTest, Read) {
  struct Case {
    const char* name;
    const char* json;
    std::string err;  // empty: reads
    MediaInfo want;
  };
  const Case cases[] = {
      {"keys in any case; extra properties and tags ignored",
       R"({"STREAMS":[{"Index":1,"CODEC_TYPE":"audio","codec_name":"aac","profile":"LC",)"
       R"("sample_rate":"48000","disposition":{"default":1},)"
       R"("tags":{"LANGUAGE":"jpn","handler_name":"SoundHandler"}}],)"
       R"("format":{"FileName":"x","format_name":"mp4","nb_streams":1,"tags":{"a":"b"}}})",
       "",
       {std::vector<StreamInfo>{{1, "audio", "aac", 0, 0, "", "", "", {"jpn", ""}, false, 0, "", "LC"}},
        {"x", "mp4", "", "", ""}}},
      {"tags with other names only",
       R"({"streams":[{"index":0,"tags":{"handler_name":"VideoHandler"}}]})", "",
       {std::vector<StreamInfo>{{}}, {}}},
      {"nulls leave fields empty",
       R"({"streams":null,"format":{"duration":null,"filename":"f"}})", "",
       {std::nullopt, {"f", "", "", "", ""}}},
      {"the later of two matching keys wins", R"({"format":{"size":"1","SIZE":"2"}})", "",
       {std::nullopt, {"", "", "", "2", ""}}},
      {"empty object", "{}", "", {}},
      {"text where an integer belongs", R"({"streams":[{"index":"0"}]})",
       "json: cannot read string into field StreamInfo.index of type integer", {}},
      {"fraction where an integer belongs", R"({"streams":[{"width":1.5}]})",
       "json: cannot read number into field StreamInfo.width of type integer", {}},
      {"number where a text belongs", R"({"format":{"duration":12.5}})",
       "json: cannot read number into field MediaInfo.format.duration of type string", {}},
      {"tags not an object", R"({"streams":[{"tags":"eng"}]})",
       "json: cannot read string into field StreamInfo.tags of type object", {}},
      {"streams not a list", R"({"streams":{}})",
       "json: cannot read object into field MediaInfo.streams of type array", {}},
      {"a list, not an object", "[]", "json: cannot read array into MediaInfo", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case holds valid JSON, so Json::parse succeeds and only MediaInfoFromJson can fail.
    auto got = MediaInfoFromJson(Json::parse(c.json));
    if (!c.err.empty()) {
      ASSERT_FALSE(got);
      // A substring match, because the full message can carry a leading field path, as the GetInfo
      // test below shows with "MediaInfo.streams: ".
      EXPECT_EQ(got.error().message().find(c.err) != std::string::npos, true)
          << got.error().message();
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

// Rotation comes from the first side_data_list entry that has a numeric rotation, or else from the
// rotate tag with its sign flipped: a tag of "90" gives -90. Side data given as a string, a
// rotation given as a string, and a non-numeric tag all give 0 without an error. The field orders
// tt, bb, tb and bt count as interlaced; progressive and unknown do not.
TEST(ProbeJsonTest, RotationAndFieldOrder) {
  struct Case {
    const char* stream;  // the stream's object beyond index and type
    std::int64_t rotation;
    bool interlaced;
  } cases[] = {
      {R"("side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}])", -90, false},
      {R"("side_data_list":[{"side_data_type":"CPB"},{"rotation":180}],"field_order":"tt")", 180,
       true},
      {R"("tags":{"rotate":"90"},"field_order":"bb")", -90, true},  // the tag turns clockwise
      {R"("tags":{"rotate":"sideways"},"field_order":"progressive")", 0, false},
      {R"("side_data_list":"odd","field_order":"tb")", 0, true},
      {R"("side_data_list":[{"rotation":"90"}])", 0, false},
      {R"("field_order":"bt")", 0, true},
      {R"("field_order":"unknown")", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    auto got = MediaInfoFromJson(Json::parse(
        std::string(R"({"streams":[{"index":0,"codec_type":"video",)") + c.stream + "}]}"));
    ASSERT_TRUE(got) << got.error().message();
    const StreamInfo& st = got->Streams->at(0);
    EXPECT_EQ(st.Rotation, c.rotation);
    EXPECT_EQ(st.Interlaced(), c.interlaced);
    Json back = ToJson(st);
    // ToJson writes the rotation back out. The default of 0 means a missing key passes whenever
    // the expected rotation is 0.
    EXPECT_EQ(back.value("rotation", std::int64_t{0}), c.rotation);
  }
}

// Leading whitespace is skipped and trailing text after the number is ignored ("7.5s" gives 7.5).
// Unparseable text, an empty string, nan and inf all give 0.
TEST(ProbeJsonTest, DurationSeconds) {
  const std::pair<const char*, double> cases[] = {
      {"123.456000", 123.456}, {"", 0},       {"garbage", 0},  {"N/A", 0},
      {"  7.5", 7.5},          {"7.5s", 7.5}, {"1e3", 1000},   {"nan", 0},
      {"inf", 0},              {"+2", 2},     {"-3.5", -3.5},  {".5", 0.5},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    MediaInfo m;
    m.Format.Duration = text;
    EXPECT_DOUBLE_EQ(m.GetDurationSeconds(), want);
  }
}

// ffprobe's side, scripted: arguments, exits, and output that is not what a report should be.
TEST(GetInfoTest, WithStandin) {
  // In these scripts, out writes to standard output, err to standard error and exit sets the
  // status. The failing case expects the stdout text and then the stderr text joined, as in
  // "partialNo such file".
  struct Case {
    const char* name;
    std::string script;
    std::string err;  // exact message; empty: reads
    std::string title;
  };
  const Case cases[] = {
      {"invalid UTF-8 in a tag is replaced, not fatal",
       R"(out {"streams":[{"index":0,"tags":{"title":"caf\xe9"}}],"format":{}})", "",
       "caf\xEF\xBF\xBD"},
      {"not JSON", "out Invalid data found when processing input",
       "parse ffprobe json: parse error at line 1, column 1: syntax error while parsing value",
       ""},
      {"JSON of the wrong shape", R"(out {"streams":[{"index":"one"}]})",
       "parse ffprobe json: MediaInfo.streams: json: cannot read string into field "
       "StreamInfo.index of type integer",
       ""},
      {"text after the report", "out {}\\nwarning", "parse ffprobe json: ", ""},
      {"failure keeps the tool's complaint", "out partial\nerr No such file\nexit 1",
       "ffprobe: exit status 1: partialNo such file", ""},
      {"complaint before the empty report", "err in.mkv: Invalid data\\n\nout {\\n\\n}\\n\nexit 1",
       "ffprobe: exit status 1: in.mkv: Invalid data", ""},
      {"complaint before a good report", "err [mov] damaged atom\\n\nout {\\n}\\n", "", ""},
      {"quiet failure", "exit 1", "ffprobe: exit status 1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandinTool probe(c.script, "ffprobe");
    std::string input = (probe.Dir() / "in.mkv").string();
    std::ofstream(input) << "media";
    // The first Executor entry is the ffmpeg path, left empty because only ffprobe runs here.
    auto got = GetInfo(ffmpeg::Executor({"", probe.Path()}), input);
    if (c.err.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      // Only the UTF-8 case sets a title. The invalid byte after "caf" must come back as the UTF-8
      // encoding of the replacement character.
      if (!c.title.empty()) {
        EXPECT_EQ(got->Streams->at(0).Tags.Title, c.title);
      }
      continue;
    }
    ASSERT_FALSE(got);
    // Compares only the first err.size() characters, so an expectation such as "parse ffprobe
    // json: " accepts whatever parser detail follows.
    EXPECT_EQ(got.error().message().substr(0, c.err.size()), c.err);
    // Every failing case must keep the underlying error as its cause.
    EXPECT_NE(got.error().cause(), nullptr);
  }
}

TEST(GetInfoTest, ArgumentsAndMissingTool) {
  StandinTool probe("", "ffprobe");
  auto argsFile = probe.Dir() / "args";
  probe.SetScript("argsfile " + argsFile.string() + "\nout {}");
  // A name that looks like an option, in the working folder.
  std::ofstream("-odd name.mkv") << "media";
  auto odd = GetInfo(ffmpeg::Executor({"", probe.Path()}), "-odd name.mkv");
  // Removed before the assertion, so a failed check does not leave the file in the working folder.
  std::filesystem::remove("-odd name.mkv");
  ASSERT_TRUE(odd) << odd.error().message();
  std::ifstream in(argsFile);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(),
            "-v\nerror\n-print_format\njson\n-show_format\n-show_streams\nfile:-odd name.mkv\n");

  std::string input = (probe.Dir() / "a.mkv").string();
  std::ofstream(input) << "media";
  auto missing = GetInfo(ffmpeg::Executor({"", "/nonexistent/ffprobe"}), input);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "ffprobe: exec /nonexistent/ffprobe: no such file or directory");
}

// A report is kept while the file stays the same. A new size, a new modification time, a different
// file renamed into place, or an in-place change with its time restored each forces a new probe. A
// failed probe is never kept, and a removed file gives an error instead of the old report.
TEST(InfoCacheTest, ProbesAgainOnlyWhenTheFileChangesOrTheProbeFailed) {
  StandinTool probe("", "ffprobe");
  ffmpeg::Executor ex({"", probe.Path()});
  auto says = [&probe](std::string_view format) {
    probe.SetScript(fmt::format(R"(out {{"format":{{"format_name":"{}"}}}})", format));
  };
  std::string input = (probe.Dir() / "in.mkv").string();
  std::ofstream(input) << "media";
  InfoCache cache;
  auto format = [&] {
    auto got = cache.Get(ex, input);
    // Folds both outcomes into one string, so each step is a single comparison.
    return got ? got->Format.Format : "error: " + got.error().message();
  };

  says("first");
  EXPECT_EQ(format(), "first");
  says("second");
  EXPECT_EQ(format(), "first") << "unchanged file, kept report";

  std::ofstream(input, std::ios::app) << "more";
  EXPECT_EQ(format(), "second") << "new size";
  says("third");
  auto t = std::filesystem::last_write_time(input);
  // Moves the time back an hour, leaving the size unchanged, so only the time differs.
  std::filesystem::last_write_time(input, t - std::chrono::hours(1));
  EXPECT_EQ(format(), "third") << "same size, other modification time";

  std::ofstream(input, std::ios::app) << "x";
  // The file is changed first, so the cache must probe again and meets this failure.
  probe.SetScript("exit 1");
  EXPECT_EQ(format(), "error: ffprobe: exit status 1");
  says("fourth");
  EXPECT_EQ(format(), "fourth") << "a failure is not kept";

  // Replaced in place by another file of the same size, its modification time put back.
  says("fifth");
  const std::string other = (probe.Dir() / "other.mkv").string();
  // Copying, restoring the time, then renaming gives the same name, size and modification time but
  // a different file.
  std::filesystem::copy_file(input, other);
  std::filesystem::last_write_time(other, std::filesystem::last_write_time(input));
  std::filesystem::rename(other, input);
  EXPECT_EQ(format(), "fifth") << "another file under the same name";
  says("sixth");
  // The same file with its modification time restored after a change of the same size.
  auto kept = std::filesystem::last_write_time(input);
  // Opening with in|out does not truncate, so one byte is overwritten and the size stays the same.
  std::ofstream(input, std::ios::in | std::ios::out | std::ios::binary) << "M";
  std::filesystem::last_write_time(input, kept);
  EXPECT_EQ(format(), "sixth") << "changed and its time restored";

  std::filesystem::remove(input);
  // rfind at position 0 is a starts-with test; this is the same message start the missing.mkv case
  // expects below.
  EXPECT_EQ(format().rfind("error: 文件不存在", 0), 0u) << "a vanished file is not served";
}

// The real tools on media made here.
class RealProbeTest : public ::testing::Test {
 protected:
  // Runs once per suite. It makes full.mkv with a 2 s 320x240 25 fps mpeg4 video, two tagged aac
  // tracks and an srt subtitle; a 3 s PCM audio.wav; and a text file that is not media. The static
  // pointers are freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    CW_NEEDS_REAL_FFMPEG();
    dir_ = new test::TempDir;
    ex_ = new ffmpeg::Executor({test::FindTool("ffmpeg"), test::FindTool("ffprobe")});
    std::ofstream(dir_->Path() / "subs.srt") << "1\n00:00:00,000 --> 00:00:01,000\nhello\n";
    auto make = [](std::vector<std::string> args) {
      std::vector<std::string> all = {"-hide_banner", "-nostdin", "-y"};
      all.insert(all.end(), args.begin(), args.end());
      auto r = ex_->RunSync(all);
      ASSERT_FALSE(r.Err) << r.Err->message() << "\n" << r.Output;
    };
    // The -map options keep the inputs in order, so the streams are video 0, audio 1 and 2, and
    // subtitle 3, which the next test checks by index.
    make({"-f", "lavfi", "-i", "testsrc2=d=2:s=320x240:r=25", "-f", "lavfi", "-i",
          "sine=d=2", "-f", "lavfi", "-i", "sine=f=880:d=2", "-i",
          (dir_->Path() / "subs.srt").string(), "-map", "0", "-map", "1", "-map", "2", "-map",
          "3", "-c:v", "mpeg4", "-c:a", "aac", "-c:s", "srt", "-metadata:s:a:0",
          "language=eng", "-metadata:s:a:0", "title=Main", "-metadata:s:a:1", "language=jpn",
          "-metadata:s:a:1", "title=Commentary", Path("full.mkv")});
    make({"-f", "lavfi", "-i", "sine=d=3", "-c:a", "pcm_s16le", Path("audio.wav")});
    std::ofstream(dir_->Path() / "notes.txt") << "not media at all\n";
  }
  // Checked again per test as well as once in suite setup.
  void SetUp() override { CW_NEEDS_REAL_FFMPEG(); }
  static void TearDownTestSuite() {
    delete ex_;
    delete dir_;
  }
  static std::string Path(const char* name) { return (dir_->Path() / name).string(); }

  static test::TempDir* dir_;
  static ffmpeg::Executor* ex_;
};
test::TempDir* RealProbeTest::dir_ = nullptr;
ffmpeg::Executor* RealProbeTest::ex_ = nullptr;

TEST_F(RealProbeTest, VideoTwoTaggedAudiosAndSubtitle) {
  auto info = GetInfo(*ex_, Path("full.mkv"));
  ASSERT_TRUE(info) << info.error().message();
  ASSERT_TRUE(info->Streams);
  const auto& s = *info->Streams;
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].CodecType, "video");
  EXPECT_EQ(s[0].CodecName, "mpeg4");
  EXPECT_EQ(s[0].Width, 320);
  EXPECT_EQ(s[0].Height, 240);
  // FPS holds r_frame_rate as a fraction of two integers.
  EXPECT_EQ(s[0].FPS, "25/1");
  EXPECT_EQ(s[1].CodecType, "audio");
  EXPECT_EQ(s[1].Tags, (StreamTags{"eng", "Main"}));
  EXPECT_EQ(s[2].Index, 2);
  EXPECT_EQ(s[2].Tags, (StreamTags{"jpn", "Commentary"}));
  EXPECT_EQ(s[3].CodecType, "subtitle");
  EXPECT_EQ(s[3].CodecName, "subrip");
  EXPECT_EQ(info->Format.Filename, Path("full.mkv"));
  EXPECT_EQ(info->Format.Format, "matroska,webm");
  EXPECT_NEAR(info->GetDurationSeconds(), 2.0, 0.1);
  EXPECT_FALSE(info->Format.Size.empty());
}

TEST_F(RealProbeTest, AudioOnly) {
  auto info = GetInfo(*ex_, Path("audio.wav"));
  ASSERT_TRUE(info) << info.error().message();
  ASSERT_EQ(info->Streams->size(), 1u);
  EXPECT_EQ(info->Streams->at(0).CodecName, "pcm_s16le");
  EXPECT_EQ(info->Streams->at(0).Width, 0);
  EXPECT_NEAR(info->GetDurationSeconds(), 3.0, 0.01);
  // No picture: the form has no width or height at all.
  auto j = ToJson(*info);
  // A width and height of 0 are omitted from the JSON, not written as 0.
  EXPECT_FALSE(j["streams"][0].contains("width"));
  EXPECT_FALSE(j["streams"][0].contains("height"));
}

// Inputs that are no media file are refused with the reason, before or by ffprobe; none of
// them blocks (a FIFO would, were it opened).
TEST_F(RealProbeTest, InputsThatAreNoMediaFile) {
  std::filesystem::create_directories(Path("folder.mkv"));
  std::ofstream(Path("empty.mkv")).close();
#ifndef _WIN32  // no FIFOs on Windows
  // mkfifo fails when the name already exists, so any leftover FIFO is removed first.
  std::filesystem::remove(Path("fifo.mkv"));
  ASSERT_EQ(::mkfifo(Path("fifo.mkv").c_str(), 0644), 0);
#endif
  struct Case {
    const char* name;
    std::string want;  // the whole message, or its start when it ends in "*"
  } cases[] = {
#ifndef _WIN32
      {"fifo.mkv", "不是普通文件: " + Path("fifo.mkv")},
#endif
      {"folder.mkv", "不是普通文件: " + Path("folder.mkv")},
      {"empty.mkv", "文件为空: " + Path("empty.mkv")},
      {"missing.mkv", "文件不存在: " + Path("missing.mkv")},
      {"notes.txt", "ffprobe: exit status 1: file:" + Path("notes.txt") + ": Invalid data found*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = GetInfo(*ex_, Path(c.name));
    ASSERT_FALSE(info);
    const std::string& m = info.error().message();
    // A trailing '*' marks a prefix match. The ffprobe case must also keep the bare exit status as
    // its cause.
    if (c.want.ends_with('*')) {
      EXPECT_EQ(m.substr(0, c.want.size() - 1), c.want.substr(0, c.want.size() - 1)) << m;
      ASSERT_NE(info.error().cause(), nullptr);
      EXPECT_EQ(info.error().cause()->message(), "exit status 1");
    } else {
      EXPECT_EQ(m, c.want);
    }
  }
}

// A real encode through the streaming run, against the probed duration.
TEST_F(RealProbeTest, EncodeReportsProgress) {
  // The probed duration is the total that percent and ETA are measured against.
  auto info = GetInfo(*ex_, Path("full.mkv"));
  ASSERT_TRUE(info);
  auto h = ex_->Run({"-hide_banner", "-nostdin", "-y", "-i", Path("full.mkv"), "-map", "0:v",
                     "-c:v", "mpeg4", Path("out.mp4")},
                    info->GetDurationSeconds());
  std::vector<ffmpeg::Progress> snaps;
  while (auto p = h.ProgressQueue->Receive()) snaps.push_back(*p);
  std::vector<std::string> lines;
  while (auto l = h.Lines->Receive()) lines.push_back(*l);
  // The error queue is read only after the progress and line queues are drained.
  auto err = h.Err->Receive();
  ASSERT_FALSE(err) << err->message();
  ASSERT_FALSE(snaps.empty());
  // 2 s at 25 fps gives 50 frames, with a tolerance of 2 either way.
  EXPECT_NEAR(static_cast<double>(snaps.back().Frame), 50, 2);
  EXPECT_NEAR(snaps.back().Percent, 100, 5);
  EXPECT_FALSE(snaps.back().Eta.empty());
  EXPECT_FALSE(lines.empty());
  auto out = GetInfo(*ex_, Path("out.mp4"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Streams->at(0).CodecName, "mpeg4");
}

TEST_F(RealProbeTest, FailingEncodeCarriesTheToolsLastLines) {
  // The duration passed is 2, matching the input length.
  auto h = ex_->Run({"-hide_banner", "-nostdin", "-y", "-i", Path("full.mkv"), "-c:v",
                     "no_such_encoder", Path("never.mp4")},
                    2);
  // Both queues are drained before the error is read, as in the successful encode.
  while (h.ProgressQueue->Receive()) {
  }
  while (h.Lines->Receive()) {
  }
  auto err = h.Err->Receive();
  ASSERT_TRUE(err);
  const std::string& m = err->message();
  EXPECT_TRUE(m.starts_with("exit status 1\nffmpeg stderr:\n")) << m;
  EXPECT_NE(m.find("Unknown encoder 'no_such_encoder'"), std::string::npos) << m;
  // The failed encode must leave no output file behind.
  EXPECT_FALSE(std::filesystem::exists(Path("never.mp4")));
}

}  // namespace
}  // namespace cw::media
