#include "cli/RunTree.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "cli/CJsonObject.h"
#include "cli/CTerminalMeter.h"
#include "cli/CTerminalReporter.h"
#include "cli/CTreeProgressLine.h"
#include "cli/ManifestOptions.h"
#include "cli/ExitStatus.h"
#include "cli/LoadContentProfile.h"
#include "cli/ModeName.h"
#include "cli/ReportText.h"
#include "cli/SetSettings.h"
#include "cli/ShellQuote.h"
#include "lang/Translate.h"
#include "platform/files/CFile.h"
#include "platform/files/CFileException.h"
#include "platform/files/CFileStatus.h"
#include "platform/folders/CFolder.h"
#include "platform/messages/StringResource.h"
#include "platform/runtime/Processors.h"
#include "profile/BuiltInProfiles.h"
#include "profile/Closeness.h"
#include "res/resource.h"
#include "tree/CSetManifest.h"
#include "tree/CSetProfile.h"
#include "tree/CTreeLayout.h"
#include "tree/CTreeMaker.h"
#include "tree/CTreePart.h"
#include "tree/CTreeVerifier.h"

namespace {

using Clock = std::chrono::steady_clock;

// A set's file error in its report: a file system that takes no direct transfers is told in the
// program's own message for it, and a name that is not the set's (a link anywhere below its
// folder, or something else where it makes a folder) as what it is.
CString FailureText(const CFileException& e) {
  if (e.m_lOsError == ELOOP) {
    return e.m_strFileName + ": a link, not the set's: a set is never written, read or cleaned up through a link";
  }
  if (e.m_lOsError == ENOTDIR) return e.m_strFileName + ": already there and not a folder: not the set's";
  if (e.m_cause == CFileException::accessDenied && e.m_lOsError == EINVAL) {
    return e.m_strFileName + ": not a plain file (a device, a FIFO or a socket), not the set's; it is not opened";
  }
  if (e.m_lOsError == EEXIST)
    return e.m_strFileName + ": already there: not the set's, which makes each of its names new";
  if (e.m_cause != CFileException::directIoRefused) return e.GetErrorMessage();
  // Told as a single file's refusal is, naming the file refused.
  return "--direct: the file system of " + ShownName(e.m_strFileName) +
         " refuses direct I/O (O_DIRECT); --no-cache keeps the files out of the page cache without it";
}

int JobsOf(const CCommandLine& line) { return line.m_nJobs > 0 ? line.m_nJobs : AvailableProcessors(); }

void PrintJson(const CJsonObject& object) { std::cout << object.Text() << '\n'; }

// The set's description in the reports: what makes the same files again.
CString DescribeSet(const TreeSettings& s, ULONGLONG nBytes) {
  const CString strMode = Tr(ModeName(s.m_content));
  const CString strSeed = Decimal(s.m_nSeed);
  const CString strStart = Substituted(Tr("%s files, %s bytes"), {Decimal(s.m_nFiles), Decimal(nBytes)});
  if (s.m_pProfile)
    return strStart + Substituted(Tr(" (profile %s), %s, seed %s"), {s.m_pProfile->strName, strMode, strSeed});
  if (s.m_nMinSize == s.m_nMaxSize)
    return strStart + Substituted(Tr(" (%s each), %s, seed %s"), {Decimal(s.m_nMinSize), strMode, strSeed});
  return strStart + Substituted(s.m_spread == SizeSpread::Log ? Tr(" (%s-%s, log), %s, seed %s")
                                                              : Tr(" (%s-%s, uniform), %s, seed %s"),
                                {Decimal(s.m_nMinSize), Decimal(s.m_nMaxSize), strMode, strSeed});
}

CJsonObject SetJson(const char* pszRun, const TreeSettings& s, int nJobs) {
  CJsonObject json;
  json.Add("run", pszRun).Add("tree", s.m_strRoot).Add("files", s.m_nFiles);
  if (s.m_pProfile) {
    json.Add("profile", s.m_pProfile->strName);
  } else {
    json.Add("size_min", s.m_nMinSize).Add("size_max", s.m_nMaxSize);
    json.Add("size_spread", s.m_spread == SizeSpread::Log ? "log" : "uniform");
  }
  json.Add("mode", ModeName(s.m_content)).Add("seed", ULONGLONG{s.m_nSeed}).Add("jobs", ULONGLONG(nJobs));
  return json;
}

// The bytes made or found as expected, the time, and the bytes per second: null where none were.
void AddTiming(CJsonObject& json, ULONGLONG nBytes, double nSeconds) {
  json.Add("bytes", nBytes).Add("seconds", nSeconds);
  if (nBytes > 0 && nSeconds > 0) {
    json.Add("bytes_per_second", static_cast<double>(nBytes) / nSeconds);
  } else {
    json.AddNull("bytes_per_second");
  }
}

CString Distance(double nDistance) {
  if (nDistance < 0) return "none to compare";
  char sz[32];
  std::snprintf(sz, sizeof sz, "%.4f", nDistance);
  return sz;
}

// How close the set came to its profile, and the sizes side by side.
void TellCloseness(const Closeness& c, const TreeSettings& s) {
  Say("closeness to the profile " + s.m_pProfile->strName + ": sizes D " + Distance(c.nSizes) +
      ", files per folder D " + Distance(c.nFilesPerFolder) + ", depth D " + Distance(c.nDepths) + ", extensions TV " +
      Distance(c.nExtensions) + " (" + Decimal(c.nMadeFolders) + " folders); beside them, subfolders per folder D " +
      Distance(c.nSubfoldersPerFolder) + ", name lengths D " + Distance(c.nNameLengths));
  std::cerr << Closeness::SizeChart(s.m_pProfile->sizes, c.madeSizes);
}

CJsonObject ClosenessJson(const Closeness& c) {
  CJsonObject json;
  const auto add = [&json](const char* pszName, double nDistance) {
    if (nDistance < 0) {
      json.AddNull(pszName);
    } else {
      json.Add(pszName, nDistance);
    }
  };
  add("sizes_ks", c.nSizes);
  add("files_per_folder_ks", c.nFilesPerFolder);
  add("depth_ks", c.nDepths);
  add("extensions_tv", c.nExtensions);
  add("subfolders_per_folder_ks", c.nSubfoldersPerFolder);
  add("name_lengths_ks", c.nNameLengths);
  return json.Add("folders", c.nMadeFolders);
}

// The part of the set this run makes or checks: the one asked for, this member's of a team, or
// none (the whole set, alone).
std::optional<CTreePart> PartOf(const CCommandLine& line, const CSetTeam& team) {
  if (team.Members() > 1) return CTreePart(team.Member() + 1, team.Members());
  return line.m_part;
}

std::pair<ULONGLONG, ULONGLONG> IndicesOf(const std::optional<CTreePart>& part, const CTreeLayout& layout) {
  return part ? part->Indices(layout) : std::pair<ULONGLONG, ULONGLONG>(0, layout.Files());
}

// The poll of a member's runner: its progress and its stop shared with the others, the whole
// team's drawn; true when anyone stops.
bool ShareWhileRunning(CSetTeam& team, const CTreeRunner::Progress& done, BOOL bStop, CTreeProgressLine& progress) {
  const CSetTeam::Tally all = team.Share({done.nFiles, done.nBytes, bStop, FALSE});
  progress.Draw(all.nFiles, all.nBytes);
  return all.bStop != FALSE;
}

// Once a member's own files are done: it goes on sharing until every member's are.
void ShareUntilAllDone(CSetTeam& team, const CTreeRunner::Progress& done, BOOL bStop, CTerminalMeter& signals,
                       CTreeProgressLine& progress) {
  for (;;) {
    const CSetTeam::Tally all = team.Share({done.nFiles, done.nBytes, bStop || signals.CancelRequested(), TRUE});
    progress.Draw(all.nFiles, all.nBytes);
    if (all.bDone) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Member 0 draws the whole team's line, on a terminal or when asked to.
bool ShowsProgress(const CCommandLine& line, const CSetTeam& team) {
  return team.Member() == 0 && (isatty(2) || line.m_bProgress) && !line.m_bQuiet && !line.m_bJson;
}

// Members of a JSON array, comma after comma.
void AppendJson(CString& strList, const CString& strMember) {
  if (!strList.empty()) strList += ',';
  strList += strMember;
}

const char* OutcomeName(int nStatus) {
  switch (nStatus) {
    case kRefused:
      return "refused";
    case kCancelled:
      return "cancelled";
    case kBadUsage:
      return "bad usage";
    default:
      return "file error";
  }
}

// Reads the set's manifest, or else the pieces that its parts made apart have left: every piece
// there must hold, and missingParts lists the parts whose piece is not there. With asked, only
// the manifest or that part's piece will do. 0, or the status with the message.
int ReadManifest(const std::optional<CTreePart>& asked, const CSetManifest::OptionReader& readOptions, TreeSettings& s,
                 std::vector<CTreePart>& missingParts, CString& strMessage, const char*& pszOutcome) {
  pszOutcome = "incomplete";
  const CString strRoot = s.m_strRoot;
  const CString strManifest = strRoot + "/" + CSetManifest::kFileName;
  const CString strIncomplete = strRoot + ": no " + CSetManifest::kFileName +
                                ": the set is incomplete (never completed, or cut short), or this is not a set";
  CFileStatus status;
  if (CFile::GetStatus(strManifest.c_str(), status)) {
    pszOutcome = "file error";
    return CSetManifest::Read(strManifest, readOptions, s, strMessage) ? 0 : kFileError;
  }
  std::vector<CTreePart> pieces;
  try {
    CFolder::ListNames(strRoot.c_str(), [&](const CString& strName) {
      if (const auto part = CTreePart::OfPieceName(strName, CSetManifest::kFileName)) pieces.push_back(*part);
    });
  } catch (const CFileException&) {
    pieces.clear();
  }
  if (pieces.empty()) {
    strMessage = strIncomplete;
    return kFileError;
  }
  pszOutcome = "file error";
  const int nParts = pieces.front().Parts();
  for (const CTreePart& piece : pieces) {
    if (piece.Parts() == nParts) continue;
    strMessage = strRoot + ": pieces of the manifest of splits into " + std::to_string(nParts) + " and " +
                 std::to_string(piece.Parts()) + " parts; the set's parts are made with one N";
    return kFileError;
  }
  if (asked) {
    const bool bThere = asked->Parts() == nParts && std::any_of(pieces.begin(), pieces.end(), [&](const CTreePart& p) {
                          return p.Part() == asked->Part();
                        });
    if (!bThere) {
      pszOutcome = "incomplete";
      strMessage = strRoot + ": neither " + CSetManifest::kFileName + " nor " +
                   asked->PieceName(CSetManifest::kFileName) + ": part " + asked->Text() +
                   " is incomplete (never completed, or cut short)";
      return kFileError;
    }
    pieces = {*asked};
  }
  std::sort(pieces.begin(), pieces.end(), [](const CTreePart& a, const CTreePart& b) { return a.Part() < b.Part(); });
  TreeSettings first;
  // A piece lists only its part's files: the set's number is bounded by what the file system can
  // hold, before a pass over all their sizes finds the part.
  const ULONGLONG nMostEntries = CFolder::MostEntries(strRoot.c_str());
  const ULONGLONG nMostFiles = nMostEntries > 0 ? nMostEntries : ~ULONGLONG{0};
  for (const CTreePart& piece : pieces) {
    TreeSettings read;
    read.m_strRoot = strRoot;
    if (!CSetManifest::Read(strRoot + "/" + piece.PieceName(CSetManifest::kFileName), readOptions, read, strMessage,
                            &piece, nMostFiles)) {
      return kFileError;
    }
    if (&piece == &pieces.front()) {
      first = read;
    } else if (CSetManifest::HeaderLine(read) != CSetManifest::HeaderLine(first)) {
      strMessage = strRoot + ": the pieces " + pieces.front().PieceName(CSetManifest::kFileName) + " and " +
                   piece.PieceName(CSetManifest::kFileName) + " are of different sets";
      return kFileError;
    }
  }
  s = first;
  for (int nPart = 1; !asked && nPart <= nParts; ++nPart) {
    if (std::none_of(pieces.begin(), pieces.end(), [&](const CTreePart& p) { return p.Part() == nPart; })) {
      missingParts.emplace_back(nPart, nParts);
    }
  }
  return 0;
}

// A team's member 0 prepares the folder for the whole set; a part alone, for itself. Returns the
// member's verdict, with the reason in strMessage.
int PrepareSetRoot(const CCommandLine& line, const CSetTeam& team, const CTreeLayout& layout,
                   CTreeMaker::RootState& root, CString& strMessage, CFileId& rootMade) {
  try {
    if (line.m_part) {
      root = CTreeMaker::PreparePartRoot(layout, *line.m_part, strMessage, &rootMade);
    } else if (team.Member() == 0) {
      root = CTreeMaker::PrepareRoot(layout.Settings().m_strRoot, strMessage, &rootMade);
    }
    return root == CTreeMaker::RootRefused ? kRefused : 0;
  } catch (const CFileException& e) {
    strMessage = CTerminalReporter::FileErrorText(e);
    return kFileError;
  }
}

// What a run made: the files of its part (or all the set's), their bytes, the whole set's bytes,
// and the time it took.
struct MadeExtent {
  ULONGLONG nFiles;
  ULONGLONG nSetBytes;
  ULONGLONG nBytes;
  double nSeconds;
};

// The report of a set, or a part, made: the JSON object (member 0's), or the success line; and how
// close a whole set came to its profile (member 0's).
void TellMade(const CCommandLine& line, const TreeSettings& s, const CTreeLayout& layout, const CTreeMaker& maker,
              CJsonObject& json, const MadeExtent& made, bool bFirst) {
  if (line.m_bJson) {
    if (!bFirst) return;
    AddTiming(json, line.m_part ? made.nBytes : made.nSetBytes, made.nSeconds);
    if (line.m_part) json.Add("part_files", made.nFiles);
    const auto named = [&](const char* pszName) {
      return line.m_part ? maker.FinalPath(pszName) : maker.PathOf(pszName);
    };
    json.Add("manifest", named(CSetManifest::kFileName));
    if (line.m_bChecksums) {
      json.Add("checksums", named(CSetManifest::kChecksumsName));
    } else {
      json.AddNull("checksums");
    }
    if (layout.Shape()) json.Add("closeness", ClosenessJson(Closeness::Of(*layout.Shape())));
    PrintJson(json.Add("outcome", "completed"));
  } else if (line.m_part && !line.m_bQuiet) {
    Say(Substituted(
        Tr("made part %s of the set %s, %s of its files: %s, %s; the set is complete once all its parts are"),
        {line.m_part->Text(), ShownName(s.m_strRoot), Decimal(made.nFiles), DescribeSet(s, made.nSetBytes),
         DescribeTiming(made.nBytes, made.nSeconds)}));
  } else if (!line.m_bQuiet) {
    Say(Substituted(Tr("made the set %s: %s, %s"), {ShownName(s.m_strRoot), DescribeSet(s, made.nSetBytes),
                                                    DescribeTiming(made.nSetBytes, made.nSeconds)}));
    if (layout.Shape() && bFirst) TellCloseness(Closeness::Of(*layout.Shape()), s);
  }
}

// A file's difference in both forms: the line told and, for --json, the object.
CString DescribeDifference(const CString& strRoot, const CTreeVerifier::FileReport& r, CJsonObject& difference) {
  const CString strPath = ShownName(strRoot + "/" + r.strPath);
  difference.Add("path", r.strPath);
  CString strText;
  switch (r.kind) {
    case CTreeVerifier::FileReport::Missing:
      difference.Add("kind", "missing");
      if (!r.strError.empty()) difference.Add("message", r.strError);
      strText = r.strError.empty() ? Substituted(Tr("%s is missing"), {strPath}) : r.strError;
      break;
    case CTreeVerifier::FileReport::Unreadable:
      difference.Add("kind", "unreadable").Add("message", r.strError);
      strText = r.strError;
      break;
    case CTreeVerifier::FileReport::NotInSet:
      difference.Add("kind", "not in the set");
      strText = Substituted(Tr("%s is not one of the set's files"), {strPath});
      break;
    default:
      if (r.result.m_outcome == VerifyResult::LengthDiffers) {
        difference.Add("kind", "length")
            .Add("expected_length", r.nExpectedSize)
            .Add("found_length", r.result.m_nFoundLength);
        strText = Substituted(Tr("%s differs in length: expected %s bytes, found %s"),
                              {strPath, Decimal(r.nExpectedSize), Decimal(r.result.m_nFoundLength)});
        break;
      }
      difference.Add("kind", "byte").Add("offset", r.result.m_nOffset);
      if (r.result.m_bRecords) {
        difference.Add("record", r.result.m_nRecord).Add("record_offset", r.result.m_nRecordOffset);
        strText = Substituted(
            Tr("%s differs at offset %s (record %s, offset %s in it): expected %s, found %s"),
            {strPath, Decimal(r.result.m_nOffset), Decimal(r.result.m_nRecord), Decimal(r.result.m_nRecordOffset),
             DescribeByte(r.result.m_chExpected), DescribeByte(r.result.m_chFound)});
      } else {
        strText = Substituted(Tr("%s differs at offset %s: expected %s, found %s"),
                              {strPath, Decimal(r.result.m_nOffset), DescribeByte(r.result.m_chExpected),
                               DescribeByte(r.result.m_chFound)});
      }
      difference.Add("expected", ULONGLONG{r.result.m_chExpected}).Add("found", ULONGLONG{r.result.m_chFound});
      break;
  }
  return strText;
}

// The members' counts added up, every member getting the sums.
void AddUpTeam(CSetTeam& team, CTreeVerifier::Summary& summary) {
  std::vector<ULONGLONG> counts = {summary.nBytes, summary.nDiffer, summary.nMissing, summary.nUnreadable,
                                   summary.nNotInSet};
  team.Add(counts);
  summary.nBytes = counts[0];
  summary.nDiffer = counts[1];
  summary.nMissing = counts[2];
  summary.nUnreadable = counts[3];
  summary.nNotInSet = counts[4];
}

// What a check covered: the files and bytes of the part checked (or the set), the whole set's
// bytes, and the time it took.
struct CheckedExtent {
  ULONGLONG nFiles;
  ULONGLONG nBytes;
  ULONGLONG nSetBytes;
  double nSeconds;
};

// Member 0's report of a set checked: the members' gathered reports, the pieces missing, then the
// summary line or the JSON object. Returns nStatus.
// A check's differences written as they come, inside its one object: the members known before
// the check, the array of differences, then the rest. However many there are, only one is held.
struct DifferenceStream {
  bool bOpen = false;
  bool bAny = false;

  void Open(const CJsonObject& head) {
    std::cout << head.OpenText() << "," << CJsonObject::KeyText("differences") << "[";
    bOpen = true;
  }
  // One difference, or several already joined by commas.
  void Put(const CString& strItems) {
    if (strItems.empty()) return;
    if (bAny) std::cout << ',';
    std::cout << strItems;
    bAny = true;
  }
  void Close(const CJsonObject& tail) {
    std::cout << "]," << tail.Text().substr(1) << '\n';
    bOpen = false;
  }
};

int TellChecked(const CCommandLine& line, const TreeSettings& s, const CTreeVerifier::Summary& summary,
                const CheckedExtent& extent, const std::vector<CString>& reports,
                const std::vector<CTreePart>& missingParts, DifferenceStream& differences, int nStatus) {
  const ULONGLONG nBad = summary.nDiffer + summary.nMissing + summary.nUnreadable;
  const bool bSame = nBad == 0 && summary.nNotInSet == 0 && missingParts.empty();
  for (const CString& strOne : reports) {
    if (line.m_bJson) {
      differences.Put(strOne);
      continue;
    }
    std::istringstream in(strOne);
    for (CString strLine; std::getline(in, strLine);) Say(strLine);
  }
  for (const CTreePart& missing : missingParts) {
    const CString strText = ShownName(s.m_strRoot + "/" + missing.PieceName(CSetManifest::kFileName)) +
                            " is missing: part " + missing.Text() +
                            " of the set is incomplete (never completed, or cut short)";
    CJsonObject difference;
    difference.Add("path", missing.PieceName(CSetManifest::kFileName)).Add("kind", "missing piece");
    if (line.m_bJson) {
      differences.Put(difference.Text());
      continue;
    }
    Say(strText);
  }
  const double nSeconds = extent.nSeconds;
  const ULONGLONG nFiles = extent.nFiles;
  const ULONGLONG nTotal = extent.nBytes;
  const ULONGLONG nSetBytes = extent.nSetBytes;
  const CString strWhat = line.m_part ? Substituted(Tr("part %s of %s"), {line.m_part->Text(), ShownName(s.m_strRoot)})
                                      : ShownName(s.m_strRoot);
  CString strSummary = Substituted(Tr("%s: %s of %s files not as expected (%s differ, %s missing, %s unreadable)"),
                                   {strWhat, Decimal(nBad), Decimal(nFiles), Decimal(summary.nDiffer),
                                    Decimal(summary.nMissing), Decimal(summary.nUnreadable)});
  if (summary.nNotInSet > 0) strSummary += Substituted(Tr(", %s not in the set"), {Decimal(summary.nNotInSet)});
  if (!missingParts.empty()) {
    strSummary += Substituted(Tr(", %s of its %s parts incomplete"),
                              {Decimal(missingParts.size()), std::to_string(missingParts.front().Parts())});
  }
  if (line.m_bJson) {
    // A piece of the manifest missing makes the set incomplete, whatever its files say.
    const char* pszOutcome = summary.nUnreadable > 0 ? "file error"
                             : !missingParts.empty() ? "incomplete"
                             : bSame                 ? "as expected"
                                                     : "differs";
    CJsonObject tail;
    AddTiming(tail, summary.nBytes, nSeconds);
    tail.Add("as_expected", nFiles - nBad).Add("differ", summary.nDiffer).Add("missing", summary.nMissing);
    tail.Add("unreadable", summary.nUnreadable).Add("not_in_set", summary.nNotInSet);
    tail.Add("missing_pieces", ULONGLONG{missingParts.size()});
    tail.Add("content_compared", summary.bContentCompared != FALSE);
    tail.Add("outcome", pszOutcome);
    if (!bSame) tail.Add("message", strSummary);
    differences.Close(tail);
    return nStatus;
  }
  if (bSame) {
    if (!line.m_bQuiet) {
      Say(Substituted(Tr("%s is as expected: %s"),
                      {strWhat, line.m_part ? Substituted(Tr("%s of its files; "), {Decimal(nFiles)}) : CString()}) +
          DescribeSet(s, nSetBytes) + ", " + DescribeTiming(nTotal, nSeconds) +
          (summary.bContentCompared ? "" : Tr("; undefined content is not compared, only lengths and records")));
    }
    return nStatus;
  }
  Say(strSummary);
  return nStatus;
}

}  // namespace

int RunTreeMake(const CCommandLine& line, TreeSettings s, CSetTeam& team) {
  const auto begun = Clock::now();
  // An end before anything is made, told in JSON too by member 0.
  const auto endEarly = [&](const char* pszOutcome, const CString& strMessage, int nStatus, bool bPointToHelp = false) {
    Say(strMessage);
    if (bPointToHelp)
      std::cerr << Substituted(Tr("Try '%s --help' for more information.\n"), {CCommandLine::ProgramName()});
    if (line.m_bJson && team.Member() == 0) {
      CJsonObject json = SetJson("make", s, JobsOf(line));
      AddTiming(json, 0, SecondsSince(begun));
      PrintJson(json.Add("outcome", pszOutcome).Add("message", strMessage));
    }
    return nStatus;
  };
  if (!line.m_strProfile.empty()) {
    CString strWhy;
    s.m_pProfile = CSetProfile::Named(line.m_strProfile, strWhy);
    if (!s.m_pProfile) return endEarly("refused", "--profile " + line.m_strProfile + ": " + strWhy, kRefused);
    if (line.m_nTotalSize > 0) {
      const double nFiles =
          std::round(static_cast<double>(line.m_nTotalSize) / CProfileLayout::MeanSize(*s.m_pProfile));
      s.m_nFiles = nFiles < 1 ? 1 : nFiles > 1e18 ? ULONGLONG{1000000000000000000} : static_cast<ULONGLONG>(nFiles);
    }
    const bool bBuiltIn = BuiltInProfiles::Named(line.m_strProfile).has_value();
    s.m_strProfile = bBuiltIn ? line.m_strProfile : CString(CSetProfile::kFileName);
    // The set keeps the profile's text beside its manifest: one run must write it.
    if (!bBuiltIn && line.m_part) {
      return endEarly("bad usage", "--part with a profile from a file: make the set whole, or from a built-in profile",
                      kBadUsage);
    }
  }
  if (const CString strWrong = CTreeLayout::Check(s); !strWrong.empty())
    return endEarly("bad usage", strWrong, kBadUsage, true);
  const int nJobs = JobsOf(line);
  const CTreeLayout layout(s);
  const std::optional<CTreePart> part = PartOf(line, team);
  const auto [nFirst, nEnd] = IndicesOf(part, layout);
  CJsonObject json = SetJson("make", s, nJobs);
  if (line.m_part) json.Add("part", line.m_part->Text());
  const auto fail = [&](const char* pszOutcome, const CString& strMessage, int nStatus) {
    Say(strMessage);
    if (line.m_bJson) {
      AddTiming(json, 0, SecondsSince(begun));
      PrintJson(json.Add("outcome", pszOutcome).Add("message", strMessage));
    }
    return nStatus;
  };

  // Signals are heard from before anything is made to the end of the clean-up: a signal must
  // neither leave a folder made nor end the run half-way through deleting.
  CTerminalMeter::InterruptScope interrupts;
  CTerminalMeter signals(false);
  CString strMessage;
  CTreeMaker::RootState root = CTreeMaker::RootShared;
  CFileId rootMade;
  int nStatus = PrepareSetRoot(line, team, layout, root, strMessage, rootMade);
  if ((nStatus = team.Agree(nStatus, strMessage)) != 0) return fail(OutcomeName(nStatus), strMessage, nStatus);

  const auto start = Clock::now();
  // Summing the sizes of a large set takes long: a signal meanwhile cancels it at once.
  const auto bytesOf = [&](ULONGLONG nFrom, ULONGLONG nTo) {
    ULONGLONG nBytes = 0;
    for (ULONGLONG i = nFrom; i < nTo; ++i) {
      if ((i & 0xFFFFF) == 0 && signals.CancelRequested()) break;
      nBytes += layout.SizeAt(i);
    }
    return nBytes;
  };
  const ULONGLONG nTotal = bytesOf(0, layout.Files());
  const ULONGLONG nPartBytes = bytesOf(nFirst, nEnd);
  CTreeMaker maker(layout, {nJobs, line.m_bChecksums, line.m_bSync, part});
  CTreeMaker::Outcome outcome;
  {
    CTreeProgressLine progress(ShowsProgress(line, team), s.m_strRoot, line.m_part ? nEnd - nFirst : layout.Files(),
                               line.m_part ? nPartBytes : nTotal);
    // Cancelled already: no file is begun, and what was made goes below.
    outcome =
        maker.MakeFiles(nFirst, signals.CancelRequested() ? nFirst : nEnd, [&](const CTreeRunner::Progress& done) {
          return ShareWhileRunning(team, done, signals.CancelRequested(), progress);
        });
    ShareUntilAllDone(team, maker.Done(), outcome != CTreeMaker::Completed, signals, progress);
    // A member that others stopped has no reason of its own: the one that stopped speaks.
    nStatus = outcome == CTreeMaker::Failed ? kFileError : signals.CancelRequested() ? kCancelled : 0;
    strMessage = outcome == CTreeMaker::Failed ? FailureText(maker.Failure()) : CString();
    nStatus = team.Agree(nStatus, strMessage);
    if (nStatus == 0) {
      try {
        maker.Complete();
      } catch (const CFileException& e) {
        nStatus = kFileError;
        strMessage = FailureText(e);
      }
      nStatus = team.Agree(nStatus, strMessage);
    }
    // The members' pieces make the whole set's manifest, put in place by member 0.
    if (nStatus == 0 && team.Members() > 1) {
      try {
        if (team.Member() == 0)
          CTreeMaker::JoinPieces(layout, team.Members(), {nJobs, line.m_bChecksums, line.m_bSync, std::nullopt});
      } catch (const CFileException& e) {
        nStatus = kFileError;
        strMessage = FailureText(e);
      }
      nStatus = team.Agree(nStatus, strMessage);
    }
  }
  // What each member made goes; the folder last, once the others' files have gone from it.
  const bool bRootMade = root == CTreeMaker::RootMade;
  const auto removeMade = [&](BOOL bKeepComplete) {
    if (team.Members() == 1) {
      maker.RemoveMade(bRootMade ? &rootMade : nullptr, bKeepComplete);
      return;
    }
    maker.RemoveMadeFiles(bKeepComplete);
    team.Wait();
    for (int nLevel = maker.Levels(); nLevel >= 1; --nLevel) {
      maker.RemoveMadeFolders(nLevel);
      team.Wait();
    }
    if (bRootMade) CFolder::RemoveIfSame(s.m_strRoot.c_str(), rootMade);
  };
  switch (nStatus) {
    case 0:
      TellMade(line, s, layout, maker, json, {nEnd - nFirst, nTotal, nPartBytes, SecondsSince(start)},
               team.Member() == 0);
      return kCompleted;
    case kCancelled: {
      removeMade(line.m_bKeepPartial);
      const CString strKept =
          line.m_bKeepPartial
              ? Tr("the complete files are kept, without a manifest (--keep-partial)")
              : Tr("the files and folders this run made are deleted (--keep-partial keeps the complete ones)");
      return fail("cancelled", Substituted(Tr("%s: cancelled; %s"), {ShownName(s.m_strRoot), strKept}), kCancelled);
    }
    default:
      removeMade(FALSE);
      Say(strMessage);
      Say(Substituted(Tr("%s: the set is not made; the files and folders this run made are deleted"),
                      {ShownName(s.m_strRoot)}));
      if (line.m_bJson && team.Member() == 0) {
        AddTiming(json, 0, SecondsSince(begun));
        PrintJson(json.Add("outcome", "file error").Add("message", strMessage));
      }
      return kFileError;
  }
}

int RunTreeVerify(const CCommandLine& line, CSetTeam& team) {
  TreeSettings s;
  s.m_strRoot = RootOf(line);
  const int nJobs = JobsOf(line);
  CJsonObject json;
  // Until the manifest is read, what it would tell is null.
  json.Add("run", "verify").Add("tree", s.m_strRoot).AddNull("files").AddNull("size_min").AddNull("size_max");
  json.AddNull("size_spread").AddNull("mode").AddNull("seed").Add("jobs", ULONGLONG(nJobs));
  if (line.m_part) json.Add("part", line.m_part->Text());
  const auto begun = Clock::now();
  DifferenceStream differences;
  const auto fail = [&](const char* pszOutcome, const CString& strMessage, int nStatus) {
    Say(strMessage);
    if (line.m_bJson && team.Member() == 0) {
      // Once the differences are under way, the object they are in is closed with the outcome.
      CJsonObject tail;
      AddTiming(tail, 0, SecondsSince(begun));
      tail.Add("outcome", pszOutcome).Add("message", strMessage);
      if (differences.bOpen) {
        differences.Close(tail);
      } else {
        std::cout << json.OpenText() << "," << tail.Text().substr(1) << '\n';
      }
    }
    return nStatus;
  };
  // No folder's name is refused as for making the set, naming its option.
  if (s.m_strRoot.empty()) return fail("refused", "--tree: " + AfxLoadString(IDS_NO_FILE_NAME), kRefused);
  std::vector<CTreePart> missingParts;
  CString strMessage;
  const char* pszOutcome = "file error";
  int nStatus = 0;
  try {
    // The manifest's options are read as a command line; --input and --content name the files in
    // its place.
    const auto readOptions = [&line](const std::vector<CString>& options, TreeSettings& read) {
      return ReadManifestOptions(options, line.m_settings, read);
    };
    nStatus = ReadManifest(line.m_part, readOptions, s, missingParts, strMessage, pszOutcome);
  } catch (const CFileException& e) {
    nStatus = kFileError;
    strMessage = FailureText(e);
  }
  if (nStatus == 0) {
    if (std::string strError; !LoadContentProfile(s.m_content, strError)) {
      nStatus = kFileError;
      strMessage = strError;
    }
  }
  // A restore is checked against the generation asked for, as its manifest's options make it.
  if (nStatus == 0 && line.m_given.contains(CommandLineOption::Generation)) {
    s.m_nGeneration = line.m_nGeneration;
    if (const CString strWrong = CTreeLayout::Check(s); !strWrong.empty()) {
      nStatus = kRefused;
      pszOutcome = "refused";
      strMessage = strWrong;
    }
  }
  if ((nStatus = team.Agree(nStatus, strMessage)) != 0) return fail(pszOutcome, strMessage, nStatus);
  json = SetJson("verify", s, nJobs);
  if (line.m_part) json.Add("part", line.m_part->Text());
  // How the files are read is this run's, not the set's.
  s.m_content.m_bNoCache = line.m_settings.m_bNoCache;
  s.m_content.m_bDirect = line.m_settings.m_bDirect;

  const auto start = Clock::now();
  const CTreeLayout layout(s);
  const std::optional<CTreePart> part = PartOf(line, team);
  const auto [nFirst, nEnd] = IndicesOf(part, layout);
  // What is checked: the part asked for, or the whole set (a team's members each their part of it).
  const auto [nCheckedFirst, nCheckedEnd] = IndicesOf(line.m_part, layout);
  ULONGLONG nTotal = 0;
  ULONGLONG nSetBytes = 0;
  // A later generation's indices include files it no longer has.
  ULONGLONG nFiles = 0;
  for (ULONGLONG i = 0; i < layout.Files(); ++i) {
    const TreeFile file = layout.FileAt(i);
    nSetBytes += file.nSize;
    if (i < nCheckedFirst || i >= nCheckedEnd || !file.bPresent) continue;
    nTotal += file.nSize;
    ++nFiles;
  }
  if (line.m_bJson && team.Member() == 0) differences.Open(json);
  // A team's reports reach member 0 at the end, in the order of the files; what is none of the
  // set's files, found by member 0 alone, comes after them all, as it does without a team.
  CString strReports;
  CString strOthers;
  bool bFindingOthers = false;
  CTreeProgressLine progress(ShowsProgress(line, team), s.m_strRoot, nFiles, nTotal);
  // Called one at a time, by the verifier.
  const auto report = [&](const CTreeVerifier::FileReport& r) {
    CJsonObject difference;
    const CString strText = DescribeDifference(s.m_strRoot, r, difference);
    if (team.Members() > 1) {
      CString& strTo = bFindingOthers ? strOthers : strReports;
      if (line.m_bJson) {
        AppendJson(strTo, difference.Text());
      } else {
        strTo += strText + "\n";
      }
      return;
    }
    if (line.m_bJson) {
      differences.Put(difference.Text());
      return;
    }
    progress.End();
    Say(strText);
  };

  CTerminalMeter::InterruptScope interrupts;
  CTerminalMeter signals(false);
  CTreeVerifier verifier(layout, nJobs);
  CTreeVerifier::Summary summary;
  verifier.VerifyFiles(
      nFirst, nEnd, report,
      [&](const CTreeRunner::Progress& done) {
        return ShareWhileRunning(team, done, signals.CancelRequested(), progress);
      },
      summary);
  ShareUntilAllDone(team, {summary.nChecked + summary.nMissing + summary.nUnreadable, summary.nBytes},
                    summary.bCancelled, signals, progress);
  progress.End();
  nStatus = signals.CancelRequested() ? kCancelled : 0;
  strMessage = ShownName(s.m_strRoot) + ": cancelled";
  if ((nStatus = team.Agree(nStatus, strMessage)) != 0) return fail("cancelled", strMessage, nStatus);
  // Only a check of the whole set looks for what is none of its files.
  nStatus = 0;
  if (!line.m_part && team.Member() == 0) {
    try {
      bFindingOthers = true;
      verifier.FindOthers(report, summary);
    } catch (const CFileException& e) {
      nStatus = kFileError;
      strMessage = e.GetErrorMessage();
    }
  }
  if ((nStatus = team.Agree(nStatus, strMessage)) != 0) return fail("file error", strMessage, nStatus);
  AddUpTeam(team, summary);
  const ULONGLONG nBad = summary.nDiffer + summary.nMissing + summary.nUnreadable;
  const bool bSame = nBad == 0 && summary.nNotInSet == 0 && missingParts.empty();
  nStatus = summary.nUnreadable > 0 ? kFileError : bSame ? kCompleted : kDiffers;
  std::vector<CString> reports = team.GatherAtFirst(strReports);
  if (team.Member() != 0) return nStatus;
  reports.push_back(strOthers);
  return TellChecked(line, s, summary, {nFiles, nTotal, nSetBytes, SecondsSince(start)}, reports, missingParts,
                     differences, nStatus);
}
