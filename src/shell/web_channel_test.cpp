/*
 * Tests RouteWebMessage with a dispatcher over a two-method object. Well-formed calls come back
 * with their id and the dispatcher's reply. Every malformed or unknown call gets an error reply
 * carrying whatever id could be read. Ready and drag messages reach their hooks without any reply.
 * routeOne waits on a promise, so replies posted from another thread are still caught.
 */
#include "shell/web_channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "common/json.hpp"
#include "common/log.hpp"

namespace cw::shell {
namespace {

// Echo takes and returns one string, and Nothing takes no argument and returns a bare status,
// which is enough to exercise argument checks and ok-only replies.
Binding testObject() {
  Binding b;
  b.Name = "App";
  b.Methods["Echo"] = Bind<std::string>("Echo", [](std::string s) -> Result<std::string> {
    return s;
  });
  b.Methods["Nothing"] = Bind<>("Nothing", []() -> Status { return {}; });
  return b;
}

// Routes one message and returns the one reply it posts (parsed), whichever thread posts it.
Json routeOne(Dispatcher& d, std::string_view text) {
  // Shared ownership keeps the promise alive inside Post even when the reply comes after routeOne
  // has given up waiting.
  auto reply = std::make_shared<std::promise<std::string>>();
  auto got = reply->get_future();
  ChannelHooks hooks;
  hooks.Post = [reply](std::string json) { reply->set_value(std::move(json)); };
  RouteWebMessage(d, text, hooks);
  // The bound turns a missing reply into a test failure instead of a hang.
  if (got.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "no reply for " << text;
    return nullptr;
  }
  auto parsed = ParseJson(got.get());
  EXPECT_TRUE(parsed) << "reply is not JSON";
  return parsed ? *parsed : Json();
}

TEST(WebChannelTest, CallsAreAnsweredWithTheirId) {
  Dispatcher d(testObject());
  Json r = routeOne(d, R"({"id":7,"method":"Echo","params":["视频 \"a\""]})");
  EXPECT_EQ(r["id"], 7);
  EXPECT_EQ(r["reply"]["ok"], true);
  EXPECT_EQ(r["reply"]["value"], "视频 \"a\"");

  r = routeOne(d, R"({"id":8,"method":"Nothing"})");  // params may be left out
  EXPECT_EQ(r["id"], 8);
  // A Status reply carries only ok and no value.
  EXPECT_EQ(r["reply"], Json::parse(R"({"ok":true})"));
}

TEST(WebChannelTest, BadMessagesGetAnErrorReply) {
  log::Capture quiet;
  struct Case {
    const char* text;
    Json id;
    const char* error;
  };
  // Ids that were read before the failure are echoed. A string, negative or fractional id counts
  // as unusable, so those replies have a null id. The last three errors come from the dispatcher,
  // not the router.
  const Case cases[] = {
      {"not json", nullptr, "malformed bridge message"},
      {"[1,2]", nullptr, "malformed bridge message"},
      {R"("a string")", nullptr, "malformed bridge message"},
      {R"({"kind":"reload"})", nullptr, "unknown bridge message kind"},
      {R"({"method":"Echo","params":["x"]})", nullptr, "bridge call without a usable id"},
      {R"({"id":"7","method":"Echo","params":["x"]})", nullptr, "bridge call without a usable id"},
      {R"({"id":-1,"method":"Echo","params":["x"]})", nullptr, "bridge call without a usable id"},
      {R"({"id":1.5,"method":"Echo","params":["x"]})", nullptr, "bridge call without a usable id"},
      {R"({"id":3,"params":["x"]})", 3, "bridge call without a method name"},
      {R"({"id":4,"method":7,"params":["x"]})", 4, "bridge call without a method name"},
      {R"({"id":5,"method":"Echo","params":"x"})", 5, "Echo: arguments must be a list"},
      {R"({"id":6,"method":"Missing","params":[]})", 6, "Missing: no such method"},
      {R"({"id":9,"method":"Echo","params":[42]})", 9,
       "Echo: argument 1: expected a string, got number"},
      {R"({"id":10,"method":"Echo","params":[]})", 10, "Echo: expected 1 argument, got 0"},
  };
  Dispatcher d(testObject());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Json r = routeOne(d, c.text);
    EXPECT_EQ(r["id"], c.id);
    EXPECT_EQ(r["reply"]["ok"], false);
    EXPECT_EQ(r["reply"]["error"], c.error);
  }
  // Past the limits the message is refused before it is parsed.
  Json deep = routeOne(d, R"({"id":11,"method":"Echo","params":[)" + std::string(300000, '[') + "]}");
  // The 300000 opening brackets pass the nesting limit, so the id 11 is never read and comes back
  // null.
  EXPECT_EQ(deep["id"], nullptr);
  EXPECT_EQ(deep["reply"]["error"], "message nested too deeply");
}

TEST(WebChannelTest, ReadyAndDragReachTheirHooksWithoutAReply) {
  Dispatcher d(testObject());
  int ready = 0, drag = 0, posted = 0;
  ChannelHooks hooks;
  hooks.Ready = [&] { ++ready; };
  hooks.Drag = [&] { ++drag; };
  hooks.Post = [&](std::string) { ++posted; };
  RouteWebMessage(d, R"({"kind":"ready"})", hooks);
  RouteWebMessage(d, R"({"kind":"drag"})", hooks);
  RouteWebMessage(d, R"({"kind":"drag"})", hooks);
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(drag, 2);
  // Kind messages never post a reply.
  EXPECT_EQ(posted, 0);
}

}  // namespace
}  // namespace cw::shell
