/*
 * Tests the App's start-up, settings, dialogs, tasks, presets and bound methods against a scripted
 * shell instead of a real window. AppTest gives each test its own data folder through the
 * data-home variable and its own PATH, and it restores both afterwards. Each test builds an App
 * with an ArchiveReader that supplies the bundled tool zip, or fails, then runs Startup(ctx)
 * through startup() to capture the shell-log lines. It then calls App methods and inspects the
 * config file, the recorded dialogs and events, and the problems App reports. Tests guarded by
 * CW_NEEDS_REAL_FFMPEG put /usr/bin on PATH and run real encodes, so they call Shutdown(ctx) at
 * the end.
 */
#include "app/app.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <optional>
#include <functional>
#include <map>
#include <memory>
#include <fstream>
#include <mutex>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "common/log.hpp"
#include "platform/fs.hpp"
#include "platform/fs_testing.hpp"
#include "shell/drop.hpp"
#include "standin/media.hpp"
#include "standin/standin.hpp"

namespace cw::app {
namespace {

// Small clips made with the real ffmpeg, for the tests that run it.
std::map<std::string, test::Recipe> tinyClips() {
  using Args = std::vector<std::string>;
  // Builds a Recipe whose callback returns ffmpeg input arguments. The [=] capture copies source
  // and more, so the recipe outlives this call. For example, sound.mkv yields -f lavfi -i
  // sine=duration=1 -t 1.
  auto lavfi = [](std::string source, Args more = {}) {
    return test::Recipe{[=](test::RealMedia&) {
      Args a{"-f", "lavfi", "-i", source};
      a.insert(a.end(), more.begin(), more.end());
      return a;
    }};
  };
  // clip.mp4 and clip.mkv share one generated source in two containers. picture.mkv has video only
  // and sound.mkv has audio only, which lets MediaFrameOfTheFileAsItIsNow swap the content behind
  // one path.
  return {
      {"clip.mp4", lavfi("testsrc2=d=0.2:s=64x48")},
      {"clip.mkv", lavfi("testsrc2=d=0.2:s=64x48")},
      {"picture.mkv", lavfi("testsrc2=size=400x200:rate=10", {"-t", "1"})},
      {"sound.mkv", lavfi("sine=duration=1", {"-t", "1"})},
  };
}

namespace fs = std::filesystem;

// The shell as the application sees it, without a display: dialogs answer from a script,
// the window state is a flag, events are recorded.
class FakeContext : public shell::Context {
 public:
  // Events may arrive from task worker threads, so each one is stored as a name and JSON-text pair
  // under mu. WhenDoneActsOnceTheQueueEndsByItself reads them back under the same lock.
  void Emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(mu);
    events.emplace_back(std::string(name), DumpJson(payload));
  }
  // Every single-file dialog kind shares answer(), so one scripted string answers them all and
  // each call is recorded in order.
  Result<std::string> OpenFileDialog(const shell::DialogOptions& o) override { return answer(o); }
  // When filesAnswer is set, the scripted list is returned and the options are recorded. Otherwise
  // the base class decides; the SelectInputFiles test shows that this path ends at dialogAnswer
  // through the one-file dialog.
  Result<std::vector<std::string>> OpenFilesDialog(const shell::DialogOptions& o) override {
    {
      // The inner block releases mu before the base call, so a base that reaches answer() does not
      // lock the non-recursive mutex a second time.
      std::lock_guard lock(mu);
      if (filesAnswer) {
        dialogs.push_back(o);
        return *filesAnswer;
      }
    }
    return Context::OpenFilesDialog(o);
  }
  Result<std::string> SaveFileDialog(const shell::DialogOptions& o) override { return answer(o); }
  Result<std::string> DirectoryDialog(const shell::DialogOptions& o) override { return answer(o); }
  void Minimise() override {}
  // The window state is only a flag. MaximizeWindow in the App is expected to read IsMaximised and
  // toggle it, as DialogsAndWindowMethodsGoThroughTheShell checks by calling it twice.
  void Maximise() override { maximised = true; }
  void Unmaximise() override { maximised = false; }
  bool IsMaximised() override { return maximised; }
  // Quit and RequestClose set separate flags, so a test can tell a direct exit from a close
  // request that the shell may still question.
  void Quit() override { quit = true; }
  void RequestClose() override { closeRequested = true; }
  // Notices are appended under mu because a task's end is reported from outside the test thread.
  // The accelerator test copies them out under the lock.
  void Notify(const std::string& title, const std::string& body, bool replace) override {
    std::lock_guard lock(mu);
    notices.push_back({title, body, replace});
  }
  struct Notice {
    std::string title, body;
    bool replace;
  };
  std::vector<Notice> notices;  // guarded by mu

  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> events;  // guarded by mu
  std::vector<shell::DialogOptions> dialogs;                 // guarded by mu
  // An empty answer is what the tests treat as a cancelled dialog.
  std::string dialogAnswer;                                  // guarded by mu
  std::optional<std::vector<std::string>> filesAnswer;       // guarded by mu; unset: one file
  // The flags are atomics so the test thread can poll them, as the when-done test does with
  // closeRequested, while other threads set them.
  std::atomic<bool> maximised{false};
  std::atomic<bool> quit{false};
  std::atomic<bool> closeRequested{false};

 private:
  // Records the options so tests can check titles, default names and filters in call order. It
  // always returns the scripted string as a success.
  Result<std::string> answer(const shell::DialogOptions& o) {
    std::lock_guard lock(mu);
    dialogs.push_back(o);
    return dialogAnswer;
  }
};

// Reads the whole file as bytes. A missing or unreadable file gives an empty string, because the
// failed stream yields no characters.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The mode is set explicitly after writing, so the process umask cannot change it. Tests pass 0755
// for scripts, 0600 to check that a mode is kept, and 0 for an unreadable file.
void writeFile(const fs::path& p, std::string_view text, fs::perms perms = fs::perms(0644)) {
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, perms);
}

#ifdef _WIN32
// The suffix is appended to tool names both in the zip entries and in the expected unpack paths
// and error texts.
constexpr std::string_view kExeSuffix = ".exe";
#else
constexpr std::string_view kExeSuffix = "";
#endif

