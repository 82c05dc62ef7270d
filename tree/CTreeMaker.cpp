#include "tree/CTreeMaker.h"

#include <algorithm>
#include <vector>

#include "engine/BuildOutputFile.h"
#include "platform/files/CFileException.h"
#include "platform/files/CFileStatus.h"
#include "platform/folders/CFolder.h"
#include "platform/messages/CCmdTarget.h"
#include "tree/CSetManifest.h"
#include "tree/CSetProfile.h"
#include "tree/CSha256.h"
#include "tree/CTreeJobMeter.h"

namespace {

constexpr UINT kReadPiece = 1 << 18;

CString PathIn(const CString& strRoot, const CString& strName) { return strRoot + "/" + strName; }

CString WritingName(const CString& strName) { return "." + strName + ".part"; }

void CopyInto(const CString& strFrom, CFile& out, std::vector<BYTE>& buffer) {
  CFile in(strFrom.c_str(), CFile::modeRead);
  for (;;) {
    const UINT nGot = in.Read(buffer.data(), static_cast<UINT>(buffer.size()));
    if (nGot == 0) break;
    out.Write(buffer.data(), nGot);
  }
  in.Close();
}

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

CTreeMaker::RootState CTreeMaker::PreparePartRoot(const CTreeLayout& layout, const CTreePart& part,
                                                  CString& strRefusal) {
  const CString& strRoot = layout.Settings().m_strRoot;
  switch (CFolder::Examine(strRoot.c_str())) {
    case CFolder::NotFolder:
      strRefusal = strRoot + ": not a folder; the parts of a set are made in one folder";
      return RootRefused;
    case CFolder::Missing:
      // Made by another part at the same moment: then it is shared.
      if (CFolder::Create(strRoot.c_str())) return RootMade;
      break;
    default:
      break;
  }
  const auto taken = [&](const CString& strName) {
    CFileStatus status;
    if (!CFile::GetStatus(PathIn(strRoot, strName).c_str(), status)) return false;
    strRefusal = PathIn(strRoot, strName) + ": already there; part " + part.Text() +
                 " of a set is made only where none of its own names is taken";
    return true;
  };
  for (const char* pszName : {CSetManifest::kFileName, CSetManifest::kChecksumsName}) {
    if (taken(part.PieceName(pszName)) || taken(WritingName(part.PieceName(pszName)))) return RootRefused;
  }
  const auto [nFirst, nEnd] = part.Indices(layout);
  for (ULONGLONG i = nFirst; i < nEnd; ++i) {
    if (taken(layout.FileAt(i).strPath)) return RootRefused;
  }
  return RootShared;
}

void CTreeMaker::JoinPieces(const CTreeLayout& layout, int nParts, const Options& options) {
  const CString& strRoot = layout.Settings().m_strRoot;
  const auto piece = [&](int nPart, const char* pszName) {
    return PathIn(strRoot, CTreePart(nPart, nParts).PieceName(pszName));
  };
  const CString strChecksums = PathIn(strRoot, kChecksumsPart);
  const CString strManifest = PathIn(strRoot, kManifestPart);
  try {
    if (options.bChecksums) {
      std::vector<BYTE> buffer(kReadPiece);
      CFile out(strChecksums.c_str(), CFile::modeCreate | CFile::modeWrite);
      for (int nPart = 1; nPart <= nParts; ++nPart) CopyInto(piece(nPart, CSetManifest::kChecksumsName), out, buffer);
      if (options.bSync) out.Flush();
      out.Close();
      CFolder::Rename(strChecksums.c_str(), PathIn(strRoot, CSetManifest::kChecksumsName).c_str());
    }
    const TreeSettings& s = layout.Settings();
    if (s.m_pProfile && CSetProfile::IsKept(s.m_strProfile)) CSetProfile::Keep(strRoot, *s.m_pProfile, options.bSync);
    CFile manifest(strManifest.c_str(), CFile::modeCreate | CFile::modeWrite);
    const CString strHeader = CSetManifest::HeaderLine(layout.Settings());
    manifest.Write(strHeader.data(), static_cast<UINT>(strHeader.size()));
    CSetManifest::WriteLines(layout, 0, layout.Files(), manifest);
    if (options.bSync) manifest.Flush();
    manifest.Close();
    CFolder::Rename(strManifest.c_str(), PathIn(strRoot, CSetManifest::kFileName).c_str());
    if (options.bSync) CFolder::Sync(strRoot.c_str());
  } catch (const CFileException&) {
    CFolder::DeleteFileQuietly(strChecksums.c_str());
    CFolder::DeleteFileQuietly(strManifest.c_str());
    throw;
  }
  for (int nPart = 1; nPart <= nParts; ++nPart) {
    CFolder::DeleteFileQuietly(piece(nPart, CSetManifest::kChecksumsName).c_str());
    CFolder::DeleteFileQuietly(piece(nPart, CSetManifest::kFileName).c_str());
  }
}

CString CTreeMaker::FinalPath(const char* pszName) const {
  return PathOf(m_options.part ? m_options.part->PieceName(pszName) : CString(pszName));
}

CString CTreeMaker::WritingPath(const char* pszName) const {
  return PathOf(WritingName(m_options.part ? m_options.part->PieceName(pszName) : CString(pszName)));
}

CTreeMaker::CTreeMaker(const CTreeLayout& layout, const Options& options)
    : m_layout(layout), m_options(options), m_runner(options.nJobs) {
}

void CTreeMaker::Fail(const CFileException& error) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_failure) m_failure = error;
}

