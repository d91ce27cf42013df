/*
 * Tests BuildTask and ReadJobs against what the job pages and the window's saved files produce.
 * Paths are written in POSIX form and native() turns them into Windows form, so one table serves
 * both platforms. The cases check proposed output names, and the layering of page defaults,
 * presets and options. They also check the remux stream switches taken from a probe, and that a
 * preset saved by the window's store gives the same ffmpeg arguments as the page's own task. The
 * last test checks which job files ReadJobs accepts and which it refuses.
 */
#include "cli/job.hpp"

#include <gtest/gtest.h>

#include "common/i18n.hpp"
#include "platform/fs_testing.hpp"
#include "preset/store.hpp"
#include "task/run.hpp"
#include "task/store.hpp"

namespace cw::cli {
namespace {

#ifdef _WIN32
// The Windows paths carry a drive letter so that they count as absolute there.
constexpr const char* kCwd = "C:\\home\\user\\videos";
constexpr const char* kInput = "C:\\v\\clip.mkv";
constexpr const char* kSub = "C:\\v\\s.srt";
#else
constexpr const char* kCwd = "/home/user/videos";
constexpr const char* kInput = "/v/clip.mkv";
constexpr const char* kSub = "/v/s.srt";
#endif

// Swaps the slashes and adds a drive letter to a rooted path, so "/v/clip_H264.mp4" becomes
// "C:\v\clip_H264.mp4" on Windows.
std::string native(std::string path) {
#ifdef _WIN32
  for (char& ch : path)
    if (ch == '/') ch = '\\';
  if (path.starts_with("\\")) path = "C:" + path;
#endif
  return path;
}

// A failed parse is recorded with the parser's text, and the test goes on with an empty
// Invocation.
Invocation parse(const std::vector<std::string>& args) {
  Parsed p = ParseCommandLine(args);
  EXPECT_TRUE(p.Run.has_value()) << p.Text;
  return p.Run.value_or(Invocation{});
}

// Streams are numbered from 0 in the order given.
media::MediaInfo probeOf(std::initializer_list<std::pair<const char*, const char*>> streams) {
  media::MediaInfo info;
  info.Streams = std::vector<media::StreamInfo>{};
  std::int64_t i = 0;
  for (const auto& [type, codec] : streams) {
    media::StreamInfo s;
    s.Index = i++;
    s.CodecType = type;
    s.CodecName = codec;
    info.Streams->push_back(s);
  }
  return info;
}

TEST(CliJob, OutputsAndSettingsAsTheJobPagesProposeThem) {
  config::Config cfg;
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* outputDir;
    const char* rule;
    const char* output;
  } cases[] = {
      {"encode: the default rule beside the input", {"encode", kInput}, "", "{name}_{codec}", "/v/clip_H264.mp4"},
      {"encode: encoder, container and folder", {"encode", kInput, "-c", "libx265", "-f", "mkv"}, "/out", "{name}_{codec}",
       "/out/clip_HEVC.mkv"},
      {"encode: a rule without a codec", {"encode", kInput}, "", "{date}-{name}", "/v/20260105-clip.mp4"},
      {"encode: an empty rule takes the page's", {"encode", kInput}, "", "", "/v/clip_H264.mp4"},
      {"remux: {codec} is copy", {"remux", kInput}, "", "{name}_{codec}", "/v/clip_copy.mp4"},
      {"remux: the container names the extension", {"remux", kInput, "-f", "mov"}, "", "", "/v/clip_remux.mov"},
      {"burn: {codec} is burn", {"burn", kInput, "--subtitle", "s.srt"}, "", "{name}_{codec}", "/v/clip_burn.mp4"},
      {"an output given is made absolute", {"encode", kInput, "-o", "out/x.mkv"}, "/out", "{name}", "/home/user/videos/out/x.mkv"},
  };
  // cfg is shared, but each case sets both its folder and its rule, so nothing carries over
  // between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty folder means the output goes beside the input.
    cfg.OutputDir = c.outputDir[0] != '\0' ? native(c.outputDir) : "";
    cfg.NamingRule = c.rule;
    // There is no preset and no probe, so only the page defaults, the options and cfg shape the
    // output.
    auto t = BuildTask(parse(c.args), nullptr, cfg, nullptr, "20260105", kCwd);
    ASSERT_TRUE(t.has_value()) << t.error().message();
    EXPECT_EQ(t->OutputFile, native(c.output));
    // The input is already absolute, so it is kept as is.
    EXPECT_EQ(t->InputFile, kInput);
    EXPECT_EQ(t->Status, task::StatusPending);
  }
}

