#pragma once

#include <chrono>
#include <functional>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/queue.hpp"
#include "ffmpeg/progress.hpp"

namespace cw::ffmpeg {

/// Locations of the two tools.
struct BinPaths {
  std::string FFmpeg;
  std::string FFprobe;
};

/// What a streaming run hands back. The reader thread is the only producer of the three queues
/// and closes them in the order progress, lines, error.
struct RunHandle {
  /// Terminates the child if it still runs; any thread, any number of times, also after the end.
  std::function<void()> Cancel;
  /// Stops (true) or continues (false) the child and everything it started; any thread.
  std::function<Status(bool)> Suspend;
  std::shared_ptr<BoundedQueue<Progress>> ProgressQueue;  // capacity 16, sent with waiting
  std::shared_ptr<BoundedQueue<std::string>> Lines;       // capacity 512, offered (dropped when full)
  std::shared_ptr<BoundedQueue<Error>> Err;               // capacity 1, closed once the child ended
};

/// Output of a blocking run: everything the child printed (stdout and stderr in write order)
/// and the error, if any. The output is kept with an error too.
struct SyncResult {
  std::string Output;
  std::optional<Error> Err;
};

/// Output of a blocking run that keeps the two streams apart: standard output byte for byte,
/// the start of the error stream (kSplitErrorBytes) and the error, if any. Both are kept with an
/// error too.
struct SplitResult {
  std::string Stdout;
  std::string Stderr;
  std::optional<Error> Err;
};

/// What a split run keeps of the error stream; the rest is read and dropped. ffmpeg at "-v error"
/// says far less.
inline constexpr std::size_t kSplitErrorBytes = 1024 * 1024;

/// Time limits of blocking runs: tool listings and version lines answer in well under a
/// second; a probe over a slow network share may take several seconds.
inline constexpr std::chrono::milliseconds kRunSyncLimit = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kProbeLimit = std::chrono::seconds(120);

/// Runs ffmpeg and ffprobe. Immutable after construction; any number of runs at once from any
/// threads.
class Executor {
 public:
  explicit Executor(BinPaths bins);

  const BinPaths& Bins() const { return bins_; }
  /// The same tools, with Run's children started at a lower priority (Process::LowerPriority).
  Executor Lowered() const;

  /// Starts ffmpeg with `args` and returns at once; never fails (failures arrive on Err).
  /// `totalDuration` (seconds, <= 0 when unknown) feeds the percentage and remaining time.
  RunHandle Run(std::vector<std::string> args, double totalDuration) const;

  /// Runs ffmpeg with `args` to its end; stdout and stderr collected together. A child still
  /// running after `limit` is killed and the run fails with "timed out after N s".
  SyncResult RunSync(const std::vector<std::string>& args,
                     std::chrono::milliseconds limit = kRunSyncLimit) const;

  /// Runs ffmpeg with `args` to its end as RunSync does, but with standard output and error
  /// apart, so binary output arrives unmixed. More than `maxStdout` bytes of output kill the
  /// child, and the run fails with "output larger than N bytes", keeping the first `maxStdout`.
  SplitResult RunSplit(const std::vector<std::string>& args, std::size_t maxStdout,
                       std::chrono::milliseconds limit = kRunSyncLimit) const;

  /// Runs ffprobe with `args` to its end, as RunSync does.
  SyncResult Probe(const std::vector<std::string>& args,
                   std::chrono::milliseconds limit = kProbeLimit) const;

 private:
  BinPaths bins_;
  bool low_ = false;
};

/// One step of splitting the error stream into lines: CR and LF each end a token.
struct ScanStep {
  std::size_t consumed = 0;               ///< bytes to drop from the front
  std::optional<std::string_view> token;  ///< the line, when one is complete
};

/// Splits off the first token of `data`: the bytes before the first CR or LF (that byte is
/// consumed too); at the end of the stream the remaining bytes; otherwise none (more input
/// needed). `scanned` says how many leading bytes are already known to hold no CR or LF.
ScanStep scanLinesOrCR(std::string_view data, bool atEOF, std::size_t scanned = 0);

/// What a run's failure message keeps of its error output: the lines that state a cause
/// (ffmpeg's "Error …", "Could not …", "Invalid …" and the like), then the last lines. Status
/// lines are left out and every line is cut, so the text stays small however long the run.
/// One thread.
class FailureText {
 public:
  static constexpr std::size_t kCauses = 8;      ///< cause lines kept, the first ones
  static constexpr std::size_t kLast = 5;        ///< last lines kept
  static constexpr std::size_t kLineBytes = 400; ///< longer lines are cut
  /// The bound of Text().
  static constexpr std::size_t kMaxBytes = (kCauses + kLast) * (kLineBytes + 4);

  /// Takes one line (without its CR or LF); `status` marks a status line.
  void Add(std::string_view line, bool status);
  /// The kept cause lines that are not among the last lines, then the last lines, each trimmed,
  /// joined with LF.
  std::string Text() const;

  /// FailureText of a whole captured output, split at CR and LF.
  static std::string Of(std::string_view output);

 private:
  std::vector<std::string> causes_;
  std::vector<std::string> last_;  // a ring of kLast lines, oldest at next_ once full
  std::size_t next_ = 0;
};

/// The longest line a streaming run passes on; the rest of a longer one is dropped.
inline constexpr std::size_t kMaxLineBytes = 10 * 1024 * 1024;

}  // namespace cw::ffmpeg
