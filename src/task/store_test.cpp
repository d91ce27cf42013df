/*
 * Tests how tasks are saved and brought back at start-up, each in its own temporary folder.
 * Recover reads tasks.json and returns the tasks, a count of unfinished ones and a problem text.
 * It also clears the work folders of crashed runs and moves a damaged task file aside. Store
 * writes the list it gets from a snapshot callback after Changed and Flush calls, and it keeps
 * per-task logs under task-logs. Each test builds files with TaskFileText, WorkDirOf, PartPath and
 * MakePrivateDir, then checks both the returned values and what is left on disk.
 */
#include "task/store.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "common/log.hpp"
#include "platform/fs.hpp"
#include "standin/standin.hpp"
#include "task/run.hpp"
#include "task/test_support.hpp"

namespace cw::task {
namespace {

namespace fs = std::filesystem;
using test::WorkDirs;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Truncates before writing, so each call replaces the whole file. Binary mode keeps the bytes
// exact, which the byte-for-byte check of a set-aside file relies on.
void writeAll(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Builds a minimal encode task with the given status. CreatedAt is set to now so it has a real
// time to write.
Task record(std::string id, std::string status, const fs::path& input, const fs::path& output) {
  Task t;
  t.ID = std::move(id);
  t.Type = "encode";
  t.InputFile = input.string();
  t.OutputFile = output.string();
  t.Status = std::move(status);
  t.Encode.VideoCodec = "libx264";
  t.CreatedAt = std::chrono::system_clock::now();
  return t;
}

// Every test gets a fresh temporary folder. The constructor writes in.mkv, so tasks built with
// In() point at an input that exists, while tasks given a never-written input show the
// missing-input case.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() { writeAll(In(), "media"); }
  fs::path File() const { return dir_.Path() / "tasks.json"; }
  fs::path In() const { return dir_.Path() / "in.mkv"; }
  fs::path Out(const std::string& name) const { return dir_.Path() / name; }
  // Collects the files Recover set aside, found by the tasks.json.damaged- prefix that the
  // damaged-file test counts.
  std::vector<fs::path> Aside() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_.Path()))
      if (e.path().filename().string().starts_with("tasks.json.damaged-")) out.push_back(e.path());
    return out;
  }
  // Constructed before the constructor body runs, so In() already has a folder to write into.
  cw::test::TempDir dir_;
};

// Finished tasks come back as they were; nothing that had not ended comes back running.
TEST_F(StoreTest, RecoveryNeverRestartsAnything) {
  Task done = record("d0000001", "done", In(), Out("done.mp4"));
  done.Args = {"-y", "-i", In().string()};
  done.CompletedAt = std::chrono::system_clock::now();
  Task failed = record("f0000001", "failed", In(), Out("failed.mp4"));
  failed.Error = "转码失败: exit status 1";
  Task running = record("r0000001", "running", In(), Out("run.mp4"));
  running.Progress.Percent = 40;
  Task paused = record("s0000001", "paused", In(), Out("paused.mp4"));
  Task queued = record("q0000001", "queued", In(), Out("queued.mp4"));
  Task pending = record("p0000001", "pending", In(), Out("pending.mp4"));
  // Its input gone.mkv is never written, so recovery has to fail this pending task instead of
  // keeping it.
  Task orphan = record("o0000001", "pending", Out("gone.mkv"), Out("orphan.mp4"));
  // A file already at the running task's output path must survive recovery untouched (checked at
  // the end).
  writeAll(Out("run.mp4"), "earlier output");
  // Sets up what a crash mid-run leaves behind: the running task's private work folder holding a
  // half-written part file.
  const WorkDirName work = WorkDirOf(Out("run.mp4").string(), running.ID);
  auto crashed = platform::MakePrivateDir(work.parent, work.prefix);
  ASSERT_TRUE(crashed) << crashed.error().message();
  writeAll(PartPath(*crashed, Out("run.mp4").string()), "half");
  // A paused task holds a work folder too, and it has to go like the running one.
  const WorkDirName pausedWork = WorkDirOf(Out("paused.mp4").string(), paused.ID);
  ASSERT_TRUE(platform::MakePrivateDir(pausedWork.parent, pausedWork.prefix));
  writeAll(File(), TaskFileText({done, failed, running, paused, queued, pending, orphan}));

  Recovered got = Recover(dir_.Path().string());
  EXPECT_EQ(got.Problem, "");
  // Five tasks had not ended: running, paused, queued, pending and the orphan pending. Done and
  // failed are not counted.
  EXPECT_EQ(got.Unfinished, 5);
  ASSERT_EQ(got.Tasks.size(), 7u);
  std::vector<std::string> statuses;
  for (const auto& t : got.Tasks) statuses.push_back(t.ID + " " + t.Status);
  // Running and paused become interrupted, queued drops back to pending, and the orphan becomes
  // failed. List order is kept as written.
  EXPECT_EQ(statuses, (std::vector<std::string>{"d0000001 done", "f0000001 failed",
                                                "r0000001 interrupted", "s0000001 interrupted",
                                                "q0000001 pending",
                                                "p0000001 pending", "o0000001 failed"}));
  // Comparing the written JSON forms shows the finished tasks come back field for field.
  EXPECT_EQ(TaskFileText({got.Tasks[0], got.Tasks[1]}), TaskFileText({done, failed}));
  EXPECT_EQ(got.Tasks[6].Error, "输入文件已不存在: " + Out("gone.mkv").string());
  EXPECT_TRUE(WorkDirs(Out("run.mp4").string(), running.ID).empty());
  EXPECT_TRUE(WorkDirs(Out("paused.mp4").string(), paused.ID).empty());
  EXPECT_EQ(readAll(Out("run.mp4")), "earlier output");
  // A folder with no task file yields an empty list.
  EXPECT_EQ(Recover(Out("nothing-here").string()).Tasks.size(), 0u);
}

