#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"
#include "profile/CProfileLayout.h"
#include "tree/CChangeModel.h"
#include "tree/TreeSettings.h"

// One file of a set: where it lies below the set's folder, its size and the seed of its content.
struct TreeFile {
  CString strPath;  // relative to the set's folder, '/' between the names
  ULONGLONG nSize = 0;
  unsigned int nSeed = 0;
  ULONGLONG nFolder = 0;  // the deepest folder that holds it, counted from 0 in name order
  // At a later generation: whether the index names a file there, the generation it was made in
  // or last changed in, and when its bytes were changed, the pieces they are made of.
  bool bPresent = true;
  ULONGLONG nChanged = 0;
  bool bModified = false;
  std::vector<FilePiece> pieces;
};

// Where every file of a set lies, and what it holds, derived from the settings and the file's
// index alone: no table of the files is kept, so any thread, process or machine can make or check
// any file by itself.
//
// File i takes the numbers r(2i + 1) and r(2i + 2) of SplitMix64 seeded with the set's seed, where
// r(k) = mix(seed + k * 0x9E3779B97F4A7C15) and mix is SplitMix64's finaliser: its content seed is
// the low 32 bits of the first, its size is drawn from the second. A log spread draws the base-2
// logarithm of the size uniformly in fixed-point integers, so the sizes are the same on every
// machine. The files are spread over the W^D deepest folders in order: file i lies in folder
// floor(i * W^D / N). Names are zero-padded (files to the digits of N - 1, folders to those of
// W - 1), so that a name sort is the index order and every path has the same length.
//
// A set with a profile is laid out by CProfileLayout instead: folders of any depth, numbered
// from 0 (the set's own), and paths of any length.
class CTreeLayout {
 public:
  // What is wrong with the settings' set options, empty when nothing is. Content options are the
  // single file's checks.
  static CString Check(const TreeSettings& settings);

  // The settings pass Check.
  explicit CTreeLayout(const TreeSettings& settings);
  // Its change model refers to it.
  CTreeLayout(const CTreeLayout&) = delete;
  CTreeLayout& operator=(const CTreeLayout&) = delete;

  const TreeSettings& Settings() const { return m_settings; }
  // The indices of the set's files at its generation: the first generation's and those added
  // since, of which some are no longer there (FileAt tells).
  ULONGLONG Files() const { return m_nIndices; }
  ULONGLONG Folders() const { return m_pShape ? m_pShape->Folders() : m_nFolders; }
  // Every path's length, in a grid.
  size_t PathLength() const { return m_nPathLength; }
  // Levels of the folder nFolder below the set's.
  int DepthOf(ULONGLONG nFolder) const { return m_pShape ? m_pShape->DepthOf(nFolder) : m_settings.m_nDepth; }
  // Where file nIndex's line of SHA256SUMS starts, were its lines those of files 0 on.
  ULONGLONG ChecksumOffset(ULONGLONG nIndex) const;
  // The profile's layout, for a set drawn from one.
  const CProfileLayout* Shape() const { return m_pShape.get(); }

  // File nIndex at the set's generation; a size of 0 when it is not there.
  TreeFile FileAt(ULONGLONG nIndex) const;
  ULONGLONG SizeAt(ULONGLONG nIndex) const;
  // File nIndex of the first generation.
  TreeFile OriginalAt(ULONGLONG nIndex) const;
  const CChangeModel& Changes() const { return *m_pChanges; }
  ULONGLONG FolderOf(ULONGLONG nIndex) const;
  // The path of deepest folder nFolder's ancestor nLevels below the set's folder (1 to Depth()).
  CString FolderPath(ULONGLONG nFolder, int nLevels) const;
  // The index of the file at a relative path, when it is one of the set's.
  std::optional<ULONGLONG> IndexOfPath(const CString& strPath) const;

  // r(k) of SplitMix64 seeded with nSeed.
  static std::uint64_t SplitMix64(std::uint64_t nSeed, std::uint64_t k);
  // A size in [nMin, nMax] from 64 random bits.
  static ULONGLONG DrawSize(std::uint64_t nBits, ULONGLONG nMin, ULONGLONG nMax, SizeSpread spread);

 private:
  static CString CheckInput(const TreeSettings& settings);
  static CString CheckChanges(const TreeSettings& settings);

  ULONGLONG OriginalSizeAt(ULONGLONG nIndex) const;

  TreeSettings m_settings;
  std::shared_ptr<const CProfileLayout> m_pShape;
  std::shared_ptr<const CChangeModel> m_pChanges;
  ULONGLONG m_nIndices = 0;
  // For ChecksumOffset with a profile: the offset of each folder's first file's line.
  std::vector<ULONGLONG> m_folderSums;
  ULONGLONG m_nChecksumsLength = 0;
  ULONGLONG m_nFolders = 1;
  int m_nFileDigits = 1;
  int m_nFolderDigits = 1;
  size_t m_nPathLength = 0;
};
