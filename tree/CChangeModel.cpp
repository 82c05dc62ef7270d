#include "tree/CChangeModel.h"

#include <algorithm>
#include <cstdio>

#include "tree/CTreeLayout.h"

namespace {

constexpr std::uint64_t kMillion = 1000000;
constexpr ULONGLONG kAligned = 4096;

int DigitsOf(ULONGLONG n) {
  int nDigits = 1;
  for (; n >= 10; n /= 10) ++nDigits;
  return nDigits;
}

// Replaces [nAt, nAt + nRemove) of the file by inserted.
void Splice(std::vector<FilePiece>& pieces, ULONGLONG nAt, ULONGLONG nRemove, const std::vector<FilePiece>& inserted) {
  std::vector<FilePiece> before, after;
  ULONGLONG nOffset = 0;
  for (const FilePiece& piece : pieces) {
    const ULONGLONG nBegin = nOffset, nEnd = nOffset + piece.nLength;
    nOffset = nEnd;
    if (nBegin < nAt) before.push_back({piece.nSeed, piece.nSourceSize, piece.nFrom, std::min(nEnd, nAt) - nBegin});
    if (nEnd > nAt + nRemove) {
      const ULONGLONG nSkip = std::max(nBegin, nAt + nRemove) - nBegin;
      after.push_back({piece.nSeed, piece.nSourceSize, piece.nFrom + nSkip, piece.nLength - nSkip});
    }
  }
  before.insert(before.end(), inserted.begin(), inserted.end());
  before.insert(before.end(), after.begin(), after.end());
  pieces = std::move(before);
}

}  // namespace

CChangeModel::CChangeModel(const CTreeLayout& layout) : m_layout(layout), m_shares(layout.Settings().m_changes) {
  const ULONGLONG nFiles = layout.Settings().m_nFiles;
  m_nAdded = static_cast<ULONGLONG>(static_cast<unsigned __int128>(nFiles) * m_shares.nAdd / kMillion);
  m_nNameDigits = DigitsOf(nFiles - 1);
}

std::uint64_t CChangeModel::Draw(ULONGLONG nGeneration, ULONGLONG nIndex, unsigned int j) const {
  const std::uint64_t nBase =
      CTreeLayout::SplitMix64(m_layout.Settings().m_nSeed, (std::uint64_t{1} << 63) + nGeneration);
  return CTreeLayout::SplitMix64(nBase, 16 * nIndex + j);
}

ULONGLONG CChangeModel::FilesUpTo(ULONGLONG nGeneration) const {
  return m_layout.Settings().m_nFiles + nGeneration * m_nAdded;
}

CString CChangeModel::NameOf(ULONGLONG nIndex) const {
  char sz[32];
  std::snprintf(sz, sizeof sz, "%0*llu", m_nNameDigits, static_cast<unsigned long long>(nIndex));
  return sz;
}

FileState CChangeModel::StateAt(ULONGLONG nIndex, ULONGLONG nGeneration) const {
  FileState state;
  const ULONGLONG nFiles = m_layout.Settings().m_nFiles;
  ULONGLONG nBorn = 0;
  if (nIndex < nFiles) {
    const TreeFile file = m_layout.OriginalAt(nIndex);
    state.strPath = file.strPath;
    state.nSize = file.nSize;
    state.nSeed = file.nSeed;
    state.nFolder = file.nFolder;
  } else {
    if (m_nAdded == 0) return state;
    nBorn = (nIndex - nFiles) / m_nAdded + 1;
    if (nBorn > nGeneration) return state;
    const TreeSettings& s = m_layout.Settings();
    state.nSeed = static_cast<unsigned int>(Draw(nBorn, nIndex, 1));
    state.nSize = CTreeLayout::DrawSize(Draw(nBorn, nIndex, 2), s.m_nMinSize, s.m_nMaxSize, s.m_spread);
    state.nFolder = Draw(nBorn, nIndex, 3) % m_layout.Folders();
    state.strPath = m_layout.FolderPath(state.nFolder, s.m_nDepth);
    if (!state.strPath.empty()) state.strPath += '/';
    state.strPath += NameOf(nIndex);
    state.nChanged = nBorn;
  }
  state.bPresent = true;
  state.pieces.push_back({state.nSeed, state.nSize, 0, state.nSize});
  for (ULONGLONG g = nBorn + 1; g <= nGeneration && state.bPresent; ++g) Step(nIndex, g, state);
  return state;
}

void CChangeModel::Step(ULONGLONG nIndex, ULONGLONG g, FileState& state) const {
  const std::uint64_t u = Draw(g, nIndex, 0) % kMillion;
  const std::uint64_t nDelete = m_shares.nDelete, nRename = nDelete + m_shares.nRename,
                      nModify = nRename + m_shares.nModify;
  if (u < nDelete) {
    state = FileState();
  } else if (u < nRename) {
    state.nFolder = Draw(g, nIndex, 3) % m_layout.Folders();
    state.strPath = m_layout.FolderPath(state.nFolder, m_layout.Settings().m_nDepth);
    if (!state.strPath.empty()) state.strPath += '/';
    state.strPath += NameOf(nIndex) + "." + std::to_string(g);
    state.nChanged = g;
  } else if (u < nModify) {
    Modify(nIndex, g, state);
    state.nChanged = g;
    state.bModified = true;
  }
}

