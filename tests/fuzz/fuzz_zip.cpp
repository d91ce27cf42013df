// Unpacking the tools archive into a temporary data folder: whatever the archive holds, nothing
// but the two tools may appear, and only inside the tools folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/log.hpp"
#include "config/config.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path& root() {
  static const fs::path r = [] {
    std::string tmpl = (fs::temp_directory_path() / "cw-fuzz-zip-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return fs::path(tmpl);
  }();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path dataDir = root() / "data";
  fs::remove_all(root());
  fs::create_directories(dataDir);
  cw::config::Config c;
  c.dir = dataDir.string();
  cw::log::Capture quiet;  // keeps the per-entry lines off the console
  auto out = c.ExtractZip(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& e : fs::recursive_directory_iterator(root())) {
    fs::path rel = fs::relative(e.path(), root());
    if (rel != "data" && rel != "data/bin" && rel != "data/bin/ffmpeg" && rel != "data/bin/ffprobe")
      __builtin_trap();
  }
  if (!out.Paths.FFmpeg.empty() && !fs::exists(out.Paths.FFmpeg)) __builtin_trap();
  if (!out.Paths.FFprobe.empty() && !fs::exists(out.Paths.FFprobe)) __builtin_trap();
  return 0;
}
