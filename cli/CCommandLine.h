#pragma once

#include <optional>

#include "engine/GenerationSettings.h"
#include "platform/runtime/CString.h"

// The command line, read into the settings the form would hold and the options of a terminal run.
class CCommandLine {
 public:
  // FALSE with m_strError set when the words cannot be read (bad usage).
  BOOL Parse(int argc, const char* const argv[]);

  // The usage with every option of the table, as --help prints it.
  static CString HelpText();
  // Name, version and licence, as --version prints them.
  static CString VersionText();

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

  CString m_strError;
};
