#pragma once

#include <memory>

#include "platform/files/CFileId.h"
#include "platform/folders/CFolderBelow.h"
#include "platform/runtime/CString.h"
#include "profile/CProfile.h"

// The profile a set is drawn from: a built-in one by its name, or one read from a file, whose
// text the set keeps beside its manifest (kFileName) so that it can be checked anywhere.
class CSetProfile {
 public:
  static constexpr char kFileName[] = "korvane-set.profile";

  // The profile --profile names: a built-in's name, else a file's. nullptr with strError when
  // neither; a file is outside input, read whole (bounded) and checked.
  static std::shared_ptr<const CProfile> Named(const CString& strName, CString& strError);
  // The profile of the set in strRoot whose manifest records strName.
  static std::shared_ptr<const CProfile> OfSet(const CString& strRoot, const CString& strName, CString& strError);
  // Whether a set drawn from the profile keeps its text beside the manifest.
  static bool IsKept(const CString& strName) { return strName == kFileName; }
  // The text kept in the set's folder, under a name of its own, made new, and then renamed into
  // place; the file made. Raises CFileException, having removed what it had begun.
  static CFileId Keep(const CFolderBelow& root, const CProfile& profile, bool bSync);
};
