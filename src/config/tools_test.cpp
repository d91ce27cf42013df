/*
 * Checks where the two tools are found and how Config::ExtractZip unpacks them from an archive. A
 * table drives detectBins and detectFrom through temporary folders and a replaced PATH, writing
 * paths in a short notation that the at lambda expands for the running system. For unpacking,
 * makeZip builds archives with libzip, and small helpers patch ZIP header fields in place to
 * corrupt data or sizes. Each case then compares the whole data folder, the returned paths and
 * failures, and the log lines.
 */
#include "config/tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "config/config.hpp"
#include "platform/fs.hpp"
#include "platform/fs_testing.hpp"

namespace cw::config {
namespace {

namespace fs = std::filesystem;
using cw::testing::CwdGuard;
using cw::testing::EnvGuard;
using cw::testing::ReadTestFile;
using cw::testing::TempDir;
using cw::testing::WriteTestFile;

// Table notation: "@" is the temporary folder, "/" the folder separator, ":" the search-path
// separator and "*" the executables' suffix, each as the system writes it.
#ifdef _WIN32
constexpr std::string_view kNotFound = "executable file not found in %PATH%";
constexpr char kListSeparator = ';';
constexpr std::string_view kExeSuffix = ".exe";
constexpr std::string_view kOtherSystemSuffix = "";
// The current folder is searched before PATH there.
constexpr std::string_view kOnlyInCwd = "cannot run executable found relative to current directory";
#else
// The error text the search-path lookup gives when no entry holds the tool.
constexpr std::string_view kNotFound = "executable file not found in $PATH";
constexpr char kListSeparator = ':';
constexpr std::string_view kExeSuffix = "";
// An archive entry with this suffix belongs to the other system and must be skipped.
constexpr std::string_view kOtherSystemSuffix = ".exe";
// Outside Windows the current folder is not searched, so a tool found only there is simply not
// found.
constexpr std::string_view kOnlyInCwd = kNotFound;
#endif

TEST(DetectBins, LocationRules) {
  TempDir tmp;
  const std::string t = tmp.str();
  const std::string notFound(kNotFound);
  // Each case lays out files and folders, then sets PATH and the configured pair. It runs
  // detectBins, or detectFrom when exeDir is set. The rules apply in detectBins' order: configured
  // pair, then build/bin below exeDir, then the search path, and a pair is never split across
  // rules.
  struct Case {
    const char* name;
    std::vector<std::string> execs;  // executable files, relative to the temporary folder
    std::vector<std::string> dirs;   // folders
    std::string path;                // PATH
    std::string cfgFFmpeg, cfgFFprobe;
    // The real executable's folder holds no build/bin, so the detectBins cases that pass the
    // configured pair fall through to PATH.
    std::string exeDir;  // empty: detectBins from the real executable, else detectFrom
    std::string wantFFmpeg, wantFFprobe;  // empty when an error is expected
    std::string wantError;
  } cases[] = {
      {"configured pair exists", {"cfg/ffmpeg*", "cfg/ffprobe*", "p/ffmpeg*", "p/ffprobe*"}, {},
       "@/p", "@/cfg/ffmpeg*", "@/cfg/ffprobe*", "", "@/cfg/ffmpeg*", "@/cfg/ffprobe*", ""},
      {"configured folders count as present", {}, {"cfg/ffmpeg*", "cfg/ffprobe*"}, "",
       "@/cfg/ffmpeg*", "@/cfg/ffprobe*", "", "@/cfg/ffmpeg*", "@/cfg/ffprobe*", ""},
      {"configured ffprobe empty: both from the search path",
       {"cfg/ffmpeg*", "p/ffmpeg*", "p/ffprobe*"}, {}, "@/p", "@/cfg/ffmpeg*", "", "",
       "@/p/ffmpeg*", "@/p/ffprobe*", ""},
      {"configured ffprobe missing: both from the search path",
       {"cfg/ffmpeg*", "p/ffmpeg*", "p/ffprobe*"}, {}, "@/p", "@/cfg/ffmpeg*", "@/cfg/ffprobe*", "",
       "@/p/ffmpeg*", "@/p/ffprobe*", ""},
      {"build/bin below the program",
       {"exe/build/bin/ffmpeg*", "exe/build/bin/ffprobe*", "p/ffmpeg*", "p/ffprobe*"}, {}, "@/p",
       "", "", "@/exe", "@/exe/build/bin/ffmpeg*", "@/exe/build/bin/ffprobe*", ""},
      {"only ffmpeg in build/bin: both from the search path",
       {"exe/build/bin/ffmpeg*", "p/ffmpeg*", "p/ffprobe*"}, {}, "@/p", "", "", "@/exe",
       "@/p/ffmpeg*", "@/p/ffprobe*", ""},
      {"tools beside the program are not looked at", {"exe/ffmpeg*", "exe/ffprobe*"}, {}, "@/p", "",
       "", "@/exe", "", "", "exec: \"ffmpeg\": " + notFound},
      {"ffprobe missing on the search path", {"p/ffmpeg*"}, {}, "@/p", "", "", "", "", "",
       "exec: \"ffprobe\": " + notFound},
      {"the two tools in different folders", {"a/ffmpeg*", "b/ffprobe*"}, {}, "@/a:@/b", "", "", "",
       "@/a/ffmpeg*", "@/b/ffprobe*", ""},
      {"only in the current folder", {"cwd/ffmpeg*", "cwd/ffprobe*"}, {}, "@/p", "", "", "", "", "",
       std::string(kOnlyInCwd)},
      {"current folder through a relative entry", {"cwd/ffmpeg*", "cwd/ffprobe*"}, {}, ".:@/p", "",
       "", "", "", "", "cannot run executable found relative to current directory"},
      {"nothing at all", {}, {}, "", "", "", "", "", "", notFound},
  };
  // Expands the notation; with the folder /t on a POSIX system, "@/a:@/b" becomes "/t/a:/t/b" and
  // "@/p/ffmpeg*" becomes "/t/p/ffmpeg".
  auto at = [&](const std::string& s) {
    std::string out;
    for (char ch : s) {
      if (ch == '@') {
        out += t;
      } else if (ch == '/') {
        out += platform::kSeparator;
      } else if (ch == ':') {
        out += kListSeparator;
      } else if (ch == '*') {
        out += kExeSuffix;
      } else {
        out += ch;
      }
    }
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, with cwd and p always present.
    fs::remove_all(tmp.path());
    fs::create_directories(tmp / "cwd");
    fs::create_directories(tmp / "p");
    for (const auto& e : c.execs) WriteTestFile(tmp / at(e), "#!/bin/sh\n", true);
    for (const auto& d : c.dirs) fs::create_directories(platform::PathFromUtf8(tmp / at(d)));
    // The current folder becomes cwd, where the two current-folder cases put their tools.
    CwdGuard cwd(tmp.path() / "cwd");
    EnvGuard path("PATH", at(c.path));
    Config cfg;
    cfg.FFmpegPath = at(c.cfgFFmpeg);
    cfg.FFprobePath = at(c.cfgFFprobe);

    auto r = c.exeDir.empty() ? detectBins(cfg) : detectFrom(at(c.exeDir));
    if (c.wantError.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->FFmpeg, at(c.wantFFmpeg));
      EXPECT_EQ(r->FFprobe, at(c.wantFFprobe));
    } else {
      // The streamed path prints only when a result came back although an error was expected.
      ASSERT_FALSE(r) << r->FFmpeg;
      // The error need only contain wantError, since lookup messages put the tool name in front.
      EXPECT_NE(r.error().message().find(c.wantError), std::string::npos) << r.error().message();
    }
  }
}

TEST(DetectBins, RealToolsOnTheSearchPath) {
  // The machine's own ffmpeg and ffprobe; the program's folder holds no build/bin.
#ifdef _WIN32
  GTEST_SKIP() << "needs a Windows build of ffmpeg, and none is installed here";
#endif
  // Detect from the test binary's own folder falls through to PATH, so this passes only where
  // ffmpeg is installed.
  auto r = Detect();
  ASSERT_TRUE(r) << r.error().message() << " (install the ffmpeg package)";
  EXPECT_EQ(fs::path(r->FFmpeg).filename(), "ffmpeg");
  EXPECT_EQ(fs::path(r->FFprobe).filename(), "ffprobe");
}

TEST(BinDir, CreatesTheToolsFolder) {
  TempDir tmp;
  Config c;
  c.dir = tmp / "data";
  // BinDir makes bin and its missing parent data, and returns the path whether or not making
  // succeeded.
  EXPECT_EQ(c.BinDir(), tmp / "data/bin");
  EXPECT_TRUE(fs::is_directory(tmp / "data/bin"));
}

// ---- unpacking

struct ZipEntry {
  // A name ending in / becomes a folder entry, and data and deflate are then unused.
  std::string name;
  std::string data;
  // false stores the entry uncompressed.
  bool deflate = true;
};

// Builds an archive with libzip through a file and returns its bytes.
std::string makeZip(const std::vector<ZipEntry>& entries) {
  TempDir tmp;
  std::string path = tmp / "a.zip";
  int err = 0;
  // ZIP_TRUNCATE starts the archive empty even if a file already stood at path.
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(za, nullptr);
  // Returning empty bytes after the recorded failure lets the case continue and fail visibly.
  if (za == nullptr) return {};
  for (const auto& e : entries) {
    zip_int64_t idx;
    if (!e.name.empty() && e.name.back() == '/') {
      idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The source reads straight from the entry's buffer without taking ownership, so entries
      // must outlive zip_close, where the data is actually read and compressed.
      zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
      if (idx >= 0) {
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx),
                                 e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
      }
    }
    EXPECT_GE(idx, 0) << e.name << ": " << zip_strerror(za);
  }
  // zip_close writes the archive to path, and its bytes are read before tmp removes the folder.
  EXPECT_EQ(zip_close(za), 0);
  return ReadTestFile(path);
}