void CTreeMaker::MakeFolders(ULONGLONG nFolder, CTreeJob& job) {
  if (job.m_nFolderMade == nFolder) return;
  for (int nLevel = 1; nLevel <= m_layout.DepthOf(nFolder); ++nLevel) {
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
  // A part's piece of the sums starts with the part's first file.
  m_checksums.Seek(static_cast<LONGLONG>(m_layout.ChecksumOffset(nIndex) - m_nFirstChecksum), CFile::begin);
  m_checksums.Write(strLine.data(), static_cast<UINT>(strLine.size()));
}

void CTreeMaker::Unmade(ULONGLONG nIndex) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_unmade.push_back(nIndex);
}

// A file that is not made leaves nothing of its own, and RemoveMade does not touch its name:
// what holds it then is another's.
bool CTreeMaker::MakeFile(ULONGLONG nIndex, CTreeJob& job) {
  const TreeFile file = m_layout.FileAt(nIndex);
  const CString strPath = PathOf(file.strPath);
  bool bBuilt = false;
  try {
    MakeFolders(file.nFolder, job);
    GenerationSettings settings = m_layout.Settings().m_content;
    settings.m_strOutputFile = strPath;
    settings.m_nFileSize = static_cast<LONGLONG>(file.nSize);
    CTreeJobMeter meter(m_runner.StopFlag());
    CCmdTarget console;
    // The folder is the run's own: every name in it is made new, and one that is taken is not ours.
    CBuildOutcome outcome = BuildOutputFile(settings, meter, console, job.m_stream, file.nSeed, m_options.bSync, TRUE);
    if (outcome.GetKind() != CBuildOutcome::Completed) {
      // A cancelled file's partial bytes go with a failed one's: a set keeps only whole files.
      outcome.Discard();
      if (outcome.GetKind() == CBuildOutcome::FileError && !meter.m_bCancel) Fail(outcome.Error());
      Unmade(nIndex);
      return false;
    }
    bBuilt = true;
    if (m_options.bChecksums) AddChecksum(nIndex, file, job);
  } catch (const CFileException& e) {
    Fail(e);
    if (bBuilt) CFolder::DeleteFileQuietly(strPath.c_str());
    Unmade(nIndex);
    return false;
  }
  m_runner.AddBytes(file.nSize);
  return true;
}

CTreeMaker::Outcome CTreeMaker::MakeFiles(ULONGLONG nFirst, ULONGLONG nEnd, const CTreeRunner::PollFunction& fnPoll) {
  m_nFirst = nFirst;
  m_nEnd = nEnd;
  if (m_options.bChecksums) m_nFirstChecksum = m_layout.ChecksumOffset(nFirst);
  if (m_options.bChecksums) {
    CFileException error;
    const CString strPart = WritingPath(CSetManifest::kChecksumsName);
    if (!m_checksums.Open(strPart.c_str(), CFile::modeCreate | CFile::modeWrite, &error)) {
      Fail(error);
      return Failed;
    }
  }
  const BOOL bDone = m_runner.Run(nFirst, nEnd, [this](ULONGLONG i, CTreeJob& job) { return MakeFile(i, job); }, fnPoll);
  if (bDone) return Completed;
  return !m_failure && m_runner.Cancelled() ? Cancelled : Failed;
}

