#pragma once

#include <memory>
#include <vector>

#include <QWidget>

#include "platform/window/DialogTemplate.h"
#include "platform/window/IconResource.h"
#include "platform/window/WindowTypes.h"
#include "platform/window/qt/ControlWindow.h"
#include "platform/window/qt/WindowRecord.h"

class CDialog;
class QMenuBar;

// The window of a CDialog: a top-level widget with the template's menu bar over a client area
// that holds the controls at their template places.
class DialogWindow : public HWND__ {
 public:
  DialogWindow(CDialog& dlg, const DialogTemplate& dlgTemplate, HWND hOwner, BOOL bModal);
  ~DialogWindow() override;  // unregisters; the widgets go now or, inside a handler, later

  DialogWindow* Dialog() override { return this; }
  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override;  // the CDialog's WindowProc
  LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);    // DefWindowProc
  CString GetText() const override;
  void SetText(const CString& strText) override;

  CDialog& Owner() { return m_dlg; }
  const DialogTemplate& Template() const { return m_template; }
  BOOL IsModal() const { return m_bModal; }
  QWidget* TopLevel() const { return m_pTop; }
  QWidget* Client() const { return m_pClient; }
  const std::vector<std::unique_ptr<ControlWindow>>& Controls() const { return m_controls; }
  ControlWindow* FindControl(int nID) const;
  ControlWindow* ControlOf(HWND hWnd) const;  // nullptr for the dialog itself or a stranger

  // Dialog units to pixels with the base units of the dialog's font; across, the digits of a font
  // that stands in for the template's face keep the units they have in that face.
  int PixelsX(int nUnits) const;
  int PixelsY(int nUnits) const;

  // A disabled dialog takes no input, its controls keep their looks and their own states.
  BOOL IsInputEnabled() const { return m_bInputEnabled; }
  void EnableInput(BOOL bEnable) { m_bInputEnabled = bEnable; }

  // Places the window (template position relative to the owner's client area) and shows it.
  void Show();
  void HideAndActivateOwner();

  // Controls in template order that share the group of pControl (WS_GROUP opens a group).
  std::vector<ControlWindow*> GroupOf(const ControlWindow* pControl) const;

 private:
  void BuildMenu(UINT nMenuID, QMenuBar* pMenuBar);
  // Each field takes its name from the static text before it.
  void NameFields();
  void SetIcon(WPARAM nWhich, HICON hIcon);

  CDialog& m_dlg;
  const DialogTemplate& m_template;
  HWND m_hOwner;
  BOOL m_bModal;
  QWidget* m_pTop;  // owned here; deleted (or deleteLater) by the destructor
  QWidget* m_pClient;
  double m_dBaseX = 0;
  int m_nBaseY = 0;
  BOOL m_bInputEnabled = TRUE;
  HICON m_hIconBig = nullptr;
  HICON m_hIconSmall = nullptr;
  std::vector<std::unique_ptr<ControlWindow>> m_controls;
};
