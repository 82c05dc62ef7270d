#pragma once

#include <string_view>

#include "platform/runtime/CString.h"

// A word of the command line as a shell would take it back, in the way of GNU tools: in single
// quotes, a quote as \', control characters as $'\n' or $'\033', so that a message stays on its
// line and shows what was typed.
CString Quoted(std::string_view word);

// A name in a report line: as it is, or Quoted where it holds a control character that would
// break the line or act on the terminal.
CString ShownName(std::string_view name);
