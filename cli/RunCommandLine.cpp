#include "cli/RunCommandLine.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// What a write to the standard streams could not deliver is a failure of the run, found when
// they are flushed and closed: the buffer of a redirected stream is written only then.
int CloseStandardStreams(int nStatus) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || (std::fclose(stdout) != 0 && errno != EBADF)) {
    const int nError = errno;
    std::fprintf(stderr, "korvane-cli: write error on standard output%s%s\n", nError ? ": " : "",
                 nError ? std::strerror(nError) : "");
    if (nStatus == kCompleted) nStatus = kFileError;
  }
  errno = 0;
  if (std::fflush(stderr) != 0 || std::ferror(stderr) || (std::fclose(stderr) != 0 && errno != EBADF)) {
    if (nStatus == kCompleted) nStatus = kFileError;
  }
  return nStatus;
}

int Run(int argc, const char* const argv[]) {
  CCommandLine line;
  if (!line.Parse(argc, argv)) {
    std::cerr << "korvane-cli: " << line.m_strError << "\n"
              << "Try 'korvane-cli --help' for more information.\n";
    return kBadUsage;
  }
  if (line.m_bHelp) {
    std::cout << CCommandLine::HelpText();
    return kCompleted;
  }
  if (line.m_bVersion) {
    std::cout << CCommandLine::VersionText();
    return kCompleted;
  }

  // A size beyond the process's file size limit is then reported as too large, not a kill.
  std::signal(SIGXFSZ, SIG_IGN);
  // Standard error may be a pipe whose reader has gone: a message that cannot be written must not
  // kill the run between writing the file and deleting it.
  std::signal(SIGPIPE, SIG_IGN);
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
    bCompleted = BuildOutputFile(line.m_settings, meter, console, line.m_nSeed, line.m_bSync);
  }
  if (bCompleted) return kCompleted;
  return meter.m_bCancel ? kCancelled : kFileError;
}

}  // namespace

int RunCommandLine(int argc, const char* const argv[]) { return CloseStandardStreams(Run(argc, argv)); }
