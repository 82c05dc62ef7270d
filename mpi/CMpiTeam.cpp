#include "mpi/CMpiTeam.h"

#include <mpi.h>

#include <algorithm>
#include <utility>

#include "tree/CSha256.h"

// Only what the standard defines (MPI 3.0), so that every implementation builds it.

namespace {

// A count of MPI is an int: longer texts go in pieces.
constexpr size_t kPiece = size_t{1} << 30;

int PieceAt(size_t nAt, size_t nLength) { return static_cast<int>(std::min(kPiece, nLength - nAt)); }

void BroadcastText(CString& strText, int nRoot) {
  unsigned long long nLength = strText.size();
  MPI_Bcast(&nLength, 1, MPI_UNSIGNED_LONG_LONG, nRoot, MPI_COMM_WORLD);
  strText.resize(static_cast<size_t>(nLength));
  for (size_t nAt = 0; nAt < strText.size(); nAt += kPiece) {
    MPI_Bcast(strText.data() + nAt, PieceAt(nAt, strText.size()), MPI_CHAR, nRoot, MPI_COMM_WORLD);
  }
}

}  // namespace

CMpiTeam::CMpiTeam(int& argc, char**& argv) {
  int nProvided = MPI_THREAD_SINGLE;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &nProvided);
  MPI_Comm_rank(MPI_COMM_WORLD, &m_nRank);
  MPI_Comm_size(MPI_COMM_WORLD, &m_nSize);
}

CMpiTeam::~CMpiTeam() { MPI_Finalize(); }

int CMpiTeam::Agree(int nStatus, CString& strMessage) {
  // The lowest rank with a status speaks for all.
  int nFirst = nStatus != 0 ? m_nRank : m_nSize;
  MPI_Allreduce(MPI_IN_PLACE, &nFirst, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (nFirst == m_nSize) return 0;
  MPI_Bcast(&nStatus, 1, MPI_INT, nFirst, MPI_COMM_WORLD);
  BroadcastText(strMessage, nFirst);
  return nStatus;
}

int CMpiTeam::FirstDiffering(const CString& strText) {
  // Texts of any length, compared by their digests.
  CSha256 sha;
  sha.Add(reinterpret_cast<const BYTE*>(strText.data()), strText.size());
  const CSha256::Digest mine = sha.Finish();
  CSha256::Digest first = mine;
  MPI_Bcast(first.data(), static_cast<int>(first.size()), MPI_BYTE, 0, MPI_COMM_WORLD);
  int nFirst = mine == first ? m_nSize : m_nRank;
  MPI_Allreduce(MPI_IN_PLACE, &nFirst, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return nFirst == m_nSize ? -1 : nFirst;
}

ULONGLONG CMpiTeam::FromFirst(ULONGLONG nValue) {
  unsigned long long n = nValue;
  MPI_Bcast(&n, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
  return n;
}

CSetTeam::Tally CMpiTeam::Share(const Tally& mine) {
  unsigned long long values[] = {mine.nFiles, mine.nBytes, mine.bStop ? 1ull : 0ull, mine.bDone ? 1ull : 0ull};
  MPI_Allreduce(MPI_IN_PLACE, values, 4, MPI_UNSIGNED_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
  Tally all;
  all.nFiles = values[0];
  all.nBytes = values[1];
  all.bStop = values[2] > 0;
  all.bDone = values[3] == static_cast<unsigned long long>(m_nSize);
  return all;
}

void CMpiTeam::Add(std::vector<ULONGLONG>& counts) {
  std::vector<unsigned long long> values(counts.begin(), counts.end());
  MPI_Allreduce(MPI_IN_PLACE, values.data(), static_cast<int>(values.size()), MPI_UNSIGNED_LONG_LONG, MPI_SUM,
                MPI_COMM_WORLD);
  std::copy(values.begin(), values.end(), counts.begin());
}

std::vector<CString> CMpiTeam::GatherAtFirst(const CString& strText) {
  // One rank at a time, in order: no count or offset needs more than one text's length.
  std::vector<CString> texts;
  if (m_nRank != 0) {
    unsigned long long nLength = strText.size();
    MPI_Send(&nLength, 1, MPI_UNSIGNED_LONG_LONG, 0, 0, MPI_COMM_WORLD);
    for (size_t nAt = 0; nAt < strText.size(); nAt += kPiece) {
      MPI_Send(strText.data() + nAt, PieceAt(nAt, strText.size()), MPI_CHAR, 0, 1, MPI_COMM_WORLD);
    }
    return texts;
  }
  texts.push_back(strText);
  for (int nRank = 1; nRank < m_nSize; ++nRank) {
    unsigned long long nLength = 0;
    MPI_Recv(&nLength, 1, MPI_UNSIGNED_LONG_LONG, nRank, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    CString strOne(static_cast<size_t>(nLength), '\0');
    for (size_t nAt = 0; nAt < strOne.size(); nAt += kPiece) {
      MPI_Recv(strOne.data() + nAt, PieceAt(nAt, strOne.size()), MPI_CHAR, nRank, 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    }
    texts.push_back(std::move(strOne));
  }
  return texts;
}

void CMpiTeam::Wait() { MPI_Barrier(MPI_COMM_WORLD); }
