#pragma once

#include "platform/runtime/WinTypes.h"

// What the Generate command's checks found: go on, go on once the user agrees that an existing
// file is replaced, or a refusal: the setting at fault, the string ID of the text that says why,
// and whether the window moves the keyboard focus to the setting's field (some refusals name a
// field without moving the focus).
struct SettingsCheck {
  enum Verdict { Go, AskReplace, Refused };
  enum Setting { NoSetting, OutputFile, FileSize, InputFile, SequenceLength };

  static SettingsCheck Refusal(Setting setting, UINT nIDText, BOOL bMoveFocus) {
    return {Refused, setting, nIDText, bMoveFocus};
  }

  Verdict m_verdict = Go;
  Setting m_setting = NoSetting;
  UINT m_nIDText = 0;
  BOOL m_bMoveFocus = FALSE;
};
