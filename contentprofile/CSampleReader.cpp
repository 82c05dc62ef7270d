#include "contentprofile/CSampleReader.h"

#include <algorithm>
#include <vector>

#include "platform/files/CFile.h"
#include "platform/files/CFileException.h"
#include "platform/files/CFileStatus.h"
#include "platform/walk/CFolderWalk.h"

bool CSampleReader::Open(const std::string& strPath, std::string& strError) {
  m_files.clear();
  m_nTotal = 0;
  m_pFolder.reset();
  CFileStatus status;
  if (!CFile::GetStatus(strPath.c_str(), status)) {
    strError = strPath + ": cannot be read";
    return false;
  }
  if (status.m_attribute & CFile::directory) {
    std::vector<File> files;
    CString strWalkError;
    bool bUnreadable = false;
    const bool bWalked = CFolderWalk::Walk(
        strPath, 1,
        [&](int, const CFolderWalk::Folder& folder) {
          for (const CFolderWalk::Entry& e : folder.entries) {
            if (e.kind != CFolderWalk::Entry::File || e.nSize == 0) continue;
            const std::string strRelative = folder.strPath.empty() ? e.strName : folder.strPath + "/" + e.strName;
            files.push_back({strPath + "/" + strRelative, e.nSize});
          }
        },
        [&](const CString& strUnread, int) {
          if (!bUnreadable) strError = strPath + "/" + strUnread + ": cannot be read";
          bUnreadable = true;
        },
        strWalkError);
    if (!bWalked) {
      strError = strWalkError;
      return false;
    }
    if (bUnreadable) return false;
    try {
      m_pFolder = std::make_unique<CFolderBelow>();
      m_pFolder->Open(strPath.c_str());
    } catch (const CFileException& e) {
      m_pFolder.reset();
      strError = e.GetErrorMessage();
      return false;
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.strPath < b.strPath; });
    m_files = std::move(files);
  } else {
    m_files.push_back({strPath, static_cast<std::uint64_t>(status.m_size)});
  }
  for (const File& f : m_files) m_nTotal += f.nSize;
  if (m_nTotal == 0) {
    strError = strPath + ": nothing to read (no bytes in it)";
    return false;
  }
  return true;
}

bool CSampleReader::Read(std::uint64_t nAmount, const Take& take, std::string& strError) {
  // The pieces' starts in the whole, in order: everything when it is no more than asked for.
  std::vector<std::uint64_t> starts;
  const std::uint64_t nPieces = std::max<std::uint64_t>(1, nAmount / kPiece);
  if (m_nTotal <= nAmount || m_nTotal <= nPieces * kPiece) {
    for (std::uint64_t n = 0; n < m_nTotal; n += kPiece) starts.push_back(n);
  } else {
    const std::uint64_t nStride = m_nTotal / nPieces;
    for (std::uint64_t i = 0; i < nPieces; ++i) starts.push_back(i * nStride / 4096 * 4096);
  }
  std::vector<unsigned char> buffer(kPiece);
  std::uint64_t nFileStart = 0;
  std::size_t nPiece = 0;
  std::uint64_t nLastEnd = 0;
  for (const File& f : m_files) {
    const std::uint64_t nFileEnd = nFileStart + f.nSize;
    if (nPiece < starts.size() && starts[nPiece] < nFileEnd) {
      try {
        CFile in;
        CFileException error;
        if (!in.Open(f.strPath.c_str(), CFile::modeRead, &error, m_pFolder ? m_pFolder->Beneath() : CBeneath())) {
          throw error;
        }
        // A piece may begin in an earlier file and run on into this one.
        while (nPiece < starts.size() && starts[nPiece] < nFileEnd) {
          const std::uint64_t nFrom = std::max(starts[nPiece], nFileStart);
          const std::uint64_t nPieceEnd = starts[nPiece] + kPiece;
          const std::uint64_t nTo = std::min(nPieceEnd, nFileEnd);
          in.Seek(static_cast<LONGLONG>(nFrom - nFileStart), CFile::begin);
          const UINT nGot = in.Read(buffer.data(), static_cast<UINT>(nTo - nFrom));
          if (nGot > 0) take(buffer.data(), nGot, nFrom == nLastEnd);
          nLastEnd = nFrom + nGot;
          if (nGot < nTo - nFrom) break;    // shorter than listed: its part ends here
          if (nPieceEnd > nFileEnd) break;  // the piece goes on in the next file
          ++nPiece;
        }
        in.Close();
      } catch (const CFileException& e) {
        strError = e.GetErrorMessage();
        return false;
      }
    }
    nFileStart = nFileEnd;
    while (nPiece < starts.size() && starts[nPiece] + kPiece <= nFileStart) ++nPiece;
  }
  return true;
}
