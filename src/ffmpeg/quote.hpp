#pragma once

#include <string>
#include <string_view>
#include <vector>

// A command that ran, written out so that pasting it into the platform's shell runs it again.
namespace cw::ffmpeg {

/// Which shell a command is quoted for: a POSIX shell (sh, bash, zsh) or Windows cmd.exe.
enum class ShellKind { Posix, Cmd };

/// One word for a POSIX shell: as it is when it holds only characters no shell treats specially,
/// else in single quotes, each single quote written as '\''. Never empty ('' for "").
std::string QuotePosix(std::string_view arg);

/// One word for cmd.exe that a program's usual argument parsing (CommandLineToArgvW, the C
/// runtime's) reads back as `arg`: quoted by the argument rules, and every character cmd.exe
/// would act on at a prompt (%, !, and " inside the word) kept out of its quoted stretches
/// behind a caret.
std::string QuoteCmd(std::string_view arg);

/// `program` and `args` as one line for `shell`.
std::string CommandText(std::string_view program, const std::vector<std::string>& args, ShellKind shell);

/// The arguments a task ran with, aimed at its output: the run writes to a part file that is
/// renamed at the end, so a last argument naming a file ("file:...") becomes `output`.
std::vector<std::string> AimedAtOutput(std::vector<std::string> args, const std::string& output);

}  // namespace cw::ffmpeg
