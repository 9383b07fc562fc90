// The noisy relay hits the same bytes for a seed however the bytes of the
// two directions arrive and interleave, so a noisy-line run repeats.
#include "pty_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "receiver_fixture.h"
#include "support/wait_until.h"

namespace orderkit::zmodem {
namespace {

using testing::PtyLink;

struct Delivery {
  std::string bytes;
  PtyLink::Counts counts;
};

struct BothWays {
  Delivery forward, back;
};

void WriteAll(int fd, const std::string& data, size_t chunk) {
  for (size_t at = 0; at < data.size();) {
    const ssize_t n = ::write(fd, data.data() + at, std::min(chunk, data.size() - at));
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

bool Through(const Delivery& d, size_t size) {
  return d.counts.forwarded + d.counts.dropped == static_cast<int64_t>(size) &&
         static_cast<int64_t>(d.bytes.size()) == d.counts.forwarded;
}

// Sends `data` through the link in both directions, `chunk` bytes per
// write: both at once, or the way back only once the way forward is done.
// Returns what came out of each end.
BothWays Relay(const PtyLink::Options& options, const std::string& data, size_t chunk,
               bool at_once) {
  PtyLink link(options);
  EXPECT_TRUE(link.ok());
  std::atomic<bool> forward_done{false};
  std::thread forward([&] { WriteAll(link.SenderFd(), data, chunk); });
  std::thread back([&] {
    while (!at_once && !forward_done.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    WriteAll(link.ReceiverFd(), data, chunk);
  });
  BothWays r;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    r.forward.counts = link.Forward();
    r.back.counts = link.Back();
    if (Through(r.forward, data.size())) forward_done = true;
    if (forward_done && Through(r.back, data.size())) break;
    pollfd p[2] = {{link.ReceiverFd(), POLLIN, 0}, {link.SenderFd(), POLLIN, 0}};
    if (::poll(p, 2, 10) <= 0) continue;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if ((p[i].revents & POLLIN) == 0) continue;
      const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
      if (n > 0) (i == 0 ? r.forward : r.back).bytes.append(buf, static_cast<size_t>(n));
    }
  }
  forward_done = true;
  forward.join();
  back.join();
  return r;
}

PtyLink::Options Noise(uint64_t seed) {
  PtyLink::Options noise;
  noise.seed = seed;
  noise.corrupt_rate = 1.0 / 500;
  noise.drop_rate = 1.0 / 700;
  return noise;
}

TEST(PtyLinkNoise, ASeedHitsTheSameBytesHoweverTheDirectionsInterleave) {
  const std::string data = testing::PatternBytes(20000, 3);
  const BothWays apart = Relay(Noise(7), data, data.size(), false);
  const BothWays together = Relay(Noise(7), data, 7, true);
  ASSERT_GT(apart.forward.counts.corrupted, 0);
  ASSERT_GT(apart.forward.counts.dropped, 0);
  ASSERT_GT(apart.back.counts.corrupted, 0);
  ASSERT_GT(apart.back.counts.dropped, 0);
  EXPECT_TRUE(apart.forward.bytes == together.forward.bytes) << "forward hits moved";
  EXPECT_TRUE(apart.back.bytes == together.back.bytes) << "backward hits moved";
  EXPECT_EQ(apart.forward.counts.dropped, together.forward.counts.dropped);
  EXPECT_EQ(apart.back.counts.corrupted, together.back.counts.corrupted);
}

TEST(PtyLinkNoise, DirectionsAndSeedsHitDifferentBytes) {
  const std::string data = testing::PatternBytes(20000, 3);
  const BothWays seven = Relay(Noise(7), data, 512, false);
  const BothWays eight = Relay(Noise(8), data, 512, false);
  EXPECT_FALSE(seven.forward.bytes == seven.back.bytes);
  EXPECT_FALSE(seven.forward.bytes == eight.forward.bytes);
}

TEST(PtyLinkNoise, NoNoiseForwardsEveryByte) {
  const std::string data = testing::PatternBytes(20000, 3);
  const BothWays r = Relay(PtyLink::Options(), data, 333, true);
  EXPECT_EQ(r.forward.counts.corrupted + r.forward.counts.dropped, 0);
  EXPECT_TRUE(r.forward.bytes == data);
  EXPECT_TRUE(r.back.bytes == data);
}

// A stopped line names its side: a receiver that reads nothing shows as
// the far side refusing bytes for as long as it does not read.
TEST(PtyLinkStall, AReceiverThatDoesNotReadIsTimed) {
  PtyLink link;
  ASSERT_TRUE(link.ok());
  const std::string data = testing::PatternBytes(256 << 10, 5);
  std::thread writer([&] { WriteAll(link.SenderFd(), data, 4096); });
  // The receiver's input is full once the relay is refused.
  const bool refused =
      orderkit::testing::WaitUntil([&] { return link.LongestReceiverStallSeconds() > 0; }, 20000);
  if (refused) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string got;
  char buf[4096];
  while (got.size() < data.size()) {
    pollfd p = {link.ReceiverFd(), POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = ::read(link.ReceiverFd(), buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  writer.join();
  ASSERT_TRUE(refused) << "the relay never found the receiver full";
  EXPECT_TRUE(got == data);
  EXPECT_GE(link.LongestReceiverStallSeconds(), 0.3);
}

}  // namespace
}  // namespace orderkit::zmodem
