#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/runtime/CString.h"

// A name below a folder the run holds open, such as a set's folder that others can reach: the
// characters of a path from nSkip on, reached from the descriptor nFolder without following a
// link at any level, so that a link planted anywhere below the folder leads nowhere. A link met
// on the way is ELOOP; a name that would leave the folder, EXDEV.
struct CBeneath {
  int nFolder = -1;
  size_t nSkip = 0;

  bool Given() const { return nFolder >= 0; }
  const char* Relative(const CString& strPath) const { return strPath.c_str() + nSkip; }
  // open(2) of the name; -1 with errno.
  int Open(const CString& strPath, int nFlags, mode_t nMode = 0) const;
  // A plain file opened for reading, and nothing else opened at all: the name is looked at first
  // (O_PATH), and a folder (EISDIR), a device, a FIFO or a socket (EINVAL) is refused unopened.
  int OpenRegular(const CString& strPath, int nFlags) const;
  // The folder that holds the name's last component, open O_PATH, and where that component
  // starts in strPath; -1 with errno.
  int OpenParent(const CString& strPath, size_t& nLeaf) const;
  // Removes the name when it is still the plain file nDevice, nInode (not a link); quiet.
  bool RemoveIfSame(const CString& strPath, unsigned long long nDevice, unsigned long long nInode) const;
  // The path up to the first link met below the folder on the way to the name; empty when there
  // is none.
  CString LinkOnTheWay(const CString& strPath) const;
};
