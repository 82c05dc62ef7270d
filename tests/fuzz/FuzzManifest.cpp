#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/ManifestOptions.h"
#include "engine/ContentMode.h"
#include "platform/files/CFileException.h"
#include "platform/messages/StringResource.h"
#include "res/StringTable.h"
#include "tree/CSetManifest.h"
#include "tree/CTreeLayout.h"
#include "tree/CTreePart.h"

namespace {

// The folder of the set, made once: the manifest is written there for each input.
const std::string& Root() {
  static const std::string strRoot = [] {
    AfxSetStringTable(ProgramStrings());
    std::string strTemplate = (std::filesystem::temp_directory_path() / "korvane-fuzz-XXXXXX").string();
    return std::string(::mkdtemp(strTemplate.data()));
  }();
  return strRoot;
}

// The text has no control character: a refusal is one line that shows what it quotes.
void ExpectOneLine(const CString& strText) {
  if (strText.empty()) std::abort();
  for (const char ch : strText) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) std::abort();
  }
}

BOOL Read(const std::string& strPath, TreeSettings& read, CString& strError, const CTreePart* pPart) {
  read.m_strRoot = Root();
  const auto readOptions = [](const std::vector<CString>& options, TreeSettings& s) {
    return ReadManifestOptions(options, GenerationSettings(), s);
  };
  return CSetManifest::Read(strPath, readOptions, read, strError, pPart, 10000);
}

}  // namespace

// A manifest, or with a first byte of '2' the piece of part 1 of 2: read, or refused with one
// line. One that is read, but for repeat content (whose input became a path), writes back as a
// manifest that reads the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  const bool bPiece = nSize > 0 && pData[0] == '2';
  const CTreePart part(1, 2);
  const std::string strPath =
      Root() + "/" + (bPiece ? part.PieceName(CSetManifest::kFileName) : CSetManifest::kFileName);
  std::ofstream(strPath, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(pData) + bPiece, static_cast<std::streamsize>(nSize - bPiece));
  TreeSettings read;
  CString strError;
  BOOL bRead = FALSE;
  try {
    bRead = Read(strPath, read, strError, bPiece ? &part : nullptr);
  } catch (const CFileException&) {
    std::abort();  // the file is there to be read
  }
  std::filesystem::remove(strPath);
  if (!bRead) {
    ExpectOneLine(strError);
    return 0;
  }
  if (bPiece || read.m_content.m_nContentMode == ContentRepeatInput) return 0;
  const CTreeLayout layout(read);
  std::string strText = CSetManifest::HeaderLine(read);
  for (ULONGLONG i = 0; i < layout.Files(); ++i) {
    const TreeFile file = layout.FileAt(i);
    if (file.bPresent) strText += CSetManifest::FileLine(file, read.HasGenerations());
  }
  std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strText;
  TreeSettings again;
  if (!Read(strPath, again, strError, nullptr) || CSetManifest::HeaderLine(again) != CSetManifest::HeaderLine(read)) {
    std::abort();
  }
  std::filesystem::remove(strPath);
  return 0;
}
