/*
 * Tests for fs.hpp: table tests for the text-only path functions, data folders worked out from
 * environment values set per case with EnvGuard, LookPath against temporary trees with the working
 * folder moved by CwdGuard, and file operations. Each test works in its own TempDir, and most file
 * tests end by listing that folder, so a temporary file left behind fails the test. Checks of
 * permission bits and symbolic links run only where kModeBits and kSymlinks allow them.
 */
#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs_testing.hpp"

namespace cw::platform {
namespace {

namespace fs = std::filesystem;
using cw::testing::CwdGuard;
using cw::testing::EnvGuard;
using cw::testing::ReadTestFile;
using cw::testing::TempDir;
using cw::testing::WriteTestFile;

// Windows files carry no permission bits, and making a symbolic link there needs a privilege.
#ifdef _WIN32
constexpr bool kModeBits = false, kSymlinks = false;
#else
constexpr bool kModeBits = true, kSymlinks = true;
#endif

// Sorting makes the listing comparable with a fixed vector whatever order the directory yields.
std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// "C:\..\x" gives "C:\x" because the drive is followed by a root that ".." cannot climb above; the
// share prefix in "\\host\share\..\a" is kept the same way.
TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    char sep;
    const char* want;
  } cases[] = {
      {"", '/', "."},
      {"/", '/', "/"},
      {"a//b/./c/", '/', "a/b/c"},
      {"/a/b/../../..", '/', "/"},
      {"a/../..", '/', ".."},
      {"../a/./../b", '/', "../b"},
      {"/tmp//x/./y/../clipwright", '/', "/tmp/x/clipwright"},
      {"a\\b", '/', "a\\b"},  // a backslash is an ordinary character here
      {"C:\\Users\\\\me\\.\\AppData\\..\\AppData\\Roaming", '\\', "C:\\Users\\me\\AppData\\Roaming"},
      {"C:/Users/me", '\\', "C:\\Users\\me"},
      {"C:\\..\\x", '\\', "C:\\x"},
      {"\\\\host\\share\\..\\a", '\\', "\\\\host\\share\\a"},
      {"AppData\\Roaming\\clipwright", '\\', "AppData\\Roaming\\clipwright"},
      {"\\AppData\\\\Roaming\\", '\\', "\\AppData\\Roaming"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanPath(c.in, c.sep), c.want);
  }
}

TEST(JoinPath, SkipsEmptyPartsAndCleans) {
  EXPECT_EQ(JoinPath({"", ".config", "clipwright"}, '/'), ".config/clipwright");
  EXPECT_EQ(JoinPath({"/home/u/", "", "x"}, '/'), "/home/u/x");
  // All-empty parts give "", not the "." of CleanPath.
  EXPECT_EQ(JoinPath({"", ""}, '/'), "");
  EXPECT_EQ(JoinPath({"", "AppData", "Roaming", "clipwright"}, '\\'), "AppData\\Roaming\\clipwright");
}

TEST(IsAbsPath, Table) {
  EXPECT_TRUE(IsAbsPath("/x", '/'));
  EXPECT_FALSE(IsAbsPath("x/y", '/'));
  EXPECT_FALSE(IsAbsPath("", '/'));
  EXPECT_TRUE(IsAbsPath("C:\\x", '\\'));
  EXPECT_TRUE(IsAbsPath("c:/x", '\\'));
  // The drive without a separator after it takes 2 characters of volume, but IsAbsPath also needs
  // a separator at index 2.
  EXPECT_FALSE(IsAbsPath("C:x", '\\'));  // relative to the drive's current folder
  EXPECT_FALSE(IsAbsPath("\\x", '\\'));  // relative to the current drive
  EXPECT_TRUE(IsAbsPath("\\\\host\\share\\x", '\\'));
}

