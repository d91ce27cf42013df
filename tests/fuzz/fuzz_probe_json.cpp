// ffprobe's JSON report read into media info, and its JSON form read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.hpp"
#include "media/probe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto json = cw::ParseJson(cw::SanitizeUtf8(in));
  if (!json) return 0;
  auto info = cw::media::MediaInfoFromJson(*json);
  if (!info) return 0;
  (void)info->GetDurationSeconds();
  auto again = cw::ParseJson(cw::DumpJson(cw::media::ToJson(*info)));
  if (!again) __builtin_trap();
  auto back = cw::media::MediaInfoFromJson(*again);
  // The JSON written from the parsed info must read back as an equal record; a failure at either
  // step traps so the fuzzer keeps the input.
  if (!back || !(*back == *info)) __builtin_trap();
  return 0;
}