// A zip of two tools that print a version line: shell scripts, or on Windows the stand-in
// program under each tool's name (its scripts come from standinScripts).
std::string standinZip(const fs::path& work) {
  // ZIP_CREATE with ZIP_TRUNCATE starts a fresh archive even if an earlier run left one here.
  fs::path path = work / "tools.zip";
  int err = 0;
  zip_t* za = zip_open(platform::PathToUtf8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
#ifdef _WIN32
  // On Windows both entries carry the same program bytes. They are read once into a static, and
  // the ffprobe reference aliases them.
  static const std::string ffmpeg = readFile(cw::test::StandinBinary());
  static const std::string& ffprobe = ffmpeg;
#else
  // The bodies are static because zip_source_buffer with freep 0 neither copies nor frees the
  // buffer. The data must stay alive until zip_close writes the archive.
  static const std::string ffmpeg = "#!/bin/sh\necho 'ffmpeg version 9.9-standin'\n";
  static const std::string ffprobe = "#!/bin/sh\necho 'ffprobe version 9.9-standin'\n";
#endif
  // Each pair holds an entry name and a pointer to its body. The loop copies the pair, not the
  // body.
  for (auto [name, body] : {std::pair{"ffmpeg", &ffmpeg}, std::pair{"ffprobe", &ffprobe}}) {
    zip_source_t* src = zip_source_buffer(za, body->data(), body->size(), 0);
    // The entry is named with the platform suffix, and ZIP_FL_OVERWRITE replaces any entry already
    // under that name.
    zip_file_add(za, (name + std::string(kExeSuffix)).c_str(), src, ZIP_FL_OVERWRITE);
  }
  // zip_close is where libzip actually writes the file. Reading it back before this call would
  // find nothing.
  zip_close(za);
  // The caller keeps this string alive, because the archive readers in the tests hand out a
  // string_view into it.
  return readFile(path);
}

// The stand-in reads "<name>.script" beside itself; unpacking brings only the programs.
void standinScripts([[maybe_unused]] const fs::path& binDir) {
#ifdef _WIN32
  // On other platforms this does nothing, since the zip already holds runnable shell scripts. Here
  // it writes one script per tool into the folder the App unpacks into, before start-up runs.
  fs::create_directories(binDir);
  for (const char* name : {"ffmpeg", "ffprobe"}) {
    std::ofstream(binDir / (std::string(name) + ".script"), std::ios::binary)
        << "outln " << name << " version 9.9-standin\n";
  }
#endif
}

// Every test gets its own data folder and search path; both are put back afterwards.
class AppTest : public ::testing::Test {
 protected:
  // The old values are saved before anything is changed, so TearDown can put them back even if a
  // later assertion aborts SetUp.
  void SetUp() override {
    oldXdg_ = platform::GetEnv(cw::testing::kDataHomeVar);
    oldPath_ = platform::GetEnv("PATH");
    // The random seed and the test name make the folder unique per test and per shuffled run, so
    // tests never share a config or tasks file.
    work_ = fs::temp_directory_path() /
            ("cw_app_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run that crashed before TearDown.
    fs::remove_all(work_);
    fs::create_directories(work_ / "xdg");
    // An existing empty folder used as PATH, so lookups on the search path find no tools at all.
    fs::create_directories(work_ / "emptybin");
    ASSERT_TRUE(platform::SetEnv(cw::testing::kDataHomeVar, platform::PathToUtf8(work_ / "xdg")));
    // By default no tools are on PATH. Tests that need real ffmpeg switch it on themselves.
    withToolsOnPath(false);
    // The texts asserted here are Chinese whatever this machine's language is.
    SetSystemLocaleSource([] { return std::string("zh_CN.UTF-8"); });
  }
  void TearDown() override {
    // Clearing the locale source and resetting the language undoes the global state that the
    // language test changes, so later tests again see Chinese texts.
    SetSystemLocaleSource(nullptr);
    i18n::SetLanguage(i18n::Language::Chinese);
    (void)platform::SetEnv(cw::testing::kDataHomeVar, oldXdg_);
    (void)platform::SetEnv("PATH", oldPath_);
    fs::remove_all(work_);
  }

  // Turning the tools on points PATH at /usr/bin alone, which is why the expected log lines name
  // /usr/bin/ffmpeg.
  void withToolsOnPath(bool on) {
    ASSERT_TRUE(platform::SetEnv("PATH", on ? "/usr/bin" : (work_ / "emptybin").string()));
  }
  // Tests assume the App keeps its files in a clipwright folder under the data home that SetUp
  // redirected.
  fs::path dataDir() const { return work_ / "xdg" / "clipwright"; }
  fs::path configFile() const { return dataDir() / "config.json"; }

  // Runs start-up and returns the shell-log lines it wrote, level first.
  std::vector<std::string> startup(App& app, FakeContext& ctx) {
    // The capture lives only for Startup, so log lines from later calls are not included.
    log::Capture capture;
    app.Startup(ctx);
    std::vector<std::string> lines;
    for (const auto& e : capture.Entries()) {
      // Only the two shell sinks are kept. Other log output is dropped, and the level prefix lets
      // one vector hold both kinds in order.
      if (e.sink == log::Sink::ShellInfo) lines.push_back("INFO " + e.text);
      if (e.sink == log::Sink::ShellError) lines.push_back("ERROR " + e.text);
    }
    return lines;
  }

  fs::path work_;

 private:
  // nullopt stands for a variable that was unset. It is handed back to SetEnv unchanged in
  // TearDown.
  std::optional<std::string> oldXdg_, oldPath_;
};

// The reader always fails. Its message is quoted verbatim in the start-up log, as
// WithoutToolsTheProgramRunsDegraded checks along with size=0.
ArchiveReader noArchive() {
  return []() -> Result<std::string_view> {
    return Fail("open bundled/ffmpeg.zip: file does not exist");
  };
}

TEST_F(AppTest, FirstStartWithToolsOnPath) {
  CW_NEEDS_REAL_FFMPEG();
  withToolsOnPath(true);
  App app(noArchive());
  FakeContext ctx;
  auto lines = startup(app, ctx);
  EXPECT_EQ(lines, (std::vector<std::string>{"INFO [app] config loaded",
                                             "INFO ffmpeg: /usr/bin/ffmpeg, ffprobe: /usr/bin/ffprobe"}));
  EXPECT_TRUE(fs::exists(configFile()));
  // Paths found on the search path are used for this run only.
  EXPECT_NE(readFile(configFile()).find("\"ffmpegPath\": \"\""), std::string::npos);
  ASSERT_NE(app.Manager(), nullptr);
  app.Shutdown(ctx);
}

TEST_F(AppTest, UnpacksTheArchiveOnFirstStartAndNotOnTheSecond) {
  const std::string zip = standinZip(work_);
  // Counts how often start-up asks for the archive. That shows whether the archive was unpacked:
  // once on the first start, never on the second.
  std::atomic<int> reads{0};
  ArchiveReader reader = [&]() -> Result<std::string_view> {
    ++reads;
    return std::string_view(zip);
  };
  standinScripts(dataDir() / "bin");
  const std::string ffmpeg =
      platform::PathToUtf8(dataDir() / "bin" / ("ffmpeg" + std::string(kExeSuffix)));
  const std::string ffprobe =
      platform::PathToUtf8(dataDir() / "bin" / ("ffprobe" + std::string(kExeSuffix)));
  {
    App app(reader);
    FakeContext ctx;
    auto lines = startup(app, ctx);
    // Four lines appear in this order: the config is loaded, the missing-tool lookup reports a nil
    // error and the zip size, the unpacked paths are saved, and the tools are reported.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "INFO [app] config loaded",
                         fmt::format("INFO ffmpeg not in PATH, bundled zip: err=<nil> size={}",
                                     zip.size()),
                         fmt::format("INFO config saved with ffmpeg={} ffprobe={}", ffmpeg, ffprobe),
                         fmt::format("INFO ffmpeg: {}, ffprobe: {}", ffmpeg, ffprobe),
                     }));
    // CheckFFmpeg runs the unpacked tools, so their version lines prove that the files came out of
    // the zip runnable.
    auto check = app.CheckFFmpeg();
    EXPECT_EQ(check["ffmpegPath"], ffmpeg);
    EXPECT_EQ(check["ffmpegVer"], "ffmpeg version 9.9-standin");
    EXPECT_EQ(check["ffprobeVer"], "ffprobe version 9.9-standin");
  }
  EXPECT_EQ(reads, 1);
  auto saved = ParseJson(readFile(configFile()));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ((*saved)["ffmpegPath"], ffmpeg);
  EXPECT_EQ((*saved)["ffprobePath"], ffprobe);

  // The saved paths point at existing files, so this start neither reads the archive nor saves
  // again, and logs just two lines.
  App second(reader);
  FakeContext ctx;
  EXPECT_EQ(startup(second, ctx),
            (std::vector<std::string>{"INFO [app] config loaded",
                                      fmt::format("INFO ffmpeg: {}, ffprobe: {}", ffmpeg, ffprobe)}));
  EXPECT_EQ(reads, 1);

  // One unpacked tool deleted and nothing on the search path: only that one comes back.
  fs::remove(ffprobe);
  // ffmpeg is replaced with different content, so the next check can show that an existing tool is
  // not overwritten by a new unpack.
  writeFile(ffmpeg, "#!/bin/sh\necho 'kept'\n", fs::perms(0755));
  App third(reader);
  // ctx is reused from the second start. The four lines mirror the first start, because the
  // archive is read again for the missing ffprobe.
  auto lines = startup(third, ctx);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(readFile(ffmpeg), "#!/bin/sh\necho 'kept'\n");
  EXPECT_TRUE(fs::exists(ffprobe));
}

