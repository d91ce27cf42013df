#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cw::shell {

/// Names shared by the bridge script and the shell that answers it.
inline constexpr std::string_view kCallHandler = "clipwright";        // with reply
inline constexpr std::string_view kReadyHandler = "clipwrightReady";  // page can take events
inline constexpr std::string_view kDragHandler = "clipwrightDrag";    // start a window move
inline constexpr std::string_view kDeliverFn = "window.clipwright.__deliver";

/// The script the shell injects at document start. It gives the page `window.clipwright`:
///   platform           "linux" or "windows" (path separators differ)
///   <object>.<Method>  the bound methods as async functions: JSON in and out, an error rejects
///                      with an Error whose message is exactly the back end's message
///   on(name, fn)       subscribes to a named event; returns the function that unsubscribes
///   off(name, fn)      unsubscribes
/// and starts a window move when the primary button drags inside an element whose CSS custom
/// property --app-region is "drag".
std::string BridgeScript(std::string_view objectName, const std::vector<std::string>& methods,
                         std::string_view platform);

}  // namespace cw::shell
