#include "cli/CTerminalSink.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "cli/CCommandLine.h"
#include "res/resource.h"

const char* CTerminalSink::OptionOfField(int nIDField) {
  switch (nIDField) {
    case IDC_OUTPUT_FILE:
      return "--output";
    case IDC_FILE_SIZE:
      return "--size";
    case IDC_INPUT_FILE:
      return "--input";
    case IDC_SEQUENCE_LENGTH:
      return "--sequence-length";
    case IDC_SEQUENCE_POSITION:
      return "--sequence-position";
    case IDC_RECORD_LENGTH:
      return "--record-length";
    default:
      return nullptr;
  }
}

void CTerminalSink::OnRefusal(int nIDField, BOOL /*bMoveFocus*/) { m_pszField = OptionOfField(nIDField); }

void CTerminalSink::Print(const CString& strText) const {
  m_strLastMessage = m_pszField ? CString(m_pszField) + ": " + strText : strText;
  std::cerr << CCommandLine::ProgramName() << ": ";
  if (m_pszField) std::cerr << m_pszField << ": ";
  std::cerr << strText << std::endl;
}

int CTerminalSink::Ask(const CString& strQuestion, BOOL bDefaultYes) const {
  std::cerr << strQuestion << (bDefaultYes ? " [Y/n] " : " [y/N] ") << std::flush;
  std::string strAnswer;
  if (!std::getline(std::cin, strAnswer)) {
    std::cerr << std::endl;
    return bDefaultYes ? IDYES : IDNO;
  }
  if (strAnswer.empty()) return bDefaultYes ? IDYES : IDNO;
  return strAnswer[0] == 'y' || strAnswer[0] == 'Y' ? IDYES : IDNO;
}

int CTerminalSink::Show(UINT nIDPrompt, UINT /*nType*/, const CString& strText) {
  switch (nIDPrompt) {
    case IDS_OVERWRITE:
      if (m_answers.bOverwrite) return IDYES;
      if (m_answers.bInteractive) return Ask(strText, FALSE);
      m_pszField = "--output";
      Print(strText);
      Print("not replaced: there is no terminal to ask; give --overwrite to replace it");
      return IDNO;
    case IDS_CANCELLED_DELETE:
      if (m_answers.bKeepPartial) {
        Print("cancelled; the partial file is kept (--keep-partial)");
        return IDNO;
      }
      if (m_answers.bInteractive) return Ask(strText, TRUE);
      Print("cancelled; the partial file is deleted (--keep-partial keeps it)");
      return IDYES;
    case IDS_DIRECT_IO_REFUSED:
      m_pszField = "--direct";
      Print("the file system refuses direct I/O (O_DIRECT); --no-cache keeps the file out of the page cache "
            "without it");
      m_pszField = nullptr;
      return IDOK;
    case IDS_GENERATED:
      if (m_answers.bQuiet) return IDOK;
      std::cerr << strText;
      if (m_fnDetails) std::cerr << ' ' << m_fnDetails();
      std::cerr << std::endl;
      return IDOK;
    default:
      Print(strText);
      m_pszField = nullptr;
      return IDOK;
  }
}
