#include "cli/RunCommandLine.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/CCommandLine.h"
#include "cli/CTerminalMeter.h"
#include "cli/CTerminalSink.h"
#include "engine/BuildOutputFile.h"
#include "engine/CheckGenerateSettings.h"
#include "platform/messages/AfxMessageBox.h"
#include "platform/messages/CCmdTarget.h"
#include "platform/messages/StringResource.h"
#include "res/StringTable.h"
#include "res/resource.h"

namespace {

enum ExitStatus { kCompleted = 0, kRefused = 1, kFileError = 2, kCancelled = 3, kBadUsage = 64 };

constexpr char kUsageText[] =
    "usage: korvane-cli --output FILE --size N [--mode undefined|fill|random|repeat]\n"
    "                   [--fill nul|space|zero] [--text-only] [--input FILE]\n"
    "                   [--line-breaks] [--sequence-numbers] [--record-length R]\n"
    "                   [--sequence-position P] [--sequence-length D]\n"
    "                   [--overwrite] [--seed N] [--keep-partial] [--quiet]\n"
    "\n"
    "Writes FILE of exactly N bytes (N in bytes, or with K, M or G: 1,024-based; 1 to 2G-1).\n"
    "  --mode        undefined (only the length is set; default), fill (one byte everywhere),\n"
    "                random (pseudo-random bytes), repeat (the --input file end to end)\n"
    "  --fill        the byte of fill mode: nul (default), space, zero (the digit 0)\n"
    "  --text-only   random bytes only from 0x20-0x7E and 0xA1-0xDF\n"
    "  --line-breaks, --sequence-numbers\n"
    "                cut the file into records of R bytes (default 1): CR LF after each record,\n"
    "                a D-digit number (default 1) at offset P (default 0) of each record\n"
    "  --overwrite   replace an existing FILE without asking\n"
    "  --seed N      seed of random content instead of the time, to make the same file again\n"
    "  --keep-partial  keep the partial file after Ctrl+C when there is no terminal to ask\n"
    "  --quiet       no progress line, no success message\n"
    "Exit status: 0 completed, 1 refused by a check, 2 file error, 3 cancelled, 64 bad usage.\n";

// Reads a decimal integer as the form's exchange does: blanks around it, one sign, 32 bits.
bool ParseInt(const CString& strText, long long nScale, long long& nValue) {
  const char* p = strText.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  const char* pDigits = (*p == '+' || *p == '-') ? p + 1 : p;
  if (*pDigits < '0' || *pDigits > '9') return false;
  char* pEnd = nullptr;
  errno = 0;
  nValue = std::strtoll(p, &pEnd, 10);
  if (errno == ERANGE) return false;
  if (nScale != 1) {
    const char chUnit = *pEnd;
    if (chUnit == 'K' || chUnit == 'k') {
      nScale = 1LL << 10;
    } else if (chUnit == 'M' || chUnit == 'm') {
      nScale = 1LL << 20;
    } else if (chUnit == 'G' || chUnit == 'g') {
      nScale = 1LL << 30;
    } else {
      nScale = 1;
    }
    if (nScale != 1) ++pEnd;
    if (__builtin_mul_overflow(nValue, nScale, &nValue)) return false;
  }
  while (*pEnd == ' ' || *pEnd == '\t') ++pEnd;
  return *pEnd == '\0';
}

CString FormatRange(int nLowest, int nHighest) {
  char sz[256];
  std::snprintf(sz, sizeof sz, AfxLoadString(AFX_IDP_PARSE_INT_RANGE).c_str(), nLowest, nHighest);
  return sz;
}

// The form's exchange of its number fields, in its order, with its refusals.
bool ExchangeNumbers(CCommandLine& line, CTerminalSink& sink) {
  struct Field {
    int nID;
    const CString& strText;
    int& nMember;
    int nLowest;
    int nHighest;
  };
  GenerationSettings& s = line.m_settings;
  const Field fields[] = {
      {IDC_SEQUENCE_LENGTH, line.m_strSequenceLength, s.m_nSequenceLength, 1, 32767},
      {IDC_SEQUENCE_POSITION, line.m_strSequencePosition, s.m_nSequencePosition, 0, 32767},
      {IDC_RECORD_LENGTH, line.m_strRecordLength, s.m_nRecordLength, 1, 32767},
  };
  long long nValue = 0;
  for (const Field& field : fields) {
    if (!ParseInt(field.strText, 1, nValue) || nValue < INT_MIN || nValue > INT_MAX) {
      sink.OnRefusal(field.nID, TRUE);
      AfxMessageBox(AFX_IDP_PARSE_INT, MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
    if (nValue < field.nLowest || nValue > field.nHighest) {
      sink.OnRefusal(field.nID, TRUE);
      AfxMessageBox(FormatRange(field.nLowest, field.nHighest), MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
    field.nMember = static_cast<int>(nValue);
  }
  if (!ParseInt(line.m_strSize, 0, nValue)) {
    sink.OnRefusal(IDC_FILE_SIZE, TRUE);
    AfxMessageBox(AFX_IDP_PARSE_INT, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // A size the form could not even hold: say what the size may be.
  if (nValue < INT_MIN || nValue > INT_MAX) {
    sink.OnRefusal(IDC_FILE_SIZE, TRUE);
    AfxMessageBox(IDS_BAD_FILE_SIZE, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  s.m_nFileSize = static_cast<int>(nValue);
  return true;
}

}  // namespace

int RunCommandLine(int argc, const char* const argv[]) {
  CCommandLine line;
  if (!line.Parse(argc, argv)) {
    std::cerr << "korvane-cli: " << line.m_strError << "\n" << kUsageText;
    return kBadUsage;
  }
  if (line.m_bHelp) {
    std::cout << kUsageText;
    return kCompleted;
  }
  if (argc < 2) {
    std::cerr << kUsageText;
    return kBadUsage;
  }

  // A size beyond the process's file size limit is then reported as too large, not a kill.
  std::signal(SIGXFSZ, SIG_IGN);
  const bool bTerminal = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
  CTerminalSink sink({line.m_bOverwrite, line.m_bKeepPartial, line.m_bQuiet, bTerminal});
  AfxSetStringTable(ProgramStrings());
  CMessageSink* pPrevious = AfxSetMessageSink(&sink);
  struct RestoreSink {
    CMessageSink* p;
    ~RestoreSink() { AfxSetMessageSink(p); }
  } restore{pPrevious};

  if (!ExchangeNumbers(line, sink)) return kRefused;
  if (!CheckGenerateSettings(line.m_settings, sink)) return kRefused;

  CTerminalMeter meter(isatty(STDERR_FILENO) && !line.m_bQuiet);
  CCmdTarget console;
  BOOL bCompleted;
  {
    CTerminalMeter::InterruptScope interrupts;
    bCompleted = BuildOutputFile(line.m_settings, meter, console, line.m_nSeed);
  }
  if (bCompleted) return kCompleted;
  return meter.m_bCancel ? kCancelled : kFileError;
}
