/*
 * Tests for reading presets and for the preset store, run with Chinese texts so every reason can
 * be compared exactly. The reading tests feed JSON to ReadPreset and check which fields are
 * refused, which names and jobs make a preset unusable, and that each built-in survives ToJson and
 * a read back. The store tests run Store through Load, Save, Delete, SetDefault, Export and Import
 * on temporary folders. They check that settings still produce the same ffmpeg arguments after
 * those steps, that bad files are refused or set aside without change, that refusals keep nothing,
 * and that concurrent saves are all kept.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "common/i18n.hpp"
#include "ffmpeg/args.hpp"
#include "platform/fs_testing.hpp"
#include "preset/preset.hpp"
#include "preset/store.hpp"

namespace cw::preset {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so the stored text can be compared byte for byte with what
// was written or set aside.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is closed at the end of this statement and the file is complete
// before the next step loads or imports it.
void writeText(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// Builds long names by repetition; repeat("预", 64) is 64 characters but 192 UTF-8 bytes, which
// shows that the name limit counts characters.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// The texts asserted here are Chinese, whatever another test left in force.
class PresetTest : public ::testing::Test {
 protected:
  // Runs before each test, so the expected reasons match the Chinese texts whatever language an
  // earlier test left set.
  void SetUp() override { i18n::SetLanguage(i18n::Language::Chinese); }
};

// Builds a preset the way a page or a file gives it, with no "builtIn" key; the tests pass nullptr
// for settings and expect the preset to be read with no problems.
Json presetJson(std::string_view name, std::string_view job, Json settings) {
  return {{"name", name}, {"job", job}, {"settings", std::move(settings)}};
}

// Keeps only the field paths, in order, so a case also checks the order in which problems are
// listed.
std::vector<std::string> fieldsOf(const std::vector<FieldProblem>& problems) {
  std::vector<std::string> out;
  for (const auto& p : problems) out.push_back(p.Field);
  return out;
}

using PresetRead = PresetTest;

// Bad values never make a preset unusable: each case must still be taken, and the refused fields
// must appear in the order shown. Examples: with hwEncoder "hevc_qsv" the preset word is checked
// against that encoder, so "ultrafast" is refused; "h264_nvenc " with a trailing space is unknown
// because values are not trimmed; a crf of "23" as text or 1.5 is refused; widths and heights from
// 16 to 16384 pass, and so does -1, but -2 does not.
TEST_F(PresetRead, EachBadValueIsListedAndLeftAtItsDefault) {
  const struct {
    const char* name;
    const char* job;
    const char* settings;
    std::vector<std::string> refused;
  } cases[] = {
      {"full encode record", "encode",
       R"({"encode":{"videoCodec":"libx264","audioCodec":"aac","hwEncoder":"","width":-1,"height":720,
           "fps":29.97,"videoBitrate":"","audioBitrate":"192k","crf":23,"preset":"medium",
           "pixelFormat":"yuv420p","mapStreams":null,"deinterlace":true},
           "output":{"format":"mp4","naming":"{name}_{codec}"}})",
       {}},
      {"keys in any case", "encode", R"({"Encode":{"VIDEOCODEC":"libx265","Crf":28}})", {}},
      {"nvenc with its preset", "encode", R"({"encode":{"videoCodec":"h264_nvenc","preset":"p4"}})", {}},
      {"hardware encoder replaces the codec", "encode",
       R"({"encode":{"videoCodec":"libx264","hwEncoder":"hevc_qsv","preset":"ultrafast"}})",
       {"settings.encode.preset"}},
      {"svt-av1 numbers", "encode", R"({"encode":{"videoCodec":"libsvtav1","preset":"7"}})", {}},
      {"svt-av1 number past its range", "encode", R"({"encode":{"videoCodec":"libsvtav1","preset":"14"}})",
       {"settings.encode.preset"}},
      {"amf word for x264", "encode", R"({"encode":{"videoCodec":"libx264","preset":"balanced"}})",
       {"settings.encode.preset"}},
      {"unknown encoders", "encode", R"({"encode":{"videoCodec":"x264","hwEncoder":"h264_nvenc ","audioCodec":"wav"}})",
       {"settings.encode.videoCodec", "settings.encode.hwEncoder", "settings.encode.audioCodec"}},
      {"audio copy and bit rates", "encode",
       R"({"encode":{"audioCodec":"copy","videoBitrate":"8M","audioBitrate":"1.5M"}})", {}},
      {"bad bit rates", "encode", R"({"encode":{"videoBitrate":"fast","audioBitrate":"0k"}})",
       {"settings.encode.videoBitrate", "settings.encode.audioBitrate"}},
      {"crf bounds and types", "encode", R"({"encode":{"crf":64}})", {"settings.encode.crf"}},
      {"crf below zero", "encode", R"({"encode":{"crf":-1}})", {"settings.encode.crf"}},
      {"crf as text", "encode", R"({"encode":{"crf":"23"}})", {"settings.encode.crf"}},
      {"crf not whole", "encode", R"({"encode":{"crf":1.5}})", {"settings.encode.crf"}},
      {"sides at their bounds", "encode", R"({"encode":{"width":16,"height":16384}})", {}},
      {"sides past their bounds", "encode", R"({"encode":{"width":15,"height":-2}})",
       {"settings.encode.width", "settings.encode.height"}},
      {"frame rates", "encode", R"({"encode":{"fps":1001}})", {"settings.encode.fps"}},
      {"frame rate as text", "encode", R"({"encode":{"fps":"30"}})", {"settings.encode.fps"}},
      {"pixel format", "encode", R"({"encode":{"pixelFormat":"yuv 420"}})", {"settings.encode.pixelFormat"}},
      {"stream numbers", "encode", R"({"encode":{"mapStreams":[0,1]}})", {"settings.encode.mapStreams"}},
      {"unknown keys at each level", "encode", R"({"encode":{"turbo":true},"style":{},"extra":1})",
       {"settings.encode.turbo", "settings.style", "settings.extra"}},
      {"settings not an object", "encode", R"("fast")", {"settings"}},
      {"output rules", "encode", R"({"output":{"format":"avi","naming":"{name}/x"}})",
       {"settings.output.format", "settings.output.naming"}},
      {"output left to the page", "encode", R"({"output":{"format":"","naming":""}})", {}},
      {"burn style", "burn", R"({"style":{"alignment":10,"marginV":500}})", {}},
      {"burn style out of range", "burn", R"({"style":{"alignment":4,"marginV":501}})",
       {"settings.style.alignment", "settings.style.marginV"}},
      {"remux rules", "remux", R"({"remux":{"outputFormat":"mov"},"tracks":{"audio":"first","subtitle":"none"}})", {}},
      {"remux bad rules", "remux",
       R"({"remux":{"outputFormat":"avi","mapStreams":[1],"subFiles":["a.srt"]},"tracks":{"audio":"second"},"encode":{}})",
       {"settings.remux.outputFormat", "settings.remux.mapStreams", "settings.remux.subFiles",
        "settings.tracks.audio", "settings.encode"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The name "p" is plain, so any problem comes from the settings alone.
    ReadResult r = ReadPreset(presetJson("p", c.job, Json::parse(c.settings)));
    // ASSERT ends the whole test at the first unusable case, because the later checks need Taken.
    ASSERT_TRUE(r.Taken.has_value());
    EXPECT_EQ(fieldsOf(r.Problems), c.refused);
    for (const auto& p : r.Problems) {
      EXPECT_EQ(p.Name, "p");
      EXPECT_FALSE(p.Reason.empty());
    }
  }
}

// A crf of 99 is left at its default of 0 while the preset, audio bit rate and codec of the same
// object are kept. The single problem states the value and the range 0–63.
TEST_F(PresetRead, AFieldNotTakenLeavesTheOthers) {
  ReadResult r = ReadPreset(presetJson(
      "p", "encode", Json::parse(R"({"encode":{"videoCodec":"libx264","crf":99,"preset":"slow","audioBitrate":"96k"}})")));
  ASSERT_TRUE(r.Taken.has_value());
  EXPECT_EQ(r.Taken->Encode.CRF, 0);
  EXPECT_EQ(r.Taken->Encode.Preset, "slow");
  EXPECT_EQ(r.Taken->Encode.AudioBitrate, "96k");
  ASSERT_EQ(r.Problems.size(), 1u);
  EXPECT_EQ(r.Problems[0].Reason, "99 超出范围 (0–63)");
}

// An empty want means the whole preset is refused: Taken is empty and there is exactly one
// problem, with an empty field path. Trimming turns "  夜景  " into "夜景". Blank text counts as
// empty. A built-in's name is refused only for that built-in's job: "MP4 手机播放" is refused for
// remux but taken for encode. A task's job text such as "burn_subtitle" is not one of kJobs.
TEST_F(PresetRead, NamesAndJobsThatMakeAPresetUnusable) {
  const std::string cjk64 = repeat("预", 64);
  const struct {
    const char* name;
    Json preset;
    std::string want;  // the trimmed name taken, or "" when refused
    std::string reason;
  } cases[] = {
      {"trimmed", presetJson("  夜景  ", "encode", nullptr), "夜景", ""},
      {"64 characters of three bytes each", presetJson(cjk64, "encode", nullptr), cjk64, ""},
      {"65 characters", presetJson(cjk64 + "设", "encode", nullptr), "", "预设名称最多 64 个字符"},
      {"65 ASCII characters", presetJson(repeat("a", 65), "encode", nullptr), "", "预设名称最多 64 个字符"},
      {"empty", presetJson("", "encode", nullptr), "", "预设名称不能为空"},
      {"blank", presetJson(" \t ", "encode", nullptr), "", "预设名称不能为空"},
      {"no name", Json{{"job", "encode"}}, "", "预设名称不能为空"},
      {"a built-in's name", presetJson("MP4 手机播放", "remux", nullptr), "", "“MP4 手机播放”是内置预设的名称"},
      {"a built-in's name of another job", presetJson("MP4 手机播放", "encode", nullptr), "MP4 手机播放", ""},
      {"unknown job", presetJson("x", "transcode", nullptr), "", "未知的任务类型“transcode”"},
      {"job of a task, not of a page", presetJson("x", "burn_subtitle", nullptr), "", "未知的任务类型“burn_subtitle”"},
      {"not an object", Json::array(), "", "不是预设"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = ReadPreset(c.preset);
    // This branch expects the refusal; the else branch expects the trimmed name with no problems
    // at all.
    if (c.want.empty()) {
      EXPECT_FALSE(r.Taken.has_value());
      ASSERT_EQ(r.Problems.size(), 1u);
      EXPECT_EQ(r.Problems[0].Field, "");
      EXPECT_EQ(r.Problems[0].Reason, c.reason);
    } else {
      ASSERT_TRUE(r.Taken.has_value());
      EXPECT_EQ(r.Taken->Name, c.want);
      EXPECT_TRUE(r.Problems.empty());
    }
  }
}

// Each built-in, written with ToJson and read back under another name, must give no problems and
// equal itself apart from the name and BuiltIn. This shows that ToJson writes every field
// ReadPreset reads, and that the built-ins stay within what ReadPreset accepts.
TEST_F(PresetRead, BuiltInsAreValidAndTheirOwnJsonReadsBack) {
  for (const auto& b : BuiltIns()) {
    SCOPED_TRACE(b.Name);
    Json j = ToJson(b);
    EXPECT_EQ(j["builtIn"], true);
    // Read from outside a preset is the user's; under a built-in's name it is refused, so the
    // settings are checked under another name.
    j["name"] = "copy";
    ReadResult r = ReadPreset(j);
    ASSERT_TRUE(r.Taken.has_value());
    // The streamed front() is only evaluated when the expectation fails, that is, when Problems is
    // not empty.
    EXPECT_TRUE(r.Problems.empty()) << r.Problems.front().Field;
    Preset want = b;
    want.Name = "copy";
    want.BuiltIn = false;
    EXPECT_EQ(*r.Taken, want);
  }
}

// The streams of the inputs the arguments are built for.
const std::vector<ffmpeg::InputStream> kStreams = {
    {0, "video", "h264", false}, {1, "audio", "aac", false}, {2, "audio", "ac3", false},
    {3, "subtitle", "subrip", false}, {4, "subtitle", "ass", false}};

// The page's way of turning a remux preset's rules into stream numbers for one input.
std::vector<std::int64_t> mapsByRules(const Json& tracks) {
  // Video is always kept. Audio and subtitle streams follow their rule: "none" drops all of them,
  // "first" keeps only the first of that type, and any other text keeps all. With audio "first"
  // and subtitle "none" over kStreams, the result is {0, 1}.
  std::vector<std::int64_t> out;
  std::map<std::string, int> seen;
  for (const auto& s : kStreams) {
    // The tracks object must hold both rules as strings; every remux preset passed here, raw or
    // stored, has both.
    std::string rule = s.Type == "video" ? "all" : tracks[s.Type == "audio" ? "audio" : "subtitle"].get<std::string>();
    // seen counts the kept streams of each type, so "first" skips a stream once one of its type
    // has been kept.
    if (rule == "none" || (rule == "first" && seen[s.Type] > 0)) continue;
    ++seen[s.Type];
    out.push_back(s.Index);
  }
  return out;
}

// The ffmpeg arguments of a task the page makes from a preset's settings.
std::vector<std::string> argsOf(std::string_view job, const Json& settings) {
  // An output format of "" (left to the page) becomes mp4 in the path, so the burn case writes
  // "/out/clip.mp4".
  const auto format = settings["output"]["format"].get<std::string>();
  const std::string out = "/out/clip." + (format.empty() ? std::string("mp4") : format);
  // Remux builds its stream numbers from the rules for this one input, because a preset never
  // holds stream numbers itself.
  if (job == kJobRemux) {
    return ffmpeg::BuildRemuxArgs("/in/clip.mkv", out, "", settings["remux"]["outputFormat"].get<std::string>(),
                                  mapsByRules(settings["tracks"]), {}, {}, {}, kStreams);
  }
  // Encode and burn both read the encoder side. EXPECT is used because ASSERT cannot return from a
  // function that returns a value.
  auto enc = ffmpeg::EncodeSettingsFromJson(settings["encode"]);
  EXPECT_TRUE(enc.has_value());
  if (job == kJobEncode) return ffmpeg::BuildEncodeArgs("/in/clip.mkv", out, "", *enc, kStreams);
  // Burn draws one external subtitle file with the preset's style numbers, so the arguments carry
  // both Alignment and MarginV.
  ffmpeg::SubTrack track;
  track.Source = "external";
  track.FilePath = "/in/clip.srt";
  track.Alignment = settings["style"]["alignment"].get<std::int64_t>();
  track.MarginV = settings["style"]["marginV"].get<std::int64_t>();
  return ffmpeg::BuildSubtitleArgs("/in/clip.mkv", out, {track}, "", *enc, {}, ffmpeg::PathStyle::Posix, kStreams);
}

// Returns the first entry with that job and name, or nullptr, so a test can also check that a
// deleted name is gone.
const Json* findPreset(const Json& list, std::string_view job, std::string_view name) {
  for (const auto& p : list)
    if (p["job"] == job && p["name"] == name) return &p;
  return nullptr;
}

// Lists the store as the page sees it, built-ins included, as JSON through ToJson.
Json listJson(const Store& s) {
  Json out = Json::array();
  for (const auto& p : s.List()) out.push_back(ToJson(p));
  return out;
}

using PresetStore = PresetTest;

// For each job, the arguments built from the raw settings must carry every mark. The preset is
// then renamed, exported from one store and imported into another, and the imported preset must
// give the same arguments and equal JSON. Importing the same file again must raise a conflict and
// leave the stored preset unchanged.
TEST_F(PresetStore, SavedRenamedExportedAndImportedPresetsMakeTheSameArguments) {
  const struct {
    const char* job;
    const char* settings;
    std::vector<std::string> marks;  // arguments a lost setting would take away
  } cases[] = {
      {"encode",
       R"({"encode":{"videoCodec":"libx265","audioCodec":"libopus","width":1280,"height":-1,"fps":25,
           "audioBitrate":"96k","crf":20,"preset":"slow","pixelFormat":"yuv420p10le","deinterlace":true},
           "output":{"format":"mkv","naming":"{name}_small"}})",
       {"libx265", "slow", "20", "yadif,scale=1280:-2", "25.00", "yuv420p10le", "libopus", "96k"}},
      {"remux", R"({"remux":{"outputFormat":"mp4"},"tracks":{"audio":"first","subtitle":"none"},
           "output":{"format":"mp4","naming":""}})",
       {"0:0", "0:1"}},
      {"burn",
       R"({"encode":{"videoCodec":"h264_nvenc","audioCodec":"aac","videoBitrate":"8M","preset":"p5"},
           "style":{"alignment":6,"marginV":40},"output":{"format":"","naming":"{name}_sub"}})",
       {"h264_nvenc", "p5", "8M", "aac"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    // Each store has its own data folder, so b cannot see a's file; the third folder holds the
    // exported file.
    cw::testing::TempDir first, second, files;
    Store a, b;
    // An empty string means Load had nothing to report, as expected for an empty folder.
    ASSERT_EQ(a.Load(first.str()), "");
    ASSERT_EQ(b.Load(second.str()), "");
    const Json settings = Json::parse(c.settings);
    // These arguments are the reference, so the marks first prove they hold each setting; for
    // example, deinterlace with width 1280 and height -1 gives "yadif,scale=1280:-2".
    const auto before = argsOf(c.job, settings);
    for (const auto& mark : c.marks) {
      EXPECT_TRUE(std::any_of(before.begin(), before.end(),
                              [&](const std::string& arg) { return arg.find(mark) != std::string::npos; }))
          << mark;
    }
    // The burn style is checked here rather than in the marks, because both values must appear in
    // the same argument.
    if (std::string(c.job) == "burn") {
      const bool styled = std::any_of(before.begin(), before.end(), [](const std::string& arg) {
        return arg.find("Alignment=6") != std::string::npos && arg.find("MarginV=40") != std::string::npos;
      });
      EXPECT_TRUE(styled);
    }

    // Renamed the page's way: saved under the new name, the old one deleted.
    ASSERT_TRUE(a.Save(presetJson("旧名", c.job, settings)).has_value());
    ASSERT_TRUE(a.Save(presetJson("新名", c.job, settings)).has_value());
    // Deleting the old name after saving the new one is the page's rename; the list must no longer
    // hold the old name.
    ASSERT_TRUE(a.Delete(c.job, "旧名").has_value());
    EXPECT_EQ(findPreset(listJson(a), c.job, "旧名"), nullptr);
    const std::string file = files / "shared.json";
    // With an empty name list, the file holds this job's user preset and no built-in, since the
    // import below lists nothing as not taken.
    ASSERT_TRUE(a.Export(file, c.job, {}).has_value());

    auto imported = b.Import(file);
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    EXPECT_EQ(ToJson(*imported), Json::parse(R"({"taken":["新名"],"notTaken":[],"conflicts":[]})"));
    const Json listA = listJson(a), listB = listJson(b);
    const Json* got = findPreset(listB, c.job, "新名");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ((*got)["builtIn"], false);
    // Arguments from the stored settings equal the reference, so no setting was lost through save,
    // rename, export and import.
    EXPECT_EQ(argsOf(c.job, (*got)["settings"]), before);
    EXPECT_EQ(*got, *findPreset(listA, c.job, "新名"));

    // The same file again: the preset is there, so the page is asked.
    auto again = b.Import(file);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->Taken.empty());
    ASSERT_EQ(again->Conflicts.size(), 1u);
    EXPECT_EQ(ToJson(again->Conflicts[0]), *got);
  }
}

// A file with extra top-level keys is still read. Per preset: "Fast" and the first "Clip" are
// taken with their bad fields listed, including an unknown key "comment" outside settings. A bad
// job, a missing name and a built-in's name refuse the preset whole, and "builtIn" in a file is
// not trusted. "Mine" and a second "Clip" come back as conflicts. The stored default must survive
// all of it.
TEST_F(PresetStore, ImportTakesWhatItCanListsTheRestAndChangesNothingElse) {
  cw::testing::TempDir dir, files;
  Store s;
  ASSERT_EQ(s.Load(dir.str()), "");
  ASSERT_TRUE(s.Save(presetJson("Mine", "encode", Json::parse(R"({"encode":{"videoCodec":"libx264","crf":18}})"))));
  // The default is set so the test can show it outlives both the import and the later save of the
  // conflict.
  ASSERT_TRUE(s.SetDefault("encode", "Mine"));
  const fs::path stored = dir.path() / "presets.json";
  // A snapshot of the stored file, so the expected file can be built from it plus the taken
  // presets.
  const Json storedBefore = Json::parse(readText(stored));

  const std::string file = files / "in.json";
  writeText(file, R"js({"version":1,"from":"elsewhere","presets":[
    {"name":"Mine","job":"encode","settings":{"encode":{"videoCodec":"libx264","crf":20}}},
    {"name":"Fast","job":"encode","comment":"kept?","settings":{"encode":{"videoCodec":"x264enc","crf":99,"preset":"veryfast","turbo":1}}},
    {"name":"Clip","job":"remux","settings":{"remux":{"outputFormat":"mkv"},"tracks":{"audio":"second"}}},
    {"name":"Odd","job":"transcode"},
    {"job":"encode"},
    {"name":"H.264 通用 (CRF 23)","job":"encode","builtIn":true},
    {"name":"Clip","job":"remux"}
  ]})js");
  auto got = s.Import(file);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  // Taken names follow the order of the file.
  EXPECT_EQ(got->Taken, (std::vector<std::string>{"Fast", "Clip"}));
  std::vector<std::pair<std::string, std::string>> notTaken;
  for (const auto& p : got->NotTaken) notTaken.emplace_back(p.Name, p.Field);
  EXPECT_EQ(notTaken, (std::vector<std::pair<std::string, std::string>>{
                          {"Fast", "comment"},
                          {"Fast", "settings.encode.videoCodec"},
                          {"Fast", "settings.encode.crf"},
                          {"Fast", "settings.encode.turbo"},
                          {"Clip", "settings.tracks.audio"},
                          {"Odd", ""},
                          {"", ""},
                          {"H.264 通用 (CRF 23)", ""},
                      }));
  // Entry 1 is Fast's videoCodec, whose reason names the unknown encoder.
  EXPECT_EQ(got->NotTaken[1].Reason, "未知的编码器“x264enc”");
  // The one already there and the second "Clip" of the file come back whole, for the page to ask.
  ASSERT_EQ(got->Conflicts.size(), 2u);
  EXPECT_EQ(got->Conflicts[0].Name, "Mine");
  EXPECT_EQ(got->Conflicts[0].Encode.CRF, 20);
  EXPECT_EQ(got->Conflicts[1].Name, "Clip");

  // The stored file gained the two taken, with the values not taken at their defaults.
  Json want = storedBefore;
  // The expected taken presets are plain Preset values holding only what was accepted: refused
  // values stay at their defaults, while Fast keeps "veryfast" even though its codec was refused.
  Preset fast;
  fast.Name = "Fast";
  fast.Job = "encode";
  fast.Encode.Preset = "veryfast";
  Preset clip;
  clip.Name = "Clip";
  clip.Job = "remux";
  clip.RemuxFormat = "mkv";
  // The expected file puts Fast before the stored Mine and the remux Clip last; the rest of the
  // stored file is unchanged.
  want["presets"] = Json::array({ToJson(fast), want["presets"][0], ToJson(clip)});
  EXPECT_EQ(Json::parse(readText(stored)), want);

  // Confirmed by the user, a conflict is saved like any preset.
  ASSERT_TRUE(s.Save(ToJson(got->Conflicts[0])));
  const Json list = listJson(s);
  EXPECT_EQ((*findPreset(list, "encode", "Mine"))["settings"]["encode"]["crf"], 20);
  EXPECT_EQ(s.Defaults()["encode"], "Mine");
}

// Each file here is refused as a whole, and the stored file and the list stay as they were: the
// built-ins plus Mine. A version newer than 1 is refused even when its presets are valid.
TEST_F(PresetStore, FilesThatAreNotPresetsFilesAreRefusedWholeAndChangeNothing) {
  cw::testing::TempDir dir, files;
  Store s;
  ASSERT_EQ(s.Load(dir.str()), "");
  ASSERT_TRUE(s.Save(presetJson("Mine", "encode", nullptr)));
  const std::string storedBefore = readText(dir.path() / "presets.json");
  const struct {
    const char* name;
    const char* text;
    const char* reason;
  } cases[] = {
      {"not JSON", "{\"version\":1,", "不是可导入的预设文件"},
      {"a list", "[]", "不是可导入的预设文件 (not an object)"},
      {"no version", R"({"presets":[]})", "不是可导入的预设文件 (no version number)"},
      {"version as text", R"({"version":"1","presets":[]})", "不是可导入的预设文件 (no version number)"},
      {"no presets", R"({"version":1,"tasks":[]})", "不是可导入的预设文件 (no list of presets)"},
      {"presets not a list", R"({"version":1,"presets":{"name":"x","job":"encode"}})",
       "不是可导入的预设文件 (no list of presets)"},
      {"newer version", R"({"version":2,"presets":[{"name":"New","job":"encode"}]})",
       "预设文件来自更新的版本 (格式版本 2)，无法读取"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = files / "in.json";
    writeText(file, c.text);
    auto got = s.Import(file);
    ASSERT_FALSE(got.has_value());
    // rfind from position 0 checks that the message starts with the reason, whatever detail
    // follows it.
    EXPECT_EQ(got.error().message().rfind(c.reason, 0), 0u) << got.error().message();
    EXPECT_EQ(readText(dir.path() / "presets.json"), storedBefore);
    EXPECT_EQ(s.List().size(), BuiltIns().size() + 1);
  }
  // A missing file is also refused; its message is not checked.
  EXPECT_FALSE(s.Import(files / "missing.json").has_value());
}

// Loading is stricter than importing: one refused value or a preset listed twice makes the whole
// stored file unreadable. The file is then renamed aside to "presets.json.damaged-…" with its text
// intact, and the message starts with a fixed text, gives the cause (presets numbered from 1) and
// the new path. Only the built-ins remain.
TEST_F(PresetStore, AnUnreadableFileIsKeptAsideToldOnceAndTheBuiltInsStay) {
  const struct {
    const char* name;
    const char* text;
    const char* cause;
  } cases[] = {
      {"not JSON", R"({"version":1,"presets":[)", ""},
      {"wrong shape", R"({"version":1,"presets":{}})", "no list of presets"},
      {"newer version", R"({"version":2,"presets":[]})", "version 2 is newer than 1"},
      {"a value this program would not take", R"({"version":1,"presets":[{"name":"x","job":"encode","settings":{"encode":{"crf":99}}}]})",
       "preset 1: settings.encode.crf"},
      {"the same preset twice", R"({"version":1,"presets":[{"name":"x","job":"encode"},{"name":"x","job":"encode"}]})",
       "preset 2: listed twice"},
      {"defaults of the wrong type", R"({"version":1,"presets":[],"defaults":{"encode":3}})", "defaults.encode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cw::testing::TempDir dir;
    const fs::path path = dir.path() / "presets.json";
    writeText(path, c.text);
    Store s;
    const std::string problem = s.Load(dir.str());
    EXPECT_EQ(problem.rfind("预设文件无法读取 (", 0), 0u) << problem;
    EXPECT_NE(problem.find(c.cause), std::string::npos) << problem;
    // The original path is gone, so the next start does not see the damaged file again.
    EXPECT_FALSE(fs::exists(path));
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(dir.path())) aside.push_back(e.path());
    // The folder holds exactly one entry: the copy set aside.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].filename().string().rfind("presets.json.damaged-", 0), 0u);
    EXPECT_NE(problem.find(aside[0].string()), std::string::npos) << "says where it went";
    EXPECT_EQ(readText(aside[0]), c.text);
    EXPECT_EQ(s.List(), BuiltIns());

    // Work goes on in a new file; the next start has nothing to tell.
    ASSERT_TRUE(s.Save(presetJson("New", "encode", nullptr)));
    EXPECT_EQ(readText(aside[0]), c.text);
    Store next;
    EXPECT_EQ(next.Load(dir.str()), "");
    EXPECT_EQ(next.List().size(), BuiltIns().size() + 1);
  }
}

// Save before Load is refused. Every refusal must return its exact message and keep nothing. Then
// a save with the same job and trimmed name replaces the earlier preset, while the same name under
// another job is a separate preset placed after the built-ins. A built-in may be a default, ""
// clears one, defaults survive a reload, and deleting a preset clears its default.
TEST_F(PresetStore, SaveDeleteAndDefaultsRefuseWhatTheyCannotDo) {
  cw::testing::TempDir dir;
  Store s;
  EXPECT_FALSE(s.Save(presetJson("Early", "encode", nullptr)).has_value()) << "nothing loaded yet";
  ASSERT_EQ(s.Load(dir.str()), "");
  const std::string cjk65 = repeat("预", 65);
  const struct {
    const char* name;
    // A std::function lets each case call a different Store method; the lambdas capture s by
    // reference.
    std::function<Status()> call;
    const char* error;
  } refused[] = {
      {"empty name", [&] { return s.Save(presetJson(" ", "encode", nullptr)); }, "预设名称不能为空"},
      {"65 characters", [&] { return s.Save(presetJson(cjk65, "encode", nullptr)); }, "预设名称最多 64 个字符"},
      {"a built-in's name", [&] { return s.Save(presetJson("H.265 小文件", "encode", nullptr)); },
       "“H.265 小文件”是内置预设的名称"},
      {"a value out of range",
       [&] { return s.Save(presetJson("A", "encode", Json::parse(R"({"encode":{"crf":70}})"))); },
       "预设的设置 settings.encode.crf 无效: 70 超出范围 (0–63)"},
      {"an unknown key",
       [&] { return s.Save(presetJson("A", "remux", Json::parse(R"({"remux":{"outputFormat":"mkv","x":1}})"))); },
       "预设的设置 settings.remux.x 无效: 未知的设置项"},
      {"unknown job", [&] { return s.Save(presetJson("A", "cut", nullptr)); }, "未知的任务类型“cut”"},
      {"deleting a built-in", [&] { return s.Delete("remux", "MKV 保留全部轨道"); },
       "内置预设“MKV 保留全部轨道”不能更改或删除"},
      {"deleting an unknown one", [&] { return s.Delete("encode", "nope"); }, "没有名为“nope”的预设"},
      {"deleting of an unknown job", [&] { return s.Delete("cut", "nope"); }, "未知的任务类型“cut”"},
      {"default of no preset", [&] { return s.SetDefault("burn", "nope"); }, "没有名为“nope”的预设"},
      {"default of another job's preset", [&] { return s.SetDefault("encode", "MKV 保留全部轨道"); },
       "没有名为“MKV 保留全部轨道”的预设"},
      {"exporting an unknown one", [&] { return s.Export(dir / "x.json", "encode", {"nope"}); },
       "没有名为“nope”的预设"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    Status got = c.call();
    ASSERT_FALSE(got.has_value());
    // The whole message is compared, not just a prefix.
    EXPECT_EQ(got.error().message(), c.error);
  }
  EXPECT_EQ(s.List(), BuiltIns()) << "nothing refused was kept";

  // The same job and name replaces; a trimmed name is the same name.
  ASSERT_TRUE(s.Save(presetJson("A", "encode", Json::parse(R"({"encode":{"crf":20}})"))));
  ASSERT_TRUE(s.Save(presetJson(" A ", "encode", Json::parse(R"({"encode":{"crf":21}})"))));
  ASSERT_TRUE(s.Save(presetJson("A", "burn", nullptr)));
  ASSERT_EQ(s.List().size(), BuiltIns().size() + 2);
  // User presets follow the built-ins in list order; the encode "A" was replaced in place, so it
  // holds crf 21 and the burn "A" comes after it.
  EXPECT_EQ(s.List()[BuiltIns().size()].Encode.CRF, 21);
  EXPECT_EQ(s.List()[BuiltIns().size() + 1].Job, "burn");

  ASSERT_TRUE(s.SetDefault("encode", "A"));
  ASSERT_TRUE(s.SetDefault("remux", "MP4 手机播放"));
  ASSERT_TRUE(s.SetDefault("burn", "A"));
  // An empty name clears the burn default; Defaults still lists burn, with "".
  ASSERT_TRUE(s.SetDefault("burn", ""));
  EXPECT_EQ(s.Defaults(), Json::parse(R"({"encode":"A","remux":"MP4 手机播放","burn":""})"));
  {
    Store again;
    ASSERT_EQ(again.Load(dir.str()), "");
    EXPECT_EQ(again.Defaults(), s.Defaults());
    EXPECT_EQ(again.List(), s.List());
  }
  // A default goes with its preset.
  ASSERT_TRUE(s.Delete("encode", "A"));
  // The encode default pointed at the deleted "A", so it is cleared to "".
  EXPECT_EQ(s.Defaults()["encode"], "");
}

// Load must succeed on a data folder that does not exist yet. The test then puts a file at that
// path, which relies on Load not creating the folder. After that, Save and SetDefault fail and
// leave the list and defaults in memory unchanged.
TEST_F(PresetStore, AFailedWriteChangesNothing) {
  cw::testing::TempDir dir;
  Store s;
  const fs::path data = dir.path() / "data";
  // Load takes the folder as UTF-8 text, so the path is converted first.
  ASSERT_EQ(s.Load(platform::PathToUtf8(data)), "");
  // A file where the folder should be: nothing can be written.
  writeText(data, "in the way");
  EXPECT_FALSE(s.Save(presetJson("A", "encode", nullptr)).has_value());
  EXPECT_EQ(s.List(), BuiltIns());
  EXPECT_FALSE(s.SetDefault("encode", "H.265 小文件").has_value());
  EXPECT_EQ(s.Defaults()["encode"], "");
}

// Four threads each save five presets with distinct names and call List in between. A new Store
// reading the folder must find all 20, so no save loses another's write.
TEST_F(PresetStore, SavesFromSeveralThreadsAreAllKept) {
  cw::testing::TempDir dir;
  Store s;
  ASSERT_EQ(s.Load(dir.str()), "");
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&s, i] {
      for (int n = 0; n < 5; ++n) {
        // EXPECT is used because ASSERT would only return from the thread's lambda.
        EXPECT_TRUE(s.Save(presetJson(fmt::format("t{}-{}", i, n), "encode", nullptr)).has_value());
        (void)s.List();
      }
    });
  }
  // All threads are joined before the file is read again, so every save has finished.
  for (auto& t : threads) t.join();
  Store again;
  ASSERT_EQ(again.Load(dir.str()), "");
  // 4 threads times 5 saves gives the 20 presets added to the built-ins.
  EXPECT_EQ(again.List().size(), BuiltIns().size() + 20);
}

}  // namespace
}  // namespace cw::preset
