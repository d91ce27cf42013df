// One DetectGPUs call, as a settings visit makes it, with its result printed as JSON.
// Usage: bench_gpu FFMPEG [ROOT]   (ROOT: a file-system root for the Linux source instead of /)
#include <cstdio>
#include <string>

#include "common/json.hpp"
#include "common/log.hpp"
#include "ffmpeg/executor.hpp"
#include "gpu/gpu.hpp"
#include "gpu/linux_sources.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_gpu FFMPEG [ROOT]\n");
    return 2;
  }
  cw::ffmpeg::Executor ex({argv[1], ""});
  std::vector<cw::gpu::GPUInfo> infos;
  {
    cw::log::Capture quiet;  // the "[gpu]" lines are not what is measured
    infos = argc > 2 ? cw::gpu::DetectGPUs(cw::gpu::RunnerOf(&ex), cw::gpu::LinuxSources(argv[2]))
                     : cw::gpu::DetectGPUs(&ex);
  }
  std::string out = cw::DumpJson(cw::gpu::ToJson(infos));
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
