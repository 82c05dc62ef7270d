#include "tree/CTreeMaker.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "engine/BuildOutputFile.h"
#include "platform/files/CFileException.h"
#include "platform/files/CFileStatus.h"
#include "platform/folders/CFolder.h"
#include "platform/messages/CCmdTarget.h"
#include "tree/CPiecedContent.h"
#include "tree/CSetManifest.h"
#include "tree/CSetProfile.h"
#include "tree/CSha256.h"
#include "tree/CTreeJobMeter.h"

namespace {

constexpr UINT kReadPiece = 1 << 18;
constexpr UINT kWriteNew = CFile::modeCreateNew | CFile::modeWrite;

CString PathIn(const CString& strRoot, const CString& strName) { return strRoot + "/" + strName; }

CString WritingNameOf(const CString& strName) { return "." + strName + ".part"; }

CFileId IdOf(const CFile& file) {
  CFileStatus status;
  if (!file.GetStatus(status)) return {};
  return {status.m_nDevice, status.m_nInode};
}

void OpenNew(CFile& file, const CString& strPath, const CFolderBelow& root) {
  CFileException error;
  if (!file.Open(strPath.c_str(), kWriteNew, &error, root.Beneath())) throw error;
}

void CopyInto(const CString& strFrom, const CFolderBelow& root, CFile& out, std::vector<BYTE>& buffer) {
  CFile in;
  CFileException error;
  if (!in.Open(strFrom.c_str(), CFile::modeRead, &error, root.Beneath())) throw error;
  for (;;) {
    const UINT nGot = in.Read(buffer.data(), static_cast<UINT>(buffer.size()));
    if (nGot == 0) break;
    out.Write(buffer.data(), nGot);
  }
  in.Close();
}

}  // namespace

