// The output buffer's growth, and growth the system refuses.
#include "toolrun/output_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace {

TEST(OutputBuffer, GrowsAndKeepsEveryByteInOrder) {
  toolrun::OutputBuffer out;
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(out, "");
  std::string expected;
  for (size_t i = 0; i < 3000; ++i) {
    std::string piece(i % 97 + 1, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(out.append(piece.data(), piece.size()));
    expected += piece;
  }
  // Written straight into the room, as the runner reads into it.
  ASSERT_TRUE(out.makeRoom(5));
  ASSERT_GE(out.roomSize(), 5u);
  std::char_traits<char>::copy(out.room(), "tail!", 5);
  out.added(5);
  EXPECT_EQ(out, expected + "tail!");

  toolrun::OutputBuffer moved = std::move(out);
  EXPECT_EQ(moved.size(), expected.size() + 5);
  EXPECT_TRUE(out.empty());  // moving leaves the source empty
}

TEST(OutputBuffer, RefusedMemoryLeavesTheBytesAsTheyWere) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends the process on an allocation it cannot make";
#endif
  toolrun::OutputBuffer out;
  ASSERT_TRUE(out.append("kept", 4));
  // More than any system has: the allocator refuses it.
  EXPECT_FALSE(out.makeRoom(SIZE_MAX / 2));
  EXPECT_FALSE(out.append("x", SIZE_MAX - 2));  // the size alone would overflow
  EXPECT_EQ(out, "kept");
  ASSERT_TRUE(out.append(" more", 5));
  EXPECT_EQ(out, "kept more");
}

}  // namespace
