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
constexpr std::size_t kTailPieces = 5;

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

  void Add(std::string_view token) {
    std::string text(token);
    if (auto p = parseProgressLine(text)) {
      completeProgress(*p, total_);
      snapshots_.push_back(std::move(*p));
    }
    lines_.push_back(std::move(text));
    if (Full()) Flush();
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
  TailText captured(kTailPieces);
  Batcher batch(totalDuration, q);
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
        if (!discarding) batch.Add(step.token->substr(0, kMaxLineBytes));
        discarding = false;
        start += step.consumed;
        scanned = 0;
        continue;
      }
      scanned = pending.size();
      // Cut an over-long line and drop the rest of it as it arrives, so the pipe is always
      // drained and the child never blocks on it.
      if (!discarding && pending.size() > kMaxLineBytes) {
        batch.Add(pending.substr(0, kMaxLineBytes));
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
    if (!n || *n == 0) {
      eof = true;
    } else {
      captured.Append(std::string_view(buf.data() + old, *n));
    }
  }
  q.progress->Close();
  q.lines->Close();
  proc.ClosePipe();

  if (auto st = proc.Wait(); !st) {
    q.err->Send(Error(fmt::format("{}\nffmpeg stderr:\n{}", st.error().message(),
                                  captured.Tail()),
                      st.error()));
  }
  q.err->Close();
}

SyncResult readBlocking(platform::Process& proc);

SyncResult runBlocking(const std::string& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds limit) {
  platform::Process proc(platform::Capture::Combined);
  if (auto s = proc.OpenPipe(); !s) return {"", s.error()};
  if (auto s = proc.Start(program, args); !s) return {"", s.error()};
  Watchdog watchdog;
  if (auto s = watchdog.Start(proc, limit); !s) return {"", s.error()};  // the child is killed
  SyncResult out = readBlocking(proc);
  watchdog.Stop();
  if (watchdog.Fired()) {
    out.Err = Error(fmt::format("timed out after {} s", std::chrono::duration<double>(limit).count()));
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

TailText::TailText(std::size_t pieces, std::size_t trimAt)
    : pieces_(pieces), minTrim_(trimAt), trimAt_(trimAt) {}

void TailText::Append(std::string_view data) {
  text_.append(data);
  if (text_.size() < trimAt_ || pieces_ == 0) return;
  // Drop everything up to the LF that still has pieces_ - 1 LFs behind it: the last pieces_
  // pieces lie wholly after it.
  std::size_t lfs = 0;
  for (std::size_t i = text_.size(); i-- > 0;) {
    if (text_[i] == '\n' && ++lfs == pieces_) {
      text_.erase(0, i + 1);
      break;
    }
  }
  // Doubling keeps the backward scans linear in the bytes appended.
  trimAt_ = std::max(2 * text_.size(), minTrim_);
}

std::string TailText::Tail() const { return tailLines(text_, pieces_); }

ScanStep scanLinesOrCR(std::string_view data, bool atEOF, std::size_t scanned) {
  for (std::size_t i = std::min(scanned, data.size()); i < data.size(); ++i) {
    if (data[i] == '\n' || data[i] == '\r') return {i + 1, data.substr(0, i)};
  }
  if (atEOF && !data.empty()) return {data.size(), data};
  return {0, std::nullopt};
}

std::string tailLines(std::string_view text, std::size_t n) {
  // The start of the last n pieces: just after the n-th LF from the end, or the whole text.
  std::size_t begin = 0;
  std::size_t lfs = 0;
  if (n == 0) {
    begin = text.size();
  } else {
    for (std::size_t i = text.size(); i-- > 0;) {
      if (text[i] == '\n' && ++lfs == n) {
        begin = i + 1;
        break;
      }
    }
  }
  std::size_t end = text.size();
  while (begin < end && isTrimSpace(text[begin])) ++begin;
  while (end > begin && isTrimSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

Executor::Executor(BinPaths bins) : bins_(std::move(bins)) {}

RunHandle Executor::Run(std::vector<std::string> args, double totalDuration) const {
  auto proc = std::make_shared<platform::Process>(platform::Capture::Stderr);
  RunHandle h;
  h.Cancel = [proc] { proc->Kill(); };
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

SyncResult Executor::Probe(const std::vector<std::string>& args,
                           std::chrono::milliseconds limit) const {
  return runBlocking(bins_.FFprobe, args, limit);
}

}  // namespace cw::ffmpeg
