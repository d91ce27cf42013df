// The configuration file's text; a record read from it is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  cw::config::Config c;
  if (!cw::config::unmarshalConfig(in, c)) return 0;
  cw::config::Config back;
  if (!cw::config::unmarshalConfig(cw::config::marshalConfig(c), back)) __builtin_trap();
  if (back.Theme != c.Theme || back.OutputDir != c.OutputDir || back.NamingRule != c.NamingRule ||
      back.PreferredAccel != c.PreferredAccel || back.FFmpegPath != c.FFmpegPath ||
      back.FFprobePath != c.FFprobePath)
    __builtin_trap();
  return 0;
}