// Little-endian read: bytes 01 02 03 04 at offset at give 0x04030201.
std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}
// Writes v in the same little-endian order that le32 reads.
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Offset of the central-directory record of `name`.
std::size_t centralRecord(const std::string& b, const std::string& name) {
  // Walks every central-directory record; the entry's name starts 46 bytes in, with its length
  // stored at offset 28.
  for (std::size_t p = b.find("PK\x01\x02"); p != std::string::npos; p = b.find("PK\x01\x02", p + 4)) {
    if (b.compare(p + 46, le16(b, p + 28), name) == 0) return p;
  }
  // Returns 0 after recording the failure so the caller can continue.
  ADD_FAILURE() << "no entry " << name;
  return 0;
}

// Flips a byte in the middle of the stored data of `name`.
void damageData(std::string& b, const std::string& name) {
  std::size_t cd = centralRecord(b, name);
  // The central record holds the local header's offset at 42; the data follows the 30-byte local
  // header, its name and its extra field, whose lengths sit at 26 and 28.
  std::size_t local = le32(b, cd + 42);
  std::size_t data = local + 30 + le16(b, local + 26) + le16(b, local + 28);
  // The compressed size is at offset 20. XOR-ing the byte halfway in changes the data without
  // touching any size, so a stored entry fails its CRC and a deflated one fails to inflate or
  // check.
  b[data + le32(b, cd + 20) / 2] ^= 0x5A;
}

