#pragma once

#include "platform/window/WindowTypes.h"

// The keyboard filter of the dialogs: one application-wide event filter that turns Qt's key
// events for a dialog or its controls into key messages, offers them to the dialog's
// PreTranslateMessage and then dispatches them to the widget itself.
void AfxInstallKeyboardFilter();

// A modal dialog's own loop: its keys pass the keyboard filters again even when it runs inside
// AfxPumpWaitingMessages.
class ModalScope {
 public:
  ModalScope();
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  bool m_bSavedPumping;
  HWND m_hSavedPumpDialog;
};
