/*
 * Byte-level text helpers that treat only ASCII specially: lower-casing, line splitting, trimming,
 * whole-word search with space and line-end boundaries, and a clock-style time format. No locale
 * is consulted; each function walks the bytes or uses string_view searches.
 */
#include "common/text.hpp"

#include <fmt/format.h>

#include <cmath>

namespace cw::text {

namespace {
// A tab is not a boundary.
bool isBoundary(char c) { return c == ' ' || c == '\n' || c == '\r'; }
}  // namespace

std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    // Bytes outside A to Z, including every byte of a multibyte character, are left as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  // A trailing line feed ends the loop with empty text, so it adds no empty line; "\n" alone gives
  // one empty line.
  while (!text.empty()) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    std::string_view line = text.substr(0, nl);
    // Only the one carriage return right before the feed is dropped.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string Trim(std::string_view text) {
  constexpr std::string_view ws = " \t\r\n";
  size_t b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(ws);
  // A non-space byte was found, so e is at least b.
  return std::string(text.substr(b, e - b + 1));
}

bool ContainsWord(std::string_view text, std::string_view word) {
  if (word.empty() || text.size() < word.size()) return false;
  // The search restarts one byte past each hit, so a hit inside a longer word does not hide a
  // later whole one.
  for (size_t pos = text.find(word); pos != std::string_view::npos;
       pos = text.find(word, pos + 1)) {
    bool before = pos == 0 || isBoundary(text[pos - 1]);
    size_t end = pos + word.size();
    bool after = end == text.size() || isBoundary(text[end]);
    if (before && after) return true;
  }
  return false;
}

bool WordIn(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (ContainsWord(text, w)) return true;
  }
  return false;
}

std::string ClockText(double seconds) {
  // Negative, NaN or infinite seconds count as 0; for example, 3725.5 becomes 3725500 ms and is
  // written as "01:02:05.500".
  const auto ms = static_cast<long long>(std::llround(std::isfinite(seconds) && seconds > 0 ? seconds * 1000 : 0));
  // Hours are not wrapped, so a time of 100 hours or more gives three or more hour digits.
  return fmt::format("{:02}:{:02}:{:02}.{:03}", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

}  // namespace cw::text
