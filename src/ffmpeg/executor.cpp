#include "ffmpeg/executor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "ffmpeg/watchdog.hpp"
#include "platform/process.hpp"

namespace cw::ffmpeg {

namespace {

constexpr std::size_t kInitialBuffer = 128 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

bool isTrimSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

struct Queues {
  std::shared_ptr<BoundedQueue<Progress>> progress;
  std::shared_ptr<BoundedQueue<std::string>> lines;
  std::shared_ptr<BoundedQueue<Error>> err;
};

// Hands tokens to the queues in groups: the lines of a group, then its snapshots, each put in
// under one lock. A consumer waiting on an empty queue costs a wake-up per item handed over
// one at a time; in groups, one wake-up serves many items. A group is no larger than the
// progress queue, and it is flushed before every read that might block, so nothing waits in it
// while the child is quiet.
class Batcher {
 public:
  Batcher(double totalDuration, const Queues& q) : total_(totalDuration), q_(q) {
    lines_.reserve(kGroup);
    snapshots_.reserve(kGroup);
  }

  /// Takes one token; true when it was a status line.
  bool Add(std::string_view token) {
    std::string text(token);
    bool status = false;
    if (auto p = parseProgressLine(text)) {
      completeProgress(*p, total_);
      snapshots_.push_back(std::move(*p));
      status = true;
    }
    lines_.push_back(std::move(text));
    if (Full()) Flush();
    return status;
  }

  bool Full() const { return lines_.size() >= kGroup; }

  void Flush() {
    if (!lines_.empty()) q_.lines->OfferAll(lines_.begin(), lines_.end());
    if (!snapshots_.empty()) q_.progress->SendAll(snapshots_.begin(), snapshots_.end());
    lines_.clear();
    snapshots_.clear();
  }