TEST(CliJob, TheFormsDefaultsThenOptionsAndTheCut) {
  config::Config cfg;
  // Start 1 and end 2.5 on an encode give a fast cut, since only remux honours a cut mode.
  auto enc = BuildTask(parse({"encode", kInput, "--start", "1", "--end", "2.5"}), nullptr, cfg, nullptr, "d", kCwd);
  ASSERT_TRUE(enc.has_value());
  EXPECT_EQ(enc->Type, task::TypeEncode);
  EXPECT_EQ(enc->Encode.VideoCodec, "libx264");
  EXPECT_EQ(enc->Encode.CRF, 23);
  EXPECT_EQ(enc->Encode.Preset, "medium");
  EXPECT_EQ(enc->Encode.AudioCodec, "aac");
  EXPECT_EQ(enc->Encode.AudioBitrate, "192k");
  ASSERT_TRUE(enc->Cut.has_value());
  EXPECT_EQ(*enc->Cut, (ffmpeg::Cut{1, 2.5, "fast"}));

  auto rate = BuildTask(parse({"encode", kInput, "-b", "3M"}), nullptr, cfg, nullptr, "d", kCwd);
  ASSERT_TRUE(rate.has_value());
  EXPECT_EQ(rate->Encode.CRF, 0) << "bit rate mode is CRF 0 with a rate, as the form sends it";
  EXPECT_EQ(rate->Encode.VideoBitrate, "3M");
  // Without a start or an end there is no cut at all.
  EXPECT_FALSE(rate->Cut.has_value());

  // The relative subtitle file is made absolute against the working folder, and the stream track
  // comes after it.
  auto burn = BuildTask(parse({"burn", kInput, "--subtitle", "s.srt", "--subtitle-stream", "2"}), nullptr, cfg,
                        nullptr, "d", kCwd);
  ASSERT_TRUE(burn.has_value());
  EXPECT_EQ(burn->Encode.AudioCodec, "copy");
  EXPECT_EQ(burn->Encode.AudioBitrate, "");
  ASSERT_TRUE(burn->Subtitle.Subtitles.has_value());
  ASSERT_EQ(burn->Subtitle.Subtitles->size(), 2u);
  EXPECT_EQ((*burn->Subtitle.Subtitles)[0].Source, "external");
  EXPECT_EQ((*burn->Subtitle.Subtitles)[0].FilePath, native("/home/user/videos/s.srt"));
  EXPECT_EQ((*burn->Subtitle.Subtitles)[1].Source, "internal");
  EXPECT_EQ((*burn->Subtitle.Subtitles)[1].Index, 2);

  // The remux page's switches: video, audio and subtitles the container takes; data stays off.
  const auto info = probeOf({{"video", "h264"}, {"audio", "aac"}, {"subtitle", "hdmv_pgs_subtitle"},
                             {"subtitle", "subrip"}, {"data", "bin_data"}, {"audio", "ac3"}});
  // A cut mode given to a remux is kept, here "smart".
  auto remux = BuildTask(parse({"remux", kInput, "--start", "3", "--cut-mode", "smart"}), nullptr, cfg, &info, "d", kCwd);
  ASSERT_TRUE(remux.has_value());
  EXPECT_EQ(remux->Remux.OutputFormat, "mp4");
  EXPECT_EQ(remux->Remux.MapStreams, (std::vector<std::int64_t>{0, 1, 3, 5}));
  EXPECT_EQ(remux->Cut->Mode, "smart");
  // Explicit streams are taken as given, even the data stream 4.
  auto chosen = BuildTask(parse({"remux", kInput, "-f", "mkv", "--streams", "0,4"}), nullptr, cfg, &info, "d", kCwd);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->Remux.MapStreams, (std::vector<std::int64_t>{0, 4}));
}

