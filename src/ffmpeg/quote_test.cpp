/*
 * Checks QuotePosix against fixed expected text and QuoteCmd by round trip. Each awkward word is
 * put into a cmd.exe line, passed through a model of cmd.exe's prompt handling, split with a model
 * of the argument rules, and must come back unchanged. The last test checks AimedAtOutput's
 * rewrite of the final file argument.
 */
#include "ffmpeg/quote.hpp"

#include <gtest/gtest.h>

namespace cw::ffmpeg {
namespace {

// Awkward words every quoting must carry through unchanged.
const char* const kAwkward[] = {
    "plain.mp4",  "",          "two words.mp4", "it's.mp4",     "say \"hi\".mp4", "$HOME.mp4",
    "`id`.mp4",   "100%.mp4",  "%PATH%.mp4",    "a\nb.mp4",     "-leading.mp4",   "电影 1.mkv",
    "a&b|c<d>e^f", "!x!",      "C:\\dir\\",     "C:\\a b\\\"q\"", "back\\\\\"slash", "(x);y=z,w",
    "tab\there",  "\\\\server\\share\\v.mkv",   "\"",           "\"\"",           "x\\\"",
};

TEST(QuotePosix, Table) {
  struct Case {
    const char* arg;
    const char* want;
  };
  const Case cases[] = {
      {"plain.mp4", "plain.mp4"},
      {"", "''"},
      {"/v/a-b_c+d=e:f,g@h%.mkv", "/v/a-b_c+d=e:f,g@h%.mkv"},
      {"two words", "'two words'"},
      {"it's", "'it'\\''s'"},
      {"$HOME`id`", "'$HOME`id`'"},
      {"a\nb", "'a\nb'"},
      {"电影", "'电影'"},
      {"~user", "'~user'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(QuotePosix(c.arg), c.want);
  }
}

// What cmd.exe does to a typed line before the program sees it: outside quotes a caret makes the
// next character plain and goes; an unescaped quote switches quoting. A % or ! left where cmd.exe
// would expand it makes the line wrong.
std::string cmdPrompt(const std::string& line, bool& expands) {
  // % and ! are flagged even inside quotes, while &|<>() are flagged only outside them, matching
  // where cmd.exe acts on each.
  std::string out;
  bool quoted = false;
  expands = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // A caret that ends the line has nothing to escape and is kept as it is.
    if (!quoted && c == '^' && i + 1 < line.size()) {
      out += line[++i];
      continue;
    }
    if (c == '%' || c == '!') expands = true;
    if (c == '"') quoted = !quoted;
    if (!quoted && std::string_view("&|<>()").find(c) != std::string_view::npos) expands = true;
    out += c;
  }
  return out;
}

// The C runtime's (and CommandLineToArgvW's) reading of a command line into words.
std::vector<std::string> argvOf(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return out;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        std::size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          word.append(n / 2, '\\');
          if (n % 2 == 1) {
            word += '"';
            ++i;
          }
        } else {
          word.append(n, '\\');
        }
        continue;
      }
      if (line[i] == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          word += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      word += line[i++];
    }
    out.push_back(word);
  }
}

TEST(QuoteCmd, EveryWordComesBackThroughCmdAndTheArgumentRules) {
  for (const char* arg : kAwkward) {
    // Words with a newline are skipped, since no Windows file name holds one.
    if (std::string_view(arg).find_first_of("\n") != std::string_view::npos) continue;  // no Windows name holds one
    SCOPED_TRACE(arg);
    // The program path contains a space, so the program is quoted as well as the arguments.
    const std::string line = CommandText("C:\\Program Files\\ff\\ffmpeg.exe", {"-i", arg, "x"}, ShellKind::Cmd);
    bool expands = false;
    const std::string seen = cmdPrompt(line, expands);
    EXPECT_FALSE(expands) << line;
    EXPECT_EQ(argvOf(seen),
              (std::vector<std::string>{"C:\\Program Files\\ff\\ffmpeg.exe", "-i", arg, "x"}))
        << line;
  }
}

TEST(QuoteCmd, PlainWordsStayBare) {
  EXPECT_EQ(QuoteCmd("C:\\v\\a.mkv"), "C:\\v\\a.mkv");
  EXPECT_EQ(QuoteCmd("-c:v"), "-c:v");
  EXPECT_EQ(QuoteCmd(""), "\"\"");
  EXPECT_EQ(QuoteCmd("a b\\"), "\"a b\\\\\"");
}

TEST(AimedAtOutput, TheLastFileBecomesTheOutput) {
  using V = std::vector<std::string>;
  EXPECT_EQ(AimedAtOutput({"-y", "-i", "file:in.mkv", "file:/tmp/w/out.mp4"}, "/v/out.mp4"),
            (V{"-y", "-i", "file:in.mkv", "file:/v/out.mp4"}));
  // The last argument is "-", not "file:...", so nothing is rewritten.
  EXPECT_EQ(AimedAtOutput({"-y", "-f", "null", "-"}, "/v/out.mp4"), (V{"-y", "-f", "null", "-"}));
  EXPECT_EQ(AimedAtOutput({}, "/v/out.mp4"), V{});
}

}  // namespace
}  // namespace cw::ffmpeg