#ifdef _WIN32
// An empty APPDATA is treated like an unset one and falls back to USERPROFILE.
TEST(DataDir, FromEnvironment) {
  struct Case {
    std::optional<std::string> appdata, profile;
    std::string want;
  } cases[] = {
      {"D:\\cfg", "C:\\Users\\me", "D:\\cfg\\clipwright"},
      {"", "C:\\Users\\me", "C:\\Users\\me\\AppData\\Roaming\\clipwright"},
      {std::nullopt, "C:\\Users\\me", "C:\\Users\\me\\AppData\\Roaming\\clipwright"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EnvGuard a("APPDATA", c.appdata);
    EnvGuard p("USERPROFILE", c.profile);
    EXPECT_EQ(DataDir(), c.want);
  }
}
#else
// "xdg cleaned" traces "/x//cfg/./a/../" through JoinPath to "/x/cfg/clipwright"; "nothing set"
// and "both empty" end relative, since the empty HOME part is dropped.
TEST(DataDir, FromEnvironment) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg, home;
    std::string want;
  } cases[] = {
      {"xdg wins", "/x/cfg", "/h", "/x/cfg/clipwright"},
      {"xdg cleaned", "/x//cfg/./a/../", "/h", "/x/cfg/clipwright"},
      {"empty xdg", "", "/h", "/h/.config/clipwright"},
      {"unset xdg", std::nullopt, "/h/", "/h/.config/clipwright"},
      {"relative xdg ignored", "cfg", "/h", "/h/.config/clipwright"},
      {"nothing set", std::nullopt, std::nullopt, ".config/clipwright"},
      {"both empty", "", "", ".config/clipwright"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets or, with nullopt, unsets both variables before DataDir reads them.
    EnvGuard x("XDG_CONFIG_HOME", c.xdg);
    EnvGuard h("HOME", c.home);
    EXPECT_EQ(DataDir(), c.want);
  }
}

#endif