CTreeMaker::RootState CTreeMaker::PrepareRoot(const CString& strRoot, CString& strRefusal, CFileId* pMade) {
  switch (CFolder::Examine(strRoot.c_str())) {
    case CFolder::Missing:
      // Made by another at the same moment: then it was not ours to fill.
      if (CFolder::Create(strRoot.c_str(), pMade)) return RootMade;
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

CTreeMaker::RootState CTreeMaker::PreparePartRoot(const CTreeLayout& layout, const CTreePart& part, CString& strRefusal,
                                                  CFileId* pMade) {
  const CString& strRoot = layout.Settings().m_strRoot;
  switch (CFolder::Examine(strRoot.c_str())) {
    case CFolder::NotFolder:
      strRefusal = strRoot + ": not a folder; the parts of a set are made in one folder";
      return RootRefused;
    case CFolder::Missing:
      // Made by another part at the same moment: then it is shared.
      if (CFolder::Create(strRoot.c_str(), pMade)) return RootMade;
      break;
    default:
      break;
  }
  CFolderBelow root;
  root.Open(strRoot);
  const auto taken = [&](const CString& strName) {
    if (!root.Find(strName)) return false;
    strRefusal = PathIn(strRoot, strName) + ": already there; part " + part.Text() +
                 " of a set is made only where none of its own names is taken";
    return true;
  };
  for (const char* pszName : {CSetManifest::kFileName, CSetManifest::kChecksumsName}) {
    if (taken(part.PieceName(pszName)) || taken(WritingNameOf(part.PieceName(pszName)))) return RootRefused;
  }
  const auto [nFirst, nEnd] = part.Indices(layout);
  for (ULONGLONG i = nFirst; i < nEnd; ++i) {
    const TreeFile file = layout.FileAt(i);
    if (file.bPresent && taken(file.strPath)) return RootRefused;
  }
  return RootShared;
}

void CTreeMaker::JoinPieces(const CTreeLayout& layout, int nParts, const Options& options) {
  const CString& strRoot = layout.Settings().m_strRoot;
  const auto piece = [&](int nPart, const char* pszName) { return CTreePart(nPart, nParts).PieceName(pszName); };
  const CString strChecksums = WritingNameOf(CSetManifest::kChecksumsName);
  const CString strManifest = WritingNameOf(CSetManifest::kFileName);
  CFolderBelow root;
  root.Open(strRoot);
  CFileId checksumsMade, manifestMade, profileMade;
  bool bChecksumsPlaced = false;
  try {
    if (options.bChecksums) {
      std::vector<BYTE> buffer(kReadPiece);
      CFile out;
      OpenNew(out, root.PathOf(strChecksums), root);
      checksumsMade = IdOf(out);
      for (int nPart = 1; nPart <= nParts; ++nPart) {
        CopyInto(root.PathOf(piece(nPart, CSetManifest::kChecksumsName)), root, out, buffer);
      }
      if (options.bSync) out.Flush();
      out.Close();
      root.Rename(strChecksums, CSetManifest::kChecksumsName);
      bChecksumsPlaced = true;
    }
    const TreeSettings& s = layout.Settings();
    if (s.m_pProfile && CSetProfile::IsKept(s.m_strProfile))
      profileMade = CSetProfile::Keep(root, *s.m_pProfile, options.bSync);
    CFile manifest;
    OpenNew(manifest, root.PathOf(strManifest), root);
    manifestMade = IdOf(manifest);
    const CString strHeader = CSetManifest::HeaderLine(layout.Settings());
    manifest.Write(strHeader.data(), static_cast<UINT>(strHeader.size()));
    CSetManifest::WriteLines(layout, 0, layout.Files(), manifest);
    if (options.bSync) manifest.Flush();
    manifest.Close();
    root.Rename(strManifest, CSetManifest::kFileName);
    if (options.bSync) root.Sync("");
  } catch (const CFileException&) {
    root.RemoveFileIfSame(strChecksums, checksumsMade);
    if (bChecksumsPlaced) root.RemoveFileIfSame(CSetManifest::kChecksumsName, checksumsMade);
    root.RemoveFileIfSame(strManifest, manifestMade);
    root.RemoveFileIfSame(CSetProfile::kFileName, profileMade);
    throw;
  }
  for (int nPart = 1; nPart <= nParts; ++nPart) {
    for (const char* pszName : {CSetManifest::kChecksumsName, CSetManifest::kFileName}) {
      // The parts' own: whatever plain file has the name now.
      CFileId found;
      if (root.Find(piece(nPart, pszName), &found)) root.RemoveFileIfSame(piece(nPart, pszName), found);
    }
  }
}

CString CTreeMaker::FinalName(const char* pszName) const {
  return m_options.part ? m_options.part->PieceName(pszName) : CString(pszName);
}

CString CTreeMaker::WritingName(const char* pszName) const { return WritingNameOf(FinalName(pszName)); }

CString CTreeMaker::FinalPath(const char* pszName) const { return PathOf(FinalName(pszName)); }

CString CTreeMaker::WritingPath(const char* pszName) const { return PathOf(WritingName(pszName)); }

CTreeMaker::CTreeMaker(const CTreeLayout& layout, const Options& options)
    : m_layout(layout), m_options(options), m_runner(options.nJobs) {
  m_nLevels = layout.DepthOf(0);
  for (ULONGLONG i = 0; layout.Shape() && i < layout.Folders(); ++i) m_nLevels = std::max(m_nLevels, layout.DepthOf(i));
}

void CTreeMaker::Fail(const CFileException& error) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_failure) m_failure = error;
}

void CTreeMaker::MakeFolders(ULONGLONG nFolder, CTreeJob& job) {
  if (job.m_nFolderMade == nFolder) return;
  for (int nLevel = 1; nLevel <= m_layout.DepthOf(nFolder); ++nLevel) {
    const CString strFolder = m_layout.FolderPath(nFolder, nLevel);
    CFileId made;
    if (!m_root.MakeFolder(strFolder, &made)) continue;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_folders.emplace_back(strFolder, made);
  }
  job.m_nFolderMade = nFolder;
}

