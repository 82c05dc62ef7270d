#pragma once

#include "platform/messages/CCmdTarget.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/WindowTypes.h"

// Message maps: static tables that bind a message, its notification code and its control or
// command ID to a handler. Every window message reaches its handler through one dispatch point.
//
//   class CMyDlg : public CDialog { ... DECLARE_MESSAGE_MAP() };
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//     ON_BN_CLICKED(IDC_BROWSE, &CMyDlg::OnBrowse)
//     ON_NOTIFY(UDN_DELTAPOS, IDC_SPIN, &CMyDlg::OnDeltaposSpin)
//   END_MESSAGE_MAP()
//
// A derived map is searched before the map of its base.

// Calls the handler of an entry; *pResult takes what the handler answers (WM_NOTIFY, WM_HELP).
using MessageThunk = void (*)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

struct MessageMapEntry {
  UINT nMessage = 0;  // WM_COMMAND, WM_NOTIFY, WM_HELP; 0 ends a table
  UINT nCode = 0;     // notification code; 0 for commands and clicks
  UINT nID = 0;       // control or command; 0 for WM_HELP
  MessageThunk pfnThunk = nullptr;
};

struct MessageMap {
  const MessageMap* (*pfnGetBaseMap)() = nullptr;  // nullptr at the root
  const MessageMapEntry* pEntries = nullptr;
};

// Looks for the entry of a WM_COMMAND, WM_NOTIFY or WM_HELP in pMap and its bases and calls it.
// FALSE when no entry binds the message. Exceptions pass through: the caller is the dispatch point.
BOOL AfxCallMessageMap(const MessageMap* pMap, CCmdTarget* pTarget, UINT nMessage, WPARAM wParam, LPARAM lParam,
                       LRESULT* pResult);

#define DECLARE_MESSAGE_MAP()                                                      \
 protected:                                                                        \
  static const MessageMap* GetThisMessageMap();                                    \
  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); } \
                                                                                   \
 private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)      \
  const MessageMap* theClass::GetThisMessageMap() { \
    using ThisClass [[maybe_unused]] = theClass;    \
    using TheBaseClass = baseClass;                 \
    static const MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                    \
  { 0, 0, 0, nullptr }                                                       \
  }                                                                          \
  ;                                                                          \
  static const MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                               \
  }

// memberFxn is a pointer to a member of the class: &CMyDlg::OnGenerate.
#define ON_COMMAND(nID, memberFxn) ON_CONTROL(0, nID, memberFxn)
#define ON_BN_CLICKED(nID, memberFxn) ON_CONTROL(BN_CLICKED, nID, memberFxn)
#define ON_EN_CHANGE(nID, memberFxn) ON_CONTROL(EN_CHANGE, nID, memberFxn)

#define ON_CONTROL(nCode, nID, memberFxn)                        \
  {WM_COMMAND, static_cast<UINT>(nCode), static_cast<UINT>(nID), \
   [](CCmdTarget* pTarget, WPARAM, LPARAM, LRESULT*) { (static_cast<ThisClass*>(pTarget)->*(memberFxn))(); }},

// memberFxn: void (NMHDR* pNMHDR, LRESULT* pResult); *pResult starts at 0.
#define ON_NOTIFY(nCode, nID, memberFxn)                                                          \
  {WM_NOTIFY, static_cast<UINT>(nCode), static_cast<UINT>(nID),                                   \
   [](CCmdTarget* pTarget, WPARAM, LPARAM lParam, LRESULT* pResult) {                             \
     (static_cast<ThisClass*>(pTarget)->*(memberFxn))(reinterpret_cast<NMHDR*>(lParam), pResult); \
   }},

// Binds WM_HELP to the class's BOOL OnHelpInfo(HELPINFO* pHelpInfo).
#define ON_WM_HELPINFO()                                                                           \
  {WM_HELP, 0, 0, [](CCmdTarget* pTarget, WPARAM, LPARAM lParam, LRESULT* pResult) {               \
     *pResult = static_cast<ThisClass*>(pTarget)->OnHelpInfo(reinterpret_cast<HELPINFO*>(lParam)); \
   }},
