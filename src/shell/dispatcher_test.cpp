/*
 * Exercises Dispatcher through Handle with a fixed binding of test methods. The tests cover reply
 * text for values, errors, argument mistakes and exceptions, as well as malformed and oversized
 * messages and what runs on the calling thread. They also cover slow and many overlapping calls,
 * and a thread starter that fails. Most cases wait on each reply through callSync; others pass a
 * ThreadStarter that queues bodies or always fails. Several rely on the destructor waiting for
 * running calls before they check results.
 */
#include "shell/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <set>
#include <stdexcept>

#include "common/log.hpp"

namespace cw::shell {
namespace {

// One method per return kind: Result<string>, Json, Status, a Reply holding null, a wrapped Error,
// bool, int, and a method that throws.
Binding testObject() {
  Binding b;
  b.Name = "App";
  b.Methods["Echo"] = Bind<std::string>("Echo", [](std::string s) -> Result<std::string> {
    return s;
  });
  b.Methods["Join"] = Bind<std::string, std::string>(
      "Join", [](std::string x, std::string y) -> Json { return x + "|" + y; });
  b.Methods["Nothing"] = Bind<>("Nothing", []() -> Status { return {}; });
  b.Methods["NoList"] = Bind<>("NoList", []() -> Reply { return Json(nullptr); });
  b.Methods["Fails"] = Bind<>("Fails", []() -> Status {
    return Fail(Error::Wrap("outer", Error("inner \"quoted\"")));
  });
  b.Methods["Flag"] = Bind<bool>("Flag", [](bool f) -> Json { return !f; });
  b.Methods["Next"] = Bind<int>("Next", [](int n) -> Json { return static_cast<long long>(n) + 1; });
  b.Methods["Throws"] = Bind<>("Throws", []() -> Status { throw std::runtime_error("boom"); });
  return b;
}

// Blocks until the reply arrives. p outlives the reply function's use of it, because f.get()
// returns only after set_value.
std::string callSync(Dispatcher& d, std::string message) {
  std::promise<std::string> p;
  auto f = p.get_future();
  d.Handle(std::move(message), [&p](std::string reply) { p.set_value(std::move(reply)); });
  return f.get();
}

TEST(DispatcherTest, RepliesByCase) {
  struct Case {
    const char* message;
    const char* reply;
  };
  const Case cases[] = {
      {R"({"method":"Echo","args":["a<b"]})", R"({"ok":true,"value":"a\u003cb"})"},
      {R"({"method":"Join","args":["x","y"]})", R"({"ok":true,"value":"x|y"})"},
      {R"({"method":"Nothing","args":[]})", R"({"ok":true})"},
      // "no list" is a value (null), distinct from nothing
      {R"({"method":"NoList","args":[]})", R"({"ok":true,"value":null})"},
      {R"({"method":"Fails","args":[]})", R"({"ok":false,"error":"outer: inner \"quoted\""})"},
      {R"({"method":"Flag","args":[true]})", R"({"ok":true,"value":false})"},
      {R"({"method":"Next","args":[-3]})", R"({"ok":true,"value":-2})"},
      {R"({"method":"Next","args":[4.0]})", R"({"ok":true,"value":5})"},
      {R"({"method":"Next","args":[2147483647]})", R"({"ok":true,"value":2147483648})"},
      // wrong or missing arguments
      {R"({"method":"Echo","args":[]})", R"({"ok":false,"error":"Echo: expected 1 argument, got 0"})"},
      {R"({"method":"Echo","args":["a","b"]})",
       R"({"ok":false,"error":"Echo: expected 1 argument, got 2"})"},
      {R"({"method":"Join","args":["a",null]})",
       R"({"ok":false,"error":"Join: argument 2: expected a string, got null"})"},
      {R"({"method":"Echo","args":[{"path":"a"}]})",
       R"({"ok":false,"error":"Echo: argument 1: expected a string, got object"})"},
      {R"({"method":"Flag","args":["true"]})",
       R"({"ok":false,"error":"Flag: argument 1: expected true or false, got string"})"},
      {R"({"method":"Next","args":[2.5]})",
       R"({"ok":false,"error":"Next: argument 1: expected a whole number, got 2.5"})"},
      {R"({"method":"Next","args":[2147483648]})",
       R"({"ok":false,"error":"Next: argument 1: expected a whole number, got 2147483648"})"},
      {R"({"method":"Next","args":["1"]})",
       R"({"ok":false,"error":"Next: argument 1: expected a whole number, got string"})"},
      {R"({"method":"Nothing","args":[1]})",
       R"({"ok":false,"error":"Nothing: expected 0 arguments, got 1"})"},
      {R"({"method":"Missing","args":[]})", R"({"ok":false,"error":"Missing: no such method"})"},
      // a bug in a method becomes a rejected call, not a dead program
      {R"({"method":"Throws","args":[]})", R"({"ok":false,"error":"Throws: internal error: boom"})"},
  };
  log::Capture capture;
  Dispatcher d(testObject());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(callSync(d, c.message), c.reply);
  }
}

