// GetInfo once on a file, as the page's request does:
//   cw_bench_probe <ffprobe> <file>   -> exit 0 when the report was read.
#include <cstdio>

#include "media/probe.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cw_bench_probe <ffprobe> <file>\n");
    return 2;
  }
  cw::ffmpeg::Executor ex({"", argv[1]});
  auto info = cw::media::GetInfo(ex, argv[2]);
  if (!info) {
    std::fprintf(stderr, "%s\n", info.error().message().c_str());
    return 1;
  }
  return info->Streams && !info->Streams->empty() ? 0 : 1;
}
