#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cw::cli {

/// Calls `onStop` once, on a thread of its own, when the user interrupts the program (SIGINT or
/// SIGTERM; on Windows the console's Ctrl+C, Ctrl+Break or close). Call once from main, before
/// any other thread starts: on Linux the signals are blocked in every thread but a waiting one.
void OnInterrupt(std::function<void()> onStop);

/// The arguments after the program's name, in UTF-8 (Windows reads them from the wide command
/// line, which the narrow argv would lose outside the code page).
std::vector<std::string> Arguments(int argc, char** argv);

/// Whether standard output is a terminal; on Windows it is also set to take the cursor codes.
bool StdoutIsTerminal();

}  // namespace cw::cli
