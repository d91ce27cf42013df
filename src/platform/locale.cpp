/*
 * Returns the first non-empty locale variable, read through the caller's reader, so tests can
 * supply their own environment.
 */
#include "platform/locale.hpp"

namespace cw::platform {

std::string LocaleFromEnv(const EnvReader& env) {
  for (std::string_view name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = env(name).value_or("");
    // Only LANGUAGE's first colon entry counts: "de:en" gives "de", while ":en" gives "" and the
    // search moves on to LC_ALL.
    if (name == "LANGUAGE") value = value.substr(0, value.find(':'));
    if (!value.empty()) return value;
  }
  return "";
}

}  // namespace cw::platform
