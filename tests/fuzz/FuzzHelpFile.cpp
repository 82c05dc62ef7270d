#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/help/CHelpFile.h"

// The text of a help file. A file that is read has unique topics, each found by its context; one
// that is not says why.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  CHelpFile help;
  if (!help.Parse(std::string(reinterpret_cast<const char*>(pData), nSize), "fuzz.hlp")) {
    if (help.GetError().empty()) std::abort();
    return 0;
  }
  std::set<UINT> contexts;
  for (const CHelpFile::Topic& topic : help.GetTopics()) {
    if (topic.nContext == 0 || !contexts.insert(topic.nContext).second) std::abort();
    if (help.FindTopic(topic.nContext) != &topic) std::abort();
  }
  return 0;
}
