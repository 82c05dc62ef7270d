#include "cli/RunCommandLine.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cli/CCommandLine.h"
#include "cli/CJsonObject.h"
#include "cli/CTerminalMeter.h"
#include "cli/CTerminalReporter.h"
#include "cli/ExitStatus.h"
#include "cli/ModeName.h"
#include "cli/ReportText.h"
#include "cli/RunScan.h"
#include "cli/RunScanContent.h"
#include "cli/LoadContentProfile.h"
#include "cli/RunChanges.h"
#include "cli/RunTree.h"
#include "cli/SetSettings.h"
#include "engine/BuildOutputFile.h"
#include "engine/CShapedRandom.h"
#include "engine/CheckGenerateSettings.h"
#include "engine/ContentMode.h"
#include "engine/VerifyOutputFile.h"
#include "engine/WriteOutputStream.h"
#include "lang/Translate.h"
#include "platform/files/CFile.h"
#include "platform/files/CFileException.h"
#include "platform/files/CStandardStream.h"
#include "platform/messages/CCmdTarget.h"
#include "platform/messages/StringResource.h"
#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/Processors.h"
#include "platform/runtime/RunTime.h"
#include "res/StringTable.h"
#include "res/resource.h"

namespace {

// The window's strings, but for the size's bounds: the command line's sizes go on to 2^63 - 1.
std::span<const StringResource> CommandLineStrings() {
  static const std::vector<StringResource> strings = [] {
    const std::span<const StringResource> window = ProgramStrings();
    std::vector<StringResource> own(window.begin(), window.end());
    for (StringResource& string : own) {
      if (string.nID == IDS_BAD_FILE_SIZE)
        string.lpszText = Tr("ﾌｧｲﾙｻｲｽﾞは1～ 9,223,372,036,854,775,807の範囲で指定してください。");
    }
    return own;
  }();
  return strings;
}

// As it was typed: no exponent, no trailing zeros.
CString Ratio(double nRatio) {
  char sz[48];
  int nLength = std::snprintf(sz, sizeof sz, "%.6f", nRatio);
  while (nLength > 0 && sz[nLength - 1] == '0') --nLength;
  if (nLength > 0 && sz[nLength - 1] == '.') --nLength;
  std::snprintf(sz + nLength, sizeof sz - static_cast<size_t>(nLength), ":1");
  return sz;
}

CString UnitName(int nUnit) {
  if (nUnit >= (1 << 20)) return Decimal(static_cast<ULONGLONG>(nUnit) >> 20) + "M";
  if (nUnit >= (1 << 10)) return Decimal(static_cast<ULONGLONG>(nUnit) >> 10) + "K";
  return Decimal(static_cast<ULONGLONG>(nUnit));
}

// The ratios asked for, as the options gave them.
CString DescribeShape(const GenerationSettings& s) {
  CString strText;
  if (s.m_dCompressRatio > 0) {
    strText += Substituted(s.m_bCompressWithZeros ? Tr(", compress %s with zeros") : Tr(", compress %s"),
                           {Ratio(s.m_dCompressRatio)});
  }
  if (s.m_dDedupeRatio > 0) {
    strText += Substituted(Tr(", dedupe %s in %s blocks"), {Ratio(s.m_dDedupeRatio), UnitName(s.m_nDedupeUnit)});
  }
  return strText;
}

// Whether the records make every unit of the file distinct, whatever content lies under them:
// their numbers never wrap within the file, and every unit holds one whole.
bool RecordsMakeUnitsDistinct(const GenerationSettings& s, ULONGLONG nSize) {
  if (!s.m_bSequenceNumbers) return false;
  const ULONGLONG nStride = static_cast<ULONGLONG>(s.m_nRecordLength) + (s.m_bLineBreaks ? 2 : 0);
  const ULONGLONG nDigits = static_cast<ULONGLONG>(s.m_nSequenceLength);
  if (static_cast<ULONGLONG>(s.m_nDedupeUnit) < nStride + nDigits - 1) return false;
  const ULONGLONG nRecords = (nSize + nStride - 1) / nStride;
  ULONGLONG nNumbers = 1;  // 10^D, or more than any count of records
  for (ULONGLONG i = 0; i < nDigits && nNumbers <= nRecords; ++i) nNumbers *= 10;
  return nRecords < nNumbers;
}

// Whether line breaks alone lie at the same places in every unit, so that units are alike exactly
// when their contents are.
bool LineBreaksKeepUnitsAlike(const GenerationSettings& s) {
  const ULONGLONG nStride = static_cast<ULONGLONG>(s.m_nRecordLength) + 2;
  return s.m_bLineBreaks && !s.m_bSequenceNumbers && static_cast<ULONGLONG>(s.m_nDedupeUnit) % nStride == 0;
}

// The ratios the layout was built to, counted from it rather than measured by compressing. Records
// are laid over the content afterwards: what they do to the ratios is said, or counted where it
// can be.
CString DescribeBuiltShape(const GenerationSettings& s, ULONGLONG nSize, unsigned int nSeed) {
  const CShapedRandom shaped(s, nSeed);
  const bool bRecords = s.m_bSequenceNumbers || s.m_bLineBreaks;
  const bool bDistinct = s.m_dDedupeRatio > 0 && RecordsMakeUnitsDistinct(s, nSize);
  char sz[64];
  CString strText = Tr("content built to");
  if (s.m_dCompressRatio > 0) {
    std::snprintf(sz, sizeof sz, "%.2f", shaped.BuiltCompressRatio());
    strText += Substituted(s.m_bCompressWithZeros
                               ? Tr(" compress %s:1 (%s random bytes in every 4 KiB, the rest zeros)")
                               : Tr(" compress %s:1 (%s random bytes in every 4 KiB, the rest copies of them)"),
                           {sz, std::to_string(shaped.LiteralsPerPage())});
    if (bRecords) strText += Tr(" under the records");
  }
  if (s.m_dDedupeRatio > 0) {
    const ULONGLONG nUnits = shaped.UnitCount(nSize);
    const ULONGLONG nDistinct = bDistinct ? nUnits : shaped.DistinctUnits(nSize);
    const char* pszRecords = !bRecords                     ? ""
                             : bDistinct                   ? Tr(": each holds a sequence number of its own")
                             : LineBreaksKeepUnitsAlike(s) ? Tr(", each with its line breaks at the same places")
                                                           : Tr(" under the records, which are not counted");
    std::snprintf(sz, sizeof sz, "%.2f", static_cast<double>(nUnits) / static_cast<double>(nDistinct));
    if (s.m_dCompressRatio > 0) strText += Tr(" and");
    strText += Substituted(Tr(" dedupe %s:1 (%s of %s %s blocks distinct%s)"),
                           {sz, Decimal(nDistinct), Decimal(nUnits), UnitName(s.m_nDedupeUnit), pszRecords});
  }
  return strText;
}

// The size, the content and the seed that made it: what makes the same bytes again.
CString DescribeContent(const GenerationSettings& s, ULONGLONG nSize, unsigned int nSeed) {
  CString strText = Substituted(Tr("%s bytes, "), {Decimal(nSize)});
  switch (s.m_nContentMode) {
    case ContentFillCharacter:
      strText += s.m_chFill == 0x20 ? Tr("fill space") : s.m_chFill == 0x30 ? Tr("fill zero") : Tr("fill nul");
      break;
    case ContentRandom:
      strText += Substituted(s.m_bAsciiText  ? Tr("random ASCII text, seed %s")
                             : s.m_bTextOnly ? Tr("random text-only, seed %s")
                                             : Tr("random, seed %s"),
                             {Decimal(nSeed)}) +
                 DescribeShape(s);
      if (!s.m_strContentProfile.empty()) strText += Substituted(Tr(", content profile %s"), {s.m_strContentProfile});
      break;
    case ContentRepeatInput:
      strText += Substituted(Tr("repeat of %s"), {s.m_strInputFile});
      break;
    default:
      strText += Tr("undefined");
      break;
  }
  // Random content has named its seed already.
  if (s.m_nSparsePercent > 0) {
    const CString strShare = std::to_string(s.m_nSparsePercent) + "%";
    strText += s.m_nContentMode == ContentRandom
                   ? Substituted(Tr(", holes in %s of its whole 4 KiB blocks"), {strShare})
                   : Substituted(Tr(", holes in %s of its whole 4 KiB blocks, seed %s"), {strShare, Decimal(nSeed)});
  }
  return strText;
}

// Whether the bytes may go to a terminal: no control character but TAB, CR and LF (records bring
// only digits and CR LF). Repeat content reads as much of its input as the output takes.
bool IsPrintable(const GenerationSettings& s, ULONGLONG nSize) {
  switch (s.m_nContentMode) {
    case ContentFillCharacter:
      return s.m_chFill != 0x00;
    case ContentRandom:
      return s.m_bTextOnly || s.m_bAsciiText;
    case ContentRepeatInput:
      break;
    default:
      return false;  // what an undefined file reads as: zeros
  }
  CFile input(s.m_strInputFile.c_str(), CFile::modeRead | CFile::shareDenyWrite);
  std::vector<BYTE> buffer(1 << 20);
  for (ULONGLONG nLeft = std::min(input.GetLength(), nSize); nLeft > 0;) {
    const UINT nGot = input.Read(buffer.data(), static_cast<UINT>(std::min<ULONGLONG>(nLeft, buffer.size())));
    if (nGot == 0) break;
    const auto bad = [](BYTE c) { return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F; };
    if (std::any_of(buffer.begin(), buffer.begin() + nGot, bad)) return false;
    nLeft -= nGot;
  }
  return true;
}

// The members every report of one file has: what it is, and what makes its bytes. The size is
// null where it could not be read, the seed where none was drawn yet or the content is not random.
CJsonObject FileJson(const CCommandLine& line, const CString& strName, std::optional<ULONGLONG> nSize,
                     std::optional<unsigned int> nSeed) {
  const GenerationSettings& s = line.m_settings;
  CJsonObject json;
  json.Add("run", line.m_bVerify ? "verify" : "make").Add("file", strName);
  if (nSize) {
    json.Add("size", *nSize);
  } else {
    json.AddNull("size");
  }
  json.Add("mode", ModeName(s));
  if (s.m_nContentMode == ContentRandom && nSeed) {
    json.Add("seed", ULONGLONG{*nSeed});
  } else {
    json.AddNull("seed");
  }
  return json;
}

// The time since start, and the bytes written or read in it per second: null where none were.
void AddTiming(CJsonObject& json, ULONGLONG nBytes, std::chrono::steady_clock::time_point start) {
  const double nSeconds = SecondsSince(start);
  json.Add("seconds", nSeconds);
  if (nBytes > 0 && nSeconds > 0) {
    json.Add("bytes_per_second", static_cast<double>(nBytes) / nSeconds);
  } else {
    json.AddNull("bytes_per_second");
  }
}

// A bad usage told in JSON as well: the text's first line, without the program's name.
void PrintBadUsageJson(const CCommandLine& line, const CString& strFault) {
  CString strMessage = strFault.substr(0, strFault.find('\n'));
  const CString strPrefix = CString(CCommandLine::ProgramName()) + ": ";
  if (strMessage.starts_with(strPrefix)) strMessage.erase(0, strPrefix.size());
  CJsonObject json;
  json.Add("run", line.m_bVerify ? "verify" : "make").Add("outcome", "bad usage").Add("message", strMessage);
  std::cout << json.Text() << '\n';
}

// The line that tells how a file differs.
CString DifferenceText(const GenerationSettings& s, const CString& strName, ULONGLONG nSize,
                       const VerifyResult& result) {
  if (result.m_outcome == VerifyResult::ByteDiffers) {
    const CString strExpected = DescribeByte(result.m_chExpected);
    const CString strFound = DescribeByte(result.m_chFound);
    if (result.m_bRecords) {
      return Substituted(Tr("%s differs at offset %s (record %s, offset %s in it): expected %s, found %s"),
                         {strName, Decimal(result.m_nOffset), Decimal(result.m_nRecord),
                          Decimal(result.m_nRecordOffset), strExpected, strFound});
    }
    return Substituted(Tr("%s differs at offset %s: expected %s, found %s"),
                       {strName, Decimal(result.m_nOffset), strExpected, strFound});
  }
  if (result.m_outcome == VerifyResult::HoleMissing) {
    return Substituted(
        Tr("%s holds data at offset %s, in a hole that ends at %s: its bytes are as expected, but the hole "
           "was filled"),
        {strName, Decimal(result.m_nOffset), Decimal(result.m_nHoleEnd)});
  }
  const bool bRecords = s.m_bSequenceNumbers || s.m_bLineBreaks;
  return Substituted(result.m_bFoundAtLeast ? Tr("%s differs in length: expected %s bytes, found more")
                                            : Tr("%s differs in length: expected %s bytes, found %s"),
                     {strName, Decimal(nSize), Decimal(result.m_nFoundLength)}) +
         (result.m_bContentCompared ? Tr("; the bytes both have match")
          : bRecords                ? Tr("; the records' bytes both have match")
                                    : "");
}

int PrintVerifyJson(const CCommandLine& line, const CString& strName, ULONGLONG nSize, unsigned int nSeed,
                    const VerifyResult& result, std::chrono::steady_clock::time_point start) {
  CJsonObject json = FileJson(line, strName, nSize, nSeed);
  // The bytes read: all of them when they are as expected, up to the first difference otherwise.
  const ULONGLONG nRead =
      result.m_outcome == VerifyResult::Same || result.m_outcome == VerifyResult::HoleMissing ? nSize
      : result.m_outcome == VerifyResult::ByteDiffers                                         ? result.m_nOffset
      : result.m_outcome == VerifyResult::LengthDiffers ? std::min<ULONGLONG>(nSize, result.m_nFoundLength)
                                                        : 0;
  AddTiming(json, nRead, start);
  json.Add("content_compared", result.m_bContentCompared != FALSE);
  int nStatus = kDiffers;
  switch (result.m_outcome) {
    case VerifyResult::Same:
      json.Add("outcome", "as expected");
      nStatus = kCompleted;
      break;
    case VerifyResult::ByteDiffers: {
      CJsonObject difference;
      difference.Add("kind", "byte").Add("offset", result.m_nOffset);
      if (result.m_bRecords) difference.Add("record", result.m_nRecord).Add("record_offset", result.m_nRecordOffset);
      difference.Add("expected", ULONGLONG{result.m_chExpected}).Add("found", ULONGLONG{result.m_chFound});
      json.Add("difference", difference).Add("outcome", "differs");
      json.Add("message", DifferenceText(line.m_settings, strName, nSize, result));
      break;
    }
    case VerifyResult::LengthDiffers: {
      CJsonObject difference;
      difference.Add("kind", "length").Add("expected_length", nSize).Add("found_length", result.m_nFoundLength);
      json.Add("difference", difference).Add("outcome", "differs");
      json.Add("message", DifferenceText(line.m_settings, strName, nSize, result));
      break;
    }
    case VerifyResult::HoleMissing: {
      CJsonObject difference;
      difference.Add("kind", "hole").Add("offset", result.m_nOffset).Add("hole_end", result.m_nHoleEnd);
      json.Add("difference", difference).Add("outcome", "differs");
      json.Add("message", DifferenceText(line.m_settings, strName, nSize, result));
      break;
    }
    default:
      json.Add("outcome", "cancelled").Add("message", "cancelled");
      nStatus = kCancelled;
      break;
  }
  std::cout << json.Text() << '\n';
  return nStatus;
}

// KORVANE_RANDOM_LEVEL names the widest vector code that draws random content, so that each level
// can be measured on one processor; the bytes are the same at every level. What is wrong with it,
// empty when nothing is; the level is used once every member agrees.
constexpr char kRandomLevel[] = "KORVANE_RANDOM_LEVEL";
constexpr struct {
  const char* pszName;
  CRandomStream::Kernels kernels;
} kLevels[] = {{"avx512", CRandomStream::Kernels::Avx512},
               {"avx2", CRandomStream::Kernels::Avx2},
               {"ssse3", CRandomStream::Kernels::Ssse3},
               {"portable", CRandomStream::Kernels::Portable}};

CString RandomLevelFault() {
  const char* pszLevel = std::getenv(kRandomLevel);
  if (!pszLevel || !*pszLevel) return {};
  for (const auto& level : kLevels) {
    if (std::strcmp(pszLevel, level.pszName) == 0) return {};
  }
  return Substituted(Tr("%s: '%s' is none of avx512, avx2, ssse3, portable"), {kRandomLevel, pszLevel});
}

void LimitRandomLevel() {
  const char* pszLevel = std::getenv(kRandomLevel);
  for (const auto& level : kLevels) {
    if (!pszLevel || std::strcmp(pszLevel, level.pszName) != 0) continue;
    CRandomStream::LimitBest(level.kernels);
    crt::UseKernels(level.kernels);
  }
}

// What a run is asked: the options as parsed and the environment that changes a run, as one text.
CString RunRequest(const CCommandLine& line) {
  CString strText;
  const auto add = [&strText](const CString& strName, const CString& strValue) {
    strText += strName + "\t" + std::to_string(strValue.size()) + "\t" + strValue + "\n";
  };
  for (const auto& [id, strValue] : line.m_given) add(CString("--") + CommandLineOption::Of(id).pszLong, strValue);
  const char* pszLevel = std::getenv(kRandomLevel);
  add(kRandomLevel, pszLevel ? pszLevel : "");
  return strText;
}

// A run without a file that failed on a file: told, and --json reports it with the error's own text.
int FileErrorWithoutFile(const CCommandLine& line, CTerminalReporter& reporter, const CFileException& e,
                         ULONGLONG nSize, unsigned int nSeed, CTerminalMeter& meter,
                         std::chrono::steady_clock::time_point start) {
  meter.DestroyProgressWindow();
  if (!line.m_bVerify && e.m_lOsError == EPIPE) return kReaderGone;
  reporter.TellFileError(e);
  if (line.m_bJson) {
    CJsonObject json = FileJson(line, line.m_settings.m_strOutputFile, nSize, nSeed);
    AddTiming(json, 0, start);
    std::cout << json.Add("outcome", "file error").Add("message", reporter.LastMessage()).Text() << '\n';
  }
  return kFileError;
}

int Verify(const CCommandLine& line, CTerminalReporter& reporter, ULONGLONG nSize, unsigned int nSeed,
           CTerminalMeter& meter) {
  const GenerationSettings& s = line.m_settings;
  // Nobody types a file in: the pipe or redirection was forgotten, and the run would only wait.
  if (s.m_strOutputFile == "-" && CStandardStream::IsTerminal(CStandardStream::input)) {
    const CString strFault =
        Tr("--verify --output -: standard input is a terminal; give the file on standard input or by name");
    Say(strFault);
    std::cerr << Substituted(Tr("Try '%s --help' for more information.\n"), {CCommandLine::ProgramName()});
    if (line.m_bJson) PrintBadUsageJson(line, strFault);
    return kBadUsage;
  }
  const CString strName =
      s.m_strOutputFile == "-" ? CString(CStandardStream::NameOf(CStandardStream::input)) : s.m_strOutputFile;
  const auto start = std::chrono::steady_clock::now();
  const VerifyResult result = VerifyOutputFile(s, nSeed, meter);
  if (result.m_outcome == VerifyResult::FileError) {
    return FileErrorWithoutFile(line, reporter, result.m_error, nSize, nSeed, meter, start);
  }
  const bool bRecords = s.m_bSequenceNumbers || s.m_bLineBreaks;
  if (line.m_bJson) return PrintVerifyJson(line, strName, nSize, nSeed, result, start);
  switch (result.m_outcome) {
    case VerifyResult::Same:
      if (line.m_bQuiet) return kCompleted;
      if (!result.m_bContentCompared && bRecords) {
        Say(Substituted(Tr("%s is as expected in the numbers and line breaks of its records: %s, %s; the undefined "
                           "content between them is not compared"),
                        {strName, DescribeContent(s, nSize, nSeed), DescribeTiming(nSize, SecondsSince(start))}));
        return kCompleted;
      }
      if (!result.m_bContentCompared && s.m_nSparsePercent > 0) {
        Say(Substituted(
            Tr("%s is as expected in its holes: %s, %s; the undefined content between them is not compared"),
            {strName, DescribeContent(s, nSize, nSeed), DescribeTiming(nSize, SecondsSince(start))}));
        return kCompleted;
      }
      if (!result.m_bContentCompared) {
        Say(Substituted(Tr("%s has the expected length, %s bytes; undefined content is not compared, only the length"),
                        {strName, Decimal(nSize)}));
        return kCompleted;
      }
      Say(Substituted(Tr("%s is as expected: %s, %s"),
                      {strName, DescribeContent(s, nSize, nSeed), DescribeTiming(nSize, SecondsSince(start))}));
      return kCompleted;
    case VerifyResult::ByteDiffers:
    case VerifyResult::HoleMissing:
    case VerifyResult::LengthDiffers:
      Say(DifferenceText(s, strName, nSize, result));
      return kDiffers;
    default:
      return kCancelled;
  }
}

int Stream(const CCommandLine& line, CTerminalReporter& reporter, ULONGLONG nSize, unsigned int nSeed,
           CTerminalMeter& meter) {
  const GenerationSettings& s = line.m_settings;
  if (CStandardStream::IsTerminal(CStandardStream::output) && !IsPrintable(s, nSize)) {
    const CString strFault =
        Tr("--output -: standard output is a terminal, and this content is not printable; redirect it");
    Say(strFault);
    std::cerr << Substituted(Tr("Try '%s --help' for more information.\n"), {CCommandLine::ProgramName()});
    if (line.m_bJson) PrintBadUsageJson(line, strFault);
    return kBadUsage;
  }
  // A reader that has gone is then a failed write, which ends the run quietly.
  std::signal(SIGPIPE, SIG_IGN);
  const auto start = std::chrono::steady_clock::now();
  const StreamOutcome outcome = WriteOutputStream(s, nSeed, meter);
  if (outcome.m_kind == StreamOutcome::FileError) {
    return FileErrorWithoutFile(line, reporter, outcome.m_error, nSize, nSeed, meter, start);
  }
  if (outcome.m_kind == StreamOutcome::Cancelled) return kCancelled;
  if (!line.m_bQuiet) {
    Say(Substituted(Tr("wrote to standard output: %s, %s"),
                    {DescribeContent(s, nSize, nSeed), DescribeTiming(nSize, SecondsSince(start))}));
    if (CShapedRandom::IsAskedFor(s)) Say(DescribeBuiltShape(s, nSize, nSeed));
  }
  return kCompleted;
}

// Runs that leave no file: reading one, or writing standard output; Ctrl+C ends them at once.
// A stream's look at its input, to tell whether it prints, raises its file errors.
int RunWithoutFile(const CCommandLine& line, CTerminalReporter& reporter, ULONGLONG nSize, unsigned int nSeed,
                   CTerminalMeter& meter) {
  CTerminalMeter::InterruptScope interrupts(kCancelled);
  const auto start = std::chrono::steady_clock::now();
  try {
    return line.m_bVerify ? Verify(line, reporter, nSize, nSeed, meter) : Stream(line, reporter, nSize, nSeed, meter);
  } catch (const CFileException& e) {
    return FileErrorWithoutFile(line, reporter, e, nSize, nSeed, meter, start);
  }
}

// What a write to the standard streams could not deliver is a failure of the run, found when
// they are flushed and closed: the buffer of a redirected stream is written only then.
int CloseStandardStreams(int nStatus) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || (std::fclose(stdout) != 0 && errno != EBADF)) {
    const int nError = errno;
    std::fprintf(stderr, "%s: %s%s%s\n", CCommandLine::ProgramName(), Tr("write error on standard output"),
                 nError ? ": " : "", nError ? CFileException::SystemReason(nError).c_str() : "");
    if (nStatus == kCompleted) nStatus = kFileError;
  }
  errno = 0;
  if (std::fflush(stderr) != 0 || std::ferror(stderr) || (std::fclose(stderr) != 0 && errno != EBADF)) {
    if (nStatus == kCompleted) nStatus = kFileError;
  }
  return nStatus;
}

