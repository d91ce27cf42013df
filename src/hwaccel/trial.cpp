#include "hwaccel/trial.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

#include "ffmpeg/args.hpp"
#include "common/i18n.hpp"
#include "common/text.hpp"
#include "platform/process.hpp"

namespace cw::hwaccel {
namespace {

// Only the first lines matter; the rest of a chatty run is read and dropped.
constexpr std::size_t kKeptOutput = 16 * 1024;

// A picture large enough for every encoder's minimum size, in 16-pixel blocks.
constexpr std::string_view kPicture = "color=c=black:s=256x256:r=25";

std::vector<std::string> commonHead() {
  return {"-hide_banner", "-nostdin", "-loglevel", "error"};
}

void appendPictureToNull(std::vector<std::string>& args) {
  args.insert(args.end(), {"-f", "lavfi", "-i", std::string(kPicture), "-frames:v", "1"});
}

struct run {
  platform::Process proc{platform::Capture::Combined};
  std::string output;     // the reader thread's alone
  Verdict verdict;        // guarded by the batch's mutex
  bool finished = false;  // guarded by the batch's mutex
  bool timedOut = false;  // guarded by the batch's mutex
};

// Shared with the reader threads, so that a reader left behind (a child stuck in the kernel
// that even a kill does not end at once) can outlive the call.
struct batch {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::shared_ptr<run>> runs;  // fixed once the readers start