void CChangeModel::Modify(ULONGLONG nIndex, ULONGLONG g, FileState& state) const {
  const ULONGLONG nSize = state.nSize;
  const ULONGLONG nScale = std::max<ULONGLONG>(1, std::min<ULONGLONG>(nSize, ULONGLONG{1} << 20) / 4);
  const unsigned int nNewSeed = static_cast<unsigned int>(Draw(g, nIndex, 2));
  std::uint64_t nKind = Draw(g, nIndex, 1) % 4;
  const std::uint64_t d4 = Draw(g, nIndex, 4);
  if (nKind == 2 && nSize <= 1) nKind = 1;
  if (nKind == 0) {
    // The stretches first, then the new bytes they take in order.
    std::vector<std::pair<ULONGLONG, ULONGLONG>> stretches;
    ULONGLONG nTotal = 0;
    for (unsigned int k = 0; k < 1 + d4 % 4; ++k) {
      const std::uint64_t d = Draw(g, nIndex, 5 + k);
      ULONGLONG nAt = (d >> 32) % nSize, nLength;
      if (d >> 31 & 1) {
        nAt -= nAt % kAligned;
        nLength = std::min(kAligned, nSize - nAt);
      } else {
        nLength = std::min<ULONGLONG>(1 + (d & 0x7FFFFFFF) % std::min<ULONGLONG>(nScale, 65536), nSize - nAt);
      }
      stretches.emplace_back(nAt, nLength);
      nTotal += nLength;
    }
    ULONGLONG nFrom = 0;
    for (const auto& [nAt, nLength] : stretches) {
      Splice(state.pieces, nAt, nLength, {{nNewSeed, nTotal, nFrom, nLength}});
      nFrom += nLength;
    }
  } else if (nKind == 1) {
    const ULONGLONG nLength = 1 + d4 % nScale;
    Splice(state.pieces, nSize, 0, {{nNewSeed, nLength, 0, nLength}});
    state.nSize += nLength;
  } else if (nKind == 2) {
    const ULONGLONG nLength = 1 + d4 % std::min(nScale, nSize - 1);
    Splice(state.pieces, nSize - nLength, nLength, {});
    state.nSize -= nLength;
  } else {
    const ULONGLONG nLength = 1 + d4 % nScale;
    Splice(state.pieces, Draw(g, nIndex, 5) % nSize, 0, {{nNewSeed, nLength, 0, nLength}});
    state.nSize += nLength;
  }
}

std::optional<ULONGLONG> CChangeModel::IndexOfPath(const CString& strPath, ULONGLONG nGeneration) const {
  const size_t nSlash = strPath.rfind('/');
  const CString strName = nSlash == CString::npos ? strPath : strPath.substr(nSlash + 1);
  ULONGLONG nIndex = 0;
  size_t i = 0;
  for (; i < strName.size() && strName[i] >= '0' && strName[i] <= '9'; ++i) {
    if (nIndex > (~ULONGLONG{0} - 9) / 10) return std::nullopt;
    nIndex = nIndex * 10 + static_cast<ULONGLONG>(strName[i] - '0');
  }
  if (i == 0 || nIndex >= FilesUpTo(nGeneration)) return std::nullopt;
  const FileState state = StateAt(nIndex, nGeneration);
  if (!state.bPresent || state.strPath != strPath) return std::nullopt;
  return nIndex;
}

std::vector<std::pair<ULONGLONG, ULONGLONG>> CChangeModel::Differing(const FileState& before, const FileState& after) {
  std::vector<std::pair<ULONGLONG, ULONGLONG>> ranges;
  const auto add = [&ranges](ULONGLONG nBegin, ULONGLONG nEnd) {
    if (nBegin >= nEnd) return;
    if (!ranges.empty() && ranges.back().second == nBegin) {
      ranges.back().second = nEnd;
    } else {
      ranges.emplace_back(nBegin, nEnd);
    }
  };
  size_t a = 0, b = 0;
  ULONGLONG nIntoA = 0, nIntoB = 0, nAt = 0;
  while (b < after.pieces.size()) {
    const FilePiece& pb = after.pieces[b];
    ULONGLONG nStep = pb.nLength - nIntoB;
    bool bSame = false;
    if (a < before.pieces.size()) {
      const FilePiece& pa = before.pieces[a];
      nStep = std::min(nStep, pa.nLength - nIntoA);
      bSame = pa.SameSource(pb) && pa.nFrom + nIntoA == pb.nFrom + nIntoB;
    }
    if (!bSame) add(nAt, nAt + nStep);
    nAt += nStep;
    nIntoB += nStep;
    if (nIntoB == pb.nLength) ++b, nIntoB = 0;
    if (a < before.pieces.size()) {
      nIntoA += nStep;
      if (nIntoA == before.pieces[a].nLength) ++a, nIntoA = 0;
    }
  }
  return ranges;
}
