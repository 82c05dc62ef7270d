#pragma once

#include <vector>

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// The program's help file: UTF-8 text holding numbered topics, read whole.
//
//   # a comment line
//   [104] ﾌｧｲﾙｻｲｽﾞ
//   The topic's text, any number of lines, up to the next topic.
//
// A line that starts with "[" and a digit starts a topic: the context number (decimal, from 1),
// "]", one blank and the title; other lines starting with "[" are text ("[参照] で選びます").
// Lines that start with "#" are comments wherever they stand; blank lines at either end of a text
// are dropped. Before the first topic there is only room for comments and blank lines. Context
// numbers are unique.
class CHelpFile {
 public:
  struct Topic {
    UINT nContext = 0;
    CString strTitle;
    CString strText;  // lines joined with "\n", without a final one
  };

  // The names under which the file of strHelpPath (beside the program) is looked for, in order:
  // strHelpPath itself, then the same file name where installed programs keep their data.
  static std::vector<CString> SearchPaths(const CString& strHelpPath);

  // Reads the first of SearchPaths(strHelpPath) that exists. FALSE when none can be read or the
  // file is no help file; GetError then tells the user why, naming strHelpPath.
  BOOL Load(const CString& strHelpPath);

  // Takes the topics from the text of a help file; strFileName only names it in an error.
  BOOL Parse(const CString& strContents, const CString& strFileName);

  // The topic of nContext, or nullptr when the file has none.
  const Topic* FindTopic(UINT nContext) const;

  // Every topic, in the order of the file.
  const std::vector<Topic>& GetTopics() const { return m_topics; }

  // Why the last Load or Parse failed, in the user's words; empty after success.
  const CString& GetError() const { return m_strError; }

  // The context that pIdPairs, pairs of (control ID, context) ended by (0, 0), gives nIDControl;
  // 0 when the control has no pair.
  static UINT ContextOfControl(const UINT* pIdPairs, UINT nIDControl);

  // The user's words for a topic the file lacks.
  static CString MissingTopicMessage(const CString& strFileName, UINT nContext);

 private:
  std::vector<Topic> m_topics;
  CString m_strError;
};
