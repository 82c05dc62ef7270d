#pragma once

#include <optional>

#include "engine/CBuildOutcome.h"
#include "engine/CProgressMeter.h"
#include "engine/GenerationSettings.h"
#include "platform/files/CBeneath.h"
#include "platform/files/CFileStatus.h"
#include "platform/messages/CCmdTarget.h"
#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/WinTypes.h"

// One run: opens and sizes the output to m_nFileSize, lays the content, writes the records, and
// returns what happened; it tells the user nothing. Random content is drawn from stream, seeded
// with nSeed, or with a fresh seed when none is given (the window's runs). bSync waits until the
// file is on the disk before the run completes. newBeneath given: the output's name must be free,
// in a folder the run has made its own (CFile::modeCreateNew), and is reached from that folder's
// descriptor without following links; a name taken is a file error that touches nothing, and
// pMade, when given, receives the status of the file made.
CBuildOutcome BuildOutputFile(const GenerationSettings& settings, CProgressMeter& progress, CCmdTarget& app,
                              CRandomStream& stream, std::optional<unsigned int> nSeed = std::nullopt,
                              BOOL bSync = FALSE, CBeneath newBeneath = {}, CFileStatus* pMade = nullptr);
