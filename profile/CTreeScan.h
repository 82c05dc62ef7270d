#pragma once

#include <string>
#include <vector>

#include "profile/CProfile.h"

// The profile of an existing tree, from its metadata alone: no file's content is read, no link
// followed, nothing written; what cannot be read is counted, named, and passed by.
class CTreeScan {
 public:
  // The most unreadable names a scan keeps to report; the count goes on past them.
  static constexpr size_t kMostNamed = 100;

  struct Unreadable {
    std::string strPath;  // relative to the tree
    int nError = 0;
  };

  // FALSE with strError when the tree's folder itself cannot be read.
  bool Scan(const std::string& strRoot, int nJobs, std::string& strError);

  const CProfile& Profile() const { return m_profile; }
  const std::vector<Unreadable>& UnreadableNamed() const { return m_unreadable; }

  // The extension a name is counted under: the text after its last dot, when that dot is
  // neither its first nor its last byte; CProfile::kNone without one, kOther when the text
  // cannot be a profile's extension.
  static std::string ExtensionOf(std::string_view name);

 private:
  CProfile m_profile;
  std::vector<Unreadable> m_unreadable;
};
