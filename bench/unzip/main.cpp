// Unpacks a tools archive the way start-up does: the whole archive read into memory, then
// ExtractZip into the tools folder of the given data folder.
#include <cstdio>
#include <string>

#include "config/config.hpp"
#include "platform/fs.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_unzip ARCHIVE DATA_FOLDER\n");
    return 2;
  }
  auto bytes = cw::platform::ReadFile(argv[1]);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message().c_str());
    return 1;
  }
  cw::config::Config c;
  c.dir = argv[2];
  auto paths = c.ExtractZip(*bytes).Paths;
  bool ok = !paths.FFmpeg.empty() && !paths.FFprobe.empty();
  return ok ? 0 : 1;
}