TEST(DispatcherTest, MalformedMessagesAreRefusedAndLogged) {
  // Each message is either not JSON, not an object, or lacks a string method or an args array. The
  // last one holds an invalid byte, and ParseJson refuses it, so it is malformed too.
  const char* messages[] = {
      "",
      "not json",
      "[1,2]",
      R"({"args":[]})",
      R"({"method":"Echo"})",
      R"({"method":"Echo","args":"x"})",
      R"({"method":7,"args":[]})",
      "{\"method\":\"Echo\",\"args\":[\"\xff\"]}",
  };
  Dispatcher d(testObject());
  for (const char* m : messages) {
    SCOPED_TRACE(m);
    // A fresh capture per message, so each check sees exactly the one error line its message
    // logged.
    log::Capture capture;
    EXPECT_EQ(callSync(d, m), R"({"ok":false,"error":"malformed bridge message"})");
    auto errors = capture.Lines(log::Sink::ShellError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("malformed bridge message"), std::string::npos);
  }
}

// nested(2, "[", "]") gives {"method":"Echo","args":[[[]]]}.
std::string nested(int depth, std::string_view open, std::string_view close) {
  std::string inner;
  for (int i = 0; i < depth; ++i) inner += open;
  for (int i = 0; i < depth; ++i) inner += close;
  return R"({"method":"Echo","args":[)" + inner + "]}";
}

// Oversized or deeply nested messages are refused before any parse; the limit counts brackets
// outside strings only, so text that merely contains brackets goes through.
TEST(DispatcherTest, MessagesPastTheLimitsAreRefusedUnread) {
  // bigText alone is exactly the byte limit, so the message that wraps it is over it.
  const std::string bigText(kMaxMessageBytes, 'x');
  // These brackets sit inside a string, so they never count toward depth.
  const std::string bracketText(100000, '[');
  struct Case {
    std::string message;
    std::string reply;
  };
  // The last case escapes a quote and a backslash around brackets. The scan stays inside the
  // string throughout, so those brackets do not count.
  const Case cases[] = {
      {nested(300000, "[", "]"), R"({"ok":false,"error":"message nested too deeply"})"},
      {nested(300000, "{\"a\":", "}"), R"({"ok":false,"error":"message nested too deeply"})"},
      // unbalanced: the opening brackets alone count
      {R"({"method":"Echo","args":[)" + std::string(300000, '['),
       R"({"ok":false,"error":"message nested too deeply"})"},
      {R"({"method":"Echo","args":[")" + bigText + R"("]})",
       R"({"ok":false,"error":"message too large"})"},
      // the outer object and the args list are two levels of the limit
      {nested(kMaxMessageDepth - 2, "[", "]"),
       R"({"ok":false,"error":"Echo: argument 1: expected a string, got array"})"},
      {nested(kMaxMessageDepth - 1, "[", "]"), R"({"ok":false,"error":"message nested too deeply"})"},
      {R"({"method":"Echo","args":[")" + bracketText + R"("]})",
       R"({"ok":true,"value":")" + bracketText + R"("})"},
      {R"({"method":"Echo","args":["\"[[[\\"]})", R"({"ok":true,"value":"\"[[[\\"})"},
  };
  Dispatcher d(testObject());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 60));
    log::Capture capture;
    EXPECT_EQ(callSync(d, c.message), c.reply);
  }
}

