// Charset detection of subtitle files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "task/charset.hpp"

// Only asks that charset detection return on arbitrary bytes, empty included; the result is
// discarded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)cw::task::DetectTextCharset(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
