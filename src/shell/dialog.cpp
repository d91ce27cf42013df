/*
 * Turns file-dialog filter texts into what the dialogs and saved paths need. SplitPatterns cuts a
 * ';' list into trimmed, non-empty patterns, and DefaultExtension, WithFilterExtension and
 * WindowsFilters all build on it. PagePath refuses any path that SanitizeUtf8 would change.
 */
#include "shell/dialog.hpp"

#include <fmt/format.h>

#include "common/i18n.hpp"
#include "common/json.hpp"

namespace cw::shell {

std::vector<std::string> SplitPatterns(std::string_view pattern) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Uses <= so the piece after the last ';' is still read. For "*.a;", the first pass takes "*.a"
  // and sets start to 4, the second finds no ';', reads an empty piece and sets start to 5, which
  // ends the loop.
  while (start <= pattern.size()) {
    auto end = pattern.find(';', start);
    if (end == std::string_view::npos) end = pattern.size();
    auto piece = pattern.substr(start, end - start);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    if (!piece.empty()) out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

std::string DefaultExtension(std::string_view spec) {
  auto patterns = SplitPatterns(spec);
  if (patterns.empty()) return "";
  std::string_view first = patterns.front();
  // "*.mp4" passes; "*" is too short, and "video.mp4" does not begin with "*.".
  if (first.size() < 3 || first.substr(0, 2) != "*.") return "";
  std::string_view ext = first.substr(2);
  if (ext.find_first_of("*?[") != std::string_view::npos) return "";
  return std::string(ext);
}

std::string WithFilterExtension(std::string_view path, std::string_view selectedPattern,
                                std::string_view separators) {
  std::string out(path);
  auto slash = path.find_last_of(separators);
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty()) return out;
  auto dot = name.find_last_of('.');
  // A name keeps its own extension only when the dot is neither first nor last: "out.mkv" is kept,
  // while ".hidden" and "out." fall through and get one added.
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) return out;

  std::string ext = DefaultExtension(selectedPattern);
  if (ext.empty()) return out;
  // Here out is not empty because name is not. "out." already ends in a dot, so adding "mov" gives
  // "out.mov" rather than "out..mov".
  if (out.back() != '.') out += '.';
  out += ext;
  return out;
}

Result<std::string> PagePath(std::string path) {
  std::string shown = SanitizeUtf8(path);
  if (shown != path)
    return Fail(i18n::Tr(i18n::Msg::PathNotUtf8, shown));
  return path;
}

std::vector<WindowsFilter> WindowsFilters(const std::vector<FileFilter>& filters) {
  std::vector<WindowsFilter> out;
  for (const auto& f : filters) {
    std::string spec;
    for (const auto& p : SplitPatterns(f.Pattern)) {
      if (!spec.empty()) spec += ';';
      spec += p;
    }
    if (spec.empty()) continue;
    out.push_back(WindowsFilter{f.Name.empty() ? spec : f.Name, std::move(spec)});
  }
  return out;
}

}  // namespace cw::shell