// What is wrong with the words as a usage, for standard error; empty when nothing is.
CString UsageFault(const CCommandLine& line, BOOL bParsed, const CSetTeam& team) {
  const CString strName = CCommandLine::ProgramName();
  const CString strTry = Substituted(Tr("Try '%s --help' for more information.\n"), {strName});
  if (!bParsed) return strName + ": " + line.m_strError + "\n" + strTry;
  if (line.m_bHelp || line.m_bVersion) return {};
  if (team.SharesTheSet() && (!line.m_bTree || line.m_part)) {
    return strName + ": " +
           (line.m_bTree ? Tr("--part cannot be given: the ranks share the set out among themselves")
                         : Tr("makes and checks sets of files only: give --tree DIR")) +
           "\n" + strTry;
  }
  if (const CString strLevel = RandomLevelFault(); !strLevel.empty()) return strName + ": " + strLevel + "\n";
  return {};
}

// Whether the words ask for --json, read the way getopt reads them (any unique prefix from "--js",
// up to a "--" that ends the options), whether or not they could be parsed.
bool WordsAskForJson(int argc, const char* const argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") break;
    const std::string_view name = word.substr(0, word.find('='));
    if (name.size() >= 4 && std::string_view("--json").starts_with(name)) return true;
  }
  return false;
}

