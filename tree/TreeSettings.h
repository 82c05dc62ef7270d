#pragma once

#include <memory>

#include "engine/GenerationSettings.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"
#include "profile/CProfile.h"
#include "tree/ChangeShares.h"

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
  // The generation of the set (0: as first made) and how it changes from one to the next
  // (CChangeModel); bChangesGiven: the shares were named, so that the manifest names them.
  ULONGLONG m_nGeneration = 0;
  ChangeShares m_changes;
  bool m_bChangesGiven = false;
  // Whether the set's manifest names its generation: a set of the first generation made
  // without change options keeps the manifest it always had.
  bool HasGenerations() const { return m_nGeneration > 0 || m_bChangesGiven; }
};
