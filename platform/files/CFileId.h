#pragma once

#include "platform/runtime/WinTypes.h"

// Which file a name held when it was looked at: the same pair later means the same file.
struct CFileId {
  ULONGLONG nDevice = 0;
  ULONGLONG nInode = 0;

  bool operator==(const CFileId&) const = default;
};