TEST_F(AppTest, DeletedConfiguredToolsFallBackToTheSearchPathWithoutUnpacking) {
  CW_NEEDS_REAL_FFMPEG();
  fs::create_directories(dataDir());
  // Both configured paths are missing, and /usr/bin is on PATH.
  writeFile(configFile(), R"({"ffmpegPath": "/nowhere/ffmpeg", "ffprobePath": "/nowhere/ffprobe"})");
  withToolsOnPath(true);
  std::atomic<int> reads{0};
  App app([&]() -> Result<std::string_view> {
    ++reads;
    return Fail("unused");
  });
  FakeContext ctx;
  EXPECT_EQ(startup(app, ctx),
            (std::vector<std::string>{"INFO [app] config loaded",
                                      "INFO ffmpeg: /usr/bin/ffmpeg, ffprobe: /usr/bin/ffprobe"}));
  // The search path satisfies both tools, so the archive is never read.
  EXPECT_EQ(reads, 0);
  // The configured paths stay in the file: the fallback holds for this run only.
  EXPECT_NE(readFile(configFile()).find("/nowhere/ffmpeg"), std::string::npos);
}

TEST_F(AppTest, WithoutToolsTheProgramRunsDegraded) {
  App app(noArchive());
  FakeContext ctx;
  auto lines = startup(app, ctx);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "INFO [app] config loaded");
  EXPECT_EQ(lines[1],
            "INFO ffmpeg not in PATH, bundled zip: err=open bundled/ffmpeg.zip: file does not "
            "exist size=0");
  // rfind(prefix, 0) == 0 is a starts-with test. The rest of the detect error depends on the
  // machine.
  EXPECT_EQ(lines[2].rfind("ERROR ffmpeg detect failed: ", 0), 0u) << lines[2];
  EXPECT_EQ(app.Manager(), nullptr);

  struct Case {
    const char* method;
    Json args;
    const char* error;  // nullptr: succeeds
    Json value;         // the reply when it succeeds; discarded = nothing
  };
  // A discarded Json marks an expected reply that carries no value. Null cannot serve for this,
  // because GetTasks and GetTaskLogs really answer null while there is no manager.
  const Json nothing = Json(Json::value_t::discarded);
  // Methods that need the task manager, ffmpeg or the hardware detector fail with a fixed message.
  // The rest succeed, either with no reply or with a fixed empty reply such as CheckFFmpeg's blank
  // paths and empty problems.
  const Case cases[] = {
      {"AddTask", Json::array({{{"type", "encode"}, {"inputFile", "/a.mp4"}}}),
       "task manager not initialized", nothing},
      {"StartTask", Json::array({"x"}), "task manager not initialized", nothing},
      {"CancelTask", Json::array({"x"}), "task manager not initialized", nothing},
      {"PauseTask", Json::array({"x"}), "task manager not initialized", nothing},
      {"ResumeTask", Json::array({"x"}), "task manager not initialized", nothing},
      {"MoveTask", Json::array({"x", 0}), "task manager not initialized", nothing},
      {"CancelAll", Json::array(), "task manager not initialized", nothing},
      {"RemoveTask", Json::array({"x"}), "task manager not initialized", nothing},
      {"GetMediaInfo", Json::array({"/a.mp4"}), "ffmpeg not initialized", nothing},
      {"GetMediaFrame", Json::array({"/a.mp4"}), "ffmpeg not initialized", nothing},
      {"GetHardwareEncoders", Json::array(), "hw detector not initialized", nothing},
      {"GetAccelerators", Json::array(), "hw detector not initialized", nothing},
      {"RedetectHardware", Json::array(), nullptr, nothing},
      {"StartAllTasks", Json::array(), nullptr, nothing},
      {"SetHWAccel", Json::array({"cuda"}), nullptr, nothing},
      {"GetTasks", Json::array(), nullptr, Json(nullptr)},
      {"GetTaskLogs", Json::array({"x"}), nullptr, Json(nullptr)},
      {"CheckFFmpeg", Json::array(), nullptr,
       Json::parse(R"({"ffmpegPath":"","ffprobePath":"","ffmpegVer":"","ffprobeVer":"","problems":[]})")},
  };
  auto bound = app.Bound();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Methods.at throws for a name that is not bound, which fails the test instead of skipping the
    // case.
    auto r = bound.Methods.at(c.method)(c.args);
    if (c.error != nullptr) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message();
    if (c.value.is_discarded()) {
      // The outer Result is success; the inner optional tells whether the method sent a reply at
      // all.
      EXPECT_FALSE(r->has_value());
    } else {
      ASSERT_TRUE(r->has_value());
      EXPECT_EQ(**r, c.value);
    }
  }
  app.Shutdown(ctx);  // no manager: nothing to stop
}

TEST_F(AppTest, FailedUnpackSavesNoPathAndTellsWhy) {
  // The tools folder cannot be made: a file stands where it belongs.
  fs::create_directories(dataDir());
  // A plain file where the bin folder should go makes creating the folder fail for each tool.
  writeFile(dataDir() / "bin", "not a folder");
  const std::string zip = standinZip(work_);
  App app([&]() -> Result<std::string_view> { return std::string_view(zip); });
  FakeContext ctx;
  auto lines = startup(app, ctx);
  // Five lines are expected: loaded, not in PATH, one unpack error per tool in zip order, then the
  // detect failure.
  ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[2].rfind(fmt::format("ERROR 无法解压 ffmpeg{}: ", kExeSuffix), 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind(fmt::format("ERROR 无法解压 ffprobe{}: ", kExeSuffix), 0), 0u) << lines[3];
  EXPECT_EQ(lines[4].rfind("ERROR ffmpeg detect failed: ", 0), 0u) << lines[4];
  // With no tools, AddTask fails before it looks at the task, so an empty Task is enough.
  auto r = app.AddTask(task::Task{});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "task manager not initialized");
  EXPECT_EQ(readFile(configFile()).find("bin/ffmpeg"), std::string::npos);
  // Each failed unpack becomes one problem. CheckFFmpeg and GetStartupProblems must report the
  // same list.
  Json problems = app.CheckFFmpeg()["problems"];
  ASSERT_EQ(problems.size(), 2u) << problems;
  EXPECT_NE(problems[0].get<std::string>().find("not a directory"), std::string::npos) << problems;
  EXPECT_EQ(app.GetStartupProblems(), problems);
}

