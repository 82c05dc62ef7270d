#include "cli/LoadContentProfile.h"

#include <memory>
#include <vector>

#include "contentprofile/CContentProfile.h"
#include "platform/files/CFile.h"
#include "platform/files/CFileException.h"

bool LoadContentProfile(GenerationSettings& settings, std::string& strError) {
  if (settings.m_strContentProfile.empty()) return true;
  const CString& strPath = settings.m_strContentProfile;
  std::string strText;
  try {
    CFile in(strPath.c_str(), CFile::modeRead);
    // One byte more than a profile may hold tells a longer file from one of the largest.
    std::vector<char> buffer(CContentProfile::kLongestText + 1);
    UINT nGot = 0;
    for (UINT n;
         nGot < buffer.size() && (n = in.Read(buffer.data() + nGot, static_cast<UINT>(buffer.size() - nGot))) > 0;) {
      nGot += n;
    }
    in.Close();
    strText.assign(buffer.data(), nGot);
  } catch (const CFileException& e) {
    strError = e.GetErrorMessage();
    return false;
  }
  auto profile = std::make_shared<CContentProfile>();
  std::string strWhy;
  if (!CContentProfile::Read(strText, *profile, strWhy)) {
    strError = strPath + ": not a content profile this program reads: " + strWhy;
    return false;
  }
  settings.m_pContentProfile = std::move(profile);
  return true;
}