  void finish(run& r, Verdict v) {
    std::lock_guard lock(mu);
    r.verdict = std::move(v);
    r.finished = true;
    cv.notify_all();
  }
  bool allDone() const {
    for (const auto& r : runs)
      if (!r->finished) return false;
    return true;
  }
};

// How long killed runs get to be reaped before the call gives up waiting for them.
constexpr std::chrono::milliseconds kReapGrace{500};

void readToEnd(run& r) {
  std::string chunk(8192, '\0');
  for (;;) {
    auto n = r.proc.Read(chunk.data(), chunk.size());
    if (!n || *n == 0) break;
    if (r.output.size() < kKeptOutput)
      r.output.append(chunk.data(), std::min(*n, kKeptOutput - r.output.size()));
  }
  r.proc.ClosePipe();
}

}  // namespace

std::string firstErrorLine(std::string_view output) {
  for (const auto& raw : text::SplitLines(output)) {
    std::string_view line = raw;
    // "[h264_nvenc @ 0x55b1db7e8e80] Cannot load libcuda.so.1"
    while (line.starts_with('[')) {
      auto close = line.find("] ");
      if (close == std::string_view::npos || line.substr(0, close).find(" @ ") == std::string_view::npos)
        break;
      line.remove_prefix(close + 2);
    }
    std::string text = text::Trim(line);
    if (!text.empty()) return text;
  }
  return {};
}

std::string timeoutReason(std::chrono::milliseconds limit) {
  return i18n::Tr(i18n::Msg::TrialTimeout, static_cast<double>(limit.count()) / 1000.0);
}

std::vector<Verdict> runTrials(const std::string& program,
                               const std::vector<std::vector<std::string>>& argLists,
                               std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto b = std::make_shared<batch>();
  for (std::size_t i = 0; i < argLists.size(); ++i) b->runs.push_back(std::make_shared<run>());
  std::vector<std::thread> readers(argLists.size());

  for (std::size_t i = 0; i < argLists.size(); ++i) {
    run& r = *b->runs[i];
    // The tries run while the window draws its first frames (and the user may be encoding):
    // they yield to both.
    r.proc.LowerPriority();
    auto started = r.proc.OpenPipe();
    if (started) started = r.proc.Start(program, argLists[i]);
    if (!started) {
      b->finish(r, Verdict{false, started.error().message()});
      continue;
    }
    try {
      readers[i] = std::thread([b, rp = b->runs[i], limit] {
        run& mine = *rp;
        readToEnd(mine);
        auto st = mine.proc.Wait();
        bool timedOut = false;
        {
          std::lock_guard lock(b->mu);
          timedOut = mine.timedOut;
        }
        Verdict v;
        if (timedOut) {
          v.Reason = timeoutReason(limit);
        } else if (st) {
          v.Ok = true;
        } else {
          v.Reason = firstErrorLine(mine.output);
          if (v.Reason.empty()) v.Reason = st.error().message();
        }
        b->finish(mine, std::move(v));
      });
    } catch (const std::system_error& e) {
      // No thread to read it: end the child here rather than leave it unread.
      r.proc.Kill();
      (void)r.proc.Wait();
      b->finish(r, Verdict{false, fmt::format("reader thread: {}", e.what())});
    }
  }

  std::vector<Verdict> out(argLists.size());
  {
    std::unique_lock lock(b->mu);
    if (!b->cv.wait_until(lock, deadline, [&] { return b->allDone(); })) {
      for (auto& r : b->runs) {
        if (r->finished) continue;
        r->timedOut = true;
        r->proc.Kill();
      }
      b->cv.wait_until(lock, std::chrono::steady_clock::now() + kReapGrace,
                       [&] { return b->allDone(); });
    }
    for (std::size_t i = 0; i < argLists.size(); ++i) {
      run& r = *b->runs[i];
      out[i] = r.finished ? r.verdict : Verdict{false, timeoutReason(limit)};
    }
  }
  for (std::size_t i = 0; i < readers.size(); ++i) {
    if (!readers[i].joinable()) continue;
    bool finished = false;
    {
      std::lock_guard lock(b->mu);
      finished = b->runs[i]->finished;
    }
    // A reader still waiting on its killed child keeps the batch alive and ends with it.
    if (finished) {
      readers[i].join();
    } else {
      readers[i].detach();
    }
  }
  return out;
}

std::vector<std::string> encoderTrialArgs(const std::string& encoder) {
  std::vector<std::string> args = commonHead();
  bool vaapi = ffmpeg::isVaapiEncoder(encoder);
  if (vaapi) args.insert(args.end(), {"-vaapi_device", std::string(ffmpeg::kVaapiDevice)});
  appendPictureToNull(args);
  if (vaapi) args.insert(args.end(), {"-vf", std::string(ffmpeg::kVaapiUpload)});
  args.insert(args.end(), {"-c:v", encoder, "-f", "null", "-"});
  return args;
}

std::vector<std::string> acceleratorTrialArgs(const std::string& accel) {
  std::vector<std::string> args = commonHead();
  args.insert(args.end(), {"-init_hw_device", accel});
  appendPictureToNull(args);
  args.insert(args.end(), {"-f", "null", "-"});
  return args;
}

Verifier::Verifier(std::string ffmpeg, std::chrono::milliseconds limit)
    : ffmpeg_(std::move(ffmpeg)), limit_(limit) {}

Verifier::Verdicts Verifier::Check(const std::vector<std::string>& encoders,
                                   const std::vector<std::string>& accels) {
  std::vector<std::vector<std::string>> argLists;
  std::vector<std::promise<Verdict>> promises;
  std::vector<std::pair<std::string, std::shared_future<Verdict>>> encFutures, accFutures;
  {
    std::lock_guard lock(mu_);
    auto plan = [&](kept& k, const std::vector<std::string>& names, auto argsOf, auto& futures) {
      for (const auto& n : names) {
        auto it = k.find(n);
        if (it == k.end()) {
          promises.emplace_back();
          it = k.emplace(n, promises.back().get_future().share()).first;
          argLists.push_back(argsOf(n));
        }
        futures.emplace_back(n, it->second);
      }
    };
    plan(encoders_, encoders, encoderTrialArgs, encFutures);
    plan(accelerators_, accels, acceleratorTrialArgs, accFutures);
  }
  if (!argLists.empty()) {
    auto verdicts = runTrials(ffmpeg_, argLists, limit_);
    for (std::size_t i = 0; i < promises.size(); ++i) promises[i].set_value(std::move(verdicts[i]));
  }
  Verdicts out;
  for (auto& [n, f] : encFutures) out.Encoders[n] = f.get();
  for (auto& [n, f] : accFutures) out.Accelerators[n] = f.get();
  return out;
}

void Verifier::Forget() {
  std::lock_guard lock(mu_);
  encoders_.clear();
  accelerators_.clear();
}

}  // namespace cw::hwaccel
