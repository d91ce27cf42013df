#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "task/task.hpp"

namespace cw::task {

/// The task list's file in the data folder, and the folder of the tasks' logs beside it.
inline constexpr std::string_view kTaskFileName = "tasks.json";
inline constexpr std::string_view kLogFolderName = "task-logs";
/// The format of the task list's file; a file of another version is not read.
inline constexpr int kTaskFileVersion = 1;
/// What a task's log file keeps: its last bytes.
inline constexpr std::size_t kLogKeptBytes = 1024 * 1024;

/// What the saved list gives back at start.
struct Recovered {
  /// In saved order: finished tasks as they were, a running one "interrupted", waiting ones
  /// "pending", a task whose input is gone "failed" with that reason.
  std::vector<Task> Tasks;
  /// Tasks that had not ended when the program stopped.
  int Unfinished = 0;
  /// Why the saved file could not be read and where it was put, for the user; "" when fine.
  std::string Problem;
};

/// The text of the task list's file: {"version", "tasks"} with each task's record without its
/// log lines.
std::string TaskFileText(const std::vector<Task>& tasks);

/// Reads the task list's file of the data folder `dir` for a new start. The part file of a task
/// that was running is removed (an earlier output stays). A file that cannot be read (damaged,
/// another version, not JSON) is moved aside with a time-stamped name and never written over;
/// no file is an empty list. Start-up thread, before the store writes.
Recovered Recover(const std::string& dir);

/// Keeps the task list and each task's log on disk in the data folder `dir`. The list is written
/// whole and atomically by a thread of the store's own, at most once per `interval`, after
/// Changed(); log lines are gathered and appended on the same thread. Nothing here ever runs
/// I/O on the caller's thread but Flush and ReadLog. Any thread.
class Store {
 public:
  /// Gives the tasks to write, called on the store's thread.
  using Snapshot = std::function<std::vector<Task>()>;

  Store(std::string dir, Snapshot snapshot,
        std::chrono::milliseconds interval = std::chrono::milliseconds(250));
  /// Writes what is pending, then stops its thread.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  /// The list's membership or a task's status changed: it is written within the interval.
  void Changed();
  /// Adds a line to the log of the task `id` (kept to its last kLogKeptBytes). A log that cannot
  /// be written is dropped with one log line that says why; the task is not touched.
  void Log(const std::string& id, std::string_view line);
  /// Removes the log of a task taken out of the list.
  void Forget(const std::string& id);
  /// Writes whatever is pending now and waits for it.
  void Flush();
  /// The lines of a task's saved log, oldest first; nullopt when it has none.
  std::optional<std::vector<std::string>> ReadLog(const std::string& id) const;
  /// How many times the list was written so far.
  std::uint64_t Writes() const;

 private:
  void loop();
  void writePending(std::unique_lock<std::mutex>& lock);
  std::string logPath(const std::string& id) const;
  void appendLog(const std::string& id, const std::string& text);

  const std::string dir_;
  const Snapshot snapshot_;
  const std::chrono::milliseconds interval_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable written_;
  bool dirty_ = false;                         // guarded by mu_
  bool stop_ = false;                          // guarded by mu_
  bool writing_ = false;                       // guarded by mu_
  std::map<std::string, std::string> logs_;    // lines not yet appended, by task; guarded by mu_
  std::vector<std::string> forgotten_;         // logs to remove; guarded by mu_
  std::map<std::string, bool> failedLogs_;     // logs already told as unwritable; store thread
  std::uint64_t writes_ = 0;                   // guarded by mu_
  std::chrono::steady_clock::time_point last_{};  // last list write; store thread
  std::thread thread_;
};

}  // namespace cw::task
