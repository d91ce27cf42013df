/*
 * Checks the order in which LocaleFromEnv picks a variable: LANGUAGE, then LC_ALL, LC_MESSAGES and
 * LANG. It skips empty values, takes only LANGUAGE's first colon-separated entry (an empty one
 * counts as unset), and yields an empty string when nothing is set.
 */
#include "platform/locale.hpp"

#include <gtest/gtest.h>

#include <map>

namespace cw::platform {
namespace {

TEST(LocaleTest, FromEnvTakesTheFirstVariableThatIsSet) {
  using Env = std::map<std::string, std::string>;
  const struct {
    const char* name;
    Env env;
    const char* want;
  } cases[] = {
      {"nothing set", {}, ""},
      {"LANG only", {{"LANG", "en_US.UTF-8"}}, "en_US.UTF-8"},
      {"LC_MESSAGES before LANG", {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}}, "zh_CN.UTF-8"},
      {"LC_ALL before both",
       {{"LANG", "de_DE"}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LC_ALL", "fr_FR"}}, "fr_FR"},
      {"LANGUAGE first, its first entry", {{"LC_ALL", "C"}, {"LANGUAGE", "zh_CN:en_US:en"}}, "zh_CN"},
      {"empty values are skipped", {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "ja_JP"}}, "ja_JP"},
      {"an empty first entry of LANGUAGE is skipped", {{"LANGUAGE", ":en"}, {"LANG", "zh_TW"}}, "zh_TW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A name missing from the case's map reads as unset (nullopt), while one present with an empty
    // value comes back as an empty string.
    auto reader = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(LocaleFromEnv(reader), c.want);
  }
}

}  // namespace
}  // namespace cw::platform
