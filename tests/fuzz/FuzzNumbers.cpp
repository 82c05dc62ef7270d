#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/ParseInt.h"

// A number of the command line, with and without the size's units. What is read as a plain
// number is read the same with units allowed, and reads back from its decimal form.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  const std::string strText(reinterpret_cast<const char*>(pData), nSize);
  long long nPlain = 0;
  const bool bPlain = ParseInt(strText, 1, nPlain);
  long long nSized = 0;
  bool bTooLarge = false;
  const bool bSized = ParseInt(strText, 0, nSized, &bTooLarge);
  if (bSized && bTooLarge) std::abort();
  if (!bPlain) return 0;
  if (!bSized || nSized != nPlain) std::abort();
  long long nAgain = 0;
  if (!ParseInt(std::to_string(nPlain), 1, nAgain) || nAgain != nPlain) std::abort();
  return 0;
}
