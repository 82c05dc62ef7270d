#pragma once

#include <memory>
#include <vector>

#include <QMetaObject>
#include <QWidget>

#include "platform/window/CWnd.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/WindowTypes.h"
#include "platform/window/qt/WindowRecord.h"

class DialogWindow;

// One control of a dialog. The kinds differ in what they answer here; the dialog's keyboard
// handling asks through these.
class ControlWindow : public HWND__ {
 public:
  ControlWindow(DialogWindow& dialog, const DialogControl& control, int nIndex, QWidget* pWidget);
  ~ControlWindow() override;

  DialogWindow* Dialog() override { return &m_dialog; }
  // A control's own messages; those it does not know give 0.
  LRESULT Proc(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) override { return 0; }

  // Tells the dialog, through the dispatch point: WM_COMMAND with nCode and this control.
  void NotifyCommand(UINT nCode);

  int ID() const { return m_control.nID; }
  int Index() const { return m_nIndex; }
  DWORD Style() const { return m_control.dwStyle; }
  ControlKind Kind() const { return m_control.kind; }
  const DialogControl& Template() const { return m_control; }

  virtual BOOL CanFocus() const { return FALSE; }  // statics, group boxes, bars: never
  virtual BOOL WantsArrows() const { return FALSE; }
  virtual BOOL WantsChars() const { return FALSE; }
  virtual BOOL IsPushButton() const { return FALSE; }
  virtual BOOL IsDefaultPushButton() const { return FALSE; }
  virtual BOOL IsAutoRadio() const { return FALSE; }
  virtual BOOL TakesMnemonic() const { return FALSE; }  // the access key acts on this control
  virtual BOOL IsLabel() const { return FALSE; }        // the access key moves on to the next control
  virtual BOOL IsPopupOpen() const { return FALSE; }    // a combo box's list is dropped down
  // The dropped list acts on keys before they are pressed (ShortcutOverride).
  virtual BOOL IsPopupList(const QObject* /*pObject*/) const { return FALSE; }
  // Focus as the keyboard gives it: an edit's text selected.
  virtual void FocusFromKeyboard();
  // A click by the keyboard: BM_CLICK on buttons.
  virtual void Click() {}
  // The up-down control this one is the buddy of, if that takes the arrow keys.
  virtual void SetArrowKeyOwner(ControlWindow* pUpDown) { m_pArrowKeyOwner = pUpDown; }
  ControlWindow* ArrowKeyOwner() const { return m_pArrowKeyOwner; }
  virtual void Spin(BOOL /*bUp*/) {}

  // The layout once every control exists: buddies, alignment.
  virtual void Attach(std::vector<std::unique_ptr<ControlWindow>>& /*controls*/) {}

  // For assistive technology a field (edit, combo box, up-down, bar) is named by the static text
  // before it, as it is on Windows; the first field after the text is also labelled by it.
  virtual BOOL IsNamedByLabel() const { return FALSE; }
  virtual BOOL NamesFields() const { return FALSE; }
  virtual void NameField(ControlWindow& /*field*/, BOOL /*bLabelled*/) {}

 protected:
  void Track(QMetaObject::Connection connection) { m_connections.push_back(connection); }

  DialogWindow& m_dialog;
  const DialogControl& m_control;
  int m_nIndex;
  CWnd m_wnd;  // the control's own CWnd
  ControlWindow* m_pArrowKeyOwner = nullptr;

 private:
  std::vector<QMetaObject::Connection> m_connections;
};

// Builds the control of one template entry under pParent.
std::unique_ptr<ControlWindow> AfxCreateControl(DialogWindow& dialog, const DialogControl& control, int nIndex,
                                                QWidget* pParent);

// The access key of a text: the upper-case letter after a single "&", or 0.
char AfxMnemonicOf(const CString& strText);

// A text as it is shown and read out: without the "&" that marks its access key ("&&" is "&").
QString AfxShownText(const CString& strText);
