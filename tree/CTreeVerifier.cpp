#include "tree/CTreeVerifier.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "engine/ContentMode.h"
#include "platform/files/CFileException.h"
#include "tree/CPiecedContent.h"
#include "tree/CSetManifest.h"
#include "tree/CSetProfile.h"
#include "tree/CTreeJobMeter.h"
#include "tree/CTreePart.h"

void CTreeVerifier::Tell(const FileReport& report) {
  switch (report.kind) {
    case FileReport::Differs:
      ++m_pSummary->nDiffer;
      break;
    case FileReport::Missing:
      ++m_pSummary->nMissing;
      break;
    case FileReport::Unreadable:
      ++m_pSummary->nUnreadable;
      break;
    case FileReport::NotInSet:
      ++m_pSummary->nNotInSet;
      break;
  }
  (*m_pfnReport)(report);
}

// FALSE when the set was stopped meanwhile.
bool CTreeVerifier::WaitForRoom(ULONGLONG nIndex) {
  if (nIndex < m_nDoneBelow.load(std::memory_order_acquire) + m_window.size()) return true;
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_nWaiting;
  while (nIndex >= m_nDoneBelow + m_window.size()) {
    // The stop comes from the poll, which does not wake this wait.
    if (m_runner.StopFlag().load()) break;
    m_moved.wait_for(lock, std::chrono::milliseconds(20));
  }
  --m_nWaiting;
  return nIndex < m_nDoneBelow + m_window.size();
}

// The file's report waits for every file before it; each file done may let those after it go.
// nBytes: of a file found as expected.
void CTreeVerifier::Done(ULONGLONG nIndex, std::optional<FileReport> report, bool bChecked, ULONGLONG nBytes) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (bChecked) ++m_pSummary->nChecked;
  m_pSummary->nBytes += nBytes;
  Slot& slot = m_window[nIndex % m_window.size()];
  slot.bDone = true;
  slot.report = std::move(report);
  ULONGLONG nBelow = m_nDoneBelow.load(std::memory_order_relaxed);
  const ULONGLONG nBefore = nBelow;
  for (Slot* pFirst; nBelow < m_nEnd && (pFirst = &m_window[nBelow % m_window.size()])->bDone; ++nBelow) {
    if (pFirst->report) Tell(*pFirst->report);
    *pFirst = Slot();
  }
  m_nDoneBelow.store(nBelow, std::memory_order_release);
  if (nBelow != nBefore && m_nWaiting > 0) m_moved.notify_all();
}

namespace {

// What stands at a file's name when it is not the set's, or nothing.
CString NotTheSets(const CFileException& e) {
  if (e.m_lOsError == ELOOP) {
    return e.m_strFileName + ": a link, not the set's; it is not followed";
  }
  if (e.m_cause == CFileException::accessDenied && (e.m_lOsError == EINVAL || e.m_lOsError == EISDIR)) {
    return e.m_strFileName +
           ": not a plain file (a folder, a device, a FIFO or a socket), not the set's; it is not opened";
  }
  return {};
}

}  // namespace

void CTreeVerifier::OpenRoot() {
  if (m_root.IsOpen() || m_rootError) return;
  try {
    m_root.Open(m_layout.Settings().m_strRoot);
  } catch (const CFileException& e) {
    m_rootError = e;
  }
}

