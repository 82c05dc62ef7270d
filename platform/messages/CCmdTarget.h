#pragma once

// The object whose wait cursor a run shows while the output is sized. A console has no wait
// cursor, so the base does nothing; the window application overrides both.
class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  virtual void BeginWaitCursor() {}
  virtual void EndWaitCursor() {}
};
