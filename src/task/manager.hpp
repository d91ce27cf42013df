#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "ffmpeg/executor.hpp"
#include "task/task.hpp"

namespace cw::task {

/// Receives every event: its name and its JSON payload. "task:updated" arrives while the
/// manager's lock is held, so the callback must not call the manager and must serialise the
/// payload before it returns.
using EventCallback = std::function<void(const std::string& name, const Json& payload)>;

struct State;

/// Holds the tasks and runs them. One lock guards the list, every task and the settings.
/// All operations may be called from any thread.
class Manager {
 public:
  /// `hwAccel` is the decode accelerator handed to the runs (empty: none).
  explicit Manager(std::shared_ptr<const ffmpeg::Executor> exec, std::string hwAccel = "");
  /// Runs still in progress keep their own reference to the state and finish on their own.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  /// Stores the event callback; called once before any task exists.
  void SetEventCallback(EventCallback cb);
  /// Sets the accelerator for every run that starts from now on.
  void SetHWAccel(std::string name);

  /// Accepts a task as "pending" with a fresh ID and creation time, and without what only a run
  /// sets (completion time, error, logs, arguments, progress); returns the ID.
  Result<std::string> Add(Task t);
  /// Starts a pending task on a new worker thread at once.
  Status Start(const std::string& id);
  /// Starts one more queue loop that runs the pending tasks one after another.
  void StartAll();
  /// Tells the queue loops to take no further task; running tasks go on.
  void Stop();
  /// Cancels a pending or running task, terminating whatever child its run has and giving up
  /// its claim on the output at once.
  Status Cancel(const std::string& id);
  /// Takes a task that is not running out of the list, without an event.
  Status Remove(const std::string& id);
  /// Copies of the tasks in list order, taken under the lock.
  std::vector<Task> List() const;

  /// Waits until no worker thread or queue loop is left, up to `timeout`; true when idle.
  /// For tests and an orderly shut-down.
  bool WaitIdle(std::chrono::milliseconds timeout) const;

 private:
  std::shared_ptr<State> s_;
};

}  // namespace cw::task
