#pragma once

#include <string>

#include "profile/CHistogram.h"
#include "profile/CProfileLayout.h"

// How close a set drawn from a profile came to it: for sizes (by the profile's bins), files per
// folder and depth of files, the Kolmogorov-Smirnov distance D (the largest gap between the two
// distribution functions); for extensions, the total variation distance (half the sum of the
// gaps between the shares). 0 is the same, 1 as far as can be; -1 where the profile has nothing
// to compare with.
struct Closeness {
  double nSizes = -1;
  double nFilesPerFolder = -1;
  double nDepths = -1;
  double nExtensions = -1;
  // Not drawn to a target, told beside: the tree grows its own subfolders, names take their index.
  double nSubfoldersPerFolder = -1;
  double nNameLengths = -1;
  CHistogram madeSizes;
  CHistogram madeFilesPerFolder;  // of the folders the set makes: those with a file below them
  CHistogram madeDepths;
  CHistogram madeSubfolders;
  CHistogram madeNameLengths;
  std::uint64_t nMadeFolders = 0;

  // From the layout alone: what its files and folders are, not what a disk holds.
  static Closeness Of(const CProfileLayout& layout);
  static double KolmogorovSmirnov(const CHistogram& a, const CHistogram& b);
  // Size histograms side by side, one line per power of two, the shares as bars: a few lines of
  // at most 80 columns.
  static std::string SizeChart(const CHistogram& profile, const CHistogram& made);
};
