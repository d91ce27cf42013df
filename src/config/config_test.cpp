/*
 * Exercises Load, Save, marshalConfig, unmarshalConfig, ValidLanguage and Store against real files
 * in a temporary data folder that the fixture points the environment at. Most cases write a file,
 * call Load under a log::Capture, then check three things: the parsed fields, whether the file on
 * disk was left as written or reset to kDefaultFile, and the exact standard log lines. Valid files
 * are never rewritten. Out-of-range or mistyped numbers and languages fall back one field at a
 * time, while wrongly typed text fields or broken JSON reset the whole file. The last tests cover
 * unusable or read-only folders and several threads saving through one Store.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/log.hpp"
#include "platform/fs.hpp"
#include "platform/fs_testing.hpp"

namespace cw::config {
namespace {

namespace fs = std::filesystem;
using cw::testing::EnvGuard;
using cw::testing::ReadTestFile;
using cw::testing::TempDir;
using cw::testing::WriteTestFile;

// The exact bytes Save writes for a default Config: two-space indent, keys in a fixed order and no
// trailing newline; tests compare files on disk against it byte for byte.
const char* const kDefaultFile =
    "{\n"
    "  \"theme\": \"light\",\n"
    "  \"preferredAccel\": \"\",\n"
    "  \"outputDir\": \"\",\n"
    "  \"namingRule\": \"{name}_{codec}\",\n"
    "  \"ffmpegPath\": \"\",\n"
    "  \"ffprobePath\": \"\",\n"
    "  \"uiAcceleration\": \"off\",\n"
    "  \"maxRunning\": 2,\n"
    "  \"stallTimeout\": 120,\n"
    "  \"language\": \"system\"\n"
    "}";

// A temporary data folder for the test's life: XDG_CONFIG_HOME and HOME point into it.
class ConfigTest : public ::testing::Test {
 protected:
  // The data-home variable is set to the temporary folder itself and HOME to a home subfolder of
  // it, so Load resolves its folder to dir() and never reaches the real user's settings.
  ConfigTest() : xdg_(cw::testing::kDataHomeVar, tmp_.str()), home_("HOME", tmp_ / "home") {}

  // Load is expected to use the clipwright subfolder of the data home, with config.json inside it.
  std::string dir() const { return tmp_ / "clipwright"; }
  std::string file() const { return tmp_ / "clipwright/config.json"; }
  // Only the standard sink's lines are compared; anything else the Capture holds is ignored.
  std::vector<std::string> logLines(const log::Capture& cap) const {
    return cap.Lines(log::Sink::Standard);
  }

  // tmp_ is declared before xdg_ and home_, so it already exists when their initializers read its
  // path; destruction runs in reverse, so the variables are restored before the folder is removed.
  TempDir tmp_;
  EnvGuard xdg_, home_;
};

// The default naming rule, as written in kDefaultFile.
const char* const kRule = "{name}_{codec}";

// Expected values for the six text settings in aggregate order theme, accel, out, rule, ffmpeg,
// ffprobe; an empty {} stands for every default in kDefaultFile.
struct Fields {
  std::string theme = "light", accel, out, rule = "{name}_{codec}", ffmpeg, ffprobe;
};

// Compares only the six text fields; MaxRunning, StallTimeout, Language and UIAcceleration are
// checked by their own tests.
void expectFields(const Config& c, const Fields& f) {
  EXPECT_EQ(c.Theme, f.theme);
  EXPECT_EQ(c.PreferredAccel, f.accel);
  EXPECT_EQ(c.OutputDir, f.out);
  EXPECT_EQ(c.NamingRule, f.rule);
  EXPECT_EQ(c.FFmpegPath, f.ffmpeg);
  EXPECT_EQ(c.FFprobePath, f.ffprobe);
}

// With no file present, Load creates the folder and writes the defaults, logging the failed read,
// the save and the creation in that order.
TEST_F(ConfigTest, FirstStartCreatesFolderAndDefaults) {
  log::Capture cap;
  Config c = Load();
  expectFields(c, {});
  EXPECT_EQ(c.dir, dir());
  EXPECT_EQ(ReadTestFile(file()), kDefaultFile);
#ifndef _WIN32  // Windows has no permission bits
  // Only the user may look into the data folder or read the settings.
  EXPECT_EQ(fs::status(dir()).permissions() & fs::perms::all, fs::perms(0700));
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms(0600));
#endif
  EXPECT_EQ(logLines(cap),
            (std::vector<std::string>{
                "[config] read " + file() + ": open " + file() +
                    ": no such file or directory (creating new)",
                "[config] saved: accel= out=",
                "[config] created new config at " + file(),
            }));
}

TEST_F(ConfigTest, ReadsValidFilesWithoutRewritingThem) {
  // 200000 bytes: 100000 opening brackets, then as many closing ones, so Load must skip an unknown
  // value nested that deep without failing.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Each text is a valid file; keys match without regard to case and the last match wins, so
  // THEME, then theme, then Theme leaves dark2, and null at a key or at the top level keeps the
  // defaults.
  struct Case {
    const char* name;
    std::string text;
    Fields want;
  } cases[] = {
      {"only the theme", R"({"theme":"dark"})", {"dark", "", "", kRule, "", ""}},
      {"empty naming rule kept", R"({"namingRule":""})", {"light", "", "", "", "", ""}},
      {"extra keys ignored", R"({"theme":"dark","extra":1,"more":{"a":[1,null]}})", {"dark", "", "", kRule, "", ""}},
      {"keys without regard to case, last wins",
       R"({"THEME":"dark","PreferredACCEL":"cuda","theme":"light","Theme":"dark2"})",
       {"dark2", "cuda", "", kRule, "", ""}},
      {"null keeps the default", R"({"namingRule":null,"theme":"dark"})", {"dark", "", "", kRule, "", ""}},
      {"top-level null", "null", {}},
      {"white space around", " \r\n\t{\"outputDir\":\"/v\"}\n\n", {"light", "", "/v", kRule, "", ""}},
      {"every key, any text",
       R"({"theme":"x","preferredAccel":"qsv","outputDir":"C:\\out & <v>","namingRule":"{name}",)"
       R"("ffmpegPath":"/opt/ff mpeg","ffprobePath":"\u00e9\u2028"})",
       {"x", "qsv", "C:\\out & <v>", "{name}", "/opt/ff mpeg", "\xC3\xA9\xE2\x80\xA8"}},
      {"deeply nested unknown key", "{\"theme\":\"dark\",\"x\":" + deep + "}", {"dark", "", "", kRule, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten each round, so every case starts from its own text only.
    WriteTestFile(file(), c.text);
    log::Capture cap;
    Config got = Load();
    expectFields(got, c.want);
    // The file must still hold exactly the written text, because a successful load never saves.
    EXPECT_EQ(ReadTestFile(file()), c.text);
    // One line per successful load, naming the file and the theme and accel values read.
    EXPECT_EQ(logLines(cap), std::vector<std::string>{"[config] loaded from " + file() +
                                                      ": theme=" + c.want.theme +
                                                      " accel=" + c.want.accel});
  }
}

// An older file has no limit; a bad one costs only itself, never the other settings.
TEST_F(ConfigTest, RunningLimitIsReadIntoRangeAndNeverResetsTheFile) {
  // Each case adds an optional maxRunning key to a dark theme. Numbers outside 1..8 are clamped to
  // the nearer end. Text, fractions and values beyond the integer range keep the default 2 with
  // their own log line, and the theme stays dark in every case.
  struct Case {
    const char* value;  // nullptr: no key
    int want;
    const char* log;  // the extra log line, or nullptr
  } cases[] = {
      {nullptr, 2, nullptr},
      {"null", 2, nullptr},
      {"1", 1, nullptr},
      {"8", 8, nullptr},
      {"0", 1, "[config] maxRunning 0 is out of range 1..8 (using 1)"},
      {"-3", 1, "[config] maxRunning -3 is out of range 1..8 (using 1)"},
      {"99", 8, "[config] maxRunning 99 is out of range 1..8 (using 8)"},
      {"\"4\"", 2,
       "[config] json: cannot read string into field Config.maxRunning of type integer (keeping 2)"},
      {"2.5", 2,
       "[config] json: cannot read number into field Config.maxRunning of type integer (keeping 2)"},
      {"18446744073709551615", 2,
       "[config] json: number out of range for field Config.maxRunning (keeping 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "absent");
    // For value "0" this gives {"theme":"dark","maxRunning":0}; for nullptr it gives just
    // {"theme":"dark"}.
    std::string text = std::string(R"({"theme":"dark")") +
                       (c.value ? std::string(R"(,"maxRunning":)") + c.value : "") + "}";
    WriteTestFile(file(), text);
    log::Capture cap;
    Config got = Load();
    EXPECT_EQ(got.Theme, "dark");
    EXPECT_EQ(got.MaxRunning, c.want);
    // Even a clamped or rejected limit leaves the file exactly as written.
    EXPECT_EQ(ReadTestFile(file()), text);
    std::vector<std::string> want;
    // The range or type complaint is logged before the loaded line.
    if (c.log) want.push_back(c.log);
    want.push_back("[config] loaded from " + file() + ": theme=dark accel=");
    EXPECT_EQ(logLines(cap), want);
  }
}

TEST_F(ConfigTest, StallTimeoutIsReadIntoRange) {
  // Valid range is 0..86400 and the default is 120; clamping and type errors behave as for the
  // running limit.
  const struct {
    const char* value;
    int want;
    const char* log;
  } cases[] = {
      {"0", 0, nullptr},  // never
      {"300", 300, nullptr},
      {"-5", 0, "[config] stallTimeout -5 is out of range 0..86400 (using 0)"},
      {"999999", 86400, "[config] stallTimeout 999999 is out of range 0..86400 (using 86400)"},
      {"\"60\"", 120,
       "[config] json: cannot read string into field Config.stallTimeout of type integer (keeping 120)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    WriteTestFile(file(), std::string(R"({"stallTimeout":)") + c.value + "}");
    log::Capture cap;
    EXPECT_EQ(Load().StallTimeout, c.want);
    auto lines = logLines(cap);
    // This holds whenever no log is expected, whatever lines appear; only when a log is expected
    // must the first captured line equal it.
    EXPECT_EQ(c.log != nullptr && !lines.empty() && lines.front() == c.log, c.log != nullptr)
        << ::testing::PrintToString(lines);
  }
}

// A language the program does not know costs only itself, and the file is left as it is.
TEST_F(ConfigTest, LanguageIsOneOfThreeSettings) {
  // Only system, zh and en are accepted, matched exactly. Any other text or type keeps system and
  // logs a line, leaving both the theme and the file untouched.
  const struct {
    const char* value;  // JSON text; nullptr: no key
    const char* want;
    const char* log;  // the extra log line, or nullptr
  } cases[] = {
      {nullptr, "system", nullptr},
      {"\"system\"", "system", nullptr},
      {"\"zh\"", "zh", nullptr},
      {"\"en\"", "en", nullptr},
      {"null", "system", nullptr},
      {"\"fr\"", "system", "[config] language \"fr\" is not system, zh or en (keeping system)"},
      {"\"EN\"", "system", "[config] language \"EN\" is not system, zh or en (keeping system)"},
      {"\"\"", "system", "[config] language \"\" is not system, zh or en (keeping system)"},
      {"1", "system",
       "[config] json: cannot read number into field Config.language of type string (keeping system)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "absent");
    std::string text = c.value != nullptr ? std::string(R"({"theme":"dark","language":)") + c.value + "}"
                                          : std::string(R"({"theme":"dark"})");
    WriteTestFile(file(), text);
    log::Capture cap;
    Config got = Load();
    EXPECT_EQ(got.Language, c.want);
    EXPECT_EQ(got.Theme, "dark") << "the other settings stay";
    EXPECT_EQ(ReadTestFile(file()), text);
    auto lines = logLines(cap);
    EXPECT_EQ(c.log != nullptr && !lines.empty() && lines.front() == c.log, c.log != nullptr)
        << ::testing::PrintToString(lines);
  }
  // ValidLanguage compares exactly: no case folding, no trimming and no region suffix.
  for (const char* v : {"system", "zh", "en"}) EXPECT_TRUE(ValidLanguage(v)) << v;
  for (const char* v : {"", "fr", "zh_CN", "EN", " en"}) EXPECT_FALSE(ValidLanguage(v)) << v;

  // A Config built in code with dir set to the data folder, so Save writes where Load reads.
  Config c;
  c.dir = dir();
  c.Language = "en";
  ASSERT_TRUE(c.Save());
  EXPECT_EQ(Load().Language, "en") << "kept across a save";
}

TEST_F(ConfigTest, DamagedFileIsReplacedByDefaults) {
  // Unlike the per-field fallbacks above, each text here is broken JSON or puts a non-string where
  // a text setting goes. Load then replaces the whole file with kDefaultFile, dropping even the
  // valid ffmpegPath.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"white space only", " \n\t\r\n"},
      {"text after the object", R"({"theme":"dark","ffmpegPath":"/f"} x)"},
      {"two objects", R"({"theme":"dark"}{})"},
      {"number for a text", R"({"ffmpegPath":"/f","theme":1})"},
      {"list for a text", R"({"ffmpegPath":"/f","outputDir":["a"]})"},
      {"object for a text", R"({"ffmpegPath":"/f","namingRule":{}})"},
      {"top-level array", R"([{"theme":"dark"}])"},
      {"top-level text", R"("dark")"},
      {"invalid UTF-8", "{\"ffmpegPath\":\"/f\",\"outputDir\":\"\xFF\xFE\"}"},
      {"truncated object", R"({"ffmpegPath":"/f","theme":"da)"},
      {"truncated after a comma", R"({"ffmpegPath":"/f",)"},
      {"trailing comma", R"({"ffmpegPath":"/f",})"},
      {"byte-order mark", "\xEF\xBB\xBF{\"ffmpegPath\":\"/f\"}"},
      {"single quotes", "{'theme':'dark'}"},
      {"NUL byte after the object", std::string("{\"theme\":\"dark\"}\0x", 18)},
      {"zero padding after the object", std::string("{\"theme\":\"dark\"}") + std::string(64, '\0')},
      {"unclosed deep nesting", "{\"x\":" + std::string(100000, '[')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // c.text is a std::string, so embedded NULs are kept; the NUL case uses length 18, the 16
    // characters of the object plus the NUL and x, since a plain char pointer would end at the
    // NUL.
    WriteTestFile(file(), c.text);
    log::Capture cap;
    Config got = Load();
    expectFields(got, {});
    EXPECT_EQ(got.dir, dir());
    EXPECT_EQ(ReadTestFile(file()), kDefaultFile);
    auto lines = logLines(cap);
    // Exactly two lines, the reset reason and the save; unlike a first start there is no creation
    // line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[config] corrupted config, resetting: ", 0), 0u) << lines[0];
    // The prefix must be followed by a non-empty reason.
    EXPECT_GT(lines[0].size(), std::string("[config] corrupted config, resetting: ").size());
    EXPECT_EQ(lines[1], "[config] saved: accel= out=");
  }
}

TEST_F(ConfigTest, FileFormatAndEscapes) {
  // Every field is set away from its default except StallTimeout and Language, which appear with
  // their defaults in the expected text.
  Config c;
  c.dir = dir();
  c.Theme = "dark";
  c.PreferredAccel = "cuda";
  c.OutputDir = "D:\\videos & <clips>";
  c.NamingRule = "{name}\"\t\x01\xE2\x80\xA8\xE2\x80\xA9";
  c.FFmpegPath = "/opt/\xC3\xA9/ffmpeg";
  c.FFprobePath = "";
  c.UIAcceleration = "auto";
  c.MaxRunning = 5;
  EXPECT_EQ(marshalConfig(c),
            "{\n"
            "  \"theme\": \"dark\",\n"
            "  \"preferredAccel\": \"cuda\",\n"
            "  \"outputDir\": \"D:\\\\videos \\u0026 \\u003cclips\\u003e\",\n"
            "  \"namingRule\": \"{name}\\\"\\t\\u0001\\u2028\\u2029\",\n"
            "  \"ffmpegPath\": \"/opt/\xC3\xA9/ffmpeg\",\n"
            "  \"ffprobePath\": \"\",\n"
            "  \"uiAcceleration\": \"auto\",\n"
            "  \"maxRunning\": 5,\n"
            "  \"stallTimeout\": 120,\n"
            "  \"language\": \"system\"\n"
            "}");

  // The folder is created first so this Save writes into an existing folder.
  ASSERT_TRUE(platform::MakeDirs(dir()));
  log::Capture cap;
  c.Save();
  // The save line shows the raw values, not their JSON escapes.
  EXPECT_EQ(logLines(cap), std::vector<std::string>{"[config] saved: accel=cuda out=D:\\videos & <clips>"});
  Config back = Load();
  // Reading the escaped file back gives the original bytes for every field.
  expectFields(back, {c.Theme, c.PreferredAccel, c.OutputDir, c.NamingRule, c.FFmpegPath, ""});
  EXPECT_EQ(back.UIAcceleration, "auto");
}

TEST_F(ConfigTest, SaveDropsUnknownKeys) {
  // Unknown keys survive a load but not a save: the file becomes exactly what marshalConfig gives
  // for a default Config carrying the theme read from the capitalised key.
  WriteTestFile(file(), R"({"Theme":"dark","extra":"x"})");
  log::Capture cap;
  Config c = Load();
  ASSERT_TRUE(c.Save());
  Config want;
  want.Theme = "dark";
  EXPECT_EQ(ReadTestFile(file()), marshalConfig(want));
}

#ifndef _WIN32
// A settings file that is there keeps the permission bits its owner gave it, also behind a link.
TEST_F(ConfigTest, SaveKeepsAnExistingFilesMode) {
  // Each case builds a fresh folder and gives the settings file, or a link's target, a mode other
  // than 0600. It then loads, changes the theme and saves.
  struct Case {
    const char* name;
    bool viaLink;
    fs::perms mode;
  } cases[] = {
      {"wider", false, fs::perms(0644)},
      {"group may write", false, fs::perms(0664)},
      {"through a link", true, fs::perms(0640)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    fs::create_directories(dir());
    // With a link, the real file lies outside the data folder and config.json only points at it.
    std::string target = c.viaLink ? std::string(tmp_ / "elsewhere.json") : file();
    WriteTestFile(target, R"({"theme":"dark"})");
    fs::permissions(target, c.mode);
    if (c.viaLink) fs::create_symlink(target, file());
    log::Capture cap;
    Config cfg = Load();
    cfg.Theme = "light";
    ASSERT_TRUE(cfg.Save());
    // The mode belongs to the target, which a save must neither widen nor narrow.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, c.mode);
    // A save through a link keeps the link rather than putting a plain file in its place.
    EXPECT_EQ(fs::is_symlink(file()), c.viaLink);
  }
}
#endif

TEST_F(ConfigTest, UnusableDataFolderRunsOnDefaults) {
  // Each case breaks the data folder differently. Load must still return defaults and report
  // through its optional out-parameter a message starting with problem, after logging exactly
  // logLines lines.
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string xdg;
    const char* problem;  // part of the reported problem
    std::size_t logLines;
  } cases[] = {
      // The folder stands where the user put it: neither written over nor replaced.
      {"config.json is a folder", [&] { fs::create_directories(file()); }, tmp_.str(),
       "read config: read ", 1},
      // Missing, so it is made anew, which fails.
      {"data folder's parent is a file", [&] { WriteTestFile(tmp_ / "file", ""); }, tmp_ / "file",
       "create config: write ", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    // Overrides the fixture's setting for this case only and restores it at the end of the
    // iteration.
    EnvGuard xdg(cw::testing::kDataHomeVar, c.xdg);
    log::Capture cap;
    std::optional<Error> problem;
    Config got = Load(&problem);
    expectFields(got, {});
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->message().rfind(c.problem, 0), 0u) << problem->message();
    EXPECT_EQ(logLines(cap).size(), c.logLines) << ::testing::PrintToString(logLines(cap));
  }
  // After both cases, the folder standing at config.json is still there.
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(ConfigTest, ReadOnlyDataFolder) {
  ASSERT_TRUE(platform::MakeDirs(dir()));
  // Mode 0555: anyone may read and enter the folder, nobody may write to it.
  fs::permissions(dir(), fs::perms(0555));
  // Privileged users write anyway; then there is nothing to show.
  if (platform::WriteFileAtomic(dir() + "/probe", "x")) {
    GTEST_SKIP() << "the folder stays writable for this user (running with privileges)";
  }
  log::Capture cap;
  std::optional<Error> problem;
  Config got = Load(&problem);
  expectFields(got, {});
  auto lines = logLines(cap);
  // The second line is the failed save, and no settings file is created.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("permission denied"), std::string::npos) << lines[1];
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->message().find("permission denied"), std::string::npos);
  EXPECT_FALSE(fs::exists(file()));
  // A Store loaded from the same unwritable folder: Update's save fails and returns no value, and
  // the held Config keeps its old theme.
  Store store;
  store.Load();
  auto saved = store.Update([](Config& c) { c.Theme = "dark"; });
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(store.Get().Theme, "light") << "a failed save changes nothing";
}

TEST_F(ConfigTest, StoreAnswersDefaultsBeforeLoad) {
  // A fresh Store answers defaults and the expected dir without touching the disk; the folder is
  // not created.
  Store s;
  Config c = s.Get();
  expectFields(c, {});
  EXPECT_EQ(c.dir, dir());
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(ConfigTest, ConcurrentSavesAlwaysLeaveAReadableFile) {
  // One Store is shared by a loader and four updaters while a reader polls the file; no save may
  // expose a partial file.
  Store store;
  std::atomic<bool> done{false};
  std::atomic<int> badReads{0};
  log::Capture cap;  // keeps the save lines off the console

  std::thread reader([&] {
    while (!done) {
      auto text = platform::ReadFile(file());
      // ReadFile fails until the first save lands.
      if (!text) continue;  // not written yet
      Config c;
      // A read counts as bad if it cannot be parsed or has lost its theme, since every save sets a
      // non-empty one.
      if (!unmarshalConfig(*text, c) || c.Theme.empty()) ++badReads;
    }
  });
  std::vector<std::thread> writers;
  // Load races with the updates on purpose.
  writers.emplace_back([&] { store.Load(); });
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 40; ++i) {
        store.Update([&](Config& c) {
          c.OutputDir = "/out/" + std::to_string(w) + "/" + std::to_string(i);
          // w*40+i runs 0..159, so themes are 1 to 160 characters long and the file size changes
          // with every save; for w=2, i=5 the theme is 86 d's.
          c.Theme = std::string(static_cast<std::size_t>(1 + (w * 40 + i) % 300), 'd');
        });
      }
    });
  }
  for (auto& t : writers) t.join();
  done = true;
  reader.join();

  EXPECT_EQ(badReads.load(), 0);
  // Once all writers finish, the file matches the Store's final Config.
  EXPECT_EQ(ReadTestFile(file()), marshalConfig(store.Get()));
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(dir())) left.push_back(e.path().filename().string());
  // Only config.json remains, so no temporary files from the saves are left behind.
  EXPECT_EQ(left, std::vector<std::string>{"config.json"});
}

}  // namespace
}  // namespace cw::config
