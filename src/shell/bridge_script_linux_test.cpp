// The bridge script's Windows transport, run in Node's V8 against the shell's real message
// router: what the page posts is routed, and the replies settle the page's calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "common/json.hpp"
#include "common/log.hpp"
#include "shell/bridge_script.hpp"
#include "shell/web_channel.hpp"

namespace cw::shell {
namespace {

namespace fs = std::filesystem;

// Runs a shell command through popen and returns everything it wrote to stdout. The result is
// empty when popen fails, which makes "command -v node" empty both when node is missing and when
// no shell can be started.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(BridgeScriptTest, WindowsTransportRoundTripThroughTheRouter) {
  // Skipped rather than failed on machines without node.
  if (run("command -v node").empty()) GTEST_SKIP() << "node is not installed";
  log::Capture quiet;
  // The process id in the folder name keeps test runs that happen at the same time from sharing
  // files.
  fs::path dir = fs::temp_directory_path() / ("cw-bridge-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string harness = std::string(CW_FIXTURES_DIR) + "/shell/webview2-channel.mjs";
  const fs::path script = dir / "bridge.js";
  // Object "App" with Echo and Fails, and the Windows transport, which posts through
  // window.chrome.webview rather than WebKit message handlers.
  std::ofstream(script) << BridgeScript("App", {"Echo", "Fails"}, "windows");

  // First node run: the fixture script prints what the page posted, as a JSON array of message
  // texts.
  auto posted = ParseJson(run("node " + harness + " " + script.string()));
  ASSERT_TRUE(posted && posted->is_array()) << "the page posted nothing readable";

  Binding b;
  b.Name = "App";
  b.Methods["Echo"] = Bind<std::string>("Echo", [](std::string s) -> Json { return s; });
  b.Methods["Fails"] = Bind<>("Fails", []() -> Status { return Fail("no \"tools\" here"); });
  Dispatcher d(std::move(b));
  std::mutex mu;
  Json replies = Json::array();  // guarded by mu
  int ready = 0;
  for (const auto& m : *posted) {
    ASSERT_TRUE(m.is_string()) << "posted a non-string message";
    std::promise<void> answered;
    // Only call messages carry an "id". The ready and drag notices get no Post reply, so the loop
    // waits only on calls.
    bool call = m.get<std::string>().find("\"id\"") != std::string::npos;
    ChannelHooks hooks;
    hooks.Ready = [&] { ++ready; };
    // Post may run on a request thread, hence the mutex. Each message gets its own hooks and
    // promise, so set_value runs at most once per promise.
    hooks.Post = [&](std::string json) {
      std::lock_guard lock(mu);
      replies.push_back(Json::parse(json));
      answered.set_value();
    };
    RouteWebMessage(d, m.get<std::string>(), hooks);
    if (call) {
      ASSERT_EQ(answered.get_future().wait_for(std::chrono::seconds(30)),
                std::future_status::ready);
    }
  }
  // Exactly one ready notice went through the router.
  EXPECT_EQ(ready, 1);
  ASSERT_EQ(replies.size(), 3u);
  std::ofstream(dir / "replies.json") << DumpJson(replies);

  // Second node run: the saved replies are fed back, and the script prints how each pending call
  // settled.
  auto ended = ParseJson(run("node " + harness + " " + script.string() + " " +
                             (dir / "replies.json").string()));
  fs::remove_all(dir);
  ASSERT_TRUE(ended && ended->is_array() && ended->size() == 3) << "calls did not settle";
  EXPECT_EQ((*ended)[0], Json::parse(R"({"ok":true,"value":"视频 \"a\"\\b"})"));
  EXPECT_EQ((*ended)[1], Json::parse(R"({"ok":false,"error":"no \"tools\" here"})"));
  // A number passed to Echo is refused by argument checking in the router and reaches the page as
  // a plain rejection text.
  EXPECT_EQ((*ended)[2],
            Json::parse(R"({"ok":false,"error":"Echo: argument 1: expected a string, got number"})"));
}

}  // namespace
}  // namespace cw::shell
