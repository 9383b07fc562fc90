#include "serial/byte_ring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orderkit::serial {
namespace {

std::string Pop(ByteRing& ring, int n) {
  std::string out(static_cast<size_t>(n), '\0');
  out.resize(static_cast<size_t>(ring.Pop(reinterpret_cast<uint8_t*>(out.data()), n)));
  return out;
}

int Push(ByteRing& ring, const std::string& s) {
  return ring.Push(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
}

// Every start position against every length, so each wrap of the end of
// the storage is crossed once: what goes in comes out in order.
TEST(ByteRing, BytesComeOutInOrderAcrossTheWrapAtEveryPosition) {
  constexpr int kSize = 8;
  for (int start = 0; start < kSize; ++start) {
    for (int len = 1; len <= kSize; ++len) {
      std::vector<uint8_t> storage(kSize, 0xEE);
      ByteRing ring;
      ring.Reset(storage.data(), kSize);
      // Move the head to `start`.
      Push(ring, std::string(static_cast<size_t>(start), '-'));
      Pop(ring, start);
      std::string data;
      for (int i = 0; i < len; ++i) data.push_back(static_cast<char>('a' + i));
      ASSERT_EQ(Push(ring, data), len) << "start " << start << " len " << len;
      EXPECT_EQ(ring.Count(), len);
      EXPECT_EQ(ring.Free(), kSize - len);
      std::string peeked(static_cast<size_t>(len), '\0');
      ASSERT_EQ(ring.Peek(reinterpret_cast<uint8_t*>(peeked.data()), len), len);
      EXPECT_EQ(peeked, data) << "start " << start << " len " << len;
      EXPECT_EQ(Pop(ring, len), data) << "start " << start << " len " << len;
      EXPECT_TRUE(ring.Empty());
    }
  }
}

TEST(ByteRing, PushTakesOnlyWhatFitsAndPopOnlyWhatIsThere) {
  std::vector<uint8_t> storage(4);
  ByteRing ring;
  ring.Reset(storage.data(), 4);
  EXPECT_EQ(Push(ring, "abcdef"), 4);
  EXPECT_EQ(Push(ring, "x"), 0);
  EXPECT_EQ(Pop(ring, 10), "abcd");
  EXPECT_EQ(Pop(ring, 10), "");
}

TEST(ByteRing, DropTakesFromTheFrontAndClearEmpties) {
  std::vector<uint8_t> storage(6);
  ByteRing ring;
  ring.Reset(storage.data(), 6);
  Push(ring, "abcdef");
  ring.Drop(4);
  Push(ring, "gh");
  EXPECT_EQ(Pop(ring, 3), "efg");
  ring.Drop(99);  // more than held: empties, no more
  EXPECT_TRUE(ring.Empty());
  Push(ring, "zz");
  ring.Clear();
  EXPECT_EQ(ring.Count(), 0);
  EXPECT_EQ(ring.Free(), 6);
}

}  // namespace
}  // namespace orderkit::serial
