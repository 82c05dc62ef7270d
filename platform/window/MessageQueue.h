#pragma once

#include "platform/window/WindowTypes.h"

class CWnd;

// Processes every event waiting for the thread, without waiting for more, and returns. Key
// messages for pDialog and its controls get its dialog keys (CDialog::IsDialogMessage); those of
// other windows reach them without passing their keyboard filters.
void AfxPumpWaitingMessages(CWnd* pDialog);

// While a key message is handled: the state of VK_SHIFT, VK_CONTROL or VK_MENU when it was
// pressed, negative when down. Otherwise the keyboard's state now.
SHORT GetKeyState(int nVirtKey);
