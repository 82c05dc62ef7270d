#pragma once

// The program's version block.
struct VersionInfo {
  int nMajor;
  int nMinor;
  int nRevision;
  int nBuild;
  const char* pszFileVersion;  // the figures as the version strings write them
  const char* pszProductVersion;
  const char* pszFileDescription;
  const char* pszProductName;
  const char* pszInternalName;
};

inline constexpr VersionInfo kVersionInfo = {
    1, 0, 0, 0, "1, 0, 0, 0", "1, 0, 0, 0", "Korvane", "Korvane", "KORVANE",
};
