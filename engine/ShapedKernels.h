#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/WinTypes.h"

// The shaped generator's work on each page, at each level of vector code: every level lays the
// same bytes. engine/README.md tells the layout.
struct ShapedKernels {
  static constexpr std::size_t kCellSize = 512;
  static constexpr std::size_t kMaxCells = 8;

  // A page's layout, the same for every page of a content.
  struct Page {
    Page() = default;
    // nLiterals random bytes in all, spread over the cells to a byte.
    Page(std::size_t nLength, std::size_t nLiterals, bool bZeros);

    std::size_t nLength = 0;  // whole cells, up to kMaxCells
    std::size_t nCells = 0;
    bool bAllLiterals = false;  // no copies: every byte drawn
    bool bFewLiterals = false;  // one cell, or at most half of the page drawn: the fill is short
    bool bZeros = false;        // the rest of each cell zeros rather than a copy
    std::size_t literals[kMaxCells] = {};
  };

  // Lays nPages pages side by side from p, page i of key keys[i]. pSpare holds a cell and a round:
  // what the last cell's rounds draw past a page's end.
  void (*layPages)(const std::uint64_t* keys, std::size_t nPages, const Page& page, BYTE* p, BYTE* pSpare);
};

// The level the random stream draws with for these kernels, or the best below it that lays pages.
const ShapedKernels& ShapedKernelsFor(CRandomStream::Kernels kernels);