// A small file system of its own, so root sees a full disk or a read-only folder too.
class TmpfsMount {
 public:
  // Mounting needs root and succeeds only when the command exits with 0. Errors are hidden, and
  // Mounted() reports the result so the caller can skip.
  TmpfsMount(const fs::path& at, std::string_view size) : at_(at) {
    fs::create_directories(at);
    std::string cmd = fmt::format("/bin/mount -t tmpfs -o size={},mode=0755 tmpfs '{}' 2>/dev/null",
                                  size, at.string());
    mounted_ = std::system(cmd.c_str()) == 0;
  }
  ~TmpfsMount() {
    // Lazy unmount detaches even if something still has a file open. It is tried only for a mount
    // this object made.
    if (mounted_) (void)std::system(fmt::format("/bin/umount -l '{}'", at_.string()).c_str());
  }
  bool Mounted() const { return mounted_; }
  // Remounting read-only keeps root out too, which file modes cannot do.
  bool MakeReadOnly() {
    return std::system(fmt::format("/bin/mount -o remount,ro '{}'", at_.string()).c_str()) == 0;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST_F(AppTest, FullDiskWhileUnpackingNamesTheToolAndTheCause) {
  // ffmpeg does not fit on the disk, ffprobe does.
  TmpfsMount disk(dataDir() / "bin", "64k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): no full disk to show";
  fs::path work = work_ / "zip";
  fs::create_directories(work);
  int err = 0;
  zip_t* za = zip_open(platform::PathToUtf8(work / "tools.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // A body of about 300 KiB cannot fit in 64 KiB, while ffprobe's few bytes can. The bodies are
  // static because the zip source does not copy them.
  static const std::string ffmpeg = "#!/bin/sh\n#" + std::string(300 * 1024, 'x') + "\n";
  static const std::string ffprobe = "#!/bin/sh\necho 'ffprobe version 9.9-standin'\n";
  // The entries have no platform suffix, which is fine because this test only runs where a tmpfs
  // can be mounted.
  for (auto [name, body] : {std::pair{"ffmpeg", &ffmpeg}, std::pair{"ffprobe", &ffprobe}})
    zip_file_add(za, name, zip_source_buffer(za, body->data(), body->size(), 0), ZIP_FL_OVERWRITE);
  zip_close(za);
  const std::string zip = readFile(work / "tools.zip");

  App app([&]() -> Result<std::string_view> { return std::string_view(zip); });
  FakeContext ctx;
  startup(app, ctx);
  // Only the tool that did not fit is a problem. Its partial file is removed, and only ffprobe's
  // path reaches the config.
  EXPECT_EQ(app.GetStartupProblems(), Json::array({"无法解压 ffmpeg: no space left on device"}));
  EXPECT_EQ(app.CheckFFmpeg()["problems"], app.GetStartupProblems());
  EXPECT_FALSE(fs::exists(dataDir() / "bin" / "ffmpeg"));
  std::string saved = readFile(configFile());
  EXPECT_EQ(saved.find("bin/ffmpeg"), std::string::npos) << saved;
  EXPECT_NE(saved.find("bin/ffprobe"), std::string::npos) << saved;
}

TEST_F(AppTest, SettingsThatCannotBeSavedSayWhyAndChangeNothing) {
  struct Case {
    const char* name;
    // Makes the data folder; false when this machine cannot show the case.
    std::function<bool(std::vector<std::unique_ptr<TmpfsMount>>&)> setup;
    const char* saveError;     // part of SaveConfig's error; nullptr: the save succeeds
    const char* startProblem;  // part of the start-up problem; nullptr: none
  } cases[] = {
#ifndef _WIN32  // a folder's read-only attribute does not keep files out on Windows
      {"read-only data folder",
       [&](auto& mounts) {
         // Without root, mode 0555 alone stops the App from creating files in the folder. Root
         // ignores modes, so a tmpfs mounted read-only is used instead.
         if (::geteuid() != 0) {
           fs::create_directories(dataDir());
           writeFile(configFile(), R"({"theme":"dark"})");
           fs::permissions(dataDir(), fs::perms(0555));
           return true;
         }
         // The mount is owned by the per-case vector, so it is unmounted at mounts.clear() before
         // the folder is deleted.
         auto& m = mounts.emplace_back(std::make_unique<TmpfsMount>(dataDir(), "1m"));
         if (!m->Mounted()) return false;
         writeFile(configFile(), R"({"theme":"dark"})");
         return m->MakeReadOnly();
       },
       "config.json", nullptr},
#endif
      {"config.json is a folder",
       [&](auto&) {
         // A folder with content at config.json's path makes both loading and saving fail with an
         // is-a-directory error.
         fs::create_directories(configFile() / "inner");
         return true;
       },
       "is a directory", "is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<TmpfsMount>> mounts;
    if (!c.setup(mounts)) {
      // This is reported as a failure, not a skip, so an unusable machine cannot hide the case.
      ADD_FAILURE() << "cannot make a read-only folder here (root without mount)";
      continue;
    }
    App app(noArchive());
    FakeContext ctx;
    startup(app, ctx);
    Json problems = app.GetStartupProblems();
    if (c.startProblem == nullptr) {
      EXPECT_EQ(problems, Json::array()) << problems;
    } else {
      ASSERT_EQ(problems.size(), 1u) << problems;
      // A load problem starts with the fixed Chinese prefix, which the App uses when it falls back
      // to default settings.
      EXPECT_EQ(problems[0].get<std::string>().rfind("配置文件不可用，本次使用默认设置: ", 0), 0u);
      EXPECT_NE(problems[0].get<std::string>().find(c.startProblem), std::string::npos) << problems;
    }
    Json before = app.GetConfig();
    auto saved = app.SaveConfig("outputDir", "/videos/new");
    ASSERT_FALSE(saved.has_value());
    EXPECT_NE(saved.error().message().find(c.saveError), std::string::npos) << saved.error().message();
    // A failed save must leave the settings in force unchanged, not only the file.
    EXPECT_EQ(app.GetConfig(), before) << "the value in force stays";
    if (fs::is_directory(configFile())) {
      EXPECT_TRUE(fs::exists(configFile() / "inner"));
    } else {
      EXPECT_EQ(readFile(configFile()), R"({"theme":"dark"})");
    }
    mounts.clear();
    // The folder is made writable again first, otherwise removing it would fail on the 0555 case.
    fs::permissions(dataDir(), fs::perms(0755));
    fs::remove_all(dataDir());
  }
}

TEST_F(AppTest, SavesGoThroughASymlinkAndKeepTheMode) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so nothing below runs on Windows.
  GTEST_SKIP() << "this C++ library cannot make symbolic links on Windows, and Windows has no mode bits";
#endif
  fs::create_directories(dataDir());
  fs::create_directories(work_ / "dotfiles");
  fs::path target = work_ / "dotfiles" / "clipwright.json";
  writeFile(target, R"({"theme":"dark"})", fs::perms(0600));
  // The config path is a symbolic link into another folder, with a target of mode 0600.
  fs::create_symlink(target, configFile());
  App app(noArchive());
  FakeContext ctx;
  startup(app, ctx);
  EXPECT_EQ(app.GetConfig()["theme"], "dark");
  ASSERT_TRUE(app.SaveConfig("outputDir", "/videos/out"));
  // The save must write through the link: the link stays a link, the target gets the new value and
  // keeps mode 0600.
  EXPECT_TRUE(fs::is_symlink(configFile()));
  EXPECT_NE(readFile(target).find("/videos/out"), std::string::npos);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(app.GetStartupProblems(), Json::array());
}

// Root reads any file; scripts/test runs this one again as an unprivileged user.
TEST_F(AppTest, UnreadableConfigIsLeftAloneAndTheProgramRunsOnDefaults) {
  fs::create_directories(dataDir());
  // Mode 0 makes the file unreadable for a normal user.
  writeFile(configFile(), R"({"theme":"dark"})", fs::perms(0));
  // If the file can still be opened, this user bypasses modes. The mode is restored so TearDown
  // can delete the file, and the test is skipped.
  if (std::ifstream(configFile()).good()) {
    fs::permissions(configFile(), fs::perms(0644));
    GTEST_SKIP() << "this user reads any file (running with privileges)";
  }
  App app(noArchive());
  FakeContext ctx;
  startup(app, ctx);
  Json problems = app.GetStartupProblems();
  ASSERT_EQ(problems.size(), 1u) << problems;
  EXPECT_NE(problems[0].get<std::string>().find("permission denied"), std::string::npos) << problems;
  // The program falls back to the default light theme, and the unreadable file must not be
  // rewritten over the user's settings.
  EXPECT_EQ(app.GetConfig()["theme"], "light");
  fs::permissions(configFile(), fs::perms(0644));
  EXPECT_EQ(readFile(configFile()), R"({"theme":"dark"})");
}

TEST_F(AppTest, ConfigMethods) {
  App app(noArchive());
  // Before start-up has loaded anything the defaults answer.
  EXPECT_EQ(app.GetConfig(),
            Json::parse(R"({"theme":"light","preferredAccel":"","outputDir":"","namingRule":"{name}_{codec}",)"
                        R"("uiAcceleration":"off","maxRunning":2,"stallTimeout":120})"));
  FakeContext ctx;
  startup(app, ctx);

  struct Case {
    const char* key;
    const char* value;
    const char* field;  // the GetConfig key that changes, or nullptr
  };
  const Case cases[] = {
      {"theme", "dark", "theme"},
      {"outputDir", "/videos/out", "outputDir"},
      {"preferredAccel", "qsv", "preferredAccel"},
      {"namingRule", "", "namingRule"},  // an empty rule is a rule
      {"uiAcceleration", "auto", "uiAcceleration"},
      {"uiAcceleration", "off", "uiAcceleration"},
      {"Theme", "light", nullptr},       // keys match exactly
      {"ffmpegPath", "/evil/ffmpeg", nullptr},
      {"ffprobePath", "/evil/ffprobe", nullptr},
      {"theme ", "x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Json before = app.GetConfig();
    // The file is deleted before each call, so its reappearance proves that every SaveConfig
    // writes, even for keys it ignores.
    fs::remove(configFile());
    log::Capture capture;
    // Unknown keys, a key differing in case or by a trailing space, and the tool-path keys all
    // return success but change nothing.
    ASSERT_TRUE(app.SaveConfig(c.key, c.value));
    EXPECT_TRUE(fs::exists(configFile())) << "every call saves";
    Json after = app.GetConfig();
    // The expected result is the earlier config with at most the one named field changed; for
    // example, theme dark changes only theme.
    if (c.field != nullptr) before[c.field] = c.value;
    EXPECT_EQ(after, before);
    // GetConfig always has exactly seven keys and never shows the tool paths.
    ASSERT_EQ(after.size(), 7u);
    EXPECT_FALSE(after.contains("ffmpegPath"));
    EXPECT_FALSE(after.contains("ffprobePath"));
  }
  // The refused tool paths must not reach the file either.
  EXPECT_EQ(readFile(configFile()).find("/evil/"), std::string::npos);

  App restarted(noArchive());
  startup(restarted, ctx);
  // An empty naming rule survives a restart instead of being replaced by the default.
  EXPECT_EQ(restarted.GetConfig()["namingRule"], "");
  EXPECT_EQ(restarted.GetConfig()["theme"], "dark");
}

TEST_F(AppTest, RunningLimitIsCheckedKeptAndInForceAtOnce) {
  CW_NEEDS_REAL_FFMPEG();
  withToolsOnPath(true);
  FakeContext ctx;
  App app(noArchive());
  startup(app, ctx);
  ASSERT_NE(app.Manager(), nullptr);
  // The manager starts with the default limit of 2 from the config.
  EXPECT_EQ(app.Manager()->Limit(), 2);
  // The refused values cover: out of range, empty, not a number, a decimal, a leading space,
  // negative, leading zeros, and a value beyond any 32-bit int.
  for (const char* bad : {"0", "9", "", "abc", "3.0", " 3", "-1", "003", "4294967299"}) {
    SCOPED_TRACE(bad);
    std::string before = readFile(configFile());
    auto r = app.SaveConfig("maxRunning", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), std::string("同时运行的任务数须为 1 到 8 之间的整数: ") + bad);
    // A refusal leaves both the file, byte for byte, and the value in force untouched.
    EXPECT_EQ(readFile(configFile()), before);
    EXPECT_EQ(app.GetConfig()["maxRunning"], 2);
  }
  ASSERT_TRUE(app.SaveConfig("maxRunning", "5"));
  EXPECT_EQ(app.GetConfig()["maxRunning"], 5);
  // A valid limit reaches the running manager at once, without a restart.
  EXPECT_EQ(app.Manager()->Limit(), 5);

  App restarted(noArchive());
  startup(restarted, ctx);
  EXPECT_EQ(restarted.GetConfig()["maxRunning"], 5);
  ASSERT_NE(restarted.Manager(), nullptr);
  EXPECT_EQ(restarted.Manager()->Limit(), 5);
}

TEST_F(AppTest, CheckFFmpegLooksUpPathsAfreshButAsksTheStartupTools) {
  CW_NEEDS_REAL_FFMPEG();
  // Configured tools are copies of the real ones; the ffprobe copy is deleted after start-up.
  fs::create_directories(work_ / "tools");
  fs::copy_file("/usr/bin/ffmpeg", work_ / "tools" / "ffmpeg");
  // ffprobe is a small script that runs the real one, so deleting it after start-up leaves the
  // executor pointing at a file that is gone.
  writeFile(work_ / "tools" / "ffprobe", "#!/bin/sh\nexec /usr/bin/ffprobe \"$@\"\n", fs::perms(0755));
  fs::create_directories(dataDir());
  writeFile(configFile(), fmt::format(R"({{"ffmpegPath": "{}", "ffprobePath": "{}"}})",
                                      (work_ / "tools" / "ffmpeg").string(),
                                      (work_ / "tools" / "ffprobe").string()));
  App app(noArchive());
  FakeContext ctx;
  startup(app, ctx);
  ASSERT_NE(app.Manager(), nullptr);
  fs::remove(work_ / "tools" / "ffprobe");
  // The tools go on PATH only after start-up, so start-up used the configured copies.
  withToolsOnPath(true);
  Json check = app.CheckFFmpeg();
  EXPECT_EQ(check["ffmpegPath"], (work_ / "tools" / "ffmpeg").string());
  // The path is looked up afresh and found on PATH, while the version comes from the tool chosen
  // at start-up. That is why ffprobeVer is empty.
  EXPECT_EQ(check["ffprobePath"], "/usr/bin/ffprobe");
  EXPECT_EQ(check["ffmpegVer"].get<std::string>().rfind("ffmpeg version ", 0), 0u) << check;
  EXPECT_EQ(check["ffprobeVer"], "") << "the executor still runs the deleted file";
}

TEST(VersionLineTest, FirstLineTrimmed) {
  struct Case {
    const char* output;
    bool failed;
    const char* want;
  };
  // The first line is taken and trimmed of spaces and a CR. Empty output or a leading newline
  // gives "", and a failed run gives "" even when it printed something.
  const Case cases[] = {
      {"ffmpeg version 5.1.6 Copyright\r\nbuilt with gcc\n", false, "ffmpeg version 5.1.6 Copyright"},
      {"  padded \n", false, "padded"},
      {"", false, ""},
      {"\nsecond", false, ""},
      {"ffmpeg version 5.1\n", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    ffmpeg::SyncResult r{c.output, c.failed ? std::optional<Error>(Error("exit status 1"))
                                            : std::nullopt};
    EXPECT_EQ(VersionLine(r), c.want);
  }
}

// The picture follows the file as it is now: a probe remembered for a file that changed since
// is not used.
TEST_F(AppTest, MediaFrameOfTheFileAsItIsNow) {
  CW_NEEDS_REAL_FFMPEG();
  withToolsOnPath(true);
  App app(noArchive());
  FakeContext ctx;
  startup(app, ctx);
  // The clips are generated with the real ffmpeg when this object is built.
  test::RealMedia media(tinyClips());
  std::string clip = (work_ / "clip.mkv").string();
  // The same file, first with a picture and then with sound only.
  auto make = [&](const char* name) {
    fs::copy_file(platform::PathFromUtf8(media.File(name)), clip, fs::copy_options::overwrite_existing);
  };
  make("picture.mkv");
  // Probing first gives the App a remembered probe for this path, which the later frame request
  // must not reuse after the file changes.
  ASSERT_TRUE(app.GetMediaInfo(clip));
  auto picture = app.GetMediaFrame(clip);
  ASSERT_TRUE(picture) << picture.error().message();
  ASSERT_TRUE(picture->is_string());
  // A frame comes back as a JPEG data URL.
  EXPECT_TRUE(picture->get<std::string>().starts_with("data:image/jpeg;base64,/9j/"));

  make("sound.mkv");
  auto none = app.GetMediaFrame(clip);
  ASSERT_TRUE(none) << none.error().message();
  // After the content is replaced with the audio-only clip, the reply is null, not an error,
  // because the file now has no picture.
  EXPECT_TRUE(none->is_null());
}

// Several inputs: a path the page cannot carry is refused with its reason and the others stay,
// in the dialog's order; a shell without multiple selection offers its one-file dialog.
TEST_F(AppTest, SelectInputFilesRefusesOnlyThePathsThePageCannotCarry) {
  App app(noArchive());
  FakeContext ctx;
  startup(app, ctx);
  // The middle path holds a byte that is invalid in UTF-8. The other two keep the dialog's order,
  // b before a.
  ctx.filesAnswer = std::vector<std::string>{"/v/b.mkv", "/v/bad\xff.mkv", "/v/a.mkv"};
  auto many = app.SelectInputFiles();
  ASSERT_TRUE(many) << many.error().message();
  EXPECT_EQ((*many)["paths"], Json({"/v/b.mkv", "/v/a.mkv"}));
  ASSERT_EQ((*many)["refused"].size(), 1u);
  // The refused path is shown with U+FFFD in place of the bad byte, after a fixed Chinese reason.
  EXPECT_EQ((*many)["refused"][0], "文件路径含有非 UTF-8 字符，界面无法使用，请重命名后再选择: /v/bad\uFFFD.mkv");
  EXPECT_EQ(ctx.dialogs.back().Title, "选择输入文件");

  // Unsetting the list makes the shell fall back to its one-file dialog, and an empty answer gives
  // an empty array.
  ctx.filesAnswer.reset();
  ctx.dialogAnswer = "/v/only.mkv";
  EXPECT_EQ(app.SelectInputFiles().value()["paths"], Json({"/v/only.mkv"}));
  ctx.dialogAnswer = "";
  EXPECT_EQ(app.SelectInputFiles().value()["paths"], Json::array()) << "cancelled";
}

TEST_F(AppTest, DialogsAndWindowMethodsGoThroughTheShell) {
  App app(noArchive());
  FakeContext ctx;
  startup(app, ctx);
  // One answer serves all four dialogs. The recorded options are checked in the order the dialogs
  // were called.
  ctx.dialogAnswer = "";
  auto out = app.SelectOutputFile("output.mp4");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "") << "cancelled";
  ctx.dialogAnswer = "/videos/in.mkv";
  EXPECT_EQ(app.SelectInputFile().value(), "/videos/in.mkv");
  EXPECT_EQ(app.SelectSubtitleFile().value(), "/videos/in.mkv");
  EXPECT_EQ(app.SelectOutputDir().value(), "/videos/in.mkv");
  ASSERT_EQ(ctx.dialogs.size(), 4u);
  EXPECT_EQ(ctx.dialogs[0].Title, "选择输出文件");
  EXPECT_EQ(ctx.dialogs[0].DefaultName, "output.mp4");
  // The output dialog has four filters, MKV second and all files last.
  ASSERT_EQ(ctx.dialogs[0].Filters.size(), 4u);
  EXPECT_EQ(ctx.dialogs[0].Filters[1].Name, "MKV (*.mkv)");
  EXPECT_EQ(ctx.dialogs[0].Filters[3].Pattern, "*.*");
  EXPECT_EQ(ctx.dialogs[1].Title, "选择输入文件");
  // The dialog offers what a drop takes.
  EXPECT_EQ(ctx.dialogs[1].Filters[0].Pattern, shell::DialogPattern(shell::MediaExtensions()));
  EXPECT_EQ(ctx.dialogs[2].Title, "选择字幕文件");
  EXPECT_EQ(ctx.dialogs[2].Filters[0].Name, "字幕文件 (*.srt;*.ass;*.ssa;*.vtt;*.sub)");
  EXPECT_EQ(ctx.dialogs[3].Title, "选择默认输出目录");
  // The directory dialog offers no filters.
  EXPECT_TRUE(ctx.dialogs[3].Filters.empty());

  // Each call toggles the state: maximised after the first call, back to normal after the second.
  app.MaximizeWindow();
  EXPECT_TRUE(app.IsMaximised());
  app.MaximizeWindow();
  EXPECT_FALSE(app.IsMaximised());
  // The header's close button asks the shell, which puts the question when tasks would be cut
  // off; it never quits straight away.
  app.CloseWindow();
  EXPECT_TRUE(ctx.closeRequested);
  EXPECT_FALSE(ctx.quit);
}

// The saved setting decides at once, and again at the next start; "system" asks the locale.
TEST_F(AppTest, TheLanguageFollowsTheSettingAtOnceAndAfterARestart) {
  FakeContext ctx;
  App app(noArchive());
  startup(app, ctx);
  // The default setting is system, and the zh_CN locale set by SetUp resolves it to Chinese.
  EXPECT_EQ(app.GetLanguage(), Json::parse(R"({"setting":"system","language":"zh"})"));
  struct Step {
    const char* value;
    const char* system;  // the machine's locale meanwhile
    const char* want;    // GetLanguage's "language"
    const char* refusal;  // SaveConfig's answer to a bad running limit
  };
  // Each step sets the locale, then saves a language. The refusal for a bad running limit shows
  // which language is in force; under system, a C locale resolves to Chinese.
  const Step steps[] = {
      {"en", "zh_CN.UTF-8", "en",
       "The number of tasks running at once must be a whole number from 1 to 8: 0"},
      {"zh", "en_US.UTF-8", "zh", "同时运行的任务数须为 1 到 8 之间的整数: 0"},
      {"system", "en_US.UTF-8", "en",
       "The number of tasks running at once must be a whole number from 1 to 8: 0"},
      {"system", "C.UTF-8", "zh", "同时运行的任务数须为 1 到 8 之间的整数: 0"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.value) + " on " + s.system);
    SetSystemLocaleSource([system = std::string(s.system)] { return system; });
    ASSERT_TRUE(app.SaveConfig("language", s.value));
    EXPECT_EQ(app.GetLanguage(), (Json{{"setting", s.value}, {"language", s.want}}));
    auto r = app.SaveConfig("maxRunning", "0");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), s.refusal);
    // Saving settings never opens a dialog, so the list stays empty until the subtitle dialog
    // below.
    EXPECT_EQ(ctx.dialogs.size(), 0u);
  }

  // Refused values change nothing, and the refusal is in the language in force.
  for (const char* bad : {"fr", "", "EN", "zh_CN"}) {
    SCOPED_TRACE(bad);
    std::string before = readFile(configFile());
    auto r = app.SaveConfig("language", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), std::string("界面语言须为 system、zh 或 en: ") + bad);
    EXPECT_EQ(readFile(configFile()), before);
  }

  ASSERT_TRUE(app.SaveConfig("language", "en"));
  ctx.dialogAnswer = "/videos/in.mkv";
  ASSERT_TRUE(app.SelectSubtitleFile());
  ASSERT_EQ(ctx.dialogs.size(), 1u);
  EXPECT_EQ(ctx.dialogs[0].Title, "Choose a subtitle file");
  // With English saved, the dialog title and the all-files filter are English.
  EXPECT_EQ(ctx.dialogs[0].Filters[1].Name, "All files (*.*)");

  // A new start reads the saved language before anything is said.
  i18n::SetLanguage(i18n::Language::Chinese);
  App restarted(noArchive());
  startup(restarted, ctx);
  EXPECT_EQ(i18n::CurrentLanguage(), i18n::Language::English);
  EXPECT_EQ(restarted.GetLanguage(), Json::parse(R"({"setting":"en","language":"en"})"));
}

TEST_F(AppTest, RequestsDuringStartupSeeComponentsAbsentOrWhole) {
  CW_NEEDS_REAL_FFMPEG();
  withToolsOnPath(true);
  App app(noArchive());
  FakeContext ctx;
  std::atomic<bool> done{false};
  std::vector<std::thread> requests;
  // Three threads keep calling while Startup runs. Each reply must show a component either absent
  // (null tasks, a not-initialized error) or complete.
  for (int i = 0; i < 3; ++i) {
    requests.emplace_back([&] {
      while (!done) {
        Json tasks = app.GetTasks();
        EXPECT_TRUE(tasks.is_null() || tasks.is_array());
        (void)app.GetConfig();
        auto r = app.GetAccelerators();
        if (!r) {
          EXPECT_EQ(r.error().message(), "hw detector not initialized");
        }
      }
    });
  }
  {
    // The capture only silences start-up's log lines here; they are not checked.
    log::Capture capture;
    app.Startup(ctx);
  }
  // The threads are joined before app goes out of scope, because they hold a reference to it.
  done = true;
  for (auto& t : requests) t.join();
  EXPECT_TRUE(app.GetTasks().is_array());
}

}  // namespace
}  // namespace cw::app

