#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.hpp"

namespace cw::cli {

/// Exit statuses of the command line.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

/// Runs a command with the window's configuration, tools, presets and task queue; writes
/// results to `out` and problems to `err`; the exit status. Main thread.
int Execute(const Invocation& inv, bool terminal, std::FILE* out, std::FILE* err);

/// The whole program: reads the arguments (after the program's name), takes over Ctrl+C and
/// runs the command.
int Main(const std::vector<std::string>& args);

}  // namespace cw::cli
