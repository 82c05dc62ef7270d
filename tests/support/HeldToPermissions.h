#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// Runs check in a child process that, even as root, is held to the files' permissions. True when
// the check returned true there.
inline bool HeldToPermissions(const std::function<bool()>& check) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) ::_exit(2);
    for (auto& set : data) set.effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
    if (::syscall(SYS_capset, &header, data) != 0) ::_exit(2);
    bool bOk = false;
    try {
      bOk = check();
    } catch (...) {
    }
    ::_exit(bOk ? 0 : 1);
  }
  int nStatus = 0;
  ::waitpid(pid, &nStatus, 0);
  return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}
