// One hardware detection as the settings page's first visit makes it, with its result printed as
// JSON: the adapter inventory with its encoder tries and the accelerator list with its tries, the
// two requests side by side, through a fresh detector (nothing kept from an earlier run).
// Usage: bench_gpu FFMPEG [ROOT]   (ROOT: a file-system root for the Linux source instead of /)
#include <cstdio>
#include <string>
#include <thread>

#include "common/json.hpp"
#include "common/log.hpp"
#include "ffmpeg/executor.hpp"
#include "gpu/gpu.hpp"
#include "gpu/linux_sources.hpp"
#include "hwaccel/detector.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_gpu FFMPEG [ROOT]\n");
    return 2;
  }
  auto ex = std::make_shared<const cw::ffmpeg::Executor>(cw::ffmpeg::BinPaths{argv[1], ""});
  auto detector = cw::hwaccel::NewDetector(ex);
  std::vector<cw::gpu::GPUInfo> infos;
  cw::Result<std::vector<cw::hwaccel::Accelerator>> accels = cw::Fail("not run");
  {
    cw::log::Capture quiet;  // the "[gpu]" lines are not what is measured
    std::thread other([&] { accels = detector->DetectAccelerators(); });
    auto sources = argc > 2 ? cw::gpu::LinuxSources(argv[2]) : cw::gpu::PlatformSources();
    infos = cw::gpu::DetectGPUs(cw::gpu::RunnerOf(ex.get()), sources,
                                cw::gpu::VerifierOf(detector.get()));
    other.join();
  }
  cw::Json out = cw::Json::object();
  out["gpus"] = cw::gpu::ToJson(infos);
  out["accelerators"] = accels ? cw::hwaccel::ToJson(*accels) : cw::Json(accels.error().message());
  std::string text = cw::DumpJson(out);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
