#pragma once

#include <map>
#include <optional>
#include <vector>

#include "cli/CommandLineOption.h"
#include "engine/GenerationSettings.h"
#include "platform/runtime/CString.h"
#include "tree/CTreePart.h"
#include "tree/ChangeShares.h"

// The command line, read into the settings the form would hold and the options of a terminal run.
class CCommandLine {
 public:
  // FALSE with m_strError set when the words cannot be read (bad usage).
  BOOL Parse(int argc, const char* const argv[]);

  // The usage with every option of the table, as --help prints it; bSetsOnly for a front end
  // that makes and checks sets of files and nothing else.
  static CString HelpText(BOOL bSetsOnly = FALSE);
  // Name, version and licence, as --version prints them.
  static CString VersionText();
  // The program's name in its messages: korvane-cli unless its front end says otherwise.
  static const char* ProgramName();
  static void SetProgramName(const char* pszName);

  GenerationSettings m_settings;
  // Texts of the fields the form exchanges as numbers, checked in the form's order afterwards.
  CString m_strSize = "0";
  CString m_strRecordLength = "1";
  CString m_strSequencePosition = "0";
  CString m_strSequenceLength = "1";

  BOOL m_bVerify = FALSE;
  BOOL m_bOverwrite = FALSE;
  BOOL m_bKeepPartial = FALSE;
  BOOL m_bSync = FALSE;
  BOOL m_bQuiet = FALSE;
  BOOL m_bHelp = FALSE;
  BOOL m_bVersion = FALSE;
  std::optional<unsigned int> m_nSeed;

  // A set of files (--tree): its folder, and the texts of its numbers as given.
  BOOL m_bTree = FALSE;
  CString m_strTree;
  ULONGLONG m_nFiles = 0;
  int m_nSizeSpread = 0;  // --size-spread's word: 0 log, 1 uniform
  int m_nDepth = 0;
  int m_nWidth = 10;
  int m_nJobs = 0;  // 0: the processors this process may run on
  BOOL m_bChecksums = FALSE;
  BOOL m_bJson = FALSE;
  std::optional<CTreePart> m_part;  // --part K/N: only that part of the set
  BOOL m_bProgress = FALSE;         // the set's progress line without a terminal too
  CString m_strProfile;             // --profile NAME|FILE: the set drawn from it
  ULONGLONG m_nTotalSize = 0;       // --total-size: the files then counted from it
  ULONGLONG m_nGeneration = 0;      // --generation
  ChangeShares m_changes;           // --edit, --delete, --rename, --add
  BOOL m_bChangesGiven = FALSE;
  // --changes DIR --from G1 --generation G2: the differences of the set there.
  BOOL m_bChanges = FALSE;
  CString m_strChanges;
  ULONGLONG m_nFrom = 0;

  // --scan PATH: the profile of the tree there, written to m_strProfileOut.
  BOOL m_bScan = FALSE;
  CString m_strScan;
  CString m_strProfileOut;
  // --scan-content PATH: the content profile of the sample there, written to m_strContentOut.
  BOOL m_bScanContent = FALSE;
  CString m_strScanContent;
  CString m_strContentOut;
  ULONGLONG m_nSampleSize = ULONGLONG{256} << 20;

  // The options Parse read, each with its (first) value as given, in the table's order.
  std::map<CommandLineOption::Id, CString> m_given;

  CString m_strError;

 private:
  // One option's value into the settings, as it was given; FALSE with m_strError set when the
  // value is not one the option takes.
  BOOL TakeOption(const CommandLineOption& option, const char* pszArg);
  // Whether the options given make a request together, in their order as given; FALSE with
  // m_strError set. The mode an option implies is set here.
  BOOL CheckCombination(std::map<CommandLineOption::Id, CString>& given,
                        const std::vector<const CommandLineOption*>& order);
  BOOL CheckTreeOptions(const std::map<CommandLineOption::Id, CString>& given);
  BOOL CheckScanOptions(const std::map<CommandLineOption::Id, CString>& given);
  BOOL CheckScanContentOptions(const std::map<CommandLineOption::Id, CString>& given);
  BOOL CheckChangesOptions(const std::map<CommandLineOption::Id, CString>& given);
};
