#pragma once

#include <optional>

#include "engine/CBuildOutcome.h"
#include "engine/CProgressMeter.h"
#include "engine/GenerationSettings.h"
#include "platform/messages/CCmdTarget.h"
#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/WinTypes.h"

// One run: opens and sizes the output to m_nFileSize, lays the content, writes the records, and
// returns what happened; it tells the user nothing. Random content is drawn from stream, seeded
// with nSeed, or with a fresh seed when none is given (the window's runs). bSync waits until the
// file is on the disk before the run completes. bCreateNew: the output's name must be free, in a
// folder the run has made its own (CFile::modeCreateNew); a name taken is a file error that
// touches nothing.
CBuildOutcome BuildOutputFile(const GenerationSettings& settings, CProgressMeter& progress, CCmdTarget& app,
                              CRandomStream& stream, std::optional<unsigned int> nSeed = std::nullopt,
                              BOOL bSync = FALSE, BOOL bCreateNew = FALSE);