 private:
  static constexpr std::size_t kGroup = 16;
  double total_;
  const Queues& q_;
  std::vector<std::string> lines_;
  std::vector<Progress> snapshots_;
};

// Reader thread of one streaming run: the only producer of its queues.
void readRun(platform::Process& proc, double totalDuration, const Queues& q) {
  FailureText captured;
  Batcher batch(totalDuration, q);
  auto add = [&](std::string_view token) { captured.Add(token, batch.Add(token)); };
  std::string buf;
  buf.reserve(kInitialBuffer);
  std::size_t start = 0;     // first byte not consumed
  std::size_t scanned = 0;   // bytes after start known to hold no line end
  bool discarding = false;   // inside the rest of a line cut at kMaxLineBytes
  bool eof = false;
  for (;;) {
    for (;;) {
      std::string_view pending(buf.data() + start, buf.size() - start);
      ScanStep step = scanLinesOrCR(pending, eof, scanned);
      if (step.token) {
        if (!discarding) add(step.token->substr(0, kMaxLineBytes));
        discarding = false;
        start += step.consumed;
        scanned = 0;
        continue;
      }
      scanned = pending.size();
      // Cut an over-long line and drop the rest of it as it arrives, so the pipe is always
      // drained and the child never blocks on it.
      if (!discarding && pending.size() > kMaxLineBytes) {
        add(pending.substr(0, kMaxLineBytes));
        discarding = true;
      }
      if (discarding) {
        start = buf.size();
        scanned = 0;
      }
      break;
    }
    // Hold the group back only while more output is already waiting in the pipe.
    if (eof || batch.Full() || !proc.Readable()) batch.Flush();
    if (eof) break;
    if (start > 0) {
      buf.erase(0, start);
      start = 0;
    }
    std::size_t old = buf.size();
    buf.resize(old + kReadChunk);
    auto n = proc.Read(buf.data() + old, kReadChunk);
    buf.resize(old + (n ? *n : 0));
    if (!n || *n == 0) eof = true;
  }
  q.progress->Close();
  q.lines->Close();
  proc.ClosePipe();

  if (auto st = proc.Wait(); !st) {
    q.err->Send(Error(fmt::format("{}\nffmpeg stderr:\n{}", st.error().message(),
                                  captured.Text()),
                      st.error()));
  }
  q.err->Close();
}

SyncResult readBlocking(platform::Process& proc);

Error timedOut(std::chrono::milliseconds limit) {
  return Error(fmt::format("timed out after {} s", std::chrono::duration<double>(limit).count()));
}

SyncResult runBlocking(const std::string& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds limit) {
  platform::Process proc(platform::Capture::Combined);
  if (auto s = proc.OpenPipe(); !s) return {"", s.error()};
  if (auto s = proc.Start(program, args); !s) return {"", s.error()};
  Watchdog watchdog;
  if (auto s = watchdog.Start(proc, limit); !s) return {"", s.error()};  // the child is killed
  SyncResult out = readBlocking(proc);
  watchdog.Stop();
  if (watchdog.Fired()) out.Err = timedOut(limit);
  return out;
}

// Drains the error pipe of a split run, keeping its first kSplitErrorBytes.
void readErrors(platform::Process& proc, std::string& kept) {
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    auto n = proc.ReadError(chunk.data(), chunk.size());
    if (!n || *n == 0) return;
    kept.append(chunk.data(), std::min(*n, kSplitErrorBytes - kept.size()));
  }
}

SplitResult runSplit(const std::string& program, const std::vector<std::string>& args,
                     std::size_t maxStdout, std::chrono::milliseconds limit) {
  SplitResult out;
  platform::Process proc(platform::Capture::Separate);
  if (auto s = proc.OpenPipe(); !s) return {"", "", s.error()};
  if (auto s = proc.Start(program, args); !s) return {"", "", s.error()};
  Watchdog watchdog;
  if (auto s = watchdog.Start(proc, limit); !s) return {"", "", s.error()};  // the child is killed
  // The error stream is drained beside the output, so a child that fills one pipe while we wait
  // on the other never stalls.
  std::thread errors;
  try {
    errors = std::thread([&proc, &out] { readErrors(proc, out.Stderr); });
  } catch (const std::system_error& e) {
    proc.Kill();
    (void)proc.Wait();
    return {"", "", Error(fmt::format("reader thread: {}", e.what()))};
  }
  std::optional<Error> readErr;
  bool tooLarge = false;
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    auto n = proc.Read(chunk.data(), chunk.size());
    if (!n) {
      readErr = n.error();
      break;
    }
    if (*n == 0) break;
    if (*n > maxStdout - out.Stdout.size()) {
      out.Stdout.append(chunk.data(), maxStdout - out.Stdout.size());
      tooLarge = true;
      break;
    }
    out.Stdout.append(chunk.data(), *n);
  }
  // Output that can no longer be read would leave the child blocked on a full pipe.
  if (readErr || tooLarge) proc.Kill();
  errors.join();
  proc.ClosePipe();
  auto st = proc.Wait();
  watchdog.Stop();
  if (watchdog.Fired()) {
    out.Err = timedOut(limit);
  } else if (tooLarge) {
    out.Err = Error(fmt::format("output larger than {} bytes", maxStdout));
  } else if (readErr) {
    out.Err = std::move(readErr);
  } else if (!st) {
    out.Err = st.error();
  }
  return out;
}

SyncResult readBlocking(platform::Process& proc) {
  SyncResult out;
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    auto n = proc.Read(chunk.data(), chunk.size());
    if (!n) {
      // Nothing more can be read; stop the child rather than let it block on a full pipe.
      proc.Kill();
      (void)proc.Wait();
      out.Err = n.error();
      return out;
    }
    if (*n == 0) break;
    out.Output.append(chunk.data(), *n);
  }
  proc.ClosePipe();
  if (auto st = proc.Wait(); !st) out.Err = st.error();
  return out;
}

}  // namespace

ScanStep scanLinesOrCR(std::string_view data, bool atEOF, std::size_t scanned) {
  for (std::size_t i = std::min(scanned, data.size()); i < data.size(); ++i) {
    if (data[i] == '\n' || data[i] == '\r') return {i + 1, data.substr(0, i)};
  }
  if (atEOF && !data.empty()) return {data.size(), data};
  return {0, std::nullopt};
}

