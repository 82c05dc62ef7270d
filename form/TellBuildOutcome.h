#pragma once

#include <functional>

#include "engine/CBuildOutcome.h"
#include "engine/CProgressMeter.h"
#include "platform/runtime/WinTypes.h"

// Tells a run's outcome in the window's message boxes, at the window's moments, and settles the
// file: the progress window goes before the success message and before the question after a
// cancel, which is asked while the partial file is still held (Yes deletes it, No completes it);
// a file error, its file already deleted, is reported while the progress window is still up.
// fnEnding tells whether the program is ending on a signal: nobody may be there to answer, and
// the partial file goes as after any run nobody keeps. TRUE when the file was completed.
BOOL TellBuildOutcome(CBuildOutcome& outcome, CProgressMeter& progress, const std::function<bool()>& fnEnding);

// A file error's message box: the file exception's text, or the direct transfers' own message.
void ShowFileError(const CFileException& error);
