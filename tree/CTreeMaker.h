#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/files/CFile.h"
#include "platform/files/CFileException.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"
#include "tree/CTreeLayout.h"
#include "tree/CTreePart.h"
#include "tree/CTreeRunner.h"

// Makes the files of a set, each by the single file's own run with its path, size and seed, puts
// the manifest in place once they are all there, and takes away what it made when the set
// does not complete.
class CTreeMaker {
 public:
  struct Options {
    int nJobs = 1;
    BOOL bChecksums = FALSE;  // SHA256SUMS beside the manifest
    BOOL bSync = FALSE;       // every file, folder and the manifest on the disk before it is in place
    // One part of a set that other runs share, none for the whole set: it completes with its
    // pieces of the manifest and of SHA256SUMS, and what it writes meanwhile is named after it.
    std::optional<CTreePart> part = std::nullopt;
  };
  enum Outcome { Completed, Failed, Cancelled };
  enum RootState { RootMade, RootWasEmpty, RootShared, RootRefused };

  // The set's folder must not exist (it is made now) or be an empty folder; anything else is
  // refused, with the reason in strRefusal and nothing touched. A folder that cannot be made
  // raises CFileException.
  static RootState PrepareRoot(const CString& strRoot, CString& strRefusal);
  // The folder of a part may hold other parts' files: it is made when it does not exist, and the
  // part is refused only when one of its own names (its files, its pieces) is taken.
  static RootState PreparePartRoot(const CTreeLayout& layout, const CTreePart& part, CString& strRefusal);
  // Puts the whole set's SHA256SUMS (when asked for) and manifest in place over the complete
  // pieces of its nParts parts, then removes the pieces. Raises CFileException, having removed
  // what it had begun.
  static void JoinPieces(const CTreeLayout& layout, int nParts, const Options& options);

  CTreeMaker(const CTreeLayout& layout, const Options& options);

  // Makes files [nFirst, nEnd). On Failed, Failure() is the first file error, naming the file.
  // The poll is the runner's: the progress, and whether to cancel.
  Outcome MakeFiles(ULONGLONG nFirst, ULONGLONG nEnd, const CTreeRunner::PollFunction& fnPoll);
  // After MakeFiles of the whole set (or of the part): SHA256SUMS (when asked for) and then the
  // manifest (or their pieces), each written under a name of its own and renamed into place.
  // Raises CFileException.
  void Complete();
  // Deletes what MakeFiles made (files of the indices it started and the folders it made for
  // them, then the root when bRootMade), the complete files too unless bKeepComplete, and what
  // Complete had begun or, for a part, made. Nothing else: a folder that holds anything else
  // stays. Never raises.
  void RemoveMade(BOOL bRootMade, BOOL bKeepComplete);

  const CFileException& Failure() const { return *m_failure; }
  CTreeRunner::Progress Done() const { return m_runner.Current(); }
  CString PathOf(const CString& strRelative) const { return m_layout.Settings().m_strRoot + "/" + strRelative; }

  // The names the whole manifest and SHA256SUMS are written under until they are complete.
  static constexpr char kManifestPart[] = ".korvane-set.tsv.part";
  static constexpr char kChecksumsPart[] = ".SHA256SUMS.part";

  // The name of the manifest or of SHA256SUMS as this run completes it: a part's piece or the
  // whole; and the name it is written under until then.
  CString FinalPath(const char* pszName) const;
  CString WritingPath(const char* pszName) const;

 private:
  bool MakeFile(ULONGLONG nIndex, CTreeJob& job);
  void MakeFolders(ULONGLONG nFolder, CTreeJob& job);
  void AddChecksum(ULONGLONG nIndex, const TreeFile& file, CTreeJob& job);
  void Fail(const CFileException& error);
  void Unmade(ULONGLONG nIndex);

  const CTreeLayout& m_layout;
  Options m_options;
  CTreeRunner m_runner;
  ULONGLONG m_nFirst = 0;
  ULONGLONG m_nEnd = 0;
  std::mutex m_mutex;
  std::optional<CFileException> m_failure;
  // The files whose making failed or was cancelled, at most one a job: each job stops at its first.
  std::vector<ULONGLONG> m_unmade;
  // Each line at its own offset (the layout's), so that the makers of several ranges can each
  // write theirs.
  CFile m_checksums;
  ULONGLONG m_nFirstChecksum = 0;
};
