#include "cli/shard.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

namespace cw::cli {
namespace {

TEST(CliShard, ReadsKOfN) {
  const struct {
    const char* text;
    std::uint32_t k, n;  // n 0: refused
  } cases[] = {
      {"1/1", 1, 1}, {"2/5", 2, 5}, {"5/5", 5, 5}, {"0/5", 0, 0},  {"6/5", 0, 0}, {"1/0", 0, 0},
      {"1-5", 0, 0}, {"/5", 0, 0},  {"1/", 0, 0},  {" 1/5", 0, 0}, {"-1/5", 0, 0}, {"1/100001", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = ParseShard(c.text);
    if (c.n == 0) {
      EXPECT_FALSE(s.has_value());
      continue;
    }
    ASSERT_TRUE(s.has_value()) << s.error().message();
    EXPECT_EQ(s->Index, c.k);
    EXPECT_EQ(s->Count, c.n);
  }
}

TEST(CliShard, TheHashIsFnv1aOnEveryMachine) {
  // The published FNV-1a 64-bit test vectors: another build must pick the same parts.
  EXPECT_EQ(Fnv1a(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(Fnv1a("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(Fnv1a("foobar"), 0x85944171f73967e8ull);
}

TEST(CliShard, OneToFivePartsCoverEveryJobExactlyOnce) {
  std::vector<std::string> outputs;
  for (int i = 0; i < 300; ++i) outputs.push_back(fmt::format("/srv/out/clip {:03}_H264.mp4", i));
  outputs.push_back("/srv/out/clip 000_H264.mp4");  // the same output twice goes to one part
  for (std::uint32_t n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    std::map<std::size_t, int> taken;
    std::vector<std::size_t> sizes;
    for (std::uint32_t k = 1; k <= n; ++k) {
      auto part = SelectShard(outputs, {k, n});
      sizes.push_back(part.size());
      for (auto i : part) ++taken[i];
    }
    EXPECT_EQ(taken.size(), outputs.size());
    for (const auto& [i, times] : taken) EXPECT_EQ(times, 1) << outputs[i];
    EXPECT_EQ(InShard(outputs.front(), {1, n}), InShard(outputs.back(), {1, n}));
    // Each part gets a fair share; 300 names over at most five parts leave none empty.
    for (auto size : sizes) EXPECT_GT(size, 0u);
  }
}

}  // namespace
}  // namespace cw::cli
