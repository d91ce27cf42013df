#include "common/queue.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace cw {
namespace {

TEST(BoundedQueue, OfferDropsWhenFullSendWaitsReceiveEndsAfterClose) {
  BoundedQueue<int> q(2);
  EXPECT_TRUE(q.Offer(1));
  EXPECT_TRUE(q.Offer(2));
  EXPECT_FALSE(q.Offer(3));
  std::thread producer([&] {
    q.Send(4);  // waits until the consumer makes room
    q.Close();
  });
  EXPECT_EQ(q.Receive(), 1);
  EXPECT_EQ(q.Receive(), 2);
  EXPECT_EQ(q.Receive(), 4);
  EXPECT_EQ(q.Receive(), std::nullopt);
  producer.join();
  EXPECT_FALSE(q.Send(5));
}

TEST(BoundedQueue, ReceiveUntilTellsTimeoutFromEnd) {
  BoundedQueue<int> q(1);
  bool ended = true;
  EXPECT_EQ(q.ReceiveUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(5), ended),
            std::nullopt);
  EXPECT_FALSE(ended);
  q.Close();
  EXPECT_EQ(q.ReceiveUntil(std::chrono::steady_clock::now(), ended), std::nullopt);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace cw
