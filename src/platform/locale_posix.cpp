/*
 * Derives the system locale from environment variables, each read through GetEnv.
 */
#include "platform/fs.hpp"
#include "platform/locale.hpp"

namespace cw::platform {

std::string SystemLocale() { return LocaleFromEnv([](std::string_view name) { return GetEnv(name); }); }

}  // namespace cw::platform
