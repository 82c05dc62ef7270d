#pragma once

#include <cstddef>

#include "platform/runtime/WinTypes.h"

// Content of which any stretch is reached at once: every byte a function of the seed, the
// options and its offset, so that a builder, verify, a stream and every part of a set draw the
// same bytes in any order and on any thread.
class COffsetContent {
 public:
  virtual ~COffsetContent() = default;
  // Bytes [nOffset, nOffset + nCount) of the content.
  virtual void Read(ULONGLONG nOffset, BYTE* p, size_t nCount) = 0;
};
