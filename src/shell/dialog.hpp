#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "shell/shell.hpp"

namespace cw::shell {

/// The wildcard patterns of a filter pattern text ("*.mp4;*.mkv"), empty pieces left out.
std::vector<std::string> SplitPatterns(std::string_view pattern);

/// A saved path as a task can use it: when the chosen file name has no extension, the one of
/// the selected filter's first pattern is appended ("*.mp4" gives ".mp4"; "*.*" adds nothing).
/// Save dialogs add no extension themselves, and an output name without one fails every task.
/// `separators` are the characters that end a folder name ("\\/" for Windows paths).
std::string WithFilterExtension(std::string_view path, std::string_view selectedPattern,
                                std::string_view separators = "/");

/// One filter in the form the Windows dialogs take: a shown name and a spec of patterns joined
/// by ';' with no spaces or empty pieces.
struct WindowsFilter {
  std::string Name;
  std::string Spec;
};

/// The filters for a Windows dialog, in order; a filter with no patterns is left out (the
/// dialog would show it and match nothing), and a nameless one is named by its spec.
std::vector<WindowsFilter> WindowsFilters(const std::vector<FileFilter>& filters);

/// The extension a save dialog appends for a filter spec, without its dot ("*.mp4;*.mkv" gives
/// "mp4"); "" when the first pattern names no single extension ("*.*", "*", "*.m[kp]4").
std::string DefaultExtension(std::string_view spec);

/// A chosen path as the page can carry it: the page holds only UTF-8 text, and a path with
/// other bytes would come back to us changed and name no file. Such a path is refused with a
/// message that shows it (bad bytes as U+FFFD) and names the problem.
Result<std::string> PagePath(std::string path);

}  // namespace cw::shell
