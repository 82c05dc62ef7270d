#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/RandomKernels.h"
#include "platform/runtime/WinTypes.h"

// The shaped generator's work on each page, at each level of vector code: every level lays the
// same bytes. engine/README.md tells the layout.
struct ShapedKernels {
  static constexpr std::size_t kCellSize = 512;
  static constexpr std::size_t kMaxCells = 8;

  struct Page {
    std::size_t nLength;    // whole cells, up to kMaxCells
    std::size_t nLiterals;  // random bytes in all, spread over the cells to a byte
    bool bZeros;            // the rest of each cell zeros rather than a copy
  };

  // Lays the page of this key at p. pSpare holds a cell and a round: what the last cell's rounds
  // draw past the page's end.
  void (*layPage)(const RandomKernels& kernels, std::uint64_t nKey, const Page& page, BYTE* p, BYTE* pSpare);
};

// The level the random stream draws with for these kernels, or the best below it that lays pages.
const ShapedKernels& ShapedKernelsFor(CRandomStream::Kernels kernels);
