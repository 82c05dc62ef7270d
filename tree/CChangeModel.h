#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"
#include "tree/ChangeShares.h"

class CTreeLayout;

// A stretch of a file at some generation: nLength bytes of a content drawn from (nSeed, nSize) with
// the set's content options, from nFrom on. A file that never changed is one piece of its own.
struct FilePiece {
  unsigned int nSeed = 0;
  ULONGLONG nSourceSize = 0;
  ULONGLONG nFrom = 0;
  ULONGLONG nLength = 0;
  bool SameSource(const FilePiece& o) const { return nSeed == o.nSeed && nSourceSize == o.nSourceSize; }
};

// One file's state at a generation.
struct FileState {
  bool bPresent = false;
  CString strPath;
  ULONGLONG nSize = 0;
  ULONGLONG nFolder = 0;
  unsigned int nSeed = 0;  // of the content it was made with
  ULONGLONG nChanged = 0;  // the generation it was made in or last changed in (a rename too)
  bool bModified = false;  // its bytes are no longer the content of (nSeed, size) alone
  std::vector<FilePiece> pieces;
};

// How a set changes from generation g - 1 to g, a function of (seed, g, file) alone, so that any
// file's state at any generation is found by stepping its own draws, with no table of the files.
// D(g, i, j) = SplitMix64 seeded with r(2^63 + g) (r: the set's SplitMix64), its number 16 i + j.
// - File i present at g - 1: u = D(g, i, 0) mod 10^6; u < delete: deleted; < delete + rename:
//   moved to folder D(g, i, 3) mod F, named its first name "." g; < delete + rename + modify:
//   modified; else unchanged.
// - A = floor(N x add / 10^6) files are added at each generation: g's are N + (g - 1) A + k,
//   k < A, with seed D(g, x, 1) mod 2^32, size drawn from D(g, x, 2) as the set's sizes are,
//   folder D(g, x, 3) mod F, named x padded as the first generation's names.
// - A modification of a file of S bytes, with M = max(1, min(S, 1 MiB) / 4), is kind
//   D(g, i, 1) mod 4: 0, n = 1 + D(g, i, 4) mod 4 stretches overwritten (stretch k from
//   d = D(g, i, 5 + k): at (d >> 32) mod S; when bit 31 of d is set, that offset rounded down to
//   4 KiB and 4096 bytes, else 1 + (d mod 2^31) mod min(M, 65536) bytes, each held within the file);
//   1, 1 + D(g, i, 4) mod M bytes appended; 2, the last 1 + D(g, i, 4) mod min(M, S - 1) bytes
//   cut off (appended instead when S is 1); 3, 1 + D(g, i, 4) mod M bytes inserted at
//   D(g, i, 5) mod S. The new bytes, in that order, are those of a content of the set's options
//   of their total length and seed D(g, i, 2) mod 2^32.
class CChangeModel {
 public:
  explicit CChangeModel(const CTreeLayout& layout);

  // Files ever made up to generation G: the index space, N + G A.
  ULONGLONG FilesUpTo(ULONGLONG nGeneration) const;
  FileState StateAt(ULONGLONG nIndex, ULONGLONG nGeneration) const;
  // The index of the file at a relative path at generation G, when one is there.
  std::optional<ULONGLONG> IndexOfPath(const CString& strPath, ULONGLONG nGeneration) const;
  // The stretches [first, end) of after that do not hold before's bytes at the same offset.
  static std::vector<std::pair<ULONGLONG, ULONGLONG>> Differing(const FileState& before, const FileState& after);

  std::uint64_t Draw(ULONGLONG nGeneration, ULONGLONG nIndex, unsigned int j) const;

 private:
  void Step(ULONGLONG nIndex, ULONGLONG nGeneration, FileState& state) const;
  void Modify(ULONGLONG nIndex, ULONGLONG nGeneration, FileState& state) const;
  CString NameOf(ULONGLONG nIndex) const;

  const CTreeLayout& m_layout;
  ChangeShares m_shares;
  ULONGLONG m_nAdded = 0;  // A
  int m_nNameDigits = 1;
};
