#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Small text rules shared by the parsers of tools' output and the path and name rules.
namespace cw::text {

/// ASCII-only lower case; other bytes stay as they are.
std::string Lower(std::string_view text);

/// Lines of a tool's output: cut at each line feed, a carriage return before it dropped; a
/// last piece without line feed is a line only when not empty.
std::vector<std::string> SplitLines(std::string_view text);

/// The text without spaces, tabs, carriage returns and line feeds at either end.
std::string Trim(std::string_view text);

/// "HH:MM:SS.mmm" of a time in seconds, rounded to the millisecond; negative counts as 0.
std::string ClockText(double seconds);

/// Whether `word` occurs in `text` bounded on both sides by the text's ends, a space, a line
/// feed or a carriage return. An empty word never occurs.
bool ContainsWord(std::string_view text, std::string_view word);

/// Whether any of `words` occurs in `text` as a whole word.
bool WordIn(std::string_view text, std::initializer_list<std::string_view> words);

}  // namespace cw::text
