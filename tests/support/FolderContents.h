#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/TempDir.h"

// Every entry below root by its relative path: a file's bytes, or "(folder)"; nothing when root
// is not there.
inline std::map<std::string, std::string> FolderContents(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    files[std::filesystem::relative(entry.path(), root).string()] =
        entry.is_regular_file() ? TempDir::Read(entry.path().string()) : "(folder)";
  }
  return files;
}