// The calling thread is the UI thread: a refused message is answered there, at once, and a
// good one is neither parsed nor run there.
TEST(DispatcherTest, OnlyLimitsAreCheckedOnTheCallingThread) {
  std::vector<std::function<void()>> pending;
  // Queues each body instead of running it, so the test decides when request work happens and can
  // see that nothing beyond the limit check ran on this thread.
  Dispatcher d(testObject(), [&](std::function<void()> body) -> Status {
    pending.push_back(std::move(body));
    return {};
  });
  std::vector<std::string> replies;
  auto keep = [&](std::string r) { replies.push_back(std::move(r)); };
  log::Capture capture;
  d.Handle(nested(1000, "[", "]"), keep);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], R"({"ok":false,"error":"message nested too deeply"})");
  EXPECT_TRUE(pending.empty());
  // "not json" passes the limits, so it is queued, not answered: parsing waits for the request
  // thread.
  d.Handle("not json", keep);
  d.Handle(R"({"method":"Echo","args":["x"]})", keep);
  EXPECT_EQ(replies.size(), 1u);
  ASSERT_EQ(pending.size(), 2u);
  // The queued bodies must run before d goes out of scope, or the destructor would wait forever on
  // the count they hold.
  for (auto& body : pending) body();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[1], R"({"ok":false,"error":"malformed bridge message"})");
  EXPECT_EQ(replies[2], R"({"ok":true,"value":"x"})");
}

TEST(DispatcherTest, ASlowCallDoesNotHoldUpOthers) {
  std::latch release(1);
  std::atomic<bool> slowDone{false};
  Binding b = testObject();
  // Blocks on the latch until the test releases it.
  b.Methods["Slow"] = Bind<>("Slow", [&]() -> Status {
    release.wait();
    slowDone = true;
    return {};
  });
  std::promise<std::string> slowReply;
  {
    Dispatcher d(std::move(b));
    d.Handle(R"({"method":"Slow","args":[]})",
             [&](std::string r) { slowReply.set_value(std::move(r)); });
    // Several quick calls answer while the slow one is still blocked.
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(callSync(d, R"({"method":"Echo","args":["quick"]})"),
                R"({"ok":true,"value":"quick"})");
    }
    // All five quick calls have answered while Slow is still blocked.
    EXPECT_FALSE(slowDone);
    // Released before the scope ends; without this, the destructor's wait would never finish.
    release.count_down();
    // Leaving the scope waits for the slow call to answer.
  }
  EXPECT_TRUE(slowDone);
  EXPECT_EQ(slowReply.get_future().get(), R"({"ok":true})");
}

TEST(DispatcherTest, ManyOverlappingCallsEachGetTheirOwnAnswer) {
  constexpr int kCalls = 200;
  // Every call waits until all have started, so they truly overlap.
  std::latch allIn(kCalls);
  Binding b;
  b.Name = "App";
  // Each call counts down and then waits for all the others, so all 200 request threads have to be
  // alive at once. Running the calls one after another would block here forever.
  b.Methods["Id"] = Bind<std::string>("Id", [&](std::string s) -> Json {
    allIn.count_down();
    allIn.wait();
    return s;
  });
  std::mutex mu;
  std::set<std::string> replies;  // guarded by mu
  {
    Dispatcher d(std::move(b));
    for (int i = 0; i < kCalls; ++i) {
      d.Handle(fmt::format(R"({{"method":"Id","args":["{}"]}})", i), [&](std::string r) {
        std::lock_guard lock(mu);
        replies.insert(std::move(r));
      });
    }
  }
  // The destructor has waited for every call, so the set is complete. 200 distinct entries means
  // no reply was lost or given to the wrong call.
  ASSERT_EQ(replies.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_TRUE(replies.count(fmt::format(R"({{"ok":true,"value":"{}"}})", i))) << i;
  }
}

// No thread to spare: the call is answered with the reason and counted out again, so the
// owner's wait for running calls ends.
TEST(DispatcherTest, ACallWithoutAThreadIsAnsweredWithAnError) {
  log::Capture capture;
  int attempts = 0;
  {
    // A starter that always fails and counts how often it was asked.
    Dispatcher d(testObject(), [&](std::function<void()>) -> Status {
      ++attempts;
      return Fail("start request thread: resource temporarily unavailable");
    });
    // The failure is answered on this thread, so callSync returns without any request thread.
    EXPECT_EQ(callSync(d, R"({"method":"Echo","args":["x"]})"),
              R"({"ok":false,"error":"start request thread: resource temporarily unavailable"})");
  }  // the destructor waits for running calls: there are none
  // One attempt only: a failed start is not retried.
  EXPECT_EQ(attempts, 1);
  // Exactly one error line, logged by Handle when the start failed.
  auto errors = capture.Lines(log::Sink::ShellError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("resource temporarily unavailable"), std::string::npos);
}

}  // namespace
}  // namespace cw::shell
