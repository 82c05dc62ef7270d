#pragma once

#include <vector>

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// The processes that make or check one set together, each its own part of it: one process alone,
// or the ranks of an MPI job. Member 0 speaks for all. Every member but Member and Members is
// called by every member at the same point of the run.
class CSetTeam {
 public:
  // What the members have done so far, and what they ask of the others.
  struct Tally {
    ULONGLONG nFiles = 0;
    ULONGLONG nBytes = 0;
    BOOL bStop = FALSE;  // a failure or a cancel: the others end their files too
    BOOL bDone = FALSE;  // this member's files are all done (or stopped)
  };

  virtual ~CSetTeam() = default;

  virtual int Member() const { return 0; }
  virtual int Members() const { return 1; }
  // Whether the members share the whole set out among themselves, whatever their number: then
  // they make or check nothing but a whole set.
  virtual BOOL SharesTheSet() const { return FALSE; }

  // The status of the first member whose status is not 0, with that member's message; 0 when
  // every member's is.
  virtual int Agree(int nStatus, CString& /*strMessage*/) { return nStatus; }
  // The first member whose text is not member 0's, or -1 when every member's is the same.
  virtual int FirstDiffering(const CString& /*strText*/) { return -1; }
  // Member 0's number, for all.
  virtual ULONGLONG FromFirst(ULONGLONG nValue) { return nValue; }
  // Everyone's tally added up, and whether anyone stops; whether everyone is done.
  virtual Tally Share(const Tally& mine) { return mine; }
  // Everyone's counts added up, element by element.
  virtual void Add(std::vector<ULONGLONG>& /*counts*/) {}
  // Every member's text, in member order, at member 0; nothing elsewhere.
  virtual std::vector<CString> GatherAtFirst(const CString& strText) { return {strText}; }
  // Returns once every member has come here.
  virtual void Wait() {}
};
