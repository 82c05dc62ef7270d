#include "platform/runtime/Processors.h"

#include <sched.h>

#include <thread>

int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const unsigned int nOnline = std::thread::hardware_concurrency();
  return nOnline > 0 ? static_cast<int>(nOnline) : 1;
}
