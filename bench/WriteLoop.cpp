// The yardstick of the speed table: a file of one byte made by a plain loop of 64 KiB write(2)
// calls, the last one cut at the size. Usage: korvane_write_loop FILE BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvane_write_loop FILE BYTES\n");
    return 64;
  }
  const long long nSize = std::atoll(argv[2]);
  constexpr long long kBlock = 65536;
  std::vector<char> block(kBlock, ' ');
  const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  for (long long nPos = 0; nPos < nSize;) {
    const long long nWant = nSize - nPos < kBlock ? nSize - nPos : kBlock;
    const ssize_t nDone = ::write(fd, block.data(), static_cast<size_t>(nWant));
    if (nDone <= 0) {
      std::perror("write");
      return 2;
    }
    nPos += nDone;
  }
  if (::close(fd) != 0) {
    std::perror("close");
    return 2;
  }
  return 0;
}
