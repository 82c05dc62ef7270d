#pragma once

#include "platform/files/CFile.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"
#include "tree/CTreeLayout.h"
#include "tree/CTreePart.h"
#include "tree/TreeSettings.h"

// The manifest of a set, DIR/korvane-set.tsv: a first line with the format's version, the
// program's and the options that made the set, each a field "--name=value" (tab-separated), then
// one line per file in index order: its path relative to DIR, its size and its seed. A set
// without it was not completed.
class CSetManifest {
 public:
  static constexpr char kFileName[] = "korvane-set.tsv";
  static constexpr char kChecksumsName[] = "SHA256SUMS";

  static CString HeaderLine(const TreeSettings& settings);
  static CString FileLine(const TreeFile& file);
  // The lines of files [nFirst, nEnd), in order: a piece of a set's manifest, so that pieces made
  // apart can be joined after the header.
  static void WriteLines(const CTreeLayout& layout, ULONGLONG nFirst, ULONGLONG nEnd, CFile& out);

  // Reads the manifest at strPath: the set's settings (m_strRoot left as it was), then every file
  // line, each of which must be the one the settings make. FALSE with strError when it is not a
  // manifest or does not hold; a file that cannot be read raises CFileException. With pPart, the
  // file is that part's piece: its lines are those of the part's files.
  static BOOL Read(const CString& strPath, TreeSettings& settings, CString& strError,
                   const CTreePart* pPart = nullptr);
};