namespace cw::app {
namespace {

TEST_F(AppTest, PreferredAcceleratorFromTheConfigurationIsInForceForTheFirstTask) {
  CW_NEEDS_REAL_FFMPEG();
  withToolsOnPath(true);
  test::RealMedia media(tinyClips());
  const fs::path clip = platform::PathFromUtf8(media.File("clip.mp4"));
  // "cpu" is the page's word for software decoding: no -hwaccel at all.
  const std::pair<std::string, std::string> cases[] = {{"vdpau", "vdpau"}, {"cpu", ""}};
  for (const auto& [saved, want] : cases) {
    SCOPED_TRACE(saved);
    fs::create_directories(dataDir());
    // Removing the saved list keeps a task left by the previous case from being restored, so the
    // new task is at index 0.
    fs::remove(fs::path(dataDir()) / "tasks.json");  // each case starts with no tasks
    writeFile(configFile(), R"({"theme": "light", "preferredAccel": ")" + saved + R"("})");
    App app(noArchive());
    FakeContext ctx;
    startup(app, ctx);
    ASSERT_NE(app.Manager(), nullptr);

    task::Task t;
    t.Type = std::string(task::TypeEncode);
    t.InputFile = clip.string();
    t.OutputFile = (work_ / ("out-" + saved + ".mkv")).string();
    t.Encode.VideoCodec = "libx264";
    t.Encode.AudioCodec = "copy";
    auto id = app.AddTask(t);
    ASSERT_TRUE(id) << id.error().message();
    ASSERT_TRUE(app.StartTask(*id));
    Json task;
    // Polls every 50 ms for up to 600 rounds, about 30 s, until the status is final.
    for (int i = 0; i < 600; ++i) {
      task = app.GetTasks().at(0);
      if (task::IsFinal(task.at("status").get<std::string>())) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(task::IsFinal(task.at("status").get<std::string>())) << DumpJson(task);
    // The page never called SetHWAccel: the saved preference alone decided.
    const auto args = task.at("args");
    // The value after -hwaccel is checked only when the flag is present. A failed encode still
    // counts, since only the arguments matter.
    auto it = std::find(args.begin(), args.end(), Json("-hwaccel"));
    if (want.empty()) {
      EXPECT_EQ(it, args.end()) << DumpJson(args);
    } else {
      ASSERT_NE(it, args.end()) << DumpJson(args);
      EXPECT_EQ(*(it + 1), want);
    }
    // Its end is told once on the desktop (the shell shows it only while the window is behind).
    std::vector<FakeContext::Notice> notices;
    {
      std::lock_guard lock(ctx.mu);
      notices = ctx.notices;
    }
    ASSERT_EQ(notices.size(), 1u);
    // The notice title depends on whether the task ended done or failed, followed by the input's
    // file name.
    EXPECT_EQ(notices[0].title,
              (task.at("status") == "done" ? "任务完成: " : "任务失败: ") + clip.filename().string());
    EXPECT_FALSE(notices[0].replace);
    // Each loop round has its own App, so it is shut down before the next case starts.
    app.Shutdown(ctx);
  }
}

// A task that cannot run is refused before any child starts, with the reason in Chinese.
TEST_F(AppTest, AddTaskRefusesWhatThePreflightBlocks) {
  CW_NEEDS_REAL_FFMPEG();
  withToolsOnPath(true);
  test::RealMedia media(tinyClips());
  // The input lies in work_, so FreeOutputPath below has an existing name to number around.
  const fs::path clip = work_ / "clip.mkv";  // beside the outputs, whose free names it takes
  fs::copy_file(platform::PathFromUtf8(media.File("clip.mkv")), clip);
  App app(noArchive());
  FakeContext ctx;
  startup(app, ctx);
  ASSERT_NE(app.Manager(), nullptr);

  task::Task t;
  t.Type = std::string(task::TypeEncode);
  t.InputFile = clip.string();
  t.OutputFile = (work_ / "missing" / "out.mp4").string();
  t.Encode.VideoCodec = "libx264";
  // The output folder does not exist, so AddTask refuses with a Chinese message naming that
  // folder, and CheckTask lists exactly one problem.
  auto refused = app.AddTask(t);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "输出目录不存在: " + (work_ / "missing").string());
  auto problems = app.CheckTask(t);
  ASSERT_TRUE(problems.has_value());
  EXPECT_EQ(problems->size(), 1u);
  EXPECT_EQ(app.GetTasks(), Json::array());

  // An output equal to the input is refused too. An output in an existing folder is accepted.
  t.OutputFile = clip.string();
  EXPECT_FALSE(app.AddTask(t).has_value());
  t.OutputFile = (work_ / "out.mp4").string();
  EXPECT_TRUE(app.AddTask(t).has_value());
  // clip.mkv already exists, so the free name offered is clip (2).mkv.
  EXPECT_EQ(*app.FreeOutputPath(clip.string()), (work_ / "clip (2).mkv").string());
  app.Shutdown(ctx);
}

}  // namespace
}  // namespace cw::app

