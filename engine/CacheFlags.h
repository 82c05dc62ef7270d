#pragma once

#include "engine/GenerationSettings.h"
#include "platform/files/CFile.h"
#include "platform/runtime/WinTypes.h"

// The open flags that carry the settings' use of the page cache, for the output and for the file
// a comparison reads.
inline UINT CacheFlags(const GenerationSettings& settings) {
  return (settings.m_bDirect ? UINT{CFile::osNoBuffer} : 0u) | (settings.m_bNoCache ? UINT{CFile::osDropCache} : 0u);
}
