#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cw::platform {

/// Quotes one argument for a Windows command line so that the child's parser (the rules of
/// CommandLineToArgvW and the C runtime) gives it back unchanged. Plain code, on every system.
std::string QuoteWindowsArg(std::string_view arg);

/// The whole command line: the program, then each argument, quoted and separated by blanks.
std::string WindowsCommandLine(std::string_view program, const std::vector<std::string>& args);

/// Whether Windows starts `path` as a program of its own: a name ending in ".exe" or ".com" (any
/// case; the trailing dots and blanks Windows drops do not count). CreateProcessW hands anything
/// else, such as ".bat" and ".cmd", to cmd.exe, which reads & | < > in the arguments as commands.
bool IsWindowsProgramFile(std::string_view path);

}  // namespace cw::platform