void CTreeMaker::Complete() {
  const CString& strRoot = m_layout.Settings().m_strRoot;
  if (m_options.bChecksums) {
    if (m_options.bSync) m_checksums.Flush();
    m_checksums.Close();
    CFolder::Rename(WritingPath(CSetManifest::kChecksumsName).c_str(), FinalPath(CSetManifest::kChecksumsName).c_str());
  }
  // The manifest names the profile: it is there before the manifest is.
  const TreeSettings& s = m_layout.Settings();
  if (s.m_pProfile && CSetProfile::IsKept(s.m_strProfile) && !m_options.part) CSetProfile::Keep(strRoot, *s.m_pProfile, m_options.bSync);
  // A part's piece holds the lines of its own files after the set's first line.
  const ULONGLONG nFirst = m_options.part ? m_nFirst : 0;
  const ULONGLONG nEnd = m_options.part ? m_nEnd : m_layout.Files();
  const CString strPart = WritingPath(CSetManifest::kFileName);
  CFile manifest(strPart.c_str(), CFile::modeCreate | CFile::modeWrite);
  const CString strHeader = CSetManifest::HeaderLine(m_layout.Settings());
  manifest.Write(strHeader.data(), static_cast<UINT>(strHeader.size()));
  CSetManifest::WriteLines(m_layout, nFirst, nEnd, manifest);
  if (m_options.bSync) {
    manifest.Flush();
    for (ULONGLONG nIndex = nFirst, nLast = ~ULONGLONG{0}; nIndex < nEnd; ++nIndex) {
      // Each folder that holds files, once, deepest first; their files were synced as they were made.
      const ULONGLONG nLeaf = m_layout.FolderOf(nIndex);
      if (nLeaf == nLast) continue;
      nLast = nLeaf;
      for (int nLevel = m_layout.DepthOf(nLeaf); nLevel >= 1; --nLevel) CFolder::Sync(PathOf(m_layout.FolderPath(nLeaf, nLevel)).c_str());
    }
  }
  manifest.Close();
  CFolder::Rename(strPart.c_str(), FinalPath(CSetManifest::kFileName).c_str());
  if (m_options.bSync) CFolder::Sync(strRoot.c_str());
}

void CTreeMaker::RemoveMade(BOOL bRootMade, BOOL bKeepComplete) {
  m_checksums.Abort();
  if (CSetProfile::IsKept(m_layout.Settings().m_strProfile) && !m_options.part) {
    CFolder::DeleteFileQuietly(PathOf(CString(".") + CSetProfile::kFileName + ".part").c_str());
    CFolder::DeleteFileQuietly(PathOf(CSetProfile::kFileName).c_str());
  }
  for (const char* pszName : {CSetManifest::kChecksumsName, CSetManifest::kFileName}) {
    CFolder::DeleteFileQuietly(WritingPath(pszName).c_str());
    if (m_options.part) CFolder::DeleteFileQuietly(FinalPath(pszName).c_str());
  }
  const ULONGLONG nEnd = m_runner.StartedEnd();
  ULONGLONG nLast = ~ULONGLONG{0};
  for (ULONGLONG i = m_nFirst; i < nEnd; ++i) {
    const TreeFile file = m_layout.FileAt(i);
    const bool bUnmade = std::find(m_unmade.begin(), m_unmade.end(), i) != m_unmade.end();
    if (!bKeepComplete && !bUnmade) CFolder::DeleteFileQuietly(PathOf(file.strPath).c_str());
    // A folder goes once its last file has: the files of one folder are consecutive.
    const bool bFolderEnds = i + 1 == nEnd || m_layout.FolderOf(i + 1) != file.nFolder;
    if (!bFolderEnds || file.nFolder == nLast) continue;
    nLast = file.nFolder;
    for (int nLevel = m_layout.DepthOf(file.nFolder); nLevel >= 1; --nLevel) {
      if (!CFolder::RemoveQuietly(PathOf(m_layout.FolderPath(file.nFolder, nLevel)).c_str())) break;
    }
  }
  if (bRootMade) CFolder::RemoveQuietly(m_layout.Settings().m_strRoot.c_str());
}
