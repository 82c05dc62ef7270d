#include "tree/CTreeMaker.h"

#include <algorithm>

#include "engine/BuildOutputFile.h"
#include "platform/files/CFileException.h"
#include "platform/folders/CFolder.h"
#include "platform/messages/CCmdTarget.h"
#include "tree/CSetManifest.h"
#include "tree/CSha256.h"
#include "tree/CTreeJobMeter.h"

namespace {

constexpr UINT kReadPiece = 1 << 18;

}  // namespace

CTreeMaker::RootState CTreeMaker::PrepareRoot(const CString& strRoot, CString& strRefusal) {
  switch (CFolder::Examine(strRoot.c_str())) {
    case CFolder::Missing:
      // Made by another at the same moment: then it was not ours to fill.
      if (CFolder::Create(strRoot.c_str())) return RootMade;
      [[fallthrough]];
    case CFolder::NotEmpty:
      strRefusal = strRoot + ": not empty; a set is made in a new or an empty folder";
      return RootRefused;
    case CFolder::NotFolder:
      strRefusal = strRoot + ": not a folder; a set is made in a new or an empty folder";
      return RootRefused;
    default:
      return RootWasEmpty;
  }
}

CTreeMaker::CTreeMaker(const CTreeLayout& layout, const Options& options)
    : m_layout(layout), m_options(options), m_runner(options.nJobs) {
  m_nChecksumLine = 64 + 2 + layout.PathLength() + 1;
}

void CTreeMaker::Fail(const CString& strReport) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (m_strFailure.empty()) m_strFailure = strReport;
}

void CTreeMaker::MakeFolders(ULONGLONG nFolder, CTreeJob& job) {
  if (job.m_nFolderMade == nFolder) return;
  for (int nLevel = 1; nLevel <= m_layout.Depth(); ++nLevel) {
    CFolder::Create(PathOf(m_layout.FolderPath(nFolder, nLevel)).c_str());
  }
  job.m_nFolderMade = nFolder;
}

// Read back, so that the sums are of what the file holds.
void CTreeMaker::AddChecksum(ULONGLONG nIndex, const TreeFile& file, CTreeJob& job) {
  const CString strPath = PathOf(file.strPath);
  CFile in(strPath.c_str(), CFile::modeRead);
  job.m_buffer.resize(kReadPiece);
  CSha256 sha;
  for (;;) {
    const UINT nGot = in.Read(job.m_buffer.data(), kReadPiece);
    if (nGot == 0) break;
    sha.Add(job.m_buffer.data(), nGot);
  }
  in.Close();
  const CString strLine = CSha256::Hex(sha.Finish()) + "  " + file.strPath + "\n";
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_checksums.Seek(static_cast<LONGLONG>(nIndex * m_nChecksumLine), CFile::begin);
  m_checksums.Write(strLine.data(), static_cast<UINT>(strLine.size()));
}

bool CTreeMaker::MakeFile(ULONGLONG nIndex, CTreeJob& job) {
  const TreeFile file = m_layout.FileAt(nIndex);
  try {
    MakeFolders(file.nFolder, job);
    GenerationSettings settings = m_layout.Settings().m_content;
    settings.m_strOutputFile = PathOf(file.strPath);
    settings.m_nFileSize = static_cast<int>(std::min<ULONGLONG>(file.nSize, 0x7FFFFFFF));
    CTreeJobMeter meter(m_runner.StopFlag());
    CCmdTarget console;
    if (!BuildOutputFile(settings, static_cast<LONGLONG>(file.nSize), meter, console, file.nSeed, m_options.bSync)) {
      const CString strReport = job.TakeReport();
      if (!meter.m_bCancel) Fail(strReport.empty() ? settings.m_strOutputFile + ": not made" : strReport);
      return false;
    }
    if (m_options.bChecksums) AddChecksum(nIndex, file, job);
  } catch (const CFileException& e) {
    Fail(e.GetErrorMessage());
    return false;
  }
  m_runner.AddBytes(file.nSize);
  return true;
}

