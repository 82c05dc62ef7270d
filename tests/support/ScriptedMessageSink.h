#pragma once

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/messages/AfxMessageBox.h"
#include "platform/messages/CMessageSink.h"

// Records every message box and answers questions from a script; installed while it lives.
class ScriptedMessageSink : public CMessageSink {
 public:
  struct Shown {
    UINT nID;
    UINT nType;
    std::string strText;
  };

  ScriptedMessageSink() : m_pPrevious(AfxSetMessageSink(this)) {}
  ~ScriptedMessageSink() override { AfxSetMessageSink(m_pPrevious); }

  void Answer(int nButton) { m_answers.push_back(nButton); }

  int Show(UINT nIDPrompt, UINT nType, const CString& strText) override {
    m_shown.push_back({nIDPrompt, nType, strText});
    if ((nType & MB_TYPEMASK) != MB_YESNO) return IDOK;
    if (m_answers.empty()) {
      ADD_FAILURE() << "unscripted question " << nIDPrompt << ": " << strText;
      return IDNO;
    }
    const int nButton = m_answers.front();
    m_answers.pop_front();
    return nButton;
  }

  std::vector<UINT> IDs() const {
    std::vector<UINT> ids;
    for (const Shown& shown : m_shown) ids.push_back(shown.nID);
    return ids;
  }

  std::vector<Shown> m_shown;

 private:
  CMessageSink* m_pPrevious;
  std::deque<int> m_answers;
};
