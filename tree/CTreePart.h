#pragma once

#include <optional>
#include <utility>

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"
#include "tree/CTreeLayout.h"

// Part K of N of a set (K from 1), for runs that share a set between them: a run of each part,
// at the same time or not, on one machine or many, makes exactly the set that one run makes.
//
// The parts are runs of consecutive indices balanced by bytes: file i belongs to part
// floor(P(i) * N / T) + 1, where P(i) is the bytes of the files before it and T those of the whole
// set. A part may be empty, when one large file spans more than its share.
class CTreePart {
 public:
  static constexpr int kMostParts = 1 << 20;

  // "K/N"; nullopt when the text is not a part.
  static std::optional<CTreePart> Parse(const CString& strText);

  // The part whose piece strName is, among the pieces of strBaseName; nullopt for any other name.
  static std::optional<CTreePart> OfPieceName(const CString& strName, const CString& strBaseName);

  CTreePart(int nPart, int nParts) : m_nPart(nPart), m_nParts(nParts) {}

  int Part() const { return m_nPart; }
  int Parts() const { return m_nParts; }
  // "K/N", as the command line takes it.
  CString Text() const;
  // The name of the part's piece of the manifest, beside the manifest's own name.
  CString PieceName(const CString& strManifestName) const;

  // The indices [first, end) of the part's files. Two passes over the sizes, none kept.
  std::pair<ULONGLONG, ULONGLONG> Indices(const CTreeLayout& layout) const;

 private:
  int m_nPart;
  int m_nParts;
};
