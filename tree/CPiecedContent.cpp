#include "tree/CPiecedContent.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/CFile.h"
#include "platform/files/CFileException.h"

namespace {

constexpr size_t kPiece = size_t{1} << 16;

}  // namespace

CPiecedContent::CPiecedContent(const GenerationSettings& settings, const std::vector<FilePiece>& pieces)
    : m_settings(settings), m_pieces(pieces) {
  for (const FilePiece& piece : m_pieces) {
    m_starts.push_back(m_nLength);
    m_nLength += piece.nLength;
    const auto same = std::find_if(m_sourceKeys.begin(), m_sourceKeys.end(),
                                   [&piece](const FilePiece& key) { return key.SameSource(piece); });
    if (same != m_sourceKeys.end()) {
      m_sourceOf.push_back(static_cast<size_t>(same - m_sourceKeys.begin()));
      continue;
    }
    GenerationSettings source = settings;
    source.m_nFileSize = static_cast<LONGLONG>(piece.nSourceSize);
    m_sourceOf.push_back(m_sources.size());
    m_sourceKeys.push_back(piece);
    m_sources.push_back(std::make_unique<CExpectedContent>(source, piece.nSeed));
  }
}

void CPiecedContent::Read(ULONGLONG nOffset, BYTE* p, size_t nCount) {
  size_t i = static_cast<size_t>(std::upper_bound(m_starts.begin(), m_starts.end(), nOffset) - m_starts.begin()) - 1;
  while (nCount > 0) {
    const FilePiece& piece = m_pieces[i];
    const ULONGLONG nInto = nOffset - m_starts[i];
    const size_t nTake = static_cast<size_t>(std::min<ULONGLONG>(nCount, piece.nLength - nInto));
    m_sources[m_sourceOf[i]]->Read(piece.nFrom + nInto, p, nTake);
    p += nTake;
    nOffset += nTake;
    nCount -= nTake;
    ++i;
  }
}

bool CPiecedContent::Make(const CString& strPath, CBeneath beneath, bool bSync, const std::atomic<bool>& bStop,
                          CFileStatus& made) {
  CFile file;
  CFileException error;
  if (!file.Open(strPath.c_str(), CFile::modeCreateNew | CFile::modeWrite, &error, beneath)) throw error;
  if (!file.GetStatus(made)) throw CFileException(CFileException::genericException, errno, strPath);
  std::vector<BYTE> buffer(kPiece);
  for (ULONGLONG nAt = 0; nAt < m_nLength;) {
    if (bStop.load(std::memory_order_relaxed)) {
      file.Close();
      return false;
    }
    const size_t nCount = static_cast<size_t>(std::min<ULONGLONG>(kPiece, m_nLength - nAt));
    Read(nAt, buffer.data(), nCount);
    file.Write(buffer.data(), static_cast<UINT>(nCount));
    nAt += nCount;
  }
  if (bSync) file.Flush();
  file.Close();
  return true;
}

VerifyResult CPiecedContent::Compare(const CString& strPath, CBeneath beneath, const std::atomic<bool>& bStop) {
  VerifyResult result;
  try {
    CFile file;
    CFileException error;
    if (!file.Open(strPath.c_str(), CFile::modeRead, &error, beneath)) throw error;
    const ULONGLONG nFound = file.GetLength();
    std::vector<BYTE> found(kPiece), want(kPiece);
    const ULONGLONG nCompared = std::min(nFound, m_nLength);
    for (ULONGLONG nAt = 0; nAt < nCompared;) {
      if (bStop.load(std::memory_order_relaxed)) {
        result.m_outcome = VerifyResult::Cancelled;
        return result;
      }
      const size_t nCount = static_cast<size_t>(std::min<ULONGLONG>(kPiece, nCompared - nAt));
      const UINT nGot = file.Read(found.data(), static_cast<UINT>(nCount));
      Read(nAt, want.data(), nGot);
      if (std::memcmp(found.data(), want.data(), nGot) != 0) {
        const size_t nDiff =
            static_cast<size_t>(std::mismatch(found.begin(), found.begin() + nGot, want.begin()).first - found.begin());
        result.m_outcome = VerifyResult::ByteDiffers;
        result.m_nOffset = nAt + nDiff;
        result.m_chExpected = want[nDiff];
        result.m_chFound = found[nDiff];
        return result;
      }
      if (nGot < nCount) {
        result.m_outcome = VerifyResult::LengthDiffers;
        result.m_nOffset = nAt + nGot;
        result.m_nFoundLength = nAt + nGot;
        return result;
      }
      nAt += nGot;
    }
    file.Close();
    if (nFound != m_nLength) {
      result.m_outcome = VerifyResult::LengthDiffers;
      result.m_nOffset = nCompared;
      result.m_nFoundLength = nFound;
    }
  } catch (const CFileException& e) {
    result.m_outcome = VerifyResult::FileError;
    result.m_error = e;
  }
  return result;
}
