#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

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
  // A manifest's text as a message may show it: a control character as its number (\xNN), so
  // that a message stays one line and cannot move a terminal's cursor.
  static CString Printable(std::string_view text);
  // With bGenerations (a set that names its generation), a fourth field: the generation the file
  // was made or last changed in.
  static CString FileLine(const TreeFile& file, bool bGenerations = false);
  // A share of files as the first line writes it: a percentage, up to four decimals.
  static CString Share(std::uint32_t nMillionths);
  // The lines of files [nFirst, nEnd), in order: a piece of a set's manifest, so that pieces made
  // apart can be joined after the header.
  static void WriteLines(const CTreeLayout& layout, ULONGLONG nFirst, ULONGLONG nEnd, CFile& out);

  // What the options of a first line (its fields after the version) make: the set's settings, or
  // what is wrong with them. The reader is the command line's (cli/, which lies above this room):
  // a manifest is outside input, and its options take exactly the command line's checks. It gets
  // the settings with the set's folder in m_strRoot.
  using OptionReader = std::function<CString(const std::vector<CString>& options, TreeSettings& settings)>;

  // Reads the manifest at strPath: the set's settings from its first line by readOptions
  // (m_strRoot left as it was), then every file line, each of which must be the one the settings
  // make. FALSE with strError when it is not a manifest or does not hold; a file that cannot be
  // read raises CFileException. With pPart, the file is that part's piece: its lines are those of
  // the part's files. A set of more than nMostFiles files (or, for the whole manifest, than it
  // has room to list) is refused before any pass over its files.
  static BOOL Read(const CString& strPath, const OptionReader& readOptions, TreeSettings& settings, CString& strError,
                   const CTreePart* pPart = nullptr, ULONGLONG nMostFiles = ~ULONGLONG{0});
};
