/*
 * Turns a "K/N" text into a Shard and gives each job to exactly one of N parts by hashing its
 * output path with 64-bit FNV-1a. The part depends only on the path's bytes and N, so the same
 * path always lands in the same part.
 */
#include "cli/shard.hpp"

#include <fmt/format.h>

#include <charconv>

namespace cw::cli {
namespace {

constexpr std::uint32_t kMaxShards = 100000;

bool readWhole(std::string_view text, std::uint32_t& out) {
  if (text.empty()) return false;
  // from_chars on an unsigned type refuses a leading space, sign or minus and reports overflow,
  // and the end check refuses trailing text, so " 1/5", "-1/5" and "1/5x" fail.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

Result<Shard> ParseShard(std::string_view text) {
  const auto slash = text.find('/');
  Shard s;
  if (slash == std::string_view::npos || !readWhole(text.substr(0, slash), s.Index) ||
      !readWhole(text.substr(slash + 1), s.Count))
    return Fail(fmt::format("shard \"{}\" is not K/N", text));
  if (s.Count < 1 || s.Count > kMaxShards || s.Index < 1 || s.Index > s.Count)
    return Fail(fmt::format("shard \"{}\" needs 1 <= K <= N <= {}", text, kMaxShards));
  return s;
}

std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t digest = 0xcbf29ce484222325ull;
  for (unsigned char ch : bytes) {
    digest ^= ch;
    digest *= 0x100000001b3ull;
  }
  return digest;
}

bool InShard(std::string_view output, const Shard& shard) {
  // Index is 1-based, hence the -1. With N = 3, a hash whose remainder is 0 belongs to part 1/3.
  return Fnv1a(output) % shard.Count == shard.Index - 1;
}

std::vector<std::size_t> SelectShard(const std::vector<std::string>& outputs, const Shard& shard) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (InShard(outputs[i], shard)) out.push_back(i);
  return out;
}

}  // namespace cw::cli
