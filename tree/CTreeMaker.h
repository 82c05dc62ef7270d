#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/files/CFile.h"
#include "platform/files/CFileException.h"
#include "platform/files/CFileId.h"
#include "platform/files/CFileStatus.h"
#include "platform/folders/CFolderBelow.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"
#include "engine/GenerationSettings.h"
#include "tree/CMadeFiles.h"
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
  // raises CFileException. pMade: the folder, when it is made.
  static RootState PrepareRoot(const CString& strRoot, CString& strRefusal, CFileId* pMade = nullptr);
  // The folder of a part may hold other parts' files: it is made when it does not exist, and the
  // part is refused only when one of its own names (its files, its pieces) is taken, by anything,
  // a link too.
  static RootState PreparePartRoot(const CTreeLayout& layout, const CTreePart& part, CString& strRefusal,
                                   CFileId* pMade = nullptr);
  // Puts the whole set's SHA256SUMS (when asked for) and manifest in place over the complete
  // pieces of its nParts parts, then removes the pieces. Raises CFileException, having removed
  // what it had begun.
  static void JoinPieces(const CTreeLayout& layout, int nParts, const Options& options);

  CTreeMaker(const CTreeLayout& layout, const Options& options);

  // Makes files [nFirst, nEnd). On Failed, FailureReport() names the file and what went wrong.
  // The poll is the runner's: the progress, and whether to cancel.
  Outcome MakeFiles(ULONGLONG nFirst, ULONGLONG nEnd, const CTreeRunner::PollFunction& fnPoll);
  // After MakeFiles of the whole set (or of the part): SHA256SUMS (when asked for) and then the
  // manifest (or their pieces), each written under a name of its own and renamed into place.
  // Raises CFileException.
  void Complete();
  // Deletes what MakeFiles made (the files and the folders it made for them, then the root
  // pRootMade when given), the complete files too unless bKeepComplete, and what Complete had
  // begun or put in place. Nothing else: each name goes only while it is still the file or the
  // folder this run made there (the same inode, not a link), reached from the set's folder
  // without following links, and a folder that holds anything else stays. Never raises.
  void RemoveMade(const CFileId* pRootMade, BOOL bKeepComplete);
  // The same in steps, for makers of one set in several processes, whose folders hold each
  // other's files and folders: the files first, then the folders it made at each level from the
  // deepest, each step once every maker has taken the one before.
  void RemoveMadeFiles(BOOL bKeepComplete);
  void RemoveMadeFolders(int nLevel);
  // How many levels of folders the set has at most.
  int Levels() const { return m_nLevels; }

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
  // The name relative to the set's folder under which a manifest or SHA256SUMS is completed, and
  // under which it is written until then.
  CString FinalName(const char* pszName) const;
  CString WritingName(const char* pszName) const;
  bool MakeFile(ULONGLONG nIndex, CTreeJob& job);
  bool MakeWhole(const TreeFile& file, const GenerationSettings& settings, CTreeJob& job, CFileStatus& made);
  bool MakePieced(const TreeFile& file, const GenerationSettings& settings, CFileStatus& made);
  void MakeFolders(ULONGLONG nFolder, CTreeJob& job);
  void AddChecksum(ULONGLONG nIndex, const TreeFile& file, const CFileId& made, CTreeJob& job);
  void Fail(const CFileException& error);
  CFileId FileMade(ULONGLONG nIndex) const { return {m_nFileDevice.load(), m_made->Inode(nIndex - m_nFirst)}; }

  const CTreeLayout& m_layout;
  Options m_options;
  CTreeRunner m_runner;
  ULONGLONG m_nFirst = 0;
  ULONGLONG m_nEnd = 0;
  std::mutex m_mutex;
  std::optional<CFileException> m_failure;
  CFolderBelow m_root;
  // The inode of each file of the range that was made complete.
  std::unique_ptr<CMadeFiles> m_made;
  // The device the files are made on, which some file systems tell apart from their folders'.
  std::atomic<ULONGLONG> m_nFileDevice{0};
  // The folders made, each after the one that holds it.
  std::vector<std::pair<CString, CFileId>> m_folders;
  // What Complete made under the writing names, and whether it was renamed into place.
  CFileId m_checksumsMade;
  CFileId m_manifestMade;
  BOOL m_bChecksumsPlaced = FALSE;
  BOOL m_bManifestPlaced = FALSE;
  CFileId m_profileMade;
  int m_nLevels = 0;  // the profile kept beside the manifest, in place
  // Each line at its own offset (the layout's), so that the makers of several ranges can each
  // write theirs.
  CFile m_checksums;
  ULONGLONG m_nFirstChecksum = 0;
};