// A preset saved by the window's store, read back as the command line reads it, makes the same
// ffmpeg arguments as the page's task made from the same settings.
TEST(CliJob, APresetSavedByTheWindowMakesTheWindowsArguments) {
  i18n::SetLanguage(i18n::Language::Chinese);
  const struct {
    const char* job;
    std::vector<std::string> args;
    const char* settings;
    const char* output;
  } cases[] = {
      {"encode",
       {"encode", kInput, "--preset", "Mine"},
       R"({"encode":{"videoCodec":"libx265","audioCodec":"libopus","width":1280,"height":-1,"fps":25,
           "audioBitrate":"96k","crf":20,"preset":"slow","pixelFormat":"yuv420p10le","deinterlace":false},
           "output":{"format":"mkv","naming":"{name}_small"}})",
       "/v/clip_small.mkv"},
      {"encode",
       {"encode", kInput, "--preset", "Mine"},
       R"({"encode":{"videoCodec":"libx264","audioCodec":"aac","videoBitrate":"4M","crf":0,"preset":"fast"},
           "output":{"format":"","naming":""}})",
       "/v/clip_H264.mp4"},
      {"remux",
       {"remux", kInput, "--preset", "Mine"},
       R"({"remux":{"outputFormat":"mkv"},"tracks":{"audio":"first","subtitle":"none"},
           "output":{"format":"mkv","naming":""}})",
       "/v/clip_copy.mkv"},
      {"burn",
       {"burn", kInput, "--preset", "Mine", "--subtitle", kSub},
       R"({"encode":{"videoCodec":"libx264","audioCodec":"aac","audioBitrate":"128k","crf":28,"preset":"veryfast"},
           "style":{"alignment":6,"marginV":40},"output":{"format":"","naming":"{name}_sub"}})",
       "/v/clip_sub.mp4"},
  };
  // With audio "first" and subtitle "none", the remux preset keeps streams 0 and 1, which the page
  // task below sets by hand.
  const auto info = probeOf({{"video", "h264"}, {"audio", "aac"}, {"audio", "mp3"}, {"subtitle", "subrip"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    // A fresh folder for each case keeps one case's saved preset from reaching the next.
    cw::testing::TempDir dir;
    const Json settings = Json::parse(c.settings);
    {
      preset::Store window;
      // An empty string from Load means it loaded without trouble.
      ASSERT_EQ(window.Load(dir.str()), "");
      ASSERT_TRUE(window.Save({{"name", "Mine"}, {"job", c.job}, {"settings", settings}}).has_value());
    }
    preset::Store store;
    ASSERT_EQ(store.Load(dir.str()), "");
    std::optional<preset::Preset> mine;
    for (auto& p : store.List())
      if (p.Name == "Mine") mine = p;
    ASSERT_TRUE(mine.has_value());

    config::Config cfg;
    auto got = BuildTask(parse(c.args), &*mine, cfg, &info, "d", kCwd);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->OutputFile, native(c.output));

    // The page's task: its form holds the preset's values and the probe's switches.
    task::Task page;
    page.Type = got->Type;
    page.InputFile = kInput;
    page.OutputFile = got->OutputFile;
    if (std::string_view(c.job) == "remux") {
      page.Remux.OutputFormat = settings["remux"]["outputFormat"];
      page.Remux.MapStreams = std::vector<std::int64_t>{0, 1};  // video, the first audio, no subtitles
      page.Remux.SubFiles = std::vector<std::string>{};
      page.Remux.AudioFiles = std::vector<std::string>{};
    } else {
      // The encode jobs take the preset's settings through the same reader the page uses.
      auto enc = ffmpeg::EncodeSettingsFromJson(settings["encode"]);
      ASSERT_TRUE(enc.has_value());
      page.Encode = *enc;
    }
    if (std::string_view(c.job) == "burn") {
      // The page's burn track holds the preset's style, alignment 6 and margin 40, which BuildTask
      // copies onto each track.
      ffmpeg::SubTrack track{"external", 0, kSub, "", 6, 40};
      page.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{track};
      page.Type = std::string(task::TypeBurnSubtitle);
    }
    std::vector<ffmpeg::InputStream> streams;
    for (const auto& s : *info.Streams) streams.push_back({s.Index, s.CodecType, s.CodecName, false});
    // Both tasks are given the same streams, so any difference in arguments comes from the tasks
    // themselves.
    EXPECT_EQ(task::BuildArgs(*got, "", {}, streams), task::BuildArgs(page, "", {}, streams));
  }
}

