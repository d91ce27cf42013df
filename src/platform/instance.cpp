#include <cstdint>

#include <fmt/format.h>

#include "platform/instance.hpp"

namespace cw::platform {

std::string InstanceName(std::string_view user, std::string_view dataDir) {
  std::string who;
  for (char c : user) {
    const bool unsafe = c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
    who += unsafe ? '_' : c;
  }
  // FNV-1a: stable across builds and platforms, which std::hash is not.
  std::uint64_t digest = 0xcbf29ce484222325ull;
  for (char c : dataDir) {
    digest ^= static_cast<unsigned char>(c);
    digest *= 0x100000001b3ull;
  }
  return fmt::format("clipwright-{}-{:016x}", who, digest);
}

}  // namespace cw::platform