namespace cw::app {
namespace {

// The page's tests serve the rules from this file; it must be what the back end hands out.
TEST(GetRules, AreThePageFixtureAndAgreeWithTheCarriageRules) {
  // The fixture path is relative to CW_FIXTURES_DIR, so this test depends on the front end sitting
  // at that place in the source tree.
  auto text = platform::ReadFile(std::string(CW_FIXTURES_DIR) + "/../../frontend/src/testing/rules.json");
  ASSERT_TRUE(text) << text.error().message();
  auto fixture = ParseJson(*text);
  ASSERT_TRUE(fixture) << fixture.error().message();
  EXPECT_EQ(App::GetRules(), *fixture) << App::GetRules().dump(2);
  // The rules' upper running limit must equal the limit the task code enforces.
  EXPECT_EQ(App::GetRules()["maxRunning"]["max"], task::kMaxLimit);
}

}  // namespace
}  // namespace cw::app

namespace cw::app {
namespace {

// The last session's list comes back at start: nothing runs, what ran is interrupted, the saved
// logs are read, and clearing takes finished tasks and their logs away for good.
TEST_F(AppTest, TheLastSessionsTasksComeBack) {
  CW_NEEDS_REAL_FFMPEG();
  withToolsOnPath(true);
  const fs::path input = work_ / "in.mkv";
  writeFile(input, "media");
  auto saved = [&](std::string id, std::string status) {
    task::Task t;
    t.ID = std::move(id);
    t.Type = "encode";
    t.InputFile = input.string();
    t.OutputFile = (work_ / (t.ID + ".mp4")).string();
    t.Status = std::move(status);
    return t;
  };
  fs::create_directories(dataDir() / "task-logs");
  // Two saved tasks: one done and one still running when the last session ended.
  writeFile(dataDir() / "tasks.json", task::TaskFileText({saved("aa000001", "done"), saved("bb000002", "running")}));
  writeFile(dataDir() / "task-logs" / "aa000001.log", "frame=1\nlast line\n");
  {
    App app(noArchive());
    FakeContext ctx;
    startup(app, ctx);
    ASSERT_NE(app.Manager(), nullptr);
    // One unfinished task was found. It comes back as interrupted and does not run again.
    EXPECT_EQ(app.GetRecovery(), Json::parse(R"({"unfinished":1,"problem":""})"));
    Json tasks = app.GetTasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0]["status"], "done");
    EXPECT_EQ(tasks[1]["status"], "interrupted");
    EXPECT_EQ(app.Manager()->ActiveCount(), 0);
    // The saved log is read back as one entry per line.
    EXPECT_EQ(app.GetTaskLogs("aa000001"), Json::parse(R"(["frame=1","last line"])"));
    // Both tasks count as finished, since interrupted is final, so two are cleared.
    EXPECT_EQ(app.ClearFinishedTasks(), Json(2));
    EXPECT_EQ(app.GetTasks(), Json::array());
    app.Shutdown(ctx);
  }
  // Clearing deletes the log files and saves the emptied list.
  EXPECT_FALSE(fs::exists(dataDir() / "task-logs" / "aa000001.log"));
  EXPECT_EQ(task::Recover(dataDir().string()).Tasks.size(), 0u);

