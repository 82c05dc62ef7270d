#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// SHA-256 of a stream of bytes; the processor's SHA instructions where it has them.
class CSha256 {
 public:
  using Digest = std::array<BYTE, 32>;
  // Compresses whole 64-byte blocks into the state.
  using BlockFunction = void (*)(uint32_t* pState, const BYTE* p, size_t nBlocks);

  CSha256();

  void Add(const BYTE* p, size_t n);
  // The digest of everything added since the last one; starts again.
  Digest Finish();

  // The digest in the lower-case hexadecimal that sha256sum writes.
  static CString Hex(const Digest& digest);

  // Both ways of compressing, so that each can be held to the other.
  static BlockFunction Portable();
  static BlockFunction Best();
  void UseBlockFunction(BlockFunction pfn) { m_pfnBlocks = pfn; }

 private:
  void Begin();

  std::array<uint32_t, 8> m_state;
  std::array<BYTE, 64> m_pending;
  size_t m_nPending;
  ULONGLONG m_nTotal;
  BlockFunction m_pfnBlocks;
};
