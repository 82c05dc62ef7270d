#include "tree/CTreePart.h"

#include <cerrno>
#include <cstdlib>

namespace {

using u128 = unsigned __int128;

std::optional<long> ParseCount(const char* pszText, const char** ppEnd) {
  if (*pszText < '0' || *pszText > '9') return std::nullopt;
  char* pEnd = nullptr;
  errno = 0;
  const long nValue = std::strtol(pszText, &pEnd, 10);
  if (errno != 0) return std::nullopt;
  *ppEnd = pEnd;
  return nValue;
}

}  // namespace

std::optional<CTreePart> CTreePart::Parse(const CString& strText) {
  const char* p = strText.c_str();
  const std::optional<long> nPart = ParseCount(p, &p);
  if (!nPart || *p++ != '/') return std::nullopt;
  const std::optional<long> nParts = ParseCount(p, &p);
  if (!nParts || *p != '\0') return std::nullopt;
  if (*nPart < 1 || *nPart > *nParts || *nParts > kMostParts) return std::nullopt;
  return CTreePart(static_cast<int>(*nPart), static_cast<int>(*nParts));
}

std::optional<CTreePart> CTreePart::OfPieceName(const CString& strName, const CString& strBaseName) {
  const CString strPrefix = strBaseName + ".";
  if (!strName.starts_with(strPrefix)) return std::nullopt;
  const CString strText = strName.substr(strPrefix.size());
  const size_t nOf = strText.find("-of-");
  if (nOf == CString::npos) return std::nullopt;
  const std::optional<CTreePart> part = Parse(strText.substr(0, nOf) + "/" + strText.substr(nOf + 4));
  // Only the name that the part itself gives its piece ("01-of-3" is none).
  if (!part || part->PieceName(strBaseName) != strName) return std::nullopt;
  return part;
}

CString CTreePart::Text() const { return std::to_string(m_nPart) + "/" + std::to_string(m_nParts); }

CString CTreePart::PieceName(const CString& strManifestName) const {
  return strManifestName + "." + std::to_string(m_nPart) + "-of-" + std::to_string(m_nParts);
}

std::pair<ULONGLONG, ULONGLONG> CTreePart::Indices(const CTreeLayout& layout) const {
  const ULONGLONG nFiles = layout.Files();
  u128 nTotal = 0;
  for (ULONGLONG i = 0; i < nFiles; ++i) nTotal += layout.SizeAt(i);
  // File i is in a part before this one while P(i) * N < (K - 1) * T, and in this one or before
  // it while P(i) * N < K * T.
  const u128 nFrom = nTotal * static_cast<unsigned>(m_nPart - 1);
  const u128 nTo = nTotal * static_cast<unsigned>(m_nPart);
  ULONGLONG nFirst = nFiles;
  u128 nBefore = 0;
  for (ULONGLONG i = 0; i < nFiles; ++i) {
    const u128 nScaled = nBefore * static_cast<unsigned>(m_nParts);
    if (nScaled >= nTo) return {nFirst == nFiles ? i : nFirst, i};
    if (nFirst == nFiles && nScaled >= nFrom) nFirst = i;
    nBefore += layout.SizeAt(i);
  }
  return {nFirst, nFiles};
}
