/*
 * Checks the compiled message table and how it is looked up. Rendered texts in both languages are
 * compared with expected strings, and arguments that do not fit must give back the bare pattern.
 * Every Msg must have exactly one row whose two languages share the same replacement fields, and
 * locale names and the language setting must choose the expected language. Tests that change the
 * process-wide language hold a LanguageGuard so the change does not reach later tests.
 */
#include "common/i18n.hpp"

#include <gtest/gtest.h>

#include <set>

namespace cw::i18n {
namespace {

// Puts the process back in the language it had; tests elsewhere expect Chinese.
class LanguageGuard {
 public:
  // Records the language at construction, and the destructor sets it back however the test body
  // ends.
  LanguageGuard() : old_(CurrentLanguage()) {}
  ~LanguageGuard() { SetLanguage(old_); }
  LanguageGuard(const LanguageGuard&) = delete;
  LanguageGuard& operator=(const LanguageGuard&) = delete;

 private:
  Language old_;
};

// The replacement fields of a pattern; "{{" and "}}" are literal braces.
int fields(std::string_view pattern) {
  // Counts each '{' that does not start an escaped "{{"; closing braces are never counted. For "{}
  // {{x}} {:.1f}" the first and last braces count and the pair is skipped, giving 2.
  int n = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '{') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
      ++i;
      continue;
    }
    ++n;
  }
  return n;
}

TEST(I18nTest, MessagesRenderWithTheirArgumentsInBothLanguages) {
  struct Case {
    const char* name;
    std::string zh, en;
  };
  // Each case renders one key in both languages; its expected pair sits at the same index in want.
  const Case cases[] = {
      {"no argument", TrIn(Language::Chinese, Msg::NoOutput), TrIn(Language::English, Msg::NoOutput)},
      {"numbers with a precision",
       TrIn(Language::Chinese, Msg::ShortOutput, 12.34, 60.0),
       TrIn(Language::English, Msg::ShortOutput, 12.34, 60.0)},
      {"several texts", TrIn(Language::Chinese, Msg::JobFailed, "转码", "exit status 1"),
       TrIn(Language::English, Msg::JobFailed, "Encoding", "exit status 1")},
      {"a stream", TrIn(Language::Chinese, Msg::StreamNotCarried, "字幕流", 2, "hdmv_pgs_subtitle", "MP4"),
       TrIn(Language::English, Msg::StreamNotCarried, "Subtitle stream", 2, "hdmv_pgs_subtitle", "MP4")},
      {"one task", TrCountIn(Language::Chinese, Msg::NoticeEnded, 1),
       TrCountIn(Language::English, Msg::NoticeEnded, 1)},
      {"three tasks", TrCountIn(Language::Chinese, Msg::NoticeEnded, 3),
       TrCountIn(Language::English, Msg::NoticeEnded, 3)},
      {"no task", TrCountIn(Language::Chinese, Msg::TasksBusy, 0),
       TrCountIn(Language::English, Msg::TasksBusy, 0)},
      {"one second", TrCountIn(Language::Chinese, Msg::Stalled, 1),
       TrCountIn(Language::English, Msg::Stalled, 1)},
  };
  // 12.34 showing as 12.3 means ShortOutput formats with one decimal place. English takes its
  // singular form only for 1, while 0 and 3 take the plural; Chinese keeps a single form.
  const std::pair<std::string, std::string> want[] = {
      {"未指定输出文件", "No output file is chosen"},
      {"输入文件可能不完整: 输出 12.3 秒, 输入标称 60.0 秒",
       "The input may be incomplete: the output is 12.3 s, the input declares 60.0 s"},
      {"转码失败: exit status 1", "Encoding failed: exit status 1"},
      {"字幕流 #2 (hdmv_pgs_subtitle) 无法放入 MP4",
       "Subtitle stream #2 (hdmv_pgs_subtitle) cannot be stored in MP4"},
      {"1 个任务已结束", "1 task has ended"},
      {"3 个任务已结束", "3 tasks have ended"},
      {"有 0 个任务正在运行或排队。", "0 tasks are running or waiting."},
      {"转码卡住: 1 秒没有进展", "The run is stuck: no progress for 1 second"},
  };
  // An added case without an expected pair fails to compile.
  static_assert(std::size(cases) == std::size(want));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(cases[i].zh, want[i].first);
    EXPECT_EQ(cases[i].en, want[i].second);
  }
}

