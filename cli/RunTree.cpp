#include "cli/RunTree.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <vector>

#include "cli/CJsonObject.h"
#include "cli/CTerminalMeter.h"
#include "cli/CTreeProgressLine.h"
#include "cli/ExitStatus.h"
#include "cli/ModeName.h"
#include "platform/files/CFile.h"
#include "platform/files/CFileException.h"
#include "platform/files/CFileStatus.h"
#include "platform/runtime/Processors.h"
#include "tree/CSetManifest.h"
#include "tree/CTreeLayout.h"
#include "tree/CTreeMaker.h"
#include "tree/CTreeVerifier.h"

namespace {

using Clock = std::chrono::steady_clock;

void Say(const CString& strText) { std::cerr << "korvane-cli: " << strText << std::endl; }

CString Decimal(ULONGLONG n) { return std::to_string(n); }

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

CString DescribeTiming(ULONGLONG nBytes, double nSeconds) {
  const double nRate = nSeconds > 0 ? static_cast<double>(nBytes) / nSeconds : 0;
  char sz[64];
  if (nRate >= 1024.0 * 1024 * 1024) {
    std::snprintf(sz, sizeof sz, "%.2f s, %.2f GiB/s", nSeconds, nRate / (1024.0 * 1024 * 1024));
  } else {
    std::snprintf(sz, sizeof sz, "%.2f s, %.1f MiB/s", nSeconds, nRate / (1024.0 * 1024));
  }
  return sz;
}

CString DescribeByte(BYTE ch) {
  char sz[16];
  std::snprintf(sz, sizeof sz, ch >= 0x20 && ch < 0x7F ? "0x%02X '%c'" : "0x%02X", ch, ch);
  return sz;
}

CString RootOf(const CCommandLine& line) {
  CString strRoot = line.m_strTree;
  while (strRoot.size() > 1 && strRoot.back() == '/') strRoot.pop_back();
  return strRoot;
}

int JobsOf(const CCommandLine& line) { return line.m_nJobs > 0 ? line.m_nJobs : AvailableProcessors(); }

void PrintJson(const CJsonObject& object) { std::cout << object.Text() << '\n'; }

// The set's description in the reports: what makes the same files again.
CString DescribeSet(const TreeSettings& s, ULONGLONG nBytes) {
  CString strText = Decimal(s.m_nFiles) + " files, " + Decimal(nBytes) + " bytes (";
  strText += s.m_nMinSize == s.m_nMaxSize ? Decimal(s.m_nMinSize) + " each"
                                          : Decimal(s.m_nMinSize) + "-" + Decimal(s.m_nMaxSize) +
                                                (s.m_spread == SizeSpread::Log ? ", log" : ", uniform");
  return strText + "), " + ModeName(s.m_content) + ", seed " + Decimal(s.m_nSeed);
}

CJsonObject SetJson(const char* pszRun, const TreeSettings& s, int nJobs) {
  CJsonObject json;
  json.Add("run", pszRun).Add("tree", s.m_strRoot).Add("files", s.m_nFiles);
  json.Add("size_min", s.m_nMinSize).Add("size_max", s.m_nMaxSize);
  json.Add("size_spread", s.m_spread == SizeSpread::Log ? "log" : "uniform");
  json.Add("mode", ModeName(s.m_content)).Add("seed", ULONGLONG{s.m_nSeed}).Add("jobs", ULONGLONG(nJobs));
  return json;
}

void AddTiming(CJsonObject& json, ULONGLONG nBytes, double nSeconds) {
  json.Add("bytes", nBytes).Add("seconds", nSeconds);
  json.Add("bytes_per_second", nSeconds > 0 ? static_cast<double>(nBytes) / nSeconds : 0.0);
}

}  // namespace