// The exit status of a request that goes no further than its words, or whose words cannot be
// read; none when it goes on. The members of a team read theirs alike before any goes on: a bad
// usage on any is every member's, told once with the first such member's message, and every
// member must be asked what member 0 is, by its options and its environment.
std::optional<int> AnswerWords(const CCommandLine& line, BOOL bParsed, CSetTeam& team, bool bJson) {
  CString strFault = UsageFault(line, bParsed, team);
  if (team.Members() > 1 && team.Agree(strFault.empty() ? 0 : kBadUsage, strFault) == 0) {
    if (const int nOther = team.FirstDiffering(RunRequest(line)); nOther >= 0) {
      strFault = CString(CCommandLine::ProgramName()) + ": " +
                 Substituted(Tr("rank %s was given other options or another %s than rank 0: every rank takes the same "
                                "command line and environment\n"),
                             {std::to_string(nOther), kRandomLevel});
    }
  }
  if (!strFault.empty()) {
    std::cerr << strFault;
    if (bJson && team.Member() == 0) PrintBadUsageJson(line, strFault);
    return kBadUsage;
  }
  if (line.m_bHelp) {
    std::cout << CCommandLine::HelpText(team.SharesTheSet());
    return kCompleted;
  }
  if (line.m_bVersion) {
    std::cout << CCommandLine::VersionText();
    return kCompleted;
  }
  LimitRandomLevel();
  return std::nullopt;
}