// Read back, so that the sums are of what the file holds: the file this run made, not another
// that took its name meanwhile.
void CTreeMaker::AddChecksum(ULONGLONG nIndex, const TreeFile& file, const CFileId& made, CTreeJob& job) {
  const CString strPath = PathOf(file.strPath);
  CFile in;
  CFileException error;
  if (!in.Open(strPath.c_str(), CFile::modeRead, &error, m_root.Beneath())) throw error;
  if (!(IdOf(in) == made)) throw CFileException(CFileException::endOfFile, 0, strPath);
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

// The file as the single file's run makes it: a file no generation has changed the bytes of.
bool CTreeMaker::MakeWhole(const TreeFile& file, const GenerationSettings& settings, CTreeJob& job, CFileStatus& made) {
  CTreeJobMeter meter(m_runner.StopFlag());
  CCmdTarget console;
  // The folder is the run's own: every name in it is made new, and one that is taken is not ours.
  CBuildOutcome outcome =
      BuildOutputFile(settings, meter, console, job.m_stream, file.nSeed, m_options.bSync, m_root.Beneath(), &made);
  if (outcome.GetKind() == CBuildOutcome::Completed) return true;
  // A cancelled file's partial bytes go with a failed one's: a set keeps only whole files.
  outcome.Discard();
  if (outcome.GetKind() == CBuildOutcome::FileError && !meter.m_bCancel) {
    // A link at the name, or on the way to it, is told as that link.
    const CString strLink = m_root.Beneath().LinkOnTheWay(settings.m_strOutputFile);
    Fail(strLink.empty() ? outcome.Error() : CFileException(CFileException::badPath, ELOOP, strLink));
  }
  return false;
}

// A file whose bytes a generation changed, from its pieces; one begun and not completed goes.
bool CTreeMaker::MakePieced(const TreeFile& file, const GenerationSettings& settings, CFileStatus& made) {
  CPiecedContent content(settings, file.pieces);
  made = CFileStatus();
  try {
    if (content.Make(settings.m_strOutputFile, m_root.Beneath(), m_options.bSync, m_runner.StopFlag(), made))
      return true;
  } catch (const CFileException& e) {
    if (made.m_nInode != 0) m_root.RemoveFileIfSame(file.strPath, {made.m_nDevice, made.m_nInode});
    const CString strLink = m_root.Beneath().LinkOnTheWay(settings.m_strOutputFile);
    Fail(strLink.empty() ? e : CFileException(CFileException::badPath, ELOOP, strLink));
    return false;
  }
  m_root.RemoveFileIfSame(file.strPath, {made.m_nDevice, made.m_nInode});
  return false;
}

// A file that is not made leaves nothing of its own, and RemoveMade does not touch its name:
// what holds it then is another's.
bool CTreeMaker::MakeFile(ULONGLONG nIndex, CTreeJob& job) {
  const TreeFile file = m_layout.FileAt(nIndex);
  // An index whose file was deleted by the set's generation has nothing to make.
  if (!file.bPresent) return true;
  const CString strPath = PathOf(file.strPath);
  try {
    MakeFolders(file.nFolder, job);
    GenerationSettings settings = m_layout.Settings().m_content;
    settings.m_strOutputFile = strPath;
    settings.m_nFileSize = static_cast<LONGLONG>(file.nSize);
    CFileStatus made;
    if (file.bModified) {
      if (!MakePieced(file, settings, made)) return false;
    } else if (!MakeWhole(file, settings, job, made)) {
      return false;
    }
    ULONGLONG nNone = 0;
    m_nFileDevice.compare_exchange_strong(nNone, made.m_nDevice);
    // A file on another device than the first is not noted: the clean-up then leaves it.
    if (made.m_nDevice == m_nFileDevice.load() && !m_made->Note(nIndex - m_nFirst, made.m_nInode)) {
      m_root.RemoveFileIfSame(file.strPath, {made.m_nDevice, made.m_nInode});
      throw CFileException(CFileException::genericException, ENOMEM, strPath);
    }
    if (m_options.bChecksums) AddChecksum(nIndex, file, {made.m_nDevice, made.m_nInode}, job);
  } catch (const CFileException& e) {
    Fail(e);
    if (m_made->Inode(nIndex - m_nFirst) != 0) {
      m_root.RemoveFileIfSame(file.strPath, FileMade(nIndex));
      m_made->Note(nIndex - m_nFirst, 0);
    }
    return false;
  }
  m_runner.AddBytes(file.nSize);
  return true;
}

CTreeMaker::Outcome CTreeMaker::MakeFiles(ULONGLONG nFirst, ULONGLONG nEnd, const CTreeRunner::PollFunction& fnPoll) {
  m_nFirst = nFirst;
  m_nEnd = nEnd;
  if (m_options.bChecksums) m_nFirstChecksum = m_layout.ChecksumOffset(nFirst);
  m_made = std::make_unique<CMadeFiles>(nEnd - nFirst);
  try {
    m_root.Open(m_layout.Settings().m_strRoot);
    if (m_options.bChecksums) {
      OpenNew(m_checksums, WritingPath(CSetManifest::kChecksumsName), m_root);
      m_checksumsMade = IdOf(m_checksums);
    }
  } catch (const CFileException& e) {
    Fail(e);
    return Failed;
  }
  const BOOL bDone = m_runner.Run(
      nFirst, nEnd, [this](ULONGLONG i, CTreeJob& job) { return MakeFile(i, job); }, fnPoll);
  if (bDone) return Completed;
  return !m_failure && m_runner.Cancelled() ? Cancelled : Failed;
}

void CTreeMaker::Complete() {
  if (m_options.bChecksums) {
    if (m_options.bSync) m_checksums.Flush();
    m_checksums.Close();
    m_root.Rename(WritingName(CSetManifest::kChecksumsName), FinalName(CSetManifest::kChecksumsName));
    m_bChecksumsPlaced = TRUE;
  }
  // The manifest names the profile: it is there before the manifest is.
  const TreeSettings& s = m_layout.Settings();
  if (s.m_pProfile && CSetProfile::IsKept(s.m_strProfile) && !m_options.part) {
    m_profileMade = CSetProfile::Keep(m_root, *s.m_pProfile, m_options.bSync);
  }
  // A part's piece holds the lines of its own files after the set's first line.
  const ULONGLONG nFirst = m_options.part ? m_nFirst : 0;
  const ULONGLONG nEnd = m_options.part ? m_nEnd : m_layout.Files();
  CFile manifest;
  OpenNew(manifest, WritingPath(CSetManifest::kFileName), m_root);
  m_manifestMade = IdOf(manifest);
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
      for (int nLevel = m_layout.DepthOf(nLeaf); nLevel >= 1; --nLevel) m_root.Sync(m_layout.FolderPath(nLeaf, nLevel));
    }
  }
  manifest.Close();
  m_root.Rename(WritingName(CSetManifest::kFileName), FinalName(CSetManifest::kFileName));
  m_bManifestPlaced = TRUE;
  if (m_options.bSync) m_root.Sync("");
}