// Changes the uncompressed size that the central directory declares for `name`.
void declareSize(std::string& b, const std::string& name, std::int64_t delta) {
  std::size_t cd = centralRecord(b, name);
  // The uncompressed size lives at offset 24 and the sum wraps through uint32; 1572864 with -1000
  // gives 1571864, the count the log then shows.
  put32(b, cd + 24, static_cast<std::uint32_t>(le32(b, cd + 24) + delta));
}

std::string noise(std::size_t n, unsigned seed) {
  // A fixed seed makes the content identical on every run.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  // Sixteen symbols: compresses about in half, like machine code.
  for (auto& ch : s) ch = static_cast<char>('A' + rng() % 16);
  return s;
}

// Every entry under `root` as relative path -> content, folders as "<dir>".
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    // generic_u8string puts / between parts on every system, and its bytes are copied unchanged
    // into a std::string key.
    std::u8string rel = fs::relative(e.path(), root).generic_u8string();
    // Folders map to <dir>, files to their whole content.
    out[std::string(rel.begin(), rel.end())] =
        e.is_directory() ? "<dir>" : ReadTestFile(platform::PathToUtf8(e.path()));
  }
  return out;
}

// The data folder may be named in any script: the tools land in it, are found and read back, and
// can be removed.
TEST(ExtractZip, IntoAFolderNamedInChineseWithBlanksAndOutsideTheBmp) {
  const std::string sfx(kExeSuffix);
  const std::string folder = "数据 目录 😀";
  TempDir tmp;
  Config cfg;
  cfg.dir = tmp / folder;
  ASSERT_TRUE(platform::MakeDirs(cfg.dir));
  // One deflated and one stored entry, both at the archive root.
  Unpacked got =
      cfg.ExtractZip(makeZip({{"ffmpeg" + sfx, "one"}, {"ffprobe" + sfx, "two", false}}));
  EXPECT_TRUE(got.Failures.empty());
  const std::pair<std::string, const char*> tools[] = {{got.Paths.FFmpeg, "one"},
                                                       {got.Paths.FFprobe, "two"}};
  for (const auto& [path, want] : tools) {
    SCOPED_TRACE(path);
    // The returned path must lie in the folder named in these scripts, showing no character was
    // lost on the way.
    EXPECT_NE(path.find(folder), std::string::npos);
    auto back = platform::ReadFile(path);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, want);
    // Removing the file and checking its absence go through the same path handling.
    EXPECT_TRUE(platform::RemoveFile(path));
    EXPECT_FALSE(platform::Exists(path));
  }
}

