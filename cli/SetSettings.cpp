#include "cli/SetSettings.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>

#include "cli/CTerminalReporter.h"
#include "cli/ParseInt.h"
#include "engine/CheckGenerateSettings.h"
#include "lang/Translate.h"
#include "platform/messages/StringResource.h"
#include "res/resource.h"

namespace {

CString FormatRange(int nLowest, int nHighest) {
  char sz[256];
  std::snprintf(sz, sizeof sz, AfxLoadString(AFX_IDP_PARSE_INT_RANGE).c_str(), nLowest, nHighest);
  return sz;
}

BOOL Refuse(SettingsRefusal& refusal, const char* pszOption, const CString& strText) {
  refusal = {pszOption, strText};
  return FALSE;
}

}  // namespace

BOOL ReadNumbers(CCommandLine& line, SettingsRefusal& refusal) {
  struct Field {
    const char* pszOption;
    const CString& strText;
    int& nMember;
    int nLowest;
    int nHighest;
  };
  GenerationSettings& s = line.m_settings;
  const Field fields[] = {
      {"--sequence-length", line.m_strSequenceLength, s.m_nSequenceLength, 1, 32767},
      {"--sequence-position", line.m_strSequencePosition, s.m_nSequencePosition, 0, 32767},
      {"--record-length", line.m_strRecordLength, s.m_nRecordLength, 1, 32767},
  };
  long long nValue = 0;
  for (const Field& field : fields) {
    if (!ParseInt(field.strText, 1, nValue) || nValue < INT_MIN || nValue > INT_MAX) {
      return Refuse(refusal, field.pszOption, AfxLoadString(AFX_IDP_PARSE_INT));
    }
    if (nValue < field.nLowest || nValue > field.nHighest) {
      return Refuse(refusal, field.pszOption, FormatRange(field.nLowest, field.nHighest));
    }
    field.nMember = static_cast<int>(nValue);
  }
  bool bTooLarge = false;
  if (!ParseInt(line.m_strSize, 0, nValue, &bTooLarge)) {
    return Refuse(refusal, "--size",
                  bTooLarge ? CString(Tr("a size goes up to 9223372036854775807 bytes (8 EiB - 1)"))
                            : AfxLoadString(AFX_IDP_PARSE_INT));
  }
  s.m_nFileSize = nValue;
  return TRUE;
}

CString RootOf(const CCommandLine& line) {
  CString strRoot = line.m_strTree;
  while (strRoot.size() > 1 && strRoot.back() == '/') strRoot.pop_back();
  return strRoot;
}

BOOL SetSettingsOf(CCommandLine& line, BOOL bCheckContent, TreeSettings& s, SettingsRefusal& refusal) {
  std::optional<CString> strMaxSize;
  if (const size_t nDash = line.m_strSize.find('-', 1); nDash != CString::npos) {
    strMaxSize = line.m_strSize.substr(nDash + 1);
    line.m_strSize.resize(nDash);
  }
  if (!ReadNumbers(line, refusal)) return FALSE;
  const long long nSize = line.m_settings.m_nFileSize;
  long long nMaxSize = nSize;
  // "10-" is no range, as it is no size of a single file.
  if (strMaxSize && !ParseInt(*strMaxSize, 0, nMaxSize)) {
    return Refuse(refusal, "--size", AfxLoadString(AFX_IDP_PARSE_INT));
  }
  if (bCheckContent) {
    // The set's folder stands where a file's name would: an empty one is refused as that, naming
    // the option it came from.
    if (line.m_strTree.empty()) return Refuse(refusal, "--tree", AfxLoadString(IDS_NO_FILE_NAME));
    const SettingsCheck check = CheckContentSettings(line.m_settings);
    if (check.m_verdict == SettingsCheck::Refused) {
      return Refuse(refusal, CTerminalReporter::OptionOf(check.m_setting), AfxLoadString(check.m_nIDText));
    }
  }
  s.m_content = line.m_settings;
  s.m_strRoot = RootOf(line);
  s.m_nFiles = line.m_nFiles;
  s.m_nMinSize = static_cast<ULONGLONG>(std::max<long long>(nSize, 0));
  s.m_nMaxSize = static_cast<ULONGLONG>(std::max<long long>(nMaxSize, 0));
  s.m_spread = line.m_nSizeSpread == 1 ? SizeSpread::Uniform : SizeSpread::Log;
  s.m_nDepth = line.m_nDepth;
  s.m_nWidth = line.m_nWidth;
  s.m_nSeed = line.m_nSeed.value_or(0);
  s.m_nGeneration = line.m_nGeneration;
  s.m_changes = line.m_changes;
  s.m_bChangesGiven = line.m_bChangesGiven;
  return TRUE;
}
