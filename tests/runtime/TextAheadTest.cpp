#include "platform/runtime/CTextAhead.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/CLaneJump.h"
#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/PageAlignedBuffer.h"
#include "platform/runtime/RandomKernels.h"

namespace {

using Bytes = std::vector<BYTE>;
using Kernels = CRandomStream::Kernels;

RandomKernels::Lanes SomeLanes(std::uint64_t nKey) {
  RandomKernels::Lanes lanes;
  const std::uint64_t first[4] = {nKey, ~nKey, nKey * 0x9E3779B97F4A7C15, 0x0123456789ABCDEF};
  SeedLanes(lanes, first);
  return lanes;
}

void ExpectSameLanes(const RandomKernels::Lanes& a, const RandomKernels::Lanes& b) {
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < RandomKernels::Lanes::kLanes; ++j)
      EXPECT_EQ(a.s[k][j], b.s[k][j]) << "word " << k << " lane " << j;
}

TEST(LaneJump, EqualsSteppingTheLanes) {
  for (std::uint64_t nSteps : {0, 1, 2, 3, 63, 64, 1000, 4096, 65'537}) {
    SCOPED_TRACE(std::to_string(nSteps) + " steps");
    RandomKernels::Lanes jumped = SomeLanes(nSteps + 7);
    RandomKernels::Lanes stepped = jumped;
    CLaneJump(nSteps).Apply(jumped);
    Bytes rounds(static_cast<std::size_t>(nSteps) * RandomKernels::Lanes::kRoundBytes);
    PortableRandomKernels().fillRounds(stepped, rounds.data(), static_cast<std::size_t>(nSteps));
    ExpectSameLanes(jumped, stepped);
  }
}

// Text bytes among the candidates of one whole chunk from a round's start: how many it keeps.
std::size_t KeptInFirstChunk(unsigned int nSeed) {
  CRandomStream stream(Kernels::Portable);
  stream.Seed(nSeed);
  Bytes raw(CTextAhead::kChunkRounds * RandomKernels::Lanes::kRoundBytes);
  stream.Fill(raw.data(), raw.size());
  return static_cast<std::size_t>(std::count_if(raw.begin(), raw.end(), IsTextByte));
}

constexpr std::size_t kPiece = CTextAhead::kChunkRounds * RandomKernels::Lanes::kRoundBytes;

// The next n bytes, taken in parts that each end in the piece where they begin.
Bytes Take(CTextAhead& ahead, std::uint64_t& nTaken, std::size_t n) {
  Bytes out;
  while (out.size() < n) {
    const std::size_t nPart = std::min(n - out.size(), kPiece - static_cast<std::size_t>(nTaken % kPiece));
    const BYTE* p = ahead.Next(nPart);
    out.insert(out.end(), p, p + nPart);
    nTaken += nPart;
  }
  return out;
}

struct Reads {
  const char* name;
  std::size_t nBefore;             // drawn with FillText first: the round's leftovers come first
  std::vector<std::size_t> reads;  // 0 stands for the kept bytes of the first chunk
};

// Every level, with one and several workers, against the stream's own FillText: the bytes read,
// then the stream after, by Next and FillText both.
class TextAhead : public testing::TestWithParam<Kernels> {
 protected:
  void SetUp() override {
    if (!CRandomStream::Available(GetParam())) GTEST_SKIP() << "this processor lacks the level";
  }
};

TEST_P(TextAhead, GivesWhatFillTextGivesAndLeavesTheStreamAsItWould) {
  const std::vector<Reads> table = {
      {"nothing read", 0, {}},
      {"nothing read after a fill", 5, {}},
      {"within the leftovers", 5, {3}},
      {"up to the first chunk's end", 0, {0}},
      {"one past the first chunk's end", 0, {0, 1}},
      {"small reads across the leftovers", 37, {1, 2, 61, 64}},
      {"blocks across several chunks", 11, {65'536, 65'536, 65'536, 65'536, 65'536, 65'536, 65'536, 65'536}},
      {"odd lengths ending inside chunks", 1, {99'991, 1, 250'007, 3, 170'000}},
      {"pieces and chunks over and over", 2, {kPiece - 2, 5, 3 * kPiece + 7, 2 * kPiece - 10, 1'000'003}},
  };
  for (unsigned int nSeed : {0u, 1u, 0xFFFFFFFFu}) {
    const std::size_t nFirstChunk = KeptInFirstChunk(nSeed);
    for (int nWorkers : {0, 1, 2, 3}) {
      for (const Reads& row : table) {
        SCOPED_TRACE(std::string(row.name) + ", seed " + std::to_string(nSeed) + ", " + std::to_string(nWorkers) +
                     " workers");
        CRandomStream stream(GetParam());
        CRandomStream reference(Kernels::Portable);
        stream.Seed(nSeed);
        reference.Seed(nSeed);
        Bytes before(row.nBefore), want;
        stream.FillText(before.data(), before.size());
        reference.FillText(before.data(), before.size());
        {
          std::vector<PageAlignedBuffer> pieces;
          for (int i = 0; i < 2; ++i) pieces.push_back(MakePageAlignedBuffer(kPiece));
          CTextAhead ahead(stream, std::move(pieces), kPiece, nWorkers);
          std::uint64_t nTaken = 0;
          for (std::size_t n : row.reads) {
            if (n == 0) n = nFirstChunk;
            Bytes expected(n);
            reference.FillText(expected.data(), n);
            ASSERT_EQ(Take(ahead, nTaken, n), expected) << "a read of " << n << " after " << nTaken - n;
          }
        }
        EXPECT_EQ(stream.Next(), reference.Next()) << "the stream stands where FillText would have left it";
        Bytes after(1000), expected(1000);
        stream.FillText(after.data(), after.size());
        reference.FillText(expected.data(), expected.size());
        EXPECT_EQ(after, expected);
      }
    }
  }
}

std::string LevelName(const testing::TestParamInfo<Kernels>& info) {
  switch (info.param) {
    case Kernels::Avx512:
      return "Avx512";
    case Kernels::Avx2:
      return "Avx2";
    case Kernels::Ssse3:
      return "Ssse3";
    default:
      return "Portable";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, TextAhead,
                         testing::Values(Kernels::Avx512, Kernels::Avx2, Kernels::Ssse3, Kernels::Portable), LevelName);

}  // namespace
