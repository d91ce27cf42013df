#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace cw::cli {

/// The K-th (1-based) of N disjoint parts of a job list.
struct Shard {
  std::uint32_t Index = 1;
  std::uint32_t Count = 1;
};

/// Reads "K/N" with 1 <= K <= N <= 100000.
Result<Shard> ParseShard(std::string_view text);

/// 64-bit FNV-1a of the bytes: the same on every machine and build, unlike std::hash.
std::uint64_t Fnv1a(std::string_view bytes);

/// Whether the job writing `output` belongs to `shard`: its hash modulo N picks the part, so
/// N machines given the same list each take their own jobs without talking to each other.
bool InShard(std::string_view output, const Shard& shard);

/// The positions in `outputs` that belong to `shard`, in list order.
std::vector<std::size_t> SelectShard(const std::vector<std::string>& outputs, const Shard& shard);

}  // namespace cw::cli
