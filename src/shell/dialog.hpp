#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace cw::shell {

/// The wildcard patterns of a filter pattern text ("*.mp4;*.mkv"), empty pieces left out.
std::vector<std::string> SplitPatterns(std::string_view pattern);

/// A saved path as a task can use it: when the chosen file name has no extension, the one of
/// the selected filter's first pattern is appended ("*.mp4" gives ".mp4"; "*.*" adds nothing).
/// Save dialogs add no extension themselves, and an output name without one fails every task.
std::string WithFilterExtension(std::string_view path, std::string_view selectedPattern);

/// A chosen path as the page can carry it: the page holds only UTF-8 text, and a path with
/// other bytes would come back to us changed and name no file. Such a path is refused with a
/// message that shows it (bad bytes as U+FFFD) and names the problem.
Result<std::string> PagePath(std::string path);

}  // namespace cw::shell
