#pragma once

#include "cli/CCommandLine.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"
#include "tree/TreeSettings.h"

// A refusal of the command line's settings: the option at fault (nullptr: none) and why.
struct SettingsRefusal {
  const char* pszOption = nullptr;
  CString strText;
};

// The record layout's numbers and the size, read into the settings in the order and with the
// refusals of the form's exchange of its fields. The size is the command line's own, 64-bit.
BOOL ReadNumbers(CCommandLine& line, SettingsRefusal& refusal);

// The folder of --tree DIR, without the slashes that end it.
CString RootOf(const CCommandLine& line);

// The settings of the set that a command line of --tree describes, checked as korvane-cli checks
// them before it makes the set: its numbers read (a --size MIN-MAX as two sizes, MIN read and
// checked as a file's), and with bCheckContent the single file's checks of the size and the
// content, its input file among them. The seed is --seed's, or 0. FALSE with the refusal; the
// layout's own check (CTreeLayout::Check) is the caller's.
BOOL SetSettingsOf(CCommandLine& line, BOOL bCheckContent, TreeSettings& s, SettingsRefusal& refusal);
