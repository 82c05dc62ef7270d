#pragma once

#include <array>
#include <cstddef>

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// SHA-256 of a stream of bytes, by the system's crypto library (its processor-specific code).
class CSha256 {
 public:
  using Digest = std::array<BYTE, 32>;

  CSha256();
  ~CSha256();
  CSha256(const CSha256&) = delete;
  CSha256& operator=(const CSha256&) = delete;

  void Add(const BYTE* p, size_t n);
  // The digest of everything added since the last one; starts again.
  Digest Finish();

  // The digest in the lower-case hexadecimal that sha256sum writes.
  static CString Hex(const Digest& digest);

 private:
  void* m_pContext;
};
