// The yardstick of the set benchmark: the files of a set's manifest (same paths, same sizes) made
// by J threads, each a plain loop of 64 KiB write(2) calls per file, folders made as they are
// met. Usage: korvane_tree_write_loop MANIFEST DIR J
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

bool MakeParents(const std::string& strPath) {
  for (size_t nSlash = strPath.find('/', 1); nSlash != std::string::npos; nSlash = strPath.find('/', nSlash + 1)) {
    if (::mkdir(strPath.substr(0, nSlash).c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool WriteFile(const std::string& strPath, long long nSize, const std::vector<char>& block) {
  int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 && errno == ENOENT && MakeParents(strPath))
    fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  for (long long nPos = 0; nPos < nSize;) {
    const long long nWant = nSize - nPos < 65536 ? nSize - nPos : 65536;
    const ssize_t nDone = ::write(fd, block.data(), static_cast<size_t>(nWant));
    if (nDone <= 0) return false;
    nPos += nDone;
  }
  return ::close(fd) == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: korvane_tree_write_loop MANIFEST DIR J\n");
    return 64;
  }
  std::vector<std::pair<std::string, long long>> files;
  std::ifstream manifest(argv[1]);
  std::string strLine;
  std::getline(manifest, strLine);
  while (std::getline(manifest, strLine)) {
    const size_t nTab = strLine.find('\t');
    files.emplace_back(std::string(argv[2]) + "/" + strLine.substr(0, nTab), std::atoll(strLine.c_str() + nTab + 1));
  }
  const int nJobs = std::atoi(argv[3]);
  std::atomic<size_t> nNext{0};
  std::atomic<bool> bFailed{false};
  std::vector<std::thread> threads;
  for (int j = 0; j < nJobs; ++j) {
    threads.emplace_back([&] {
      const std::vector<char> block(65536, ' ');
      for (size_t i; (i = nNext++) < files.size();) {
        if (!WriteFile(files[i].first, files[i].second, block)) bFailed = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (bFailed) std::fprintf(stderr, "korvane_tree_write_loop: a file could not be written\n");
  return bFailed ? 2 : 0;
}
