#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cw::platform {

/// Reads one environment variable; none when it is unset.
using EnvReader = std::function<std::optional<std::string>(std::string_view)>;

/// The locale the user's messages follow, by the POSIX order: the first entry of LANGUAGE's
/// colon list, else LC_ALL, LC_MESSAGES, LANG, whichever is first not empty; "" when none is.
std::string LocaleFromEnv(const EnvReader& env);

/// The user's interface locale: on Windows "zh" or "en" from the user's UI language, elsewhere
/// LocaleFromEnv of the process environment. Any thread.
std::string SystemLocale();

}  // namespace cw::platform
