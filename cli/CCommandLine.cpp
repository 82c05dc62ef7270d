#include "cli/CCommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string_view>

namespace {

struct NamedValue {
  std::string_view name;
  int nValue;
};

constexpr NamedValue kModes[] = {
    {"undefined", ContentUndefined},
    {"fill", ContentFillCharacter},
    {"random", ContentRandom},
    {"repeat", ContentRepeatInput},
};

constexpr NamedValue kFills[] = {{"nul", 0x00}, {"space", 0x20}, {"zero", 0x30}};

template <size_t N>
const NamedValue* FindNamed(const NamedValue (&table)[N], std::string_view word) {
  for (const NamedValue& entry : table) {
    if (entry.name == word) return &entry;
  }
  return nullptr;
}

bool ParseSeed(const char* pszText, unsigned int& nSeed) {
  if (*pszText < '0' || *pszText > '9') return false;
  char* pEnd = nullptr;
  errno = 0;
  const unsigned long long nValue = std::strtoull(pszText, &pEnd, 10);
  if (errno != 0 || *pEnd != '\0' || nValue > 0xFFFFFFFFull) return false;
  nSeed = static_cast<unsigned int>(nValue);
  return true;
}

}  // namespace

BOOL CCommandLine::Parse(int argc, const char* const argv[]) {
  struct TextOption {
    std::string_view name;
    CString* pText;
  };
  const TextOption textOptions[] = {
      {"--output", &m_settings.m_strOutputFile},
      {"--input", &m_settings.m_strInputFile},
      {"--size", &m_strSize},
      {"--record-length", &m_strRecordLength},
      {"--sequence-position", &m_strSequencePosition},
      {"--sequence-length", &m_strSequenceLength},
  };
  struct FlagOption {
    std::string_view name;
    BOOL* pFlag;
  };
  const FlagOption flagOptions[] = {
      {"--text-only", &m_settings.m_bTextOnly},
      {"--line-breaks", &m_settings.m_bLineBreaks},
      {"--sequence-numbers", &m_settings.m_bSequenceNumbers},
      {"--overwrite", &m_bOverwrite},
      {"--keep-partial", &m_bKeepPartial},
      {"--quiet", &m_bQuiet},
      {"--help", &m_bHelp},
  };

  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (const auto* pFlag = std::find_if(std::begin(flagOptions), std::end(flagOptions),
                                         [&](const FlagOption& o) { return o.name == word; });
        pFlag != std::end(flagOptions)) {
      *pFlag->pFlag = TRUE;
      continue;
    }
    const bool bTakesValue = word == "--mode" || word == "--fill" || word == "--seed" ||
                             std::any_of(std::begin(textOptions), std::end(textOptions),
                                         [&](const TextOption& o) { return o.name == word; });
    if (!bTakesValue) {
      m_strError = "unknown option '" + CString(word) + "'";
      return FALSE;
    }
    if (i + 1 >= argc) {
      m_strError = CString(word) + " needs a value";
      return FALSE;
    }
    const char* pszValue = argv[++i];
    if (word == "--mode") {
      const NamedValue* pMode = FindNamed(kModes, pszValue);
      if (!pMode) {
        m_strError = CString("unknown mode '") + pszValue + "' (undefined, fill, random, repeat)";
        return FALSE;
      }
      m_settings.m_nContentMode = pMode->nValue;
    } else if (word == "--fill") {
      const NamedValue* pFill = FindNamed(kFills, pszValue);
      if (!pFill) {
        m_strError = CString("unknown fill '") + pszValue + "' (nul, space, zero)";
        return FALSE;
      }
      m_settings.m_chFill = static_cast<char>(pFill->nValue);
    } else if (word == "--seed") {
      unsigned int nSeed = 0;
      if (!ParseSeed(pszValue, nSeed)) {
        m_strError = CString("--seed takes a number from 0 to 4294967295, not '") + pszValue + "'";
        return FALSE;
      }
      m_nSeed = nSeed;
    } else {
      for (const TextOption& option : textOptions) {
        if (option.name == word) *option.pText = pszValue;
      }
    }
  }
  return TRUE;
}
