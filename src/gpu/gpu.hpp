#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "ffmpeg/executor.hpp"
#include "gpu/encoders.hpp"
#include "gpu/names.hpp"
#include "hwaccel/detector.hpp"

namespace cw::gpu {

/// One adapter, or the processor entry (vendor "cpu"), with the encoders of its vendor.
struct GPUInfo {
  std::string Name;
  std::string Vendor;  // "nvidia", "intel", "amd", "unknown" (placeholder) or "cpu"
  std::vector<EncoderCap> Encoders;
  bool Guessed = false;  // guessed from the encoder listing, as no adapter source answered
};

/// {"name","vendor","encoders","guessed"}; an empty encoder list is written as null.
Json ToJson(const GPUInfo& info);
/// The whole inventory as a JSON array.
Json ToJson(const std::vector<GPUInfo>& infos);

/// What detection needs of the process runner: run ffmpeg to its end with these arguments.
/// An empty function stands for "no ffmpeg".
using ffmpegExecutor = std::function<ffmpeg::SyncResult(const std::vector<std::string>&)>;

/// What detection needs of the encoder tries: the verdict of each named encoder. An empty
/// function stands for "nothing can be tried" (every hardware encoder unavailable).
using encoderVerifier =
    std::function<std::map<std::string, hwaccel::Verdict>(const std::vector<std::string>&)>;

/// One adapter source: its name for the log and the call that lists its adapters (empty on
/// any failure).
struct AdapterSource {
  std::string Name;
  std::function<std::vector<gpuName>()> List;
};

/// Where detection looks: adapter sources in the order tried, and the processor's name.
struct Sources {
  std::vector<AdapterSource> Adapters;
  std::function<std::string()> CPUName;
};

/// The real sources of this platform.
Sources PlatformSources();

/// The first source's adapters that yields any, logging each source tried; empty when none.
std::vector<gpuName> detectGPUNames(const std::vector<AdapterSource>& sources);

/// Adapters guessed from an encoder listing: "NVIDIA GPU" for an NVENC encoder, "Intel GPU"
/// for a QSV one (on Linux also for a VAAPI one), "AMD GPU" for an AMF one.
std::vector<gpuName> guessFromListing(std::string_view listing, hwaccel::Os os = hwaccel::kHostOs);

/// Adapters guessed from the encoders of a fresh "ffmpeg -encoders" run; empty when it fails.
std::vector<gpuName> ffmpegFallback(const ffmpegExecutor& exec);

/// The adapters found by `sources`, each with its vendor's encoders and the processor entry
/// last. A hardware encoder is available only when the listing names it and `verify` says its
/// try worked; otherwise it carries the reason. When no source answers, adapters are guessed
/// from the listing, marked so, and keep only their available encoders; a guessed adapter left
/// with none is dropped, so with nothing verified only the processor entry remains. Without a
/// listing, one "Unknown GPU" stands for the adapters. Never fails; runs the tools on the
/// calling thread.
std::vector<GPUInfo> DetectGPUs(const ffmpegExecutor& exec, const Sources& sources,
                                const encoderVerifier& verify, hwaccel::Os os = hwaccel::kHostOs);

/// The application's executor seen as an ffmpegExecutor; empty when `exec` is null. The
/// executor must outlive the returned function.
inline ffmpegExecutor RunnerOf(const ffmpeg::Executor* exec) {
  if (exec == nullptr) return {};
  return [exec](const std::vector<std::string>& args) { return exec->RunSync(args); };
}

/// The detector's tries seen as an encoderVerifier; empty when `d` is null. The detector must
/// outlive the returned function.
inline encoderVerifier VerifierOf(const hwaccel::Detector* d) {
  if (d == nullptr) return {};
  return [d](const std::vector<std::string>& names) { return d->VerifyEncoders(names); };
}

/// DetectGPUs with this platform's sources; `exec` and `d` may be null (no ffmpeg was found).
inline std::vector<GPUInfo> DetectGPUs(const ffmpeg::Executor* exec, const hwaccel::Detector* d) {
  return DetectGPUs(RunnerOf(exec), PlatformSources(), VerifierOf(d));
}

}  // namespace cw::gpu
