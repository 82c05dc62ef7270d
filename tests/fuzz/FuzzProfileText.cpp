#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "profile/CProfileText.h"

// The text of a profile. One that is read writes a text that reads back as the same profile; one
// that is not says why.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  CProfile profile;
  std::string strError;
  if (!CProfileText::Read(std::string_view(reinterpret_cast<const char*>(pData), nSize), profile, strError)) {
    if (strError.empty()) std::abort();
    return 0;
  }
  CProfile again;
  if (!CProfileText::Read(CProfileText::Write(profile), again, strError) || !(again == profile)) std::abort();
  return 0;
}
