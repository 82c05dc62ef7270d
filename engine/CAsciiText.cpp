#include "engine/CAsciiText.h"

#include <algorithm>
#include <cstring>

#include "engine/ContentMode.h"
#include "platform/runtime/SplitMix.h"

namespace {

using splitmix::kGolden;
using splitmix::Mix64;

constexpr std::uint64_t kPrintable = 0x7F - 0x20;

// One of the 95 printable characters from 16 random bits: each comes 689 or 690 times in 65,536.
constexpr BYTE Printable(std::uint64_t nBits) {
  return static_cast<BYTE>(0x20 + (((nBits & 0xFFFF) * kPrintable) >> 16));
}

}  // namespace

bool CAsciiText::IsAskedFor(const GenerationSettings& settings) {
  return settings.m_nContentMode == ContentRandom && settings.m_bAsciiText;
}

CAsciiText::CAsciiText(unsigned int nSeed) : m_nKey(Mix64(nSeed + 3 * kGolden)) {}

void CAsciiText::LayPage(ULONGLONG nPage, BYTE* p) const {
  const std::uint64_t nPageKey = Mix64(m_nKey ^ Mix64(nPage * kGolden));
  // Four characters from each word: a loop the compiler can widen, every lane independent.
  for (size_t i = 0; i < kPageSize / 4; ++i) {
    const std::uint64_t nWord = Mix64(nPageKey + (i + 1) * kGolden);
    p[4 * i] = Printable(nWord);
    p[4 * i + 1] = Printable(nWord >> 16);
    p[4 * i + 2] = Printable(nWord >> 32);
    p[4 * i + 3] = Printable(nWord >> 48);
  }
  // The page's first line goes on from the page before: the lengths are a page's own.
  std::uint64_t nState = Mix64(nPageKey ^ kGolden);
  constexpr std::uint64_t kLengths = kLongestLine - kShortestLine + 1;
  for (size_t nAt = 0;;) {
    nState = Mix64(nState + kGolden);
    nAt += kShortestLine + static_cast<size_t>(((nState & 0xFFFFFFFF) * kLengths) >> 32);
    if (nAt >= kPageSize) return;
    p[nAt++] = '\n';
  }
}

void CAsciiText::Read(ULONGLONG nOffset, BYTE* p, size_t nCount) {
  while (nCount > 0) {
    const ULONGLONG nPage = nOffset / kPageSize;
    const size_t nWithin = static_cast<size_t>(nOffset % kPageSize);
    const size_t nTake = std::min(nCount, kPageSize - nWithin);
    if (nTake == kPageSize) {
      LayPage(nPage, p);
    } else {
      if (m_nBuiltPage != nPage) LayPage(nPage, m_page);
      m_nBuiltPage = nPage;
      std::memcpy(p, m_page + nWithin, nTake);
    }
    p += nTake;
    nOffset += nTake;
    nCount -= nTake;
  }
}
