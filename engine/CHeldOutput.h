#pragma once

// The output of a run that did not complete, still open and as a killed run would leave it (short
// of its last stretch), until the caller decides what becomes of it.
class CHeldOutput {
 public:
  virtual ~CHeldOutput() = default;
  // Writes what was held back and completes the file at its size, as a run that went on would.
  // Raises CFileException; the file is then still held.
  virtual void Complete() = 0;
  // Closes the file and deletes it by its name, when that still names the file the run opened.
  // Never raises.
  virtual void Delete() = 0;
};
