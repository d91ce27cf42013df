#pragma once

#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "media/probe.hpp"
#include "task/task.hpp"

namespace cw::task {

/// One thing that stands in the way of a task, in words for the user.
struct Problem {
  std::string Text;       ///< Chinese, naming the stream or path at fault
  bool Blocking = true;   ///< false: a notice; the task may still run
  std::int64_t Stream = -1;  ///< the input stream at fault, else -1
  std::string File;       ///< the added file at fault, else empty
};

/// {"text", "blocking", "stream", "file"}.
Json ToJson(const Problem& p);

/// Checks a task before it is accepted, with no child started: `info` is its input's probe (or
/// why that failed), `others` the tasks already held. Looks at the output path (set, not an
/// input, not another waiting or running task's, its folder there and writable, an existing file
/// that would be replaced) and at what the output container can carry. Touches no file.
/// Any thread.
std::vector<Problem> CheckTask(const Task& t, const Result<media::MediaInfo>& info,
                               const std::vector<Task>& others);

/// `path` when nothing exists there and no waiting or running task in `others` writes it, else
/// the first free "name (2).ext", "name (3).ext", ... beside it (up to 9999; then `path`).
std::string FreeOutputPath(const std::string& path, const std::vector<Task>& others);

/// The blocking problems' texts joined with "; ", or empty when nothing blocks.
std::string BlockingText(const std::vector<Problem>& problems);

}  // namespace cw::task
