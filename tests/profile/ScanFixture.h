#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "profile/CHistogram.h"
#include "profile/SizeBins.h"

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string strTemplate = (fs::temp_directory_path() / "korvane-scan-XXXXXX").string();
    m_path = ::mkdtemp(strTemplate.data());
    fs::permissions(m_path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  ~TempFolder() {
    std::error_code error;
    for (const auto& entry :
         fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, error)) {
      if (entry.is_directory(error) && !entry.is_symlink(error))
        fs::permissions(entry.path(), fs::perms::owner_all, error);
    }
    fs::remove_all(m_path, error);
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

inline void WriteFile(const fs::path& path, size_t nSize) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(nSize, 'x');
}

inline std::uint64_t Bin(std::uint64_t nSize) { return static_cast<std::uint64_t>(SizeBins::BinOf(nSize)); }

inline CHistogram Histogram(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> counts) {
  CHistogram histogram;
  for (const auto& [nValue, nCount] : counts) histogram.Add(nValue, nCount);
  return histogram;
}

// A tree with one of each thing a scan counts, and two links that lead out of it and round it.
inline void MakeFixture(const fs::path& root) {
  WriteFile(root / "a.txt", 10);
  WriteFile(root / "b.txt", 0);
  WriteFile(root / "c", 4096);
  fs::create_directory(root / "sub");
  WriteFile(root / "sub" / "d.tar.gz", 100);
  WriteFile(root / "sub" / ".hidden", 5);
  WriteFile(root / "sub" / "weird.x y", 3);
  fs::create_hard_link(root / "a.txt", root / "sub" / "hard");
  fs::create_directory_symlink("/usr", root / "sub" / "outside");
  fs::create_directory_symlink("..", root / "sub" / "loop");
  fs::create_directory(root / "sub" / "deep");
  { std::ofstream sparse(root / "sub" / "deep" / "e.bin"); }
  fs::resize_file(root / "sub" / "deep" / "e.bin", 1 << 20);
  fs::create_directory(root / "empty");
}

// A tree shaped like a small real one: few files at the top, folders of a few to a few dozen files
// at three depths, several extensions; a set of thousands of files can follow its shape.
inline std::string Numbered(const char* pszBefore, int n, const char* pszAfter = "") {
  std::string strName = pszBefore;
  strName += std::to_string(n);
  strName += pszAfter;
  return strName;
}

inline void MakeShapedFixture(const fs::path& root) {
  WriteFile(root / "README", 10);
  for (int i = 0; i < 6; ++i) {
    const fs::path level1 = root / Numbered("d", i);
    fs::create_directory(level1);
    for (int k = 0; k < 2 + i; ++k)
      WriteFile(level1 / Numbered("f", k, ".c"), static_cast<size_t>(50 * (k + 1) * (i + 1)));
    for (int j = 0; j < 3; ++j) {
      const fs::path level2 = level1 / Numbered("s", j);
      fs::create_directory(level2);
      for (int k = 0; k < 3 + j; ++k)
        WriteFile(level2 / Numbered("g", k, ".h"), static_cast<size_t>(1000 * (k + 1) + j));
      if (j != 2) continue;
      fs::create_directory(level2 / "deep");
      for (int k = 0; k < 4; ++k) WriteFile(level2 / "deep" / Numbered("x", k, ".o"), size_t{1} << (10 + k));
    }
  }
}
