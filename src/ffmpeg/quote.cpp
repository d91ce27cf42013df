/*
 * Turns a program and its arguments into one line of shell text, for a POSIX shell or for cmd.exe.
 * CommandText picks one quoting function and applies it to the program and to each argument.
 * AimedAtOutput rewrites the last "file:" argument through FileArg, so the line names the final
 * output.
 */
#include "ffmpeg/quote.hpp"

#include "ffmpeg/frame.hpp"

namespace cw::ffmpeg {

namespace {

bool posixPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

// An empty word never counts as plain, so "" is written as a pair of quotes and is not dropped.
bool cmdPlain(std::string_view arg) {
  if (arg.empty()) return false;
  return arg.find_first_of(" \t\n\r\"()%!^<>&|,;=") == std::string_view::npos;
}

}  // namespace

std::string QuotePosix(std::string_view arg) {
  bool plain = !arg.empty();
  for (char c : arg) plain = plain && posixPlain(c);
  if (plain) return std::string(arg);
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string QuoteCmd(std::string_view arg) {
  if (cmdPlain(arg)) return std::string(arg);
  // The argument parser's quoted stretches and cmd.exe's are kept the same: a character cmd.exe
  // acts on even inside quotes goes between two stretches, caret-escaped. Backslashes count
  // only before a quote, where they are doubled.
  std::string out = "\"";
  std::size_t slashes = 0;
  auto closeStretch = [&] {
    out.append(slashes * 2, '\\');
    slashes = 0;
    out += '"';
  };
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
    } else if (c == '"') {
      closeStretch();
      // A quote becomes \^"": the stretch closes, and the caret hides the quote from cmd.exe while
      // the argument parser reads \" as a literal quote. The last " reopens the stretch.
      out += "\\^\"\"";
    } else if (c == '%' || c == '!') {
      closeStretch();
      out += '^';
      out += c;
      out += '"';
    } else {
      // Backslashes not followed by a quote are literal to the argument parser, so they are
      // written once.
      out.append(slashes, '\\');
      slashes = 0;
      out += c;
    }
  }
  closeStretch();
  return out;
}

std::string CommandText(std::string_view program, const std::vector<std::string>& args, ShellKind shell) {
  // Both quoting functions take a string_view and return a string, so either one fits the same
  // variable.
  auto quote = shell == ShellKind::Posix ? QuotePosix : QuoteCmd;
  std::string out = quote(program);
  for (const auto& a : args) {
    out += ' ';
    out += quote(a);
  }
  return out;
}

std::vector<std::string> AimedAtOutput(std::vector<std::string> args, const std::string& output) {
  // An argument list that ends in anything other than "file:...", such as "-", or an empty output
  // leaves the arguments as they are.
  if (!args.empty() && args.back().starts_with("file:") && !output.empty()) args.back() = FileArg(output);
  return args;
}

}  // namespace cw::ffmpeg
