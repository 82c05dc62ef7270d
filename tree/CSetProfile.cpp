#include "tree/CSetProfile.h"

#include <string>
#include <vector>

#include "platform/files/CFile.h"
#include "platform/files/CFileException.h"
#include "platform/files/CFileStatus.h"
#include "platform/folders/CFolderBelow.h"
#include "profile/BuiltInProfiles.h"
#include "profile/CProfileText.h"

namespace {

// With a set's folder, the name is reached from it without following a link.
std::shared_ptr<const CProfile> ReadFile(const CString& strPath, CString& strError,
                                         const CFolderBelow* pRoot = nullptr) {
  std::string strText;
  try {
    CFile in;
    CFileException error;
    if (!in.Open(strPath.c_str(), CFile::modeRead, &error, pRoot ? pRoot->Beneath() : CBeneath())) throw error;
    std::vector<char> buffer(1 << 16);
    // One byte past the largest a profile can be tells a larger one apart.
    while (strText.size() <= CProfileText::kLargestFile) {
      const UINT nGot = in.Read(buffer.data(), static_cast<UINT>(buffer.size()));
      if (nGot == 0) break;
      strText.append(buffer.data(), nGot);
    }
    in.Close();
  } catch (const CFileException& e) {
    strError = e.GetErrorMessage();
    return nullptr;
  }
  CProfile profile;
  std::string strWhy;
  if (!CProfileText::Read(strText, profile, strWhy)) {
    strError = strPath + ": " + strWhy;
    return nullptr;
  }
  return std::make_shared<const CProfile>(std::move(profile));
}

}  // namespace

std::shared_ptr<const CProfile> CSetProfile::Named(const CString& strName, CString& strError) {
  if (auto builtIn = BuiltInProfiles::Named(strName)) return std::make_shared<const CProfile>(std::move(*builtIn));
  auto profile = ReadFile(strName, strError);
  if (!profile && !strError.starts_with(strName + ": ")) {
    CString strNames;
    for (const std::string_view name : BuiltInProfiles::Names())
      strNames += (strNames.empty() ? "" : ", ") + CString(name);
    strError = "not a built-in profile (" + strNames + "), nor a file that can be read: " + strError;
  }
  return profile;
}

std::shared_ptr<const CProfile> CSetProfile::OfSet(const CString& strRoot, const CString& strName, CString& strError) {
  if (IsKept(strName)) {
    CFolderBelow root;
    try {
      root.Open(strRoot);
    } catch (const CFileException& e) {
      strError = e.GetErrorMessage();
      return nullptr;
    }
    return ReadFile(root.PathOf(kFileName), strError, &root);
  }
  if (auto builtIn = BuiltInProfiles::Named(strName)) return std::make_shared<const CProfile>(std::move(*builtIn));
  strError = "no built-in profile is named '" + strName + "'";
  return nullptr;
}

CFileId CSetProfile::Keep(const CFolderBelow& root, const CProfile& profile, bool bSync) {
  const CString strPart = CString(".") + kFileName + ".part";
  const std::string strText = CProfileText::Write(profile);
  CFileId made;
  try {
    CFile out;
    CFileException error;
    if (!out.Open(root.PathOf(strPart).c_str(), CFile::modeCreateNew | CFile::modeWrite, &error, root.Beneath())) {
      throw error;
    }
    CFileStatus status;
    if (out.GetStatus(status)) made = {status.m_nDevice, status.m_nInode};
    out.Write(strText.data(), static_cast<UINT>(strText.size()));
    if (bSync) out.Flush();
    out.Close();
    root.Rename(strPart, kFileName);
  } catch (const CFileException&) {
    root.RemoveFileIfSame(strPart, made);
    throw;
  }
  return made;
}