// A refusal is an outcome too: --json reports it with the message told, and every member a
// report of one file has (nothing was done: no seed drawn, no bytes written). A set's refusal
// is RefusedSet's.
int Refused(const CCommandLine& line, const CTerminalReporter& reporter, BOOL bSizeRead) {
  if (line.m_bJson) {
    CJsonObject json =
        FileJson(line, line.m_settings.m_strOutputFile,
                 bSizeRead ? std::optional<ULONGLONG>(line.m_settings.m_nFileSize) : std::nullopt, line.m_nSeed);
    json.Add("seconds", 0.0).AddNull("bytes_per_second");
    std::cout << json.Add("outcome", "refused").Add("message", reporter.LastMessage()).Text() << '\n';
  }
  return kRefused;
}

// A set's refusal in JSON: the members of a set's report, null where the settings could not be read.
int RefusedSet(const CCommandLine& line, const CTerminalReporter& reporter, const CSetTeam& team,
               const TreeSettings* pSet) {
  if (!line.m_bJson || team.Member() != 0) return kRefused;
  CJsonObject json;
  json.Add("run", "make").Add("tree", line.m_strTree).Add("files", line.m_nFiles);
  if (pSet) {
    json.Add("size_min", pSet->m_nMinSize).Add("size_max", pSet->m_nMaxSize);
  } else {
    json.AddNull("size_min").AddNull("size_max");
  }
  json.Add("size_spread", line.m_nSizeSpread == 1 ? "uniform" : "log").Add("mode", ModeName(line.m_settings));
  if (line.m_nSeed) {
    json.Add("seed", ULONGLONG{*line.m_nSeed});
  } else {
    json.AddNull("seed");
  }
  json.Add("jobs", ULONGLONG(line.m_nJobs > 0 ? line.m_nJobs : AvailableProcessors()));
  json.Add("bytes", ULONGLONG{0}).Add("seconds", 0.0).AddNull("bytes_per_second");
  std::cout << json.Add("outcome", "refused").Add("message", reporter.LastMessage()).Text() << '\n';
  return kRefused;
}