// Options replace only the preset fields they name; the encoder and speed preset stay as the
// preset set them.
TEST(CliJob, OptionsGoOverThePreset) {
  preset::Preset p;
  p.Name = "Mine";
  p.Job = "encode";
  p.Encode.VideoCodec = "libx265";
  p.Encode.CRF = 20;
  p.Encode.Preset = "slow";
  p.Encode.AudioCodec = "libopus";
  config::Config cfg;
  auto t = BuildTask(parse({"encode", kInput, "--preset", "Mine", "--crf", "30", "-a", "aac"}), &p, cfg, nullptr, "d",
                     kCwd);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->Encode.VideoCodec, "libx265");
  EXPECT_EQ(t->Encode.Preset, "slow");
  EXPECT_EQ(t->Encode.CRF, 30);
  EXPECT_EQ(t->Encode.AudioCodec, "aac");
}

// The saved record carries queue fields that ReadJobs must clear (ID, status, error) and settings
// it must keep (output, encode settings, cut).
TEST(CliJob, JobFilesOfTaskRecords) {
  task::Task saved;
  saved.ID = "abcd1234";
  saved.Type = std::string(task::TypeEncode);
  saved.InputFile = "/v/a.mkv";
  saved.OutputFile = "/v/a_H264.mp4";
  saved.Status = std::string(task::StatusDone);
  saved.Error = "old failure";
  saved.Encode.VideoCodec = "libx264";
  saved.Cut = ffmpeg::Cut{1, 2, "fast"};
  const std::string record = DumpJson(task::ToJson(saved));
  const struct {
    const char* what;
    std::string text;
    int jobs;  // -1: refused
  } cases[] = {
      {"the window's saved list", task::TaskFileText({saved, saved}), 2},
      {"a bare list", "[" + record + "]", 1},
      {"an empty list", "[]", 0},
      {"a wrapper without a version", R"({"tasks":[)" + record + "]}", 1},
      {"another version", R"({"version":9,"tasks":[]})", -1},
      {"an object without tasks", R"({"version":1})", -1},
      {"a record", record, -1},
      {"not JSON", "encode a.mkv", -1},
      {"a list of texts", R"(["a.mkv"])", -1},
      {"a record without an input", R"([{"type":"encode","outputFile":"/v/x.mp4"}])", -1},
      {"a field of the wrong type", R"([{"type":"encode","inputFile":"/v/a.mkv","encode":{"crf":"high"}}])", -1},
  };
  // Refusals cover a version other than the current one, an object without tasks, a lone record,
  // text that is not JSON, a list of strings, a record without an input, and a field of the wrong
  // type.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto jobs = ReadJobs(c.text);
    if (c.jobs < 0) {
      ASSERT_FALSE(jobs.has_value());
      // A refusal's message must fit on one line.
      EXPECT_EQ(jobs.error().message().find('\n'), std::string::npos);
      continue;
    }
    ASSERT_TRUE(jobs.has_value()) << jobs.error().message();
    ASSERT_EQ(jobs->size(), static_cast<std::size_t>(c.jobs));
    // Each accepted record is pending with no ID or error, but keeps its output, encode settings
    // and cut.
    for (const auto& j : *jobs) {
      EXPECT_EQ(j.Status, task::StatusPending);
      EXPECT_EQ(j.ID, "");
      EXPECT_EQ(j.Error, "");
      EXPECT_EQ(j.OutputFile, saved.OutputFile);
      EXPECT_EQ(j.Encode, saved.Encode);
      EXPECT_EQ(j.Cut, saved.Cut);
    }
  }
}

}  // namespace
}  // namespace cw::cli
