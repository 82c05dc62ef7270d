#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "profile/CHistogram.h"

// The shape of a tree of files: what a scan measures and what a set is drawn from. Histograms
// only, never a list of the files.
struct CProfile {
  struct Extension {
    std::string strName;  // without the dot; kNone or kOther for those two groups
    std::uint64_t nFiles = 0;
    std::uint64_t nBytes = 0;
    bool operator==(const Extension&) const = default;
  };
  static constexpr char kNone[] = "(none)";    // names without an extension
  static constexpr char kOther[] = "(other)";  // the extensions not named one by one
  // The most extensions a profile names; a scan groups the rest under kOther.
  static constexpr size_t kMostExtensions = 256;

  // The facts of a scanned tree that are no histogram of their own.
  struct Counts {
    std::uint64_t nFiles = 0;
    std::uint64_t nFolders = 0;
    std::uint64_t nBytes = 0;
    std::uint64_t nEmptyFiles = 0;
    std::uint64_t nEmptyFolders = 0;
    std::uint64_t nSymlinks = 0;
    std::uint64_t nHardLinks = 0;  // files with more than one name
    std::uint64_t nSparseFiles = 0;
    std::uint64_t nOther = 0;  // devices, pipes, sockets
    std::uint64_t nUnreadable = 0;
    bool operator==(const Counts&) const = default;
  };

  std::string strName;
  std::string strSource;
  CHistogram sizes;  // by SizeBins::BinOf
  CHistogram filesPerFolder;
  CHistogram subfoldersPerFolder;
  CHistogram folderDepths;            // 0 for the tree's own folder
  CHistogram fileDepths;              // 1 for a file in the tree's own folder
  CHistogram nameLengths;             // bytes of a file's name
  std::vector<Extension> extensions;  // most files first
  Counts counts;

  bool operator==(const CProfile&) const = default;
};