CTreeMaker::Outcome CTreeMaker::MakeFiles(ULONGLONG nFirst, ULONGLONG nEnd, const CTreeRunner::PollFunction& fnPoll) {
  m_nFirst = nFirst;
  if (m_options.bChecksums) {
    CFileException error;
    const CString strPart = PathOf(kChecksumsPart);
    if (!m_checksums.Open(strPart.c_str(), CFile::modeCreate | CFile::modeWrite, &error)) {
      Fail(error.GetErrorMessage());
      return Failed;
    }
  }
  const BOOL bDone = m_runner.Run(nFirst, nEnd, [this](ULONGLONG i, CTreeJob& job) { return MakeFile(i, job); }, fnPoll);
  if (bDone) return Completed;
  return m_strFailure.empty() && m_runner.Cancelled() ? Cancelled : Failed;
}

void CTreeMaker::Complete() {
  const CString& strRoot = m_layout.Settings().m_strRoot;
  if (m_options.bChecksums) {
    if (m_options.bSync) m_checksums.Flush();
    m_checksums.Close();
    CFolder::Rename(PathOf(kChecksumsPart).c_str(), PathOf(CSetManifest::kChecksumsName).c_str());
  }
  const CString strPart = PathOf(kManifestPart);
  CFile manifest(strPart.c_str(), CFile::modeCreate | CFile::modeWrite);
  const CString strHeader = CSetManifest::HeaderLine(m_layout.Settings());
  manifest.Write(strHeader.data(), static_cast<UINT>(strHeader.size()));
  CSetManifest::WriteLines(m_layout, 0, m_layout.Files(), manifest);
  if (m_options.bSync) {
    manifest.Flush();
    for (ULONGLONG nIndex = 0, nLast = ~ULONGLONG{0}; nIndex < m_layout.Files(); ++nIndex) {
      // Each folder that holds files, once, deepest first; their files were synced as they were made.
      const ULONGLONG nLeaf = m_layout.FolderOf(nIndex);
      if (nLeaf == nLast) continue;
      nLast = nLeaf;
      for (int nLevel = m_layout.Depth(); nLevel >= 1; --nLevel) CFolder::Sync(PathOf(m_layout.FolderPath(nLeaf, nLevel)).c_str());
    }
  }
  manifest.Close();
  CFolder::Rename(strPart.c_str(), PathOf(CSetManifest::kFileName).c_str());
  if (m_options.bSync) CFolder::Sync(strRoot.c_str());
}

void CTreeMaker::RemoveMade(BOOL bRootMade, BOOL bKeepComplete) {
  m_checksums.Abort();
  CFolder::DeleteFileQuietly(PathOf(kChecksumsPart).c_str());
  CFolder::DeleteFileQuietly(PathOf(kManifestPart).c_str());
  const ULONGLONG nEnd = m_runner.StartedEnd();
  ULONGLONG nLast = ~ULONGLONG{0};
  for (ULONGLONG i = m_nFirst; i < nEnd; ++i) {
    const TreeFile file = m_layout.FileAt(i);
    if (!bKeepComplete) CFolder::DeleteFileQuietly(PathOf(file.strPath).c_str());
    // A folder goes once its last file has: the files of one folder are consecutive.
    const bool bFolderEnds = i + 1 == nEnd || m_layout.FolderOf(i + 1) != file.nFolder;
    if (!bFolderEnds || file.nFolder == nLast) continue;
    nLast = file.nFolder;
    for (int nLevel = m_layout.Depth(); nLevel >= 1; --nLevel) {
      if (!CFolder::RemoveQuietly(PathOf(m_layout.FolderPath(file.nFolder, nLevel)).c_str())) break;
    }
  }
  if (bRootMade) CFolder::RemoveQuietly(m_layout.Settings().m_strRoot.c_str());
}
