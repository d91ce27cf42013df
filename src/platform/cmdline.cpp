#include "platform/cmdline.hpp"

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

}  // namespace cw::platform
