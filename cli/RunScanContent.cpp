#include "cli/RunScanContent.h"

#include <chrono>
#include <iostream>

#include "cli/CJsonObject.h"
#include "cli/ExitStatus.h"
#include "cli/ReportText.h"
#include "contentprofile/CContentScan.h"
#include "contentprofile/CSampleReader.h"
#include "platform/files/CFile.h"
#include "platform/files/CFileException.h"
#include "platform/folders/CFolder.h"
#include "platform/walk/CFolderWalk.h"

namespace {

// Written under a name of its own and renamed into place: a cut leaves no profile half written.
void WriteText(const CString& strPath, const std::string& strText) {
  const CString strPart = strPath + ".part";
  try {
    CFile out(strPart.c_str(), CFile::modeCreate | CFile::modeWrite);
    out.Write(strText.data(), static_cast<UINT>(strText.size()));
    out.Close();
    CFolder::Rename(strPart.c_str(), strPath.c_str());
  } catch (const CFileException&) {
    CFolder::DeleteFileQuietly(strPart.c_str());
    throw;
  }
}

}  // namespace

int RunScanContent(const CCommandLine& line) {
  const auto start = std::chrono::steady_clock::now();
  CJsonObject json;
  json.Add("run", "scan-content").Add("sample", line.m_strScanContent).Add("profile", line.m_strContentOut);
  const auto fail = [&](const char* pszOutcome, const CString& strMessage, int nStatus) {
    Say(strMessage);
    if (line.m_bJson) std::cout << json.Add("outcome", pszOutcome).Add("message", strMessage).Text() << '\n';
    return nStatus;
  };
  if (CFolderWalk::IsWithin(line.m_strScanContent, line.m_strContentOut)) {
    return fail("refused",
                line.m_strContentOut + ": inside " + line.m_strScanContent + ", which a scan never writes in",
                kRefused);
  }
  CSampleReader reader;
  std::string strError;
  if (!reader.Open(line.m_strScanContent, strError)) return fail("file error", strError, kFileError);
  CContentScan scan;
  if (!reader.Read(
          line.m_nSampleSize,
          [&scan](const unsigned char* p, std::size_t n, bool bFollows) { scan.Add(p, n, bFollows); }, strError)) {
    return fail("file error", strError, kFileError);
  }
  const CContentProfile profile = scan.Finish();
  const std::string strText = profile.Text();
  try {
    WriteText(line.m_strContentOut, strText);
  } catch (const CFileException& e) {
    return fail("file error", e.GetErrorMessage(), kFileError);
  }
  const double nSeconds = SecondsSince(start);
  if (line.m_bJson) {
    json.Add("files", ULONGLONG{reader.FileCount()}).Add("sample_bytes", ULONGLONG{reader.TotalBytes()});
    json.Add("bytes_read", ULONGLONG{profile.nSampleBytes}).Add("chunks", ULONGLONG{profile.ChunkCount()});
    json.Add("classes", ULONGLONG{profile.classes.size()}).Add("profile_bytes", ULONGLONG{strText.size()});
    std::cout << json.Add("seconds", nSeconds).Add("outcome", "completed").Text() << '\n';
    return kCompleted;
  }
  if (!line.m_bQuiet) {
    Say("scanned " + line.m_strScanContent + ": " + Decimal(profile.nSampleBytes) + " of " +
        Decimal(reader.TotalBytes()) + " bytes in " + Decimal(reader.FileCount()) + " files, " +
        Decimal(profile.ChunkCount()) + " chunks in " + Decimal(profile.classes.size()) +
        " classes; content profile in " + line.m_strContentOut + " (" + Decimal(strText.size()) + " bytes, " +
        Decimal(static_cast<ULONGLONG>(nSeconds * 1000)) + " ms)");
  }
  return kCompleted;
}
