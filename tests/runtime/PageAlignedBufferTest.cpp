#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/PageAlignedBuffer.h"

namespace {

// Buffers given back are handed out again: whatever the order of sizes, each one is at least as
// large as asked, starts at a page, and two held at once never overlap.
TEST(PageAlignedBuffer, ASpareIsHandedOutOnlyWhereItIsLargeEnough) {
  const std::vector<std::vector<size_t>> rounds = {
      {1 << 20, 65536},         {65536, 1 << 20}, {1, 4096, 4097},
      {3 << 20, 1 << 20, 8192}, {8192, 3 << 20},  {1 << 20, 1 << 20, 1 << 20},
  };
  for (int nRepeat = 0; nRepeat < 3; ++nRepeat) {
    for (const auto& sizes : rounds) {
      std::vector<PageAlignedBuffer> held;
      for (const size_t nBytes : sizes) {
        SCOPED_TRACE(nBytes);
        PageAlignedBuffer buffer = MakePageAlignedBuffer(nBytes);
        ASSERT_NE(buffer.get(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % kBufferPageSize, 0u);
        EXPECT_GE(buffer.get_deleter().nBytes, nBytes);
        std::memset(buffer.get(), 0xA5, nBytes);  // a shorter buffer shows under the address sanitizer
        for (const PageAlignedBuffer& other : held) {
          const BYTE* a = buffer.get();
          const BYTE* b = other.get();
          EXPECT_TRUE(a + nBytes <= b || b + other.get_deleter().nBytes <= a) << "two buffers overlap";
        }
        held.push_back(std::move(buffer));
      }
    }
  }
}

// A buffer for direct transfers lies in whole large pages, however it was asked for: a spare of
// small pages, large enough, is never handed out for one, and one given back serves the next. On
// a thread of its own, whose spares are its own: empty at its start.
TEST(PageAlignedBuffer, ALargePageBufferIsWholeLargePagesAndOnlyItsKindServesAgain) {
  std::thread([] {
    constexpr size_t kLarge = size_t{2} << 20;
    const BYTE* pSmallSpare = nullptr;
    {
      PageAlignedBuffer small = MakePageAlignedBuffer(8 * kLarge);
      pSmallSpare = small.get();
    }
    // Growing: each one given back is larger than the spare of large pages it takes the place of.
    for (const size_t nBytes : {size_t{1}, size_t{1} << 20, kLarge, kLarge + 1, 8 * kLarge}) {
      SCOPED_TRACE(nBytes);
      const BYTE* pFirst = nullptr;
      for (int nTime = 0; nTime < 2; ++nTime) {
        PageAlignedBuffer buffer = MakeLargePageBuffer(nBytes);
        ASSERT_NE(buffer.get(), nullptr);
        EXPECT_NE(buffer.get(), pSmallSpare) << "a spare of small pages";
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % kLarge, 0u);
        EXPECT_EQ(buffer.get_deleter().nBytes % kLarge, 0u);
        EXPECT_GE(buffer.get_deleter().nBytes, nBytes);
        std::memset(buffer.get(), 0x5A, buffer.get_deleter().nBytes);
        if (nTime == 0) pFirst = buffer.get();
        if (nTime == 1) {
          EXPECT_EQ(buffer.get(), pFirst) << "the one given back serves again";
        }
      }
    }
  }).join();
}

}  // namespace