// Recovery clears what a crashed run left in the output's folder: its work folders with all in
// them, and links of their names, which go without their targets. Links inside are never
// followed, and entries of other names or other tasks stay.
TEST_F(StoreTest, RecoveryRemovesACrashedRunsWorkFolders) {
  Task running = record("r0000002", "running", In(), Out("leftover.mp4"));
  const std::string output = running.OutputFile;
  const WorkDirName work = WorkDirOf(output, running.ID);
  // A folder outside the work folder, with a nested file, that links will point at. It must still
  // be whole afterwards, which shows links were removed and not followed.
  const fs::path outside = Out("outside");
  fs::create_directories(outside / "inner");
  writeAll(outside / "keep.txt", "keep");
  writeAll(outside / "inner" / "keep.txt", "keep");

  auto crashed = platform::MakePrivateDir(work.parent, work.prefix);
  ASSERT_TRUE(crashed) << crashed.error().message();
  const fs::path dir = *crashed;
  writeAll(PartPath(*crashed, output), "half");
  writeAll(dir / "sub_0.srt", "1\n");
  fs::create_directories(dir / "nested");
  writeAll(dir / "nested" / "x", "x");
  // Where links cannot be made (this C++ library on Windows) the rest still holds.
  auto link = [](const fs::path& target, const fs::path& at) {
    std::error_code ec;
    fs::is_directory(target) ? fs::create_directory_symlink(target, at, ec)
                             : fs::create_symlink(target, at, ec);
  };
  link(outside / "keep.txt", dir / "to-file");
  link(outside, dir / "to-folder");
  link(outside, dir / "nested" / "to-folder");
  // A link in the output folder named with the work prefix is itself removed. Its target folder
  // stays.
  link(outside, Out(work.prefix + "link"));
  // A plain file with the work prefix is not a folder. It is the only matching entry expected to
  // remain.
  writeAll(Out(work.prefix + "file"), "not a folder");
  // A work folder of another task id (o0000002) next to the same output must be left alone.
  const fs::path other = Out(".leftover.part-o0000002-abcdef");
  fs::create_directories(other);
  writeAll(other / "leftover.mp4", "another task's");
  writeAll(File(), TaskFileText({running}));

  Recovered got = Recover(dir_.Path().string());
  ASSERT_EQ(got.Tasks.size(), 1u);
  EXPECT_EQ(got.Tasks[0].Status, "interrupted");
  EXPECT_EQ(WorkDirs(output, running.ID), std::vector<fs::path>{Out(work.prefix + "file")});
  EXPECT_EQ(readAll(outside / "keep.txt"), "keep");
  EXPECT_EQ(readAll(outside / "inner" / "keep.txt"), "keep");
  EXPECT_EQ(readAll(other / "leftover.mp4"), "another task's");
}

// A file that cannot be read is kept aside, byte for byte, and the start goes on empty.
TEST_F(StoreTest, DamagedFilesAreKeptAsideAndTold) {
  const std::string whole = TaskFileText({record("a0000001", "done", In(), Out("a.mp4"))});
  // Each case gives the file text and a piece of text the problem message must contain.
  const struct {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"empty", "", "json"},
      {"truncated mid-write", whole.substr(0, whole.size() / 2), "json"},
      {"a newer version", R"({"version":2,"tasks":[]})", "version 2 is not 1"},
      {"no version", R"({"tasks":[]})", "no version number"},
      {"wrong types", R"({"version":1,"tasks":[{"id":5}]})", "task 1"},
      {"a name that is no id", R"({"version":1,"tasks":[{"id":"../x","status":"done"}]})", "bad id"},
      {"an unknown status", R"({"version":1,"tasks":[{"id":"a1","status":"later"}]})", "unknown status"},
      {"not a list", "[1,2]", "not a task list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears earlier cases' set-aside files so that exactly one is found for this case.
    for (const auto& p : Aside()) fs::remove(p);
    writeAll(File(), c.text);
    Recovered got = Recover(dir_.Path().string());
    EXPECT_TRUE(got.Tasks.empty());
    auto aside = Aside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readAll(aside[0]), c.text);
    // The damaged file is moved away, not copied, so the next start does not report it again.
    EXPECT_FALSE(fs::exists(File()));
    // The message names both where the bytes went and why they could not be read.
    EXPECT_NE(got.Problem.find(aside[0].string()), std::string::npos) << got.Problem;
    EXPECT_NE(got.Problem.find(c.reason), std::string::npos) << got.Problem;
    // Told once: the next start finds no file.
    EXPECT_EQ(Recover(dir_.Path().string()).Problem, "");
  }
}

