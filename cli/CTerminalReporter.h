#pragma once

#include <functional>

#include "engine/CBuildOutcome.h"
#include "engine/CProgressMeter.h"
#include "engine/SettingsCheck.h"
#include "platform/files/CFileException.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// What korvane-cli tells on standard error about one file's run, from the checks' verdicts and the
// engine's outcomes: texts name the option at fault; questions are asked when there is a terminal
// to answer them and answered by the options otherwise.
class CTerminalReporter {
 public:
  struct Answers {
    BOOL bOverwrite = FALSE;    // the question before a file is replaced: yes without asking
    BOOL bKeepPartial = FALSE;  // the question after a cancel: keep without asking
    BOOL bQuiet = FALSE;        // no success message
    BOOL bInteractive = FALSE;  // a person at the terminal can answer
  };

  explicit CTerminalReporter(const Answers& answers) : m_answers(answers) {}

  // "PROGRAM: OPTION: TEXT", or without the option when there is none.
  void Refuse(const char* pszOption, const CString& strText);
  // A check's verdict told; TRUE: go on.
  BOOL TellCheck(const SettingsCheck& check);
  // A file error of a run: the error's text, or what --direct can do instead.
  void TellFileError(const CFileException& error);
  // A file error as the terminal tells it: the name that is really missing (the first folder of
  // the path that is not there), and the system's reason after the message.
  static CString FileErrorText(const CFileException& error);
  // A run's outcome told, and its file settled: the question after a cancel is asked while the
  // partial file is held; a file error once its file has gone. fnDetails makes what the
  // success line adds, when it is written. TRUE when the file was completed.
  BOOL TellBuildOutcome(CBuildOutcome& outcome, CProgressMeter& progress, const std::function<CString()>& fnDetails);

  // The last text told (a refusal, an error), for a report that gives it again.
  const CString& LastMessage() const { return m_strLastMessage; }

  // The option that a setting a check refuses comes from.
  static const char* OptionOf(SettingsCheck::Setting setting);

 private:
  void Print(const char* pszOption, const CString& strText);
  BOOL Ask(const CString& strQuestion, BOOL bDefaultYes) const;

  Answers m_answers;
  CString m_strLastMessage;
};
