#pragma once

#include <string>

// Where XDG_RUNTIME_DIR is not set (a bare container, ssh without a login session), Qt makes a
// folder of its own under the temporary folder, keeps it, and says so; all it wants there while
// it starts is to look for a sandbox's marker. For that time the variable names a folder of the
// program's own instead, private and empty, which goes as soon as Qt has started: a kill leaves
// nothing. Should Qt make it again later, it is removed when the object goes.
class RuntimeFolder {
 public:
  RuntimeFolder();  // a variable that is set is left as it is
  ~RuntimeFolder();
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

  // Once Qt has started; also before the program ends without unwinding.
  void Vacate() const;

 private:
  std::string m_strPath;  // empty when the variable was set, or no folder could be made
};