int RunTreeMake(const CCommandLine& line, ULONGLONG nMinSize, ULONGLONG nMaxSize, unsigned int nSeed) {
  TreeSettings s;
  s.m_content = line.m_settings;
  s.m_strRoot = RootOf(line);
  s.m_nFiles = line.m_nFiles;
  s.m_nMinSize = nMinSize;
  s.m_nMaxSize = nMaxSize;
  s.m_spread = line.m_nSizeSpread == 1 ? SizeSpread::Uniform : SizeSpread::Log;
  s.m_nDepth = line.m_nDepth;
  s.m_nWidth = line.m_nWidth;
  s.m_nSeed = nSeed;
  if (const CString strWrong = CTreeLayout::Check(s); !strWrong.empty()) {
    Say(strWrong);
    std::cerr << "Try 'korvane-cli --help' for more information.\n";
    return kBadUsage;
  }
  const int nJobs = JobsOf(line);
  CJsonObject json = SetJson("make", s, nJobs);
  const auto fail = [&](const char* pszOutcome, const CString& strMessage, int nStatus) {
    Say(strMessage);
    if (line.m_bJson) PrintJson(json.Add("outcome", pszOutcome).Add("message", strMessage));
    return nStatus;
  };

  CString strRefusal;
  CTreeMaker::RootState root;
  try {
    root = CTreeMaker::PrepareRoot(s.m_strRoot, strRefusal);
  } catch (const CFileException& e) {
    return fail("file error", e.GetErrorMessage(), kFileError);
  }
  if (root == CTreeMaker::RootRefused) return fail("refused", strRefusal, kRefused);

  const auto start = Clock::now();
  const CTreeLayout layout(s);
  ULONGLONG nTotal = 0;
  for (ULONGLONG i = 0; i < s.m_nFiles; ++i) nTotal += layout.SizeAt(i);
  CTreeMaker maker(layout, {nJobs, line.m_bChecksums, line.m_bSync});
  // Signals are heard through the whole run, the clean-up included: a second Ctrl+C must not
  // end it half-way through deleting.
  CTerminalMeter::InterruptScope interrupts;
  CTerminalMeter signals(false);
  CTreeMaker::Outcome outcome;
  CString strFailure;
  {
    CTreeProgressLine progress(isatty(2) && !line.m_bQuiet && !line.m_bJson, s.m_strRoot + ":", s.m_nFiles, nTotal);
    outcome = maker.MakeFiles(0, s.m_nFiles, [&](const CTreeRunner::Progress& done) {
      progress.Draw(done.nFiles, done.nBytes);
      return signals.CancelRequested() != FALSE;
    });
    strFailure = maker.FailureReport();
    if (outcome == CTreeMaker::Completed) {
      try {
        maker.Complete();
      } catch (const CFileException& e) {
        outcome = CTreeMaker::Failed;
        strFailure = e.GetErrorMessage();
      }
    }
  }
  const bool bRootMade = root == CTreeMaker::RootMade;
  switch (outcome) {
    case CTreeMaker::Completed: {
      const double nSeconds = SecondsSince(start);
      if (line.m_bJson) {
        AddTiming(json, nTotal, nSeconds);
        json.Add("manifest", maker.PathOf(CSetManifest::kFileName));
        if (line.m_bChecksums) {
          json.Add("checksums", maker.PathOf(CSetManifest::kChecksumsName));
        } else {
          json.AddNull("checksums");
        }
        PrintJson(json.Add("outcome", "completed"));
      } else if (!line.m_bQuiet) {
        Say("made the set " + s.m_strRoot + ": " + DescribeSet(s, nTotal) + ", " + DescribeTiming(nTotal, nSeconds));
      }
      return kCompleted;
    }
    case CTreeMaker::Failed:
      maker.RemoveMade(bRootMade, FALSE);
      Say(strFailure);
      Say(s.m_strRoot + ": the set is not made; the files and folders this run made are deleted");
      if (line.m_bJson) PrintJson(json.Add("outcome", "file error").Add("message", strFailure));
      return kFileError;
    default: {
      maker.RemoveMade(bRootMade, line.m_bKeepPartial);
      const CString strKept = line.m_bKeepPartial
                                  ? "the complete files are kept, without a manifest (--keep-partial)"
                                  : "the files and folders this run made are deleted (--keep-partial keeps the complete ones)";
      return fail("cancelled", s.m_strRoot + ": cancelled; " + strKept, kCancelled);
    }
  }
}

