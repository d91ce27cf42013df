#include <windows.h>

#include "platform/locale.hpp"

namespace cw::platform {

// Windows keeps the display language apart from the environment; only its primary language
// matters here.
std::string SystemLocale() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? "zh" : "en";
}

}  // namespace cw::platform