// Many changes in a row make few writes, and the file always holds the latest list.
TEST_F(StoreTest, ChangesAreGatheredIntoFewWrites) {
  std::mutex mu;
  std::vector<Task> tasks;  // guarded by mu
  // The snapshot callback copies the list under mu, the same lock the loop takes to append. The
  // store can therefore read it from another thread while the test is still adding.
  Store store(dir_.Path().string(), [&] {
    std::lock_guard lock(mu);
    return tasks;
  }, std::chrono::hours(1));
  // A hundred changes with a Changed call after each. With the hour passed as the last argument,
  // the test expects them to fold into one or two writes in all.
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard lock(mu);
      tasks.push_back(record(fmt::format("t{:07}", i), "done", In(), Out("o.mp4")));
    }
    store.Changed();
  }
  // Flush writes whatever is pending, so the file holds all 100 tasks when it is read back.
  store.Flush();
  EXPECT_LE(store.Writes(), 2u);
  EXPECT_GE(store.Writes(), 1u);
  Recovered back = Recover(dir_.Path().string());
  EXPECT_EQ(back.Tasks.size(), 100u);
#ifndef _WIN32
  // Outside Windows the task file must be readable and writable by its owner only (0600).
  EXPECT_EQ(fs::status(File()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
  store.Flush();  // nothing pending: no write
  EXPECT_LE(store.Writes(), 2u);
}

// A log keeps its last mebibyte, comes back line by line and goes with its task.
TEST_F(StoreTest, LogsAreKeptCutAndForgotten) {
  Store store(dir_.Path().string(), [] { return std::vector<Task>{}; });
  // A task that never logged has no log at all, not an empty one.
  EXPECT_EQ(store.ReadLog("a1"), std::nullopt);
  store.Log("a1", "first");
  store.Log("a1", "second");
  store.Flush();
  EXPECT_EQ(store.ReadLog("a1"), (std::vector<std::string>{"first", "second"}));
  // About 1.4 MB in total (1400 lines of 1000 bytes plus newlines), well over kLogKeptBytes, so
  // the log must be cut.
  const std::string line(1000, 'x');
  for (int i = 0; i < 1400; ++i) {
    store.Log("a1", line);
    // Flushing every hundred lines makes many appends, so cutting happens along the way and not
    // only at the end.
    if (i % 100 == 0) store.Flush();
  }
  store.Log("a1", "last");
  store.Flush();
  auto lines = store.ReadLog("a1");
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->back(), "last");
  EXPECT_NE(lines->front(), "first");
  // Each kept line costs 1001 bytes with its newline. The kept lines may exceed kLogKeptBytes by
  // at most one line.
  EXPECT_LE(lines->size() * (line.size() + 1), kLogKeptBytes + line.size());
  // On disk the file may grow up to a quarter past the kept size before it is cut.
  EXPECT_LE(fs::file_size(dir_.Path() / "task-logs" / "a1.log"), kLogKeptBytes + kLogKeptBytes / 4);
  store.Forget("a1");
  store.Flush();
  EXPECT_FALSE(fs::exists(dir_.Path() / "task-logs" / "a1.log"));
  EXPECT_EQ(store.ReadLog("a1"), std::nullopt);
  // An id with a path separator is refused, so no file appears outside task-logs.
  store.Log("../escape", "x");  // not a task's name: ignored
  store.Flush();
  EXPECT_FALSE(fs::exists(dir_.Path() / "escape.log"));
}

// A log that cannot be written costs one log line, nothing else.
TEST_F(StoreTest, AnUnwritableLogIsToldOnce) {
  // A plain file where the log folder should be makes every log write fail.
  writeAll(dir_.Path() / "task-logs", "a file where the folder should be");
  Store store(dir_.Path().string(), [] { return std::vector<Task>{}; });
  log::Capture cap;
  for (int i = 0; i < 3; ++i) {
    store.Log("b2", "line");
    store.Flush();
  }
  int told = 0;
  // Three failed flushes must produce exactly one warning for b2.
  for (const auto& e : cap.Entries()) told += e.text.find("log of task b2 not saved") != std::string::npos;
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace cw::task