// A set: its settings read by every member, their content checked by member 0 for all (the others
// would only repeat its messages), which seeds all.
int MakeSet(CCommandLine& line, CTerminalReporter& reporter, CSetTeam& team) {
  TreeSettings set;
  SettingsRefusal refusal;
  int nVerdict = 0;
  const BOOL bRead = SetSettingsOf(line, team.Member() == 0, set, refusal);
  if (!bRead) {
    reporter.Refuse(refusal.pszOption, refusal.strText);
    nVerdict = kRefused;
  }
  CString strSaid;
  if ((nVerdict = team.Agree(nVerdict, strSaid)) != 0) {
    return nVerdict == kRefused ? RefusedSet(line, reporter, team, bRead ? &set : nullptr) : nVerdict;
  }
  set.m_nSeed = static_cast<unsigned int>(team.FromFirst(line.m_nSeed ? *line.m_nSeed : crt::FreshSeed()));
  return RunTreeMake(line, set, team);
}

// One file made, with its report; the exit status.
int MakeFile(const CCommandLine& line, CTerminalReporter& reporter, unsigned int nSeed, CTerminalMeter& meter) {
  const GenerationSettings& s = line.m_settings;
  const ULONGLONG nSize = static_cast<ULONGLONG>(s.m_nFileSize);
  const auto start = std::chrono::steady_clock::now();
  const auto details = [&] {
    CString strDetails = DescribeContent(s, nSize, nSeed) + ", " + DescribeTiming(nSize, SecondsSince(start));
    if (CShapedRandom::IsAskedFor(s)) {
      strDetails.append("\n").append(CCommandLine::ProgramName()).append(": ");
      strDetails += DescribeBuiltShape(s, nSize, nSeed);
    }
    return strDetails;
  };
  CCmdTarget console;
  BOOL bCompleted;
  ULONGLONG nDone = 0;
  {
    CTerminalMeter::InterruptScope interrupts;
    CBuildOutcome outcome = BuildOutputFile(s, meter, console, crt::ProcessStream(), nSeed, line.m_bSync);
    // The bytes laid: a cancel in the content pass stopped there; a file error is counted as none.
    const bool bContent = s.m_nContentMode != ContentUndefined;
    if (outcome.GetKind() == CBuildOutcome::Completed) {
      nDone = nSize;
    } else if (outcome.GetKind() == CBuildOutcome::Cancelled) {
      const bool bStoppedLaying = outcome.CancelledIn() == CBuildOutcome::ContentPass ||
                                  (!bContent && outcome.CancelledIn() == CBuildOutcome::RecordPass);
      nDone = bStoppedLaying ? static_cast<ULONGLONG>(outcome.CancelledAt()) : nSize;
    }
    bCompleted = reporter.TellBuildOutcome(outcome, meter, details);
  }
  const int nStatus = bCompleted ? kCompleted : meter.m_bCancel ? kCancelled : kFileError;
  if (line.m_bJson) {
    CJsonObject json = FileJson(line, s.m_strOutputFile, nSize, nSeed);
    AddTiming(json, nStatus == kFileError ? 0 : nDone, start);
    json.Add("outcome", nStatus == kCompleted ? "completed" : nStatus == kCancelled ? "cancelled" : "file error");
    if (nStatus != kCompleted) json.Add("message", reporter.LastMessage());
    std::cout << json.Text() << '\n';
  }
  return nStatus;
}