// Forward slashes, doubled separators and a trailing separator in the values are all cleaned to
// backslash form; with both empty the result is relative.
TEST(WindowsDataDir, FromEnvironmentValues) {
  struct Case {
    const char* appdata;
    const char* profile;
    const char* want;
  } cases[] = {
      {"C:\\Users\\me\\AppData\\Roaming", "C:\\Users\\me", "C:\\Users\\me\\AppData\\Roaming\\clipwright"},
      {"", "C:\\Users\\me", "C:\\Users\\me\\AppData\\Roaming\\clipwright"},
      {"", "C:/Users//me/", "C:\\Users\\me\\AppData\\Roaming\\clipwright"},
      {"D:\\x\\..\\y\\.", "C:\\Users\\me", "D:\\y\\clipwright"},
      {"", "", "AppData\\Roaming\\clipwright"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(WindowsDataDir(c.appdata, c.profile), c.want);
  }
}

TEST(ExecutablePath, IsThisTestProgram) {
  auto exe = ExecutablePath();
  ASSERT_TRUE(exe) << exe.error().message();
  // The path must be absolute and must exist, not just end in the test program's name.
  EXPECT_TRUE(IsAbsPath(*exe));
#ifdef _WIN32
  EXPECT_EQ(PathFromUtf8(*exe).filename(), "clipwright_tests.exe");
#else
  EXPECT_EQ(fs::path(*exe).filename(), "clipwright_tests");
#endif
  EXPECT_TRUE(Exists(*exe));
}

#ifdef _WIN32
// The cases show that a name typed in capitals is returned as typed plus the found extension
// ("TOOL.exe"), that a quoted PATH entry may hold ';', and that PATHEXT picks which extensions are
// tried.
TEST(LookPath, SearchRules) {
  TempDir tmp;
  for (const char* f : {"a\\tool.exe", "b\\tool.exe", "c\\tool.bat", "q;d\\tool.exe",
                        "cwd\\here.exe", "b\\here.exe"})
    WriteTestFile(tmp / f, "");
  fs::create_directories(PathFromUtf8(tmp / "folder\\tool.exe"));
  // here.exe exists both in the working folder and in b, so the refusal case shows that a match in
  // the current folder is an error even when PATH lists b.
  CwdGuard cwd(tmp.path() / "cwd");

  const std::string t = tmp.str();
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> path, pathext;
    std::string want;       // found path, or empty
    std::string wantError;  // part of the error message
  } cases[] = {
      {"first entry wins", "tool", t + "\\a;" + t + "\\b", {}, t + "\\a\\tool.exe", ""},
      {"order matters", "tool", t + "\\b;" + t + "\\a", {}, t + "\\b\\tool.exe", ""},
      {"names are not case-sensitive", "TOOL", t + "\\a", {}, t + "\\a\\TOOL.exe", ""},
      {"a folder named like the program is skipped", "tool", t + "\\folder;" + t + "\\b", {},
       t + "\\b\\tool.exe", ""},
      {"quoted entry may hold ';'", "tool", "\"" + t + "\\q;d\";" + t + "\\a", {},
       t + "\\q;d\\tool.exe", ""},
      {"PATHEXT picks the extensions", "tool", t + "\\a;" + t + "\\c", ".BAT",
       t + "\\c\\tool.bat", ""},
      {"empty PATHEXT means the usual ones", "tool", t + "\\c", "", t + "\\c\\tool.bat", ""},
      {"a path is not searched", t + "\\a\\tool", std::nullopt, {}, t + "\\a\\tool.exe", ""},
      {"a match in the current folder is refused", "here", t + "\\b", {}, "",
       "cannot run executable found relative to current directory"},
      {"nothing found", "other", t + "\\a", {}, "",
       "exec: \"other\": executable file not found in %PATH%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard p("PATH", c.path);
    EnvGuard e("PATHEXT", c.pathext);
    auto r = LookPath(c.file);
    if (c.want.empty()) {
      ASSERT_FALSE(r) << *r;
      EXPECT_NE(r.error().message().find(c.wantError), std::string::npos) << r.error().message();
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, c.want);
    }
  }
}
#else
TEST(LookPath, SearchRules) {
  TempDir tmp;
  // a/tool and b/tool are executable, plain/tool is not, folder/tool is a folder, and the two
  // links both lead to a/tool.
  WriteTestFile(tmp / "a/tool", "", true);
  WriteTestFile(tmp / "b/tool", "", true);
  WriteTestFile(tmp / "plain/tool", "", false);
  fs::create_directories(tmp / "folder/tool");
  WriteTestFile(tmp / "cwd/tool", "", true);
  WriteTestFile(tmp / "cwd/rel/tool", "", true);
  fs::create_symlink(tmp / "a/tool", tmp / "link");
  fs::create_directories(tmp / "linkdir");
  fs::create_symlink(tmp / "a/tool", tmp / "linkdir/tool");
  // With the working folder at cwd, the relative entries "rel" and "." reach executables there,
  // which must be refused rather than returned.
  CwdGuard cwd(tmp.path() / "cwd");

  const std::string t = tmp.str();
  struct Case {
    const char* name;
    std::optional<std::string> path;
    std::string want;       // found path, or empty
    std::string wantError;  // part of the error message
  } cases[] = {
      {"first entry wins", t + "/a:" + t + "/b", t + "/a/tool", ""},
      {"order matters", t + "/b:" + t + "/a", t + "/b/tool", ""},
      {"not executable is skipped", t + "/plain:" + t + "/b", t + "/b/tool", ""},
      {"folder is skipped", t + "/folder:" + t + "/b", t + "/b/tool", ""},
      {"symlink to an executable", t + "/linkdir", t + "/linkdir/tool", ""},
      {"entry cleaned", t + "/a/./x/..//", t + "/a/tool", ""},
      {"empty entries are not the current folder", "::" + t + "/b:", t + "/b/tool", ""},
      {"only empty entries", "::", "", "executable file not found in $PATH"},
      {"current folder alone is not searched", t + "/plain", "", "\"tool\": executable file not found"},
      {"relative entry is refused", "rel:" + t + "/a", "", "relative to current directory"},
      {"dot entry is refused", ".", "", "relative to current directory"},
      {"unset PATH", std::nullopt, "", "executable file not found in $PATH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard p("PATH", c.path);
    auto r = LookPath("tool");
    if (c.want.empty()) {
      // The streamed *r is evaluated only when the assertion fails, that is when r holds a value.
      ASSERT_FALSE(r) << *r;
      EXPECT_NE(r.error().message().find(c.wantError), std::string::npos) << r.error().message();
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, c.want);
    }
  }
}

