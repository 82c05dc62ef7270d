#pragma once

#include "engine/CProgressMeter.h"
#include "engine/GenerationSettings.h"
#include "platform/files/CBeneath.h"
#include "platform/files/CFileException.h"
#include "platform/runtime/WinTypes.h"

// What a comparison of a file with the bytes its settings make found.
struct VerifyResult {
  enum Outcome {
    Same,           // every byte and the length
    ByteDiffers,    // at m_nOffset; m_chExpected, m_chFound
    LengthDiffers,  // every byte both have matches; m_nFoundLength
    HoleMissing,    // every byte and the length match, but [m_nOffset, m_nHoleEnd) of a hole holds data
    Cancelled,
    FileError,  // the file could not be read: m_error
  };
  Outcome m_outcome = Same;
  BOOL m_bContentCompared = TRUE;  // FALSE for undefined content: its records and the length only
  ULONGLONG m_nOffset = 0;
  BYTE m_chExpected = 0;
  BYTE m_chFound = 0;
  ULONGLONG m_nFoundLength = 0;
  ULONGLONG m_nHoleEnd = 0;
  BOOL m_bFoundAtLeast = FALSE;  // a stream, read to a byte past the expected length: longer still
  // With records, where m_nOffset falls: the record's number (from 1) and the offset inside it.
  BOOL m_bRecords = FALSE;
  ULONGLONG m_nRecord = 0;
  ULONGLONG m_nRecordOffset = 0;
  CFileException m_error;
};

// Reads the file m_strOutputFile names ("-": standard input) and compares it with the bytes a
// run with these settings and this seed writes, up to the first difference; nothing
// is written. A sparse file's holes read as zeros, and where the file system tells holes from
// data, each must be one. Undefined content is not compared: only the records' numbers and line breaks laid
// over it, and the length; a stream no further than a byte past the expected length. Shows one
// pass on progress; a cancel ends it. A file that cannot be read is a FileError. beneath given:
// the file is a set's, reached from its folder's descriptor without following links, and opened
// only when it is a plain file.
VerifyResult VerifyOutputFile(const GenerationSettings& settings, unsigned int nSeed, CProgressMeter& progress,
                              CBeneath beneath = {});
