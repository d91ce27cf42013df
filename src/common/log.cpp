/*
 * Routes each log line to a sink under one mutex: while a Capture is live, the line is appended to
 * the innermost one, otherwise it is printed with its sink's prefix and flushed. Captures form a
 * stack through their outer_ links: construction pushes and destruction pops, so captures must end
 * in reverse order of creation. The formatting wrappers and the per-sink functions all end in
 * write.
 */
#include "common/log.hpp"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace cw::log {
namespace {

std::mutex sinkMu;
// Innermost live capture, or nullptr when lines are printed.
Capture* current = nullptr;  // guarded by sinkMu

}  // namespace

std::string LocalTime(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

std::string StdPrefix() { return LocalTime("%Y/%m/%d %H:%M:%S "); }

void write(Sink sink, std::string_view text) {
  std::lock_guard lock(sinkMu);
  if (current != nullptr) {
    // Captured text has no prefix and no line feed.
    current->entries_.push_back(Entry{sink, std::string(text)});
    return;
  }
  std::string line;
  // Only the standard log goes to standard error; the other three sinks print to standard output.
  FILE* out = stdout;
  switch (sink) {
    case Sink::Standard:
      line = StdPrefix();
      out = stderr;
      break;
    case Sink::ShellInfo:
      line = "INFO ";
      break;
    case Sink::ShellError:
      line = "ERROR ";
      break;
    case Sink::Stdout:
      break;
  }
  line.append(text);
  line.push_back('\n');
  // A failed write (no terminal, closed stream) is not worth reporting anywhere.
  std::fwrite(line.data(), 1, line.size(), out);
  // Flushing each line keeps the output in order when the process dies or the stream is shared.
  std::fflush(out);
}

void Std(std::string_view line) { write(Sink::Standard, line); }
void Info(std::string_view line) { write(Sink::ShellInfo, line); }
void Error(std::string_view line) { write(Sink::ShellError, line); }
void Out(std::string_view line) { write(Sink::Stdout, line); }

Capture::Capture() {
  std::lock_guard lock(sinkMu);
  // The previous capture is remembered so the destructor can restore it.
  outer_ = current;
  current = this;
}

Capture::~Capture() {
  std::lock_guard lock(sinkMu);
  current = outer_;
}

std::vector<Entry> Capture::Entries() const {
  std::lock_guard lock(sinkMu);
  // A copy is returned under the lock, since other threads may be appending at the same time.
  return entries_;
}

std::vector<std::string> Capture::Lines(Sink sink) const {
  std::lock_guard lock(sinkMu);
  std::vector<std::string> out;
  for (const auto& e : entries_)
    if (e.sink == sink) out.push_back(e.text);
  return out;
}

void Capture::Clear() {
  std::lock_guard lock(sinkMu);
  entries_.clear();
}

}  // namespace cw::log
