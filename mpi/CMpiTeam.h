#pragma once

#include "cli/CSetTeam.h"

// The ranks of an MPI job as the members of a set's run: MPI is started with the object and
// ended with it. Only the thread that made it calls it (the writers of a rank are other threads,
// which never wait on the others).
class CMpiTeam : public CSetTeam {
 public:
  CMpiTeam(int& argc, char**& argv);
  ~CMpiTeam() override;
  CMpiTeam(const CMpiTeam&) = delete;
  CMpiTeam& operator=(const CMpiTeam&) = delete;

  int Member() const override { return m_nRank; }
  BOOL SharesTheSet() const override { return TRUE; }
  int Members() const override { return m_nSize; }

  int Agree(int nStatus, CString& strMessage) override;
  int FirstDiffering(const CString& strText) override;
  ULONGLONG FromFirst(ULONGLONG nValue) override;
  Tally Share(const Tally& mine) override;
  void Add(std::vector<ULONGLONG>& counts) override;
  std::vector<CString> GatherAtFirst(const CString& strText) override;
  void Wait() override;

 private:
  int m_nRank = 0;
  int m_nSize = 1;
};
