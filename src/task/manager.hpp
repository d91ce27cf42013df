#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "ffmpeg/executor.hpp"
#include "media/probe.hpp"
#include "task/limits.hpp"
#include "task/task.hpp"

namespace cw::task {

/// Receives every event: its name and its JSON payload. "task:updated" arrives while the
/// manager's lock is held, so the callback must not call the manager and must serialise the
/// payload before it returns.
using EventCallback = std::function<void(const std::string& name, const Json& payload)>;

struct State;

/// Holds the tasks and runs them, at most `limit` at once; started tasks beyond the limit wait
/// ("queued") and start in list order as slots free. A paused task keeps its slot. One lock guards the list, every task, the
/// waiting list and the settings. All operations may be called from any thread.
class Manager {
 public:
  /// `hwAccel` is the decode accelerator handed to the runs (empty: none); `probes` the probe
  /// reports shared with the caller (none: the manager keeps its own).
  explicit Manager(std::shared_ptr<const ffmpeg::Executor> exec, std::string hwAccel = "",
                   std::shared_ptr<media::InfoCache> probes = nullptr);
  /// Runs still in progress keep their own reference to the state and finish on their own.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  /// Stores the event callback; called once before any task exists.
  void SetEventCallback(EventCallback cb);
  /// Stores what is told, under the manager's lock, whenever the list's membership or a task's
  /// status changes (never for progress); it must only take note and return.
  void SetChangeCallback(std::function<void()> cb);
  /// How long a run may go without progress before it is killed and fails; 0 never.
  void SetStallLimit(std::chrono::seconds limit);
  /// Sets the accelerator for every run that starts from now on.
  void SetHWAccel(std::string name);

  /// Accepts a task as "pending" with a fresh ID and creation time, and without what only a run
  /// sets (completion time, error, logs, arguments, progress); returns the ID.
  Result<std::string> Add(Task t);
  /// Says why a task may not join the list of `others`, or "" when it may.
  using Gate = std::function<std::string(const Task& t, const std::vector<Task>& others)>;
  /// Add, when `gate` finds nothing against it: the check and the add are one step under the
  /// lock, so two tasks checked at the same moment cannot both take one output.
  Result<std::string> Add(Task t, const Gate& gate);
  /// Puts tasks of an earlier session back at the end of the list as they are (IDs, status,
  /// times), without events; none of them may be running or waiting.
  void Restore(std::vector<Task> tasks);
  /// Takes every finished task out of the list; their IDs.
  std::vector<std::string> ClearFinished();
  /// Ends the session's runs for a quit: running and paused tasks become "interrupted" (their
  /// children killed), waiting ones "pending".
  void Interrupt();
  /// How many tasks run (paused ones too) or wait for a slot.
  int ActiveCount() const;
  /// How many tasks may run at once, from kMinLimit to kMaxLimit (others are refused). A raised
  /// limit starts waiting tasks at once; a lowered one lets running tasks finish.
  Status SetLimit(int limit);
  int Limit() const;

  /// Starts a pending task on a worker thread when a slot is free, else leaves it "queued".
  Status Start(const std::string& id);
  /// Starts every pending task as Start does, in list order: the free slots fill, the rest wait.
  void StartAll();
  /// Starts no waiting task any more: they go back to "pending"; running tasks go on.
  void Stop();
  /// Cancels a pending, queued or running task, terminating whatever child its run has and
  /// giving up its claim on the output at once. A queued task never starts.
  Status Cancel(const std::string& id);
  /// Cancels every running, paused and queued task as Cancel does; pending tasks, never started,
  /// stay. The IDs cancelled, in list order.
  std::vector<std::string> CancelAll();
  /// Stops a running task's child and all it started, keeping the task's slot and place: status
  /// "paused". Its stall limit and its active time stand still until Resume.
  Status Pause(const std::string& id);
  /// Lets a paused task's child go on: status "running" again.
  Status Resume(const std::string& id);
  /// Puts a waiting ("pending" or "queued") task at `position` among the waiting tasks in list
  /// order (0 the front, past the end the last) and sends "tasks:order". The list order is the
  /// order queued tasks start in.
  Status Move(const std::string& id, int position);
  /// Takes a task that is neither running nor paused out of the list, without an event.
  Status Remove(const std::string& id);
  /// Copies of the tasks in list order, taken under the lock.
  std::vector<Task> List() const;
  /// The same without their log lines, for saving.
  std::vector<Task> Records() const;

  /// Waits until no worker thread is left (none running, none waiting for a slot), up to
  /// `timeout`; true when idle.
  /// For tests and an orderly shut-down.
  bool WaitIdle(std::chrono::milliseconds timeout) const;

 private:
  std::shared_ptr<State> s_;
};

}  // namespace cw::task
