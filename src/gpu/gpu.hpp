#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "ffmpeg/executor.hpp"
#include "gpu/encoders.hpp"
#include "gpu/names.hpp"

namespace cw::gpu {

/// One adapter, or the processor entry (vendor "cpu"), with the encoders of its vendor.
struct GPUInfo {
  std::string Name;
  std::string Vendor;  // "nvidia", "intel", "amd", "unknown" (placeholder) or "cpu"
  std::vector<EncoderCap> Encoders;
};

/// {"name","vendor","encoders"}; an empty encoder list is written as null.
Json ToJson(const GPUInfo& info);
/// The whole inventory as a JSON array.
Json ToJson(const std::vector<GPUInfo>& infos);

/// What detection needs of the process runner: run ffmpeg to its end with these arguments.
/// An empty function stands for "no ffmpeg".
using ffmpegExecutor = std::function<ffmpeg::SyncResult(const std::vector<std::string>&)>;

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

/// Adapters guessed from the encoders of a fresh "ffmpeg -encoders" run; empty when it fails.
std::vector<gpuName> ffmpegFallback(const ffmpegExecutor& exec);

/// The adapters found by `sources` (else guessed from the encoder listing, else one
/// "Unknown GPU"), each with its vendor's encoders, and the processor entry last. Never fails;
/// runs the tools on the calling thread and keeps nothing.
std::vector<GPUInfo> DetectGPUs(const ffmpegExecutor& exec, const Sources& sources);

/// The application's executor seen as an ffmpegExecutor; empty when `exec` is null. The
/// executor must outlive the returned function.
inline ffmpegExecutor RunnerOf(const ffmpeg::Executor* exec) {
  if (exec == nullptr) return {};
  return [exec](const std::vector<std::string>& args) { return exec->RunSync(args); };
}

/// DetectGPUs with this platform's sources; `exec` may be null (no ffmpeg was found).
inline std::vector<GPUInfo> DetectGPUs(const ffmpeg::Executor* exec) {
  return DetectGPUs(RunnerOf(exec), PlatformSources());
}

}  // namespace cw::gpu
