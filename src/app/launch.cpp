/*
 * Decides from the arguments whether this start is for automation and, when it is not, removes
 * both inspector variables, logging each removal or failure.
 */
#include "app/launch.hpp"

#include <string_view>

#include "common/log.hpp"
#include "platform/fs.hpp"

namespace cw::app {

bool AutomationRequested(std::span<const char* const> args) {
  // The first entry is the program itself.
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Only an exact match counts: "--automation=1" or "automation" does not.
    if (args[i] != nullptr && std::string_view(args[i]) == "--automation") return true;
  }
  return false;
}

void ClearInspectorUnlessAutomation(bool automation) {
  if (automation) return;
  for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) {
    if (!platform::GetEnv(name)) continue;
    if (auto s = platform::SetEnv(name, std::nullopt); !s) {
      log::Errorf("[app] {}", s.error().message());
    } else {
      log::Infof("[app] {} ignored: the program was not started for automation", name);
    }
  }
}

}  // namespace cw::app
