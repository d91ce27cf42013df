#pragma once

#include <span>

namespace cw::app {

/// Whether this start asked for automation: the `--automation` argument, which only the test
/// driver's launch passes.
bool AutomationRequested(std::span<const char* const> args);

/// Removes the web view's remote-inspector variables from the environment unless automation
/// was asked for: a variable left over from elsewhere would open the bridge to anyone who
/// reaches its port. Main thread, before the shell starts.
void ClearInspectorUnlessAutomation(bool automation);

}  // namespace cw::app
