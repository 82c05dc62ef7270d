#pragma once

#include <vector>

#include "engine/GenerationSettings.h"
#include "platform/runtime/CString.h"
#include "tree/TreeSettings.h"

// The options of a set's manifest (its first line's fields after the version), read as the
// command line that made the set: through the option table and with every check korvane-cli
// --tree applies before it makes a set, so that a manifest can hold nothing the command line
// would refuse. Only the options that make the set's files may be there, each by its full name,
// a value after '=' where it takes one; --files, --size (or --profile) and --seed must be. A
// profile's name is given back in s.m_strProfile, for the reader of the manifest to find.
//
// The input of repeat content and a content profile are names inside the set's folder
// s.m_strRoot, reached through no link; the command line's --input and --content (named's)
// stand in for them. Empty when the options hold, with s filled; else what is wrong.
CString ReadManifestOptions(const std::vector<CString>& options, const GenerationSettings& named, TreeSettings& s);
