// The "-encoders" and "-hwaccels" listings of ffmpeg.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hwaccel/catalogue.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto encoders = cw::hwaccel::encodersFrom(in);
  auto accels = cw::hwaccel::acceleratorsFrom(in);
  (void)cw::DumpJson(cw::hwaccel::ToJson(encoders));
  (void)cw::DumpJson(cw::hwaccel::ToJson(accels));
  return 0;
}