TEST(I18nTest, TheCurrentLanguageIsChineseUntilSetAndPicksTheText) {
  LanguageGuard guard;
  SetLanguage(Language::Chinese);
  EXPECT_EQ(Tr(Msg::FileEmpty, "/v/a.mp4"), "文件为空: /v/a.mp4");
  EXPECT_EQ(TrCount(Msg::Stalled, 120), "转码卡住: 120 秒没有进展");
  SetLanguage(Language::English);
  EXPECT_EQ(CurrentLanguage(), Language::English);
  EXPECT_EQ(Tr(Msg::FileEmpty, "/v/a.mp4"), "The file is empty: /v/a.mp4");
  EXPECT_EQ(TrCount(Msg::Stalled, 120), "The run is stuck: no progress for 120 seconds");
  EXPECT_EQ(LanguageCode(Language::English), "en");
  EXPECT_EQ(LanguageCode(Language::Chinese), "zh");
}

TEST(I18nTest, ArgumentsThatDoNotFitGiveThePatternAndNeverThrow) {
  struct Case {
    const char* name;
    std::string got;
    std::string_view want;
  };
  // A call short of arguments, strings given where numbers are formatted, and an unknown spec with
  // an unclosed brace all come back as the unchanged pattern.
  const Case cases[] = {
      {"too few", TrIn(Language::English, Msg::JobFailed, "Encoding"), Pattern(Language::English, Msg::JobFailed)},
      {"text for a float", TrIn(Language::Chinese, Msg::EndShort, "x", "y"), Pattern(Language::Chinese, Msg::EndShort)},
      {"bad pattern", Render("{:q} {", fmt::make_format_args(1)), "{:q} {"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  // fmt ignores arguments a pattern does not reference, so this is not a failure.
  EXPECT_EQ(TrIn(Language::English, Msg::NoOutput, "extra"), "No output file is chosen")
      << "arguments the pattern does not use are left out";
}

TEST(I18nTest, EveryEntryHasBothTextsWithTheSamePlaceholders) {
  std::set<Msg> seen;
  for (const Entry& e : Table()) {
    SCOPED_TRACE(std::string(e.En));
    // insert reports false for a key already seen, so a duplicate row fails here.
    EXPECT_TRUE(seen.insert(e.Key).second) << "listed once";
    EXPECT_FALSE(e.Zh.empty());
    EXPECT_FALSE(e.En.empty());
    EXPECT_EQ(fields(e.Zh), fields(e.En)) << e.Zh;
    // Only counting texts have EnOne. TrCount passes the count as the first argument, so both
    // forms need the same fields and at least one of them.
    if (!e.EnOne.empty()) {
      EXPECT_EQ(fields(e.EnOne), fields(e.En));
      EXPECT_GE(fields(e.En), 1) << "a counting text shows its count";
    }
    // Each renders as its own language in the one place it is looked up.
    EXPECT_EQ(Pattern(Language::Chinese, e.Key), e.Zh);
    EXPECT_EQ(Pattern(Language::English, e.Key), e.En);
  }
  // Msg starts at zero and CannotStart is its last enumerator, so this is the key count; with the
  // duplicate check, every key has exactly one row.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(Msg::CannotStart) + 1) << "every key has a row";
}

// Only a "zh" prefix picks Chinese among named languages, so "Chinese" and "CN" give English;
// "C.utf8" counts as naming no language.
TEST(I18nTest, LanguageFromLocale) {
  const struct {
    const char* locale;
    Language want;
  } cases[] = {
      {"zh_CN.UTF-8", Language::Chinese}, {"zh_TW", Language::Chinese},
      {"zh", Language::Chinese},          {"zh_HK.Big5@stroke", Language::Chinese},
      {"", Language::Chinese},            {"C", Language::Chinese},
      {"POSIX", Language::Chinese},       {"C.UTF-8", Language::Chinese},
      {"C.utf8", Language::Chinese},      {"en_US.UTF-8", Language::English},
      {"en", Language::English},          {"de_DE", Language::English},
      {"fr", Language::English},          {"ja_JP.eucJP", Language::English},
      {"Chinese", Language::English},     {"CN", Language::English},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(LanguageFromLocale(c.locale), c.want);
  }
}

// "zh" and "en" override the locale; "system" and the empty string both defer to it, and an empty
// locale gives Chinese.
TEST(I18nTest, LanguageFromSetting) {
  const struct {
    const char* setting;
    const char* locale;
    Language want;
  } cases[] = {
      {"zh", "en_US.UTF-8", Language::Chinese}, {"en", "zh_CN.UTF-8", Language::English},
      {"system", "zh_CN.UTF-8", Language::Chinese}, {"system", "en_GB", Language::English},
      {"system", "", Language::Chinese},        {"", "de_DE", Language::English},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " / " + c.locale);
    EXPECT_EQ(LanguageFromSetting(c.setting, c.locale), c.want);
  }
}

}  // namespace
}  // namespace cw::i18n
