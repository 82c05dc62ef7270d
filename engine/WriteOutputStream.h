#pragma once

#include "engine/CProgressMeter.h"
#include "engine/GenerationSettings.h"
#include "engine/StreamOutcome.h"
#include "platform/runtime/WinTypes.h"

// Writes to standard output, in order, the bytes that a run with these settings (their length among them)
// and seed leaves in its file; undefined content as the zeros such a file reads as. No sizing and
// no seeking: the records are laid into the content on the way. Shows one pass on progress.
// A failed write is a FileError, with EPIPE when the reader has gone (SIGPIPE being ignored).
StreamOutcome WriteOutputStream(const GenerationSettings& settings, unsigned int nSeed, CProgressMeter& progress);
