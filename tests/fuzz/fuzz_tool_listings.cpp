// The "-encoders" and "-hwaccels" listings of ffmpeg.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hwaccel/catalogue.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto encoders = cw::hwaccel::encodersFrom(in);
  // The "-hwaccels" lines are taken once and read for both Linux and Windows, so one input covers
  // both platforms; only the Linux result is also serialised.
  auto methods = cw::hwaccel::methodLines(in);
  auto accels = cw::hwaccel::acceleratorsFrom(methods, cw::hwaccel::Os::Linux);
  (void)cw::hwaccel::acceleratorsFrom(methods, cw::hwaccel::Os::Windows);
  (void)cw::DumpJson(cw::hwaccel::ToJson(encoders));
  (void)cw::DumpJson(cw::hwaccel::ToJson(accels));
  return 0;
}
