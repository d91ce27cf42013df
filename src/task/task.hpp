#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "ffmpeg/progress.hpp"
#include "ffmpeg/job_settings.hpp"

namespace cw::task {

/// Kind of job: "encode", "remux", "burn_subtitle"; any other text is kept and fails when run.
using TaskType = std::string;
/// State of a task: "pending" (added), "queued" (started, waiting for a free slot), "running",
/// "paused" (running, its child stopped; it keeps its slot), "done", "failed", "canceled", "interrupted" (running when the program ended).
using TaskStatus = std::string;

inline constexpr std::string_view TypeEncode = "encode";
inline constexpr std::string_view TypeRemux = "remux";
inline constexpr std::string_view TypeBurnSubtitle = "burn_subtitle";

inline constexpr std::string_view StatusPending = "pending";
inline constexpr std::string_view StatusQueued = "queued";
inline constexpr std::string_view StatusRunning = "running";
inline constexpr std::string_view StatusPaused = "paused";
inline constexpr std::string_view StatusDone = "done";
inline constexpr std::string_view StatusFailed = "failed";
inline constexpr std::string_view StatusCanceled = "canceled";
inline constexpr std::string_view StatusInterrupted = "interrupted";

/// Event names handed to the manager's event callback.
inline constexpr std::string_view EventUpdated = "task:updated";
inline constexpr std::string_view EventProgress = "task:progress";
inline constexpr std::string_view EventLog = "task:log";
/// After a move: {"ids": [every task's ID in list order]}.
inline constexpr std::string_view EventOrder = "tasks:order";

/// One job of the queue and its whole life. Owned by the manager; every field is guarded by the
/// manager's lock while the task is in its list.
struct Task {
  std::string ID;
  TaskType Type;
  std::string InputFile;
  std::string OutputFile;
  TaskStatus Status;
  ffmpeg::Progress Progress;
  ffmpeg::EncodeSettings Encode;
  ffmpeg::RemuxSettings Remux;
  ffmpeg::SubtitleSettings Subtitle;
  /// The part of the input kept; absent: the whole file.
  std::optional<ffmpeg::Cut> Cut;
  std::vector<std::string> Args;
  std::vector<std::string> Logs;
  std::string Error;
  /// What a run that ended well still has to tell (a cut-off or damaged input), in Chinese.
  std::vector<std::string> Warnings;
  TimePoint CreatedAt{};
  std::optional<TimePoint> CompletedAt;
  /// Place in the waiting line while "queued": larger came later. Never read from JSON.
  std::uint64_t QueueSeq = 0;
  /// Cancel function of the main run once it has started; never part of the JSON form.
  std::function<void()> Cancel;
  /// Stops (true) or continues (false) the child the run has now; never part of the JSON form.
  std::function<cw::Status(bool)> Suspend;
  /// Paused time so far, and when the current pause began; never part of the JSON form.
  std::chrono::steady_clock::duration PausedFor{};
  std::optional<std::chrono::steady_clock::time_point> PausedAt;
};

/// JSON form: "cut" only when the task has one; "warnings" always (empty when none); "args", "logs", "error" and "completedAt"
/// left out while empty or absent,
/// "queueSeq" given only while queued.
Json ToJson(const Task& t);

/// Payload of "task:updated": the JSON form without "logs", which reach the page line by line
/// as "task:log" and would otherwise travel again with every change of status.
Json UpdatedPayload(const Task& t);

/// Reads a task as the page sends it: keys without regard to case, unknown keys ignored,
/// wrong types refused with an error naming the field. "cancel" is never read.
Result<Task> TaskFromJson(const Json& j);

/// Payload of "task:progress".
Json ProgressPayload(std::string_view taskId, const ffmpeg::Progress& p);

/// Payload of "task:log".
Json LogPayload(std::string_view taskId, std::string_view line);

/// Whether a status is final ("done", "failed", "canceled", "interrupted").
bool IsFinal(std::string_view status);

/// Whether a run's end was the user's or the program's doing rather than the run's own
/// ("canceled", "interrupted"): such a task keeps its status when the run comes to an end.
bool EndedByHand(std::string_view status);

}  // namespace cw::task
