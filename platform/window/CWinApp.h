#pragma once

#include "platform/messages/CCmdTarget.h"
#include "platform/runtime/CString.h"
#include "platform/window/IconResource.h"
#include "platform/window/MessageMap.h"
#include "platform/window/WindowTypes.h"

class CWnd;

// The application object. Exactly one exists, constructed before AfxWinMain runs.
class CWinApp : public CCmdTarget {
 public:
  // Without a name, the display name is string 57344 of the string table, looked up when
  // AfxWinMain starts the program.
  explicit CWinApp(LPCTSTR lpszAppName = nullptr);
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;
  ~CWinApp() override;

  // Called once by AfxWinMain; FALSE ends the application without a message loop.
  virtual BOOL InitInstance();
  virtual int Run();
  virtual int ExitInstance();

  // The three-dimensional look is Qt's own; kept for the callers.
  BOOL Enable3dControls() { return TRUE; }

  HICON LoadIcon(UINT nIDResource) const;

  // The wait cursor over every window of the program, until ended; calls nest.
  void BeginWaitCursor() override;
  void EndWaitCursor() override;

  // The topic finder of the help file.
  void OnHelpFinder();

  // Routes a command that no window bound to this object's map; TRUE when an entry took it.
  BOOL OnCmdMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

  LPCTSTR m_pszAppName = nullptr;
  // The program's own path with its extension replaced by ".hlp".
  LPCTSTR m_pszHelpFilePath = nullptr;
  CWnd* m_pMainWnd = nullptr;

 protected:
  static const MessageMap* GetThisMessageMap();
  virtual const MessageMap* GetMessageMap() const;

 private:
  friend int AfxWinMain();

  CString m_strAppName;
  CString m_strHelpFilePath;
};

CWinApp* AfxGetApp();

// Nonzero once SIGTERM or SIGHUP has asked the window program to end: that signal's number. The
// windows are being closed by then; nobody may be there to answer a question.
int AfxEndingSignal();
// The same, after taking a signal that came since the event loop last looked, as the loop would,
// without processing any message: for a run at a point where it processes none.
int AfxPollEndingSignal();

// The program's start: the window system, the message boxes, then InitInstance and, if that
// returns TRUE, Run. Without a display it says so on stderr and returns 1. Ended by SIGTERM or
// SIGHUP, the process ends by that signal once everything is closed. The program reads no
// command line, so none is taken.
int AfxWinMain();
