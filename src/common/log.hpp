#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

namespace cw::log {

/// The three diagnostic sinks. Every function is safe to call from any thread.
enum class Sink { Standard, ShellInfo, ShellError, Stdout };

/// Standard log: standard error, each line led by local "YYYY/MM/DD HH:MM:SS ".
void Std(std::string_view line);
/// The window shell's log, info level (standard output on Linux, "INFO " before the line).
void Info(std::string_view line);
/// The window shell's log, error level ("ERROR " before the line).
void Error(std::string_view line);
/// Plain standard output, the line as given plus a line feed.
void Out(std::string_view line);

template <class... Args>
void Stdf(fmt::format_string<Args...> f, Args&&... args) {
  Std(fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void Infof(fmt::format_string<Args...> f, Args&&... args) {
  Info(fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void Errorf(fmt::format_string<Args...> f, Args&&... args) {
  Error(fmt::format(f, std::forward<Args>(args)...));
}

/// The current local time in strftime's `format` (at most 63 bytes of it).
std::string LocalTime(const char* format);

/// The date-and-time prefix of the standard log for the current local time.
std::string StdPrefix();

struct Entry {
  Sink sink;
  std::string text;  // the line without prefix or line feed
};

/// While alive, every line written to any sink is recorded here instead of being printed.
/// Captures nest; the innermost receives the lines. Meant for tests.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Entry> Entries() const;
  /// The texts written to one sink, in order.
  std::vector<std::string> Lines(Sink sink) const;
  void Clear();

 private:
  friend void write(Sink, std::string_view);
  Capture* outer_;
  std::vector<Entry> entries_;  // guarded by the sink mutex of log.cpp
};

}  // namespace cw::log
