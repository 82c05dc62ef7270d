#include "cli/RunScan.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>

#include "cli/CJsonObject.h"
#include "cli/ExitStatus.h"
#include "cli/ReportText.h"
#include "platform/files/CFile.h"
#include "platform/files/CFileException.h"
#include "platform/folders/CFolder.h"
#include "platform/runtime/Processors.h"
#include "platform/walk/CFolderWalk.h"
#include "profile/CProfileText.h"
#include "profile/CTreeScan.h"

namespace {

// Written under a name of its own and renamed into place: a cut leaves no profile that reads
// as a smaller tree's.
void WriteProfile(const CString& strPath, const std::string& strText) {
  const CString strPart = strPath + ".part";
  try {
    // A name nothing has yet: a link planted there is not written through.
    CFile out;
    CFileException error;
    if (!out.Open(strPart.c_str(), CFile::modeCreateNew | CFile::modeWrite, &error)) throw error;
    out.Write(strText.data(), static_cast<UINT>(strText.size()));
    out.Close();
    CFolder::Rename(strPart.c_str(), strPath.c_str());
  } catch (const CFileException& e) {
    if (e.m_lOsError != EEXIST) CFolder::DeleteFileQuietly(strPart.c_str());
    throw;
  }
}

}  // namespace

int RunScan(const CCommandLine& line) {
  const auto start = std::chrono::steady_clock::now();
  const int nJobs = line.m_nJobs > 0 ? line.m_nJobs : AvailableProcessors();
  CJsonObject json;
  json.Add("run", "scan")
      .Add("tree", line.m_strScan)
      .Add("profile", line.m_strProfileOut)
      .Add("jobs", ULONGLONG(nJobs));
  const auto fail = [&](const char* pszOutcome, const CString& strMessage, int nStatus) {
    Say(strMessage);
    if (line.m_bJson) std::cout << json.Add("outcome", pszOutcome).Add("message", strMessage).Text() << '\n';
    return nStatus;
  };
  if (CFolderWalk::IsWithin(line.m_strScan, line.m_strProfileOut)) {
    return fail("refused", line.m_strProfileOut + ": inside " + line.m_strScan + ", which a scan never writes in",
                kRefused);
  }
  CTreeScan scan;
  std::string strError;
  if (!scan.Scan(line.m_strScan, nJobs, strError)) return fail("file error", strError, kFileError);
  const CProfile& p = scan.Profile();
  try {
    WriteProfile(line.m_strProfileOut, CProfileText::Write(p));
  } catch (const CFileException& e) {
    return fail("file error", e.GetErrorMessage(), kFileError);
  }
  const double nSeconds = SecondsSince(start);
  const CProfile::Counts& c = p.counts;
  if (line.m_bJson) {
    json.Add("files", c.nFiles).Add("folders", c.nFolders).Add("bytes", c.nBytes);
    json.Add("empty_files", c.nEmptyFiles).Add("empty_folders", c.nEmptyFolders).Add("symlinks", c.nSymlinks);
    json.Add("hard_links", c.nHardLinks).Add("sparse_files", c.nSparseFiles).Add("other", c.nOther);
    json.Add("unreadable", c.nUnreadable);
    std::vector<CJsonObject> named;
    for (const CTreeScan::Unreadable& u : scan.UnreadableNamed()) {
      CJsonObject entry;
      named.push_back(entry.Add("path", u.strPath).Add("error", CString(std::strerror(u.nError))));
    }
    json.Add("unreadable_named", named).Add("seconds", nSeconds).Add("outcome", "completed");
    std::cout << json.Text() << '\n';
    return kCompleted;
  }
  for (const CTreeScan::Unreadable& u : scan.UnreadableNamed())
    Say(line.m_strScan + "/" + u.strPath + ": not read: " + std::strerror(u.nError));
  if (c.nUnreadable > scan.UnreadableNamed().size()) {
    Say("and " + Decimal(c.nUnreadable - scan.UnreadableNamed().size()) + " more not read");
  }
  if (!line.m_bQuiet) {
    Say("scanned " + line.m_strScan + ": " + Decimal(c.nFiles) + " files, " + Decimal(c.nFolders) + " folders, " +
        Decimal(c.nBytes) + " bytes; " + Decimal(c.nEmptyFiles) + " empty files, " + Decimal(c.nEmptyFolders) +
        " empty folders, " + Decimal(c.nSymlinks) + " links, " + Decimal(c.nHardLinks) + " with hard links, " +
        Decimal(c.nSparseFiles) + " sparse, " + Decimal(c.nUnreadable) + " not read; profile in " +
        line.m_strProfileOut + " (" + Decimal(static_cast<ULONGLONG>(nSeconds * 1000)) + " ms)");
  }
  return kCompleted;
}
