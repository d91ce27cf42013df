#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace cw::gpu::fixtures {

/// The bytes of a file under tests/fixtures/gpu, line ends untouched.
inline std::string Fixture(const std::string& rel) {
  std::string path = std::string(CW_FIXTURES_DIR) + "/gpu/" + rel;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << path;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace cw::gpu::fixtures
