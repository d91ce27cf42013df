/*
 * Tests the bounded queue's full, closed and timeout behaviour, using a second thread wherever a
 * send must wait for the consumer.
 */
#include "common/queue.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace cw {
namespace {

// With capacity 2, the third Offer is dropped while the producer's Send waits until the first
// Receive frees a slot.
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
  // nullopt comes only once the queue is both closed and drained.
  EXPECT_EQ(q.Receive(), std::nullopt);
  producer.join();
  EXPECT_FALSE(q.Send(5));
}

TEST(BoundedQueue, ReceiveUntilTellsTimeoutFromEnd) {
  BoundedQueue<int> q(1);
  bool ended = true;
  // The deadline passes while the queue is still open, so ended is set to false.
  EXPECT_EQ(q.ReceiveUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(5), ended),
            std::nullopt);
  EXPECT_FALSE(ended);
  q.Close();
  // With a past deadline on a closed, empty queue, ended tells the end apart from a timeout.
  EXPECT_EQ(q.ReceiveUntil(std::chrono::steady_clock::now(), ended), std::nullopt);
  EXPECT_TRUE(ended);
}

TEST(BoundedQueue, SendAllWaitsForRoomOfferAllDropsTheRest) {
  BoundedQueue<int> q(2);
  std::vector<int> many = {1, 2, 3, 4, 5};
  std::thread producer([&] {
    EXPECT_EQ(q.SendAll(many.begin(), many.end()), 5u);  // waits for room twice
    q.Close();
  });
  for (int want = 1; want <= 5; ++want) EXPECT_EQ(q.Receive(), want);
  EXPECT_EQ(q.Receive(), std::nullopt);
  producer.join();

  // One slot is taken, leaving room for two: 1 and 2 go in, and 3 to 5 are dropped.
  BoundedQueue<int> r(3);
  EXPECT_TRUE(r.Offer(0));
  EXPECT_EQ(r.OfferAll(many.begin(), many.end()), 2u);
  EXPECT_EQ(r.Receive(), 0);
  EXPECT_EQ(r.Receive(), 1);
  EXPECT_EQ(r.Receive(), 2);
  r.Close();
  // A closed queue accepts nothing from either method.
  EXPECT_EQ(r.OfferAll(many.begin(), many.end()), 0u);
  EXPECT_EQ(r.SendAll(many.begin(), many.end()), 0u);
}

}  // namespace
}  // namespace cw
