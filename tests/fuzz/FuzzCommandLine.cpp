#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CCommandLine.h"

// The words of a command line: the input split at its NUL bytes, after the program's name. A
// line that cannot be read is refused with one line of text and no control character in it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  std::vector<std::string> words = {"korvane-cli", ""};
  for (std::size_t i = 0; i < nSize; ++i) {
    if (pData[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(pData[i]);
    }
  }
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  CCommandLine line;
  if (line.Parse(static_cast<int>(words.size()), argv.data())) return 0;
  if (line.m_strError.empty()) std::abort();
  for (const char ch : line.m_strError) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) std::abort();
  }
  return 0;
}
