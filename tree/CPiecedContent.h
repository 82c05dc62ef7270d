#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "engine/CExpectedContent.h"
#include "engine/GenerationSettings.h"
#include "engine/VerifyOutputFile.h"
#include "platform/files/CBeneath.h"
#include "platform/files/CFileStatus.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"
#include "tree/CChangeModel.h"

// The bytes of a file that a later generation changed: its pieces laid end to end, each read
// from the content of the set's options for its own seed and size. Memory: one expected content
// per source of a piece, of which a file has one more than its changes.
class CPiecedContent {
 public:
  CPiecedContent(const GenerationSettings& settings, const std::vector<FilePiece>& pieces);

  ULONGLONG GetLength() const { return m_nLength; }
  // Bytes [nOffset, nOffset + nCount) into p; the stretch lies inside the file.
  void Read(ULONGLONG nOffset, BYTE* p, size_t nCount);

  // Writes the file strPath under a name nothing holds (CFile::modeCreateNew, through beneath);
  // made receives its status. Raises CFileException; a file begun is left to the caller, whose
  // status tells it what to remove. false when bStop was heard first (the file left begun).
  bool Make(const CString& strPath, CBeneath beneath, bool bSync, const std::atomic<bool>& bStop, CFileStatus& made);
  // Compares the plain file strPath, reached through beneath, with these bytes: Same,
  // ByteDiffers or LengthDiffers, FileError when it cannot be read. bStop is polled per piece.
  VerifyResult Compare(const CString& strPath, CBeneath beneath, const std::atomic<bool>& bStop);

 private:
  GenerationSettings m_settings;
  std::vector<FilePiece> m_pieces;
  std::vector<ULONGLONG> m_starts;                           // each piece's offset in the file
  std::vector<FilePiece> m_sourceKeys;                       // each distinct source once
  std::vector<std::unique_ptr<CExpectedContent>> m_sources;  // its content
  std::vector<size_t> m_sourceOf;                            // each piece's source
  ULONGLONG m_nLength = 0;
};
