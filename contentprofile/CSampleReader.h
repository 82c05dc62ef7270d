#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/folders/CFolderBelow.h"

// The sample a content profile is scanned from: a file, or every plain file below a folder
// (links never followed, in the order of their paths), taken as one input end to end. At most
// nAmount bytes of it are read, in pieces of 1 MiB spread evenly over the whole, each file opened
// once and read in order; nothing is written.
class CSampleReader {
 public:
  static constexpr std::uint64_t kPiece = std::uint64_t{1} << 20;

  // false with strError when the path cannot be read as a sample.
  bool Open(const std::string& strPath, std::string& strError);
  std::uint64_t TotalBytes() const { return m_nTotal; }
  std::size_t FileCount() const { return m_files.size(); }
  // Gives the pieces to take in order (bFollows: right after the one before in the input), as
  // CContentScan::Add takes them; false with strError at the first file that cannot be read (a
  // file that is shorter than it was listed ends its part of the sample early).
  using Take = std::function<void(const unsigned char* p, std::size_t nCount, bool bFollows)>;
  bool Read(std::uint64_t nAmount, const Take& take, std::string& strError);

 private:
  struct File {
    std::string strPath;
    std::uint64_t nSize;
  };
  std::vector<File> m_files;
  std::uint64_t m_nTotal = 0;
  // A folder's files are opened from its descriptor: a name swapped for a link after the walk
  // leads nowhere.
  std::unique_ptr<CFolderBelow> m_pFolder;
};
