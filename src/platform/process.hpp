#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace cw::platform {

/// Which of the child's streams go into which pipe the parent reads. Standard input is always
/// the null device, and so is standard output when it is not captured.
enum class Capture {
  Stderr,    ///< the error stream alone (streaming runs)
  Combined,  ///< output and error stream into one pipe, in write order (blocking runs)
  Separate,  ///< output into the pipe Read reads, the error stream into the one ReadError reads
};

/// One child process started from an argument list, never through a shell. Every descriptor
/// the parent opens for it is close-on-exec, so no other child inherits it. Whatever path a run
/// takes, the child is reaped: Wait reaps it, and the destructor kills and reaps one that still
/// runs.
class Process {
 public:
  explicit Process(Capture capture);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  /// Starts the child at a lower priority (nice 10; below-normal class on Windows), so it yields
  /// to the user's own work. Call before Start.
  void LowerPriority();
  /// Makes the pipe (two with Capture::Separate) the child's captured streams will go into.
  /// Call once, before Start.
  Status OpenPipe();
  /// Starts `program` (a path, not searched) with `args` (without the program name), in a
  /// process group (Linux) or job (Windows) of its own, so it can be stopped as a whole. The child
  /// is tied to this program's life: it is killed when the program ends, and on Linux also when
  /// the thread that started it ends, so the starting thread must outlive the run.
  Status Start(const std::string& program, const std::vector<std::string>& args);
  /// Reads up to `size` bytes of captured output; 0 once every writer has closed the pipe.
  /// One reading thread at a time.
  Result<std::size_t> Read(char* buffer, std::size_t size);
  /// Read for the error stream's own pipe of Capture::Separate. It may run in another thread
  /// than Read (one thread at a time here too), so that neither pipe fills while the other is
  /// waited on.
  Result<std::size_t> ReadError(char* buffer, std::size_t size);
  /// Whether Read would return at once (data waiting, or the end reached); never waits.
  bool Readable();
  /// Closes the parent's end of the pipes (also done by the destructor); not while a read of
  /// either runs.
  void ClosePipe();
  /// Terminates the child forcibly if it still runs. Any thread, any number of times, also
  /// after the child ended (then it does nothing).
  void Kill();
  /// Stops the child and everything it started until Resume; a child that ended already is
  /// left alone. Any thread.
  Status Suspend();
  /// Lets a suspended child and everything it started go on. Any thread.
  Status Resume();
  /// Waits for the child to end and reaps it: success for exit code 0, else "exit status N"
  /// or "signal: <name>" ("signal: killed" after Kill). Later calls return the same result.
  /// One waiting thread at a time.
  Status Wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cw::platform
