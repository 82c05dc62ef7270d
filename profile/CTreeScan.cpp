#include "profile/CTreeScan.h"

#include <algorithm>
#include <unordered_map>

#include "platform/walk/CFolderWalk.h"
#include "profile/CProfileText.h"
#include "profile/SizeBins.h"

namespace {

struct ExtensionTally {
  std::uint64_t nFiles = 0;
  std::uint64_t nBytes = 0;
};

// What one job has counted.
struct Tally {
  CProfile profile;
  std::unordered_map<std::string, ExtensionTally> extensions;
};

void Count(const CFolderWalk::Folder& folder, Tally& tally) {
  CProfile& p = tally.profile;
  std::uint64_t nFiles = 0;
  std::uint64_t nSubfolders = 0;
  for (const CFolderWalk::Entry& entry : folder.entries) {
    switch (entry.kind) {
      case CFolderWalk::Entry::Folder:
        ++nSubfolders;
        continue;
      case CFolderWalk::Entry::Link:
        ++p.counts.nSymlinks;
        continue;
      case CFolderWalk::Entry::Other:
        ++p.counts.nOther;
        continue;
      case CFolderWalk::Entry::File:
        break;
    }
    ++nFiles;
    p.sizes.Add(static_cast<std::uint64_t>(SizeBins::BinOf(entry.nSize)));
    p.fileDepths.Add(static_cast<std::uint64_t>(folder.nDepth) + 1);
    p.nameLengths.Add(entry.strName.size());
    p.counts.nBytes += entry.nSize;
    if (entry.nSize == 0) ++p.counts.nEmptyFiles;
    if (entry.nLinks > 1) ++p.counts.nHardLinks;
    if (entry.nAllocated < entry.nSize) ++p.counts.nSparseFiles;
    ExtensionTally& extension = tally.extensions[CTreeScan::ExtensionOf(entry.strName)];
    ++extension.nFiles;
    extension.nBytes += entry.nSize;
  }
  p.counts.nFiles += nFiles;
  ++p.counts.nFolders;
  if (folder.entries.empty()) ++p.counts.nEmptyFolders;
  p.filesPerFolder.Add(nFiles);
  p.subfoldersPerFolder.Add(nSubfolders);
  p.folderDepths.Add(static_cast<std::uint64_t>(folder.nDepth));
}

std::string LastName(const std::string& strRoot) {
  std::string strName = strRoot;
  while (strName.size() > 1 && strName.back() == '/') strName.pop_back();
  if (const size_t nSlash = strName.rfind('/'); nSlash != std::string::npos && strName.size() > 1)
    strName.erase(0, nSlash + 1);
  std::string strWord;
  for (const char ch : strName)
    strWord += CProfileText::IsExtensionName(std::string_view(&ch, 1)) || ch == '.' ? ch : '_';
  return strWord.empty() || strWord == "_" ? "root" : strWord;
}

std::string Printable(const std::string& strText) {
  std::string strOut;
  for (const char ch : strText) strOut += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F ? '?' : ch;
  return strOut;
}

}  // namespace

std::string CTreeScan::ExtensionOf(std::string_view name) {
  const size_t nDot = name.rfind('.');
  if (nDot == std::string_view::npos || nDot == 0 || nDot + 1 == name.size()) return CProfile::kNone;
  const std::string_view extension = name.substr(nDot + 1);
  return CProfileText::IsExtensionName(extension) ? std::string(extension) : std::string(CProfile::kOther);
}

bool CTreeScan::Scan(const std::string& strRoot, int nJobs, std::string& strError) {
  nJobs = std::max(nJobs, 1);
  std::vector<Tally> tallies(static_cast<size_t>(nJobs));
  std::uint64_t nUnreadable = 0;
  m_unreadable.clear();
  CString strWalkError;
  const bool bWalked = CFolderWalk::Walk(
      strRoot, nJobs,
      [&](int nJob, const CFolderWalk::Folder& folder) { Count(folder, tallies[static_cast<size_t>(nJob)]); },
      [&](const CString& strPath, int nError) {
        ++nUnreadable;
        if (m_unreadable.size() < kMostNamed) m_unreadable.push_back({strPath, nError});
      },
      strWalkError);
  if (!bWalked) {
    strError = strWalkError;
    return false;
  }
  CProfile p;
  p.strName = LastName(strRoot);
  p.strSource = "a scan of " + Printable(strRoot);
  std::unordered_map<std::string, ExtensionTally> extensions;
  for (const Tally& tally : tallies) {
    const CProfile& t = tally.profile;
    for (CHistogram CProfile::*pHistogram :
         {&CProfile::sizes, &CProfile::filesPerFolder, &CProfile::subfoldersPerFolder, &CProfile::folderDepths,
          &CProfile::fileDepths, &CProfile::nameLengths}) {
      (p.*pHistogram).Merge(t.*pHistogram);
    }
    for (std::uint64_t CProfile::Counts::*pCount :
         {&CProfile::Counts::nFiles, &CProfile::Counts::nFolders, &CProfile::Counts::nBytes,
          &CProfile::Counts::nEmptyFiles, &CProfile::Counts::nEmptyFolders, &CProfile::Counts::nSymlinks,
          &CProfile::Counts::nHardLinks, &CProfile::Counts::nSparseFiles, &CProfile::Counts::nOther}) {
      p.counts.*pCount += t.counts.*pCount;
    }
    for (const auto& [strName, extension] : tally.extensions) {
      ExtensionTally& sum = extensions[strName];
      sum.nFiles += extension.nFiles;
      sum.nBytes += extension.nBytes;
    }
  }
  p.counts.nUnreadable = nUnreadable;
  for (const auto& [strName, extension] : extensions)
    p.extensions.push_back({strName, extension.nFiles, extension.nBytes});
  std::sort(p.extensions.begin(), p.extensions.end(), [](const CProfile::Extension& a, const CProfile::Extension& b) {
    return a.nFiles != b.nFiles ? a.nFiles > b.nFiles : a.strName < b.strName;
  });
  // The long tail goes under one name: a profile stays small.
  CProfile::Extension other{CProfile::kOther, 0, 0};
  std::vector<CProfile::Extension> named;
  for (const CProfile::Extension& extension : p.extensions) {
    if (extension.strName != CProfile::kOther && named.size() < CProfile::kMostExtensions) {
      named.push_back(extension);
      continue;
    }
    other.nFiles += extension.nFiles;
    other.nBytes += extension.nBytes;
  }
  if (other.nFiles > 0) named.push_back(other);
  p.extensions = std::move(named);
  m_profile = std::move(p);
  return true;
}