TEST(ExtractZip, Archives) {
  // 3 << 19 is 1572864 bytes, the size in ffmpegLog.
  const std::string big = noise(3 << 19, 1);  // spans several reads and writes
  const std::string probe = noise(70000, 2);
  const std::string kStar = "*";  // a wanted log line ending in this matches by prefix
  const std::string sfx(kExeSuffix);
  const std::string ffmpeg = "ffmpeg" + sfx, ffprobe = "ffprobe" + sfx;
  // The logged size is the uncompressed size the archive declares, not what is actually read.
  const std::string ffmpegLog = "[config] extracting " + ffmpeg + " (1572864 bytes)...";
  const std::string ffprobeLog = "[config] extracting " + ffprobe + " (70000 bytes)...";

  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    std::function<void(std::string&)> damage;
    std::function<void(const TempDir&)> before;
    std::map<std::string, std::string> want;  // the data folder afterwards, below it
    std::vector<std::string> wantLog;
  };
  const std::map<std::string, std::string> both = {
      {"bin", "<dir>"}, {"bin/" + ffmpeg, big}, {"bin/" + ffprobe, probe}};
  const std::vector<std::string> bothLog = {ffmpegLog, ffprobeLog};
  Case cases[] = {
      {"deflate and stored at the root", {{ffmpeg, big, true}, {ffprobe, probe, false}}, {}, {},
       both, bothLog},
      {"subfolders and capitals",
       {{"FFmpeg-7.1/Bin/FFMPEG" + sfx, big}, {"tools\\x\\FfProbe" + sfx, probe, false}}, {}, {},
       both, bothLog},
      {"names pointing outside stay inside",
       {{"../../" + ffmpeg, big}, {"/abs/..\\" + ffprobe, probe}},
       {}, {}, both, bothLog},
      {"other entries skipped",
       {{"readme.txt", "r"}, {"ffmpeg" + std::string(kOtherSystemSuffix), "w"}, {ffmpeg + "/", ""},
        {"sub/" + ffprobe + "/", ""},
        {ffmpeg, big}, {ffprobe, probe}},
       {}, {}, both, bothLog},
      {"two entries reduce to one name: the first wins",
       {{"a/" + ffmpeg, big}, {"b/FFMPEG" + sfx, "second"}, {ffprobe, probe}}, {}, {}, both,
       bothLog},
      {"existing tool left untouched",
       {{ffmpeg, big}, {ffprobe, probe}}, {},
       [&](const TempDir& t) { WriteTestFile(t / "clipwright/bin/" + ffmpeg, "damaged"); },
       {{"bin", "<dir>"}, {"bin/" + ffmpeg, "damaged"}, {"bin/" + ffprobe, probe}},
       {ffprobeLog}},
      {"a folder in the tool's place counts as present",
       {{ffmpeg, big}, {ffprobe, probe}}, {},
       [&](const TempDir& t) { fs::create_directories(t / "clipwright/bin/" + ffmpeg); },
       {{"bin", "<dir>"}, {"bin/" + ffmpeg, "<dir>"}, {"bin/" + ffprobe, probe}},
       {ffprobeLog}},
      {"both present: the archive is not opened", {}, [](std::string& b) { b = "not a zip"; },
       [&](const TempDir& t) {
         WriteTestFile(t / "clipwright/bin/" + ffmpeg, "1");
         WriteTestFile(t / "clipwright/bin/" + ffprobe, "2");
       },
       {{"bin", "<dir>"}, {"bin/" + ffmpeg, "1"}, {"bin/" + ffprobe, "2"}}, {}},
      {"bad CRC in a stored entry", {{ffmpeg, big, false}, {ffprobe, probe}},
       [&](std::string& b) { damageData(b, ffmpeg); }, {},
       {{"bin", "<dir>"}, {"bin/" + ffprobe, probe}},
       {ffmpegLog, "[config] extract " + ffmpeg + " failed: crc error",
        ffprobeLog}},
      {"damaged deflate data", {{ffmpeg, big}, {ffprobe, probe}},
       [&](std::string& b) { damageData(b, ffprobe); }, {},
       {{"bin", "<dir>"}, {"bin/" + ffmpeg, big}},
       {ffmpegLog, ffprobeLog,
        "[config] extract " + ffprobe + " failed: " + kStar}},
      {"declared size larger than the data", {{ffmpeg, big}, {ffprobe, probe}},
       [&](std::string& b) { declareSize(b, ffprobe, 10); }, {},
       {{"bin", "<dir>"}, {"bin/" + ffmpeg, big}},
       {ffmpegLog, "[config] extracting " + ffprobe + " (70010 bytes)...",
        "[config] extract " + ffprobe + " failed: " + kStar}},
      {"declared size smaller than the data", {{ffmpeg, big, false}, {ffprobe, probe}},
       [&](std::string& b) { declareSize(b, ffmpeg, -1000); }, {},
       {{"bin", "<dir>"}, {"bin/" + ffprobe, probe}},
       {"[config] extracting " + ffmpeg + " (1571864 bytes)...",
        "[config] extract " + ffmpeg + " failed: " + kStar,
        ffprobeLog}},
      {"truncated archive", {{ffmpeg, big}, {ffprobe, probe}},
       [](std::string& b) { b.resize(b.size() - 30); }, {}, {{"bin", "<dir>"}},
       {"[config] zip open failed: " + kStar}},
      {"not a zip at all", {}, [](std::string& b) { b = std::string(5000, 'x'); }, {},
       {{"bin", "<dir>"}}, {"[config] zip open failed: not a zip archive"}},
      {"no bytes", {}, [](std::string& b) { b.clear(); }, {}, {{"bin", "<dir>"}},
       {"[config] zip open failed: not a zip archive"}},
      {"unwritable tools folder", {{ffmpeg, big}, {ffprobe, probe}}, {},
       [](const TempDir& t) { WriteTestFile(t / "clipwright/bin", "a file"); },
       {{"bin", "a file"}},
       {ffmpegLog, "[config] extract " + ffmpeg + " failed: " + kStar,
        ffprobeLog, "[config] extract " + ffprobe + " failed: " + kStar}},
      {"a tool missing from the archive", {{ffmpeg, big}}, {}, {},
       {{"bin", "<dir>"}, {"bin/" + ffmpeg, big}}, {ffmpegLog}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    fs::create_directories(tmp / "clipwright");
    if (c.before) c.before(tmp);
    // Cases without entries skip libzip and start from no bytes, which damage may then replace.
    std::string bytes = c.entries.empty() ? std::string() : makeZip(c.entries);
    if (c.damage) c.damage(bytes);
    Config cfg;
    // The same folder the before hooks fill, so tools already there are seen.
    cfg.dir = tmp / "clipwright";

    log::Capture cap;
    Unpacked got = cfg.ExtractZip(bytes);
    // A path only for a tool that is there; every other tool named once with a reason.
    for (const std::string& tool : {ffmpeg, ffprobe}) {
      SCOPED_TRACE(tool);
      // A tool counts as present when the expected tree lists it, whether it was unpacked, already
      // there or a folder.
      bool present = c.want.count("bin/" + tool) != 0;
      std::string full = tmp / ("clipwright/bin/" + tool);
      EXPECT_EQ(tool == ffmpeg ? got.Paths.FFmpeg : got.Paths.FFprobe,
                present ? full : "");
      auto named = std::count_if(got.Failures.begin(), got.Failures.end(),
                                 [&](const UnpackFailure& f) {
                                   return f.Tool == tool && !f.Reason.message().empty();
                                 });
      // Exactly one failure for each absent tool and none for a present one.
      EXPECT_EQ(named, present ? 0 : 1);
    }

    std::map<std::string, std::string> want;
    want["clipwright"] = "<dir>";
    for (const auto& [k, v] : c.want) want["clipwright/" + k] = v;
    auto have = tree(tmp.path());
    // Equal sizes mean no stray or partial file is left beside the expected ones.
    EXPECT_EQ(have.size(), want.size());
    for (const auto& [k, v] : want) {
      SCOPED_TRACE(k);
      ASSERT_TRUE(have.count(k));
      // Compared with == so that a mismatch of megabyte contents prints only its size.
      EXPECT_TRUE(have[k] == v) << "content differs (" << have[k].size() << " bytes)";
    }
    for (const std::string& tool : {ffmpeg, ffprobe}) {
      std::string p = tmp / ("clipwright/bin/" + tool);
      // The short contents written by before hooks are left out, since only unpacked tools must
      // carry the owner's execute bit.
      if (want.count("clipwright/bin/" + tool) && fs::is_regular_file(platform::PathFromUtf8(p)) &&
          want["clipwright/bin/" + tool].size() > 100) {
        EXPECT_NE(fs::status(p).permissions() & fs::perms::owner_exec, fs::perms::none) << tool;
      }
    }

    auto lines = cap.Lines(log::Sink::Standard);
    // One line per expected log entry, in order; a wanted line ending in * matches by prefix and
    // demands text after it.
    ASSERT_EQ(lines.size(), c.wantLog.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& w = c.wantLog[i];
      if (!w.empty() && w.back() == '*') {
        EXPECT_EQ(lines[i].rfind(w.substr(0, w.size() - 1), 0), 0u) << lines[i];
        EXPECT_GT(lines[i].size(), w.size() - 1) << "no reason given";
      } else {
        EXPECT_EQ(lines[i], w);
      }
    }
  }
}

}  // namespace
}  // namespace cw::config