int Run(int argc, const char* const argv[], CSetTeam& team) {
  CCommandLine line;
  const BOOL bParsed = line.Parse(argc, argv);
  if (const std::optional<int> nStatus = AnswerWords(line, bParsed, team, WordsAskForJson(argc, argv))) return *nStatus;
  if (line.m_bScan) return RunScan(line);
  if (line.m_bScanContent) return RunScanContent(line);
  if (std::string strError; !LoadContentProfile(line.m_settings, strError)) {
    Say(strError);
    if (line.m_bJson) {
      CJsonObject json = FileJson(line, line.m_settings.m_strOutputFile, std::nullopt, line.m_nSeed);
      json.Add("seconds", 0.0).AddNull("bytes_per_second");
      std::cout << json.Add("outcome", "refused").Add("message", CString(strError)).Text() << '\n';
    }
    return team.Agree(kRefused, strError);
  }

  // A size beyond the process's file size limit is then reported as too large, not a kill.
  std::signal(SIGXFSZ, SIG_IGN);
  // Standard error may be a pipe whose reader has gone: a message that cannot be written must not
  // kill the run between writing the file and deleting it.
  std::signal(SIGPIPE, SIG_IGN);
  const bool bTerminal = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
  CTerminalReporter reporter({line.m_bOverwrite, line.m_bKeepPartial, line.m_bQuiet || line.m_bJson, bTerminal});
  AfxSetStringTable(CommandLineStrings());

  if (line.m_bChanges) return RunChanges(line);
  if (line.m_bTree && line.m_bVerify) return RunTreeVerify(line, team);
  if (line.m_bTree) return MakeSet(line, reporter, team);
  if (SettingsRefusal refusal; !ReadNumbers(line, refusal)) {
    reporter.Refuse(refusal.pszOption, refusal.strText);
    return Refused(line, reporter, FALSE);
  }
  const bool bWithoutFile = line.m_bVerify || line.m_settings.m_strOutputFile == "-";
  const GenerationSettings& s = line.m_settings;
  if (!reporter.TellCheck(bWithoutFile ? CheckSettingsExceptOutputFile(s) : CheckGenerateSettings(s))) {
    return Refused(line, reporter, TRUE);
  }

  // Seeded from the system's random source unless told, and the report names the seed: the same
  // bytes can be made again.
  const unsigned int nSeed = line.m_nSeed ? *line.m_nSeed : crt::FreshSeed();
  CTerminalMeter meter(isatty(STDERR_FILENO) && !line.m_bQuiet && !line.m_bJson);
  if (bWithoutFile) return RunWithoutFile(line, reporter, static_cast<ULONGLONG>(s.m_nFileSize), nSeed, meter);
  return MakeFile(line, reporter, nSeed, meter);
}

}  // namespace

int RunCommandLine(int argc, const char* const argv[], CSetTeam& team) {
  // What the program prints on standard output (the help, a report) leaves in one write when the
  // stream is closed, where a failure is seen with its reason: a write on the way, when the help
  // outgrew a smaller buffer, left only the stream's error flag. The bytes of --output - go
  // around it.
  static char outputBuffer[1 << 16];
  std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  return CloseStandardStreams(Run(argc, argv, team));
}