  // A list that cannot be read is put aside and told, and the program starts empty.
  writeFile(dataDir() / "tasks.json", R"({"version":1,"tasks":[{"id":)");
  App app(noArchive());
  FakeContext ctx;
  startup(app, ctx);
  const std::string problem = app.GetRecovery()["problem"];
  EXPECT_EQ(problem.rfind("上次的任务列表无法读取", 0), 0u) << problem;
  EXPECT_EQ(app.GetTasks(), Json::array());
  EXPECT_FALSE(fs::exists(dataDir() / "tasks.json"));
  app.Shutdown(ctx);
}

TEST_F(AppTest, StallTimeoutIsCheckedAndKept) {
  CW_NEEDS_REAL_FFMPEG();
  withToolsOnPath(true);
  FakeContext ctx;
  App app(noArchive());
  startup(app, ctx);
  // Only whole seconds from 0 to 86400 are accepted. Negative, empty, non-numeric, one past the
  // top and fractional values are refused.
  for (const char* bad : {"-1", "", "abc", "86401", "1.5"}) {
    SCOPED_TRACE(bad);
    auto r = app.SaveConfig("stallTimeout", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), std::string("无进展超时须为 0 到 86400 之间的整数秒: ") + bad);
  }
  // 0 lies inside the accepted range.
  ASSERT_TRUE(app.SaveConfig("stallTimeout", "0"));
  EXPECT_EQ(app.GetConfig()["stallTimeout"], 0);
  ASSERT_TRUE(app.SaveConfig("stallTimeout", "300"));
  // Loading straight from the file proves the value was saved, not only held in memory.
  EXPECT_EQ(config::Load().StallTimeout, 300);
  app.Shutdown(ctx);
}

}  // namespace
}  // namespace cw::app