bool CTreeVerifier::VerifyFile(ULONGLONG nIndex, CTreeJob&) {
  if (!WaitForRoom(nIndex)) return false;
  const TreeFile file = m_layout.FileAt(nIndex);
  // An index whose file its generation deleted: nothing to check.
  if (!file.bPresent) {
    Done(nIndex, std::nullopt, false, 0);
    return true;
  }
  GenerationSettings settings = m_layout.Settings().m_content;
  settings.m_strOutputFile = m_layout.Settings().m_strRoot + "/" + file.strPath;
  settings.m_nFileSize = static_cast<LONGLONG>(file.nSize);
  FileReport report;
  report.strPath = file.strPath;
  report.nExpectedSize = file.nSize;
  CTreeJobMeter meter(m_runner.StopFlag());
  if (m_rootError) {
    report.result.m_outcome = VerifyResult::FileError;
    report.result.m_error = *m_rootError;
  } else if (file.bModified) {
    report.result =
        CPiecedContent(settings, file.pieces).Compare(settings.m_strOutputFile, m_root.Beneath(), m_runner.StopFlag());
  } else {
    report.result = VerifyOutputFile(settings, file.nSeed, meter, m_root.Beneath());
  }
  if (report.result.m_outcome == VerifyResult::FileError) {
    const CFileException& e = report.result.m_error;
    const CString strNot = NotTheSets(e);
    report.kind =
        e.m_cause == CFileException::fileNotFound || !strNot.empty() ? FileReport::Missing : FileReport::Unreadable;
    // Nothing there needs no more words than the kind.
    if (report.kind == FileReport::Unreadable) report.strError = e.GetErrorMessage();
    if (!strNot.empty()) report.strError = strNot;
    Done(nIndex, std::move(report), false, 0);
    return true;
  }
  switch (report.result.m_outcome) {
    case VerifyResult::Cancelled:
      return false;
    case VerifyResult::Same:
      m_runner.AddBytes(file.nSize);
      Done(nIndex, std::nullopt, true, file.nSize);
      return true;
    default:
      Done(nIndex, std::move(report), true, 0);
      return true;
  }
}

void CTreeVerifier::VerifyFiles(ULONGLONG nFirst, ULONGLONG nEnd, const ReportFunction& fnReport,
                                const CTreeRunner::PollFunction& fnPoll, Summary& summary) {
  m_pfnReport = &fnReport;
  m_pSummary = &summary;
  m_nDoneBelow.store(nFirst);
  m_nEnd = nEnd;
  OpenRoot();
  std::fill(m_window.begin(), m_window.end(), Slot());
  summary.bContentCompared = m_layout.Settings().m_content.m_nContentMode != ContentUndefined;
  m_runner.Run(
      nFirst, nEnd, [this](ULONGLONG i, CTreeJob& job) { return VerifyFile(i, job); }, fnPoll);
  if (m_runner.Cancelled()) summary.bCancelled = TRUE;
}

void CTreeVerifier::FindOthers(const ReportFunction& fnReport, Summary& summary) {
  m_pfnReport = &fnReport;
  m_pSummary = &summary;
  const CString& strRoot = m_layout.Settings().m_strRoot;
  // The input of repeat content and a content profile, where they lie beside the files they made,
  // are the set's own.
  const GenerationSettings& content = m_layout.Settings().m_content;
  const auto inside = [&strRoot](const CString& strFile) {
    return strFile.size() > strRoot.size() + 1 && strFile.starts_with(strRoot + "/")
               ? strFile.substr(strRoot.size() + 1)
               : CString();
  };
  const CString strInput = content.m_nContentMode == ContentRepeatInput ? inside(content.m_strInputFile) : CString();
  const CString strContent = inside(content.m_strContentProfile);
  OpenRoot();
  if (m_rootError) throw *m_rootError;
  m_root.ListFiles([&](const CString& strPath, BOOL) {
    if (strPath == CSetManifest::kFileName || strPath == CSetManifest::kChecksumsName) return;
    if (strPath == CSetProfile::kFileName && CSetProfile::IsKept(m_layout.Settings().m_strProfile)) return;
    if ((!strInput.empty() && strPath == strInput) || (!strContent.empty() && strPath == strContent)) return;
    // Pieces of the manifest and sums, which parts of the set made apart leave.
    if (CTreePart::OfPieceName(strPath, CSetManifest::kFileName) ||
        CTreePart::OfPieceName(strPath, CSetManifest::kChecksumsName)) {
      return;
    }
    if (m_layout.IndexOfPath(strPath)) return;
    FileReport report;
    report.kind = FileReport::NotInSet;
    report.strPath = strPath;
    Tell(report);
  });
}
