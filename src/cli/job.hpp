#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/options.hpp"
#include "common/error.hpp"
#include "config/config.hpp"
#include "media/probe.hpp"
#include "preset/preset.hpp"
#include "task/task.hpp"

namespace cw::cli {

/// The preset job ("encode", "remux", "burn") of a command.
std::string_view PresetJob(Command cmd);

/// The task an encode, remux or burn command asks for, as its job page would submit it: the
/// page's defaults, then `preset`'s settings (nullptr: none), then the options given. `info` is
/// the input's probe (a remux's default streams; nullptr: none known); `cfg` gives the output
/// folder and naming rule, `date` the day for "{date}". Relative paths are made absolute
/// against `cwd`. The output is the naming rule's proposal when none is given.
Result<task::Task> BuildTask(const Invocation& inv, const preset::Preset* preset,
                             const config::Config& cfg, const media::MediaInfo* info,
                             std::string_view date, std::string_view cwd);

/// The task records of a job file: a list of records, or the window's saved task list
/// ({"version", "tasks"}). Each record is read as the window reads a task; its status, ID and
/// times are the queue's business and start afresh.
Result<std::vector<task::Task>> ReadJobs(std::string_view text);

}  // namespace cw::cli
