// clipwright-cli run as a child on media made with the real ffmpeg; outputs checked with ffprobe.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "cli/shard.hpp"
#include "cli/test_program.hpp"
#include "config/config.hpp"
#include "platform/fs_testing.hpp"
#include "preset/store.hpp"
#include "standin/media.hpp"
#include "task/store.hpp"

namespace cw::cli {
namespace {

namespace fs = std::filesystem;
using cw::test::Recipe;
using test::RunCli;

// Runs the built command-line program as a child process against inputs the suite makes with
// ffmpeg: a two-second clip with video, audio and an SRT subtitle stream, a separate audio track,
// a subtitle file, and a file that is not media. The fixture tests point the data-home variable at
// a temporary folder, so configuration and presets are read and written there, and they write
// outputs into a work folder. Results are checked through exit statuses, the text on standard
// output and error, the JSON event lines, and what ffprobe reports about the outputs. The usage
// test needs no media and runs without the fixture.
class CliProgram : public cw::test::RealMediaSuite<CliProgram> {
 public:
  static std::map<std::string, Recipe> Recipes() {
    using Args = Recipe::Args;
    return {
        {"sub.srt", "1\n00:00:00,000 --> 00:00:02,000\nHELLO\n\n"},
        {"notmedia.mkv", "this is not a video\n"},
        {"clip.mkv",
         {[](cw::test::RealMedia& m) {
           return Args{"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2", "-f", "lavfi", "-i", "sine=d=2", "-i",
                       m.File("sub.srt"), "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-preset",
                       "ultrafast", "-c:a", "aac", "-c:s", "srt"};
         }}},
        {"dub.m4a", {[](cw::test::RealMedia&) { return Args{"-f", "lavfi", "-i", "sine=f=880:d=2", "-c:a", "aac"}; }}},
    };
  }

 protected:
  // When the media is not ready, no guard or folder is made, and each test then returns on its own
  // Ready() check.
  void SetUp() override {
    RealMediaSuite::SetUp();
    if (!Ready()) return;
    // The guard lives as long as the fixture, so every child a test starts sees the temporary data
    // folder; holding it by pointer lets it be made only after the readiness check.
    data_ = std::make_unique<cw::testing::EnvGuard>(cw::testing::kDataHomeVar, home_.str());
    work_ = home_.path() / "work";
    fs::create_directories(work_);
  }

  std::string Out(const std::string& name) const { return platform::PathToUtf8(work_ / name); }

  /// Writes the configuration the window would keep, with `change` applied.
  void Configure(const std::function<void(config::Config&)>& change) {
    // Each call starts from a default-constructed Config, so it drops whatever an earlier call
    // set; the folder is always home/clipwright.
    config::Config c;
    c.dir = platform::PathToUtf8(home_.path() / "clipwright");
    fs::create_directories(c.dir);
    change(c);
    ASSERT_TRUE(c.Save().has_value());
  }

  /// The first stream's duration where the container gives one (a cut's subtitle cue may run
  /// past its end), else the file's; by ffprobe.
  static double Seconds(const std::string& path) {
    // Returns -1 when ffprobe fails, which makes any EXPECT_NEAR on the result fail.
    auto info = media::GetInfo(*Exec(), path);
    if (!info) return -1;
    if (info->Streams && !info->Streams->empty() && !(*info->Streams)[0].Duration.empty())
      return std::stod((*info->Streams)[0].Duration);
    return info->GetDurationSeconds();
  }

