#pragma once

#include <memory>

#include "engine/GenerationSettings.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"
#include "profile/CProfile.h"

// How the sizes of a set's files are drawn from their range.
enum class SizeSpread { Log, Uniform };

// The values that describe a set of files. Every file takes m_content, with a name, a size and a
// seed of its own in place of the ones there.
struct TreeSettings {
  GenerationSettings m_content;
  CString m_strRoot;
  ULONGLONG m_nFiles = 0;
  ULONGLONG m_nMinSize = 1;
  ULONGLONG m_nMaxSize = 1;
  SizeSpread m_spread = SizeSpread::Log;
  int m_nDepth = 0;
  int m_nWidth = 10;
  unsigned int m_nSeed = 0;
  // A set drawn from a profile instead of the grid (sizes, depth and width then unused): the
  // profile's name as the manifest records it (a built-in's, or CSetProfile::kFileName for one
  // kept beside the manifest) and the profile.
  CString m_strProfile;
  std::shared_ptr<const CProfile> m_pProfile;
};
