#pragma once

#include <string>

// Texts are UTF-8 throughout; file names are the bytes the system takes.
using CString = std::string;