int RunTreeVerify(const CCommandLine& line) {
  TreeSettings s;
  s.m_strRoot = RootOf(line);
  const int nJobs = JobsOf(line);
  const CString strManifest = s.m_strRoot + "/" + CSetManifest::kFileName;
  CJsonObject json;
  json.Add("run", "verify").Add("tree", s.m_strRoot);
  const auto fail = [&](const char* pszOutcome, const CString& strMessage, int nStatus) {
    Say(strMessage);
    if (line.m_bJson) PrintJson(json.Add("outcome", pszOutcome).Add("message", strMessage));
    return nStatus;
  };
  CFileStatus status;
  if (!CFile::GetStatus(strManifest.c_str(), status)) {
    return fail("incomplete", s.m_strRoot + ": no " + CSetManifest::kFileName +
                                  ": the set is incomplete (never completed, or cut short), or this is not a set",
                kFileError);
  }
  try {
    CString strError;
    if (!CSetManifest::Read(strManifest, s, strError)) return fail("file error", strError, kFileError);
  } catch (const CFileException& e) {
    return fail("file error", e.GetErrorMessage(), kFileError);
  }
  json = SetJson("verify", s, nJobs);
  // How the files are read is this run's, not the set's.
  s.m_content.m_bNoCache = line.m_settings.m_bNoCache;
  s.m_content.m_bDirect = line.m_settings.m_bDirect;

  const auto start = Clock::now();
  const CTreeLayout layout(s);
  ULONGLONG nTotal = 0;
  for (ULONGLONG i = 0; i < s.m_nFiles; ++i) nTotal += layout.SizeAt(i);
  std::vector<CJsonObject> differences;
  CTreeProgressLine progress(isatty(2) && !line.m_bQuiet && !line.m_bJson, s.m_strRoot + ":", s.m_nFiles, nTotal);
  // Called one at a time, by the verifier.
  const auto report = [&](const CTreeVerifier::FileReport& r) {
    const CString strPath = s.m_strRoot + "/" + r.strPath;
    CJsonObject difference;
    difference.Add("path", r.strPath);
    CString strText;
    switch (r.kind) {
      case CTreeVerifier::FileReport::Missing:
        difference.Add("kind", "missing");
        strText = strPath + " is missing";
        break;
      case CTreeVerifier::FileReport::Unreadable:
        difference.Add("kind", "unreadable").Add("message", r.strError);
        strText = r.strError;
        break;
      case CTreeVerifier::FileReport::NotInSet:
        difference.Add("kind", "not in the set");
        strText = strPath + " is not one of the set's files";
        break;
      default:
        if (r.result.m_outcome == VerifyResult::LengthDiffers) {
          difference.Add("kind", "length").Add("expected_length", r.nExpectedSize).Add("found_length", r.result.m_nFoundLength);
          strText = strPath + " differs in length: expected " + Decimal(r.nExpectedSize) + " bytes, found " +
                    Decimal(r.result.m_nFoundLength);
          break;
        }
        difference.Add("kind", "byte").Add("offset", r.result.m_nOffset);
        strText = strPath + " differs at offset " + Decimal(r.result.m_nOffset);
        if (r.result.m_bRecords) {
          difference.Add("record", r.result.m_nRecord).Add("record_offset", r.result.m_nRecordOffset);
          strText += " (record " + Decimal(r.result.m_nRecord) + ", offset " + Decimal(r.result.m_nRecordOffset) + " in it)";
        }
        difference.Add("expected", ULONGLONG{r.result.m_chExpected}).Add("found", ULONGLONG{r.result.m_chFound});
        strText += ": expected " + DescribeByte(r.result.m_chExpected) + ", found " + DescribeByte(r.result.m_chFound);
        break;
    }
    if (line.m_bJson) {
      differences.push_back(difference);
      return;
    }
    progress.End();
    Say(strText);
  };

  CTerminalMeter::InterruptScope interrupts;
  CTerminalMeter signals(false);
  CTreeVerifier verifier(layout, nJobs);
  CTreeVerifier::Summary summary;
  verifier.VerifyFiles(0, s.m_nFiles, report, [&](const CTreeRunner::Progress& done) {
    progress.Draw(done.nFiles, done.nBytes);
    return signals.CancelRequested() != FALSE;
  }, summary);
  progress.End();
  if (summary.bCancelled) return fail("cancelled", s.m_strRoot + ": cancelled", kCancelled);
  try {
    verifier.FindOthers(report, summary);
  } catch (const CFileException& e) {
    return fail("file error", e.GetErrorMessage(), kFileError);
  }
  const double nSeconds = SecondsSince(start);
  const ULONGLONG nBad = summary.nDiffer + summary.nMissing + summary.nUnreadable;
  const bool bSame = nBad == 0 && summary.nNotInSet == 0;
  const char* pszOutcome = summary.nUnreadable > 0 ? "file error" : bSame ? "as expected" : "differs";
  const int nStatus = summary.nUnreadable > 0 ? kFileError : bSame ? kCompleted : kDiffers;
  if (line.m_bJson) {
    AddTiming(json, summary.nBytes, nSeconds);
    json.Add("as_expected", s.m_nFiles - nBad).Add("differ", summary.nDiffer).Add("missing", summary.nMissing);
    json.Add("unreadable", summary.nUnreadable).Add("not_in_set", summary.nNotInSet);
    json.Add("content_compared", summary.bContentCompared != FALSE);
    PrintJson(json.Add("differences", differences).Add("outcome", pszOutcome));
    return nStatus;
  }
  if (bSame) {
    if (!line.m_bQuiet) {
      Say(s.m_strRoot + " is as expected: " + DescribeSet(s, nTotal) + ", " + DescribeTiming(nTotal, nSeconds) +
          (summary.bContentCompared ? "" : "; undefined content is not compared, only lengths and records"));
    }
    return nStatus;
  }
  CString strSummary = s.m_strRoot + ": " + Decimal(nBad) + " of " + Decimal(s.m_nFiles) + " files not as expected (" +
                       Decimal(summary.nDiffer) + " differ, " + Decimal(summary.nMissing) + " missing, " +
                       Decimal(summary.nUnreadable) + " unreadable)";
  if (summary.nNotInSet > 0) strSummary += ", " + Decimal(summary.nNotInSet) + " not in the set";
  Say(strSummary);
  return nStatus;
}