  cw::testing::TempDir home_;
  fs::path work_;
  std::unique_ptr<cw::testing::EnvGuard> data_;
};

TEST_F(CliProgram, EachCommandOnRealMedia) {
  if (!Ready()) return;
  // A preset saved by the window's own store in the data folder.
  {
    // This first call only creates the folder and a saved configuration for the store to load
    // from; an empty string from Load means no problem.
    Configure([](config::Config&) {});
    preset::Store window;
    ASSERT_EQ(window.Load(platform::PathToUtf8(home_.path() / "clipwright")), "");
    // Width 96 with height -1 and the naming rule {name}_tiny are checked further down, as the
    // output name clip_tiny.mkv and its video width.
    auto saved = window.Save(Json::parse(R"({"name":"Tiny","job":"encode","settings":{
        "encode":{"videoCodec":"libx264","audioCodec":"libopus","audioBitrate":"48k","crf":35,
                  "preset":"ultrafast","width":96,"height":-1},
        "output":{"format":"mkv","naming":"{name}_tiny"}}})"));
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
  }
  // The same folder is kept, so the Tiny preset stays visible, and the output folder is added for
  // the naming-rule case.
  Configure([&](config::Config& c) { c.OutputDir = platform::PathToUtf8(work_); });
  const std::string clip = In("clip.mkv");
  // The streams are type:codec pairs in the order Streams gives them. The cases cover several
  // conversions: mp4 outputs carry the clip's subtitle as mov_text, the cut from 0.5 to 1.5
  // seconds lasts about 1 second, and burning stream 2 leaves no subtitle stream.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string output;  // "" none
    std::vector<std::string> streams;
    double seconds;  // 0: not checked
  } cases[] = {
      {"encode with the form's fields",
       {"encode", clip, "-o", Out("e.mkv"), "--encoder-preset", "ultrafast", "-s", "80x60", "-r", "10", "-a",
        "libopus", "--audio-bitrate", "64k"},
       Out("e.mkv"),
       {"video:h264", "audio:opus", "subtitle:subrip"},
       2},
      {"encode a cut", {"encode", clip, "-o", Out("cut.mp4"), "--encoder-preset", "ultrafast", "--start", "0.5", "--end", "1.5"},
       Out("cut.mp4"), {"video:h264", "audio:aac", "subtitle:mov_text"}, 1},
      {"encode by the naming rule into the configured folder", {"encode", clip, "--encoder-preset", "ultrafast", "-f", "mkv"},
       Out("clip_H264.mkv"), {"video:h264", "audio:aac", "subtitle:subrip"}, 2},
      {"encode with the window's preset", {"encode", clip, "--preset", "Tiny"}, Out("clip_tiny.mkv"),
       {"video:h264", "audio:opus", "subtitle:subrip"}, 2},
      {"remux chosen streams", {"remux", clip, "-f", "mov", "--streams", "0,1", "-o", Out("r.mov")}, Out("r.mov"),
       {"video:h264", "audio:aac"}, 2},
      {"remux with an added audio file", {"remux", clip, "--add-audio", In("dub.m4a"), "-o", Out("dub.mkv")},
       Out("dub.mkv"), {"video:h264", "audio:aac", "subtitle:subrip", "audio:aac"}, 2},
      {"burn a subtitle file", {"burn", clip, "--subtitle", In("sub.srt"), "--encoder-preset", "ultrafast", "-o", Out("b1.mp4")},
       Out("b1.mp4"), {"video:h264", "audio:aac", "subtitle:mov_text"}, 2},
      {"burn a subtitle stream", {"burn", clip, "--subtitle-stream", "2", "--encoder-preset", "ultrafast", "-o", Out("b2.mp4")},
       Out("b2.mp4"), {"video:h264", "audio:aac"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case must exit with 0, print nothing on standard error, and report a done line that
    // names its output path.
    auto r = RunCli(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("done: " + c.output), std::string::npos) << r.out;
    EXPECT_EQ(Streams(c.output), c.streams);
    // A value of 0 skips the duration check.
    if (c.seconds > 0) {
      EXPECT_NEAR(Seconds(c.output), c.seconds, 0.15);
    }
    // Nothing but the output is left: the run's work folder went with its rename.
    for (const auto& e : fs::directory_iterator(work_))
      EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
  }
  // The widths are checked after the loop: -s 80x60 gives 80, and the Tiny preset gives 96.
  auto e = media::GetInfo(*Exec(), Out("e.mkv"));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ((*e->Streams)[0].Width, 80);
  auto tiny = media::GetInfo(*Exec(), Out("clip_tiny.mkv"));
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ((*tiny->Streams)[0].Width, 96);

  // probe prints the media information as JSON, and the clip has three streams.
  auto probe = RunCli({"probe", clip});
  EXPECT_EQ(probe.status, 0);
  auto probed = ParseJson(probe.out);
  ASSERT_TRUE(probed.has_value()) << probe.out;
  EXPECT_EQ((*probed)["streams"].size(), 3u);

  auto detect = RunCli({"detect", "--json"});
  EXPECT_EQ(detect.status, 0) << detect.err;
  auto detected = ParseJson(detect.out);
  ASSERT_TRUE(detected.has_value()) << detect.out;
  EXPECT_TRUE((*detected)["encoders"].is_array());
  EXPECT_TRUE((*detected)["accelerators"].is_array());

  // A list line is the job, a tab and the name, with a built-in marker only on built-in presets;
  // Tiny was saved by the user.
  auto list = RunCli({"presets", "list", "--job", "encode"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("encode\tTiny\n"), std::string::npos) << list.out;
  // Export with a name but no file prints the preset file to standard output, where it is parsed
  // as JSON.
  auto exported = RunCli({"presets", "export", "--job", "encode", "--name", "Tiny"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  auto file = ParseJson(exported.out);
  ASSERT_TRUE(file.has_value()) << exported.out;
  ASSERT_EQ((*file)["presets"].size(), 1u);
  EXPECT_EQ((*file)["presets"][0]["name"], "Tiny");
}

TEST_F(CliProgram, ExitStatusesAndOneLineReasons) {
  if (!Ready()) return;
  const std::string clip = In("clip.mkv");
  // One file is a JSON object whose tasks member is a string, and the other is text that is not
  // JSON; these give the two job-file refusals.
  std::ofstream(work_ / "list.json") << R"({"tasks": "none"})";
  std::ofstream(work_ / "notjson.json") << "encode clip.mkv";
  // Status 2 covers usage and input problems, and 1 covers a run that ffmpeg fails. An empty says
  // string matches any text.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* says;  // a piece of the one line on standard error
  } cases[] = {
      {"an unknown option", {"encode", clip, "--frobnicate"}, 2, "frobnicate"},
      {"an unknown command", {"transcode", clip}, 2, ""},
      {"a missing input", {"encode", Out("nothing.mkv"), "-o", Out("x.mp4")}, 2, "nothing.mkv"},
      {"an input that is not media", {"encode", In("notmedia.mkv"), "-o", Out("x.mp4")}, 2, "notmedia.mkv"},
      {"the output is the input", {"remux", clip, "-o", clip}, 2, "clip.mkv"},
      {"a missing subtitle file", {"burn", clip, "--subtitle", Out("none.srt"), "-o", Out("x.mp4")}, 2, "none.srt"},
      {"an unknown preset", {"encode", clip, "--preset", "Nope"}, 2, "Nope"},
      {"probe of a missing file", {"probe", Out("nothing.mkv")}, 2, "nothing.mkv"},
      {"a missing job file", {"run", Out("nothing.json")}, 2, "nothing.json"},
      {"a job file without a list", {"run", Out("list.json")}, 2, "not a list of task records"},
      {"a job file that is not JSON", {"run", Out("notjson.json")}, 2, "not JSON"},
      {"ffmpeg refuses a setting", {"encode", clip, "--encoder-preset", "sluggish", "-o", Out("x.mp4"), "-q"}, 1, "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Only usage errors must fit on one line; a failed run's line may be followed by warning
    // lines.
    if (c.status == 2) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // No case may leave an output at x.mp4, not even the case where ffmpeg fails.
    EXPECT_FALSE(fs::exists(work_ / "x.mp4"));
  }
}

// What needs no tools: the console program answers on every system (under Wine too).
TEST(CliUsage, HelpAndBadUsageFromTheProgramItself) {
  // Help goes to standard output with status 0 and nothing on standard error.
  auto help = RunCli({"encode", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--encoder-preset"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  // An unknown option, a shard number above the shard count, and no arguments at all must each
  // give status 2, with nothing on standard output and one line on standard error.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"encode", "a.mkv", "--frobnicate"},
                                               std::vector<std::string>{"run", "jobs.json", "--shard", "4/3"},
                                               std::vector<std::string>{}}) {
    auto bad = RunCli(args);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  }
}

// The JSON lines of a run of a task list, with the shapes the README gives.
void checkShapes(const std::vector<Json>& lines) {
  // Each key list is compared whole, order included. An ASSERT failure here returns only from this
  // helper, so the calling test goes on.
  const std::map<std::string, std::vector<std::string>> shapes = {
      {"added", {"event", "id", "type", "input", "output"}},
      {"progress", {"event", "id", "percent", "time", "speed", "eta", "fps", "frame", "elapsed"}},
      {"ended", {"event", "id", "status", "input", "output", "error", "warnings", "args"}},
      {"refused", {"event", "input", "output", "reason"}},
      {"skipped", {"event", "input", "output", "reason"}},
  };
  // A progress line for a task must not follow that task's ended line.
  std::set<std::string> ended;
  for (const auto& l : lines) {
    ASSERT_TRUE(l.is_object());
    auto shape = shapes.find(l.value("event", ""));
    ASSERT_NE(shape, shapes.end()) << l.dump();
    std::vector<std::string> keys;
    for (const auto& [k, v] : l.items()) keys.push_back(k);
    EXPECT_EQ(keys, shape->second) << l.dump();
    if (l["event"] == "ended") ended.insert(l["id"].get<std::string>());
    if (l["event"] == "progress") {
      EXPECT_FALSE(ended.contains(l["id"].get<std::string>())) << "progress after the end: " << l.dump();
    }
  }
}

// Sorting makes the comparisons ignore the order in which parallel jobs reported.
std::vector<std::string> outputsOf(const std::vector<Json>& lines, const std::string& event) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l["event"] == event) out.push_back(l["output"].get<std::string>());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(CliProgram, ATaskListRunsWholeInShardsAndSkipsWhatExists) {
  if (!Ready()) return;
  const std::string clip = In("clip.mkv");
  // Records as the window saves them; one input is gone, so the preflight refuses that one.
  std::vector<task::Task> tasks;
  std::vector<std::string> outputs;
  // Six records alternate between encode into mp4 and remux into mkv, with eight-digit hex IDs and
  // status done. A seventh copy after the loop names an input that does not exist.
  for (int i = 0; i < 6; ++i) {
    task::Task t;
    t.ID = fmt::format("{:08x}", i);
    t.Type = i % 2 == 0 ? "encode" : "remux";
    t.InputFile = clip;
    t.OutputFile = Out(fmt::format("job{}.{}", i, i % 2 == 0 ? "mp4" : "mkv"));
    t.Status = "done";
    t.Encode.VideoCodec = "libx264";
    t.Encode.Preset = "ultrafast";
    t.Encode.CRF = 30;
    t.Encode.AudioCodec = "aac";
    t.Remux.OutputFormat = "mkv";
    tasks.push_back(t);
    outputs.push_back(t.OutputFile);
  }
  task::Task gone = tasks[0];
  gone.InputFile = Out("gone.mkv");
  gone.OutputFile = Out("gone_H264.mp4");
  tasks.push_back(gone);
  std::ofstream(work_ / "tasks.json") << task::TaskFileText(tasks);
  const std::string list = Out("tasks.json");
  std::sort(outputs.begin(), outputs.end());

  // --jobs 2 lets two tasks run at once. The refused job gives status 1 but does not stop the
  // others.
  auto whole = RunCli({"run", list, "--json", "--jobs", "2"});
  EXPECT_EQ(whole.status, 1) << "the refused job counts as failed; the others still ran\n" << whole.err;
  auto lines = whole.JsonLines();
  checkShapes(lines);
  EXPECT_EQ(outputsOf(lines, "added"), outputs);
  EXPECT_EQ(outputsOf(lines, "refused"), std::vector<std::string>{Out("gone_H264.mp4")});
  for (const auto& l : lines) {
    if (l["event"] == "ended") {
      EXPECT_EQ(l["status"], "done") << l.dump();
    }
  }
  // Each output must hold most of the two-second clip.
  for (const auto& o : outputs) EXPECT_GT(Seconds(o), 1.5) << o;

  // On the second run all six outputs exist, so they are skipped and none is added. The missing
  // input's output still does not exist, so that job is refused again and the status stays 1.
  auto again = RunCli({"run", list, "--json", "--skip-existing"});
  EXPECT_EQ(again.status, 1);
  auto skipped = again.JsonLines();
  checkShapes(skipped);
  EXPECT_EQ(outputsOf(skipped, "skipped"), outputs);
  EXPECT_EQ(outputsOf(skipped, "added"), std::vector<std::string>{});

  // Three processes at once, as three machines would share the list: every job runs once.
  for (const auto& o : outputs) fs::remove(o);
  // There is one result slot per shard, sized before the threads start, so each thread writes only
  // its own element.
  std::vector<test::CliRun> parts(3);
  {
    std::vector<std::thread> running;
    for (int k = 0; k < 3; ++k)
      running.emplace_back([&, k] { parts[k] = RunCli({"run", list, "--json", "--shard", fmt::format("{}/3", k + 1)}); });
    for (auto& t : running) t.join();
  }
  std::vector<std::string> added;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k + 1);
    auto part = parts[k].JsonLines();
    checkShapes(part);
    // Only the shard that owns the refused job's output exits with 1.
    const bool hasGone = InShard(Out("gone_H264.mp4"), {static_cast<std::uint32_t>(k + 1), 3});
    EXPECT_EQ(parts[k].status, hasGone ? 1 : 0) << parts[k].err;
    for (const auto& o : outputsOf(part, "added")) {
      EXPECT_TRUE(InShard(o, {static_cast<std::uint32_t>(k + 1), 3}));
      added.push_back(o);
    }
  }
  std::sort(added.begin(), added.end());
  // Together the three shards added exactly the six outputs, so no job ran twice and none was
  // lost.
  EXPECT_EQ(added, outputs);
  for (const auto& o : outputs) EXPECT_TRUE(fs::exists(o)) << o;
}

}  // namespace
}  // namespace cw::cli
