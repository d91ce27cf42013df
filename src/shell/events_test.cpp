/*
 * Checks EventQueue from the caller's side. The tests cover holding events until ready, holding
 * again across a reload, discarding while the page is gone, batching under a byte budget, escaping
 * of event names, the bound on held events, and concurrent pushes. The return values of Push and
 * SetReady are checked as the signal to schedule a flush. batchOf strips the "deliver(" call so
 * each batch can be compared as JSON.
 */
#include "shell/events.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "common/json.hpp"
#include "common/log.hpp"

namespace cw::shell {
namespace {

// Reads a batch script back into its list of [name, payload] pairs.
Json batchOf(const std::string& script) {
  const std::string head = "deliver([";
  EXPECT_EQ(script.rfind(head, 0), 0u) << script;
  EXPECT_EQ(script.substr(script.size() - 2), ");");
  // The substring starts at the '[' that ends the head and stops before the closing ");". What is
  // parsed is therefore the bare array of [name, payload] entries.
  auto parsed = ParseJson(std::string_view(script).substr(head.size() - 1,
                                                           script.size() - head.size() - 1));
  EXPECT_TRUE(parsed.has_value()) << script;
  return parsed ? *parsed : Json();
}

TEST(EventQueueTest, HeldUntilReadyThenDeliveredInOrder) {
  EventQueue q("deliver");
  EXPECT_FALSE(q.Push("task:log", R"({"line":"1"})"));
  EXPECT_FALSE(q.Push("task:log", R"({"line":"2"})"));
  // Events wait, but nothing is delivered while the page is not ready.
  EXPECT_EQ(q.TakeScript(), "");
  // The page becomes ready with events held and no flush scheduled, so the caller is asked to
  // schedule one.
  EXPECT_TRUE(q.SetReady(true));
  // Already scheduled: a push asks for no second flush.
  EXPECT_FALSE(q.Push("task:updated", R"({"id":"a"})"));
  Json batch = batchOf(q.TakeScript());
  EXPECT_EQ(batch, ParseJson(R"([["task:log",{"line":"1"}],["task:log",{"line":"2"}],
                                ["task:updated",{"id":"a"}]])")
                       .value());
  EXPECT_EQ(q.TakeScript(), "");
  EXPECT_TRUE(q.Push("x", "1"));  // the flush ended, so a new one is due
}

TEST(EventQueueTest, NotReadyAgainHoldsUntilTheNextReady) {
  EventQueue q("deliver");
  q.SetReady(true);
  EXPECT_TRUE(q.Push("a", "1"));
  EXPECT_FALSE(q.SetReady(false));  // the page reloads
  // This take clears the scheduled flag left by the first push, which lets the SetReady(true)
  // below ask for a new flush.
  EXPECT_EQ(q.TakeScript(), "");
  EXPECT_FALSE(q.Push("b", "2"));
  EXPECT_TRUE(q.SetReady(true));
  EXPECT_EQ(batchOf(q.TakeScript()), ParseJson(R"([["a",1],["b",2]])").value());
}

TEST(EventQueueTest, NothingIsKeptWhileThePageIsGone) {
  EventQueue q("deliver");
  q.SetReady(true);
  q.Push("before", "1");  // not yet taken when the window closes
  q.SetGone(true);
  EXPECT_EQ(q.TakeScript(), "");
  EXPECT_FALSE(q.Push("during", "2"));
  // While gone, readiness is not recorded and no flush is asked for.
  EXPECT_FALSE(q.SetReady(true));
  q.SetGone(false);
  // A new page: held from its start until it is ready, and only what came after it.
  EXPECT_FALSE(q.Push("after", "3"));
  EXPECT_TRUE(q.SetReady(true));
  EXPECT_EQ(batchOf(q.TakeScript()), ParseJson(R"([["after",3]])").value());
}

TEST(EventQueueTest, BatchesKeepOrderUnderTheByteBudget) {
  EventQueue q("deliver", 1000, 64);
  q.SetReady(true);
  std::string big(100, 'x');
  // 100 x's plus quotes make 102 bytes against a budget of 64, so this batch holds it alone. The
  // ten small events then fill several more scripts.
  q.Push("big", DumpJson(Json(big)));  // larger than the budget alone: still goes, alone
  for (int i = 0; i < 10; ++i) q.Push("n", std::to_string(i));
  std::vector<Json> seen;
  int scripts = 0;
  for (std::string s; !(s = q.TakeScript()).empty(); ++scripts) {
    for (auto& e : batchOf(s)) seen.push_back(e);
  }
  EXPECT_GT(scripts, 2);
  ASSERT_EQ(seen.size(), 11u);
  EXPECT_EQ(seen[0], Json::array({"big", big}));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[1 + i], Json::array({"n", i})) << i;
}

TEST(EventQueueTest, EventNamesCannotBreakTheScript) {
  EventQueue q("deliver");
  q.SetReady(true);
  // The name holds a quote and the text that would close the call, a U+2028 character and a
  // closing script tag. The empty payload must arrive as null.
  q.Push("a\"]);alert(1);//\u2028</script>", "");
  Json batch = batchOf(q.TakeScript());
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0][0], "a\"]);alert(1);//\u2028</script>");
  EXPECT_TRUE(batch[0][1].is_null());
}

TEST(EventQueueTest, HeldEventsAreBoundedOldestDroppedFirst) {
  log::Capture capture;
  // With at most three held, pushes 0 to 4 drop 0 and 1, and the error is logged only on the first
  // drop.
  EventQueue q("deliver", 3);
  for (int i = 0; i < 5; ++i) q.Push("n", std::to_string(i));
  EXPECT_EQ(q.Dropped(), 2u);
  EXPECT_EQ(capture.Lines(log::Sink::ShellError).size(), 1u);
  q.SetReady(true);
  EXPECT_EQ(batchOf(q.TakeScript()), ParseJson(R"([["n",2],["n",3],["n",4]])").value());
  // Once ready nothing is dropped, however many wait.
  for (int i = 0; i < 10; ++i) q.Push("n", "0");
  EXPECT_EQ(q.Dropped(), 2u);
}

TEST(EventQueueTest, ManyProducersOneConsumerLoseNothing) {
  EventQueue q("deliver", 100000, 4096);
  q.SetReady(true);
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&q, t] {
      // Push results are ignored, because the consumer polls TakeScript directly instead of
      // waiting for a flush request.
      for (int i = 0; i < kEach; ++i) q.Push(std::to_string(t), std::to_string(i));
    });
  }
  std::vector<int> next(kThreads, 0);
  int total = 0;
  auto drain = [&] {
    for (std::string s; !(s = q.TakeScript()).empty();) {
      for (auto& e : batchOf(s)) {
        int t = std::stoi(e[0].get<std::string>());
        EXPECT_EQ(e[1].get<int>(), next[t]) << "producer " << t;  // each producer's order kept
        next[t] = e[1].get<int>() + 1;
        ++total;
      }
    }
  };
  // The consumer drains while the producers still push, so batches mix threads. Only each
  // producer's own order is checked.
  while (total < kThreads * kEach) {
    drain();
    std::this_thread::yield();
  }
  for (auto& p : producers) p.join();
  // After the joins, a last drain must find nothing more, so the total stays exact.
  drain();
  EXPECT_EQ(total, kThreads * kEach);
}

}  // namespace
}  // namespace cw::shell
