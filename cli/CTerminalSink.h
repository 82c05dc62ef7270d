#pragma once

#include <functional>
#include <utility>

#include "engine/CGenerateCheckSink.h"
#include "platform/messages/CMessageSink.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// Message boxes on a terminal: texts go to standard error, naming the option at fault; questions
// are asked when there is a terminal to answer them and answered by the options otherwise.
class CTerminalSink : public CMessageSink, public CGenerateCheckSink {
 public:
  struct Answers {
    BOOL bOverwrite = FALSE;    // question 10006: yes without asking
    BOOL bKeepPartial = FALSE;  // question 10003: no without asking
    BOOL bQuiet = FALSE;        // no success message
    BOOL bInteractive = FALSE;  // a person at the terminal can answer
  };

  explicit CTerminalSink(const Answers& answers) : m_answers(answers) {}

  // What the success message adds on its line: made when the message comes, at the run's end.
  void SetSuccessDetails(std::function<CString()> fnDetails) { m_fnDetails = std::move(fnDetails); }

  void OnRefusal(int nIDField, BOOL bMoveFocus) override;
  int Show(UINT nIDPrompt, UINT nType, const CString& strText) override;

  // The last text told to the user (a refusal, an error), for a report that gives it again.
  const CString& LastMessage() const { return m_strLastMessage; }

  // The option that the form's control nIDField stands for.
  static const char* OptionOfField(int nIDField);

 private:
  void Print(const CString& strText) const;
  int Ask(const CString& strQuestion, BOOL bDefaultYes) const;

  Answers m_answers;
  const char* m_pszField = nullptr;
  std::function<CString()> m_fnDetails;
  mutable CString m_strLastMessage;
};
