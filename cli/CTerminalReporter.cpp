#include "cli/CTerminalReporter.h"

#include <iostream>
#include <string>

#include "cli/CCommandLine.h"
#include "lang/Translate.h"
#include "platform/folders/CFolder.h"
#include "platform/messages/StringResource.h"
#include "res/resource.h"

const char* CTerminalReporter::OptionOf(SettingsCheck::Setting setting) {
  switch (setting) {
    case SettingsCheck::OutputFile:
      return "--output";
    case SettingsCheck::FileSize:
      return "--size";
    case SettingsCheck::InputFile:
      return "--input";
    case SettingsCheck::SequenceLength:
      return "--sequence-length";
    case SettingsCheck::NoSetting:
      break;
  }
  return nullptr;
}

void CTerminalReporter::Print(const char* pszOption, const CString& strText) {
  m_strLastMessage = pszOption ? CString(pszOption) + ": " + strText : strText;
  std::cerr << CCommandLine::ProgramName() << ": " << m_strLastMessage << std::endl;
}

void CTerminalReporter::Refuse(const char* pszOption, const CString& strText) { Print(pszOption, strText); }

BOOL CTerminalReporter::Ask(const CString& strQuestion, BOOL bDefaultYes) const {
  std::cerr << strQuestion << (bDefaultYes ? Tr(" [Y/n] ") : Tr(" [y/N] ")) << std::flush;
  std::string strAnswer;
  if (!std::getline(std::cin, strAnswer)) {
    std::cerr << std::endl;
    return bDefaultYes;
  }
  if (strAnswer.empty()) return bDefaultYes;
  return strAnswer[0] == 'y' || strAnswer[0] == 'Y';
}

BOOL CTerminalReporter::TellCheck(const SettingsCheck& check) {
  switch (check.m_verdict) {
    case SettingsCheck::Go:
      return TRUE;
    case SettingsCheck::AskReplace:
      if (m_answers.bOverwrite) return TRUE;
      if (m_answers.bInteractive) return Ask(AfxLoadString(IDS_OVERWRITE), FALSE);
      Print("--output", AfxLoadString(IDS_OVERWRITE));
      Print("--output", Tr("not replaced: there is no terminal to ask; give --overwrite to replace it"));
      return FALSE;
    case SettingsCheck::Refused:
      break;
  }
  Print(OptionOf(check.m_setting), AfxLoadString(check.m_nIDText));
  return FALSE;
}

void CTerminalReporter::TellFileError(const CFileException& error) {
  if (error.m_cause == CFileException::directIoRefused) {
    Print(
        "--direct",
        Tr("the file system refuses direct I/O (O_DIRECT); --no-cache keeps the file out of the page cache without it"));
    return;
  }
  Print(nullptr, FileErrorText(error));
}

CString CTerminalReporter::FileErrorText(const CFileException& error) {
  CFileException told = error;
  if (error.m_cause == CFileException::fileNotFound) {
    const CString& strPath = error.m_strFileName;
    for (size_t nSlash = strPath.find('/', 1); nSlash != CString::npos; nSlash = strPath.find('/', nSlash + 1)) {
      if (CFolder::Examine(strPath.substr(0, nSlash).c_str()) != CFolder::Missing) continue;
      told.m_strFileName = strPath.substr(0, nSlash);
      break;
    }
  }
  // The window's box gives the message alone; here the system's reason follows, as dd and cp say it.
  const CString strReason = told.m_cause == CFileException::genericException ? CString() : told.GetReason();
  return strReason.empty() ? told.GetErrorMessage() : told.GetErrorMessage() + " (" + strReason + ")";
}

BOOL CTerminalReporter::TellBuildOutcome(CBuildOutcome& outcome, CProgressMeter& progress,
                                         const std::function<CString()>& fnDetails) {
  if (outcome.GetKind() == CBuildOutcome::FileError) {
    TellFileError(outcome.Error());
    if (outcome.ProgressShown()) progress.DestroyProgressWindow();
    return FALSE;
  }
  if (outcome.ProgressShown()) progress.DestroyProgressWindow();
  if (outcome.GetKind() == CBuildOutcome::Completed) {
    if (m_answers.bQuiet) return TRUE;
    std::cerr << AfxLoadString(IDS_GENERATED);
    if (fnDetails) std::cerr << ' ' << fnDetails();
    std::cerr << std::endl;
    return TRUE;
  }
  BOOL bKeep;
  if (m_answers.bKeepPartial) {
    Print(nullptr, Tr("cancelled; the partial file is kept (--keep-partial)"));
    bKeep = TRUE;
  } else if (m_answers.bInteractive) {
    bKeep = !Ask(AfxLoadString(IDS_CANCELLED_DELETE), TRUE);
    m_strLastMessage = bKeep ? "cancelled; the partial file is kept" : "cancelled; the partial file is deleted";
  } else {
    Print(nullptr, Tr("cancelled; the partial file is deleted (--keep-partial keeps it)"));
    bKeep = FALSE;
  }
  if (!bKeep) {
    outcome.Discard();
  } else if (!outcome.Keep()) {
    TellFileError(outcome.Error());
  }
  return FALSE;
}
