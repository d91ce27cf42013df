#pragma once

// Runs the built clipwright-cli as a child, the way a user's shell would, with a data folder of
// the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "standin/standin.hpp"

namespace cw::cli::test {

/// clipwright-cli beside the stand-in tool (the build folder).
inline std::string CliProgram() {
  auto p = cw::test::StandinBinary().parent_path();
#ifdef _WIN32
  return platform::PathToUtf8(p / "clipwright-cli.exe");
#else
  return platform::PathToUtf8(p / "clipwright-cli");
#endif
}

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;

  /// The standard output's lines parsed as JSON; a line that is not JSON fails the test.
  std::vector<Json> JsonLines() const {
    std::vector<Json> lines;
    std::size_t at = 0;
    while (at < out.size()) {
      auto nl = out.find('\n', at);
      if (nl == std::string::npos) nl = out.size();
      const std::string line = out.substr(at, nl - at);
      at = nl + 1;
      if (line.empty()) continue;
      auto j = ParseJson(line);
      EXPECT_TRUE(j.has_value()) << "not a JSON line: " << line;
      if (j) lines.push_back(*j);
    }
    return lines;
  }
};

/// Runs clipwright-cli with `args` to its end; the data folder is $XDG_CONFIG_HOME as the test
/// process has it.
inline CliRun RunCli(const std::vector<std::string>& args) {
  CliRun r;
  platform::Process p(platform::Capture::Separate);
  if (auto st = p.OpenPipe(); !st) {
    ADD_FAILURE() << st.error().message();
    return r;
  }
  if (auto st = p.Start(CliProgram(), args); !st) {
    ADD_FAILURE() << "starting " << CliProgram() << ": " << st.error().message();
    return r;
  }
  std::thread errReader([&] {
    char buf[4096];
    while (true) {
      auto n = p.ReadError(buf, sizeof buf);
      if (!n || *n == 0) break;
      r.err.append(buf, *n);
    }
  });
  char buf[4096];
  while (true) {
    auto n = p.Read(buf, sizeof buf);
    if (!n || *n == 0) break;
    r.out.append(buf, *n);
  }
  errReader.join();
  auto st = p.Wait();
  if (st) {
    r.status = 0;
  } else if (st.error().message().starts_with("exit status ")) {
    r.status = std::stoi(st.error().message().substr(12));
  }
  return r;
}

}  // namespace cw::cli::test
