#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/COffsetContent.h"
#include "engine/GenerationSettings.h"
#include "platform/runtime/WinTypes.h"

// Text as a UTF-8 reader takes it: printable ASCII (0x20-0x7E, each alike) in lines of 16 to 112
// characters, each ended by LF (--text-only=ascii). Every 4 KiB page is drawn from a hash of
// (seed, page) alone, so any offset is reached at once; the code is plain integer arithmetic, the
// same bytes whatever vector code the compiler makes of it.
class CAsciiText final : public COffsetContent {
 public:
  static constexpr size_t kPageSize = 4096;
  static constexpr size_t kShortestLine = 16;
  static constexpr size_t kLongestLine = 112;

  static bool IsAskedFor(const GenerationSettings& settings);

  explicit CAsciiText(unsigned int nSeed);

  void Read(ULONGLONG nOffset, BYTE* p, size_t nCount) override;

 private:
  void LayPage(ULONGLONG nPage, BYTE* p) const;

  std::uint64_t m_nKey;
  BYTE m_page[kPageSize];
  ULONGLONG m_nBuiltPage = ~ULONGLONG{0};
};
