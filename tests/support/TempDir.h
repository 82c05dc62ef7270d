#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A folder of its own for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
    std::string strTemplate = (std::filesystem::temp_directory_path() / "korvane-test-XXXXXX").string();
    m_path = ::mkdtemp(strTemplate.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(const std::string& strName) const { return (m_path / strName).string(); }
  const std::filesystem::path& Root() const { return m_path; }

  std::string Write(const std::string& strName, const std::string& strBytes) const {
    const std::string strPath = Path(strName);
    std::ofstream(strPath, std::ios::binary) << strBytes;
    return strPath;
  }

  // In one read: byte by byte through a stream iterator, a file of megabytes takes long in a
  // build without optimisation.
  static std::string Read(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string strBytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    strBytes.resize(static_cast<size_t>(in.gcount()));
    return strBytes;
  }

 private:
  std::filesystem::path m_path;
};
