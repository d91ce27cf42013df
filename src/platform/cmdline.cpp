#include "platform/cmdline.hpp"

#include <cctype>

namespace cw::platform {

std::string QuoteWindowsArg(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(arg);
  std::string out = "\"";
  // Backslashes are literal except in front of a quote, so only those runs are doubled: the
  // ones before an embedded quote (plus one to escape it) and the one before the closing quote.
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string WindowsCommandLine(std::string_view program, const std::vector<std::string>& args) {
  std::string cmd = QuoteWindowsArg(program);
  for (const auto& a : args) {
    cmd += ' ';
    cmd += QuoteWindowsArg(a);
  }
  return cmd;
}

bool IsWindowsProgramFile(std::string_view path) {
  while (!path.empty() && (path.back() == '.' || path.back() == ' ')) path.remove_suffix(1);
  const auto name = path.find_last_of("/\\:");
  if (name != std::string_view::npos) path.remove_prefix(name + 1);
  if (path.size() < 5) return false;  // a name before the extension
  std::string ext(path.substr(path.size() - 4));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".exe" || ext == ".com";
}

}  // namespace cw::platform
