#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "profile/CProfile.h"

// A set of N files drawn from a profile, as a function of (profile, N, seed) and a file's index:
// a table of the folders (the tree and how many files each holds) is built once, and every file's
// folder, size, extension and name come from its index alone, so any thread, part or rank makes
// any file by itself.
//
// With r(k) = SplitMix64 at k (the grid's generator) seeded with the seed: file i's content seed
// is the low 32 bits of r(4i + 1), its size is drawn from r(4i + 2) (a bin by the histogram's
// weights, then evenly inside it), its extension from r(4i + 3), its name's length and letters
// from r(4i + 4). The tree is drawn from the stream r(2^63 + k), k = 0, 1, ...: the folders
// number round(N / the mean of files-per-folder); their files are the histogram's quantiles at
// (k + 1/2) / F, scaled to add up to N; with folder depths in the profile each level holds its
// share of the folders, each folder going under one of the level above with probability
// proportional to its subfolders + 2, and the counts are placed, largest first, on the level
// furthest below its share of the files' depths; without them the whole tree grows that way from
// the set's folder. Files lie folder after folder. A file's name is its index in base 36
// (digits of N - 1), letters up to the length drawn, and its extension; a folder's is "D" and its
// place among its parent's in base 36, so that no file's name is ever a folder's.
class CProfileLayout {
 public:
  CProfileLayout(std::shared_ptr<const CProfile> profile, std::uint64_t nFiles, std::uint32_t nSeed);

  // The mean size of a file of the profile: its tree's bytes over its files when a scan counted
  // them, else the middle of each size bin weighed by its count.
  static double MeanSize(const CProfile& profile);
  // The folders of a set of nFiles drawn from the profile, its table's length.
  static std::uint64_t FoldersFor(const CProfile& profile, std::uint64_t nFiles);

  const CProfile& Profile() const { return *m_profile; }
  std::uint64_t Files() const { return m_nFiles; }
  std::uint64_t Folders() const { return m_folders.size(); }
  // 0 is the set's own folder.
  std::uint64_t FolderOf(std::uint64_t nIndex) const;
  int DepthOf(std::uint64_t nFolder) const { return m_folders[nFolder].nDepth; }
  // Below nFolder's own number, for every folder but the set's.
  std::uint64_t ParentOf(std::uint64_t nFolder) const { return m_folders[nFolder].nParent; }
  std::uint64_t FilesIn(std::uint64_t nFolder) const { return m_folders[nFolder].nFiles; }
  std::uint64_t FirstFileOf(std::uint64_t nFolder) const { return m_folders[nFolder].nFirstFile; }
  std::uint64_t SubfoldersOf(std::uint64_t nFolder) const { return m_folders[nFolder].nSubfolders; }
  // The path of nFolder's ancestor at depth nLevels (1 to its depth), or of nFolder itself.
  std::string FolderPath(std::uint64_t nFolder, int nLevels) const;
  std::string FolderPath(std::uint64_t nFolder) const { return FolderPath(nFolder, DepthOf(nFolder)); }

  std::uint32_t SeedAt(std::uint64_t nIndex) const;
  std::uint64_t SizeAt(std::uint64_t nIndex) const;
  // The index in the profile's extensions, or -1 when it names none.
  int ExtensionAt(std::uint64_t nIndex) const;
  std::string NameAt(std::uint64_t nIndex) const;
  std::string PathAt(std::uint64_t nIndex) const;
  std::optional<std::uint64_t> IndexOfPath(const std::string& strPath) const;

 private:
  struct Folder {
    std::uint64_t nParent = 0;
    std::uint64_t nFirstFile = 0;
    std::uint64_t nFiles = 0;
    std::uint64_t nSubfolders = 0;
    std::uint32_t nOrdinal = 0;  // among its parent's
    int nDepth = 0;
  };
  struct Table {
    std::vector<std::uint64_t> values;
    std::vector<std::uint64_t> cumulative;  // weights up to and with each value
    std::uint64_t Draw(std::uint64_t nBits) const;
    bool Empty() const { return values.empty(); }
  };
  static Table TableOf(const CHistogram& histogram);
  void GrowTree(std::uint64_t nFolders);
  void PlaceFiles();
  std::uint64_t Bits(std::uint64_t nIndex, int nWhich) const;

  std::shared_ptr<const CProfile> m_profile;
  std::uint64_t m_nFiles;
  std::uint32_t m_nSeed;
  std::uint64_t m_nStream = 0;
  std::vector<Folder> m_folders;
  std::vector<std::uint64_t> m_firstFiles;  // of each folder, for the search by index
  Table m_sizes;
  Table m_extensions;
  Table m_nameLengths;
  int m_nIndexDigits = 1;
};