namespace cw::app {
namespace {

// A presets file that cannot be read is told once among the start-up problems; the built-ins
// and the methods work all the same, and the dialogs are the shell's.
TEST_F(AppTest, PresetsAfterAnUnreadablePresetsFile) {
  fs::create_directories(dataDir());
  // A truncated presets file cannot be parsed.
  writeFile(dataDir() / "presets.json", R"({"version":1,"presets":)");
  {
    App app(noArchive());
    FakeContext ctx;
    startup(app, ctx);
    // Counts the start-up problems that start with the presets-file text. Asking twice must not
    // add a second entry.
    auto told = [&] {
      int n = 0;
      for (const auto& text : app.GetStartupProblems())
        if (text.get<std::string>().rfind("预设文件无法读取", 0) == 0) ++n;
      return n;
    };
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(told(), 1) << "asked again, not added again";
    // The unreadable file is moved off its path, so the next start does not report it again.
    EXPECT_FALSE(fs::exists(dataDir() / "presets.json"));
    const Json list = app.GetPresets();
    // Only the built-in presets remain, and the first one is marked as built-in.
    ASSERT_EQ(list.size(), preset::BuiltIns().size());
    EXPECT_EQ(list[0]["name"], "H.264 通用 (CRF 23)");
    EXPECT_EQ(list[0]["builtIn"], true);

    auto methods = app.Bound().Methods;
    Json mine = {{"name", "Mine"}, {"job", "remux"}, {"settings", {{"remux", {{"outputFormat", "mkv"}}}}}};
    ASSERT_TRUE(methods["SavePreset"](Json::array({mine})).has_value());
    ASSERT_TRUE(methods["SetPresetDefault"](Json::array({"remux", "Mine"})).has_value());
    EXPECT_EQ(app.GetPresetDefaults(), Json::parse(R"({"encode":"","remux":"Mine","burn":""})"));
    const std::string out = platform::PathToUtf8(work_ / "shared.json");
    // Export takes the file, the job, and a list of names. A single name given as a string is
    // refused.
    ASSERT_TRUE(methods["ExportPresets"](Json::array({out, "remux", Json::array({"Mine", "MP4 手机播放"})})).has_value());
    EXPECT_FALSE(methods["ExportPresets"](Json::array({out, "remux", "Mine"})).has_value()) << "names are a list";
    // Importing the exported file takes nothing: the built-in's name cannot be taken, and Mine
    // already exists, so it is a conflict.
    auto again = methods["ImportPresets"](Json::array({out}));
    ASSERT_TRUE(again.has_value());
    ASSERT_TRUE(again->has_value());
    EXPECT_EQ((**again)["taken"], Json::array());
    EXPECT_EQ((**again)["notTaken"].size(), 1u) << "the built-in's name";
    EXPECT_EQ((**again)["conflicts"].size(), 1u);
    // A built-in preset cannot be deleted.
    EXPECT_FALSE(app.DeletePreset("remux", "MP4 手机播放").has_value());

    ctx.dialogAnswer = "/home/me/presets.json";
    EXPECT_EQ(app.SelectPresetsFile().value(), "/home/me/presets.json");
    ctx.dialogAnswer = "";
    // An empty answer is a cancel, and the save dialog gets the suggested name.
    EXPECT_EQ(app.SelectPresetsSaveFile("remux.json").value(), "") << "cancelled";
    ASSERT_EQ(ctx.dialogs.size(), 2u);
    EXPECT_EQ(ctx.dialogs[0].Title, "选择预设文件");
    EXPECT_EQ(ctx.dialogs[0].Filters[0].Name, "预设文件 (*.json)");
    EXPECT_EQ(ctx.dialogs[0].Filters[0].Pattern, "*.json");
    EXPECT_EQ(ctx.dialogs[1].Title, "保存预设文件");
    EXPECT_EQ(ctx.dialogs[1].DefaultName, "remux.json");
    app.Shutdown(ctx);
  }
  App app(noArchive());
  FakeContext ctx;
  startup(app, ctx);
  // On the next start the moved file is gone, so no presets problem is reported. The saved preset
  // and its default are kept.
  for (const auto& text : app.GetStartupProblems())
    EXPECT_NE(text.get<std::string>().rfind("预设文件无法读取", 0), 0u) << "told once";
  EXPECT_EQ(app.GetPresetDefaults()["remux"], "Mine");
  EXPECT_EQ(app.GetPresets().size(), preset::BuiltIns().size() + 1);
  app.Shutdown(ctx);
}

}  // namespace
}  // namespace cw::app

namespace cw::app {
namespace {

// The page's choice is fed by the task events: a queue that ends by itself closes the window,
// once, and the page hears of each change.
TEST_F(AppTest, WhenDoneActsOnceTheQueueEndsByItself) {
  CW_NEEDS_REAL_FFMPEG();
  withToolsOnPath(true);
  test::RealMedia media(tinyClips());
  App app(noArchive());
  FakeContext ctx;
  startup(app, ctx);
  ASSERT_NE(app.Manager(), nullptr);
  // The default action is none, and a countdown of -1 is what the tests expect when no countdown
  // is running.
  EXPECT_EQ(app.GetWhenDone(), (Json{{"action", "none"}, {"countdown", -1}}));
  // Unknown actions are refused.
  EXPECT_FALSE(app.SetWhenDone("reboot"));
  ASSERT_TRUE(app.SetWhenDone("quit"));
  EXPECT_EQ(app.GetWhenDone(), (Json{{"action", "quit"}, {"countdown", -1}}));

  task::Task t;
  t.Type = std::string(task::TypeEncode);
  t.InputFile = media.File("clip.mp4");
  t.OutputFile = (work_ / "out-when-done.mkv").string();
  t.Encode.VideoCodec = "libx264";
  t.Encode.AudioCodec = "copy";
  auto id = app.AddTask(t);
  ASSERT_TRUE(id) << id.error().message();
  ASSERT_TRUE(app.StartTask(*id));
  // Generous: a loaded machine may take long over a tiny encode.
  for (int i = 0; i < 1200 && !ctx.closeRequested; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(ctx.closeRequested);
  // After acting once, the choice falls back to none, so a later queue does not close the window
  // again.
  EXPECT_EQ(app.GetWhenDone()["action"], "none");
  std::vector<std::string> told;
  {
    std::lock_guard lock(ctx.mu);
    for (const auto& [name, payload] : ctx.events)
      if (name == power::EventWhenDone) told.push_back(payload);
  }
  // Exactly two when-done events are expected, in order: the quit choice being set, and its reset
  // to none after acting.
  const std::vector<std::string> want = {
      DumpJson(Json{{"action", "quit"}, {"countdown", -1}, {"error", ""}}),
      DumpJson(Json{{"action", "none"}, {"countdown", -1}, {"error", ""}}),
  };
  EXPECT_EQ(told, want);
  app.Shutdown(ctx);
}

}  // namespace
}  // namespace cw::app