#endif

TEST(MakeDirs, CreatesParentsAndRefusesFiles) {
  TempDir tmp;
  ASSERT_TRUE(MakeDirs(tmp / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
  if (kModeBits) {
    // 0755 is expected only because mkdir's umask leaves those bits, as with the common 022.
    EXPECT_EQ(fs::status(tmp / "a/b").permissions() & fs::perms::all, fs::perms(0755));
  }
  EXPECT_TRUE(MakeDirs(tmp / "a/b/c"));  // existing folder is fine
  WriteTestFile(tmp / "file", "x");
  // The recursion reaches "file", which exists and is no folder, so MakeDirs fails with ENOTDIR
  // before trying "sub".
  auto r = MakeDirs(tmp / "file/sub");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("not a directory"), std::string::npos) << r.error().message();
  // An existing file at the path itself is refused too, not taken as success.
  EXPECT_FALSE(MakeDirs(tmp / "file"));
}

// Each call makes a new folder, open to this user only, whatever the parent's spelling; it
// never takes a name that is there.
TEST(MakePrivateDir, MakesNewPrivateFolders) {
  TempDir tmp;
  std::vector<std::string> made;
  // The trailing separator in the second parent must not produce a doubled separator, which
  // parent_path checks by comparing to tmp.
  for (std::string parent : {tmp.str(), tmp.str() + kSeparator, tmp.str()}) {
    auto r = MakePrivateDir(parent, ".out.part-1234-");
    ASSERT_TRUE(r) << r.error().message();
    const fs::path p = PathFromUtf8(*r);
    EXPECT_EQ(p.parent_path(), tmp.path());
    EXPECT_TRUE(PathToUtf8(p.filename()).starts_with(".out.part-1234-")) << *r;
    EXPECT_GT(PathToUtf8(p.filename()).size(), std::string_view(".out.part-1234-").size());
    auto st = fs::symlink_status(p);
    EXPECT_EQ(st.type(), fs::file_type::directory);
    if (kModeBits) {
      EXPECT_EQ(st.permissions() & fs::perms::all, fs::perms::owner_all);
    }
    EXPECT_TRUE(fs::is_empty(p));
    made.push_back(*r);
  }
  std::sort(made.begin(), made.end());
  // The three names must all differ, and the listing shows nothing else was created beside them.
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
  EXPECT_EQ(listDir(tmp.str()).size(), made.size());
}

// Each failure reads exactly "create folder in <parent>: <reason>" from the lowercased strerror
// text; loop-a and loop-b point at each other, so resolving loop-a fails with ELOOP.
TEST(MakePrivateDir, FailsWhereNoFolderCanBeMade) {
  TempDir tmp;
  WriteTestFile(tmp / "file", "x");
  if (kSymlinks) {
    fs::create_symlink(tmp / "loop-b", tmp / "loop-a");
    fs::create_symlink(tmp / "loop-a", tmp / "loop-b");
  }
  const struct {
    std::string parent;
    const char* reason;
  } cases[] = {
      {tmp / "missing", "no such file or directory"},
      {tmp / "file", "not a directory"},
      {tmp / "loop-a", "too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parent);
    if (!kSymlinks && c.parent == tmp / "loop-a") continue;
    auto r = MakePrivateDir(c.parent, "p-");
    ASSERT_FALSE(r);
    if (kSymlinks) {  // Windows words its reasons its own way
      EXPECT_EQ(r.error().message(), "create folder in " + c.parent + ": " + c.reason);
    }
  }
  // Failed calls must leave nothing new beside the entries made here.
  EXPECT_EQ(listDir(tmp.str()), kSymlinks ? (std::vector<std::string>{"file", "loop-a", "loop-b"})
                                           : std::vector<std::string>{"file"});
}

// Everything under the top goes; links go themselves, and what they point at stays.
TEST(RemoveTree, RemovesLinksNeverTheirTargets) {
  // top-link is itself a link to outside, so removing it as the top must remove the link only;
  // plain.txt is no folder and "missing" does not exist, and both must still succeed.
  TempDir tmp;
  WriteTestFile(tmp / "outside/keep.txt", "keep");
  WriteTestFile(tmp / "outside/inner/keep.txt", "keep");
  WriteTestFile(tmp / "tree/a.txt", "a");
  WriteTestFile(tmp / "tree/sub/deeper/b.txt", "b");
  fs::create_directories(tmp / "tree/empty");
  if (kSymlinks) {
    fs::create_symlink(tmp / "outside/keep.txt", tmp / "tree/to-file");
    fs::create_directory_symlink(tmp / "outside", tmp / "tree/to-folder");
    fs::create_directory_symlink(tmp / "outside", tmp / "tree/sub/to-folder");
    fs::create_symlink(tmp / "nowhere", tmp / "tree/dangling");
    fs::create_directory_symlink(tmp / "outside", tmp / "top-link");
  }
  WriteTestFile(tmp / "plain.txt", "p");
  for (const char* top : {"tree", "top-link", "plain.txt", "missing"}) {
    SCOPED_TRACE(top);
    if (!kSymlinks && std::string_view(top) == "top-link") continue;
    auto r = RemoveTree(tmp / top);
    EXPECT_TRUE(r) << r.error().message();
    // symlink_status, so a dangling link left behind would still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(PathFromUtf8(tmp / top))));
  }
  EXPECT_EQ(listDir(tmp.str()), std::vector<std::string>{"outside"});
  EXPECT_EQ(ReadTestFile(tmp / "outside/keep.txt"), "keep");
  EXPECT_EQ(ReadTestFile(tmp / "outside/inner/keep.txt"), "keep");
}

TEST(ReadFile, Errors) {
  TempDir tmp;
  // The embedded NUL shows that reading is by byte count, not up to a terminator.
  WriteTestFile(tmp / "f", std::string("a\0b", 3));
  EXPECT_EQ(ReadFile(tmp / "f").value(), std::string("a\0b", 3));
  auto missing = ReadFile(tmp / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + (tmp / "none") + ": no such file or directory");
  auto dir = ReadFile(tmp.str());
  ASSERT_FALSE(dir);
  // Opening a folder for reading succeeds, so the failure is reported by read.
  EXPECT_EQ(dir.error().message(), "read " + tmp.str() + ": is a directory");
}

TEST(WriteFileAtomic, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir tmp;
  std::string p = tmp / "config.json";
  // Since the file already exists, WriteFileAtomic keeps its own permission bits instead of
  // applying the mode argument; the 100000 bytes shrinking to 3 show that the file is replaced
  // whole, not overwritten in place.
  WriteTestFile(p, std::string(100000, 'x'));
  ASSERT_TRUE(WriteFileAtomic(p, "new", 0644));
  EXPECT_EQ(ReadTestFile(p), "new");
  if (kModeBits) {
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms(0644));
  }
  // Only the target is left, so no temporary name survives the commit.
  EXPECT_EQ(listDir(tmp.str()), std::vector<std::string>{"config.json"});
}

TEST(WriteFileAtomic, FailuresLeaveNothingBehind) {
  TempDir tmp;
  // The rename onto a folder fails, the PendingFile is dropped with its temporary file, and the
  // error starts "write <path>: ".
  fs::create_directories(tmp / "d/config.json");  // a folder cannot be replaced by a file
  auto r = WriteFileAtomic(tmp / "d/config.json", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("write " + (tmp / "d/config.json") + ": ", 0), 0u)
      << r.error().message();
  EXPECT_EQ(listDir(tmp / "d"), std::vector<std::string>{"config.json"});
  // With no parent folder PendingFile::Create already fails, and no folder is created on the way.
  EXPECT_FALSE(WriteFileAtomic(tmp / "missing/config.json", "x"));
  EXPECT_FALSE(Exists(tmp / "missing"));
}

TEST(PendingFile, CommitWithoutReplaceNeverTouchesAnEntry) {
  TempDir tmp;
  WriteTestFile(tmp / "file", "old");
  fs::create_directories(tmp / "dir");
  if (kSymlinks) fs::create_symlink(tmp / "nowhere", tmp / "dangling");
  // A commit without replace must fail on a file, a folder and a dangling link alike; the dangling
  // link is not followed, so "nowhere" is never created.
  for (const char* name : {"file", "dir", "dangling"}) {
    SCOPED_TRACE(name);
    if (!kSymlinks && std::string_view(name) == "dangling") continue;
    auto f = PendingFile::Create(tmp.str(), 0755);
    ASSERT_TRUE(f) << f.error().message();
    ASSERT_TRUE(f->Write("new"));
    auto r = f->Commit(tmp / name, false);
    EXPECT_FALSE(r);
  }
  EXPECT_EQ(ReadTestFile(tmp / "file"), "old");
  EXPECT_FALSE(fs::exists(tmp / "nowhere"));
  EXPECT_EQ(listDir(tmp.str()), kSymlinks ? (std::vector<std::string>{"dangling", "dir", "file"})
                                           : (std::vector<std::string>{"dir", "file"}));
}

// The mode 0755 given to Create must be the final mode with no separate chmod, and the whole
// content must arrive although writeback was started part way through.
TEST(PendingFile, CommitsCompleteFileWithMode) {
  TempDir tmp;
  auto f = PendingFile::Create(tmp.str(), 0755);
  ASSERT_TRUE(f) << f.error().message();
  std::string big(20 << 20, 'z');  // crosses the early-writeback step
  ASSERT_TRUE(f->Write(big));
  ASSERT_TRUE(f->Write("end"));
  ASSERT_TRUE(f->Commit(tmp / "tool", false));
  EXPECT_EQ(ReadTestFile(tmp / "tool"), big + "end");
  if (kModeBits) {
    EXPECT_EQ(fs::status(tmp / "tool").permissions() & fs::perms::all, fs::perms(0755));
  }
  EXPECT_EQ(listDir(tmp.str()), std::vector<std::string>{"tool"});
}

TEST(PendingFile, DroppedOrDiscardedLeavesNothing) {
  TempDir tmp;
  {
    auto f = PendingFile::Create(tmp.str(), 0644);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->Write("partial"));
  }
  auto g = PendingFile::Create(tmp.str(), 0644);
  ASSERT_TRUE(g);
  ASSERT_TRUE(g->Write("partial"));
  g->Discard();
  // After Discard the descriptor is closed, so Commit fails instead of naming anything.
  EXPECT_FALSE(g->Commit(tmp / "x", false));
  EXPECT_TRUE(listDir(tmp.str()).empty());
  // A folder that does not exist cannot hold a pending file, whether O_TMPFILE or a named file is
  // tried.
  EXPECT_FALSE(PendingFile::Create(tmp / "missing", 0644));
}

}  // namespace
}  // namespace cw::platform