namespace {

bool isCause(std::string_view line) {
  static constexpr std::string_view kMarks[] = {
      "Error",     "error",         "Could not",         "could not", "Invalid",
      "invalid",   "No such file",  "Unknown",           "not supported", "Cannot",
      "cannot",    "Unable",        "unable",            "failed",    "Failed",
      "Permission denied", "not found", "Conversion failed!"};
  for (auto m : kMarks)
    if (line.find(m) != std::string_view::npos) return true;
  return false;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isTrimSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isTrimSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Cut at a character boundary, so a cut line is still valid UTF-8 where it was before.
std::string cutLine(std::string_view line) {
  if (line.size() <= FailureText::kLineBytes) return std::string(line);
  std::size_t n = FailureText::kLineBytes;
  while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
  return std::string(line.substr(0, n)) + "…";
}

}  // namespace

void FailureText::Add(std::string_view line, bool status) {
  line = trim(line);
  if (status || line.empty()) return;
  std::string kept = cutLine(line);
  if (causes_.size() < kCauses && isCause(kept) &&
      std::find(causes_.begin(), causes_.end(), kept) == causes_.end())
    causes_.push_back(kept);
  if (last_.size() < kLast) {
    last_.push_back(std::move(kept));
  } else {
    last_[next_] = std::move(kept);
    next_ = (next_ + 1) % kLast;
  }
}

std::string FailureText::Text() const {
  std::vector<std::string_view> last;
  for (std::size_t i = 0; i < last_.size(); ++i) last.push_back(last_[(next_ + i) % last_.size()]);
  std::string out;
  auto append = [&out](std::string_view l) {
    if (!out.empty()) out += '\n';
    out.append(l);
  };
  for (const auto& c : causes_)
    if (std::find(last.begin(), last.end(), c) == last.end()) append(c);
  for (auto l : last) append(l);
  return out;
}

std::string FailureText::Of(std::string_view output) {
  FailureText f;
  while (!output.empty()) {
    ScanStep step = scanLinesOrCR(output, true);
    if (!step.token) break;
    f.Add(*step.token, parseProgressLine(*step.token).has_value());
    output.remove_prefix(step.consumed);
  }
  return f.Text();
}

Executor::Executor(BinPaths bins) : bins_(std::move(bins)) {}

Executor Executor::Lowered() const {
  Executor e(bins_);
  e.low_ = true;
  return e;
}

RunHandle Executor::Run(std::vector<std::string> args, double totalDuration) const {
  auto proc = std::make_shared<platform::Process>(platform::Capture::Stderr);
  RunHandle h;
  h.Cancel = [proc] { proc->Kill(); };
  h.Suspend = [proc](bool on) { return on ? proc->Suspend() : proc->Resume(); };
  h.ProgressQueue = std::make_shared<BoundedQueue<Progress>>(16);
  h.Lines = std::make_shared<BoundedQueue<std::string>>(512);
  h.Err = std::make_shared<BoundedQueue<Error>>(1);

  auto failEarly = [&h](Error e) {
    h.Cancel();
    h.ProgressQueue->Close();
    h.Lines->Close();
    h.Err->Offer(std::move(e));
    h.Err->Close();
    return h;
  };
  if (auto s = proc->OpenPipe(); !s) return failEarly(Error::Wrap("stderr pipe", s.error()));
  if (low_) proc->LowerPriority();
  if (auto s = proc->Start(bins_.FFmpeg, args); !s)
    return failEarly(Error::Wrap("start ffmpeg", s.error()));

  Queues q{h.ProgressQueue, h.Lines, h.Err};
  try {
    std::thread([proc, totalDuration, q] { readRun(*proc, totalDuration, q); }).detach();
  } catch (const std::system_error& e) {
    // No reader, so nobody would drain the pipe or reap the child: end it here.
    proc->Kill();
    (void)proc->Wait();
    return failEarly(Error::Wrap("start ffmpeg", Error(fmt::format("reader thread: {}", e.what()))));
  }
  return h;
}

SyncResult Executor::RunSync(const std::vector<std::string>& args,
                             std::chrono::milliseconds limit) const {
  return runBlocking(bins_.FFmpeg, args, limit);
}

SplitResult Executor::RunSplit(const std::vector<std::string>& args, std::size_t maxStdout,
                               std::chrono::milliseconds limit) const {
  return runSplit(bins_.FFmpeg, args, maxStdout, limit);
}

SyncResult Executor::Probe(const std::vector<std::string>& args,
                           std::chrono::milliseconds limit) const {
  return runBlocking(bins_.FFprobe, args, limit);
}

}  // namespace cw::ffmpeg
