#pragma once

#include <memory>

#include "engine/ContentMode.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

struct CContentProfile;

// The values that describe one file. It lives beside the engine that reads it, so that the form
// and the command line both feed it and no dependency points from the engine up to the form.
struct GenerationSettings {
  int m_nContentMode = ContentUndefined;
  char m_chFill = 0x00;
  CString m_strOutputFile;
  CString m_strInputFile;
  BOOL m_bSequenceNumbers = FALSE;
  int m_nSequenceLength = 1;
  int m_nSequencePosition = 0;
  int m_nRecordLength = 1;
  BOOL m_bTextOnly = FALSE;
  BOOL m_bLineBreaks = FALSE;
  // Random content as printable ASCII in lines ended by LF (command line only), in place of the
  // single-byte text of m_bTextOnly.
  BOOL m_bAsciiText = FALSE;
  // In bytes. The window's field holds a 32-bit count and its exchange refuses more; the command
  // line's sizes go on to 2^63 - 1.
  LONGLONG m_nFileSize = 0;
  // Random content shaped like real data (command line only); a ratio of 0 is not asked for.
  double m_dCompressRatio = 0;
  double m_dDedupeRatio = 0;
  int m_nDedupeUnit = 4096;
  BOOL m_bCompressWithZeros = FALSE;
  // Random content drawn from a content profile (command line only): the file it was read from,
  // and what it holds, read and checked once by the front end.
  CString m_strContentProfile;
  std::shared_ptr<const CContentProfile> m_pContentProfile;
  // Holes at this share (per cent) of the file's whole 4 KiB blocks, placed from the seed
  // (CSparseLayout), reading as zeros whatever the content or the records would lay there; 0:
  // none (command line only).
  int m_nSparsePercent = 0;
  // The page cache: the output, and a comparison's reads, are not left in it (m_bNoCache), or
  // bypass it (m_bDirect). The window sets neither.
  BOOL m_bNoCache = FALSE;
  BOOL m_bDirect = FALSE;
};
