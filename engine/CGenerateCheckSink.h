#pragma once

#include "platform/runtime/WinTypes.h"

// Told of a refusal just before its message is shown: the field concerned, and whether the window
// moves the keyboard focus there (some refusals name a field without moving the focus).
class CGenerateCheckSink {
 public:
  virtual ~CGenerateCheckSink() = default;
  virtual void OnRefusal(int nIDField, BOOL bMoveFocus) = 0;
};
