#include "platform/runtime/RunTime.h"

#include <array>
#include <cstddef>
#include <ctime>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/CRandomStream.h"

namespace {

using Bytes = std::vector<BYTE>;

bool InTextRanges(BYTE c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF); }

// The references every fill is held to: one rand() per candidate byte.
Bytes LowBytesOfRand(std::size_t n) {
  Bytes out(n);
  for (BYTE& b : out) b = static_cast<BYTE>(crt::rand() & 0xFF);
  return out;
}

Bytes TextBytesOfRand(std::size_t n) {
  Bytes out;
  out.reserve(n);
  while (out.size() < n) {
    const BYTE c = static_cast<BYTE>(crt::rand() & 0xFF);
    if (InTextRanges(c)) out.push_back(c);
  }
  return out;
}

Bytes Filled(unsigned int nSeed, std::size_t n, bool bText) {
  crt::srand(nSeed);
  Bytes out(n);
  (bText ? crt::RandFillText : crt::RandFill)(out.data(), n);
  return out;
}

constexpr unsigned int kSeeds[] = {0, 1, 2, 1'700'000'000, 0xFFFFFFFF};
constexpr std::size_t kSizes[] = {0, 1, 2, 7, 8, 63, 64, 65, 127, 128, 129, 1000, 4096, 65535, 65536, 65537, 200'003};

TEST(RunTime, RandFillEqualsLowBytesOfRand) {
  for (unsigned int nSeed : kSeeds) {
    for (std::size_t n : kSizes) {
      SCOPED_TRACE("seed " + std::to_string(nSeed) + ", " + std::to_string(n) + " bytes");
      const Bytes filled = Filled(nSeed, n, false);
      const int nAfterFill = crt::rand();
      crt::srand(nSeed);
      EXPECT_EQ(filled, LowBytesOfRand(n));
      EXPECT_EQ(nAfterFill, crt::rand()) << "rand() after a fill continues where the fill stopped";
    }
  }
}

TEST(RunTime, RandFillTextEqualsFilteredRand) {
  for (unsigned int nSeed : kSeeds) {
    for (std::size_t n : kSizes) {
      SCOPED_TRACE("seed " + std::to_string(nSeed) + ", " + std::to_string(n) + " bytes");
      const Bytes filled = Filled(nSeed, n, true);
      const int nAfterFill = crt::rand();
      crt::srand(nSeed);
      EXPECT_EQ(filled, TextBytesOfRand(n));
      EXPECT_EQ(nAfterFill, crt::rand()) << "the candidates after the last kept one stay unread";
    }
  }
}

// Random programs of rand() calls and fills of random lengths, replayed with rand() alone.
TEST(RunTime, AnySplitOfCallsGivesTheSameStream) {
  enum Op { kRand, kFill, kFillText };
  struct Call {
    Op op;
    std::size_t n;
  };
  std::mt19937 pick(12345);
  for (int nCase = 0; nCase < 300; ++nCase) {
    SCOPED_TRACE("case " + std::to_string(nCase));
    std::vector<Call> calls;
    const int nCalls = 1 + static_cast<int>(pick() % 12);
    for (int i = 0; i < nCalls; ++i) {
      // Mostly short pieces around round edges, now and then a long one.
      const std::size_t n = pick() % 8 == 0 ? pick() % 70'000 : pick() % 200;
      calls.push_back({static_cast<Op>(pick() % 3), n});
    }
    const unsigned int nSeed = pick();

    crt::srand(nSeed);
    std::vector<Bytes> got;
    std::vector<int> gotRand;
    for (const Call& call : calls) {
      if (call.op == kRand) {
        gotRand.push_back(crt::rand());
        continue;
      }
      Bytes out(call.n);
      (call.op == kFill ? crt::RandFill : crt::RandFillText)(out.data(), call.n);
      got.push_back(out);
    }

    crt::srand(nSeed);
    std::size_t nFill = 0, nRand = 0;
    for (const Call& call : calls) {
      if (call.op == kRand) {
        ASSERT_EQ(gotRand[nRand++], crt::rand());
        continue;
      }
      const Bytes want = call.op == kFill ? LowBytesOfRand(call.n) : TextBytesOfRand(call.n);
      ASSERT_EQ(got[nFill++], want) << "call " << nFill << (call.op == kFill ? " RandFill " : " RandFillText ")
                                    << call.n;
    }
  }
}

TEST(RunTime, SameSeedReproducesDifferentSeedsDiffer) {
  constexpr unsigned int kCloseSeeds[] = {0, 1, 2, 1'700'000'000, 1'700'000'001, 0xFFFFFFFE, 0xFFFFFFFF};
  std::vector<Bytes> firsts;
  for (unsigned int nSeed : kCloseSeeds) {
    const Bytes once = Filled(nSeed, 65536, false);
    EXPECT_EQ(once, Filled(nSeed, 65536, false)) << "seed " << nSeed;
    firsts.emplace_back(once.begin(), once.begin() + 16);
  }
  for (std::size_t i = 0; i < firsts.size(); ++i)
    for (std::size_t j = i + 1; j < firsts.size(); ++j)
      EXPECT_NE(firsts[i], firsts[j]) << "seeds " << kCloseSeeds[i] << " and " << kCloseSeeds[j];
}

// Files made with a given seed must come out the same from every build.
TEST(RunTime, StreamOfAGivenSeedIsFixed) {
  crt::srand(1'700'000'000);
  const Bytes plain = LowBytesOfRand(8);
  const Bytes text = TextBytesOfRand(8);
  std::array<int, 4> results;
  for (int& n : results) n = crt::rand();
  EXPECT_EQ(plain, (Bytes{0xCA, 0x25, 0x5B, 0x77, 0x14, 0x8D, 0xB3, 0xBA}));
  EXPECT_EQ(text, (Bytes{0x3D, 0xB0, 0x42, 0x79, 0x26, 0xC8, 0xDC, 0x3B}));
  EXPECT_EQ(results, (std::array<int, 4>{0x42E9, 0x36CB, 0x1748, 0x4187}));
}

TEST(RunTime, RandStaysInRangeAndUsesItsUpperBits) {
  crt::srand(7);
  int nOr = 0;
  for (int i = 0; i < 10'000; ++i) {
    const int n = crt::rand();
    ASSERT_GE(n, 0);
    ASSERT_LE(n, crt::RAND_MAX_VALUE);
    nOr |= n;
  }
  EXPECT_EQ(nOr, crt::RAND_MAX_VALUE);
}

// Chi-square of byte counts over the values that may occur.
double ChiSquare(const Bytes& data, bool bText) {
  std::array<double, 256> counts{};
  for (BYTE c : data) ++counts[c];
  const int nValues = bText ? 158 : 256;
  const double expected = static_cast<double>(data.size()) / nValues;
  double chi = 0;
  for (int v = 0; v < 256; ++v) {
    if (bText && !InTextRanges(static_cast<BYTE>(v))) continue;
    chi += (counts[v] - expected) * (counts[v] - expected) / expected;
  }
  return chi;
}

// Chi-square of the counts of adjacent pairs, which catches dependence between neighbours.
double PairChiSquare(const Bytes& data) {
  std::vector<double> counts(65536);
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) ++counts[data[i] << 8 | data[i + 1]];
  const double expected = static_cast<double>(data.size() / 2) / 65536;
  double chi = 0;
  for (double c : counts) chi += (c - expected) * (c - expected) / expected;
  return chi;
}

// Bounds about six standard deviations above the mean (the degrees of freedom).
constexpr double kPlainBound = 255 + 6 * 22.6;
constexpr double kTextBound = 157 + 6 * 17.7;
constexpr double kPairBound = 65535 + 6 * 362.0;
constexpr std::size_t kMiB = 1 << 20;

TEST(RunTime, DistributionChecksRejectBrokenBuffers) {
  Bytes constant(kMiB, 0x41);
  EXPECT_GT(ChiSquare(constant, false), kPlainBound);
  EXPECT_GT(ChiSquare(constant, true), kTextBound);

  Bytes skewed = Filled(3, kMiB, false);
  for (std::size_t i = 0; i < skewed.size(); i += 50) skewed[i] = 0x41;  // 2% of one value
  EXPECT_GT(ChiSquare(skewed, false), kPlainBound);

  Bytes counting(kMiB);
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<BYTE>(i * 37);
  EXPECT_LT(ChiSquare(counting, false), kPlainBound) << "even counts, yet";
  EXPECT_GT(PairChiSquare(counting), kPairBound);
}

TEST(RunTime, PlainBytesAreEvenAndTakeAllValues) {
  for (unsigned int nSeed : {1u, 1'700'000'000u}) {
    SCOPED_TRACE("seed " + std::to_string(nSeed));
    const Bytes data = Filled(nSeed, kMiB, false);
    std::array<bool, 256> seen{};
    for (BYTE c : data) seen[c] = true;
    for (int v = 0; v < 256; ++v) EXPECT_TRUE(seen[v]) << "value " << v << " never occurs";
    EXPECT_LT(ChiSquare(data, false), kPlainBound);
    EXPECT_LT(PairChiSquare(data), kPairBound);
  }
}

TEST(RunTime, TextBytesStayInTheirRangesAndTakeAllOfThem) {
  for (unsigned int nSeed : {1u, 1'700'000'000u}) {
    SCOPED_TRACE("seed " + std::to_string(nSeed));
    const Bytes data = Filled(nSeed, kMiB, true);
    std::array<bool, 256> seen{};
    for (BYTE c : data) seen[c] = true;
    for (int v = 0; v < 256; ++v) EXPECT_EQ(seen[v], InTextRanges(static_cast<BYTE>(v))) << "value " << v;
    EXPECT_LT(ChiSquare(data, true), kTextBound);
  }
}

TEST(RunTime, LowBitsOfRandAreEven) {
  // Each of the low eight bits set in about half the results, pairwise independent of the next.
  crt::srand(11);
  constexpr int kCount = 1 << 20;
  std::array<int, 8> nSet{};
  std::array<int, 8> nSameAsNext{};
  int nPrev = crt::rand();
  for (int i = 0; i < kCount; ++i) {
    const int n = crt::rand();
    for (int b = 0; b < 8; ++b) {
      nSet[b] += n >> b & 1;
      nSameAsNext[b] += ((n ^ nPrev) >> b & 1) == 0;
    }
    nPrev = n;
  }
  // Six standard deviations of a fair coin over 2^20 tosses is about 3,072.
  for (int b = 0; b < 8; ++b) {
    EXPECT_NEAR(nSet[b], kCount / 2, 3072) << "bit " << b;
    EXPECT_NEAR(nSameAsNext[b], kCount / 2, 3072) << "bit " << b;
  }
}

// Every level of vector code, forced, against one Next() per candidate byte: the bytes of a seed
// must not depend on the processor a file is made on.
class EveryLevel : public testing::TestWithParam<CRandomStream::Kernels> {
 protected:
  void SetUp() override {
    if (!CRandomStream::Available(GetParam())) GTEST_SKIP() << "this processor lacks the level";
  }
};

std::string LevelName(const testing::TestParamInfo<CRandomStream::Kernels>& info) {
  switch (info.param) {
    case CRandomStream::Kernels::Best:
      return "Best";
    case CRandomStream::Kernels::Avx512:
      return "Avx512";
    case CRandomStream::Kernels::Avx2:
      return "Avx2";
    case CRandomStream::Kernels::Ssse3:
      return "Ssse3";
    case CRandomStream::Kernels::Portable:
      break;
  }
  return "Portable";
}

INSTANTIATE_TEST_SUITE_P(RandomStream, EveryLevel,
                         testing::Values(CRandomStream::Kernels::Avx512, CRandomStream::Kernels::Avx2,
                                         CRandomStream::Kernels::Ssse3, CRandomStream::Kernels::Portable),
                         LevelName);

Bytes LowBytesOfNext(CRandomStream& stream, std::size_t n) {
  Bytes out(n);
  for (BYTE& b : out) b = static_cast<BYTE>(stream.Next() & 0xFF);
  return out;
}

Bytes TextBytesOfNext(CRandomStream& stream, std::size_t n) {
  Bytes out;
  out.reserve(n);
  while (out.size() < n) {
    const BYTE c = static_cast<BYTE>(stream.Next() & 0xFF);
    if (InTextRanges(c)) out.push_back(c);
  }
  return out;
}

TEST_P(EveryLevel, FillsEqualOneNextPerCandidate) {
  CRandomStream stream(GetParam());
  CRandomStream reference(CRandomStream::Kernels::Portable);
  for (unsigned int nSeed : kSeeds) {
    for (std::size_t n : kSizes) {
      for (bool bText : {false, true}) {
        SCOPED_TRACE("seed " + std::to_string(nSeed) + ", " + std::to_string(n) + (bText ? " text" : " plain"));
        stream.Seed(nSeed);
        reference.Seed(nSeed);
        Bytes filled(n);
        if (bText) {
          stream.FillText(filled.data(), n);
          EXPECT_EQ(filled, TextBytesOfNext(reference, n));
        } else {
          stream.Fill(filled.data(), n);
          EXPECT_EQ(filled, LowBytesOfNext(reference, n));
        }
        EXPECT_EQ(stream.Next(), reference.Next()) << "the candidates after a fill stay unread";
      }
    }
  }
}

// Random programs of Next() calls and fills of random lengths, replayed with Next() alone.
TEST_P(EveryLevel, AnySplitOfCallsGivesTheSameStream) {
  enum Op { kNext, kFill, kFillText };
  CRandomStream stream(GetParam());
  CRandomStream reference(CRandomStream::Kernels::Portable);
  std::mt19937 pick(54321);
  for (int nCase = 0; nCase < 200; ++nCase) {
    SCOPED_TRACE("case " + std::to_string(nCase));
    const unsigned int nSeed = pick();
    stream.Seed(nSeed);
    reference.Seed(nSeed);
    const int nCalls = 1 + static_cast<int>(pick() % 12);
    for (int i = 0; i < nCalls; ++i) {
      const Op op = static_cast<Op>(pick() % 3);
      const std::size_t n = pick() % 8 == 0 ? pick() % 70'000 : pick() % 200;
      if (op == kNext) {
        ASSERT_EQ(stream.Next(), reference.Next());
        continue;
      }
      Bytes out(n);
      if (op == kFill) {
        stream.Fill(out.data(), n);
      } else {
        stream.FillText(out.data(), n);
      }
      ASSERT_EQ(out, op == kFill ? LowBytesOfNext(reference, n) : TextBytesOfNext(reference, n))
          << "call " << i << (op == kFill ? " Fill " : " FillText ") << n;
    }
  }
}

// The vector code stores whole registers and overwrites the excess; none of it may land past the
// end of the buffer.
TEST_P(EveryLevel, FillsWriteNothingPastTheirEnd) {
  constexpr BYTE kGuard = 0x00;  // never a text byte, so a stray kept byte would show
  CRandomStream stream(GetParam());
  for (std::size_t n : kSizes) {
    for (bool bText : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (bText ? " text" : " plain"));
      Bytes buffer(n + 64, kGuard);
      if (bText) {
        stream.FillText(buffer.data(), n);
      } else {
        stream.Fill(buffer.data(), n);
      }
      EXPECT_EQ(Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end()), Bytes(64, kGuard));
    }
  }
}

TEST(RandomStream, BestIsTheWidestLevelThisProcessorHas) {
  using enum CRandomStream::Kernels;
  EXPECT_TRUE(CRandomStream::Available(Portable));
  EXPECT_TRUE(CRandomStream::Available(Best));
  // A stream asked for a level it lacks runs the next one down, with the same bytes.
  for (CRandomStream::Kernels level : {Avx512, Avx2, Ssse3}) {
    CRandomStream stream(level);
    CRandomStream reference(Portable);
    Bytes a(100'000);
    stream.FillText(a.data(), a.size());
    EXPECT_EQ(a, TextBytesOfNext(reference, a.size()));
  }
}

TEST(RandomStream, NewStreamIsSeededWithOne) {
  CRandomStream fresh;
  CRandomStream seeded;
  seeded.Seed(1);
  Bytes a(100), b(100);
  fresh.Fill(a.data(), a.size());
  seeded.Fill(b.data(), b.size());
  EXPECT_EQ(a, b);
}

TEST(RunTime, TimeReturnsAndStoresTheTimeInSeconds) {
  const std::time_t before = std::time(nullptr);
  std::time_t stored = 0;
  const std::time_t got = crt::time(&stored);
  EXPECT_EQ(got, stored);
  EXPECT_GE(got, before);
  EXPECT_LE(got, std::time(nullptr));
  EXPECT_GE(crt::time(nullptr), got);
}

}  // namespace
