#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "contentprofile/CContentProfile.h"
#include "engine/CProfileContent.h"

// The text of a content profile. One that is read writes a text that reads back as the same
// profile, and content is drawn from it; one that is not says why.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  auto profile = std::make_shared<CContentProfile>();
  std::string strError;
  if (!CContentProfile::Read(std::string_view(reinterpret_cast<const char*>(pData), nSize), *profile, strError)) {
    if (strError.empty()) std::abort();
    return 0;
  }
  CContentProfile again;
  if (!CContentProfile::Read(profile->Text(), again, strError) || !(again == *profile)) std::abort();
  CProfileContent content(profile, 7);
  unsigned char block[3 * CProfileContent::kBlockSize];
  content.Read(CProfileContent::kBlockSize - 5, block, sizeof block);
  return 0;
}