void CTreeMaker::RemoveMade(const CFileId* pRootMade, BOOL bKeepComplete) {
  RemoveMadeFiles(bKeepComplete);
  for (int nLevel = m_nLevels; nLevel >= 1; --nLevel) RemoveMadeFolders(nLevel);
  if (pRootMade) CFolder::RemoveIfSame(m_layout.Settings().m_strRoot.c_str(), *pRootMade);
}

void CTreeMaker::RemoveMadeFiles(BOOL bKeepComplete) {
  m_checksums.Abort();
  if (!m_root.IsOpen()) return;
  const struct {
    const char* pszName;
    CFileId made;
    BOOL bPlaced;
  } written[] = {{CSetManifest::kChecksumsName, m_checksumsMade, m_bChecksumsPlaced},
                 {CSetManifest::kFileName, m_manifestMade, m_bManifestPlaced}};
  for (const auto& w : written) {
    m_root.RemoveFileIfSame(w.bPlaced ? FinalName(w.pszName) : WritingName(w.pszName), w.made);
  }
  m_root.RemoveFileIfSame(CSetProfile::kFileName, m_profileMade);
  const ULONGLONG nEnd = m_runner.StartedEnd();
  for (ULONGLONG i = m_nFirst; m_made && i < nEnd && !bKeepComplete; ++i) {
    if (m_made->Inode(i - m_nFirst) != 0) m_root.RemoveFileIfSame(m_layout.FileAt(i).strPath, FileMade(i));
  }
}

void CTreeMaker::RemoveMadeFolders(int nLevel) {
  if (!m_root.IsOpen()) return;
  for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) {
    if (std::count(it->first.begin(), it->first.end(), '/') + 1 == nLevel)
      m_root.RemoveFolderIfSame(it->first, it->second);
  }
}
