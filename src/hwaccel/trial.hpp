#pragma once

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace cw::hwaccel {

/// The outcome of one try.
struct Verdict {
  bool Ok = false;
  std::string Reason;  // the first error line of a failed try; "" when it worked
};

/// How long one try may take before it is killed and counted unavailable.
inline constexpr std::chrono::milliseconds kTrialLimit{3000};

/// The first non-blank line of a failed run's output, without the "[name @ 0x...] " tags
/// ffmpeg puts in front of a component's messages.
std::string firstErrorLine(std::string_view output);

/// The reason of a try killed at its limit.
std::string timeoutReason(std::chrono::milliseconds limit);

/// Runs `program` once per argument list, all at once, and waits for every run: a run that
/// ends with exit code 0 is Ok; one that fails gives its first error line (else its exit
/// status); one still running when `limit` has passed since the start is killed and gives
/// timeoutReason. Never throws; any thread.
std::vector<Verdict> runTrials(const std::string& program,
                               const std::vector<std::vector<std::string>>& argLists,
                               std::chrono::milliseconds limit);

/// The arguments of one encoder's try: a one-frame encode of a generated picture to the null
/// muxer, with the device and upload filter a VAAPI encoder needs.
std::vector<std::string> encoderTrialArgs(const std::string& encoder);

/// The arguments of one decode accelerator's try: its device initialised, then a one-frame run
/// of a generated picture to the null muxer.
std::vector<std::string> acceleratorTrialArgs(const std::string& accel);

/// Tries encoders and accelerators with one ffmpeg, at most once each until Forget: the results
/// are kept for the session. Calls may overlap from any threads: each runs the tries nobody has
/// started yet as one parallel batch, and waits for those another call already runs.
class Verifier {
 public:
  explicit Verifier(std::string ffmpeg, std::chrono::milliseconds limit = kTrialLimit);

  /// Verdicts for the named encoders and accelerators; those not tried yet are tried now, all
  /// in one parallel batch.
  struct Verdicts {
    std::map<std::string, Verdict> Encoders;
    std::map<std::string, Verdict> Accelerators;
  };
  Verdicts Check(const std::vector<std::string>& encoders, const std::vector<std::string>& accels);

  /// Drops the kept results, so that the next Check tries everything again.
  void Forget();

 private:
  const std::string ffmpeg_;
  const std::chrono::milliseconds limit_;
  using kept = std::map<std::string, std::shared_future<Verdict>>;
  std::mutex mu_;
  kept encoders_;      // guarded by mu_; a try under way is a future not yet ready
  kept accelerators_;  // guarded by mu_
};

}  // namespace cw::hwaccel
