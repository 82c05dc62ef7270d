#pragma once

#include <span>

#include "platform/runtime/WinTypes.h"

// An icon as data: one image per size, each an XPM text array.
struct IconImage {
  const char* const* ppszXpm = nullptr;
};

struct IconResource {
  UINT nID = 0;
  std::span<const IconImage> images;
};

using HICON = const IconResource*;

// The icon nID of the installed resources, or nullptr.
HICON LoadIcon(UINT nID);
