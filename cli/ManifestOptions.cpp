#include "cli/ManifestOptions.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "cli/CCommandLine.h"
#include "cli/CommandLineOption.h"
#include "cli/SetSettings.h"
#include "engine/ContentMode.h"
#include "platform/files/CFile.h"
#include "platform/files/CFileStatus.h"
#include "tree/CSetManifest.h"

namespace {

using Option = CommandLineOption;

// What shapes a set's files; how a run goes (jobs, sums, reports) is no manifest's business.
constexpr Option::Id kSetOptions[] = {
    Option::Files,          Option::Size,
    Option::SizeSpread,     Option::Depth,
    Option::Width,          Option::Seed,
    Option::Mode,           Option::Fill,
    Option::TextOnly,       Option::Input,
    Option::CompressRatio,  Option::CompressWith,
    Option::DedupeRatio,    Option::DedupeUnit,
    Option::LineBreaks,     Option::SequenceNumbers,
    Option::RecordLength,   Option::SequencePosition,
    Option::SequenceLength, Option::Profile,
    Option::Content,        Option::Generation,
    Option::Edit,           Option::Delete,
    Option::Rename,         Option::Add,
};

// The option a field names, when it is one a manifest may hold, written as a manifest writes it.
const Option* OptionOfField(const CString& strField) {
  if (!strField.starts_with("--")) return nullptr;
  if (std::any_of(strField.begin(), strField.end(),
                  [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; })) {
    return nullptr;
  }
  const size_t nEqual = strField.find('=');
  const CString strName = strField.substr(2, nEqual == CString::npos ? CString::npos : nEqual - 2);
  for (const Option::Id id : kSetOptions) {
    const Option& option = Option::Of(id);
    if (strName != option.pszLong) continue;
    const bool bValue = nEqual != CString::npos;
    if (option.argument == Option::None && bValue) return nullptr;
    if ((option.argument == Option::Value || option.argument == Option::File) && !bValue) return nullptr;
    return &option;
  }
  return nullptr;
}

// A file a manifest names (its --input, its --content) as a path below the set's folder, reached
// through no link; or what is wrong with it.
CString FileInside(const CString& strRoot, const char* pszOption, const char* pszWhat, const CString& strName,
                   CString& strPath) {
  const CString strOption = CString(pszOption) + "=" + strName;
  const CString strGive =
      CString(": name the set's ") + pszWhat + " with --verify --tree " + strRoot + " " + pszOption + " FILE";
  const CString strSlashed = "/" + strName + "/";
  if (strName.starts_with("/") || strSlashed.find("/../") != CString::npos) {
    return strOption + " lies outside " + strRoot + ", and a manifest's " + pszWhat +
           " is read only inside its set's folder" + strGive;
  }
  strPath = strRoot;
  for (size_t nAt = 0; nAt <= strName.size();) {
    const size_t nSlash = std::min(strName.find('/', nAt), strName.size());
    strPath.append("/").append(strName, nAt, nSlash - nAt);
    nAt = nSlash + 1;
    CFileStatus status;
    if (!CFile::GetStatus(strPath.c_str(), status)) {
      return CString("the set's ") + pszWhat + " " + strRoot + "/" + strName + " (" + strOption + ", inside " +
             strRoot + ") is missing" + strGive;
    }
    if (status.m_bLink) {
      return strOption + ": " + strPath + " is a link, which a manifest's " + pszWhat + " is never read through" +
             strGive;
    }
  }
  return {};
}

}  // namespace

CString ReadManifestOptions(const std::vector<CString>& options, const GenerationSettings& named, TreeSettings& s) {
  std::set<Option::Id> given;
  for (const CString& strField : options) {
    const Option* pOption = OptionOfField(strField);
    if (!pOption)
      return "cannot read '" + CSetManifest::Printable(strField) + "': it is none of the options that make a set";
    given.insert(pOption->id);
  }
  for (const Option::Id id : {Option::Files, Option::Size, Option::Seed}) {
    // A set drawn from a profile has the profile's sizes.
    if (id == Option::Size && given.contains(Option::Profile)) continue;
    if (!given.contains(id)) return CString("no --") + Option::Of(id).pszLong + ": a set's manifest names it";
  }
  std::vector<CString> words = {CCommandLine::ProgramName(), "--tree", s.m_strRoot};
  words.insert(words.end(), options.begin(), options.end());
  std::vector<const char*> argv;
  std::transform(words.begin(), words.end(), std::back_inserter(argv),
                 [](const CString& strWord) { return strWord.c_str(); });
  argv.push_back(nullptr);
  CCommandLine line;
  if (!line.Parse(static_cast<int>(words.size()), argv.data())) return line.m_strError;

  GenerationSettings& c = line.m_settings;
  if (c.m_nContentMode != ContentRepeatInput) {
    if (!named.m_strInputFile.empty())
      return "--input cannot be given: the set in " + s.m_strRoot + " is not of repeat content";
  } else if (!named.m_strInputFile.empty()) {
    c.m_strInputFile = named.m_strInputFile;
  } else if (c.m_strInputFile.empty()) {
    return "repeat content without --input: name the set's input with --verify --tree " + s.m_strRoot + " --input FILE";
  } else {
    CString strPath;
    if (const CString strWrong = FileInside(s.m_strRoot, "--input", "input", c.m_strInputFile, strPath);
        !strWrong.empty()) {
      return strWrong;
    }
    c.m_strInputFile = strPath;
  }
  if (c.m_strContentProfile.empty()) {
    if (!named.m_strContentProfile.empty())
      return "--content cannot be given: the set in " + s.m_strRoot + " is drawn from none";
  } else if (!named.m_strContentProfile.empty()) {
    c.m_strContentProfile = named.m_strContentProfile;
  } else {
    CString strPath;
    if (const CString strWrong =
            FileInside(s.m_strRoot, "--content", "content profile", c.m_strContentProfile, strPath);
        !strWrong.empty()) {
      return strWrong;
    }
    c.m_strContentProfile = strPath;
  }
  TreeSettings read;
  if (SettingsRefusal refusal; !SetSettingsOf(line, TRUE, read, refusal)) {
    CString strText = refusal.pszOption ? CString(refusal.pszOption) + ": " + refusal.strText : refusal.strText;
    std::replace(strText.begin(), strText.end(), '\n', ' ');
    return strText;
  }
  read.m_strProfile = line.m_strProfile;
  s = read;
  return {};
}
